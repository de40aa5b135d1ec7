// Words typed in the desktop program survive the window closing, and SIGTERM, 1 s after the
// last keystroke: the program asks the page to save before it ends, and ends with status 0.
// Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync, unlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, Session, makeStatusWrapper, waitForExitStatus } from "./webdriver.mjs";
import { programProcesses, waitForNameOwner } from "./program.mjs";

const program = join(process.env.CALAMO_BIN ?? "", "calamo-desktop");
const dataHome = mkdtempSync(join(tmpdir(), "calamo-desktop-autosave-"));
const { wrapper, statusFile } = makeStatusWrapper(program);
const START = "<p>Once upon a time.</p>";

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

/** Forgets what the web view kept (drafts, the journal, the session): only the backend remains. */
function forgetWebViewData() {
  rmSync(join(dataHome, "calamo-desktop", "webview"), { recursive: true, force: true });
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

async function newAuthorWithSection(backend) {
  const response = await fetch(`${backend.url}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: backend.publishableKey, "Content-Type": "application/json" },
    body: JSON.stringify({
      email: `autosave-${Date.now()}@example.com`,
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
  const [chapter] = await restAs(backend, token, "chapters", {
    method: "POST",
    body: { book_id: book.id, title: "Chapter 1", order_index: 0 },
  });
  const [section] = await restAs(backend, token, "sections", {
    method: "POST",
    body: { chapter_id: chapter.id, title: "Section 1", order_index: 0, content: { html: START } },
  });
  return { session, token, bookId: book.id, sectionId: section.id };
}

/** Signs the page in with `author`'s session and opens the section; resolves with the editor. */
async function openSection(session, author) {
  await session.execute(
    `localStorage.setItem("sb-127-auth-token", arguments[0]);
     localStorage.setItem("calamo_tour_completed_editor", "1");
     localStorage.setItem(arguments[1], arguments[2]);`,
    [JSON.stringify(author.session), `last_section_${author.bookId}`, JSON.stringify(author.sectionId)],
  );
  await session.navigate(`calamo-app://localhost/app/book/${author.bookId}`);
  await session.waitFor(
    `document.querySelector('[data-testid="section-editor"]')?.textContent.includes("Once upon a time.")`,
    30_000,
  );
  const element = await session.call("POST", "/element", {
    using: "css selector",
    value: '[data-testid="section-editor"]',
  });
  return Object.values(element)[0];
}

async function storedHtml(backend, author) {
  const [row] = await restAs(backend, author.token, `sections?id=eq.${author.sectionId}&select=content`);
  return row?.content?.html ?? "";
}

describe("no lost words when the program ends", { concurrency: false }, () => {
  let author;

  test("closing the window 1 s after typing saves the text before the program ends", async () => {
    const { session, backend } = await startProgram();
    author = await newAuthorWithSection(backend);
    const editor = await openSection(session, author);
    await session.call("POST", `/element/${editor}/value`, { text: " Closing words." });
    await new Promise((r) => setTimeout(r, 1000));
    await session.closeWindow().catch(() => {});
    assert.equal(await waitForExitStatus(statusFile, 30_000), 0);
    await session.delete().catch(() => {});

    // Nothing of the page's local copies may do the saving: only the backend's row counts.
    forgetWebViewData();
    const next = await startProgram();
    assert.match(await storedHtml(next.backend, author), /Closing words\./);
    await next.session.closeWindow().catch(() => {});
    assert.equal(await waitForExitStatus(statusFile, 30_000), 0);
    await next.session.delete().catch(() => {});
  });

  test("SIGTERM 1 s after typing saves the text and ends with status 0", async () => {
    const { session } = await startProgram();
    const editor = await openSection(session, author);
    await session.call("POST", `/element/${editor}/value`, { text: " Terminated." });
    await new Promise((r) => setTimeout(r, 1000));
    const [pid] = programProcesses(program, dataHome);
    assert.ok(pid, "the program is not running");
    process.kill(pid, "SIGTERM");
    assert.equal(await waitForExitStatus(statusFile, 30_000), 0);
    await session.delete().catch(() => {});

    forgetWebViewData();
    const next = await startProgram();
    const html = await storedHtml(next.backend, author);
    assert.match(html, /Closing words\./);
    assert.match(html, /Terminated\./);
    await next.session.closeWindow().catch(() => {});
    assert.equal(await waitForExitStatus(statusFile, 30_000), 0);
    await next.session.delete().catch(() => {});
  });
});
