// Crash trials of the section editor in Chromium: a script types into a section, the whole
// browser (its process group) is killed with SIGKILL at a random moment, the same profile is
// opened again, and the words that survived are counted. Prints, per trial and at the end, the
// loss in milliseconds of typing (from the last surviving keystroke to the kill) for the
// localStorage draft alone, for the IndexedDB journal, and for what the reopened editor showed
// and saved, with the ratio of the journal's largest loss to localStorage's.
//
//   node bench/manuscript/crash.mjs [--trials 20]
//
// Needs the built interface (interface/dist), calamo-backend (build/release/bin) and Debian's
// Chromium. The goal: nothing older than 1 s lost.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { freePort, signUpAuthor } from "../lib/author.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const { chromium } = createRequire(join(root, "e2e/browser/package.json"))("@playwright/test");
const backendBinary = join(process.env.CALAMO_BIN ?? join(root, "build/release/bin"), "calamo-backend");
const trialsArg = process.argv.indexOf("--trials");
const TRIALS = trialsArg > 0 ? Number(process.argv[trialsArg + 1]) : 20;
const START = "<p>Once upon a time.</p>";
const KEY_DELAY_MS = 40;
const WORDS = "the lamp burned low while the sea kept its counsel and nobody came ".repeat(20);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(check, timeoutMs, what) {
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(100)) {
    try {
      if (await check()) return;
    } catch {
      // not yet
    }
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function startBackend() {
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), "calamo-crash-data-"));
  const server = spawn(
    backendBinary,
    ["serve", "--data-dir", dataDir, "--listen", `127.0.0.1:${port}`, "--interface-dir", join(root, "interface/dist")],
    { stdio: ["ignore", "ignore", "inherit"], env: { ...process.env, CALAMO_CAPTCHA_MAX_NUMBER: "5000" } },
  );
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/calamo-config.json`)).ok, 30_000, "the backend");
  return { base, server, dataDir };
}

async function newAuthorWithSection(base) {
  const { call, token, userId, storageKey, storageValue } = await signUpAuthor(base, { prefix: "crash" });
  const [book] = await call("/rest/v1/books", { title: "Crash Trials", user_id: userId }, { token });
  const [chapter] = await call("/rest/v1/chapters", { book_id: book.id, title: "Chapter 1", order_index: 0 }, { token });
  const [section] = await call(
    "/rest/v1/sections",
    { chapter_id: chapter.id, title: "Section 1", order_index: 0, content: { html: START } },
    { token },
  );
  const stored = async () => {
    const [row] = await call(`/rest/v1/sections?id=eq.${section.id}&select=content`, undefined, { method: "GET", token });
    return row?.content?.html ?? "";
  };
  return { storageKey, session: storageValue, bookId: book.id, sectionId: section.id, stored };
}

/** Chromium in a process group of its own, so that the whole browser can be killed at once. */
async function launchBrowser(profile) {
  const port = await freePort();
  const child = spawn(
    "/usr/bin/chromium",
    [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // A laptop's window: headless Chromium's default (800 x 600) leaves the section pane's
      // text a sliver under the chapter bar and the daily strip.
      "--window-size=1280,900",
      `--user-data-dir=${profile}`,
      `--remote-debugging-port=${port}`,
      "about:blank",
    ],
    { detached: true, stdio: "ignore" },
  );
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/json/version`)).ok, 30_000, "Chromium");
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  return { browser, child };
}

const textOf = (html) =>
  html.replace(/<[^>]*>/g, "").replace(/&nbsp;|\u00a0/g, " ").replace(/\s+/g, " ");
/** True when `b` holds the text of `a` but for the whitespace at its end. */
const trailingSpaceOnly = (a, b) =>
  textOf(a) !== textOf(b) && textOf(a).trimEnd() === textOf(b).trimEnd();
/** How many of the typed characters (after the first, a space) `html` holds. */
function surviving(html, typed) {
  const text = textOf(html);
  const prefix = textOf(START);
  if (!text.startsWith(prefix)) return 0;
  const rest = text.slice(prefix.length);
  let n = 0;
  while (n < rest.length && n < typed.length && rest[n] === typed[n]) n += 1;
  return Math.max(0, n - 1);
}

/** Stores the author's session and the section to open, where missing; true when any was. */
function signIn(page, author) {
  return page.evaluate(
    ([key, value, last, section]) => {
      const missing = localStorage.getItem(key) === null;
      if (missing) localStorage.setItem(key, value);
      localStorage.setItem("calamo_tour_completed_editor", "1");
      localStorage.setItem(last, JSON.stringify(section));
      return missing;
    },
    [author.storageKey, author.session, `last_section_${author.bookId}`, author.sectionId],
  );
}

