// Sums the JUnit XML files under a results folder (one subfolder per suite) and prints one
// line per suite and the closing line "N passed, N failed[, N skipped]". Exits 1 when anything
// failed, or when a suite crashed (exited non-zero without reporting a failure) or ran no test.
import { readdirSync, readFileSync, existsSync, statSync } from "node:fs";
import { join } from "node:path";

const root = process.argv[2];
let passed = 0;
let failed = 0;
let skipped = 0;
let bad = false;

function countCases(xml) {
  let p = 0, f = 0, s = 0;
  const failedNames = [];
  // Self-closing and open testcase elements alike.
  const re = /<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g;
  for (const m of xml.matchAll(re)) {
    const body = m[3] ?? "";
    if (/<(failure|error)\b/.test(body)) {
      f++;
      const name = /name="([^"]*)"/.exec(m[1]);
      failedNames.push(name ? name[1] : "?");
    } else if (/<skipped\b/.test(body)) s++;
    else p++;
  }
  return { p, f, s, failedNames };
}

function xmlFiles(dir) {
  const out = [];
  for (const e of readdirSync(dir)) {
    const full = join(dir, e);
    if (statSync(full).isDirectory()) out.push(...xmlFiles(full));
    else if (e.endsWith(".xml")) out.push(full);
  }
  return out;
}

for (const suite of readdirSync(root).sort()) {
  const dir = join(root, suite);
  if (!statSync(dir).isDirectory()) continue;
  let p = 0, f = 0, s = 0;
  const names = [];
  for (const file of xmlFiles(dir)) {
    const c = countCases(readFileSync(file, "utf8"));
    p += c.p; f += c.f; s += c.s;
    names.push(...c.failedNames);
  }
  const crashed = existsSync(join(dir, ".crashed"));
  if (crashed && f === 0) f = 1;
  if (p + f + s === 0) { f = 1; names.push("(the suite ran no test)"); }
  if (f) bad = true;
  passed += p; failed += f; skipped += s;
  console.log(`suite ${suite}: ${p} passed, ${f} failed${s ? `, ${s} skipped` : ""}`);
  for (const n of names.slice(0, 20)) console.log(`  failed: ${n}`);
}
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
process.exit(bad ? 1 : 0);
