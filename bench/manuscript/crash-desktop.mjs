// Crash trials of the desktop program: a script types into a section of calamo-desktop (under
// Xvfb, driven through WebKitWebDriver), the program and its WebKit processes are killed with
// SIGKILL at a random moment 1 to 6 s in, the program is started again on the same data folder,
// and the words that survived are counted. Prints, per trial and at the end, the loss in
// milliseconds of typing (from the last surviving keystroke to the kill) for the localStorage
// draft alone, for the IndexedDB journal, for what the backend (in the program's own process)
// held when it came back, for what the reopened editor showed, and for what the backend held
// once the editor had saved what it recovered.
//
//   node bench/manuscript/crash-desktop.mjs [--trials 100] [--minutes M]
//
// Needs calamo-desktop (build/release/bin, or CALAMO_BIN), WebKitWebDriver and, without a
// display, xvfb-run and dbus-run-session (it starts itself under them). The goal: nothing older
// than 1 s lost.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binDir = process.env.CALAMO_BIN ?? join(root, "build/release/bin");

// Without a display: the same again under a private bus and a virtual screen, as the desktop
// tests run.
if (!process.env.DISPLAY) {
  const result = spawnSync(
    "dbus-run-session",
    [
      "--",
      "xvfb-run",
      "-a",
      "-s",
      "-screen 0 1600x1000x24 -nolisten tcp",
      process.execPath,
      fileURLToPath(import.meta.url),
      ...process.argv.slice(2),
    ],
    { stdio: "inherit", env: { ...process.env, CALAMO_BIN: binDir } },
  );
  process.exit(result.status ?? 1);
}

const { Driver, Session, makeStatusWrapper, waitForExitStatus } = await import(
  join(root, "e2e/desktop/webdriver.mjs")
);
const { programProcesses, waitForNameOwner } = await import(join(root, "e2e/desktop/program.mjs"));

const trialsArg = process.argv.indexOf("--trials");
const TRIALS = trialsArg > 0 ? Number(process.argv[trialsArg + 1]) : 20;
// No new trial starts after this many minutes (the run reports the trials it made).
const minutesArg = process.argv.indexOf("--minutes");
const STOP_AT = minutesArg > 0 ? Date.now() + Number(process.argv[minutesArg + 1]) * 60_000 : Infinity;
const START = "<p>Once upon a time.</p>";
const KEY_DELAY_MS = 40;
const WORDS = "the lamp burned low while the sea kept its counsel and nobody came ".repeat(20);
const program = join(binDir, "calamo-desktop");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The program's process and everything under it (its WebKit web, network and helper processes). */
function processTree(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone.
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) {
    for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  }
  return tree;
}

function commandOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
  } catch {
    return "?";
  }
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

