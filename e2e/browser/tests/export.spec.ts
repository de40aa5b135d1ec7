import { readFileSync } from "node:fs";
import { expect, test } from "../support/fixtures";
import { newAuthor, rest, useSession, type Author } from "../support/accounts";

async function bookWithScenes(author: Author): Promise<string> {
  const [book] = (await rest(author, "books", {
    method: "POST",
    body: { title: "The Salt Road", author: "Ada Quill", user_id: author.id },
  })) as { id: string }[];
  const [chapter] = (await rest(author, "chapters", {
    method: "POST",
    body: { book_id: book?.id, title: "Chapter One", order_index: 0 },
  })) as { id: string }[];
  await rest(author, "sections", {
    method: "POST",
    body: [
      { chapter_id: chapter?.id, title: "Scene 1", order_index: 0, content: { html: "<p>Morning over the harbour.</p>" } },
      { chapter_id: chapter?.id, title: "Scene 2", order_index: 1, content: { html: "<p>Night fell.</p>" } },
    ],
  });
  return book?.id ?? "";
}

test.describe("manuscript export", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  test.beforeEach(async ({ page }) => {
    await page.addInitScript(() => localStorage.setItem("calamo_tour_completed_editor", "1"));
  });

  test("the author exports the book from the editor in each format", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await bookWithScenes(author);
    await useSession(page, author);
    await page.goto(`/app/book/${bookId}`);

    const formats = [
      ["DOCX (Microsoft Word)", "manuscript.docx", "PK", "DOCX"],
      ["PDF (Portable Document Format)", "The Salt Road.pdf", "%PDF-", "PDF"],
      ["EPUB (e-book)", "manuscript.epub", "PK", "EPUB"],
    ] as const;
    for (const [label, name, magic, shown] of formats) {
      await page.getByRole("button", { name: "Export" }).click();
      const dialog = page.getByRole("dialog", { name: "Export Manuscript" });
      await expect(dialog.getByText("Choose export format for your manuscript.")).toBeVisible();
      await dialog.getByLabel(label).check();
      const download = page.waitForEvent("download");
      await dialog.getByRole("button", { name: "Export Manuscript" }).click();
      const file = await download;
      expect(file.suggestedFilename()).toBe(name);
      const bytes = readFileSync((await file.path()) ?? "");
      expect(bytes.subarray(0, magic.length).toString("latin1")).toBe(magic);
      await expect(dialog).toBeHidden();
      await expect(page.getByText(`Manuscript exported as ${shown}`)).toBeVisible();
    }
  });
});
