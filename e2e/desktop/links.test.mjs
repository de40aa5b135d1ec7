// calamo: links that come before the page can take them: one on the command line of the program's
// first launch (a sign-in or confirmation link opened from a mail while no window runs), and one
// handed over by a second launch right after the start. The author lands where each points, once.
// Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { newAuthor, programUnderTest } from "./harness.mjs";
import { activateMenuItem, launchAgain, waitForNameOwner } from "./program.mjs";
import { Session, waitForExitStatus } from "./webdriver.mjs";

const run = programUnderTest("links");
const pageHas = (text) => `document.body.innerText.includes(${JSON.stringify(text)})`;

/** Runs `body` with a started program, then closes it (which must end it with status 0); a
 * failing `body` still closes it, so that the next test does not find it running. */
async function withProgram(session, body) {
  try {
    await body();
  } catch (error) {
    await session.closeWindow().catch(() => {});
    await waitForExitStatus(run.statusFile, 30_000).catch(() => {});
    await session.delete().catch(() => {});
    throw error;
  }
  await run.close(session);
}

/** Waits `ms`, then fails if the page has been moved back to `path` meanwhile: a link handled a
 * second time would do that. */
async function staysAway(session, path, ms = 1500) {
  await sleep(ms);
  assert.notEqual(await session.execute(`return location.pathname;`), path, "the link was handled again");
}

describe("links that come before the page is ready", { concurrency: false }, () => {
  let email;

  test("a link on the first launch's command line signs the author in", async () => {
    // An author of this computer, made while the program ran once without the page signing in.
    const made = await run.start();
    const author = await newAuthor(made.backend, { prefix: "first-launch" });
    email = author.session.user.email;
    await run.close(made.session);

    const link =
      `calamo://auth/callback#access_token=${encodeURIComponent(author.session.access_token)}` +
      `&refresh_token=${encodeURIComponent(author.session.refresh_token)}&type=signup`;
    const { session } = await run.start([link]);
    await withProgram(session, async () => {
      await session.waitFor(`location.pathname === "/app"`, 30_000);
      await session.waitFor(pageHas("Successfully signed in!"));
      const stored = await session.execute(`
        return Object.keys(localStorage).filter((k) => k.endsWith("-auth-token"))
          .map((k) => JSON.parse(localStorage.getItem(k)).user.email);`);
      assert.deepEqual(stored, [email]);
      // Once: elsewhere now, the page is not brought back by the same link.
      await activateMenuItem(run.driver.env, "open-settings");
      await session.waitFor(`location.pathname === "/app/settings"`);
      await staysAway(session, "/app");
    });
  });

  test("a link handed over right after the start lands once", async () => {
    await waitForNameOwner(run.driver.env, false);
    // The program is up (its window made, its page loading) when the driver's session exists;
    // the second launch comes at once, before the page has booted.
    const session = await Session.create(run.driver);
    await withProgram(session, async () => {
      const second = await launchAgain(run.program, run.driver.env, "calamo:///app/settings");
      assert.equal(second.code, 0, second.stderr);
      await session.waitFor(`location.pathname === "/app/settings"`, 30_000);
      // Signed in from the first test's link, so the settings screen itself shows.
      await session.waitFor(pageHas("Settings"));
      // One entry in the history: back leaves the link's page (two would keep it there).
      await session.execute(`history.back();`);
      await session.waitFor(`location.pathname !== "/app/settings"`);
      await staysAway(session, "/app/settings");
    });
  });
});
