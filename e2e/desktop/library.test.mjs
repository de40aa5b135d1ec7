// The desktop program as a writing tool of this computer, under Xvfb through WebKitWebDriver: an
// account made at the first launch with no check and no mail, a password reset through
// "Messages on this computer", a book written, the library backed up from the menu while the
// program runs, the data folder deleted, the library restored from the menu (the program starts
// again to put it in place), and everything back; and the program ending while a large library
// is backed up or checked for a restore.
//
// The menu's dialogs are answered through the accessibility bus (dialogs.py): the system's file
// chooser saving the backup, the restore's confirmation and its messages. Picking a file in the
// chooser when opening one cannot be done that way, so runs driven by WebDriver offer the action
// "restore-library-from", which takes the file the chooser would give; the confirmation follows.
// Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  closeSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  rmSync,
  unlinkSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { Driver, Session, makeStatusWrapper, waitForExitStatus } from "./webdriver.mjs";
import {
  activateMenuItem,
  applicationActions,
  programProcesses,
  waitForNameOwner,
} from "./program.mjs";

const program = join(process.env.CALAMO_BIN ?? "", "calamo-desktop");
const dataHome = mkdtempSync(join(tmpdir(), "calamo-desktop-library-"));
const library = join(dataHome, "calamo-desktop");
const backupFile = join(dataHome, "my-library.calamo-backup");
const menuBackupFile = join(dataHome, "from-the-menu.calamo-backup");
const { wrapper, statusFile } = makeStatusWrapper(program);
const env = {
  ...process.env,
  XDG_DATA_HOME: dataHome,
  XDG_CONFIG_HOME: join(dataHome, "config"),
  XDG_CACHE_HOME: join(dataHome, "cache"),
  // The daily backup would only add a file to the folder this test compares.
  CALAMO_AUTOMATIC_BACKUPS: "false",
};
const email = `local-${Date.now()}@example.org`;
const bookTitle = `The Salt Road ${Date.now()}`;

