#!/usr/bin/env node
// Typing latency in the desktop window: calamo-desktop (under Xvfb, driven through
// WebKitWebDriver) opens a section of 20,000 words in its real section pane, autosave and drafts
// included; a plain contenteditable holding the same HTML is laid over the pane's text, in the
// same page, as the floor (WebKitGTK's own editing and layout, with no editor on top). 500
// characters are typed in the middle of the section in each, alternating, and for every
// keystroke a script in the page records the time from the keydown event to the end of the next
// frame (a task queued from the frame's animation callback runs after the paint). Prints the
// median and p99 of each and their ratios, with the load average beside them.
//
// Keystrokes are WebDriver's "element send keys", one character per command: WebKitWebDriver
// has the program's UI process synthesise the key press and release as toolkit events, which
// reach the page as trusted keydown/keypress/input/keyup events through the same IPC as a
// real key; the command returns once the page has handled them. The next character is sent only
// after the page recorded the frame that showed the last one, so keys never queue up behind a
// slow frame; an author typing faster than the frames would see more delay than this.
//
// Usage: node bench/interface/typing-desktop.mjs [--words 20000] [--chars 500] [--rounds 2] [--pause MS] [--series]
// Needs calamo-desktop (build/release/bin, or CALAMO_BIN) and WebKitWebDriver; without a display
// it starts itself under dbus-run-session and xvfb-run. Goal: ratio under 1.5, p99 under 50 ms.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binDir = process.env.CALAMO_BIN ?? join(root, "build/release/bin");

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
const { waitForNameOwner } = await import(join(root, "e2e/desktop/program.mjs"));

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const words = arg("words", 20000);
const chars = arg("chars", 500);
const rounds = arg("rounds", 2);
// Milliseconds between a key's painted frame and the next key (0: at once, the hardest case).
const PAUSE_MS = arg("pause", 0);
const program = join(binDir, "calamo-desktop");
const PROSE = "she kept the lamp lit through the storm and wrote down every ship that passed ";
const typed = PROSE.repeat(Math.ceil(chars / PROSE.length)).slice(0, chars);

// The section of the browser benchmark's page (interface/manuscript/editor/testing/
// generatedSection.ts): paragraphs of 80 words with an italic word in each.
const VOCABULARY =
  "the lantern keeper walked along salt road while evening rain gathered over harbour and nobody spoke of what she carried".split(
    " ",
  );
function generatedSection(total) {
  const paragraphs = [];
  for (let made = 0, p = 0; made < total; p++) {
    const count = Math.min(80, total - made);
    const text = [];
    for (let i = 0; i < count; i++) text.push(VOCABULARY[(made + i * 7 + p) % VOCABULARY.length]);
    text[3] = `<em>${text[3] ?? ""}</em>`;
    paragraphs.push(`<p>${text.join(" ")}.</p>`);
    made += count;
  }
  return paragraphs.join("");
}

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

// Runs in the page: lays the plain contenteditable over the pane's text (same place, width and
// styles), shown only while it is measured.
const ADD_PLAIN = `
  const editor = document.querySelector('[data-testid="section-editor"]');
  let plain = document.querySelector('[data-testid="plain-editor"]');
  if (!plain) {
    let pane = editor.parentElement;
    while (pane && !/auto|scroll/.test(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
    const area = (pane ?? editor.parentElement).getBoundingClientRect();
    const scroller = document.createElement("div");
    scroller.id = "plain-scroll";
    Object.assign(scroller.style, {
      position: "fixed", left: area.left + "px", width: area.width + "px", top: area.top + "px",
      height: area.height + "px", overflowY: "auto", zIndex: 50, display: "none",
      background: getComputedStyle(document.body).backgroundColor,
    });
    plain = document.createElement("div");
    plain.dataset.testid = "plain-editor";
    plain.contentEditable = "true";
    // The editor's own style sheet for the text (as the browser benchmark's page does), without
    // the editor's classes.
    plain.className = "section-editor-text";
    // The editor's text styles, so that both lay out the same lines.
    const look = getComputedStyle(editor);
    for (const name of ["fontFamily", "fontSize", "lineHeight", "letterSpacing", "color", "paddingTop",
      "paddingRight", "paddingBottom", "paddingLeft", "whiteSpace", "overflowWrap"]) plain.style[name] = look[name];
    const box = editor.getBoundingClientRect();
    plain.style.marginLeft = box.left - area.left + "px";
    plain.style.width = box.width + "px";
    plain.style.boxSizing = "border-box";
    plain.innerHTML = arguments[0];
    scroller.append(plain);
    document.body.append(scroller);
    // Paragraph spacing as the editor's.
    const gap = getComputedStyle(editor.querySelectorAll("p")[1] ?? editor.querySelector("p"));
    const sheet = document.createElement("style");
    sheet.textContent = '[data-testid="plain-editor"] p { margin: ' + gap.marginTop + ' 0 ' + gap.marginBottom + '; }';
    document.head.append(sheet);
  }
  return true;`;

