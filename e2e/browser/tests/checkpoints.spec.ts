import { expect, test } from "../support/fixtures";
import { newAuthor, rest, useSession, type Author } from "../support/accounts";

/** A book with one chapter and two sections of text; answers the ids. */
async function bookWithText(author: Author) {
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
      {
        chapter_id: chapter!.id,
        title: "Arrival",
        order_index: 0,
        word_count: 6,
        content: { html: "<p>The ship came in at dawn.</p>" },
      },
      {
        chapter_id: chapter!.id,
        title: "Harbour",
        order_index: 1,
        word_count: 3,
        content: { html: "<p>Gulls wheeled overhead.</p>" },
      },
    ],
  })) as { id: string }[];
  return { bookId: book!.id, arrival: sections[0]!.id };
}

test.describe("book checkpoints", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  test.beforeEach(async ({ page }) => {
    await page.addInitScript(() => localStorage.setItem("calamo_tour_completed_editor", "1"));
  });

  test("save a checkpoint, edit, compare the changed words, restore the book", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    const { bookId, arrival } = await bookWithText(author);
    await useSession(page, author);
    await page.goto(`/app/book/${bookId}`);

    await page.getByRole("button", { name: "Save Checkpoint" }).click();
    const dialog = page.getByRole("dialog", { name: "Checkpoints" });
    await dialog.getByRole("textbox", { name: "Checkpoint name" }).fill("First draft");
    await dialog.getByRole("button", { name: "Save Checkpoint" }).click();
    await expect(page.getByText("Checkpoint saved")).toBeVisible();
    const row = dialog.getByTestId("checkpoint-row").filter({ hasText: "First draft" });
    await expect(row).toContainText("9 words");
    await expect(row).toContainText("2 sections");

    // An edit after the checkpoint (as a save from the editor writes it).
    await rest(author, `sections?id=eq.${arrival}`, {
      method: "PATCH",
      body: { content: { html: "<p>The ship came in at noon.</p>" }, word_count: 6 },
    });

    await row.getByRole("button", { name: "Compare" }).click();
    await expect(dialog.getByText("1 changed, 0 added, 0 removed, 1 unchanged")).toBeVisible();
    const changed = dialog.getByTestId("changed-section");
    await changed.getByRole("button", { name: "Show changes" }).click();
    const diff = changed.getByTestId("word-diff");
    await expect(diff.locator("del")).toHaveText("dawn");
    await expect(diff.locator("ins")).toHaveText("noon");

    await dialog.getByRole("button", { name: "Restore whole book" }).click();
    const confirm = page.getByRole("dialog", { name: "Restore this checkpoint?" });
    await confirm.getByRole("button", { name: "Restore" }).click();
    await expect(page.getByText("Checkpoint restored")).toBeVisible();
    await expect(dialog.getByText("0 changed, 0 added, 0 removed, 2 unchanged")).toBeVisible();

    const [section] = (await rest(author, `sections?id=eq.${arrival}&select=content`)) as {
      content: { html: string };
    }[];
    expect(section!.content.html).toBe("<p>The ship came in at dawn.</p>");
    // The text before the restore is a checkpoint of its own.
    await dialog.getByRole("button", { name: /All checkpoints/ }).click();
    await expect(dialog.getByTestId("checkpoint-row").filter({ hasText: 'Before restoring "First draft"' })).toBeVisible();
  });
});
