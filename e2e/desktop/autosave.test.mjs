// Words typed in the desktop program survive the window closing, and SIGTERM, 1 s after the
// last keystroke: the program asks the page to save before it ends, and ends with status 0.
// Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";

import { waitForExitStatus } from "./webdriver.mjs";
import { programProcesses } from "./program.mjs";
import { newAuthor, openSection, programUnderTest, storedHtml } from "./harness.mjs";

const run = programUnderTest("autosave");
const START = "<p>Once upon a time.</p>";

/** Forgets what the web view kept (drafts, the journal, the session): only the backend remains. */
function forgetWebViewData() {
  rmSync(join(run.dataDir, "webview"), { recursive: true, force: true });
}

/** Opens the author's section; resolves with the editor as a WebDriver element id. */
async function openEditor(session, author) {
  await openSection(session, author, "Once upon a time.");
  const element = await session.call("POST", "/element", {
    using: "css selector",
    value: '[data-testid="section-editor"]',
  });
  return Object.values(element)[0];
}

describe("no lost words when the program ends", { concurrency: false }, () => {
  let author;

  test("closing the window 1 s after typing saves the text before the program ends", async () => {
    const { session, backend } = await run.start();
    author = await newAuthor(backend, { prefix: "autosave", section: START });
    const editor = await openEditor(session, author);
    await session.call("POST", `/element/${editor}/value`, { text: " Closing words." });
    await new Promise((r) => setTimeout(r, 1000));
    await session.closeWindow().catch(() => {});
    assert.equal(await waitForExitStatus(run.statusFile, 30_000), 0);
    await session.delete().catch(() => {});

    // Nothing of the page's local copies may do the saving: only the backend's row counts.
    forgetWebViewData();
    const next = await run.start();
    assert.match(await storedHtml(next.backend, author), /Closing words\./);
    await next.session.closeWindow().catch(() => {});
    assert.equal(await waitForExitStatus(run.statusFile, 30_000), 0);
    await next.session.delete().catch(() => {});
  });

  test("SIGTERM 1 s after typing saves the text and ends with status 0", async () => {
    const { session } = await run.start();
    const editor = await openEditor(session, author);
    await session.call("POST", `/element/${editor}/value`, { text: " Terminated." });
    await new Promise((r) => setTimeout(r, 1000));
    const [pid] = programProcesses(run.program, run.dataHome);
    assert.ok(pid, "the program is not running");
    process.kill(pid, "SIGTERM");
    assert.equal(await waitForExitStatus(run.statusFile, 30_000), 0);
    await session.delete().catch(() => {});

    forgetWebViewData();
    const next = await run.start();
    const html = await storedHtml(next.backend, author);
    assert.match(html, /Closing words\./);
    assert.match(html, /Terminated\./);
    await next.session.closeWindow().catch(() => {});
    assert.equal(await waitForExitStatus(run.statusFile, 30_000), 0);
    await next.session.delete().catch(() => {});
  });
});
