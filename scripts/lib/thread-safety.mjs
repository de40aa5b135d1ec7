// Clang's thread-safety analysis over our C++ sources, as errors.
// Usage: node scripts/lib/thread-safety.mjs BUILD_DIR
//
// Debian 12's Clang cannot parse libstdc++ 12's <expected> (it defines __cpp_concepts below what
// that header asks for), so each source is checked with Clang 16 against libc++ instead, with
// -fsyntax-only: nothing is generated or linked, so libraries built against libstdc++ do not
// matter. The commands come from BUILD_DIR's compile database (the build the test command has just
// made), with the compiler swapped. libc++ 16 has no std::jthread: scripts/lib/libcxx-jthread.h
// stands in for it.
//
// Only the translation units that include base/include/calamo/base/thread_annotations.h are
// checked (read from the build's dependency records): without the annotations a file has nothing
// for the analysis to check. That also keeps out the files that libc++ 16 cannot compile (it lacks
// std::from_chars for floating point), and keeps the check to seconds.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import path from "node:path";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const buildDir = path.resolve(root, process.argv[2] ?? "build/release");
const compiler = process.env.CALAMO_THREAD_SAFETY_CXX ?? "clang++-16";
const annotations = "calamo/base/thread_annotations.h";
const checkedFolders = ["backend/", "host/", "base/"].map((f) => path.join(root, f));

// Object file (relative to the build folder) -> its dependencies, from `ninja -t deps`.
function readDeps() {
  const out = execFileSync("ninja", ["-C", buildDir, "-t", "deps"], {
    encoding: "utf8",
    maxBuffer: 512 * 1024 * 1024,
  });
  const deps = new Map();
  let current = null;
  for (const line of out.split("\n")) {
    if (!line.trim()) continue;
    if (!line.startsWith(" ")) {
      current = line.slice(0, line.indexOf(": #deps"));
      deps.set(current, []);
    } else if (current) {
      deps.get(current).push(line.trim());
    }
  }
  return deps;
}

// The compile command as arguments (CMake writes them shell-quoted only when needed).
function splitCommand(command) {
  const args = [];
  const re = /"((?:\\.|[^"\\])*)"|'([^']*)'|(\\.|\S)+/g;
  for (const m of command.matchAll(re)) {
    args.push(m[0].replace(/^"(.*)"$/s, "$1").replace(/\\(.)/g, "$1"));
  }
  return args;
}

function clangArgs(entry) {
  const args = splitCommand(entry.command);
  const out = [
    compiler,
    "-stdlib=libc++",
    "-include",
    path.join(root, "scripts/lib/libcxx-jthread.h"),
    "-fsyntax-only",
    "-Wno-unknown-warning-option",
  ];
  for (let i = 1; i < args.length; i++) {
    const a = args[i];
    if (a === "-o") {
      i++;
      continue;
    }
    if (a === "-c" || a === "-Werror" || a.startsWith("-MF") || a === "-MD" || a === "-MT") {
      if (a === "-MF" || a === "-MT") i++;
      continue;
    }
    // Clang 16 knows C++23 only as c++2b.
    out.push(a === "-std=c++23" ? "-std=c++2b" : a === "-std=gnu++23" ? "-std=gnu++2b" : a);
  }
  out.push("-Wthread-safety", "-Werror=thread-safety");
  return out;
}

function objectOf(entry) {
  const args = splitCommand(entry.command);
  const at = args.indexOf("-o");
  return at >= 0 ? args[at + 1] : null;
}

function run(args, cwd) {
  return new Promise((resolve) => {
    const child = spawn(args[0], args.slice(1), { cwd, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    child.on("error", (e) => resolve({ code: 127, output: String(e) }));
    child.on("close", (code) => resolve({ code, output }));
  });
}

const database = JSON.parse(readFileSync(path.join(buildDir, "compile_commands.json"), "utf8"));
const deps = readDeps();
const units = [];
for (const entry of database) {
  const file = path.resolve(entry.directory, entry.file);
  if (!checkedFolders.some((f) => file.startsWith(f))) continue;
  const object = objectOf(entry);
  const seen = object ? deps.get(object) : undefined;
  // A unit the build has not compiled yet has no record: check it rather than guess.
  if (seen && !seen.some((d) => d.endsWith(annotations))) continue;
  units.push({ file: path.relative(root, file), entry });
}
if (units.length === 0) {
  console.error(`thread-safety: no source in ${buildDir} includes ${annotations}`);
  process.exit(1);
}

let failed = 0;
const queue = [...units];
const jobs = Math.max(1, Math.min(availableParallelism(), 2));
await Promise.all(
  Array.from({ length: jobs }, async () => {
    for (let unit = queue.shift(); unit; unit = queue.shift()) {
      const { code, output } = await run(clangArgs(unit.entry), unit.entry.directory);
      if (code !== 0) failed++;
      if (code !== 0 || output.trim()) {
        console.log(`${code === 0 ? "warning" : "FAILED"}: ${unit.file}\n${output}`);
      }
    }
  }),
);
console.log(`thread-safety: ${units.length - failed} of ${units.length} sources pass`);
process.exit(failed ? 1 : 0);
