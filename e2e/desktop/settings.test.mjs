// The settings in the desktop window: a picture chosen from a file goes through the image field
// (crop, compression, upload into the program's own storage), and the theme switches at once and
// is still the chosen one after the program is closed and opened again.
// Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { crc32, deflateSync } from "node:zlib";
import { describe, test } from "node:test";

import { newAuthor, programUnderTest, restAs } from "./harness.mjs";

const run = programUnderTest("settings");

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
    const { session, backend } = await run.start();
    author = await newAuthor(backend, { prefix: "settings", book: "The Salt Road" });
    await session.execute(
      `localStorage.setItem("sb-127-auth-token", arguments[0]);
       localStorage.setItem("calamo_tour_completed_editor", "1");`,
      [JSON.stringify(author.session)],
    );
    await session.navigate(`calamo-app://localhost/app/book/${author.bookId}?action=edit-metadata`);
    const picture = join(run.dataHome, "cover.png");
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
    await run.close(session);
  });

  test('"Dark" applies at once and is kept after the program is opened again', async () => {
    const { session } = await run.start();
    await session.navigate("calamo-app://localhost/app/settings#preferences");
    const theme = await elementBy(session, labelled("Theme"));
    assert.equal(await session.execute(`return document.documentElement.classList.contains("dark");`), false);
    await click(session, theme);
    await click(session, await elementBy(session, `${labelled("Theme")}.querySelector('option[value="dark"]')`));
    await session.waitFor(`document.documentElement.classList.contains("dark")`, 5_000);
    await click(session, await elementBy(session, buttonIn("main", "Save Preferences")));
    await session.waitFor(pageShows("Preferences saved"));
    await run.close(session);

    const next = await run.start();
    await next.session.navigate("calamo-app://localhost/app/settings#preferences");
    await next.session.waitFor(`${labelled("Theme")}?.value === "dark"`);
    assert.equal(
      await next.session.execute(`return document.documentElement.classList.contains("dark");`),
      true,
    );
    const [profile] = await restAs(next.backend, author.token, `profiles?id=eq.${author.userId}&select=metadata`);
    assert.equal(profile.metadata.writing_preferences.theme, "dark");
    await run.close(next.session);
  });
});
