// The day's words and section versions in the editor against the real backend: the strip counts
// what was written today, "Save Version" makes manual versions and "History" restores one.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import type { Page } from "@playwright/test";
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

test.describe("section versions", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  test("the strip counts today's words; two manual versions; restoring the first brings its text back", async ({
    page,
    baseURL,
  }) => {
    const book = await newBookWithSections(baseURL ?? "");
    await openSection(page, book);
    const strip = page.getByTestId("daily-strip");
    // The day starts from the words the book held when the editor opened: the 2 typed count.
    await typeAtEnd(page, " The end");
    await expect(page.getByTestId("save-state")).toHaveText("Saved", { timeout: 6000 });
    await expect(strip).toContainText("Today: 2 words", { timeout: 10_000 });

    await page.getByRole("button", { name: "Save Version" }).click();
    await expect(page.getByText("Version saved").first()).toBeVisible();
    await typeAtEnd(page, " Again.");
    await expect(page.getByTestId("save-state")).toHaveText("Saved", { timeout: 6000 });
    await page.getByRole("button", { name: "Save Version" }).click();
    await expect(page.getByText("Version saved")).toHaveCount(2);

    await page.getByRole("button", { name: "History" }).click();
    const history = page.getByRole("dialog", { name: "Version History" });
    const manual = history.getByTestId("version-row").filter({ hasText: "Manual" });
    await expect(manual).toHaveCount(2);
    // Newest first: the second manual row is the first version.
    await manual.nth(1).getByRole("button", { name: "Restore" }).click();
    await page.getByRole("dialog", { name: "Restore this version?" }).getByRole("button", { name: "Restore" }).click();

    const editor = page.getByTestId("section-editor");
    await expect(editor).toHaveText("Once upon a time. The end");
    await expect
      .poll(() => storedHtml(book.author, book.sections[0]!), { timeout: 10_000 })
      .toBe("<p>Once upon a time. The end</p>");
    // The text it replaced was kept as a version first.
    const versions = (await rest(
      book.author,
      `section_versions?section_id=eq.${book.sections[0]}&select=content`,
    )) as { content: unknown }[];
    expect(JSON.stringify(versions)).toContain("Again.");
  });

  test("a damaged stored version is shown as such and restores nothing; the others still restore", async ({
    page,
    baseURL,
  }) => {
    const book = await newBookWithSections(baseURL ?? "");
    const sectionId = book.sections[0]!;
    // Long enough to be stored compressed.
    const long = Array.from({ length: 40 }, (_, i) => `<p>The harbour lay quiet ${i}.</p>`).join("");
    const [, bad] = (await rest(book.author, "section_versions", {
      method: "POST",
      body: [
        { section_id: sectionId, content: { html: "<p>The kept draft.</p>" }, word_count: 3, snapshot_type: "manual" },
        { section_id: sectionId, content: { html: long }, word_count: 200, snapshot_type: "auto" },
      ],
    })) as { id: string }[];
    // One byte of its stored frame changed, as a bad disk would leave it.
    const db = join(process.env.CALAMO_E2E_DATA_DIR ?? "", "calamo.sqlite3");
    const query = (text: string) =>
      execFileSync("sqlite3", ["-cmd", ".timeout 5000", db, text], { encoding: "utf8" }).trim();
    const hex = query(`SELECT hex(content) FROM section_versions WHERE id = '${bad!.id}'`);
    const at = Math.floor(hex.length / 2);
    query(
      `UPDATE section_versions SET content = X'${hex.slice(0, at)}${hex[at] === "0" ? "1" : "0"}${hex.slice(at + 1)}' WHERE id = '${bad!.id}'`,
    );

    await openSection(page, book);
    await page.getByRole("button", { name: "History" }).click();
    const history = page.getByRole("dialog", { name: "Version History" });
    const rows = history.getByTestId("version-row");
    await expect(rows).toHaveCount(2);
    const damaged = rows.filter({ hasText: "200 words" });
    await damaged.getByRole("button", { name: "Restore" }).click();
    await page.getByRole("dialog", { name: "Restore this version?" }).getByRole("button", { name: "Restore" }).click();
    await expect(page.getByText("This version is damaged and cannot be restored.")).toBeVisible();
    await expect(damaged).toContainText("Damaged");
    await expect(damaged.getByRole("button", { name: "Restore" })).toHaveCount(0);
    await expect(page.getByTestId("section-editor")).toHaveText("Once upon a time.");
    // Nothing was written: no safety version, the section's text unchanged.
    const versions = () =>
      rest(book.author, `section_versions?section_id=eq.${sectionId}&select=id`) as Promise<unknown[]>;
    expect(await versions()).toHaveLength(2);
    expect(await storedHtml(book.author, sectionId)).toBe(START);

    await rows.filter({ hasText: "Manual" }).getByRole("button", { name: "Restore" }).click();
    await page.getByRole("dialog", { name: "Restore this version?" }).getByRole("button", { name: "Restore" }).click();
    await expect(page.getByTestId("section-editor")).toHaveText("The kept draft.");
    await expect
      .poll(() => storedHtml(book.author, sectionId), { timeout: 10_000 })
      .toBe("<p>The kept draft.</p>");
  });
});
