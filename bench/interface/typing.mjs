#!/usr/bin/env node
// Typing latency in a long section: the section editor holding a 20,000-word section, against a
// plain contenteditable holding the same HTML in the same page (the floor: the browser's own
// editing and layout, with no editor on top). 500 characters are typed in the middle of the
// section in each; for every keystroke the page records the time from the keydown event to the
// end of the next frame (a task queued from the frame's animation callback runs after the frame
// is painted). Prints the median and p99 of each and their ratios, in Debian's Chromium through
// Playwright. Goal: ratio under 1.5 and p99 under 50 ms.
// Usage: node bench/interface/typing.mjs [--words 20000] [--chars 500] [--json]
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { buildEditorPage } from "./editor-page.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const { chromium } = createRequire(join(root, "e2e/browser/package.json"))("@playwright/test");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const words = arg("words", 20000);
const chars = arg("chars", 500);
const origin = "http://editor-page.test";
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".woff": "font/woff" };

// What is typed: ordinary prose, spaces included.
const PROSE = "she kept the lamp lit through the storm and wrote down every ship that passed ";
const typed = PROSE.repeat(Math.ceil(chars / PROSE.length)).slice(0, chars);

// Runs in the page: puts the caret in the middle of the target's text and starts recording.
function prepare(testId) {
  const target = document.querySelector(`[data-testid="${testId}"]`);
  const blocks = target.querySelectorAll("p");
  const middle = blocks[Math.floor(blocks.length / 2)];
  const textNode = middle.firstChild;
  target.focus();
  const range = document.createRange();
  range.setStart(textNode, Math.floor(textNode.textContent.length / 2));
  range.collapse(true);
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  middle.scrollIntoView({ block: "center" });
  window.typingLatencies = [];
  window.typingListener?.abort();
  window.typingListener = new AbortController();
  document.addEventListener(
    "keydown",
    (event) => {
      const start = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          window.typingLatencies.push(performance.now() - start);
          // A port left open slows every later message in WebKit (see typing-desktop.mjs).
          channel.port1.close();
        };
        channel.port2.postMessage(null);
      });
    },
    { capture: true, signal: window.typingListener.signal },
  );
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

async function measure(page, testId) {
  await page.evaluate(prepare, testId);
  // A few keys first, unmeasured: the first layout of the caret's surroundings is not typing.
  await page.keyboard.type("warm ");
  await page.waitForTimeout(300);
  await page.evaluate(() => (window.typingLatencies = []));
  for (const ch of typed) {
    const before = await page.evaluate(() => window.typingLatencies.length);
    await page.keyboard.type(ch);
    await page.waitForFunction((n) => window.typingLatencies.length > n, before, { polling: "raf" });
  }
  const latencies = await page.evaluate(() => window.typingLatencies.slice());
  const text = await page.evaluate((id) => document.querySelector(`[data-testid="${id}"]`).textContent, testId);
  if (!text.includes(typed.slice(0, 40))) throw new Error(`${testId}: the typed text is not in the section`);
  const sorted = latencies.slice().sort((a, b) => a - b);
  return { n: sorted.length, median: quantile(sorted, 0.5), p99: quantile(sorted, 0.99), max: sorted.at(-1) };
}

const dir = await buildEditorPage(join(root, "build/editor-page-bench"));
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
  await page.route(`${origin}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = join(dir, path === "/" ? "index.html" : path);
    await route.fulfill({ body: await readFile(file), contentType: types[extname(file)] ?? "application/octet-stream" });
  });
  await page.goto(`${origin}/index.html?words=${words}&plain`);
  await page.getByTestId("section-editor").waitFor();
  await page.getByTestId("plain-editor").waitFor();
  const counted = await page.evaluate(() => window.editorTestPage.handle.getHtml().length);
  // What serialising the whole section costs (TipTap's own getHTML()): the editor keeps each
  // block's HTML, so a change pays only for the blocks it replaced.
  const serialise = await page.evaluate(() => {
    const editor = document.querySelector('[data-testid="section-editor"]').editor;
    const start = performance.now();
    for (let i = 0; i < 10; i++) editor.getHTML();
    return (performance.now() - start) / 10;
  });

  // Alternate the two, so that whatever else the machine is doing weighs on both alike.
  const runs = { editor: [], plain: [] };
  for (let round = 0; round < 2; round++) {
    runs.plain.push(await measure(page, "plain-editor"));
    runs.editor.push(await measure(page, "section-editor"));
  }
  const merge = (list) => ({
    median: list.reduce((s, r) => s + r.median, 0) / list.length,
    p99: Math.max(...list.map((r) => r.p99)),
    max: Math.max(...list.map((r) => r.max)),
    n: list.reduce((s, r) => s + r.n, 0),
  });
  const editor = merge(runs.editor);
  const plain = merge(runs.plain);
  const result = {
    words,
    htmlBytes: counted,
    getHtmlMs: serialise,
    chars,
    editor,
    plain,
    ratio: { median: editor.median / plain.median, p99: editor.p99 / plain.p99 },
  };
  if (process.argv.includes("--json")) {
    console.log(JSON.stringify(result, null, 2));
  } else {
    const ms = (v) => `${v.toFixed(1).padStart(6)} ms`;
    console.log(`Typing ${chars} characters mid-section, ${words} words (${(counted / 1024).toFixed(0)} KB of HTML), Chromium, 2 rounds each:`);
    console.log(`  (serialising the whole section, TipTap's getHTML(): ${serialise.toFixed(1)} ms; a change re-serialises only its blocks)`);
    console.log(`  keydown to next painted frame   median      p99      max`);
    console.log(`  section editor              ${ms(editor.median)} ${ms(editor.p99)} ${ms(editor.max)}`);
    console.log(`  plain contenteditable       ${ms(plain.median)} ${ms(plain.p99)} ${ms(plain.max)}`);
    console.log(`  ratio                       ${result.ratio.median.toFixed(2).padStart(6)}x   ${result.ratio.p99.toFixed(2).padStart(6)}x   (goal: under 1.5x; p99 under 50 ms)`);
  }
} finally {
  await browser.close();
}
