// The desktop program itself, run under Xvfb and driven through WebKitWebDriver.
// Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  realpathSync,
  rmSync,
  statSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, Session, makeStatusWrapper, waitForExitStatus } from "./webdriver.mjs";

const program = join(process.env.CALAMO_BIN ?? "", "calamo-desktop");
const dataHome = mkdtempSync(join(tmpdir(), "calamo-desktop-data-"));
const { wrapper, statusFile } = makeStatusWrapper(program);

// A stand-in "system browser": the handler of https links for this user, which records the
// address it was asked to open.
const configHome = join(dataHome, "config");
const openedFile = join(dataHome, "opened-urls");
function installFakeBrowser() {
  mkdirSync(join(dataHome, "applications"), { recursive: true });
  mkdirSync(configHome, { recursive: true });
  const script = join(dataHome, "fake-browser");
  writeFileSync(script, `#!/bin/sh\necho "$1" >> "${openedFile}"\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(dataHome, "applications", "calamo-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
  );
  writeFileSync(
    join(configHome, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=calamo-test-browser.desktop\n" +
      "x-scheme-handler/http=calamo-test-browser.desktop\n",
  );
}

let driver;

before(async () => {
  assert.ok(existsSync(program), `no program at ${program}; set CALAMO_BIN`);
  assert.ok(process.env.DISPLAY, "needs a display (run under xvfb-run)");
  installFakeBrowser();
  driver = new Driver({
    binary: wrapper,
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: configHome,
      XDG_CACHE_HOME: join(dataHome, "cache"),
    },
  });
  await driver.start();
});

after(async () => {
  await driver?.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

async function startProgram() {
  if (existsSync(statusFile)) unlinkSync(statusFile);
  const session = await Session.create(driver);
  await session.waitFor(`document.readyState === "complete"`);
  return session;
}

const storedValue = `kept-${Date.now()}`;

describe("first run", { concurrency: false }, () => {
  let session;
  before(async () => {
    session = await startProgram();
  });

  test("the window is titled Calamo and the page comes from the asset table", async () => {
    assert.match(await session.url(), /^calamo-app:\/\/localhost\//);
    const title = await session.inPage(`return await bridge.invoke("window.title");`);
    assert.deepEqual(title, { ok: true, value: "Calamo" });
    // The entry page's module script ran, so scripts are served with a working content type.
    await session.waitFor(`document.querySelector("script[type=module]") !== null`);
    const size = await session.inPage(`return await bridge.invoke("window.inner_size");`);
    assert.deepEqual(size.value, { width: 1200, height: 800 });
  });

  test("the bridge is there before the page's first script", async () => {
    // The test interface records it in an inline script at the top of its head; the real
    // interface's first script is its entry module, which finds the bridge the same way.
    const atFirstScript = await session.execute(`return window.__bridgeAtFirstScript;`);
    if (atFirstScript !== null && atFirstScript !== undefined) assert.equal(atFirstScript, true);
    const shape = await session.execute(`
      const b = window.__CALAMO__;
      return { invoke: typeof b.invoke, listen: typeof b.listen,
               url: typeof b.backend.url, key: typeof b.backend.publishableKey };`);
    assert.deepEqual(shape, { invoke: "function", listen: "function", url: "string", key: "string" });
  });

  test("the version command answers 1.88.2", async () => {
    assert.deepEqual(await session.inPage(`return await bridge.invoke("app.version");`), {
      ok: true,
      value: "1.88.2",
    });
  });

  test("a command outside the granted table is refused with an Error", async () => {
    const refused = await session.inPage(`return await bridge.invoke("fs.read_file", { path: "/etc/passwd" });`);
    assert.deepEqual(refused, { ok: false, error: "command not allowed: fs.read_file", isError: true });
    const updater = await session.inPage(`return await bridge.invoke("updater.check");`);
    assert.equal(updater.error, "updater not available");
  });

  test("events emitted through the host reach listeners until unlisten", async () => {
    const result = await session.inPage(`
      const seen = [];
      const unlisten = await bridge.listen("navigate-to", (payload) => seen.push(payload));
      await bridge.invoke("event.emit", { event: "navigate-to", payload: "/app/settings" });
      await new Promise((r) => setTimeout(r, 200));
      unlisten();
      await bridge.invoke("event.emit", { event: "navigate-to", payload: "/ignored" });
      await new Promise((r) => setTimeout(r, 200));
      return seen;`);
    assert.deepEqual(result, { ok: true, value: ["/app/settings"] });
  });

  test("the page is a secure context that reaches the in-process backend", async () => {
    const result = await session.inPage(`
      const url = bridge.backend.url;
      let status = null;
      if (url) {
        // A preflighted cross-origin request, as the backend client makes them.
        const response = await fetch(url + "/auth/v1/health", {
          headers: { apikey: bridge.backend.publishableKey,
                     Authorization: "Bearer " + bridge.backend.publishableKey } });
        status = response.status;
      }
      return { secure: isSecureContext, uuid: crypto.randomUUID().length, url, status };`);
    assert.equal(result.ok, true, result.error);
    assert.equal(result.value.secure, true);
    assert.equal(result.value.uuid, 36);
    assert.match(result.value.url, /^http:\/\/127\.0\.0\.1:\d+$/, "the backend did not start");
    assert.equal(typeof result.value.status, "number");
    const dataDir = join(dataHome, "calamo-desktop");
    assert.equal(statSync(dataDir).mode & 0o777, 0o700);
  });

  test("a new-window request for an outside address opens the system browser", async () => {
    const handles = await session.call("GET", "/window/handles");
    await session.execute(
      `window.open("https://example.com/help?from=calamo", "_blank", "noopener,noreferrer");`,
    );
    const deadline = Date.now() + 10_000;
    while (!existsSync(openedFile) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(readFileSync(openedFile, "utf8").trim(), "https://example.com/help?from=calamo");
    assert.deepEqual(await session.call("GET", "/window/handles"), handles);
  });

  test("interface routes and missing scripts get the entry page", async () => {
    const answers = await session.inPage(`
      const get = async (path) => {
        const response = await fetch(path);
        return { status: response.status, type: response.headers.get("Content-Type"),
                 body: await response.text() };
      };
      return { entry: await get("/index.html"), route: await get("/app/settings"),
               script: await get("/assets/x.js") };`);
    assert.equal(answers.ok, true, answers.error);
    const { entry, route, script } = answers.value;
    assert.equal(entry.status, 200);
    assert.equal(entry.type, "text/html; charset=utf-8");
    assert.deepEqual(route, entry);
    assert.deepEqual(script, entry);

    // A reload on a route boots the interface again, bridge and all.
    await session.execute(`localStorage.setItem("calamo-e2e-kept", arguments[0]);`, [storedValue]);
    await session.navigate("calamo-app://localhost/app/settings");
    await session.waitFor(`document.readyState === "complete"`);
    assert.match(await session.url(), /^calamo-app:\/\/localhost\//);
    const booted = await session.execute(
      `return document.querySelector("script[type=module]") !== null && typeof window.__CALAMO__ === "object";`,
    );
    assert.equal(booted, true);
  });

  test("closing the window ends the program with status 0", async () => {
    await session.closeWindow().catch(() => {});
    assert.equal(await waitForExitStatus(statusFile), 0);
    await session.delete().catch(() => {});
  });
});

describe("second run", { concurrency: false }, () => {
  test("local storage written in the first run is still there", async () => {
    const session = await startProgram();
    const kept = await session.execute(`return localStorage.getItem("calamo-e2e-kept");`);
    assert.equal(kept, storedValue);
    const exit = await session.inPage(`setTimeout(() => bridge.invoke("process.exit", { code: 0 }), 50); return true;`);
    assert.equal(exit.ok, true);
    assert.equal(await waitForExitStatus(statusFile), 0);
    await session.delete().catch(() => {});
  });
});

// Processes of this program started for these tests, found by their exe and data folder.
function programProcesses() {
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

function childCommands(pid) {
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

describe("restart", { concurrency: false }, () => {
  test("restart ends the program and starts it again", async () => {
    const session = await startProgram();
    const before = programProcesses();
    assert.equal(before.length, 1);
    const asked = await session.inPage(
      `setTimeout(() => bridge.invoke("process.restart"), 50); return true;`,
    );
    assert.equal(asked.ok, true);
    assert.equal(await waitForExitStatus(statusFile), 0);
    let again;
    const deadline = Date.now() + 15_000;
    while (Date.now() < deadline) {
      again = programProcesses().find((pid) => !before.includes(pid));
      if (again && childCommands(again).some((name) => name.startsWith("WebKitWebProces"))) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    try {
      assert.ok(again, "no new program process");
      assert.ok(
        childCommands(again).some((name) => name.startsWith("WebKitWebProces")),
        "the new program did not open its page",
      );
    } finally {
      if (again) process.kill(again, "SIGTERM");
      await session.delete().catch(() => {});
    }
  });
});
