// The desktop program updates itself: an earlier build (calamo-desktop-update-test, version
// 1.88.1, trusting the test's own release key) is installed from its release package, finds the
// current build (1.88.2) on a local HTTPS release server with its own certificate authority,
// refuses a tampered package, installs the signed one and restarts into it.
// Needs CALAMO_BIN (the folder with both programs) and a display.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { Driver, Session, makeStatusWrapper, waitForExitStatus } from "./webdriver.mjs";
import {
  activateMenuItem,
  childCommands,
  findFile,
  listeningPorts,
  programProcesses,
  waitForNameOwner,
} from "./program.mjs";

const bin = process.env.CALAMO_BIN ?? "";
const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const earlierBuild = join(bin, "calamo-desktop-update-test");
const currentBuild = join(bin, "calamo-desktop");
const releaseKey = join(bin, "..", "update-test", "release.key");
const modules = ["calamo-backend-net.so", "calamo-postgres.so", "calamo-updater-net.so"];

const work = mkdtempSync(join(tmpdir(), "calamo-update-e2e-"));
const dataHome = join(work, "data");
// The installed program: the folder of its release package, which the update replaces as a whole.
const installDir = join(work, "calamo-desktop");
const installed = join(installDir, "calamo-desktop");
const { wrapper, statusFile } = makeStatusWrapper(installed);

const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A certificate authority of the test's own and a loopback server certificate it signs.
function makeCertificates(dir) {
  mkdirSync(dir);
  const run = (...args) => execFileSync("openssl", args, { cwd: dir, stdio: "pipe" });
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  run("req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
      "-subj", "/CN=Calamo update test authority",
      "-addext", "basicConstraints=critical,CA:TRUE",
      "-addext", "keyUsage=critical,keyCertSign,cRLSign");
  run("req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1");
  writeFileSync(join(dir, "server.ext"),
    "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
      "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem");
  return {
    ca: join(dir, "ca.pem"),
    key: readFileSync(join(dir, "server.key")),
    cert: readFileSync(join(dir, "server.pem")),
  };
}

// The release server: /latest.json names the package of the current `offer`; packages are served
// from /releases/.
function startReleaseServer(tls) {
  const state = { manifests: {}, files: {}, offer: null, requests: [] };
  const server = createServer({ key: tls.key, cert: tls.cert }, (request, response) => {
    const path = new URL(request.url, "https://127.0.0.1").pathname;
    state.requests.push(path);
    if (path === "/latest.json" && state.offer) {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(state.manifests[state.offer]);
    } else if (path === "/latest.json") {
      response.writeHead(204).end();
    } else if (state.files[path]) {
      const body = state.files[path];
      response.writeHead(200, {
        "Content-Type": "application/gzip",
        "Content-Length": body.length,
      });
      response.end(body);
    } else {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, state, port: server.address().port })),
  );
}

// A build of the program packed and signed by the release script with the test's key.
function makeRelease(program, version, port) {
  const stage = join(work, `build-${version}`);
  mkdirSync(stage);
  copyFileSync(program, join(stage, "calamo-desktop"));
  execFileSync("chmod", ["755", join(stage, "calamo-desktop")]);
  // The modules the program loads from its folder on first use (the updater's own among them).
  for (const module of modules) copyFileSync(join(bin, module), join(stage, module));
  const out = join(work, `release-${version}`);
  execFileSync(join(root, "scripts", "release"), [
    "--build", stage, "--version", version, "--key", releaseKey, "--out", out,
    "--base-url", `https://127.0.0.1:${port}/releases`, "--notes", "The update test's release.",
  ], { stdio: "pipe" });
  rmSync(stage, { recursive: true });
  const manifest = JSON.parse(readFileSync(join(out, "latest.json"), "utf8"));
  const archiveName = readdirSync(out).find((name) => name.endsWith(".tar.gz"));
  return { manifest, archive: readFileSync(join(out, archiveName)) };
}

// Finds the notice action button with this text and clicks it, as the author does.
const clickNoticeAction = (label) => `
  const button = [...document.querySelectorAll("button")]
    .reverse().find((b) => b.textContent.trim() === ${JSON.stringify(label)});
  if (!button) return false;
  button.click();
  return true;`;
const pageShows = (text) => `document.body.innerText.includes(${JSON.stringify(text)})`;

