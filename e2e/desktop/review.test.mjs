// Section reviews in the desktop window: Calamo's rule-based "Writing Checks" with no language
// model, then "AI Review" once settings.json in the program's data folder names a stand-in
// model service on this computer (a test fixture). In both, accepting a suggestion saves the
// changed text. Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { startStandInModel } from "../../backend/tests/protocol/test/stand-in-model.mjs";
import { newAuthor, openSection, programUnderTest, storedHtml } from "./harness.mjs";

const run = programUnderTest("review");
const START = "<p>He opened the the door. The hall was dark.</p>";

let model;
before(async () => {
  model = await startStandInModel();
});
after(async () => {
  await model?.close();
});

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
    const { session, backend } = await run.start();
    author = await newAuthor(backend, { prefix: "review", section: START });
    await openSection(session, author, "He opened");
    await clickButton(session, "Writing Checks");
    await session.waitFor(`document.querySelector('[role="dialog"]')?.textContent.includes("No AI is used and your text is not sent to any outside service.")`);
    await clickButton(session, "Accept", card("the the"));
    await waitForStored(backend, author, /He opened the door\./);
    assert.equal(model.requests.length, 0);
    await run.close(session);
  });

  test("with the stand-in model on loopback: AI Review, accept, and the key only to the model", async () => {
    mkdirSync(run.dataDir, { recursive: true });
    writeFileSync(
      join(run.dataDir, "settings.json"),
      JSON.stringify({ llm_base_url: model.url, llm_model: "stand-in-desktop", llm_api_key: "sk-desktop-test" }),
    );
    model.script = "suggestions";
    model.suggestions = [
      { original_text: "The hall was dark.", suggested_text: "The hall lay dark.", reason: "Livelier.", category: "style" },
    ];
    const { session, backend } = await run.start();
    await openSection(session, author, "He opened");
    await clickButton(session, "AI Review");
    await session.waitFor(`document.querySelector('[role="dialog"]')?.textContent.includes("Reviewed by stand-in-desktop at 127.0.0.1.")`, 20_000);
    assert.equal(model.requests.at(-1).authorization, "Bearer sk-desktop-test");
    await clickButton(session, "Accept", card("The hall was dark."));
    await waitForStored(backend, author, /The hall lay dark\./);
    const page = await session.execute(`return document.documentElement.outerHTML + JSON.stringify(localStorage);`);
    assert.ok(!page.includes("sk-desktop-test"), "the key never reaches the page");
    await run.close(session);
  });
});
