#!/usr/bin/env node
// Start-up time and memory of calamo-desktop against a minimal WebKitGTK window showing an
// equivalent static page, measured in the same run and printed as ratios.
//
// Usage: node bench/host/run.mjs [rounds]   (default 5 rounds per program and state, alternating,
// after one warm-up round that is not counted; each program keeps its data folder across its
// rounds, so the figures are those of a usual start, not of the very first one)
// CALAMO_BIN is the folder with calamo-desktop, calamo-backend and the bench programs (default
// build/release/bin). Without a display and a session bus the script re-runs itself under
// dbus-run-session and xvfb-run.
//
// Preparation: calamo-backend serves the built interface on the desktop program's data folder;
// an author signs up there and gets a book of 120,000 words (20 chapters of 3 sections of 2,000
// words). Debian's Chromium (through Playwright) opens the sign-in screen and, signed in, the book
// in the editor, and each rendered page is saved without its scripts, with the same style sheets
// and fonts: the static pages the minimal window shows. The desktop window is signed in once
// through a calamo://auth/callback link, as a browser sign-in hands it over.
//
// Time, each from spawning the program: the page's first-screen mark ("calamo:first-screen",
// set by the interface after the first frame that shows a screen, not the spinner; the static
// page sets it the same way), read from the page's console on the program's output; and "seen":
// the first time a screen sampler (Xvfb, calamo-bench-screen-sampler) sees at least 90% of the
// settled screen's ink. The host's own debug markers are printed as a breakdown.
// Memory: after the page has been idle for IDLE_MS, the summed RSS and PSS
// (/proc/PID/smaps_rollup) of the program and every process below it (web process, network
// process), since shared pages count once per process in RSS; signed out on the sign-in screen,
// and signed in with the book open in the editor (the desktop reaches it through a second launch
// with a calamo: link, handed over on the session bus).
import { execFileSync, spawn, spawnSync } from "node:child_process";
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const bin = process.env.CALAMO_BIN ?? join(root, "build/release/bin");
const dist = join(root, "interface/dist");
const rounds = Number(process.argv[2] ?? 5);
const IDLE_MS = 8000;
const TIMEOUT_MS = 60000;
const MARK = "calamo:first-screen";
const PASSWORD = "correct horse battery";
// The window is 1200 x 800, centred on a 1600 x 1000 screen; the sampler looks inside it.
const SCREEN = "1600x1000x24";
const SAMPLE = ["210", "110", "1180", "780"];

if (!process.env.DISPLAY || !process.env.DBUS_SESSION_BUS_ADDRESS) {
  const rerun = spawnSync(
    "dbus-run-session",
    ["--", "xvfb-run", "-a", "-s", `-screen 0 ${SCREEN}`, process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    { stdio: "inherit", env: { ...process.env, DISPLAY: "" } },
  );
  process.exit(rerun.status ?? 1);
}

let shots = 0;
const nowMs = () => Number(process.hrtime.bigint()) / 1e6;

function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(fields[1]));
    } catch {
      // The process ended while we looked.
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) {
    for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  }
  return tree;
}

function memoryOf(pids) {
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // Gone, or a kernel thread.
    }
  }
  return { rssMB: rss / 1024, pssMB: pss / 1024 };
}

function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  await Promise.race([exited, sleep(5000)]);
  if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
}

const words = (n, seed) =>
  Array.from({ length: n }, (_, i) => ["salt", "road", "lantern", "keeper", "harbour", "night"][(i * 7 + seed) % 6]).join(" ");

