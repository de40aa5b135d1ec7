import { existsSync, readFileSync, statSync } from "node:fs";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import type { Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { newAuthor, useSession } from "../support/accounts";

// The first screen's budget: every file of the build the page fetches until the network is
// quiet and its fonts are in (the page, entry script and style sheet, route chunks, fonts),
// scripts and styles gzipped, fonts as stored. bench/interface/size.mjs prints the same count
// file by file; this test keeps it from growing past the budget.
const BUDGET_KB = 200;
const here = dirname(fileURLToPath(import.meta.url));
const dist = join(process.env.CALAMO_ROOT ?? resolve(here, "../../.."), "interface/dist");
const stored = new Set([".woff2", ".woff", ".png", ".jpg", ".webp"]);

function wireBytes(file: string): number {
  const data = readFileSync(join(dist, file));
  return stored.has(extname(file)) ? data.length : gzipSync(data, { level: 9 }).length;
}

async function firstScreenKb(page: Page, baseURL: string, path: string) {
  const files = new Set<string>();
  page.on("request", (request) => {
    const { origin, pathname } = new URL(request.url());
    const file = request.resourceType() === "document" ? "index.html" : pathname.slice(1);
    const onDisk = join(dist, file);
    if (origin === baseURL && existsSync(onDisk) && statSync(onDisk).isFile()) files.add(file);
  });
  await page.goto(path, { waitUntil: "networkidle" });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForLoadState("networkidle");
  await page.waitForTimeout(500);
  const sizes = [...files].map((file) => `${(wireBytes(file) / 1024).toFixed(1)} KB ${file}`);
  const total = [...files].reduce((sum, file) => sum + wireBytes(file), 0) / 1024;
  return { total, sizes, landed: new URL(page.url()).pathname };
}

test.describe("first screen size", () => {
  test("signed out, the sign-in screen stays within the budget", async ({ page, baseURL }) => {
    const { total, sizes, landed } = await firstScreenKb(page, baseURL ?? "", "/");
    expect(landed).toBe("/login");
    expect(total, sizes.join("\n")).toBeLessThan(BUDGET_KB);
  });

  test("signed in, a new author's bookshelf stays within the budget", async ({
    page,
    baseURL,
  }) => {
    test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");
    await useSession(page, await newAuthor(baseURL ?? ""));
    const { total, sizes, landed } = await firstScreenKb(page, baseURL ?? "", "/app/books");
    expect(landed).toBe("/app/books");
    await expect(page.getByRole("heading", { name: "Your Books" })).toBeVisible();
    expect(total, sizes.join("\n")).toBeLessThan(BUDGET_KB);
  });
});
