#!/usr/bin/env node
// The structure panel with a large book, in Debian's Chromium through Playwright, against the
// same rows drawn as a plain list in the same page (bench/interface/structure-page/):
//
// 1. Time to interactive: a book of 4 parts, 100 chapters and 300 sections, every part and
//    chapter open. The panel (or the plain list) is mounted with an empty cache and reads the tree
//    through the real backend client; the benchmark answers those requests. Measured in the page
//    with the Performance API: from the end of the last answer (resource timing) to the first
//    painted frame that shows every row and after which no long task ran. Goal: the panel within
//    1.5x of the plain list. The plain list puts every row in the page; the panel draws the rows
//    on screen, and counts as shown when its list holds the whole tree and its drawn rows reach
//    past its bottom edge (everything the author sees is there, the rest a scroll away).
// 2. A drop: the last section of a 50-section chapter, scrolled to, picked up from the keyboard
//    and dropped on the first (the panel scrolling along as the drag goes up); from the drop's
//    keydown to the first painted frame that shows the group in its new
//    order (the whole group renumbered in the cache and redrawn). The baseline is one plain update
//    of one row: a keydown that changes one section's title in the plain list's cache, to the
//    frame that shows it. Goal: under 2x.
//
// Rounds alternate the two sides, so whatever else the machine does weighs on both alike.
// `--profile` instead prints where the time goes: the functions with the most self time during
// one mount of the panel and one drop (CPU profile of an unminified build).
// Usage: node bench/interface/structure.mjs [--rounds 5] [--json | --profile]
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { buildBenchPage } from "./editor-page.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const { chromium } = createRequire(join(root, "e2e/browser/package.json"))("@playwright/test");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const rounds = arg("rounds", 5);
const origin = "http://structure-page.test";
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".woff": "font/woff" };

// ---- the book ----

const BOOK = "00000000-0000-4000-8000-00000000b00c";
const STATUSES = ["draft", "ready_for_edit", "ready_for_review", "completed"];
const uuid = (kind, n) => `00000000-0000-4000-${kind}-${String(n).padStart(12, "0")}`;
const stamp = "2027-01-01T00:00:00.000Z";

function makeBook() {
  const parts = [];
  const chapters = [];
  const sections = [];
  for (let p = 0; p < 4; p++) {
    parts.push({ id: uuid("8000", p), book_id: BOOK, title: `Part ${p + 1}`, order_index: p, word_count: 0, target_word_count: 25000, created_at: stamp, updated_at: stamp });
  }
  // Chapter 1 holds 50 sections (the group that is reordered); the other 250 are spread 3 or 2 a
  // chapter over the other 99.
  for (let c = 0; c < 100; c++) {
    const count = c === 0 ? 50 : c <= 52 ? 3 : 2;
    const chapter = {
      id: uuid("9000", c), book_id: BOOK, part_id: parts[Math.floor(c / 25)].id, title: `Chapter ${c + 1}`,
      order_index: c % 25, word_count: 0, target_word_count: c % 3 === 0 ? 3000 : 0,
      status: STATUSES[c % 4], created_at: stamp, updated_at: stamp,
    };
    chapters.push(chapter);
    for (let s = 0; s < count; s++) {
      const words = 200 + ((c * 37 + s * 91) % 1800);
      sections.push({
        id: uuid("a000", sections.length), chapter_id: chapter.id, title: `Section ${s + 1}`, order_index: s,
        word_count: words, target_word_count: s % 2 === 0 ? 1500 : 0, status: STATUSES[(c + s) % 4], updated_at: stamp,
      });
      chapter.word_count += words;
    }
    parts[Math.floor(c / 25)].word_count += chapter.word_count;
  }
  return { parts, chapters, sections };
}

const book = makeBook();
const rowCount = book.parts.length + book.chapters.length + book.sections.length;
const group = book.chapters[0].id;
const expanded = { parts: book.parts.map((p) => p.id), chapters: book.chapters.map((c) => c.id) };

const byOrder = (a, b) => a.order_index - b.order_index;

