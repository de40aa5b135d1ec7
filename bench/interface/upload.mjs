#!/usr/bin/env node
// How long a large photo takes from being chosen in the image field to the upload's answer, against
// the least a page can do with it: decode it, draw it on a canvas and `toBlob` it, in the same page.
// ImageMagick makes a 12-megapixel JPEG of about 5 MB (plasma with noise, at the highest quality
// that stays under the field's 5 MB limit). The built interface is served by calamo-backend, and
// Debian's Chromium opens a new author's book with "Book Settings" open through Playwright. Each
// trial chooses the file in the "Book Cover" field, clicks "Save & Upload" as soon as the crop
// dialog allows, and times, in the page's clock, from the file input's change event to the end of
// the storage answer; then the same page draws the same file on a canvas of its size and encodes
// it with `toBlob` (JPEG, the browser's default quality), from its own input's change event to the
// blob. It prints every trial, the medians and their ratio (goal: at most 2x), and the stored
// file's bytes and size (goal: at most 1 MB and 1920 px).
// Usage: node bench/interface/upload.mjs [--trials N]
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { freePort, signUpAuthor } from "../lib/author.mjs";

const RATIO_GOAL = 2;
const MAX_STORED_BYTES = 1024 * 1024;
const MAX_STORED_SIDE = 1920;
const FIELD_LIMIT = 5 * 1024 * 1024;
const argTrials = process.argv.indexOf("--trials");
const trials = argTrials > 0 ? Number(process.argv[argTrials + 1]) : 7;

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const iface = join(root, "interface");
const backendBinary = join(process.env.CALAMO_BIN ?? join(root, "build/release/bin"), "calamo-backend");
const { chromium } = createRequire(join(root, "e2e/browser/package.json"))("@playwright/test");
const work = mkdtempSync(join(tmpdir(), "calamo-upload-"));
const out = join(work, "dist");
const dataDir = join(work, "data");
let server = null;
let browser = null;

/** A 4000 x 3000 JPEG at the highest quality (98 down to 50) that stays under the field's limit. */
function makePhoto() {
  const base = join(work, "photo.miff");
  execFileSync("convert", [
    "-seed", "7", "-size", "4000x3000", "plasma:fractal",
    "-attenuate", "0.4", "+noise", "Gaussian", base,
  ]);
  const photo = join(work, "photo.jpg");
  for (let quality = 98; quality >= 50; quality -= 1) {
    // 4:2:0, as cameras write it (ImageMagick would switch to 4:4:4 from quality 90).
    execFileSync("convert", [base, "-sampling-factor", "2x2", "-quality", String(quality), photo]);
    const bytes = statSync(photo).size;
    if (bytes < FIELD_LIMIT - 64 * 1024) return { photo, bytes, quality };
  }
  throw new Error("could not make a photo under 5 MB");
}

