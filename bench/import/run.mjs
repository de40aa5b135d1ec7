// Manuscript import of a 121,000-word novel as a Word file, in Debian's Chromium through the real
// import dialog against a real calamo-backend, beside `pandoc -f docx -t html` on the same file.
//
//   node bench/import/run.mjs [--runs 7]
//
// The book comes from gen.py (100 chapters of three scenes, the scenes split by <hr>), made into
// a DOCX by LibreOffice headless from the generated HTML. LibreOffice writes each <hr> as an
// empty paragraph of its "Horizontal Line" style with a bottom border of its own; the import reads
// a paragraph's bottom border as a scene break, and the script checks that the DOCX carries one
// such paragraph for each <hr> before it measures anything.
//
// Each run, interleaved with a pandoc run (the order alternating): from the file chosen in the
// import tab to the review dialog painted ("the preview"), then from "Create & Open Book" to the
// editor screen showing all the new book's chapters and the first scene's text ("the import"). Prints the medians, the
// preview against pandoc (goal: no slower), the import as a ratio to the preview, and the words,
// chapters and scene breaks of the preview, of the stored book and of pandoc's HTML counted
// against the generator's manifest (nothing lost; pandoc drops every scene break).
//
// Needs the built interface (interface/dist), calamo-backend (build/release/bin) and Debian's
// Chromium; installs pandoc and LibreOffice Writer itself (install-baselines.sh).
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { freePort, signUpAuthor } from "../lib/author.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const require = createRequire(join(root, "e2e/browser/package.json"));
const { chromium } = require("@playwright/test");
const { unzipSync, strFromU8 } = createRequire(join(root, "interface/package.json"))("fflate");
const backendBinary = join(process.env.CALAMO_BIN ?? join(root, "build/release/bin"), "calamo-backend");
const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const words = (text) => {
  const t = text.replace(/&nbsp;/g, " ").trim();
  return t === "" ? 0 : t.split(/\s+/u).length;
};
/** The program's word rule: every tag is a space (so a mark before a comma adds a word). */
const countWords = (html) => words(html.replace(/<[^>]*>/g, " "));
/** Visible words, as gen.py's manifest and wc.py count them: only block tags part words. */
const BLOCK_TAG = /<\/?(p|h[1-6]|li|ul|ol|blockquote|hr|br|div|body|html|head|table|tr|td|th)\b[^>]*>/gi;
const visibleWords = (html) => words(html.replace(BLOCK_TAG, " ").replace(/<[^>]*>/g, ""));

function must(command, args, options = {}) {
  const r = spawnSync(command, args, { encoding: "utf8", ...options });
  if (r.status !== 0) throw new Error(`${command} ${args.join(" ")} failed:\n${r.stderr ?? ""}${r.stdout ?? ""}`);
  return r;
}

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