// Runs in the page: shows the target, puts the caret in the middle of its text and starts
// recording keydown-to-painted-frame times.
const PREPARE = `
  const testId = arguments[0];
  document.getElementById("plain-scroll").style.display = testId === "plain-editor" ? "block" : "none";
  const target = document.querySelector('[data-testid="' + testId + '"]');
  const blocks = target.querySelectorAll("p");
  const middle = blocks[Math.floor(blocks.length / 2)];
  const textNode = middle.firstChild;
  middle.scrollIntoView({ block: "center" });
  target.focus();
  const range = document.createRange();
  range.setStart(textNode, Math.floor(textNode.textContent.length / 2));
  range.collapse(true);
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  window.typingLatencies = [];
  window.typingBusy = [];
  window.typingListener?.abort();
  window.typingListener = new AbortController();
  document.addEventListener("keydown", (event) => {
    // Event times are on the page's clock (performance.now()); an engine stamping them on the
    // epoch would be caught here and timed from the handler instead.
    const start = Math.abs(event.timeStamp - performance.now()) < 60000 ? event.timeStamp : performance.now();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const painted = performance.now();
        // Closed once used: WebKit's message ports are brokered by its network process, and
        // every port left open makes each later message (this one's, the editor's, React's)
        // slower to arrive, so a leaked port per key would time the leak rather than the typing.
        channel.port1.close();
        window.typingLatencies.push(painted - start);
        // How long the page stays busy after the frame (the change report and what it sets off):
        // a key pressed meanwhile waits for it.
        setTimeout(() => window.typingBusy.push(performance.now() - painted), 0);
      };
      channel.port2.postMessage(null);
    });
  }, { capture: true, signal: window.typingListener.signal });
  return true;`;

const WAIT_FOR_FRAME = `
  const done = arguments[arguments.length - 1];
  const n = arguments[0];
  const check = () => (window.typingLatencies.length > n ? done(true) : requestAnimationFrame(check));
  check();`;

// Runs in the page: the median time for one message between two new ports (20 tries). WebKit's
// network process brokers every message port, and ports left open slow every later message: a
// page that leaks them shows here, and so would a benchmark that did.
const PORT_DELIVERY = `
  const done = arguments[arguments.length - 1];
  const times = [];
  const next = () => {
    if (times.length === 20) return done(times.sort((a, b) => a - b)[10]);
    const start = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      times.push(performance.now() - start);
      channel.port1.close();
      setTimeout(next, 0);
    };
    channel.port2.postMessage(null);
  };
  next();`;

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function measure(session, testId) {
  await session.execute(PREPARE, [testId]);
  const found = await session.call("POST", "/element", {
    using: "css selector",
    value: `[data-testid="${testId}"]`,
  });
  const element = Object.values(found)[0];
  const type = (text) => session.call("POST", `/element/${element}/value`, { text });
  // A few keys first, unmeasured: the first layout of the caret's surroundings is not typing.
  await type("warm ");
  await sleep(300);
  await session.execute(`window.typingLatencies = []; window.typingBusy = []; return true;`);
  for (let i = 0; i < typed.length; i++) {
    await type(typed[i]);
    await session.executeAsync(WAIT_FOR_FRAME, [i]);
    if (PAUSE_MS > 0) await sleep(PAUSE_MS);
  }
  await sleep(200);
  const latencies = await session.execute(`return window.typingLatencies.slice();`);
  const busy = (await session.execute(`return window.typingBusy.slice();`)).sort((a, b) => a - b);
  const text = await session.execute(
    `return document.querySelector('[data-testid="' + arguments[0] + '"]').textContent;`,
    [testId],
  );
  if (!text.includes(typed.slice(0, 40))) throw new Error(`${testId}: the typed text is not in the section`);
  if (process.argv.includes("--series")) {
    // The median of each run of 50 keys, in the order typed: a cost that grows shows here.
    const runs = [];
    for (let i = 0; i < latencies.length; i += 50) {
      const part = latencies.slice(i, i + 50).sort((a, b) => a - b);
      runs.push(quantile(part, 0.5));
    }
    console.log(`  ${testId}, median of each 50 keys: ${runs.join(" ")}`);
  }
  const sorted = latencies.slice().sort((a, b) => a - b);
  return {
    n: sorted.length,
    median: quantile(sorted, 0.5),
    p99: quantile(sorted, 0.99),
    max: sorted.at(-1),
    busyMedian: quantile(busy, 0.5),
    busyP99: quantile(busy, 0.99),
  };
}