async function startServer() {
  if (!existsSync(backendBinary)) throw new Error(`no ${backendBinary}: build it first (scripts/build)`);
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  server = spawn(
    backendBinary,
    ["serve", "--data-dir", dataDir, "--listen", `127.0.0.1:${port}`, "--interface-dir", out],
    // Sign-ups solve the real proof-of-work challenge, made cheap by its setting.
    { stdio: ["ignore", "ignore", "inherit"], env: { ...process.env, CALAMO_CAPTCHA_MAX_NUMBER: "5000" } },
  );
  for (const deadline = Date.now() + 30_000; Date.now() < deadline; ) {
    if (server.exitCode !== null) throw new Error("calamo-backend exited early");
    try {
      if ((await fetch(`${base}/calamo-config.json`)).ok) return base;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error("calamo-backend did not answer within 30 s");
}

// A new author with onboarding finished and one book, signed up as the sign-up screen does (with
// the proof-of-work challenge solved); answers the session the interface keeps and the book.
async function newAuthorWithBook(base) {
  const author = await signUpAuthor(base);
  const [book] = await author.call("/rest/v1/books", { title: "Big Cover", user_id: author.userId }, { token: author.token });
  return { key: author.storageKey, value: author.storageValue, bookId: book.id };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (n) => `${n.toFixed(0).padStart(6)} ms`;

try {
  const { photo, bytes, quality } = makePhoto();
  execFileSync(
    join(iface, "node_modules/.bin/vite"),
    ["build", "--outDir", out, "--emptyOutDir", "--logLevel", "error"],
    { cwd: iface, stdio: ["ignore", "ignore", "inherit"] },
  );
  const base = await startServer();
  const author = await newAuthorWithBook(base);
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript(([k, v]) => {
    localStorage.setItem(k, v);
    localStorage.setItem("calamo_tour_completed_editor", "1");
    // The moment any file input gets a file, in the page's clock.
    document.addEventListener(
      "change",
      (event) => {
        if (event.target instanceof HTMLInputElement && event.target.type === "file") {
          window.__chosenAt = performance.now();
        }
      },
      true,
    );
  }, [author.key, author.value]);
  const page = await context.newPage();
  await page.goto(`${base}/app/book/${author.bookId}?action=edit-metadata`);
  const dialog = page.getByRole("dialog", { name: "Book Settings" });
  const field = dialog.getByLabel("Book Cover");
  await field.waitFor({ state: "attached", timeout: 30_000 });
  await page.evaluate(() => {
    const input = document.createElement("input");
    input.type = "file";
    input.id = "bench-plain";
    input.hidden = true;
    document.body.append(input);
  });

  // The least a page does with the photo: decode, draw on a canvas of its size, toBlob.
  async function plainDraw() {
    const done = page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const input = document.getElementById("bench-plain");
          input.addEventListener(
            "change",
            async () => {
              const start = window.__chosenAt;
              try {
                const file = input.files[0];
                const bitmap = await createImageBitmap(file);
                const canvas = document.createElement("canvas");
                canvas.width = bitmap.width;
                canvas.height = bitmap.height;
                canvas.getContext("2d").drawImage(bitmap, 0, 0);
                bitmap.close();
                const blob = await new Promise((r) => canvas.toBlob(r, file.type));
                resolve({ ms: performance.now() - start, bytes: blob.size });
              } catch (error) {
                reject(error);
              } finally {
                input.value = "";
              }
            },
            { once: true },
          );
        }),
    );
    await page.locator("#bench-plain").setInputFiles(photo);
    return done;
  }

  // The field: choose, "Save & Upload" at once, until the storage answer has arrived.
  async function fieldUpload() {
    const answered = page.waitForResponse(
      (r) => r.request().method() === "POST" && r.url().includes("/storage/v1/object/planner-images/"),
      { timeout: 120_000 },
    );
    await field.setInputFiles(photo);
    await page.getByRole("dialog", { name: "Crop Image" }).getByRole("button", { name: "Save & Upload" }).click();
    const response = await answered;
    if (!response.ok()) throw new Error(`the upload answered ${response.status()}`);
    const url = response.url();
    const took = await page.evaluate(async (address) => {
      for (let i = 0; i < 100; i++) {
        const entry = performance.getEntriesByType("resource").find((e) => e.name === address);
        if (entry && entry.responseEnd > 0) return entry.responseEnd - window.__chosenAt;
        await new Promise((r) => setTimeout(r, 20));
      }
      throw new Error("no timing for the upload");
    }, url);
    await dialog.getByRole("button", { name: "Replace" }).waitFor();
    return { ms: took, path: new URL(url).pathname.split("/object/planner-images/")[1] };
  }

  // One of each first, unmeasured: the crop and compression chunks load on first use.
  await plainDraw();
  await fieldUpload();
  const rows = [];
  for (let i = 0; i < trials; i++) {
    const plain = await plainDraw();
    const upload = await fieldUpload();
    rows.push({ plain, upload });
  }

  // The stored file, as a reader of the cover gets it.
  const { url: backendUrl } = await (await fetch(`${base}/calamo-config.json`)).json();
  const storedUrl = `${backendUrl.replace(/\/$/, "")}/storage/v1/object/public/planner-images/${rows.at(-1).upload.path}`;
  const stored = await page.evaluate(async (src) => {
    const blob = await (await fetch(src)).blob();
    const bitmap = await createImageBitmap(blob);
    return { bytes: blob.size, type: blob.type, width: bitmap.width, height: bitmap.height };
  }, storedUrl);

  const plainMedian = median(rows.map((r) => r.plain.ms));
  const uploadMedian = median(rows.map((r) => r.upload.ms));
  const ratio = uploadMedian / plainMedian;
  console.log(`Photo: 4000 x 3000 JPEG, ${(bytes / 1024 / 1024).toFixed(2)} MB (quality ${quality})`);
  console.log(`Trials: ${trials} (after one unmeasured of each)\n`);
  console.log("  trial   plain draw + toBlob   image field, chosen to upload answered");
  rows.forEach((r, i) => console.log(`  ${String(i + 1).padStart(5)}   ${ms(r.plain.ms)}            ${ms(r.upload.ms)}`));
  console.log(`  median  ${ms(plainMedian)}            ${ms(uploadMedian)}`);
  console.log(`\nRatio (median upload / median plain): ${ratio.toFixed(2)}x (goal: at most ${RATIO_GOAL}x: ${ratio <= RATIO_GOAL ? "met" : "NOT met"})`);
  const sideOk = Math.max(stored.width, stored.height) <= MAX_STORED_SIDE;
  const bytesOk = stored.bytes <= MAX_STORED_BYTES;
  console.log(
    `Stored file: ${stored.type}, ${(stored.bytes / 1024).toFixed(0)} KB, ${stored.width} x ${stored.height}` +
      ` (goal: at most 1 MB and ${MAX_STORED_SIDE} px: ${bytesOk && sideOk ? "met" : "NOT met"})`,
  );
} finally {
  await browser?.close();
  if (server && server.exitCode === null) {
    server.kill("SIGTERM");
    await new Promise((done) => server.once("exit", done));
  }
  rmSync(work, { recursive: true, force: true });
}
