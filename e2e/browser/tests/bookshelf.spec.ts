import { expect, test } from "../support/fixtures";
import { addCollaborator, newAuthor, rest, useSession } from "../support/accounts";

test.describe("bookshelf", () => {
  test.skip(
    process.env.CALAMO_E2E_SERVER_KIND !== "backend",
    "needs calamo-backend",
  );

  test("an author creates a book from the empty shelf, finds it, and deletes it with its title", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    await useSession(page, author);
    await page.goto("/app/books");
    await expect(page.getByText("Start your writing journey by creating your first book")).toBeVisible();

    await page.getByRole("button", { name: "Create Your First Book" }).click();
    const dialog = page.getByRole("dialog", { name: "Create New Book" });
    await expect(dialog.getByRole("tab", { name: "Start Blank" })).toBeVisible();
    const create = dialog.getByRole("button", { name: "Create Book" });
    await expect(create).toBeDisabled();
    await dialog.getByPlaceholder("Enter book title").fill("  The Salt Road  ");
    await dialog.getByLabel("Non-Fiction").check();
    await dialog.getByPlaceholder("Enter author name (optional)").fill("M. Reed");
    await create.click();
    await expect(page).toHaveURL(/\/app\/book\/[0-9a-f-]{36}$/);
    const bookId = page.url().split("/").pop() ?? "";

    const [stored] = (await rest(author, `books?id=eq.${bookId}&select=title,author,book_type,status`)) as {
      title: string;
    }[];
    expect(stored).toEqual({
      title: "The Salt Road",
      author: "M. Reed",
      book_type: "non-fiction",
      status: "planning",
    });

    await page.goto("/app/books");
    await expect(page.getByRole("tab", { name: /My Books\s*1/ })).toHaveAttribute("aria-selected", "true");
    const card = page.getByTestId("book-card").filter({ hasText: "The Salt Road" });
    await expect(card).toContainText("by M. Reed");
    // A book without a target shows its count alone.
    await expect(card).toContainText("0 words");
    await expect(card).not.toContainText(" / ");

    // The card opens the editor; its delete button does not.
    await card.getByRole("button", { name: "Delete The Salt Road" }).click();
    const confirm = page.getByRole("dialog", { name: 'Delete "The Salt Road"?' });
    const remove = confirm.getByRole("button", { name: "Delete Book" });
    await confirm.getByPlaceholder("The Salt Road").fill("the salt road");
    await expect(remove).toBeDisabled();
    await confirm.getByPlaceholder("The Salt Road").fill("The Salt Road");
    await remove.click();
    await expect(page.getByText("The book has been permanently removed.")).toBeVisible();
    await expect(page.getByTestId("book-card")).toHaveCount(0);
    await expect(page).toHaveURL(/\/app\/books$/);
    expect(await rest(author, `books?id=eq.${bookId}&select=id`)).toEqual([]);
  });

  test("a viewer finds a shared book under Shared With Me and reads it", async ({ page, baseURL }) => {
    const owner = await newAuthor(baseURL ?? "", "Owner Person");
    const viewer = await newAuthor(baseURL ?? "", "Viewer Person");
    const [book] = (await rest(owner, "books", {
      method: "POST",
      body: { title: "Shared Tides", author: "O. Wner", user_id: owner.id, target_word_count: 1000 },
    })) as { id: string }[];
    await addCollaborator(owner, book?.id ?? "", viewer.id, "viewer");

    await useSession(page, viewer);
    await page.goto("/app/books");
    const sharedTab = page.getByRole("tab", { name: /Shared With Me\s*1/ });
    await sharedTab.click();
    const card = page.getByTestId("shared-book-card").filter({ hasText: "Shared Tides" });
    await expect(card).toContainText("Viewer");
    await expect(card).toContainText("Shared by Owner Person");
    await expect(card).toContainText("0 / 1,000 words");
    await card.getByRole("button", { name: "Read Book" }).click();
    await expect(page).toHaveURL(new RegExp(`/app/read/${book?.id}$`));

    // With no book of their own, "My Books" offers the one-click creation.
    await page.goto("/app/books");
    await page.getByRole("tab", { name: "My Books" }).click();
    await expect(page.getByText("Create your first book to get started")).toBeVisible();
    await page.getByRole("button", { name: "Create Book" }).click();
    await expect(page.getByText("Your new book project is ready.")).toBeVisible();
    await expect(page).toHaveURL(/\/app\/book\/[0-9a-f-]{36}$/);
    const created = await rest(viewer, `books?user_id=eq.${viewer.id}&select=title,author,book_type`);
    expect(created).toEqual([{ title: "Untitled Book", author: "Anonymous", book_type: "fiction" }]);
  });
});
