// Section reviews in the desktop window: Calamo's rule-based "Writing Checks" with no language
// model, then "AI Review" once settings.json in the program's data folder names a stand-in
// model service on this computer (a test fixture). In both, accepting a suggestion saves the
// changed text. Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { startStandInModel } from "../../backend/tests/protocol/test/stand-in-model.mjs";
import { Driver, Session, makeStatusWrapper, waitForExitStatus } from "./webdriver.mjs";
import { waitForNameOwner } from "./program.mjs";

const program = join(process.env.CALAMO_BIN ?? "", "calamo-desktop");
const dataHome = mkdtempSync(join(tmpdir(), "calamo-desktop-review-"));
const dataDir = join(dataHome, "calamo-desktop");
const { wrapper, statusFile } = makeStatusWrapper(program);
const START = "<p>He opened the the door. The hall was dark.</p>";

let driver, model;
before(async () => {
  assert.ok(existsSync(program), `no program at ${program}; set CALAMO_BIN`);
  assert.ok(process.env.DISPLAY, "needs a display (run under xvfb-run)");
  model = await startStandInModel();
  driver = new Driver({
    binary: wrapper,
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: join(dataHome, "config"),
      XDG_CACHE_HOME: join(dataHome, "cache"),
    },
  });
  await driver.start();
});

after(async () => {
  await driver?.stop();
  await model?.close();
  // The web view's helper processes may still be writing their caches for a moment.
  await waitForNameOwner(driver.env, false).catch(() => {});
  for (let attempt = 0; attempt < 20; attempt++) {
    try {
      rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      break;
    } catch {
      await new Promise((r) => setTimeout(r, 500));
    }
  }
});

async function startProgram() {
  await waitForNameOwner(driver.env, false);
  if (existsSync(statusFile)) unlinkSync(statusFile);
  const session = await Session.create(driver);
  await session.waitFor(`document.body.classList.contains("is-desktop")`);
  const backend = await session.execute(`return window.__CALAMO__.backend;`);
  return { session, backend };
}

async function stopProgram(session) {
  await session.closeWindow().catch(() => {});
  assert.equal(await waitForExitStatus(statusFile, 30_000), 0);
  await session.delete().catch(() => {});
}

async function restAs(backend, token, path, init = {}) {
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

async function newAuthorWithSection(backend) {
  const response = await fetch(`${backend.url}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: backend.publishableKey, "Content-Type": "application/json" },
    body: JSON.stringify({ email: `review-${Date.now()}@example.com`, password: "correct horse battery" }),
  });
  const body = await response.json();
  assert.equal(response.status, 200, JSON.stringify(body));
  const session = body.session ?? body;
  const token = session.access_token;
  const userId = session.user.id;
  await restAs(backend, token, `user_onboarding?user_id=eq.${userId}`, {
    method: "PATCH",
    body: { onboarding_complete: true },
  });
  const [book] = await restAs(backend, token, "books", { method: "POST", body: { title: "The Salt Road", user_id: userId } });
  const [chapter] = await restAs(backend, token, "chapters", {
    method: "POST",
    body: { book_id: book.id, title: "Chapter 1", order_index: 0 },
  });
  const [section] = await restAs(backend, token, "sections", {
    method: "POST",
    body: { chapter_id: chapter.id, title: "Section 1", order_index: 0, content: { html: START } },
  });
  return { session, token, bookId: book.id, sectionId: section.id };
}

async function openSection(session, author) {
  await session.execute(
    `localStorage.setItem("sb-127-auth-token", arguments[0]);
     localStorage.setItem("calamo_tour_completed_editor", "1");
     localStorage.setItem(arguments[1], arguments[2]);`,
    [JSON.stringify(author.session), `last_section_${author.bookId}`, JSON.stringify(author.sectionId)],
  );
  await session.navigate(`calamo-app://localhost/app/book/${author.bookId}`);
  await session.waitFor(`document.querySelector('[data-testid="section-editor"]')?.textContent.includes("He opened")`, 30_000);
}

/** Clicks, through WebDriver, the first button whose text is `text` (inside `scope` when given). */
async function clickButton(session, text, scope = "") {
  const xpath = `${scope}//button[normalize-space()=${JSON.stringify(text)}]`;
  let element;
  const deadline = Date.now() + 15_000;
  while (!element) {
    element = await session.call("POST", "/element", { using: "xpath", value: xpath }).catch(() => null);
    if (!element && Date.now() > deadline) throw new Error(`no button "${text}"`);
    if (!element) await new Promise((r) => setTimeout(r, 200));
  }
  await session.call("POST", `/element/${Object.values(element)[0]}/click`, {});
}

async function storedHtml(backend, author) {
  const [row] = await restAs(backend, author.token, `sections?id=eq.${author.sectionId}&select=content`);
  return row?.content?.html ?? "";
}

async function waitForStored(backend, author, pattern) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const html = await storedHtml(backend, author);
    if (pattern.test(html)) return html;
    if (Date.now() > deadline) throw new Error(`stored text never matched ${pattern}: ${html}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const card = (original) =>
  `//li[@data-testid="suggestion-card"][.//*[@data-testid="original-text" and normalize-space()=${JSON.stringify(original)}]]`;

describe("section review in the desktop window", { concurrency: false }, () => {
  let author;

  test("without a model: Writing Checks fixes the repeated word and saves it", async () => {
    const { session, backend } = await startProgram();
    author = await newAuthorWithSection(backend);
    await openSection(session, author);
    await clickButton(session, "Writing Checks");
    await session.waitFor(`document.querySelector('[role="dialog"]')?.textContent.includes("No AI is used and your text is not sent to any outside service.")`);
    await clickButton(session, "Accept", card("the the"));
    await waitForStored(backend, author, /He opened the door\./);
    assert.equal(model.requests.length, 0);
    await stopProgram(session);
  });

  test("with the stand-in model on loopback: AI Review, accept, and the key only to the model", async () => {
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(
      join(dataDir, "settings.json"),
      JSON.stringify({ llm_base_url: model.url, llm_model: "stand-in-desktop", llm_api_key: "sk-desktop-test" }),
    );
    model.script = "suggestions";
    model.suggestions = [
      { original_text: "The hall was dark.", suggested_text: "The hall lay dark.", reason: "Livelier.", category: "style" },
    ];
    const { session, backend } = await startProgram();
    await openSection(session, author);
    await clickButton(session, "AI Review");
    await session.waitFor(`document.querySelector('[role="dialog"]')?.textContent.includes("Reviewed by stand-in-desktop at 127.0.0.1.")`, 20_000);
    assert.equal(model.requests.at(-1).authorization, "Bearer sk-desktop-test");
    await clickButton(session, "Accept", card("The hall was dark."));
    await waitForStored(backend, author, /The hall lay dark\./);
    const page = await session.execute(`return document.documentElement.outerHTML + JSON.stringify(localStorage);`);
    assert.ok(!page.includes("sk-desktop-test"), "the key never reaches the page");
    await stopProgram(session);
  });
});
