import { tmpdir } from "node:os";
import { join } from "node:path";
import { defineConfig } from "@playwright/test";

// Debian's Chromium, never a downloaded browser. Playwright gives every launch a fresh profile
// folder of its own (it refuses a --user-data-dir argument).
const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export default defineConfig({
  testDir: "./tests",
  globalSetup: "./support/server.ts",
  fullyParallel: false,
  workers: 1,
  retries: 0,
  timeout: 30_000,
  expect: { timeout: 10_000 },
  reporter: process.env.CALAMO_E2E_JUNIT
    ? [["list"], ["junit", { outputFile: process.env.CALAMO_E2E_JUNIT }]]
    : [["list"]],
  outputDir:
    process.env.CALAMO_E2E_OUTPUT ?? join(tmpdir(), "calamo-e2e-output"),
  use: {
    browserName: "chromium",
    launchOptions: { executablePath: "/usr/bin/chromium", args: chromiumArgs },
    viewport: { width: 1280, height: 800 },
    trace: "off",
  },
});