async function rest(backend, token, path, init = {}) {
  const response = await fetch(`${backend.url}${path}`, {
    method: init.method ?? "GET",
    headers: {
      apikey: backend.publishableKey,
      "Content-Type": "application/json",
      Prefer: "return=representation",
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${init.method ?? "GET"} ${path}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

async function newAuthorWithSection(backend, index) {
  // The program's own backend makes accounts on this computer: no human check.
  const body = await rest(backend, null, "/auth/v1/signup", {
    method: "POST",
    body: { email: `crash-${index}-${Date.now()}@example.com`, password: "correct horse battery" },
  });
  const session = body.session ?? body;
  const token = session.access_token;
  const userId = session.user.id;
  await rest(backend, token, `/rest/v1/user_onboarding?user_id=eq.${userId}`, {
    method: "PATCH",
    body: { onboarding_complete: true },
  });
  const [book] = await rest(backend, token, "/rest/v1/books", {
    method: "POST",
    body: { title: "Crash Trials", user_id: userId },
  });
  const [chapter] = await rest(backend, token, "/rest/v1/chapters", {
    method: "POST",
    body: { book_id: book.id, title: "Chapter 1", order_index: 0 },
  });
  const [section] = await rest(backend, token, "/rest/v1/sections", {
    method: "POST",
    body: { chapter_id: chapter.id, title: "Section 1", order_index: 0, content: { html: START } },
  });
  return { session, token, bookId: book.id, sectionId: section.id };
}

async function storedHtml(backend, author) {
  const [row] = await rest(
    backend,
    author.token,
    `/rest/v1/sections?id=eq.${author.sectionId}&select=content`,
  );
  return row?.content?.html ?? "";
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

const dataHome = mkdtempSync(join(tmpdir(), "calamo-crash-desktop-"));
const { wrapper, statusFile } = makeStatusWrapper(program);
const driver = new Driver({
  binary: wrapper,
  env: {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: join(dataHome, "config"),
    XDG_CACHE_HOME: join(dataHome, "cache"),
  },
});

async function startProgram() {
  await waitForNameOwner(driver.env, false, 30_000);
  rmSync(statusFile, { force: true });
  const session = await Session.create(driver);
  await session.waitFor(`document.body.classList.contains("is-desktop")`, 30_000);
  const backend = await session.execute(`return window.__CALAMO__.backend;`);
  return { session, backend };
}

/**
 * Puts the author's session (where missing, or always with `replace`) and the section to open in
 * place; true when the session was missing.
 */
function signIn(session, author, { replace = false } = {}) {
  return session.execute(
    `const missing = localStorage.getItem("sb-127-auth-token") === null;
     if (missing || arguments[3]) localStorage.setItem("sb-127-auth-token", arguments[0]);
     localStorage.setItem("calamo_tour_completed_editor", "1");
     localStorage.setItem(arguments[1], arguments[2]);
     return missing;`,
    [
      JSON.stringify(author.session),
      `last_section_${author.bookId}`,
      JSON.stringify(author.sectionId),
      replace,
    ],
  );
}

/** Opens the author's section; resolves with the editor's WebDriver element id. */
async function openSection(session, author) {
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

/** What the page's two local stores hold for the section, read before anything else runs. */
function readLocalStores(session, sectionId) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const sectionId = arguments[0];
     let local = null;
     try { local = JSON.parse(localStorage.getItem("draft_section_" + sectionId) || "null"); } catch {}
     const open = indexedDB.open("calamo-drafts");
     const finish = (journal) => done({ local: local?.content ?? "", journal: journal?.content ?? "" });
     open.onerror = () => finish(null);
     open.onsuccess = () => {
       const db = open.result;
       if (!db.objectStoreNames.contains("drafts")) { db.close(); return finish(null); }
       const get = db.transaction("drafts").objectStore("drafts").get(sectionId);
       get.onsuccess = () => { db.close(); finish(get.result ?? null); };
       get.onerror = () => { db.close(); finish(null); };
     };`,
    [sectionId],
  );
}

/** One trial, in the running program or a new one; resolves with the program started again. */
async function trial(index, running) {
  let { session, backend } = running ?? (await startProgram());
  const author = await newAuthorWithSection(backend, index);
  await signIn(session, author, { replace: true });
  const editor = await openSection(session, author);
  const type = (text) => session.call("POST", `/element/${editor}/value`, { text });
  // WebDriver's keys land where the caret is, at the start of the text: Ctrl+End first.
  await type("\uE009\uE010\uE000");
  await type(" ");

  // Type, and kill the program's whole tree at a random moment 1 to 6 s in.
  const [pid] = programProcesses(program, dataHome);
  if (!pid) throw new Error("the program is not running");
  const killAfter = 1000 + Math.random() * 5000;
  const typedAt = [];
  const started = Date.now();
  let typed = " ";
  let killedAt = 0;
  let killed = [];
  const killer = (async () => {
    await sleep(killAfter);
    const tree = processTree(pid);
    killedAt = Date.now();
    for (const each of tree) {
      try {
        process.kill(each, "SIGKILL");
      } catch {
        // Already gone.
      }
    }
    killed = tree.map(commandOf);
  })();
  for (const char of WORDS) {
    if (killedAt) break;
    try {
      await type(char);
    } catch {
      break;
    }
    if (killedAt) break; // the keystroke's answer came after the kill: it may not have landed
    typedAt.push(Date.now());
    typed += char;
    await sleep(KEY_DELAY_MS);
  }
  await killer;
  for (const deadline = Date.now() + 10_000; programProcesses(program, dataHome).some(alive); ) {
    if (Date.now() > deadline) throw new Error("the killed program is still running");
    await sleep(100);
  }
  await waitForExitStatus(statusFile, 10_000).catch(() => {});
  await driver.request("DELETE", `/session/${session.id}`, undefined, 5_000).catch(() => {});

  // Start again on the same data folder: what did each store keep?
  ({ session, backend } = await startProgram());
  const kept = await readLocalStores(session, author.sectionId);
  const stored = await storedHtml(backend, author);
  const sessionLost = await signIn(session, author);
  await openSection(session, author);
  const shown = await session.execute(
    `return document.querySelector('[data-testid="section-editor"]').innerHTML;`,
  );
  // The reopened editor saves what it recovered at once: wait for the backend to hold it.
  let storedAfter = stored;
  for (const deadline = Date.now() + 10_000; Date.now() < deadline; await sleep(200)) {
    storedAfter = await storedHtml(backend, author);
    if (surviving(storedAfter, typed) >= surviving(shown, typed)) break;
  }
  const lossOf = (html) => {
    const n = surviving(html, typed);
    const last = n > 0 ? typedAt[Math.min(n, typedAt.length) - 1] : started;
    return Math.max(0, killedAt - last);
  };
  const result = {
    local: lossOf(kept.local || stored),
    journal: lossOf(kept.journal || stored),
    backend: lossOf(stored),
    reopened: lossOf(shown),
    saved: lossOf(storedAfter),
    typedMs: killedAt - started,
    chars: typed.length - 1,
  };
  const ms = (value) => String(value).padStart(5);
  console.log(
    `trial ${String(index + 1).padStart(3)}: typed ${ms(result.typedMs)} ms (${result.chars} keys); lost: localStorage ${ms(result.local)} ms, journal ${ms(result.journal)} ms, backend at restart ${ms(result.backend)} ms, reopened editor ${ms(result.reopened)} ms, backend after reopening ${ms(result.saved)} ms${sessionLost ? " (session not kept)" : ""}` +
      (result.reopened > result.journal && trailingSpaceOnly(kept.journal, shown)
        ? "\n  (the reopened editor holds the journal's words without its last, trailing space)"
        : "") +
      (index === 0 ? `\n  killed: ${killed.join(", ")}` : ""),
  );
  results.push(result);
  return { session, backend };
}

if (!existsSync(program)) throw new Error(`no program at ${program}; build it or set CALAMO_BIN`);
await driver.start();
const results = [];
let running = null;
try {
  for (let i = 0; i < TRIALS && Date.now() < STOP_AT; i++) {
    try {
      running = await trial(i, running);
    } catch (error) {
      running = null;
      // A trial that could not be run is said, not counted; the program is started afresh.
      console.log(`trial ${String(i + 1).padStart(3)}: not run: ${error.message}`);
      for (const pid of programProcesses(program, dataHome)) for (const each of processTree(pid)) {
        try {
          process.kill(each, "SIGKILL");
        } catch {
          // Gone.
        }
      }
    }
  }
  if (running) {
    await running.session.closeWindow().catch(() => {});
    await waitForExitStatus(statusFile, 30_000).catch(() => {});
    await running.session.delete().catch(() => {});
  }
} finally {
  await driver.stop();
  await sleep(1000);
  try {
    rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    console.log(`could not remove ${dataHome}: ${error.message}`);
  }
}
if (results.length === 0) process.exit(1);
const worst = (key) => Math.max(...results.map((r) => r[key]));
console.log(
  `\n${results.length} of ${TRIALS} trials run, largest loss: localStorage ${worst("local")} ms, journal ${worst("journal")} ms, backend at restart ${worst("backend")} ms, reopened editor ${worst("reopened")} ms, backend after reopening ${worst("saved")} ms`,
);
console.log(
  `journal / localStorage: ${worst("local") > 0 ? (worst("journal") / worst("local")).toFixed(2) : "n/a"} (goal: journal, reopened editor and backend after reopening under 1000 ms)`,
);