/** The novel as HTML (with its manifest of counts) and as a DOCX made by LibreOffice. */
function makeBook(work) {
  must("python3", [join(here, "../book/gen.py"), "--chapters", "100", "--words", "120000", "--out", join(work, "book")]);
  const manifest = JSON.parse(readFileSync(join(work, "book.json"), "utf8"));
  // A profile of its own, so a LibreOffice already running elsewhere does not take the job.
  must("soffice", [
    `-env:UserInstallation=file://${join(work, "lo-profile")}`,
    "--headless",
    "--convert-to",
    "docx:MS Word 2007 XML",
    "--outdir",
    work,
    join(work, "book.html"),
  ]);
  const docx = join(work, "book.docx");
  const documentXml = strFromU8(unzipSync(readFileSync(docx))["word/document.xml"]);
  const paragraphs = documentXml.split(/<w:p[ >]/).slice(1);
  const ruled = paragraphs.filter((p) => /<w:pBdr>.*?<w:bottom w:val="(?!nil|none)/.test(p.split("</w:pPr>")[0]));
  const horizontalLine = ruled.filter((p) => p.includes('w:pStyle w:val="HorizontalLine"'));
  return { manifest, docx, bytes: readFileSync(docx).length, ruled: ruled.length, horizontalLine: horizontalLine.length };
}

async function startBackend() {
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), "calamo-import-bench-data-"));
  const server = spawn(
    backendBinary,
    ["serve", "--data-dir", dataDir, "--listen", `127.0.0.1:${port}`, "--interface-dir", join(root, "interface/dist")],
    { stdio: ["ignore", "ignore", "inherit"], env: { ...process.env, CALAMO_CAPTCHA_MAX_NUMBER: "5000" } },
  );
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/calamo-config.json`)).ok, 30_000, "the backend");
  return { base, server, dataDir };
}

/** A signed-up author past onboarding, with a REST helper that acts as them. */
async function newAuthor(base) {
  const author = await signUpAuthor(base, { prefix: "import" });
  return {
    storageKey: author.storageKey,
    session: author.storageValue,
    get: (path) => author.call(`/rest/v1/${path}`, undefined, { method: "GET", token: author.token }),
  };
}

/** Resolves, in the page, with the time of the first frame after `test()` holds. */
function paintedWhen(page, test) {
  return page.evaluate(
    (source) =>
      new Promise((resolvePainted) => {
        const holds = new Function(`return (${source})();`);
        const observer = new MutationObserver(() => {
          if (!holds()) return;
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolvePainted(performance.now()), 0));
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      }),
    test.toString(),
  );
}

async function timeOurs(page, base, docx, chapters) {
  await page.goto(`${base}/app/books`);
  await page.getByRole("button", { name: /Create Your First Book|New Book/ }).first().click();
  const create = page.getByRole("dialog", { name: "Create New Book" });
  await create.getByRole("tab", { name: /Import Manuscript/ }).click();
  await page.evaluate(() => {
    window.__chosenAt = null;
    document.addEventListener(
      "change",
      (event) => {
        if (event.target instanceof HTMLInputElement && event.target.type === "file") window.__chosenAt = performance.now();
      },
      { capture: true, once: true },
    );
  });
  const previewShown = paintedWhen(page, () =>
    [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent.includes("Detected Chapters (")),
  );
  await create.getByLabel("Manuscript file").setInputFiles(docx);
  const shownAt = await previewShown;
  const chosenAt = await page.evaluate(() => window.__chosenAt);
  const review = page.getByRole("dialog", { name: "Import Manuscript" });
  const summary = async (label) =>
    Number(
      (await review.getByText(label, { exact: true }).locator("xpath=..").locator("div").first().textContent()).replace(/\D/g, ""),
    );
  const preview = {
    words: await summary("Word Count"),
    chapters: await summary("Chapters Detected"),
    scenes: await summary("Scenes / Sections"),
  };

  const editorShown = paintedWhen(
    page,
    new Function(
      `return () => document.querySelectorAll('[data-testid="chapter-row"]').length === ${chapters} &&
        (document.querySelector('[data-testid="section-editor"]')?.textContent ?? "").trim() !== "";`,
    )(),
  );
  const clickedAt = await page.evaluate(() => performance.now());
  await review.getByRole("button", { name: "Create & Open Book" }).click();
  const openedAt = await editorShown;
  const bookId = page.url().split("/").pop();
  return { previewMs: shownAt - chosenAt, importMs: openedAt - clickedAt, preview, bookId };
}

function timePandoc(docx, out) {
  const started = performance.now();
  must("pandoc", ["-f", "docx", "-t", "html", docx, "-o", out]);
  return performance.now() - started;
}

/** Words, chapters and scene breaks of the stored book: section text plus chapter titles. */
async function storedCounts(author, bookId) {
  const rows = await author.get(
    `chapters?book_id=eq.${bookId}&select=title,order_index,sections(order_index,word_count,content)&order=order_index`,
  );
  const sections = rows.flatMap((c) => c.sections);
  const textWords = sections.reduce((n, s) => n + visibleWords(s.content.html), 0);
  const titleWords = rows.reduce((n, c) => n + words(c.title), 0);
  return {
    html: sections.map((s) => s.content.html).join("\n"),
    chapters: rows.length,
    scenes: sections.length,
    breaks: sections.length - rows.length,
    words: textWords + titleWords,
    storedCountsAgree: sections.every((s) => s.word_count === countWords(s.content.html)),
    titles: rows.every((c, i) => c.title === `Chapter ${i + 1}`),
  };
}

function row(label, value, baseline, note = "") {
  console.log(`  ${label.padEnd(44)} ${String(value).padStart(12)}   ${String(baseline).padStart(12)}   ${note}`);
}

const work = mkdtempSync(join(tmpdir(), "calamo-import-bench-"));
must(join(here, "install-baselines.sh"), [], { stdio: "inherit" });
const book = makeBook(work);
const { manifest } = book;
console.log(
  `book: ${manifest.words.toLocaleString()} words, ${manifest.chapters} chapters, ${manifest.scenes} scenes ` +
    `(${manifest.hr} scene breaks); DOCX by LibreOffice ${(book.bytes / 1024).toFixed(0)} KB`,
);
console.log(
  `scene breaks in the DOCX: ${book.ruled} paragraphs with a bottom border of their own ` +
    `(${book.horizontalLine} of them in LibreOffice's "Horizontal Line" style) for ${manifest.hr} <hr>`,
);
if (book.ruled !== manifest.hr) throw new Error("the DOCX does not carry one ruled paragraph per scene break");

