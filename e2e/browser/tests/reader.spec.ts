import { expect, test } from "../support/fixtures";
import { addCollaborator, newAuthor, rest, useSession, type Author } from "../support/accounts";

/** A book with a part holding one chapter and a chapter outside any part, two scenes each. */
async function sharedBook(owner: Author, title: string): Promise<string> {
  const [book] = (await rest(owner, "books", {
    method: "POST",
    body: { title, user_id: owner.id },
  })) as { id: string }[];
  const bookId = book?.id ?? "";
  const [part] = (await rest(owner, "parts", {
    method: "POST",
    body: { book_id: bookId, title: "Part One", order_index: 0 },
  })) as { id: string }[];
  const [inPart, loose] = (await rest(owner, "chapters", {
    method: "POST",
    body: [
      { book_id: bookId, part_id: part?.id, title: "Inside", order_index: 0 },
      { book_id: bookId, title: "Prologue", order_index: 1 },
    ],
  })) as { id: string }[];
  await rest(owner, "sections", {
    method: "POST",
    body: [
      { chapter_id: loose?.id, title: "Dawn", order_index: 0, content: { html: "<p>Prologue first.</p>" } },
      { chapter_id: loose?.id, title: "Dusk", order_index: 1, content: { html: "<p>Prologue second.</p>" } },
      {
        chapter_id: inPart?.id,
        title: "Inside",
        order_index: 0,
        content: { html: '<p>Part text.<img src=x onerror="window.hacked=1"></p>' },
      },
    ],
  });
  return bookId;
}

test.describe("reading view", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  test("a viewer reads in order with the keys, keeps the theme across books and sends feedback", async ({
    page,
    baseURL,
  }) => {
    const owner = await newAuthor(baseURL ?? "");
    const viewer = await newAuthor(baseURL ?? "", "Reader");
    const first = await sharedBook(owner, "First Book");
    const second = await sharedBook(owner, "Second Book");
    await addCollaborator(owner, first, viewer.id, "viewer");
    await addCollaborator(owner, second, viewer.id, "viewer");
    await useSession(page, viewer);
    await page.goto(`/app/read/${first}`);

    const text = page.getByTestId("reader-text");
    const position = page.getByTestId("reader-position");
    // The chapter outside any part comes first.
    await expect(text).toHaveText("Prologue first.");
    await expect(position).toHaveText("1 / 3");
    await page.keyboard.press("ArrowLeft");
    await expect(position).toHaveText("1 / 3");
    await page.keyboard.press("ArrowRight");
    await expect(text).toHaveText("Prologue second.");
    await page.keyboard.press("Space");
    await expect(text).toHaveText("Part text.");
    await expect(page.getByText("Part One", { exact: true })).toBeVisible();
    await page.keyboard.press("Space");
    await expect(position).toHaveText("3 / 3");
    expect(await page.evaluate(() => (window as { hacked?: number }).hacked)).toBeUndefined();

    // Feedback on the section shown, sent privately to the author.
    await page.getByRole("button", { name: /Leave Feedback/ }).click();
    const dialog = page.getByRole("dialog", { name: "Leave Feedback" });
    await dialog.getByLabel("Your Feedback").fill("  Loved this part.  ");
    await dialog.getByRole("button", { name: "Send Feedback" }).click();
    await expect(page.getByText("Feedback sent!")).toBeVisible();
    await expect(dialog).toBeHidden();
    const rows = (await rest(owner, `comments?book_id=eq.${first}&select=content,comment_type`)) as unknown[];
    expect(rows).toEqual([{ content: "Loved this part.", comment_type: "viewer_feedback" }]);

    // Sepia and extra-large text stay for the next book.
    await page.getByRole("button", { name: "Reading Settings" }).click();
    await page.getByRole("button", { name: "Sepia" }).click();
    await page.getByLabel("Font Size").fill("3");
    await page.keyboard.press("Escape");
    await page.goto(`/app/read/${second}`);
    await expect(page.locator('[data-screen="BookReader"]')).toHaveAttribute("data-theme", "sepia");
    await expect(page.getByTestId("reader-page")).toHaveClass(/text-2xl/);

    // The owner is sent to the editor.
    const other = await page.context().browser()!.newContext();
    const ownerPage = await other.newPage();
    await useSession(ownerPage, owner);
    await ownerPage.goto(`${baseURL}/app/read/${first}`);
    await expect(ownerPage).toHaveURL(new RegExp(`/app/book/${first}$`));
    await other.close();
  });

  test("a failed read offers Try again, and the header has the application menu", async ({ page, baseURL }) => {
    const owner = await newAuthor(baseURL ?? "");
    const viewer = await newAuthor(baseURL ?? "", "Reader");
    const bookId = await sharedBook(owner, "Flaky Book");
    await addCollaborator(owner, bookId, viewer.id, "viewer");
    await useSession(page, viewer);
    // The sections read fails (the query's retry too) until the network is back.
    let failing = true;
    await page.route("**/rest/v1/sections?*", (route) =>
      failing
        ? route.fulfill({
            status: 500,
            contentType: "application/json",
            body: JSON.stringify({ code: "XX000", message: "The service is busy", details: null, hint: null }),
          })
        : route.fallback(),
    );
    await page.goto(`/app/read/${bookId}`);
    await expect(page.getByRole("heading", { name: "The book could not be loaded" })).toBeVisible();
    await expect(page.getByText("The service is busy")).toBeVisible();
    await expect(page.getByText("No content yet")).toHaveCount(0);
    await expect(page.getByText(/hasn't added any content/)).toHaveCount(0);

    failing = false;
    await page.getByRole("button", { name: "Try again" }).click();
    await expect(page.getByTestId("reader-text")).toHaveText("Prologue first.");
    await expect(page.getByTestId("reader-position")).toHaveText("1 / 3");

    // The application menu: navigation and the account's commands; its keys never page the book.
    await page.getByRole("button", { name: "Open menu" }).click();
    const menu = page.getByRole("dialog", { name: "Menu" });
    await expect(menu.getByRole("button", { name: "Log Out" })).toBeVisible();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Escape");
    await expect(menu).toBeHidden();
    await expect(page.getByTestId("reader-position")).toHaveText("1 / 3");
  });
});
