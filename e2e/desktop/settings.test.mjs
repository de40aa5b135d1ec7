// The settings in the desktop window: a picture chosen from a file goes through the image field
// (crop, compression, upload into the program's own storage), and the theme switches at once and
// is still the chosen one after the program is closed and opened again.
// Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { crc32, deflateSync } from "node:zlib";
import { after, before, describe, test } from "node:test";

import { Driver, Session, makeStatusWrapper, waitForExitStatus } from "./webdriver.mjs";
import { waitForNameOwner } from "./program.mjs";

const program = join(process.env.CALAMO_BIN ?? "", "calamo-desktop");
const dataHome = mkdtempSync(join(tmpdir(), "calamo-desktop-settings-"));
const { wrapper, statusFile } = makeStatusWrapper(program);

/** A `width` x `height` RGB PNG of a diagonal gradient, written with no library. */
function gradientPng(width, height) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      raw[row + 1 + x * 3] = (x * 255) / width;
      raw[row + 2 + x * 3] = (y * 255) / height;
      raw[row + 3 + x * 3] = 128;
    }
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type), data])));
    return Buffer.concat([length, Buffer.from(type), data, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

let driver;
before(async () => {
  assert.ok(existsSync(program), `no program at ${program}; set CALAMO_BIN`);
  assert.ok(process.env.DISPLAY, "needs a display (run under xvfb-run)");
  driver = new Driver({
    binary: wrapper,
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: join(dataHome, "config"),
      XDG_CACHE_HOME: join(dataHome, "cache"),
    },
  });
  await driver.start();
});

after(async () => {
  await driver?.stop();
  rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

async function startProgram() {
  await waitForNameOwner(driver.env, false);
  if (existsSync(statusFile)) unlinkSync(statusFile);
  const session = await Session.create(driver);
  await session.waitFor(`document.body.classList.contains("is-desktop")`);
  const backend = await session.execute(`return window.__CALAMO__.backend;`);
  return { session, backend };
}

async function closeProgram(session) {
  await session.closeWindow().catch(() => {});
  assert.equal(await waitForExitStatus(statusFile, 30_000), 0);
  await session.delete().catch(() => {});
}

async function restAs(backend, token, path, init = {}) {
  const response = await fetch(`${backend.url}/rest/v1/${path}`, {
    method: init.method ?? "GET",
    headers: {
      apikey: backend.publishableKey,
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
      Prefer: "return=representation",
    },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
  const text = await response.text();
  assert.ok(response.ok, `${init.method ?? "GET"} ${path}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

async function newAuthorWithBook(backend) {
  const response = await fetch(`${backend.url}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: backend.publishableKey, "Content-Type": "application/json" },
    body: JSON.stringify({
      email: `settings-${Date.now()}@example.com`,
      // The program's own backend makes accounts on this computer: no human check.
      password: "correct horse battery",
    }),
  });
  const body = await response.json();
  assert.equal(response.status, 200, JSON.stringify(body));
  const session = body.session ?? body;
  const token = session.access_token;
  const userId = session.user.id;
  await restAs(backend, token, `user_onboarding?user_id=eq.${userId}`, {
    method: "PATCH",
    body: { onboarding_complete: true },
  });
  const [book] = await restAs(backend, token, "books", {
    method: "POST",
    body: { title: "The Salt Road", user_id: userId },
  });
  return { session, token, userId, bookId: book.id };
}

/** The element the page script `expression` finds, as a WebDriver element id. */
async function elementBy(session, expression, timeoutMs = 30_000) {
  await session.waitFor(`(${expression})`, timeoutMs);
  const found = await session.execute(`return ${expression};`);
  return Object.values(found)[0];
}

/** The button whose text is `text`, inside `scope` (a selector). */
const buttonIn = (scope, text) =>
  `[...document.querySelectorAll(${JSON.stringify(`${scope} button`)})]` +
  `.find((b) => b.textContent.trim() === ${JSON.stringify(text)} && !b.disabled)`;

/** The form control labelled `text`. */
const labelled = (text) =>
  `document.getElementById([...document.querySelectorAll("label")]` +
  `.find((l) => l.textContent.trim() === ${JSON.stringify(text)})?.htmlFor ?? "")`;

const click = (session, element) => session.call("POST", `/element/${element}/click`, {});
const pageShows = (text) => `document.body.innerText.includes(${JSON.stringify(text)})`;

describe("settings in the desktop window", { concurrency: false }, () => {
  let author;

  test("a picture chosen from a file is cropped, compressed and stored through the image field", async () => {
    const { session, backend } = await startProgram();
    author = await newAuthorWithBook(backend);
    await session.execute(
      `localStorage.setItem("sb-127-auth-token", arguments[0]);
       localStorage.setItem("calamo_tour_completed_editor", "1");`,
      [JSON.stringify(author.session)],
    );
    await session.navigate(`calamo-app://localhost/app/book/${author.bookId}?action=edit-metadata`);
    const picture = join(dataHome, "cover.png");
    writeFileSync(picture, gradientPng(1700, 2300));

    // WebKitWebDriver fills a file input from a path sent as its keys.
    const input = await elementBy(session, labelled("Book Cover"));
    await session.call("POST", `/element/${input}/value`, { text: picture });
    await click(session, await elementBy(session, buttonIn('[role="dialog"]', "Save & Upload")));
    await session.waitFor(`${buttonIn('[role="dialog"]', "Replace")} !== undefined`, 90_000);
    // The field shows the stored picture, not the local file.
    await session.waitFor(
      `[...document.querySelectorAll('[role="dialog"] img')].some((i) => i.src.includes("/storage/v1/object/public/planner-images/") && i.complete && i.naturalWidth > 0)`,
    );
    await click(session, await elementBy(session, buttonIn('[role="dialog"]', "Save Changes")));
    await session.waitFor(pageShows("Book metadata updated successfully"));

    const [book] = await restAs(backend, author.token, `books?id=eq.${author.bookId}&select=cover_image_url`);
    assert.match(
      book.cover_image_url,
      new RegExp(`/planner-images/${author.userId}/work/${author.bookId}/\\d+\\.png$`),
    );
    const stored = await fetch(book.cover_image_url);
    assert.equal(stored.status, 200);
    assert.equal(stored.headers.get("content-type"), "image/png");
    assert.ok((await stored.arrayBuffer()).byteLength <= 1024 * 1024, "compressed to at most 1 MB");
    await closeProgram(session);
  });

  test('"Dark" applies at once and is kept after the program is opened again', async () => {
    const { session } = await startProgram();
    await session.navigate("calamo-app://localhost/app/settings#preferences");
    const theme = await elementBy(session, labelled("Theme"));
    assert.equal(await session.execute(`return document.documentElement.classList.contains("dark");`), false);
    await click(session, theme);
    await click(session, await elementBy(session, `${labelled("Theme")}.querySelector('option[value="dark"]')`));
    await session.waitFor(`document.documentElement.classList.contains("dark")`, 5_000);
    await click(session, await elementBy(session, buttonIn("main", "Save Preferences")));
    await session.waitFor(pageShows("Preferences saved"));
    await closeProgram(session);

    const next = await startProgram();
    await next.session.navigate("calamo-app://localhost/app/settings#preferences");
    await next.session.waitFor(`${labelled("Theme")}?.value === "dark"`);
    assert.equal(
      await next.session.execute(`return document.documentElement.classList.contains("dark");`),
      true,
    );
    const [profile] = await restAs(next.backend, author.token, `profiles?id=eq.${author.userId}&select=metadata`);
    assert.equal(profile.metadata.writing_preferences.theme, "dark");
    await closeProgram(next.session);
  });
});
