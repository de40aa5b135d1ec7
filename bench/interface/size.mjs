#!/usr/bin/env node
// Prints how much the interface weighs over the wire: the gzipped entry script and style sheet
// that the first screen needs (budget: 200 KB together), the screen chunks of the first screens,
// and every chunk of the build. It builds the interface into a temporary folder with a manifest,
// so the figures describe exactly what `npm run build` produces.
// Usage: node bench/interface/size.mjs [--json]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const BUDGET_KB = 200;
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const iface = join(root, "interface");
const out = mkdtempSync(join(tmpdir(), "calamo-size-"));

try {
  execFileSync(
    join(iface, "node_modules/.bin/vite"),
    ["build", "--outDir", out, "--emptyOutDir", "--manifest", "--logLevel", "error"],
    { cwd: iface, stdio: ["ignore", "ignore", "inherit"] },
  );
  const manifest = JSON.parse(readFileSync(join(out, ".vite/manifest.json"), "utf8"));
  const bytes = (file) => readFileSync(join(out, file));
  const gz = (file) => gzipSync(bytes(file), { level: 9 }).length;
  const kb = (n) => (n / 1024).toFixed(1).padStart(7);

  const entry = Object.values(manifest).find((chunk) => chunk.isEntry);
  // Everything the entry pulls in before the first screen: its static imports and style sheets.
  const firstFiles = new Set([entry.file, ...(entry.css ?? [])]);
  for (const key of entry.imports ?? []) {
    firstFiles.add(manifest[key].file);
    for (const css of manifest[key].css ?? []) firstFiles.add(css);
  }
  const firstTotal = [...firstFiles].reduce((sum, file) => sum + gz(file), 0);

  // The chunks a screen adds on its first visit (its own file and what it imports).
  const screenCost = (source) => {
    const chunk = manifest[source];
    if (!chunk) return null;
    const files = new Set([chunk.file, ...(chunk.css ?? [])]);
    for (const key of chunk.imports ?? []) {
      if (firstFiles.has(manifest[key].file)) continue;
      files.add(manifest[key].file);
    }
    return [...files].reduce((sum, file) => sum + gz(file), 0);
  };

  const chunks = readdirSync(join(out, "assets"))
    .filter((file) => /\.(js|css)$/.test(file))
    .map((file) => ({ file: `assets/${file}`, raw: statSync(join(out, "assets", file)).size }))
    .map((chunk) => ({ ...chunk, gzip: gz(chunk.file) }))
    .sort((a, b) => b.gzip - a.gzip);

  if (process.argv.includes("--json")) {
    console.log(JSON.stringify({ budgetKb: BUDGET_KB, firstScreenGzip: firstTotal, chunks }, null, 2));
  } else {
    console.log("Interface size (gzip -9, KB)");
    console.log("\nWhat every first screen needs:");
    for (const file of firstFiles) console.log(`  ${kb(gz(file))}  ${file}`);
    const verdict = firstTotal / 1024 <= BUDGET_KB ? "within" : "OVER";
    console.log(`  ${kb(firstTotal)}  total (budget ${BUDGET_KB} KB: ${verdict})`);
    console.log("\nAdded by the first screen shown:");
    for (const [label, source] of [
      ["sign-in (/login)", "../core/session/screens/SignInScreen.tsx"],
      ["dashboard (/app)", "../goals/screens/DashboardScreen.tsx"],
      ["signed-in frame (/app/*)", "../core/layout/AppLayout.tsx"],
    ]) {
      const cost = screenCost(source);
      console.log(`  ${cost === null ? "      ?" : kb(cost)}  ${label}`);
    }
    console.log(`\nAll ${chunks.length} chunks (gzip, raw):`);
    for (const chunk of chunks) console.log(`  ${kb(chunk.gzip)}  ${kb(chunk.raw)}  ${chunk.file}`);
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
