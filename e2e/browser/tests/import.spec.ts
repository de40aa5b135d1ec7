import { fileURLToPath } from "node:url";
import type { Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { newAuthor, rest, useSession } from "../support/accounts";

/** The text an editor shows for stored HTML of plain paragraphs. */
const textOf = (html: string) => html.replace(/<[^>]*>/g, "").replace(/\s+/g, " ").trim();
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
  // The editor's first-visit tour would cover the structure; it has a test of its own.
  test.beforeEach(async ({ page }) => {
    await page.addInitScript(() => localStorage.setItem("calamo_tour_completed_editor", "1"));
  });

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

    // The editor opens on the new book: its two chapters, the first one's three scenes, and the
    // first scene's text; another scene opens with its own.
    const chapterRows = page.getByTestId("chapter-row");
    await expect(chapterRows).toHaveCount(2);
    await expect(chapterRows.nth(0)).toContainText("Chapter One");
    await expect(chapterRows.nth(1)).toContainText("Chapter Two");
    const sceneRows = page.getByTestId("section-row");
    await expect(sceneRows).toHaveCount(3);
    await expect(sceneRows).toContainText(["Scene 1", "Scene 2", "Scene 3"]);
    const editor = page.getByTestId("section-editor");
    await expect(editor).toHaveText(textOf(scenes[0]!.content.html));
    await sceneRows.nth(1).getByRole("button", { name: /^Scene 2/ }).click();
    await expect(editor).toHaveText("Morning came grey and slow over the harbour wall.");
    await expect(page.getByTestId("daily-strip")).toHaveText(/Today: 0 words/);

    // Markdown: the title and author lines are found; chapters by heading.
    await page.goto("/app/books");
    review = await readIntoReview(page, "salt-road.md");
    await expect(review.getByPlaceholder("Title of your book")).toHaveValue("The Salt Road");
    await expect(review.getByPlaceholder("Author or Pen Name")).toHaveValue("M. Reed");
    await expect(review.getByText("Detected Chapters (4)")).toBeVisible();
    await review.getByRole("button", { name: "Create & Open Book" }).click();
    await expect(page).toHaveURL(/\/app\/book\/[0-9a-f-]{36}$/);
    // The title and author lines stay as the text before the first heading, a "Chapter 1".
    const saltChapters = page.getByTestId("chapter-row");
    await expect(saltChapters).toHaveCount(4);
    await expect(saltChapters.nth(1)).toContainText("Prologue");
    await expect(saltChapters.nth(2)).toContainText("Chapter 1: Departure");
    await expect(page.getByTestId("section-editor")).toContainText("title: The Salt Road");
    // The day began with the first book's editor. Opening a scene recounts the day: the
    // imported words joined its baseline, so they are not today's.
    const recounted = page.waitForResponse(
      (r) => r.url().includes("/rest/v1/daily_word_counts") && r.request().method() === "POST",
    );
    await saltChapters.nth(1).getByRole("button", { name: /^Prologue/ }).click();
    await page.getByTestId("section-row").filter({ hasText: "Scene 1" }).nth(1).getByRole("button", { name: /^Scene 1/ }).click();
    await expect(page.getByTestId("section-editor")).toHaveText(
      "The road ran white under the moon, and the carts went down it in silence.",
    );
    await recounted;
    await expect(page.getByTestId("daily-strip")).toHaveText(/Today: 0 words/);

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
    const create = review.getByRole("button", { name: "Create & Open Book" });
    // The backend refuses the last scene, after the book, its chapters and the other scenes:
    // the whole import is one request, and nothing of it stays.
    await page.route("**/rest/v1/rpc/import_manuscript**", async (route) => {
      const args = route.request().postDataJSON() as { p_chapters: { sections: { word_count: number }[] }[] };
      args.p_chapters.at(-1)!.sections.at(-1)!.word_count = -1;
      await route.continue({ postData: JSON.stringify(args) });
    });
    await create.click();
    await expect(page.getByText("Import failed")).toBeVisible();
    await expect(review).toBeVisible();
    await expect(create).toBeEnabled();
    expect(await rest(author, "books?select=id")).toEqual([]);
    expect(await rest(author, "chapters?select=id")).toEqual([]);

    // The backend unreachable: the one request fails, and a retry once it is back makes one book.
    await page.unrouteAll();
    await page.route("**/rest/v1/rpc/import_manuscript**", (route) => route.abort("connectionrefused"));
    const refused = page.waitForEvent("requestfailed", (r) => r.url().includes("/rpc/import_manuscript"));
    await create.click();
    await refused;
    await expect(review).toBeVisible();
    await expect(create).toBeEnabled();
    expect(await rest(author, "books?select=id")).toEqual([]);
    await page.unrouteAll();
    await create.click();
    await expect(page).toHaveURL(/\/app\/book\/[0-9a-f-]{36}$/);
    expect(await rest(author, "books?select=id")).toHaveLength(1);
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
