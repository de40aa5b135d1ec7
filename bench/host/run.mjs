#!/usr/bin/env node
// Start-up time and memory of calamo-desktop against a minimal WebKitGTK window, measured in the
// same run and printed as ratios.
//
// Usage: node bench/host/run.mjs [rounds]   (default 5 rounds per program, alternating, after one
// warm-up round that is not counted; each program keeps its data folder across its rounds, so the
// figures are those of a usual start, not of the very first one)
// CALAMO_BIN is the folder with calamo-desktop and calamo-bench-minimal-window (default
// build/release/bin). Without a display the script re-runs itself under xvfb-run.
//
// Time: from spawning the program to its "load-finished" and "first-frame" debug markers
// (G_MESSAGES_DEBUG=calamo), read from its output. Memory: after the page has been idle
// for IDLE_MS, the summed RSS and PSS (/proc/PID/smaps_rollup) of the program and every process
// below it (web process, network process), since shared pages count once per process in RSS.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const bin = process.env.CALAMO_BIN ?? join(root, "build/release/bin");
const rounds = Number(process.argv[2] ?? 5);
const IDLE_MS = 8000;
const TIMEOUT_MS = 30000;

if (!process.env.DISPLAY) {
  const rerun = spawnSync(
    "xvfb-run",
    ["-a", "-s", "-screen 0 1600x1000x24", process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    { stdio: "inherit" },
  );
  process.exit(rerun.status ?? 1);
}

function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(fields[1]));
    } catch {
      // The process ended while we looked.
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) {
    for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  }
  return tree;
}

function memoryOf(pids) {
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // Gone, or a kernel thread.
    }
  }
  return { rssMB: rss / 1024, pssMB: pss / 1024 };
}

async function measure(program, dataHome) {
  const started = performance.now();
  const child = spawn(join(bin, program), [], {
    env: { ...process.env, G_MESSAGES_DEBUG: "calamo", XDG_DATA_HOME: dataHome },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const marks = {};
  let stderr = "";
  const done = new Promise((resolveMarks, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program} timed out:\n${stderr}`)), TIMEOUT_MS);
    // GLib writes debug messages to standard output, warnings to standard error.
    const onData = (chunk) => {
      const now = performance.now() - started;
      stderr += chunk.toString();
      for (const mark of ["load-finished", "first-frame"]) {
        if (marks[mark] === undefined && stderr.includes(`startup: ${mark}`)) marks[mark] = now;
      }
      if (marks["load-finished"] !== undefined && marks["first-frame"] !== undefined) {
        clearTimeout(timer);
        resolveMarks();
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => reject(new Error(`${program} exited early (${code}):\n${stderr}`)));
  });
  try {
    await done;
    await sleep(IDLE_MS);
    const memory = memoryOf(descendants(child.pid));
    return { loadMs: marks["load-finished"], frameMs: marks["first-frame"], ...memory };
  } finally {
    child.removeAllListeners("exit");
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    await Promise.race([exited, sleep(5000)]);
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const programs = { baseline: "calamo-bench-minimal-window", calamo: "calamo-desktop" };
const results = { baseline: [], calamo: [] };
const dataHomes = {
  baseline: mkdtempSync(join(tmpdir(), "calamo-bench-host-")),
  calamo: mkdtempSync(join(tmpdir(), "calamo-bench-host-")),
};
try {
  for (let round = -1; round < rounds; round++) {
    const order = round % 2 ? ["calamo", "baseline"] : ["baseline", "calamo"];
    for (const name of order) {
      const result = await measure(programs[name], dataHomes[name]);
      if (round >= 0) results[name].push(result);
    }
  }
} finally {
  for (const dir of Object.values(dataHomes)) rmSync(dir, { recursive: true, force: true });
}

const summary = {};
for (const [name, runs] of Object.entries(results)) {
  summary[name] = Object.fromEntries(
    ["loadMs", "frameMs", "rssMB", "pssMB"].map((key) => [key, median(runs.map((r) => r[key]))]),
  );
}
const f = (n) => n.toFixed(0);
const ratio = (key) => (summary.calamo[key] / summary.baseline[key]).toFixed(2);
console.log(`host start-up and memory, median of ${rounds} rounds (Xvfb, software rendering)`);
console.log(`                      minimal window   calamo-desktop   ratio   goal`);
console.log(`load-finished (ms)    ${f(summary.baseline.loadMs).padStart(14)}   ${f(summary.calamo.loadMs).padStart(14)}   ${ratio("loadMs").padStart(5)}   <= 1.3`);
console.log(`first frame (ms)      ${f(summary.baseline.frameMs).padStart(14)}   ${f(summary.calamo.frameMs).padStart(14)}   ${ratio("frameMs").padStart(5)}   <= 1.3`);
console.log(`summed RSS (MB)       ${f(summary.baseline.rssMB).padStart(14)}   ${f(summary.calamo.rssMB).padStart(14)}   ${ratio("rssMB").padStart(5)}   <= 1.5`);
console.log(`summed PSS (MB)       ${f(summary.baseline.pssMB).padStart(14)}   ${f(summary.calamo.pssMB).padStart(14)}   ${ratio("pssMB").padStart(5)}   <= 1.5`);