// Seeds the author and the book, and saves the two static pages. Returns what the rounds need.
async function prepare(work, desktopData) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const server = spawn(
    join(bin, "calamo-backend"),
    ["serve", "--desktop", "--data-dir", desktopData, "--listen", `127.0.0.1:${port}`, "--interface-dir", dist],
    { stdio: ["ignore", "ignore", "inherit"] },
  );
  let browser = null;
  try {
    let key = null;
    for (const deadline = Date.now() + 30_000; !key && Date.now() < deadline; ) {
      try {
        const config = await (await fetch(`${base}/calamo-config.json`)).json();
        key = config.publishableKey ?? config.publishable_key ?? config.anonKey;
      } catch {
        await sleep(200);
      }
    }
    if (!key) throw new Error("calamo-backend did not answer within 30 s");
    const call = async (method, path, body, token = key, prefer = "return=representation") => {
      const response = await fetch(`${base}${path}`, {
        method,
        headers: { apikey: key, Authorization: `Bearer ${token}`, "Content-Type": "application/json", Prefer: prefer },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
      return text ? JSON.parse(text) : null;
    };
    const email = "bench-host@example.org";
    const signedUp = await call("POST", "/auth/v1/signup", { email, password: PASSWORD });
    const session = signedUp.session ?? signedUp;
    const token = session.access_token;
    await call("PATCH", `/rest/v1/user_onboarding?user_id=eq.${session.user.id}`, { onboarding_complete: true }, token);
    const [book] = await call("POST", "/rest/v1/books", { title: "The Lantern Keeper" }, token);
    const chapters = await call(
      "POST",
      "/rest/v1/chapters",
      Array.from({ length: 20 }, (_, i) => ({ book_id: book.id, title: `Chapter ${i + 1}`, order_index: i })),
      token,
    );
    for (const chapter of chapters) {
      await call(
        "POST",
        "/rest/v1/sections",
        Array.from({ length: 3 }, (_, i) => ({
          chapter_id: chapter.id, title: `Section ${i + 1}`, order_index: i,
          content: { html: `<p>${words(2000, i + chapter.order_index)}</p>` }, word_count: 2000,
        })),
        token,
      );
    }
    // A session of its own for the desktop window (the browser's may be refreshed and rotated).
    const desktopSession = await call("POST", "/auth/v1/token?grant_type=password", { email, password: PASSWORD });

    const { chromium } = createRequire(join(root, "e2e/browser/package.json"))("@playwright/test");
    browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium" });
    const capture = async (path, signedIn, ready) => {
      const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
      if (signedIn) {
        await context.addInitScript(
          ([name, value]) => localStorage.setItem(name, value),
          ["sb-127-auth-token", JSON.stringify({ ...session, expires_at: Math.floor(Date.now() / 1000) + session.expires_in })],
        );
      }
      const page = await context.newPage();
      await page.goto(`${base}${path}`);
      await page.waitForFunction((mark) => performance.getEntriesByName(mark).length > 0, MARK, { timeout: 30_000 });
      await page.waitForFunction(ready, undefined, { timeout: 30_000 });
      await page.waitForLoadState("networkidle");
      const html = await page.evaluate((mark) => {
        const copy = document.documentElement.cloneNode(true);
        for (const node of copy.querySelectorAll("script, link[rel=modulepreload]")) node.remove();
        const sheets = [];
        for (const link of copy.querySelectorAll("link[rel=stylesheet]")) {
          const name = new URL(link.href).pathname.split("/").pop();
          sheets.push(name);
          link.setAttribute("href", `assets/${name}`);
          // A file: page loads its style sheet without CORS.
          link.removeAttribute("crossorigin");
        }
        // The same mark as the interface's: after the first frame that shows the page.
        const script = document.createElement("script");
        script.textContent =
          `requestAnimationFrame(() => setTimeout(() => console.debug("${mark} " + Math.round(performance.now())), 0));`;
        copy.querySelector("body").append(script);
        return { html: `<!doctype html>\n${copy.outerHTML}`, sheets };
      }, MARK);
      await context.close();
      return html;
    };
    const signInPage = await capture("/login", false, () => document.querySelector("input[type=password]") !== null);
    const bookPage = await capture(`/app/book/${book.id}`, true, () => document.body.innerText.includes("lantern keeper harbour"));

    // The static pages, with copies of the style sheets whose /assets/ addresses point beside them.
    const pages = join(work, "static");
    mkdirSync(join(pages, "assets"), { recursive: true });
    for (const file of readdirSync(join(dist, "assets"))) {
      if (/\.(woff2?|svg|png)$/.test(file)) copyFileSync(join(dist, "assets", file), join(pages, "assets", file));
    }
    for (const sheet of new Set([...signInPage.sheets, ...bookPage.sheets])) {
      const css = readFileSync(join(dist, "assets", sheet), "utf8").replaceAll("/assets/", "./");
      writeFileSync(join(pages, "assets", sheet), css);
    }
    writeFileSync(join(pages, "sign-in.html"), signInPage.html);
    writeFileSync(join(pages, "book.html"), bookPage.html);
    return {
      bookId: book.id,
      signInLink:
        `calamo://auth/callback#access_token=${encodeURIComponent(desktopSession.access_token)}` +
        `&refresh_token=${encodeURIComponent(desktopSession.refresh_token)}&type=signup`,
      signInUrl: pathToFileURL(join(pages, "sign-in.html")).href,
      bookUrl: pathToFileURL(join(pages, "book.html")).href,
      bookHtmlKB: Buffer.byteLength(bookPage.html) / 1024,
    };
  } finally {
    if (browser) await browser.close();
    await stop(server);
  }
}

// One start: spawns `program`, optionally hands `link` over once the first screen is up, waits
// until idle, and returns its marks, what the sampler saw, and its memory.
async function measure(program, args, dataHome, { link = null, sample = true } = {}) {
  // NO_AT_BRIDGE: no accessibility bus under Xvfb, for either program.
  const env = { ...process.env, G_MESSAGES_DEBUG: "calamo", XDG_DATA_HOME: dataHome, NO_AT_BRIDGE: "1" };
  const sampler = sample
    ? spawn(join(bin, "calamo-bench-screen-sampler"), SAMPLE, { stdio: ["ignore", "pipe", "inherit"] })
    : null;
  let samples = "";
  sampler?.stdout.on("data", (chunk) => (samples += chunk.toString()));
  await sleep(300);
  const started = nowMs();
  const child = spawn(join(bin, program), args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const marks = {};
  let output = "";
  const done = new Promise((resolveMarks, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program} timed out:\n${output}`)), TIMEOUT_MS);
    const onData = (chunk) => {
      const now = nowMs() - started;
      output += chunk.toString();
      for (const mark of ["window shown", "bridge installed", "load-committed", "first-frame", "load-finished"]) {
        if (marks[mark] === undefined && output.includes(`startup: ${mark}`)) marks[mark] = now;
      }
      if (marks.screen === undefined && output.includes(MARK)) {
        marks.screen = now;
        // The mark carries the page's own clock (performance.now()); the difference is when the
        // page's navigation started, which splits the program's share from the page's.
        const pageMs = Number(new RegExp(`${MARK} (\\d+)`).exec(output)?.[1]);
        if (Number.isFinite(pageMs)) marks.navigation = now - pageMs;
        clearTimeout(timer);
        resolveMarks();
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => reject(new Error(`${program} exited early (${code}):\n${output}`)));
  });
  try {
    await done;
    if (link) {
      // The page listens for links a moment after its first screen is up.
      await sleep(2000);
      const handed = spawnSync(join(bin, program), [link], { env, encoding: "utf8", timeout: 20_000 });
      if (handed.status !== 0) throw new Error(`the link was not handed over: ${handed.stderr}`);
    }
    await sleep(IDLE_MS);
    const memory = memoryOf(descendants(child.pid));
    // CALAMO_BENCH_SHOTS=DIR keeps a picture of each settled screen, to check what was measured.
    if (process.env.CALAMO_BENCH_SHOTS) {
      const shot = join(process.env.CALAMO_BENCH_SHOTS, `${program}-${link ? "linked" : "start"}-${++shots}.png`);
      spawnSync("import", ["-window", "root", shot]);
    }
    let seenMs = null;
    if (sampler) {
      await stop(sampler);
      const lines = samples.trim().split("\n").map((line) => line.split(" ").map(Number));
      const settled = lines.at(-1)?.[1] ?? 0;
      const first = lines.find(([, ink]) => ink >= 0.9 * settled && ink > 0);
      seenMs = first ? first[0] - started : null;
    }
    return { ...marks, seenMs, ...memory, output };
  } finally {
    child.removeAllListeners("exit");
    if (sampler) await stop(sampler);
    await stop(child);
  }
}

// Whether the web view's local storage (an SQLite file and its journal) holds a session key.
function storedSession(folder) {
  const keys = [Buffer.from("-auth-token", "utf16le"), Buffer.from("-auth-token")];
  const walk = (dir) =>
    readdirSync(dir, { withFileTypes: true }).some((entry) => {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) return walk(path);
      if (!/localstorage/i.test(path)) return false;
      const data = readFileSync(path);
      return keys.some((key) => data.includes(key));
    });
  try {
    return walk(folder);
  } catch {
    return false;
  }
}

const median = (values) => {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const work = mkdtempSync(join(tmpdir(), "calamo-bench-host-"));
const homes = { baseline: join(work, "baseline-home"), calamo: join(work, "calamo-home") };
const desktopData = join(homes.calamo, "calamo-desktop");
mkdirSync(homes.baseline, { recursive: true });
mkdirSync(desktopData, { recursive: true, mode: 0o700 });
const load = () => loadavg().map((n) => n.toFixed(2)).join(" ");
const loads = [load()];
try {
  const prepared = await prepare(work, desktopData);
  // Signs the window in, as a browser sign-in does, and lets it settle once.
  const signing = await measure("calamo-desktop", [], homes.calamo, { link: prepared.signInLink, sample: false });
  if (process.env.CALAMO_BENCH_DEBUG) console.log(signing.output);
  if (!storedSession(join(desktopData, "webview", "data"))) {
    throw new Error("the desktop window did not keep its sign-in");
  }

  // Start-up: signed out (a fresh web data folder each round would be a first start; the
  // signed-out rounds use a second data home whose sign-in screen is the first screen).
  const signedOutHome = join(work, "signed-out-home");
  mkdirSync(signedOutHome);
  const cases = {
    start: {
      baseline: () => measure("calamo-bench-minimal-window", [prepared.signInUrl], homes.baseline),
      calamo: () => measure("calamo-desktop", [], signedOutHome),
    },
    book: {
      baseline: () => measure("calamo-bench-minimal-window", [prepared.bookUrl], homes.baseline, { sample: false }),
      calamo: () =>
        measure("calamo-desktop", [], homes.calamo, { link: `calamo:///app/book/${prepared.bookId}`, sample: false }),
    },
  };
  const results = { start: { baseline: [], calamo: [] }, book: { baseline: [], calamo: [] } };
  for (let round = -1; round < rounds; round++) {
    const order = round % 2 ? ["calamo", "baseline"] : ["baseline", "calamo"];
    for (const state of ["start", "book"]) {
      for (const name of order) {
        const result = await cases[state][name]();
        if (round >= 0) results[state][name].push(result);
      }
    }
    loads.push(load());
  }

  const m = (state, name, key) => median(results[state][name].map((r) => r[key]));
  const f = (n) => (Number.isFinite(n) ? n.toFixed(0) : "-");
  const row = (label, state, key, goal) => {
    const [b, c] = [m(state, "baseline", key), m(state, "calamo", key)];
    const ratio = Number.isFinite(b) && Number.isFinite(c) ? (c / b).toFixed(2) : "-";
    console.log(`${label.padEnd(56)}${f(b).padStart(9)}${f(c).padStart(11)}${ratio.padStart(8)}   ${goal}`);
  };
  console.log(`host start-up and memory, median of ${rounds} rounds (Xvfb, software rendering)`);
  console.log(`load average (1, 5, 15 min) before and after each round: ${loads.join(" | ")}`);
  console.log(`${"".padEnd(56)}  minimal   calamo   ratio   goal`);
  row("first screen, the page's mark (ms)", "start", "screen", "<= 1.3");
  row("first screen, seen by the sampler (ms)", "start", "seenMs", "<= 1.3");
  row("RSS, sign-in screen (MB)", "start", "rssMB", "<= 1.5");
  row("PSS, sign-in screen (MB)", "start", "pssMB", "<= 1.5");
  row(`RSS, signed in, 120,000-word book in the editor (MB)`, "book", "rssMB", "<= 1.5");
  row(`PSS, signed in, 120,000-word book in the editor (MB)`, "book", "pssMB", "<= 1.5");
  console.log(`the editor's page as shown: ${prepared.bookHtmlKB.toFixed(0)} KB of HTML (the minimal window holds the same)`);
  console.log("calamo-desktop's start, medians from spawning (ms):");
  for (const mark of ["window shown", "bridge installed", "navigation", "load-committed", "first-frame", "load-finished", "screen", "seenMs"]) {
    const label = { navigation: "page's navigation start", screen: "first-screen mark", seenMs: "seen by the sampler" }[mark] ?? mark;
    console.log(`  ${label.padEnd(24)}${f(m("start", "calamo", mark)).padStart(7)}   (minimal window: ${f(m("start", "baseline", mark))})`);
  }
  if (process.env.CALAMO_BENCH_RAW) console.log(JSON.stringify(results, (k, v) => (k === "output" ? undefined : v), 1));
} finally {
  rmSync(work, { recursive: true, force: true });
}