const { base, server, dataDir } = await startBackend();
const browser = await chromium.launch({
  executablePath: process.env.CALAMO_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const author = await newAuthor(base);
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(
    ([key, value]) => {
      if (!localStorage.getItem(key)) localStorage.setItem(key, value);
      localStorage.setItem("calamo_tour_completed_editor", "1");
    },
    [author.storageKey, author.session],
  );
  const page = await context.newPage();
  // A first pass warms the browser's caches and the backend; it is not counted.
  await timeOurs(page, base, book.docx, manifest.chapters);
  timePandoc(book.docx, join(work, "pandoc.html"));

  const ours = [];
  const pandoc = [];
  for (let i = 0; i < RUNS; i++) {
    const pandocFirst = i % 2 === 0;
    if (pandocFirst) pandoc.push(timePandoc(book.docx, join(work, "pandoc.html")));
    ours.push(await timeOurs(page, base, book.docx, manifest.chapters));
    if (!pandocFirst) pandoc.push(timePandoc(book.docx, join(work, "pandoc.html")));
    console.log(
      `run ${i + 1}: preview ${seconds(ours.at(-1).previewMs)}, pandoc ${seconds(pandoc.at(-1))}, ` +
        `import to the editor ${seconds(ours.at(-1).importMs)}`,
    );
  }

  const preview = median(ours.map((r) => r.previewMs));
  const pandocMs = median(pandoc);
  const imported = median(ours.map((r) => r.importMs));
  const last = ours.at(-1);
  const stored = await storedCounts(author, last.bookId);
  const pandocHtml = readFileSync(join(work, "pandoc.html"), "utf8");
  const pandocBreaks = (pandocHtml.match(/<hr\b/g) ?? []).length;

  console.log(`\nmedians of ${RUNS} runs, interleaved with pandoc ${spawnSync("pandoc", ["--version"], { encoding: "utf8" }).stdout.split("\n")[0]}`);
  row("", "ours", "baseline");
  row("preview: file chosen to review painted", seconds(preview), seconds(pandocMs), `pandoc -f docx -t html; ${(preview / pandocMs).toFixed(2)}x (goal: at most 1x)`);
  row("import: Create & Open Book to editor shown", seconds(imported), seconds(preview), `the preview; ${(imported / preview).toFixed(2)}x`);
  console.log("\ncounted back (last run) against the generator's manifest");
  row("", "ours", "manifest", "pandoc");
  // The preview counts by the program's rule; its baseline is the same rule over the source's
  // text without the chapter headings (which become titles).
  const sourceHtml = readFileSync(join(work, "book.html"), "utf8");
  const sourceText = sourceHtml.slice(sourceHtml.indexOf("<body>")).replace(/<h1>.*?<\/h1>/g, "");
  row("words in the preview (the program's counter)", last.preview.words, countWords(sourceText), "source without chapter headings");
  row("words stored (visible text + chapter titles)", stored.words, manifest.words, `${visibleWords(pandocHtml)} in pandoc's HTML`);
  row("chapters (preview / stored)", `${last.preview.chapters} / ${stored.chapters}`, manifest.chapters, "");
  row("scenes (preview / stored)", `${last.preview.scenes} / ${stored.scenes}`, manifest.scenes, "");
  row("scene breaks kept", stored.breaks, manifest.hr, `${pandocBreaks} in pandoc's HTML`);
  const marks = (html) =>
    ["em", "strong", "u", "blockquote", "li", "h2", "h3"].map((t) => (html.match(new RegExp(`<${t}[ >]`, "g")) ?? []).length).join("/");
  row("em/strong/u/blockquote/li/h2/h3 stored", marks(stored.html), [manifest.em, manifest.strong, manifest.u, manifest.blockquotes, manifest.list_items, manifest.h2, manifest.h3].join("/"), `${marks(pandocHtml)} in pandoc's HTML`);
  row("stored word counts equal a recount", stored.storedCountsAgree ? "yes" : "NO", "yes", "");
  row("chapter titles Chapter 1 .. Chapter 100", stored.titles ? "yes" : "NO", "yes", "");
  const lost =
    stored.words !== manifest.words ||
    stored.chapters !== manifest.chapters ||
    stored.scenes !== manifest.scenes ||
    last.preview.scenes !== manifest.scenes ||
    last.preview.words !== countWords(sourceText) ||
    !stored.storedCountsAgree;
  if (lost) process.exitCode = 1;
} finally {
  await browser.close().catch(() => {});
  server.kill("SIGTERM");
  await sleep(300);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}
