// The writing workspace in the desktop window, as an author uses it: a new book from the shelf,
// "Add Chapter" (Chapter 1 with Section 1, opened), typing, a section renamed in place, sections
// moved from the keyboard and with the pointer (both reach the drag library through
// WebKitWebDriver's actions), and the order still there after the program is closed and started
// again. Needs CALAMO_BIN (the folder with calamo-desktop) and a display.
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, test } from "node:test";

import { newAuthor, programUnderTest, restAs } from "./harness.mjs";

const run = programUnderTest("workspace");

// W3C WebDriver key codes.
const KEY = { enter: "\uE007", space: "\uE00D", up: "\uE013", control: "\uE009", release: "\uE000" };

// Page scripts that find one element, or return null.
const byText = (selector, text) =>
  `return [...document.querySelectorAll(${JSON.stringify(selector)})]
     .find((e) => e.textContent.trim() === ${JSON.stringify(text)}) ?? null;`;
const byCss = (selector) => `return document.querySelector(${JSON.stringify(selector)});`;
const sectionTitles = `[...document.querySelectorAll('[data-testid="section-row"]')]
  .map((row) => row.querySelector(".line-clamp-2")?.textContent ?? "")`;

async function waitForTitles(session, titles, timeoutMs = 15_000) {
  try {
    await session.waitFor(`JSON.stringify(${sectionTitles}) === ${JSON.stringify(JSON.stringify(titles))}`, timeoutMs);
  } catch {
    const shown = await session.execute(`return [${sectionTitles}, document.querySelector('input[aria-label="Section title"]')?.value ?? null];`);
    assert.fail(`the tree shows ${JSON.stringify(shown[0])} (rename field: ${JSON.stringify(shown[1])}), not ${JSON.stringify(titles)}`);
  }
}

