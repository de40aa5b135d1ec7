// What the desktop test files share: the program under test with a data folder of its own, run
// by WebKitWebDriver, and an author made through the program's own backend.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync, unlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before } from "node:test";

import { Driver, Session, makeStatusWrapper, waitForExitStatus } from "./webdriver.mjs";
import { waitForNameOwner } from "./program.mjs";

/**
 * calamo-desktop for one test file: a fresh data folder (`XDG_DATA_HOME`), a driver started
 * before the file's tests and stopped after them, and the folder removed at the end. Call it at
 * the top level of the test file.
 */
export function programUnderTest(name) {
  const program = join(process.env.CALAMO_BIN ?? "", "calamo-desktop");
  const dataHome = mkdtempSync(join(tmpdir(), `calamo-desktop-${name}-`));
  const { wrapper, statusFile } = makeStatusWrapper(program);
  const run = {
    program,
    dataHome,
    /** The program's own data folder. */
    dataDir: join(dataHome, "calamo-desktop"),
    statusFile,
    driver: null,

    /** Starts the program (with `args` on its command line) and waits for its page: resolves
     * with the session and the backend. */
    async start(args = []) {
      await waitForNameOwner(run.driver.env, false);
      if (existsSync(statusFile)) unlinkSync(statusFile);
      const session = await Session.create(run.driver, args);
      await session.waitFor(`document.body.classList.contains("is-desktop")`);
      const backend = await session.execute(`return window.__CALAMO__.backend;`);
      return { session, backend };
    },

    /** Closes the window, which must end the program with status 0. */
    async close(session) {
      await session.closeWindow().catch(() => {});
      assert.equal(await waitForExitStatus(statusFile, 30_000), 0);
      await session.delete().catch(() => {});
    },
  };

  before(async () => {
    assert.ok(existsSync(program), `no program at ${program}; set CALAMO_BIN`);
    assert.ok(process.env.DISPLAY, "needs a display (run under xvfb-run)");
    run.driver = new Driver({
      binary: wrapper,
      env: {
        ...process.env,
        XDG_DATA_HOME: dataHome,
        XDG_CONFIG_HOME: join(dataHome, "config"),
        XDG_CACHE_HOME: join(dataHome, "cache"),
      },
    });
    await run.driver.start();
  });

  after(async () => {
    await run.driver?.stop();
    // The web view's helper processes may still be writing their caches for a moment.
    if (run.driver) await waitForNameOwner(run.driver.env, false).catch(() => {});
    for (let attempt = 0; attempt < 20; attempt++) {
      try {
        rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
        break;
      } catch {
        await new Promise((r) => setTimeout(r, 500));
      }
    }
  });

  return run;
}

/** A REST call to the program's backend as the holder of `token`; fails the test on an error. */
export async function restAs(backend, token, path, init = {}) {
  const response = await fetch(`${backend.url}/rest/v1/${path}`, {
    method: init.method ?? "GET",
    headers: {
      apikey: backend.publishableKey,
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
      Prefer: "return=representation",
    },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
  const text = await response.text();
  assert.ok(response.ok, `${init.method ?? "GET"} ${path}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

/**
 * A new author past onboarding, signed up with the program's own backend (it makes accounts on
 * this computer: no human check). With `book`, also a book of that title; with `section`, also a
 * chapter holding one section of that HTML.
 */
export async function newAuthor(backend, { prefix = "author", book, section } = {}) {
  const response = await fetch(`${backend.url}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: backend.publishableKey, "Content-Type": "application/json" },
    body: JSON.stringify({
      email: `${prefix}-${Date.now()}@example.com`,
      password: "correct horse battery",
    }),
  });
  const body = await response.json();
  assert.equal(response.status, 200, JSON.stringify(body));
  const session = body.session ?? body;
  const author = { session, token: session.access_token, userId: session.user.id };
  await restAs(backend, author.token, `user_onboarding?user_id=eq.${author.userId}`, {
    method: "PATCH",
    body: { onboarding_complete: true },
  });
  if (book === undefined && section === undefined) return author;
  const [made] = await restAs(backend, author.token, "books", {
    method: "POST",
    body: { title: book ?? "The Salt Road", user_id: author.userId },
  });
  author.bookId = made.id;
  if (section === undefined) return author;
  const [chapter] = await restAs(backend, author.token, "chapters", {
    method: "POST",
    body: { book_id: made.id, title: "Chapter 1", order_index: 0 },
  });
  const [row] = await restAs(backend, author.token, "sections", {
    method: "POST",
    body: { chapter_id: chapter.id, title: "Section 1", order_index: 0, content: { html: section } },
  });
  author.sectionId = row.id;
  return author;
}

/** Signs the page in as `author` and opens the author's section; waits until it shows `expect`. */
export async function openSection(session, author, expect) {
  await session.execute(
    `localStorage.setItem("sb-127-auth-token", arguments[0]);
     localStorage.setItem("calamo_tour_completed_editor", "1");
     localStorage.setItem(arguments[1], arguments[2]);`,
    [JSON.stringify(author.session), `last_section_${author.bookId}`, JSON.stringify(author.sectionId)],
  );
  await session.navigate(`calamo-app://localhost/app/book/${author.bookId}`);
  await session.waitFor(
    `document.querySelector('[data-testid="section-editor"]')?.textContent.includes(${JSON.stringify(expect)})`,
    30_000,
  );
}

/** The stored HTML of the author's section. */
export async function storedHtml(backend, author) {
  const [row] = await restAs(backend, author.token, `sections?id=eq.${author.sectionId}&select=content`);
  return row?.content?.html ?? "";
}
