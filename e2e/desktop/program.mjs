// What the desktop tests look at from outside the program: its processes, its name and actions on
// the session bus, and files it leaves in its data folder.
import { execFile, spawn } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync, realpathSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";

// The program's name on the session bus, where its menu items are application actions (the item
// "report_bug" is the action "report-bug").
export const applicationId = "app.calamo-writing.desktop";

// The processes running the file `program` with `XDG_DATA_HOME=dataHome`.
export function programProcesses(program, dataHome) {
  const exe = realpathSync(program);
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== exe) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environ.includes(`XDG_DATA_HOME=${dataHome}`)) found.push(Number(entry));
    } catch {
      // Gone, or not ours to read.
    }
  }
  return found;
}

// The command names of the children of `pid`.
export function childCommands(pid) {
  const names = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === pid) names.push(stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
    } catch {
      // Gone.
    }
  }
  return names;
}

// The loopback TCP ports process `pid` listens on.
export async function listeningPorts(pid) {
  const { stdout } = await promisify(execFile)("ss", ["-ltnpH"]);
  const ports = [];
  for (const line of stdout.split("\n")) {
    if (!line.includes(`pid=${pid},`)) continue;
    const local = line.trim().split(/\s+/)[3] ?? "";
    const port = Number(local.slice(local.lastIndexOf(":") + 1));
    if (local.startsWith("127.0.0.1:") && port) ports.push(port);
  }
  return ports;
}

// Activates a menu item the way a click does: through its application action, over D-Bus. An
// action that takes a text (only runs driven by WebDriver have such) gets `text`.
export async function activateMenuItem(env, action, text) {
  const parameters = text === undefined ? "[]" : `[<${JSON.stringify(text)}>]`;
  await promisify(execFile)(
    "gdbus",
    ["call", "--session", "--dest", applicationId, "--object-path", "/app/calamo_writing/desktop",
     "--method", "org.freedesktop.Application.ActivateAction", action, parameters, "{}"],
    { env },
  );
}

// The application actions the running program offers on the bus.
export async function applicationActions(env) {
  const { stdout } = await promisify(execFile)(
    "gdbus",
    ["call", "--session", "--dest", applicationId, "--object-path", "/app/calamo_writing/desktop",
     "--method", "org.gtk.Actions.List"],
    { env },
  );
  return [...stdout.matchAll(/'([^']+)'/g)].map((match) => match[1]);
}

// Whether a program owns the application's name on the session bus.
async function nameHasOwner(env) {
  const { stdout } = await promisify(execFile)(
    "gdbus",
    ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
     "--method", "org.freedesktop.DBus.NameHasOwner", applicationId],
    { env },
  );
  return stdout.includes("true");
}

export async function waitForNameOwner(env, wanted, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  while ((await nameHasOwner(env)) !== wanted) {
    if (Date.now() > deadline) throw new Error(`the bus name was ${wanted ? "never" : "still"} owned`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export function findFile(folder, name) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isFile() && entry.name === name) return path;
    if (entry.isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    }
  }
  return null;
}

// Starts the program a second time, as the system does to open a link: it must hand `links` to
// the running program and end at once. Resolves with its exit code and standard error.
export function launchAgain(program, env, ...links) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, links, { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the second launch did not end: " + stderr));
    }, 15_000);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, stderr });
    });
  });
}
