#!/usr/bin/env node
// Prints how much the first screen weighs over the wire, counted from what a browser really
// fetches: the built interface is served by calamo-backend (or, when it is not built, by the
// browser tests' static stand-in), Debian's Chromium opens it through Playwright, and every
// request the page makes until the network is quiet and its fonts have loaded is recorded. That
// covers the entry script and style sheet, the screen's route chunk and whatever else loads at
// start-up, and the web fonts the text on screen asks for, which a reading of the build manifest
// would miss. Two first screens: signed out (the sign-in screen at /) and signed in (a new
// author's bookshelf at /app/books; needs calamo-backend). Scripts, style sheets and the page
// count gzipped (-9), fonts as stored (woff2 is compressed already); the backend's answers (the
// address file, auth, data) are data, not code, and are listed apart. Budget: 200 KB.
// Usage: node bench/interface/size.mjs [--json]
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

import { freePort, signUpAuthor } from "../lib/author.mjs";

const BUDGET_KB = 200;
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const iface = join(root, "interface");
const backendBinary = join(process.env.CALAMO_BIN ?? join(root, "build/release/bin"), "calamo-backend");
const { chromium } = createRequire(join(root, "e2e/browser/package.json"))("@playwright/test");
const out = mkdtempSync(join(tmpdir(), "calamo-size-"));
const dataDir = mkdtempSync(join(tmpdir(), "calamo-size-data-"));
let server = null;
let browser = null;

const kb = (n) => (n / 1024).toFixed(1).padStart(7);
const compressed = new Set([".woff2", ".woff", ".png", ".jpg", ".webp"]);
// Bytes over the wire of a built file: gzipped unless its format is compressed already.
const wire = (file) => {
  const data = readFileSync(join(out, file));
  return compressed.has(extname(file)) ? data.length : gzipSync(data, { level: 9 }).length;
};

async function startServer() {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const kind = existsSync(backendBinary) ? "backend" : "static";
  const [command, args, env] =
    kind === "backend"
      ? [
          backendBinary,
          ["serve", "--data-dir", dataDir, "--listen", `127.0.0.1:${port}`, "--interface-dir", out],
          // Sign-ups solve the real proof-of-work challenge, made cheap by its setting.
          { ...process.env, CALAMO_CAPTCHA_MAX_NUMBER: "5000" },
        ]
      : [process.execPath, [join(root, "e2e/browser/support/static-server.mjs"), out, String(port)], process.env];
  server = spawn(command, args, { stdio: ["ignore", "ignore", "inherit"], env });
  for (const deadline = Date.now() + 30_000; Date.now() < deadline; ) {
    if (server.exitCode !== null) throw new Error(`${command} exited early`);
    try {
      if ((await fetch(`${base}/calamo-config.json`)).ok) return { base, kind };
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`${command} did not answer within 30 s`);
}

// A new author with onboarding finished, signed up through the backend's API as the sign-up
// screen does (with the proof-of-work challenge solved), and the session the interface keeps.
async function newAuthor(base) {
  const author = await signUpAuthor(base);
  return { key: author.storageKey, value: author.storageValue };
}

// Every request the page makes from its load until the network is quiet and the fonts are in.
async function firstScreen(base, path, session) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  if (session) {
    await context.addInitScript(([k, v]) => localStorage.setItem(k, v), [session.key, session.value]);
  }
  const page = await context.newPage();
  const urls = [];
  page.on("request", (request) => urls.push([request.url(), request.resourceType()]));
  await page.goto(`${base}${path}`, { waitUntil: "networkidle" });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForLoadState("networkidle");
  await page.waitForTimeout(500);
  const landed = new URL(page.url()).pathname;
  await context.close();

  const files = [];
  const data = [];
  for (const [url, type] of urls) {
    const { origin, pathname } = new URL(url);
    const file = type === "document" ? "index.html" : pathname.slice(1);
    if (origin === base && existsSync(join(out, file)) && statSync(join(out, file)).isFile()) {
      files.push(file);
    } else {
      data.push(origin === base ? pathname : url);
    }
  }
  return { path, landed, files: [...new Set(files)], data: [...new Set(data)] };
}