async function trial(base, index) {
  const author = await newAuthorWithSection(base);
  const profile = mkdtempSync(join(tmpdir(), "calamo-crash-profile-"));
  try {
    let { browser, child } = await launchBrowser(profile);
    let context = browser.contexts()[0];
    let page = context.pages()[0] ?? (await context.newPage());
    await page.goto(`${base}/calamo-config.json`);
    await signIn(page, author);
    await page.goto(`${base}/app/book/${author.bookId}`);
    const editor = page.getByTestId("section-editor");
    await editor.waitFor({ timeout: 30_000 });
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" ");

    // Type, and kill the whole browser at a random moment 1 to 6 s in.
    const killAfter = 1000 + Math.random() * 5000;
    const typedAt = [];
    const started = Date.now();
    let typed = " ";
    let killedAt = 0;
    const killer = (async () => {
      await sleep(killAfter);
      killedAt = Date.now();
      process.kill(-child.pid, "SIGKILL");
    })();
    for (const char of WORDS) {
      if (killedAt) break;
      try {
        await page.keyboard.type(char);
      } catch {
        break;
      }
      typedAt.push(Date.now());
      typed += char;
      await sleep(KEY_DELAY_MS);
    }
    await killer;
    await waitFor(async () => child.exitCode !== null || child.signalCode !== null, 10_000, "the kill");
    await browser.close().catch(() => {});

    // Reopen on the same profile: what did each store keep?
    ({ browser, child } = await launchBrowser(profile));
    context = browser.contexts()[0];
    page = context.pages()[0] ?? (await context.newPage());
    await page.goto(`${base}/calamo-config.json`);
    const kept = await page.evaluate(async (sectionId) => {
      const local = JSON.parse(localStorage.getItem(`draft_section_${sectionId}`) ?? "null");
      const journal = await new Promise((done) => {
        const open = indexedDB.open("calamo-drafts");
        open.onerror = () => done(null);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains("drafts")) return done(null);
          const get = db.transaction("drafts").objectStore("drafts").get(sectionId);
          get.onsuccess = () => done(get.result ?? null);
          get.onerror = () => done(null);
        };
      });
      return { local: local?.content ?? "", journal: journal?.content ?? "" };
    }, author.sectionId);
    const stored = await author.stored();
    // The session was stored seconds before the kill, so Chromium may not have written it yet
    // (an author's real session is older): put it back, as signing in again would.
    const sessionLost = await signIn(page, author);
    await page.goto(`${base}/app/book/${author.bookId}`);
    await page.getByTestId("section-editor").waitFor({ timeout: 30_000 });
    const shown = await page.getByTestId("section-editor").innerHTML();
    // The reopened editor saves what it recovered at once: wait for the backend to hold it.
    let storedAfter = stored;
    for (const deadline = Date.now() + 10_000; Date.now() < deadline; await sleep(200)) {
      storedAfter = await author.stored();
      if (surviving(storedAfter, typed) >= surviving(shown, typed)) break;
    }
    await browser.close().catch(() => {});
    process.kill(-child.pid, "SIGKILL");

    // The loss: from the last keystroke a store kept (or from the start) to the kill.
    const lossOf = (html) => {
      const n = surviving(html, typed);
      const last = n > 0 ? typedAt[Math.min(n, typedAt.length) - 1] : started;
      return Math.max(0, killedAt - last);
    };
    const result = {
      local: lossOf(kept.local || stored),
      journal: lossOf(kept.journal || stored),
      reopened: lossOf(shown),
      saved: lossOf(storedAfter),
      typedMs: killedAt - started,
    };
    const ms = (value) => String(value).padStart(5);
    console.log(
      `trial ${String(index + 1).padStart(3)}: typed ${ms(result.typedMs)} ms; lost: localStorage ${ms(result.local)} ms, journal ${ms(result.journal)} ms, reopened editor ${ms(result.reopened)} ms, backend after reopening ${ms(result.saved)} ms${sessionLost ? " (session not kept)" : ""}` +
        (result.reopened > result.journal && trailingSpaceOnly(kept.journal, shown)
          ? "\n  (the reopened editor holds the journal's words without its last, trailing space)"
          : ""),
    );
    return result;
  } finally {
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

const { base, server, dataDir } = await startBackend();
try {
  const results = [];
  for (let i = 0; i < TRIALS; i++) results.push(await trial(base, i));
  const worst = (key) => Math.max(...results.map((r) => r[key]));
  const local = worst("local");
  const journal = worst("journal");
  console.log(
    `\n${TRIALS} trials, largest loss: localStorage ${local} ms, journal ${journal} ms, reopened editor ${worst("reopened")} ms, backend after reopening ${worst("saved")} ms`,
  );
  console.log(`journal / localStorage: ${local > 0 ? (journal / local).toFixed(2) : "n/a"} (goal: journal and reopened editor under 1000 ms)`);
} finally {
  server.kill("SIGTERM");
  rmSync(dataDir, { recursive: true, force: true });
}