/** The backend's answers to the tree's reads and to the reorder function. */
async function answer(route) {
  const request = route.request();
  const url = new URL(request.url());
  const json = (body) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
  const table = url.pathname.replace("/rest/v1/", "");
  if (request.method() === "POST" && table === "rpc/reorder_manuscript_group") {
    const { p_kind, p_parent_id, p_ids } = request.postDataJSON();
    if (p_kind !== "section") return route.fulfill({ status: 400, body: "{}" });
    p_ids.forEach((id, index) => {
      const row = book.sections.find((s) => s.id === id);
      row.order_index = index;
      row.chapter_id = p_parent_id;
    });
    return json(null);
  }
  if (table === "parts") return json(book.parts.slice().sort(byOrder));
  if (table === "chapters") {
    const rows = book.chapters.slice().sort(byOrder);
    return json(url.searchParams.get("select") === "id" ? rows.map(({ id }) => ({ id })) : rows);
  }
  if (table === "sections") return json(book.sections.slice().sort(byOrder));
  return route.fulfill({ status: 404, body: "{}" });
}

// ---- measuring ----

const median = (list) => {
  const sorted = list.slice().sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function mount(page, kind) {
  await page.evaluate(({ kind, bookId, expanded, rowCount }) => window.structureBench.mount(kind, bookId, expanded, rowCount), { kind, bookId: BOOK, expanded, rowCount });
}

/** Mounts one side and waits until it has been quiet (no long task) for a second. */
async function timeToInteractive(page, kind) {
  await mount(page, kind);
  let last = null;
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    await page.waitForTimeout(250);
    const now = await page.evaluate(() => ({ at: performance.now(), result: window.structureBench.interactive() }));
    if (!now.result) continue;
    if (last && last.interactive === now.result.interactive && now.at - now.result.interactive > 1000) return now.result;
    last = now.result;
  }
  throw new Error(`${kind}: the rows never settled`);
}

/** The last section of the 50-row group picked up from the keyboard and dropped on the first. */
async function drop(page) {
  const ids = book.sections.filter((s) => s.chapter_id === group).sort(byOrder).map((s) => s.id);
  const moved = ids.at(-1);
  const handle = page.locator(`[data-section-id="${moved}"] button[aria-label^="Move "]`);
  // The panel draws the rows on screen: scroll down to the row first, as the author would.
  await page.evaluate(async (id) => {
    const panel = document.querySelector('nav[aria-label="Structure"]');
    const row = () => document.querySelector(`[data-section-id="${id}"]`);
    while (!row() && panel.scrollTop + panel.clientHeight < panel.scrollHeight) {
      panel.scrollTop += panel.clientHeight / 2;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    }
    row()?.scrollIntoView({ block: "center" });
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  }, moved);
  await handle.focus();
  await page.keyboard.press("Space");
  // Picked up (the announcement is soon followed by one of the row being over itself).
  await page.waitForFunction((id) => (document.querySelector("[id^=DndLiveRegion]")?.textContent ?? "").includes(`section:${id}`), moved);
  // The drag library listens for the arrow keys from a timer of its own after the pick-up; a
  // timer queued now runs after it.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  // One row up at a time, each step heard before the next, as a screen reader user moves.
  for (let i = ids.length - 2; i >= 0; i--) {
    await page.keyboard.press("ArrowUp");
    await page.waitForFunction(
      (id) => (document.querySelector("[id^=DndLiveRegion]")?.textContent ?? "").includes(`over droppable area section:${id}.`),
      ids[i],
    );
  }
  await page.evaluate((id) => {
    window.structureBench.armKey(" ", () => document.querySelector('[data-testid="section-row"]')?.getAttribute("data-section-id") === id);
  }, moved);
  await page.keyboard.press("Space");
  await page.waitForFunction(() => window.structureBench.lastKeyToFrame !== null, undefined, { timeout: 10_000 });
  const ms = await page.evaluate(() => window.structureBench.lastKeyToFrame);
  // The reorder call and the reload after it, before the next drop.
  await page.waitForFunction((id) => {
    const rows = [...document.querySelectorAll('[data-testid="section-row"]')];
    return rows[0]?.getAttribute("data-section-id") === id && !rows.some((row) => row.style.transform);
  }, moved);
  await page.waitForTimeout(500);
  const stored = book.sections.filter((s) => s.chapter_id === group).sort(byOrder).map((s) => s.id);
  if (stored[0] !== moved || stored.length !== 50) throw new Error("the drop was not written as one renumbered group");
  return ms;
}

/** One plain update of one row: a keydown changes one section's title in the plain list's cache. */
async function plainUpdate(page, n) {
  const id = book.sections[100].id;
  const title = `Renamed ${n}`;
  await page.evaluate(
    ({ id, title }) =>
      window.structureBench.armKey(
        "u",
        () => document.querySelector(`[data-section-id="${id}"]`)?.textContent.startsWith(title) ?? false,
        () => window.structureBench.retitle(id, title),
      ),
    { id, title },
  );
  await page.keyboard.press("u");
  await page.waitForFunction(() => window.structureBench.lastKeyToFrame !== null, undefined, { timeout: 10_000 });
  const ms = await page.evaluate(() => window.structureBench.lastKeyToFrame);
  await page.waitForTimeout(300);
  return ms;
}

