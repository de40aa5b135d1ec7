// The desktop program itself, run under Xvfb and driven through WebKitWebDriver.
// Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, Session, makeStatusWrapper, waitForExitStatus } from "./webdriver.mjs";
import {
  activateMenuItem,
  childCommands,
  findFile,
  launchAgain as launchAgainWith,
  programProcesses as listProcesses,
  waitForNameOwner,
} from "./program.mjs";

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
  // The last program's helper processes may still be writing their caches as it ends.
  rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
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
    // Granted, and answered off the main thread: here the release server cannot be reached.
    const updater = await session.inPage(`return await bridge.invoke("updater.check");`);
    assert.equal(updater.ok, false);
    assert.equal(typeof updater.error, "string");
  });

  test("no script of the page or of a frame can post to the host directly", async () => {
    const reach = await session.inPage(`
      const direct = (w) => typeof (w.webkit && w.webkit.messageHandlers &&
                                    w.webkit.messageHandlers.calamo);
      const frame = document.createElement("iframe");
      frame.srcdoc = "<p>frame</p>";
      const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
      document.body.appendChild(frame);
      await loaded;
      const result = { page: direct(window), frame: direct(frame.contentWindow),
                       frameBridge: typeof frame.contentWindow.__CALAMO__ };
      frame.remove();
      return result;`);
    assert.deepEqual(reach, {
      ok: true,
      value: { page: "undefined", frame: "undefined", frameBridge: "undefined" },
    });
    // The bridge itself still answers.
    assert.deepEqual(await session.inPage(`return await bridge.invoke("app.name");`), {
      ok: true,
      value: "Calamo",
    });
  });

  test("the window does not navigate to an outside page", async () => {
    const before = await session.url();
    await session.execute(`window.__staysHere = true; window.location.href = "https://example.invalid/";`);
    // A refused navigation leaves the page as it was; an allowed one would replace it.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await session.execute(`return window.__staysHere === true;`), true);
    assert.equal(await session.url(), before);
    assert.equal(await session.execute(`return typeof window.__CALAMO__;`), "object");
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
    // The stand-in browser creates the file before it writes the line: wait for the line.
    const deadline = Date.now() + 10_000;
    const opened = () => (existsSync(openedFile) ? readFileSync(openedFile, "utf8") : "");
    while (!opened().endsWith("\n") && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(opened().trim(), "https://example.com/help?from=calamo");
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
const programProcesses = () => listProcesses(program, dataHome);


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

// A second launch, as the system makes one to open a link (see program.mjs).
const launchAgain = (...links) => launchAgainWith(program, driver.env, ...links);

describe("menu, deep links and launch telemetry", { concurrency: false }, () => {
  let session;
  let backend;
  before(async () => {
    // A program of an earlier test that is still ending would take this one's links.
    await waitForNameOwner(driver.env, false);
    session = await startProgram();
    await waitForNameOwner(driver.env, true);
    // The interface has mounted its desktop bridge.
    await session.waitFor(`document.body.classList.contains("is-desktop")`);
    backend = await session.execute(`return window.__CALAMO__.backend;`);
  });
  after(async () => {
    await session?.delete().catch(() => {});
  });

  const pathname = () => session.execute(`return location.pathname;`);

  test("a menu item activated over D-Bus sends its host event to the page", async () => {
    await session.inPage(`
      window.__menuEvents = [];
      for (const name of ["open-support", "check-for-updates", "open-external-url"]) {
        await bridge.listen(name, (payload) => window.__menuEvents.push([name, payload]));
      }
      return true;`);
    await activateMenuItem(driver.env, "report-bug");
    await activateMenuItem(driver.env, "check-for-updates-help");
    await session.waitFor(`window.__menuEvents.length === 2`);
    assert.deepEqual(await session.execute(`return window.__menuEvents;`), [
      ["open-support", "bug"],
      ["check-for-updates", null],
    ]);
  });

  test("Calamo Guides & Blog opens the blog in the system browser", async () => {
    await activateMenuItem(driver.env, "open-docs");
    const deadline = Date.now() + 10_000;
    const opened = () => (existsSync(openedFile) ? readFileSync(openedFile, "utf8") : "");
    while (!opened().includes("https://calamo-writing.app/blog") && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(opened().split("\n").includes("https://calamo-writing.app/blog"), opened());
  });

  test("a link with the tokens of a real sign-in signs the user in", async () => {
    const email = `links-${Date.now()}@example.com`;
    const response = await fetch(`${backend.url}/auth/v1/signup`, {
      method: "POST",
      headers: { apikey: backend.publishableKey, "Content-Type": "application/json" },
      body: JSON.stringify({
        email,
        // The program's own backend makes accounts on this computer: no human check.
        password: "correct horse battery",
      }),
    });
    const body = await response.json();
    assert.equal(response.status, 200, JSON.stringify(body));
    const tokens = body.session ?? body;
    assert.ok(tokens.access_token && tokens.refresh_token, "sign-up gave no session");
    // An author who finished onboarding, so the signed-in screens the next tests open let them in.
    const done = await fetch(
      `${backend.url}/rest/v1/user_onboarding?user_id=eq.${tokens.user.id}`,
      {
        method: "PATCH",
        headers: {
          apikey: backend.publishableKey,
          Authorization: `Bearer ${tokens.access_token}`,
          "Content-Type": "application/json",
        },
        body: JSON.stringify({ onboarding_complete: true }),
      },
    );
    assert.equal(done.status, 204, await done.text());
    const link =
      `calamo://auth/callback#access_token=${encodeURIComponent(tokens.access_token)}` +
      `&refresh_token=${encodeURIComponent(tokens.refresh_token)}&type=signup`;
    const second = await launchAgain(link);
    assert.equal(second.code, 0, second.stderr);
    await session.waitFor(`location.pathname === "/app"`);
    await session.waitFor(`document.body.innerText.includes("Successfully signed in!")`);
    const stored = await session.execute(`
      return Object.keys(localStorage).filter((k) => k.endsWith("-auth-token"))
        .map((k) => JSON.parse(localStorage.getItem(k)).user.email);`);
    assert.deepEqual(stored, [email]);
  });

  test("a second launch with a link navigates the running window", async () => {
    const second = await launchAgain("calamo:///app/settings");
    assert.equal(second.code, 0, second.stderr);
    await session.waitFor(`location.pathname === "/app/settings"`);
  });

  test("Settings... activated as an application action opens /app/settings", async () => {
    // Away from the settings screen first (back to where the sign-in link led).
    await session.execute(`history.back();`);
    await session.waitFor(`location.pathname !== "/app/settings"`);
    await activateMenuItem(driver.env, "open-settings");
    await session.waitFor(`location.pathname === "/app/settings"`);
    assert.equal(await pathname(), "/app/settings");
  });

  test("launches are recorded: the first open once, one launch per page session", async () => {
    const device = await session.execute(`
      return { id: localStorage.getItem("calamo_desktop_device_id"),
               first: localStorage.getItem("calamo_desktop_first_open"),
               tracked: sessionStorage.getItem("calamo_desktop_session_tracked") };`);
    assert.match(device.id, /^[0-9a-f-]{36}$/);
    assert.ok(!Number.isNaN(Date.parse(device.first)));
    assert.equal(device.tracked, "true");
    const keysFile = findFile(join(dataHome, "calamo-desktop"), "keys.json");
    assert.ok(keysFile, "no backend keys in the data folder");
    const serviceKey = JSON.parse(readFileSync(keysFile, "utf8")).service_role_key;
    const rows = async () => {
      const response = await fetch(
        `${backend.url}/rest/v1/desktop_app_events?select=event_type,device_id,platform,app_version,source&order=created_at`,
        { headers: { apikey: serviceKey, Authorization: `Bearer ${serviceKey}` } },
      );
      return response.json();
    };
    const recorded = await rows();
    assert.equal(recorded.filter((r) => r.event_type === "app_first_open").length, 1);
    assert.ok(recorded.some((r) => r.event_type === "app_launch"));
    for (const row of recorded) {
      assert.deepEqual(
        { device: row.device_id, platform: row.platform, version: row.app_version, source: row.source },
        { device: device.id, platform: "linux", version: "1.88.2", source: "desktop_shell" },
      );
    }
    // A reload keeps the page session: no second launch row.
    await session.navigate("calamo-app://localhost/app");
    await session.waitFor(`document.body.classList.contains("is-desktop")`);
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal((await rows()).length, recorded.length);
  });

  test("Quit ends the program with status 0", async () => {
    await activateMenuItem(driver.env, "quit");
    assert.equal(await waitForExitStatus(statusFile), 0);
  });
});
