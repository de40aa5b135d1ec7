// A small client for WebKitWebDriver's HTTP API (W3C WebDriver), and a harness that runs
// calamo-desktop under it. The program is started by the driver through a wrapper script that
// records its exit status, since the driver, not the test, is its parent.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync, readFileSync, readdirSync, existsSync, chmodSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebDriverError extends Error {}

export class Driver {
  constructor({ binary, env }) {
    this.binary = binary;
    this.env = env;
    this.log = "";
  }

  async start() {
    this.port = await freePort();
    this.process = spawn("WebKitWebDriver", [`--port=${this.port}`], {
      env: this.env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    for (const stream of [this.process.stdout, this.process.stderr]) {
      stream.on("data", (chunk) => {
        this.log += chunk.toString();
      });
    }
    const deadline = Date.now() + 10_000;
    while (Date.now() < deadline) {
      try {
        const status = await this.request("GET", "/status");
        if (status.ready !== undefined) return;
      } catch {
        await sleep(100);
      }
    }
    throw new Error("WebKitWebDriver did not start:\n" + this.log);
  }

  async request(method, path, body, timeoutMs = 30_000) {
    const response = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: body ? { "Content-Type": "application/json" } : undefined,
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json();
    if (!response.ok) {
      const { error, message } = json.value ?? {};
      throw new WebDriverError(`${method} ${path}: ${error}: ${message}`);
    }
    return json.value;
  }

  async stop() {
    if (!this.process || this.process.exitCode !== null) return;
    this.process.kill("SIGTERM");
    await new Promise((resolve) => this.process.once("exit", resolve));
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  // `args` go to the program's command line after --automation (links it opens with).
  static async create(driver, args = []) {
    const value = await driver.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: driver.binary, args: ["--automation", ...args] },
        },
      },
    });
    return new Session(driver, value.sessionId);
  }

  call(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  url() {
    return this.call("GET", "/url");
  }

  title() {
    return this.call("GET", "/title");
  }

  navigate(url) {
    return this.call("POST", "/url", { url });
  }

  execute(script, args = []) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  // `script` gets `done` as its last argument.
  executeAsync(script, args = []) {
    return this.call("POST", "/execute/async", { script, args });
  }

  // Runs `body` (an async function's text, with `bridge` in scope) in the page and returns
  // { ok, value } or { ok: false, error } without letting the page's rejection fail the call.
  async inPage(body) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const bridge = window.__CALAMO__;
       (async () => { ${body} })().then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: String(error && error.message || error),
                           isError: error instanceof Error }));`,
    );
  }

  // Polls until `predicate` (page script returning a boolean) holds.
  async waitFor(predicate, timeoutMs = 15_000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (await this.execute(`return Boolean(${predicate});`).catch(() => false)) return;
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${predicate}${await this.describePage()}`);
  }

  // Where the page is and what it shows, for a failure's message; with CALAMO_E2E_ARTIFACTS set,
  // also a screenshot in that folder.
  async describePage() {
    const seen = await this.execute(
      `return { url: location.href, text: document.body ? document.body.innerText.slice(0, 600) : "" };`,
    ).catch((error) => ({ url: "?", text: String(error) }));
    let shot = "";
    const folder = process.env.CALAMO_E2E_ARTIFACTS;
    if (folder) {
      const png = await this.call("GET", "/screenshot").catch(() => null);
      if (png) {
        shot = join(folder, `page-${Date.now()}.png`);
        writeFileSync(shot, Buffer.from(png, "base64"));
      }
    }
    return `\n  at ${seen.url}\n  showing: ${JSON.stringify(seen.text)}${shot ? `\n  screenshot: ${shot}` : ""}`;
  }

  // The element that page script `script` returns (null when it returns none).
  async element(script, args = []) {
    const value = await this.execute(script, args);
    return value ? Object.values(value)[0] : null;
  }

  // Waits for the element that `script` returns, as `waitFor` does for a predicate.
  async waitForElement(script, args = [], timeoutMs = 15_000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const found = await this.element(script, args).catch(() => null);
      if (found) return found;
      await sleep(100);
    }
    throw new Error(`timed out waiting for an element: ${script}`);
  }

  click(element) {
    return this.call("POST", `/element/${element}/click`, {});
  }

  // Types `text` into `element` as key presses (W3C key codes, such as "\uE007" for Enter).
  sendKeys(element, text) {
    return this.call("POST", `/element/${element}/value`, { text });
  }

  // W3C actions (pointer and key sources), then releases whatever is still pressed.
  async perform(actions) {
    await this.call("POST", "/actions", { actions });
    await this.call("DELETE", "/actions");
  }

  // Presses and releases each key of `keys` in turn, at the focused element.
  pressKeys(keys) {
    const steps = [];
    for (const key of keys) steps.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
    return this.perform([{ type: "key", id: "keyboard", actions: steps }]);
  }

  closeWindow() {
    return this.call("DELETE", "/window");
  }

  delete() {
    return this.driver.request("DELETE", `/session/${this.id}`);
  }
}

