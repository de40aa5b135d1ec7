// Autosave of section text against the real backend: the 3 s save, unchanged text, a lost
// network, leaving a section, and a renderer that dies before the save.
import type { Page, Request } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { newAuthor, rest, useSession, type Author } from "../support/accounts";

const START = "<p>Once upon a time.</p>";

interface Book {
  author: Author;
  bookId: string;
  sections: string[];
}

async function newBookWithSections(baseURL: string): Promise<Book> {
  const author = await newAuthor(baseURL);
  const [book] = (await rest(author, "books", {
    method: "POST",
    body: { title: "The Salt Road", user_id: author.id },
  })) as { id: string }[];
  const [chapter] = (await rest(author, "chapters", {
    method: "POST",
    body: { book_id: book!.id, title: "Chapter 1", order_index: 0 },
  })) as { id: string }[];
  const sections = (await rest(author, "sections", {
    method: "POST",
    body: [
      { chapter_id: chapter!.id, title: "Section 1", order_index: 0, content: { html: START }, word_count: 4 },
      { chapter_id: chapter!.id, title: "Section 2", order_index: 1, content: { html: START }, word_count: 4 },
    ],
  })) as { id: string }[];
  return { author, bookId: book!.id, sections: sections.map((row) => row.id) };
}

async function storedHtml(author: Author, sectionId: string): Promise<string> {
  const [row] = (await rest(author, `sections?id=eq.${sectionId}&select=content`)) as {
    content: { html?: string };
  }[];
  return row?.content?.html ?? "";
}

/** The content updates of sections the page sends (and that reached the network). */
function recordSaves(page: Page) {
  const saves: { body: Record<string, unknown>; url: string }[] = [];
  page.on("requestfinished", (request: Request) => {
    if (request.method() !== "PATCH" || !request.url().includes("/rest/v1/sections")) return;
    const body = request.postDataJSON() as Record<string, unknown>;
    if ("content" in body) saves.push({ body, url: request.url() });
  });
  return saves;
}

async function openSection(page: Page, book: Book, index = 0) {
  await useSession(page, book.author);
  await page.addInitScript(
    ([key, value]) => {
      localStorage.setItem("calamo_tour_completed_editor", "1");
      localStorage.setItem(key, value);
    },
    [`last_section_${book.bookId}`, JSON.stringify(book.sections[index])] as const,
  );
  await page.goto(`/app/book/${book.bookId}`);
  const editor = page.getByTestId("section-editor");
  await expect(editor).toContainText("Once upon a time.");
  return editor;
}

/** Puts the caret at the end of the text and types. */
async function typeAtEnd(page: Page, text: string) {
  const editor = page.getByTestId("section-editor");
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}

test.describe("autosave", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  test("typing and pausing 3 s makes exactly one update with the text, its count and the time", async ({ page, baseURL }) => {
    const book = await newBookWithSections(baseURL ?? "");
    const saves = recordSaves(page);
    await openSection(page, book);
    await typeAtEnd(page, " The end");
    await expect(page.getByTestId("save-state")).toHaveText("Saved", { timeout: 6000 });
    await page.waitForTimeout(1500);
    expect(saves).toHaveLength(1);
    const body = saves[0]!.body;
    expect(Object.keys(body).sort()).toEqual(["content", "updated_at", "word_count"]);
    expect(body.content).toEqual({ html: "<p>Once upon a time. The end</p>" });
    expect(body.word_count).toBe(6);
    expect(Number.isNaN(Date.parse(String(body.updated_at)))).toBe(false);
    expect(await storedHtml(book.author, book.sections[0]!)).toBe("<p>Once upon a time. The end</p>");
  });

  test("typing and deleting before the pause makes no update", async ({ page, baseURL }) => {
    const book = await newBookWithSections(baseURL ?? "");
    const saves = recordSaves(page);
    await openSection(page, book);
    await typeAtEnd(page, "x");
    await page.keyboard.press("Backspace");
    await page.waitForTimeout(4500);
    expect(saves).toEqual([]);
  });

  test("offline the text is kept locally with no request; back online one update sends the latest text", async ({
    page,
    context,
    baseURL,
  }) => {
    const book = await newBookWithSections(baseURL ?? "");
    const saves = recordSaves(page);
    await openSection(page, book);
    const address = book.author.address.url;
    await page.route(`${address}/rest/v1/**`, (route) => route.abort("internetdisconnected"));
    await context.setOffline(true);
    await typeAtEnd(page, " Rain");
    await expect(page.getByTestId("save-state")).toHaveText("Saved locally (Offline)", { timeout: 6000 });
    await typeAtEnd(page, " fell.");
    await page.waitForTimeout(3500);
    expect(saves).toEqual([]);
    expect(await storedHtml(book.author, book.sections[0]!)).toBe(START);
    const draft = await page.evaluate((key) => localStorage.getItem(key), `draft_section_${book.sections[0]}`);
    expect(JSON.parse(draft ?? "{}").content).toBe("<p>Once upon a time. Rain fell.</p>");

    await page.unroute(`${address}/rest/v1/**`);
    await context.setOffline(false);
    await expect(page.getByText("Back online")).toBeVisible();
    await expect(page.getByText("All changes synced to cloud.")).toBeVisible();
    await page.waitForTimeout(1000);
    expect(saves.map((save) => save.body.content)).toEqual([{ html: "<p>Once upon a time. Rain fell.</p>" }]);
    expect(await storedHtml(book.author, book.sections[0]!)).toBe("<p>Once upon a time. Rain fell.</p>");
  });

  test("selecting another section 1 s after typing stores the text in the old section", async ({ page, baseURL }) => {
    const book = await newBookWithSections(baseURL ?? "");
    await openSection(page, book);
    await typeAtEnd(page, " Then the storm.");
    await page.waitForTimeout(1000);
    await page.getByTestId("section-row").nth(1).getByRole("button", { name: /^Section 2/ }).click();
    await expect(page.getByTestId("section-pane")).toHaveAttribute("data-section-id", book.sections[1]!);
    await expect
      .poll(() => storedHtml(book.author, book.sections[0]!))
      .toBe("<p>Once upon a time. Then the storm.</p>");
    expect(await storedHtml(book.author, book.sections[1]!)).toBe(START);
  });

  test("a renderer killed 1.5 s after typing: reopened, the words are back and saved", async ({ page, context, baseURL }) => {
    test.setTimeout(90_000);
    const book = await newBookWithSections(baseURL ?? "");
    const saves = recordSaves(page);
    await openSection(page, book);
    await typeAtEnd(page, " Nobody saw the lighthouse go dark.");
    await page.waitForTimeout(1500);
    expect(saves).toEqual([]);
    // The renderer dies at once: no unload, no pagehide, no timer runs after this.
    const crashed = page.waitForEvent("crash");
    const cdp = await context.newCDPSession(page);
    void cdp.send("Page.crash").catch(() => {});
    await crashed;

    const again = await context.newPage();
    await again.goto(`/app/book/${book.bookId}`);
    const text = "Once upon a time. Nobody saw the lighthouse go dark.";
    await expect(again.getByTestId("section-editor")).toContainText(text);
    await expect(again.getByText("Unsaved words recovered")).toBeVisible();
    await expect.poll(() => storedHtml(book.author, book.sections[0]!)).toBe(`<p>${text}</p>`);
  });
});