let driver;
before(async () => {
  assert.ok(existsSync(program), `no program at ${program}; set CALAMO_BIN`);
  assert.ok(process.env.DISPLAY, "needs a display (run under xvfb-run)");
  driver = new Driver({ binary: wrapper, env });
  await driver.start();
});
after(async () => {
  await driver?.stop();
  rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

async function startProgram() {
  if (existsSync(statusFile)) unlinkSync(statusFile);
  const session = await Session.create(driver);
  // The program's own page, booted: a navigation made before the window loaded its start page
  // would be replaced by that load.
  await session.waitFor(`document.body?.classList.contains("is-desktop") === true`, 60_000);
  return session;
}

async function quit(session) {
  await activateMenuItem(driver.env, "quit");
  assert.equal(await waitForExitStatus(statusFile), 0);
  // The driver keeps one session at a time.
  await session.delete().catch(() => {});
}

function runProgram(args) {
  return promisify(execFile)(program, args, { env }).then(
    ({ stdout, stderr }) => ({ code: 0, stdout, stderr }),
    (error) => ({ code: error.code, stdout: error.stdout, stderr: error.stderr }),
  );
}

// Answers a dialog of the program through the accessibility bus; answers what dialogs.py printed.
// Debian's Python, which has the bus's bindings (python3-gi, gir1.2-atspi-2.0).
async function dialog(...args) {
  const script = join(dirname(fileURLToPath(import.meta.url)), "dialogs.py");
  const { stdout } = await promisify(execFile)("/usr/bin/python3", [script, ...args], {
    env: driver.env,
  });
  return stdout;
}

async function waitForFile(path, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  while (!existsSync(path)) {
    if (Date.now() > deadline) throw new Error(`no file ${path}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Typing into a React field: the value setter of the element's prototype, then an input event.
function fill(session, selector, value) {
  return session.execute(
    `const el = document.querySelector(arguments[0]);
     if (!el) return false;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));
     return true;`,
    [selector, value],
  );
}

async function click(session, label) {
  await session.waitFor(
    `[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === ${JSON.stringify(label)} && !b.disabled)`,
    30_000,
  );
  await session.execute(
    `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0] && !b.disabled).click();`,
    [label],
  );
}

const pageHas = (text) => `document.body.innerText.includes(${JSON.stringify(text)})`;

async function signIn(session, password) {
  await session.navigate("calamo-app://localhost/login");
  await session.waitFor(`document.querySelector("#password")`);
  await fill(session, "#email", email);
  await fill(session, "#password", password);
  await click(session, "Sign In");
  await session.waitFor(`location.pathname === "/app" || location.pathname === "/onboarding"`);
}

// The session the page keeps, to write through the backend as the author.
async function pageSession(session) {
  return session.execute(`
    const key = Object.keys(localStorage).find((k) => k.endsWith("-auth-token"));
    return { token: JSON.parse(localStorage.getItem(key)).access_token,
             backend: window.__CALAMO__.backend };`);
}

describe("a library on this computer", { concurrency: false }, () => {
  test("first launch: an account without a check or a mail, reset through the messages here, a book", async () => {
    const session = await startProgram();
    await session.navigate("calamo-app://localhost/signup");
    // The first start makes the database; on a busy machine that and the page take a while.
    await session.waitFor(pageHas("Your account and your books stay on this computer."), 60_000);
    assert.equal(await session.execute(`return document.querySelector("altcha-widget") === null;`), true);
    await fill(session, "#email", email);
    await fill(session, "#password", "first password 1");
    await click(session, "Create Account");
    await session.waitFor(`location.pathname === "/onboarding"`, 30_000);

    // A forgotten password: no mail server, so the link is shown in the window.
    await session.execute(`localStorage.clear();`);
    await session.navigate("calamo-app://localhost/forgot-password");
    await session.waitFor(`document.querySelector("#email")`);
    await fill(session, "#email", email);
    await click(session, "Send Reset Link");
    await session.waitFor(pageHas("No Email Sent"));
    await session.waitFor(pageHas("Messages on this computer"));
    await click(session, "Reset password in Calamo");
    await session.waitFor(`location.pathname === "/reset-password" && document.querySelector("#new-password")`);
    await fill(session, "#new-password", "Second password 2!");
    await fill(session, "#confirm-password", "Second password 2!");
    await click(session, "Reset Password");
    await session.waitFor(pageHas("Password Reset!"));
    await session.waitFor(`location.pathname === "/login"`);
    await signIn(session, "Second password 2!");

    const { token, backend } = await pageSession(session);
    const made = await fetch(`${backend.url}/rest/v1/books`, {
      method: "POST",
      headers: {
        apikey: backend.publishableKey,
        Authorization: `Bearer ${token}`,
        "Content-Type": "application/json",
      },
      body: JSON.stringify({ title: bookTitle }),
    });
    assert.equal(made.status, 201, await made.text());

    // "Back Up Library…" while the program runs.
    const actions = await applicationActions(driver.env);
    for (const item of ["back-up-library", "restore-library"]) assert.ok(actions.includes(item), item);
    await activateMenuItem(driver.env, "back-up-library");
    await dialog("choose", "Back Up Library", menuBackupFile, "Back Up");
    await waitForFile(menuBackupFile);
    assert.match(await dialog("show", "Library backed up"), /The library is backed up in .*from-the-menu/);
    await dialog("press", "Library backed up", "OK");
    // The command line does the same while the program runs.
    const backup = await runProgram(["--backup", backupFile]);
    assert.equal(backup.code, 0, backup.stderr);
    await quit(session);
  });

  test("the data folder deleted, the library restored from the menu by the next start", async () => {
    const session = await startProgram();
    // The command line cannot replace a library the program holds.
    const refused = await runProgram(["--restore", backupFile, "--yes"]);
    assert.equal(refused.code, 1);
    assert.match(refused.stderr, /Calamo is running/);
    await quit(session);

    rmSync(library, { recursive: true, force: true });
    const fresh = await startProgram();
    // Cancelled at the confirmation: nothing happens.
    await activateMenuItem(driver.env, "restore-library-from", menuBackupFile);
    await dialog("press", "Restore the library from", "Cancel");
    // A damaged file is refused with a message: the program goes on, and nothing waits for the
    // next start.
    const damaged = join(dataHome, "half.calamo-backup");
    const bytes = readFileSync(menuBackupFile);
    writeFileSync(damaged, bytes.subarray(0, Math.floor(bytes.length / 2)));
    await activateMenuItem(driver.env, "restore-library-from", damaged);
    assert.match(await dialog("show", "half.calamo-backup"), /Calamo closes, then starts again/);
    await dialog("press", "Restore the library from", "Restore and Restart");
    assert.match(await dialog("show", "could not be restored"), /damaged or incomplete/);
    await dialog("press", "could not be restored", "OK");
    assert.equal(existsSync(statusFile), false, "the program ended");
    assert.equal(existsSync(`${library}.restore-pending`), false);
    assert.equal(await fresh.execute(`return document.readyState;`), "complete");
    rmSync(damaged);

    const before = programProcesses(program, dataHome);
    await activateMenuItem(driver.env, "restore-library-from", menuBackupFile);
    await dialog("press", "Restore the library from", "Restore and Restart");
    // The program closes its window, ends and starts again; the start puts the library in place.
    assert.equal(await waitForExitStatus(statusFile, 30_000), 0);
    await fresh.delete().catch(() => {});
    let again;
    const deadline = Date.now() + 30_000;
    while (Date.now() < deadline && !again) {
      again = programProcesses(program, dataHome).find((pid) => !before.includes(pid));
      if (!again) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(again, "the program did not start again");
    try {
      // The empty library of the fresh start is set aside beside the restored one.
      const replaced = () => readdirSync(dataHome).some((name) => name.startsWith("calamo-desktop.replaced-"));
      while (!replaced() && Date.now() < deadline + 30_000) await new Promise((r) => setTimeout(r, 100));
      assert.ok(replaced(), "the replaced library is not kept");
      assert.equal(existsSync(`${library}.restore-pending`), false);
      assert.ok(existsSync(join(library, "calamo.sqlite3")));
      await waitForNameOwner(driver.env, true, 30_000);
    } finally {
      process.kill(again, "SIGTERM");
    }
    await waitForNameOwner(driver.env, false, 30_000);
  });

  test("after the restore the author signs in and the book is there", async () => {
    const session = await startProgram();
    await signIn(session, "Second password 2!");
    const { token, backend } = await pageSession(session);
    const books = await fetch(`${backend.url}/rest/v1/books?select=title`, {
      headers: { apikey: backend.publishableKey, Authorization: `Bearer ${token}` },
    });
    assert.deepEqual(await books.json(), [{ title: bookTitle }]);
    await quit(session);
  });

  test("ending while a large library is backed up or checked for a restore leaves no file", async () => {
    // Large enough that the work is still under way when the program is asked to end.
    const big = join(library, "storage", "manuscripts", "big", "scans.bin");
    mkdirSync(dirname(big), { recursive: true });
    const out = openSync(big, "w");
    for (let i = 0; i < 200; i++) writeSync(out, randomBytes(1 << 20));
    closeSync(out);
    const bigBackup = join(dataHome, "large.calamo-backup");
    const leftovers = () =>
      readdirSync(dataHome)
        .filter((name) => name.startsWith("large.") || /^calamo-desktop\.(restor|replaced)/.test(name))
        .sort();
    const log = () => (existsSync(`${statusFile}.log`) ? readFileSync(`${statusFile}.log`, "utf8") : "");
    const endNow = async () => {
      const [pid] = programProcesses(program, dataHome);
      assert.ok(pid, "the program is not running");
      const logged = log().length;
      process.kill(pid, "SIGTERM");
      assert.equal(await waitForExitStatus(statusFile, 30_000), 0);
      // Ended by itself, not by its own deadline for a teardown that hangs.
      assert.doesNotMatch(log().slice(logged), /ending took longer than/);
    };
    const replacedBefore = leftovers();

    // "Back Up Library…", and SIGTERM while it writes: no backup under its name, nor beside it.
    let session = await startProgram();
    await activateMenuItem(driver.env, "back-up-library");
    await dialog("choose", "Back Up Library", bigBackup, "Back Up");
    await endNow();
    await session.delete().catch(() => {});
    assert.deepEqual(leftovers(), replacedBefore);

    // "Restore Library…" of a large backup, and SIGTERM while its file is checked: the program
    // ends, nothing waits for the next start, nothing unpacked is left, and it does not restart.
    const made = await runProgram(["--backup", bigBackup]);
    assert.equal(made.code, 0, made.stderr);
    rmSync(big);
    session = await startProgram();
    await activateMenuItem(driver.env, "restore-library-from", bigBackup);
    await dialog("press", "Restore the library from", "Restore and Restart");
    await endNow();
    await session.delete().catch(() => {});
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(programProcesses(program, dataHome), [], "the program started again");
    assert.deepEqual(leftovers(), [...replacedBefore, "large.calamo-backup"].sort());
    assert.equal(existsSync(big), false, "the library was replaced");
    rmSync(bigBackup);
  });

  test("a damaged backup is refused and the library stays", async () => {
    const before = readdirSync(dataHome).sort();
    const damaged = join(dataHome, "damaged.calamo-backup");
    const bytes = readFileSync(backupFile);
    writeFileSync(damaged, bytes.subarray(0, Math.floor(bytes.length / 2)));
    const refused = await runProgram(["--restore", damaged, "--yes"]);
    assert.equal(refused.code, 1);
    assert.match(refused.stderr, /damaged or incomplete/);
    assert.deepEqual(readdirSync(dataHome).sort(), [...before, "damaged.calamo-backup"].sort());
  });
});