const profiling = process.argv.includes("--profile");
const dir = await buildBenchPage("structure-page", join(root, "build/structure-page-bench"), { minify: !profiling });

/** The functions with the most self time in a CPU profile, with their share. */
function topFunctions(profile, count = 25) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const dt = new Map();
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));
  let total = 0;
  for (const [id, micros] of dt) {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    if (functionName === "(idle)" || functionName === "(program)") continue;
    const key = `${functionName || "(anonymous)"} ${url.split("/").pop()}:${lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + micros);
    total += micros;
  }
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, count)
    .map(([key, micros]) => `    ${(micros / 1000).toFixed(1).padStart(7)} ms ${((micros / total) * 100).toFixed(1).padStart(5)}%  ${key}`);
}
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.route(`${origin}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path.startsWith("/rest/v1/")) return answer(route);
    const file = join(dir, path === "/" ? "index.html" : path);
    try {
      await route.fulfill({ body: await readFile(file), contentType: types[extname(file)] ?? "application/octet-stream" });
    } catch {
      await route.fulfill({ status: 404, body: "" });
    }
  });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => window.structureBench !== undefined);

  // One unmeasured mount of each: the first parse and layout of the styles are not the tree's.
  await timeToInteractive(page, "plain");
  await timeToInteractive(page, "panel");

  if (profiling) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
    for (const [name, work] of [
      ["mounting the panel", () => timeToInteractive(page, "panel")],
      ["one drop", () => drop(page)],
    ]) {
      await cdp.send("Profiler.start");
      const measured = await work();
      const { profile } = await cdp.send("Profiler.stop");
      console.log(`${name} (${JSON.stringify(measured)}), most self time:`);
      console.log(topFunctions(profile).join("\n"));
    }
    process.exit(0);
  }

  const tti = { panel: [], plain: [], panelLongTasks: 0, plainLongTasks: 0 };
  for (let round = 0; round < rounds; round++) {
    for (const kind of round % 2 ? ["panel", "plain"] : ["plain", "panel"]) {
      const result = await timeToInteractive(page, kind);
      tti[kind].push(result.ms);
      tti[`${kind}LongTasks`] += result.longTasks;
    }
  }

  const drops = [];
  const updates = [];
  for (let round = 0; round < rounds; round++) {
    await timeToInteractive(page, "panel");
    drops.push(await drop(page));
    await timeToInteractive(page, "plain");
    updates.push(await plainUpdate(page, round));
  }
  await page.evaluate(() => window.structureBench.unmount());

  const result = {
    rows: rowCount,
    rounds,
    interactive: { panel: median(tti.panel), plain: median(tti.plain), runs: tti },
    drop: { panel: median(drops), plain: median(updates), runs: { drops, updates } },
  };
  result.interactive.ratio = result.interactive.panel / result.interactive.plain;
  result.drop.ratio = result.drop.panel / result.drop.plain;

  if (process.argv.includes("--json")) {
    console.log(JSON.stringify(result, null, 2));
  } else {
    const ms = (v) => `${v.toFixed(1).padStart(7)} ms`;
    const list = (values) => values.map((v) => v.toFixed(0)).join(", ");
    console.log(`Structure panel, ${book.parts.length} parts, ${book.chapters.length} chapters, ${book.sections.length} sections (${rowCount} rows, all open), Chromium, ${rounds} rounds, medians:`);
    console.log(`  last answer to interactive (first frame with no long task after it)`);
    console.log(`    structure panel            ${ms(result.interactive.panel)}   (${list(tti.panel)}; ${tti.panelLongTasks} long tasks)`);
    console.log(`    plain list                 ${ms(result.interactive.plain)}   (${list(tti.plain)}; ${tti.plainLongTasks} long tasks)`);
    console.log(`    ratio                      ${result.interactive.ratio.toFixed(2).padStart(7)}x     (goal: under 1.5x)`);
    console.log(`  keydown to painted frame`);
    console.log(`    drop in a 50-row group     ${ms(result.drop.panel)}   (${list(drops)})`);
    console.log(`    plain update of one row    ${ms(result.drop.plain)}   (${list(updates)})`);
    console.log(`    ratio                      ${result.drop.ratio.toFixed(2).padStart(7)}x     (goal: under 2x)`);
  }
} finally {
  await browser.close();
}