if (!existsSync(program)) throw new Error(`no program at ${program}; build it or set CALAMO_BIN`);
const dataHome = mkdtempSync(join(tmpdir(), "calamo-typing-desktop-"));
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
await driver.start();
let session;
try {
  await waitForNameOwner(driver.env, false, 30_000);
  session = await Session.create(driver);
  await session.waitFor(`document.body.classList.contains("is-desktop")`, 30_000);
  const backend = await session.execute(`return window.__CALAMO__.backend;`);

  const signup = await rest(backend, null, "/auth/v1/signup", {
    method: "POST",
    body: { email: `typing-${Date.now()}@example.com`, password: "correct horse battery" },
  });
  const auth = signup.session ?? signup;
  const token = auth.access_token;
  const userId = auth.user.id;
  await rest(backend, token, `/rest/v1/user_onboarding?user_id=eq.${userId}`, {
    method: "PATCH",
    body: { onboarding_complete: true },
  });
  const [book] = await rest(backend, token, "/rest/v1/books", {
    method: "POST",
    body: { title: "Typing", user_id: userId },
  });
  const [chapter] = await rest(backend, token, "/rest/v1/chapters", {
    method: "POST",
    body: { book_id: book.id, title: "Chapter 1", order_index: 0 },
  });
  const html = generatedSection(words);
  const [section] = await rest(backend, token, "/rest/v1/sections", {
    method: "POST",
    body: { chapter_id: chapter.id, title: "Section 1", order_index: 0, content: { html } },
  });
  await session.execute(
    `localStorage.setItem("sb-127-auth-token", arguments[0]);
     localStorage.setItem("calamo_tour_completed_editor", "1");
     localStorage.setItem(arguments[1], arguments[2]);
     return true;`,
    [JSON.stringify(auth), `last_section_${book.id}`, JSON.stringify(section.id)],
  );
  await session.navigate(`calamo-app://localhost/app/book/${book.id}`);
  await session.waitFor(
    `document.querySelectorAll('[data-testid="section-editor"] p').length > ${Math.floor(words / 80) - 2}`,
    60_000,
  );
  await sleep(2000);
  await session.execute(ADD_PLAIN, [html]);
  const engine = await session.execute(`return navigator.userAgent;`);

  const runs = { editor: [], plain: [] };
  const loads = [loadavg()[0]];
  const portsBefore = await session.executeAsync(PORT_DELIVERY);
  for (let round = 0; round < rounds; round++) {
    runs.plain.push(await measure(session, "plain-editor"));
    runs.editor.push(await measure(session, "section-editor"));
    loads.push(loadavg()[0]);
  }
  const portsAfter = await session.executeAsync(PORT_DELIVERY);
  const merge = (list) => ({
    median: list.reduce((s, r) => s + r.median, 0) / list.length,
    p99: Math.max(...list.map((r) => r.p99)),
    max: Math.max(...list.map((r) => r.max)),
    n: list.reduce((s, r) => s + r.n, 0),
    busyMedian: list.reduce((s, r) => s + r.busyMedian, 0) / list.length,
    busyP99: Math.max(...list.map((r) => r.busyP99)),
  });
  const editor = merge(runs.editor);
  const plain = merge(runs.plain);
  const ms = (v) => `${v.toFixed(1).padStart(6)} ms`;
  console.log(
    `Typing ${chars} characters mid-section, ${words} words (${(html.length / 1024).toFixed(0)} KB of HTML), calamo-desktop's window (${engine}), ${rounds} rounds each:`,
  );
  console.log(`  load average (1 min) during the run: ${loads.map((l) => l.toFixed(2)).join(", ")}`);
  console.log(`  keydown to next painted frame   median      p99      max`);
  console.log(`  section editor              ${ms(editor.median)} ${ms(editor.p99)} ${ms(editor.max)}`);
  console.log(`  plain contenteditable       ${ms(plain.median)} ${ms(plain.p99)} ${ms(plain.max)}`);
  console.log(
    `  ratio                       ${(editor.median / plain.median).toFixed(2).padStart(6)}x   ${(editor.p99 / plain.p99).toFixed(2).padStart(6)}x   (goal: under 1.5x; p99 under 50 ms)`,
  );
  console.log(`  the page busy after the frame   median      p99`);
  console.log(`  section editor              ${ms(editor.busyMedian)} ${ms(editor.busyP99)}`);
  console.log(`  plain contenteditable       ${ms(plain.busyMedian)} ${ms(plain.busyP99)}`);
  console.log(`  (next key sent ${PAUSE_MS} ms after the frame)`);
  console.log(
    `  one message between two ports: ${portsBefore.toFixed(1)} ms before the rounds, ${portsAfter.toFixed(1)} ms after (grows when ports are left open)`,
  );
} finally {
  if (session) {
    await session.closeWindow().catch(() => {});
    await waitForExitStatus(statusFile, 30_000).catch(() => {});
    await session.delete().catch(() => {});
  }
  await driver.stop();
  await sleep(1000);
  rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