describe("self-update", { concurrency: false }, () => {
  let driver;
  let session;
  let release;
  const env = () => driver.env;

  before(async () => {
    for (const file of [earlierBuild, currentBuild, releaseKey]) {
      assert.ok(existsSync(file), `${file} is missing; build with scripts/build`);
    }
    assert.ok(process.env.DISPLAY, "needs a display (run under xvfb-run)");
    mkdirSync(dataHome);
    const tls = makeCertificates(join(work, "tls"));
    release = await startReleaseServer(tls);
    // Installed as an author installs it: the earlier release's package unpacked.
    const earlier = makeRelease(earlierBuild, "1.88.1", release.port);
    writeFileSync(join(work, "earlier.tar.gz"), earlier.archive);
    execFileSync("tar", ["-xzf", join(work, "earlier.tar.gz"), "-C", work]);
    unlinkSync(join(work, "earlier.tar.gz"));
    assert.equal(sha256(installed), sha256(earlierBuild));

    const { manifest, archive } = makeRelease(currentBuild, "1.88.2", release.port);
    const [platform] = Object.keys(manifest.platforms);
    const goodPath = new URL(manifest.platforms[platform].url).pathname;
    // The tampered package: one byte changed in the middle, the genuine signature kept.
    const tampered = Buffer.from(archive);
    tampered[tampered.length >> 1] ^= 0xff;
    const tamperedPath = goodPath.replace(/\.tar\.gz$/, "-tampered.tar.gz");
    release.state.files[goodPath] = archive;
    release.state.files[tamperedPath] = tampered;
    const pointingAt = (path) =>
      JSON.stringify({
        ...manifest,
        platforms: {
          [platform]: {
            ...manifest.platforms[platform],
            url: `https://127.0.0.1:${release.port}${path}`,
          },
        },
      });
    release.state.manifests = { good: pointingAt(goodPath), tampered: pointingAt(tamperedPath) };

    driver = new Driver({
      binary: wrapper,
      env: {
        ...process.env,
        XDG_DATA_HOME: dataHome,
        XDG_CONFIG_HOME: join(dataHome, "config"),
        XDG_CACHE_HOME: join(dataHome, "cache"),
        CALAMO_UPDATER_ENDPOINT: `https://127.0.0.1:${release.port}/latest.json`,
        CALAMO_UPDATER_CA_FILE: tls.ca,
      },
    });
    await driver.start();
    // A program of an earlier test that is still ending would answer in this one's place.
    await waitForNameOwner(env(), false);
  });

  after(async () => {
    await session?.delete().catch(() => {});
    for (const pid of programProcesses(installed, dataHome)) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // Already gone.
      }
    }
    await driver?.stop();
    await new Promise((resolve) => release?.server.close(resolve) ?? resolve());
    await waitForNameOwner(env(), false).catch(() => {});
    rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test("a tampered package is refused and the installed program stays as it was", async () => {
    release.state.offer = "tampered";
    if (existsSync(statusFile)) unlinkSync(statusFile);
    session = await Session.create(driver);
    await session.waitFor(`document.body.classList.contains("is-desktop")`);
    assert.deepEqual(await session.inPage(`return await bridge.invoke("app.version");`), {
      ok: true,
      value: "1.88.1",
    });
    const before = sha256(installed);

    // The silent check 4 s after start finds the release and offers it.
    await session.waitFor(pageShows("Calamo v1.88.2 is available"), 20_000);
    assert.equal(await session.execute(clickNoticeAction("Update & Restart")), true);
    await session.waitFor(
      pageShows("Update failed: the update package's signature does not match: refusing it"),
      30_000,
    );

    assert.ok(release.state.requests.some((path) => path.endsWith("-tampered.tar.gz")));
    assert.equal(sha256(installed), before, "the installed program was changed");
    assert.deepEqual(readdirSync(installDir).sort(), [
      "calamo-backend-net.so",
      "calamo-desktop",
      "calamo-postgres.so",
      "calamo-release.json",
      "calamo-updater-net.so",
    ]);
    assert.deepEqual(
      readdirSync(work).filter((name) => name.startsWith(".calamo-desktop.update-")),
      [],
      "the unpacked package was left behind",
    );
    assert.equal(existsSync(statusFile), false, "the program ended");
  });

  test("the signed package is installed and the program restarts into the new version", async () => {
    release.state.offer = "good";
    const earlier = programProcesses(installed, dataHome);
    assert.equal(earlier.length, 1);
    // The earlier offer has gone with its click; Check for Updates... asks again.
    await session.waitFor(`![...document.querySelectorAll("button")]
      .some((b) => b.textContent.trim() === "Update & Restart")`, 30_000);
    await activateMenuItem(env(), "check-for-updates");
    await session.waitFor(pageShows("Calamo v1.88.2 is available"), 20_000);
    assert.equal(await session.execute(clickNoticeAction("Update & Restart")), true);

    // The earlier program ends on its own and a new one starts from the installed folder.
    assert.equal(await waitForExitStatus(statusFile, 60_000), 0);
    assert.equal(sha256(installed), sha256(currentBuild), "the new build is not installed");
    const marker = JSON.parse(readFileSync(join(installDir, "calamo-release.json"), "utf8"));
    assert.equal(marker.version, "1.88.2");
    let again;
    const deadline = Date.now() + 20_000;
    while (Date.now() < deadline) {
      again = programProcesses(installed, dataHome).find((pid) => !earlier.includes(pid));
      if (again && childCommands(again).some((name) => name.startsWith("WebKitWebProces"))) break;
      await sleep(100);
    }
    assert.ok(again, "no new program process");
    assert.equal(sha256(`/proc/${again}/exe`), sha256(currentBuild), "a different program runs");

    // The restarted program reports the new version: its launch is recorded with it.
    const keysFile = findFile(join(dataHome, "calamo-desktop"), "keys.json");
    const serviceKey = JSON.parse(readFileSync(keysFile, "utf8")).service_role_key;
    let versions = [];
    const until = Date.now() + 20_000;
    while (Date.now() < until && !versions.includes("1.88.2")) {
      for (const port of await listeningPorts(again)) {
        const answer = await fetch(
          `http://127.0.0.1:${port}/rest/v1/desktop_app_events?select=event_type,app_version&order=created_at`,
          { headers: { apikey: serviceKey, Authorization: `Bearer ${serviceKey}` } },
        ).catch(() => null);
        const rows = answer?.ok ? await answer.json().catch(() => null) : null;
        if (Array.isArray(rows)) versions = rows.map((row) => row.app_version);
      }
      await sleep(250);
    }
    assert.equal(versions[0], "1.88.1", "the earlier version's launch is not recorded");
    assert.ok(versions.includes("1.88.2"), `the new version's launch is not recorded: ${versions}`);
  });
});
