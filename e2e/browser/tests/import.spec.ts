import { fileURLToPath } from "node:url";
import type { Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { newAuthor, rest, useSession } from "../support/accounts";

const fixture = (name: string) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));

interface Row {
  title: string;
  order_index: number;
  word_count: number;
  sections: { title: string; order_index: number; word_count: number; content: { html: string } }[];
}

/** Opens the create-book dialog's import tab and reads a file into the review dialog. */
async function readIntoReview(page: Page, file: string) {
  await page.getByRole("button", { name: /Create Your First Book|New Book/ }).first().click();
  const create = page.getByRole("dialog", { name: "Create New Book" });
  await create.getByRole("tab", { name: /Import Manuscript/ }).click();
  await create.getByLabel("Manuscript file").setInputFiles(fixture(file));
  const review = page.getByRole("dialog", { name: "Import Manuscript" });
  await expect(review).toBeVisible();
  await expect(create).toBeHidden();
  return review;
}

test.describe("manuscript import", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  test("an author imports a Word file and a Markdown file and finds both books on the shelf", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    await useSession(page, author);
    await page.goto("/app/books");

    // Word: two Heading 1 chapters; their scenes are cut at "***", Word's horizontal line, a
    // paragraph's bottom border and an exported "* * *".
    let review = await readIntoReview(page, "lantern-keeper.docx");
    await expect(review.getByText("Detected Chapters (2)")).toBeVisible();
    await expect(review.getByText("3 scenes")).toHaveCount(2);
    await expect(review.getByPlaceholder("Title of your book")).toHaveValue("lantern keeper");
    await review.getByPlaceholder("Title of your book").fill("The Lantern Keeper");
    await review.getByRole("button", { name: "Create & Open Book" }).click();
    await expect(page).toHaveURL(/\/app\/book\/[0-9a-f-]{36}$/);
    await expect(page.getByText("Manuscript imported!")).toBeVisible();
    const docxBook = page.url().split("/").pop() ?? "";
    const chapters = (await rest(
      author,
      `chapters?book_id=eq.${docxBook}&select=title,order_index,word_count,sections(title,order_index,word_count,content)&order=order_index`,
    )) as Row[];
    expect(chapters.map((c) => [c.title, c.order_index, c.word_count])).toEqual([
      ["Chapter One", 1, 34],
      ["Chapter Two", 2, 26],
    ]);
    const scenes = chapters[0]!.sections.sort((a, b) => a.order_index - b.order_index);
    expect(scenes.map((s) => [s.title, s.order_index])).toEqual([
      ["Scene 1", 1],
      ["Scene 2", 2],
      ["Scene 3", 3],
    ]);
    expect(scenes[1]!.content.html).toBe("<p>Morning came grey and slow over the harbour wall.</p>");

    // Markdown: the title and author lines are found; chapters by heading.
    await page.goto("/app/books");
    review = await readIntoReview(page, "salt-road.md");
    await expect(review.getByPlaceholder("Title of your book")).toHaveValue("The Salt Road");
    await expect(review.getByPlaceholder("Author or Pen Name")).toHaveValue("M. Reed");
    await expect(review.getByText("Detected Chapters (4)")).toBeVisible();
    await review.getByRole("button", { name: "Create & Open Book" }).click();
    await expect(page).toHaveURL(/\/app\/book\/[0-9a-f-]{36}$/);

    await page.goto("/app/books");
    const lantern = page.getByTestId("book-card").filter({ hasText: "The Lantern Keeper" });
    await expect(lantern).toContainText("60 words");
    const salt = page.getByTestId("book-card").filter({ hasText: "The Salt Road" });
    await expect(salt).toContainText("by M. Reed");
    await expect(salt).toContainText("44 words");
  });

  test("an import that fails part-way leaves no book behind", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    await useSession(page, author);
    await page.goto("/app/books");
    const review = await readIntoReview(page, "lantern-keeper.docx");
    // The backend goes away once the book and its chapters are written.
    await page.route("**/rest/v1/sections**", (route) => route.abort("connectionrefused"));
    await review.getByRole("button", { name: "Create & Open Book" }).click();
    await expect(page.getByText("Import failed")).toBeVisible();
    await expect(review).toBeVisible();
    await expect(review.getByRole("button", { name: "Create & Open Book" })).toBeEnabled();
    expect(await rest(author, "books?select=id")).toEqual([]);
    expect(await rest(author, "chapters?select=id")).toEqual([]);
  });
});

test.describe("genre templates", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  test("a blank fiction book made with a template gets its characters, arcs and locations", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    await useSession(page, author);
    await page.goto("/app/books");
    await page.getByRole("button", { name: "Create Your First Book" }).click();
    const create = page.getByRole("dialog", { name: "Create New Book" });
    await create.getByPlaceholder("Enter book title").fill("Ember Crown");
    await create.getByLabel("Apply genre template (optional)").check();
    const templates = page.getByRole("dialog", { name: "Genre Planning Templates" });
    await templates.getByRole("option", { name: /Fantasy/ }).click();
    await templates.getByRole("button", { name: "Apply Template" }).click();
    await expect(create.getByText("Template: Fantasy - 3 characters, 3 arcs, 3 locations")).toBeVisible();
    await create.getByRole("button", { name: "Create Book" }).click();
    await expect(page).toHaveURL(/\/app\/book\/[0-9a-f-]{36}$/);
    await expect(page.getByText("Your new book has been created with template items")).toBeVisible();
    const bookId = page.url().split("/").pop() ?? "";
    const names = async (table: string) =>
      ((await rest(author, `${table}?book_id=eq.${bookId}&select=name`)) as { name: string }[])
        .map((r) => r.name)
        .sort();
    expect(await names("book_characters")).toEqual([
      "Antagonist (Template)",
      "Mentor (Template)",
      "Protagonist (Template)",
    ]);
    expect(await names("book_plot_arcs")).toEqual(["The Call to Adventure", "The Final Battle", "The Journey"]);
    expect(await names("book_locations")).toEqual(["The Ancient Castle", "The Dark Realm", "The Enchanted Forest"]);
  });
});