describe("the writing workspace in the desktop window", { concurrency: false }, () => {
  let author;
  let bookId;
  let backend;

  // A drop is one backend call, and the tree shows the new order before it is answered: the rows
  // are read until they are renumbered 0, 1, 2 in that order.
  async function waitForStoredOrder(titles) {
    const wanted = titles.map((title, order_index) => ({ title, order_index }));
    let stored = [];
    for (let i = 0; i < 50; i++) {
      stored = await restAs(backend, author.token, `sections?select=title,order_index&order=order_index`);
      if (JSON.stringify(stored) === JSON.stringify(wanted)) return;
      await sleep(100);
    }
    assert.deepEqual(stored, wanted);
  }

  test("a new book, Add Chapter, typing, a rename in place, a keyboard move and a pointer drag", async (t) => {
    const started = await run.start();
    const { session } = started;
    let closed = false;
    t.after(async () => {
      if (!closed) await run.close(session).catch(() => {});
    });
    backend = started.backend;
    author = await newAuthor(backend, { prefix: "workspace" });
    await session.execute(
      `localStorage.setItem("sb-127-auth-token", arguments[0]);
       localStorage.setItem("calamo_tour_completed_editor", "1");`,
      [JSON.stringify(author.session)],
    );
    await session.navigate("calamo-app://localhost/app/books");

    // A new book from the empty shelf opens in the editor, with nothing to write in yet.
    await session.click(await session.waitForElement(byText("button", "Create Your First Book"), [], 30_000));
    await session.sendKeys(await session.waitForElement(byCss('input[placeholder="Enter book title"]')), "The Salt Road");
    await session.click(await session.waitForElement(byText("button", "Create Book")));
    await session.waitFor(`/\\/app\\/book\\/[0-9a-f-]{36}$/.test(location.pathname)`, 15_000);
    bookId = (await session.url()).split("/").pop();
    await session.waitFor(`document.body.textContent.includes("Let's get started")`);

    // "Add Chapter": Chapter 1 with Section 1, and the section opens.
    await session.click(await session.waitForElement(byText("button", "Add Chapter")));
    await waitForTitles(session, ["Section 1"]);
    await session.waitFor(`document.querySelector('[data-testid="chapter-row"]')?.textContent.includes("Chapter 1")`);
    const [first] = await restAs(backend, author.token, `sections?select=id,title,order_index`);
    assert.equal(first.title, "Section 1");
    await session.waitFor(
      `document.querySelector('[data-testid="section-pane"]')?.dataset.sectionId === ${JSON.stringify(first.id)}`,
    );

    // Typing is saved, and the book's count follows in the header.
    const editor = await session.waitForElement(byCss('[data-testid="section-editor"]'), [], 30_000);
    await session.sendKeys(editor, "The tide came in at dawn.");
    await session.waitFor(`document.querySelector('[data-testid="save-state"]')?.textContent === "Saved"`, 15_000);
    const [saved] = await restAs(backend, author.token, `sections?id=eq.${first.id}&select=content,word_count`);
    assert.equal(saved.content.html, "<p>The tide came in at dawn.</p>");
    assert.equal(saved.word_count, 6);
    await session.waitFor(`document.querySelector('[data-testid="book-words"]')?.textContent === "6 words"`);

    // Two more sections, then the third renamed in place by a double click.
    await session.click(await session.waitForElement(byText("button", "Add Section")));
    await waitForTitles(session, ["Section 1", "Section 2"]);
    await session.click(await session.waitForElement(byText("button", "Add Section")));
    await waitForTitles(session, ["Section 1", "Section 2", "Section 3"]);
    const third = await session.waitForElement(
      `return [...document.querySelectorAll('[data-testid="section-row"] button')]
         .find((b) => b.querySelector(".line-clamp-2")?.textContent === "Section 3") ?? null;`,
    );
    await session.perform([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: { "element-6066-11e4-a52e-4f735466cecf": third }, x: 0, y: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
    const field = await session.waitForElement(byCss('input[aria-label="Section title"]'));
    await session.click(field);
    // Select the old title (Control+A) and type the new one over it.
    await session.perform([
      {
        type: "key",
        id: "keyboard",
        actions: [
          { type: "keyDown", value: KEY.control },
          { type: "keyDown", value: "a" },
          { type: "keyUp", value: "a" },
          { type: "keyUp", value: KEY.control },
          ...[..."The Storm", KEY.enter].flatMap((key) => [
            { type: "keyDown", value: key },
            { type: "keyUp", value: key },
          ]),
        ],
      },
    ]);
    await waitForTitles(session, ["Section 1", "Section 2", "The Storm"]);

    // From the keyboard: pick up "The Storm" by its handle, two steps up, drop; each step waits
    // for the drag's announcement, as a screen reader user hears it.
    const ids = await session.execute(
      `return [...document.querySelectorAll('[data-testid="section-row"]')].map((row) => row.dataset.sectionId);`,
    );
    const live = `(document.querySelector("[id^=DndLiveRegion]")?.textContent ?? "")`;
    const heard = (text) => session.waitFor(`${live}.includes(${JSON.stringify(text)})`);
    const handle = await session.waitForElement(byCss('button[aria-label="Move The Storm"]'));
    await session.sendKeys(handle, KEY.space);
    await heard(`section:${ids[2]}`); // picked up (soon heard as over itself)
    // The drag library starts listening for the arrow keys in a timer of its own after the
    // pick-up; a timer queued now runs after it.
    await session.executeAsync(`setTimeout(arguments[arguments.length - 1], 0);`);
    await session.pressKeys([KEY.up]);
    await heard(`over droppable area section:${ids[1]}.`);
    await session.pressKeys([KEY.up]);
    await heard(`over droppable area section:${ids[0]}.`);
    await session.pressKeys([KEY.space]);
    await heard("was dropped");
    await waitForTitles(session, ["The Storm", "Section 1", "Section 2"]);
    await waitForStoredOrder(["The Storm", "Section 1", "Section 2"]);

    // With the pointer: "Section 2" dragged by its handle onto "The Storm" takes its place.
    const from = await session.waitForElement(byCss('button[aria-label="Move Section 2"]'));
    const to = await session.waitForElement(byCss('button[aria-label="Move The Storm"]'));
    const origin = (element) => ({ "element-6066-11e4-a52e-4f735466cecf": element });
    await session.perform([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: origin(from), x: 0, y: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerMove", origin: origin(from), x: 0, y: 10, duration: 100 },
          { type: "pause", duration: 100 },
          { type: "pointerMove", origin: origin(to), x: 0, y: 0, duration: 300 },
          { type: "pause", duration: 200 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
    await waitForTitles(session, ["Section 2", "The Storm", "Section 1"]);
    await waitForStoredOrder(["Section 2", "The Storm", "Section 1"]);

    closed = true;
    await run.close(session);
  });

  test("after the program is started again the book opens with the new order and the words", async () => {
    assert.ok(bookId, "the first test made no book");
    const { session } = await run.start();
    await session.navigate(`calamo-app://localhost/app/book/${bookId}`);
    // The section last open (the renamed one) comes back open, and with it its chapter.
    await session.waitFor(`document.querySelector('[data-testid="section-editor"]') !== null`, 30_000);
    await waitForTitles(session, ["Section 2", "The Storm", "Section 1"]);
    const open = await session.execute(
      `return document.querySelector('[data-testid="section-row"] [aria-current="true"]')?.textContent ?? null;`,
    );
    assert.match(open ?? "", /^The Storm/);
    await session.waitFor(`document.querySelector('[data-testid="book-words"]')?.textContent === "6 words"`);
    await run.close(session);
  });
});