// A wrapper that runs the program and writes its exit status to `statusFile`. The program's
// standard error goes to `logFile` as well, and the wrapper's pid to `pidFile`, so that a run that
// does not end can say what the program was doing (see waitForExitStatus).
export function makeStatusWrapper(programPath) {
  const dir = mkdtempSync(join(tmpdir(), "calamo-desktop-e2e-"));
  const wrapper = join(dir, "calamo-desktop-wrapper");
  const statusFile = join(dir, "status");
  writeFileSync(
    wrapper,
    `#!/bin/sh\necho $$ > "${statusFile}.pid"\n` +
      `"${programPath}" "$@" 2>>"${statusFile}.log"\necho $? > "${statusFile}"\n`,
  );
  chmodSync(wrapper, 0o755);
  return { wrapper, statusFile };
}

// The pids of the children of `pid`.
function childrenOf(pid) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid) found.push(Number(entry));
    } catch {
      // Gone.
    }
  }
  return found;
}

// What a program that did not end was doing: the end of its log and, where gdb is installed,
// the stack of each of its threads.
function hangReport(statusFile) {
  let report = "";
  try {
    report += `\n--- the program's log (end):\n${readFileSync(`${statusFile}.log`, "utf8").slice(-4000)}`;
  } catch {
    // No log.
  }
  try {
    const wrapperPid = Number(readFileSync(`${statusFile}.pid`, "utf8").trim());
    for (const pid of childrenOf(wrapperPid)) {
      const result = spawnSync("gdb", ["-p", String(pid), "-batch", "-ex", "thread apply all bt 30"], {
        encoding: "utf8",
        timeout: 60_000,
      });
      if (result.stdout) report += `\n--- threads of ${pid}:\n${result.stdout.slice(-20000)}`;
    }
  } catch {
    // No pid, or no gdb.
  }
  return report;
}

// The program ends itself when a teardown step hangs (and says which): the run still ends as it
// should, so the test goes on, but the hang is shown in the test's output.
const forcedEndsSeen = new Map();
function reportForcedEnds(statusFile) {
  let lines = [];
  try {
    lines = readFileSync(`${statusFile}.log`, "utf8")
      .split("\n")
      .filter((line) => line.includes("ending took longer than"));
  } catch {
    return;
  }
  for (const line of lines.slice(forcedEndsSeen.get(statusFile) ?? 0)) {
    process.stderr.write(`warning: the program did not end by itself: ${line}\n`);
  }
  forcedEndsSeen.set(statusFile, lines.length);
}

export async function waitForExitStatus(statusFile, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (existsSync(statusFile)) {
      const text = readFileSync(statusFile, "utf8").trim();
      if (text) {
        reportForcedEnds(statusFile);
        return Number(text);
      }
    }
    await sleep(100);
  }
  throw new Error(`the program did not exit${hangReport(statusFile)}`);
}