function partOf(file, entryFiles) {
  if (entryFiles.has(file)) return "entry";
  if (/\.(woff2?|ttf|otf)$/.test(file)) return "fonts";
  if (file.endsWith(".js")) return "chunks";
  return "page";
}

try {
  execFileSync(
    join(iface, "node_modules/.bin/vite"),
    ["build", "--outDir", out, "--emptyOutDir", "--manifest", "--logLevel", "error"],
    { cwd: iface, stdio: ["ignore", "ignore", "inherit"] },
  );
  const manifest = JSON.parse(readFileSync(join(out, ".vite/manifest.json"), "utf8"));
  const entry = Object.values(manifest).find((chunk) => chunk.isEntry);
  // The entry script, its static imports and their style sheets: what the page's own tags load.
  const entryFiles = new Set([entry.file, ...(entry.css ?? [])]);
  for (const key of entry.imports ?? []) {
    entryFiles.add(manifest[key].file);
    for (const css of manifest[key].css ?? []) entryFiles.add(css);
  }

  const { base, kind } = await startServer();
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"],
  });
  const screens = [{ label: "signed out", ...(await firstScreen(base, "/", null)) }];
  if (kind === "backend") {
    screens.push({ label: "signed in", ...(await firstScreen(base, "/app/books", await newAuthor(base))) });
  }
  for (const screen of screens) {
    screen.parts = { page: 0, entry: 0, chunks: 0, fonts: 0 };
    screen.sizes = screen.files.map((file) => ({ file, part: partOf(file, entryFiles), bytes: wire(file) }));
    for (const { part, bytes } of screen.sizes) screen.parts[part] += bytes;
    screen.total = screen.sizes.reduce((sum, { bytes }) => sum + bytes, 0);
  }

  const chunks = readdirSync(join(out, "assets"))
    .filter((file) => /\.(js|css)$/.test(file))
    .map((file) => ({ file: `assets/${file}`, raw: statSync(join(out, "assets", file)).size }))
    .map((chunk) => ({ ...chunk, gzip: wire(chunk.file) }))
    .sort((a, b) => b.gzip - a.gzip);

  if (process.argv.includes("--json")) {
    const summary = screens.map(({ label, landed, parts, total, sizes, data }) => ({
      label,
      landed,
      parts,
      total,
      files: sizes,
      dataRequests: data,
    }));
    console.log(JSON.stringify({ budgetKb: BUDGET_KB, server: kind, screens: summary, chunks }, null, 2));
  } else {
    console.log(`Interface size over the wire (KB; gzip -9, fonts as stored), served by ${kind}`);
    if (kind !== "backend") console.log(`(no ${backendBinary}: the signed-in screen is not measured)`);
    for (const screen of screens) {
      console.log(`\nFirst screen ${screen.label}: ${screen.path} -> ${screen.landed}`);
      for (const part of ["page", "entry", "chunks", "fonts"]) {
        for (const { file, bytes } of screen.sizes.filter((s) => s.part === part)) {
          console.log(`  ${kb(bytes)}  ${part.padEnd(6)}  ${file}`);
        }
      }
      const { page, entry: e, chunks: c, fonts } = screen.parts;
      console.log(
        `  page ${kb(page).trim()} + entry ${kb(e).trim()} + chunks ${kb(c).trim()} + fonts ${kb(fonts).trim()}`,
      );
      const verdict = screen.total / 1024 <= BUDGET_KB ? "within" : "OVER";
      console.log(`  ${kb(screen.total)}  total (budget ${BUDGET_KB} KB: ${verdict})`);
      console.log(`  backend requests (not counted): ${screen.data.join(", ") || "none"}`);
    }
    console.log(`\nAll ${chunks.length} script and style chunks (gzip, raw):`);
    for (const chunk of chunks) console.log(`  ${kb(chunk.gzip)}  ${kb(chunk.raw)}  ${chunk.file}`);
  }
} finally {
  await browser?.close();
  if (server && server.exitCode === null) {
    server.kill("SIGTERM");
    await new Promise((done) => server.once("exit", done));
  }
  rmSync(out, { recursive: true, force: true });
  rmSync(dataDir, { recursive: true, force: true });
}
