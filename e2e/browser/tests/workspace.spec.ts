import { expect, test } from "../support/fixtures";
import { addCollaborator, newAuthor, rest, useSession, type Author } from "../support/accounts";

async function newBook(author: Author, title: string): Promise<string> {
  const [book] = (await rest(author, "books", {
    method: "POST",
    body: { title, user_id: author.id },
  })) as { id: string }[];
  return book?.id ?? "";
}

test.describe("editor workspace", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  // The first-visit tour would cover the screen; it has a test of its own.
  test.beforeEach(async ({ page }, info) => {
    if (info.title.includes("tour")) return;
    await page.addInitScript(() => localStorage.setItem("calamo_tour_completed_editor", "1"));
  });

  test("the first-visit tour shows the structure first, and once closed stays closed", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "First Book");
    await useSession(page, author);
    await page.goto(`/app/book/${bookId}`);
    const tooltip = page.locator(".calamo-tour-popover");
    await expect(tooltip.getByText("Your Book Structure")).toBeVisible();
    // Five steps: the assistant's entry, the sixth step's element, is not on this screen.
    await expect(tooltip.getByText("1 of 5", { exact: true })).toBeVisible();
    await expect(tooltip.getByRole("button", { name: "← Back" })).toHaveCount(0);
    await tooltip.getByRole("button", { name: "Next →", exact: true }).click();
    await expect(tooltip.getByText("Build Your Outline")).toBeVisible();
    await expect(tooltip.getByText("2 of 5", { exact: true })).toBeVisible();
    await tooltip.getByRole("button", { name: "← Back" }).click();
    await expect(tooltip.getByText("Your Book Structure")).toBeVisible();
    await tooltip.getByRole("button", { name: "Next →", exact: true }).click();
    await tooltip.getByRole("button", { name: "Close" }).click();
    await expect(page.getByText("Build Your Outline")).toHaveCount(0);
    expect(await page.evaluate(() => localStorage.getItem("calamo_tour_completed_editor"))).not.toBeNull();
    await page.reload();
    await expect(page.getByRole("button", { name: "Add Chapter" })).toBeVisible();
    await page.waitForTimeout(2500);
    await expect(page.getByText("Your Book Structure")).toHaveCount(0);
  });

  test("an author builds a part, chapters and sections, renames one, reorders from the keyboard, and the order survives a reload", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "The Salt Road");
    await useSession(page, author);
    await page.goto(`/app/book/${bookId}`);
    await expect(page.getByText("Let's get started")).toBeVisible();

    // "Add Chapter" makes Chapter 1 with Section 1 and opens it.
    await page.getByRole("button", { name: "Add Chapter" }).click();
    await expect(page.getByText("New chapter added successfully")).toBeVisible();
    const sections = page.getByTestId("section-row");
    await expect(sections).toHaveCount(1);
    await expect(sections.first()).toContainText("Section 1");
    await expect(page.getByTestId("section-pane")).toBeVisible();

    // A part, from its dialog; a blank title is refused.
    await page.getByRole("button", { name: "Add Part" }).click();
    const partDialog = page.getByRole("dialog", { name: "New Part" });
    await partDialog.getByRole("button", { name: "Save" }).click();
    await expect(page.getByText("Part title cannot be empty")).toBeVisible();
    await partDialog.getByPlaceholder("e.g., Part 1: The Beginning").fill("Part One");
    await partDialog.getByRole("button", { name: "Save" }).click();
    await expect(page.getByText("Part created successfully")).toBeVisible();
    await expect(page.getByTestId("part-row")).toContainText("Part One");

    // Two more sections, then rename the third in place (a blank title keeps the field open).
    await page.getByRole("button", { name: "Add Section" }).click();
    await expect(sections).toHaveCount(2);
    await page.getByRole("button", { name: "Add Section" }).click();
    await expect(sections).toHaveCount(3);
    await sections.nth(2).getByRole("button", { name: /^Section 3/ }).dblclick();
    const field = page.getByRole("textbox", { name: "Section title" });
    await field.fill("");
    await field.press("Enter");
    await expect(field).toBeVisible();
    await field.fill("The Storm");
    await field.press("Enter");
    await expect(sections.nth(2)).toContainText("The Storm");

    // Keyboard: pick up "The Storm" by its handle, move it up twice, drop it.
    // Each step waits for the drag's announcement, as a screen reader user hears it.
    const ids = await sections.evaluateAll((rows) => rows.map((row) => row.getAttribute("data-section-id")));
    const live = page.locator("[id^=DndLiveRegion]");
    const handle = page.getByRole("button", { name: "Move The Storm" });
    await handle.focus();
    await page.keyboard.press("Space");
    await expect(live).toContainText(`section:${ids[2]}`);
    // The drag library starts listening for the arrow keys in a timer of its own after the pick-up;
    // a timer queued now runs after it.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    await page.keyboard.press("ArrowUp");
    await expect(live).toContainText(`over droppable area section:${ids[1]}`);
    await page.keyboard.press("ArrowUp");
    await expect(live).toContainText(`over droppable area section:${ids[0]}`);
    await page.keyboard.press("Space");
    await expect(live).toContainText("was dropped");
    await expect(sections.first()).toContainText("The Storm");

    await page.reload();
    await expect(sections).toHaveCount(3);
    await expect(sections.nth(0)).toContainText("The Storm");
    await expect(sections.nth(1)).toContainText("Section 1");
    await expect(sections.nth(2)).toContainText("Section 2");
    const stored = (await rest(
      author,
      `sections?select=title,order_index&order=order_index`,
    )) as { title: string; order_index: number }[];
    expect(stored).toEqual([
      { title: "The Storm", order_index: 0 },
      { title: "Section 1", order_index: 1 },
      { title: "Section 2", order_index: 2 },
    ]);
  });

  test("each save re-reads the book and the tree silently: totals follow, the text and its undo history stay", async ({
    page,
    baseURL,
  }) => {
    test.setTimeout(60_000);
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "Moving Totals");
    const [chapter] = (await rest(author, "chapters", {
      method: "POST",
      body: { book_id: bookId, title: "Chapter 1", order_index: 0 },
    })) as { id: string }[];
    await rest(author, "sections", {
      method: "POST",
      body: {
        chapter_id: chapter?.id,
        title: "Section 1",
        order_index: 0,
        content: { html: "<p>Once upon a time.</p>" },
        word_count: 4,
      },
    });
    await useSession(page, author);
    await page.goto(`/app/book/${bookId}`);
    const editor = page.getByTestId("section-editor");
    await expect(editor).toContainText("Once upon a time.");
    const header = page.getByTestId("book-words");
    const chapterRow = page.getByTestId("chapter-row");
    const sectionRow = page.getByTestId("section-row");
    await expect(header).toHaveText("4 words");

    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" The end");
    await expect(page.getByTestId("save-state")).toHaveText("Saved", { timeout: 6000 });
    await expect(header).toHaveText("6 words");
    await expect(sectionRow).toContainText("6");
    await expect(chapterRow).toContainText("6");

    // The re-reads are held back while the author goes on typing; when they land, nothing of the
    // text is replaced and no notice says anything of them.
    let held = 0;
    await page.route(`${author.address.url}/rest/v1/**`, async (route) => {
      const request = route.request();
      if (request.method() === "GET" && /\/rest\/v1\/(books|sections|chapters)\b/.test(request.url())) {
        held += 1;
        await new Promise((resolve) => setTimeout(resolve, 1500));
      }
      await route.fallback();
    });
    await page.keyboard.type(" Again");
    await expect.poll(() => held, { timeout: 8000 }).toBeGreaterThan(0);
    await page.keyboard.type(" and again");
    await expect(header).toHaveText("9 words", { timeout: 15_000 });
    await expect(editor).toHaveText("Once upon a time. The end Again and again");
    await page.unroute(`${author.address.url}/rest/v1/**`);

    // A re-read that fails says nothing and changes nothing on screen.
    const tree = /\/rest\/v1\/(books|book_collaborators|parts|chapters|sections)\b/;
    await page.route(`${author.address.url}/rest/v1/**`, (route) =>
      route.request().method() === "GET" && tree.test(route.request().url())
        ? route.abort("internetdisconnected")
        : route.fallback(),
    );
    await expect(page.getByTestId("save-state")).toHaveText("Saved", { timeout: 6000 });
    await page.keyboard.type(" Done.");
    await expect(page.getByTestId("save-state")).toHaveText("Saved", { timeout: 6000 });
    await page.waitForTimeout(1000);
    await expect(page.getByText(/Failed to fetch/)).toHaveCount(0);
    await expect(page.getByText("Error", { exact: true })).toHaveCount(0);
    await expect(header).toHaveText("9 words");
    await expect(sectionRow).toBeVisible();
    await page.unroute(`${author.address.url}/rest/v1/**`);

    // Undo walks back through everything typed since the section opened, across the saves.
    await editor.click();
    for (let i = 0; i < 10; i++) await page.keyboard.press("Control+z");
    await expect(editor).toHaveText("Once upon a time.");
  });

  test("a chapter holding words asks before it is deleted; an empty one goes at once", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "Words Kept");
    const [full, empty] = (await rest(author, "chapters", {
      method: "POST",
      body: [
        { book_id: bookId, title: "Full Chapter", order_index: 0 },
        { book_id: bookId, title: "Empty Chapter", order_index: 1 },
      ],
    })) as { id: string }[];
    await rest(author, "sections", {
      method: "POST",
      body: { chapter_id: full?.id, title: "Scene", word_count: 1200 },
    });
    await useSession(page, author);
    await page.goto(`/app/book/${bookId}`);

    const chapters = page.getByTestId("chapter-row");
    await chapters.filter({ hasText: "Empty Chapter" }).getByRole("button", { name: "Chapter settings" }).click();
    await page.getByRole("dialog", { name: "Chapter Settings" }).getByRole("button", { name: "Delete" }).click();
    await expect(page.getByText("Chapter deleted successfully")).toBeVisible();
    await expect(chapters).toHaveCount(1);

    await chapters.getByRole("button", { name: "Chapter settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Chapter Settings" });
    await dialog.getByRole("button", { name: "Delete", exact: true }).click();
    await expect(dialog.getByText("This chapter holds 1,200 words.")).toBeVisible();
    expect(await rest(author, `chapters?id=eq.${full?.id}&select=id`)).toHaveLength(1);
    await dialog.getByRole("button", { name: "Delete 1,200 words" }).click();
    await expect(chapters).toHaveCount(0);
    expect(await rest(author, `chapters?book_id=eq.${bookId}&select=id`)).toEqual([]);
    void empty;
  });

  test("a section dragged with the pointer onto another chapter's section moves there, totals following", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "Two Rivers");
    const [first, second] = (await rest(author, "chapters", {
      method: "POST",
      body: [
        { book_id: bookId, title: "Chapter 1", order_index: 0 },
        { book_id: bookId, title: "Chapter 2", order_index: 1 },
      ],
    })) as { id: string }[];
    await rest(author, "sections", {
      method: "POST",
      body: [
        { chapter_id: first?.id, title: "Flood", order_index: 0, word_count: 300 },
        { chapter_id: first?.id, title: "Ferry", order_index: 1, word_count: 200 },
        { chapter_id: second?.id, title: "Delta", order_index: 0, word_count: 100 },
      ],
    });
    // Remembered from another visit: a section that is not in this book is dropped.
    await page.addInitScript(
      ([key]) => localStorage.setItem(key, JSON.stringify("00000000-0000-4000-8000-000000000000")),
      [`last_section_${bookId}`],
    );
    await useSession(page, author);
    await page.goto(`/app/book/${bookId}`);
    const chapters = page.getByTestId("chapter-row");
    // The first section opens, and its chapter with it.
    await expect(page.getByTestId("section-pane")).toBeVisible();
    await expect(page.getByRole("button", { name: /^Flood/ })).toHaveAttribute("aria-current", "true");
    await chapters.filter({ hasText: "Chapter 2" }).getByRole("button", { name: /Chapter 2/ }).first().click();
    await expect(page.getByRole("button", { name: /^Delta/ })).toBeVisible();
    await expect(chapters.filter({ hasText: "Chapter 1" })).toContainText("500");

    const from = await page.getByRole("button", { name: "Move Ferry" }).boundingBox();
    const to = await page.getByRole("button", { name: "Move Delta" }).boundingBox();
    if (!from || !to) throw new Error("rows not laid out");
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 10, { steps: 5 });
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 10 });
    await page.mouse.up();

    await expect(chapters.filter({ hasText: "Chapter 2" })).toContainText("300");
    await expect(chapters.filter({ hasText: "Chapter 1" })).toContainText("300");
    const stored = (await rest(
      author,
      `sections?chapter_id=eq.${second?.id}&select=title,order_index&order=order_index`,
    )) as unknown[];
    expect(stored).toEqual([
      { title: "Ferry", order_index: 0 },
      { title: "Delta", order_index: 1 },
    ]);
    const [chapter2] = (await rest(author, `chapters?id=eq.${second?.id}&select=word_count`)) as unknown[];
    expect(chapter2).toEqual({ word_count: 300 });
  });

  test("in a long book a row far down is reached, renamed and moved from the keyboard and the pointer, and folding holds while scrolling", async ({
    page,
    baseURL,
  }) => {
    test.setTimeout(90_000);
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "Long Woods");
    const chapters = (await rest(author, "chapters", {
      method: "POST",
      body: ["Ash Grove", "Birch Wood", "Cedar Hill"].map((title, order_index) => ({ book_id: bookId, title, order_index })),
    })) as { id: string; title: string }[];
    const [ash, birch, cedar] = ["Ash Grove", "Birch Wood", "Cedar Hill"].map((t) => chapters.find((c) => c.title === t)!.id);
    const many = (chapterId: string, name: string) =>
      Array.from({ length: 40 }, (_, i) => ({ chapter_id: chapterId, title: `${name} ${i + 1}`, order_index: i, word_count: 10 }));
    await rest(author, "sections", {
      method: "POST",
      body: [...many(ash!, "Ash"), ...many(birch!, "Birch"), { chapter_id: cedar, title: "Cedar 1", order_index: 0, word_count: 10 }, { chapter_id: cedar, title: "Cedar 2", order_index: 1, word_count: 10 }],
    });
    const storedTitles = async (chapterId: string) =>
      ((await rest(author, `sections?chapter_id=eq.${chapterId}&select=title&order=order_index`)) as { title: string }[]).map((s) => s.title);
    await useSession(page, author);
    await page.goto(`/app/book/${bookId}`);

    const panel = page.getByRole("navigation", { name: "Structure" });
    const section = (title: string) => page.getByTestId("section-row").filter({ has: page.getByText(title, { exact: true }) });
    const chapter = (title: string) => page.getByTestId("chapter-row").filter({ hasText: title }).getByRole("button", { name: new RegExp(`^${title}`) });
    // Scrolls the panel with the mouse wheel until `target` is drawn, then brings it into view.
    const scrollTo = async (target: ReturnType<typeof section>, direction: 1 | -1 = 1) => {
      await panel.hover();
      for (let i = 0; i < 60 && (await target.count()) === 0; i++) {
        await page.mouse.wheel(0, direction * 300);
        await page.waitForTimeout(50);
      }
      await target.first().scrollIntoViewIfNeeded();
    };

    // The first section opens with its chapter; the panel draws what is on screen, so the last
    // of Ash's 40 rows is drawn only once scrolled to.
    await expect(page.getByRole("button", { name: /^Ash 1\b/ })).toHaveAttribute("aria-current", "true");
    await expect(section("Ash 40")).toHaveCount(0);
    await scrollTo(section("Ash 40"));
    await expect(section("Ash 40")).toBeVisible();

    // Birch Wood, below, opened; its last row renamed in place.
    await scrollTo(chapter("Birch Wood"));
    await chapter("Birch Wood").click();
    await scrollTo(section("Birch 40"));
    await section("Birch 40").getByRole("button", { name: /^Birch 40/ }).dblclick();
    const field = page.getByRole("textbox", { name: "Section title" });
    await field.fill("The Far Shore");
    await field.press("Enter");
    await expect(section("The Far Shore")).toBeVisible();
    await expect.poll(async () => (await storedTitles(birch!)).at(-1)).toBe("The Far Shore");

    // From the keyboard onto the first row of its chapter, 39 rows up and off screen: the panel
    // scrolls along and the rows coming into view take the drop.
    const ids = ((await rest(author, `sections?chapter_id=eq.${birch}&select=id&order=order_index`)) as { id: string }[]).map((s) => s.id);
    await expect(section("Birch 1")).toHaveCount(0);
    const live = page.locator("[id^=DndLiveRegion]");
    await page.getByRole("button", { name: "Move The Far Shore" }).focus();
    await page.keyboard.press("Space");
    await expect(live).toContainText(`section:${ids[39]}`);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    for (let i = 38; i >= 0; i--) {
      await page.keyboard.press("ArrowUp");
      await expect(live).toContainText(`over droppable area section:${ids[i]}.`);
    }
    await page.keyboard.press("Space");
    await expect(live).toContainText("was dropped");
    await expect.poll(async () => (await storedTitles(birch!)).slice(0, 2)).toEqual(["The Far Shore", "Birch 1"]);
    // On screen, the moved row now heads its chapter.
    const drawnTitles = () => page.getByTestId("section-row").locator(".line-clamp-2").allTextContents();
    await expect.poll(async () => {
      const titles = await drawnTitles();
      return titles.slice(titles.indexOf("The Far Shore"), titles.indexOf("The Far Shore") + 2);
    }).toEqual(["The Far Shore", "Birch 1"]);

    // Ash Grove folded; Birch Wood stays open and Ash folded however far the panel scrolls.
    await scrollTo(chapter("Ash Grove"), -1);
    await chapter("Ash Grove").click();
    await expect(chapter("Ash Grove")).toHaveAttribute("aria-expanded", "false");
    await scrollTo(chapter("Cedar Hill"));
    await chapter("Cedar Hill").click();
    await scrollTo(section("Cedar 2"));

    // With the pointer, down there: Cedar 2 dragged onto Birch 39 moves into Birch Wood.
    const from = await section("Cedar 2").getByRole("button", { name: "Move Cedar 2" }).boundingBox();
    const to = await section("Birch 39").getByRole("button", { name: "Move Birch 39" }).boundingBox();
    if (!from || !to) throw new Error("rows not laid out");
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 - 10, { steps: 5 });
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 10 });
    await page.mouse.up();
    await expect.poll(() => storedTitles(cedar!)).toEqual(["Cedar 1"]);
    expect((await storedTitles(birch!)).slice(-3)).toEqual(["Birch 38", "Cedar 2", "Birch 39"]);

    await scrollTo(chapter("Ash Grove"), -1);
    await expect(chapter("Ash Grove")).toHaveAttribute("aria-expanded", "false");
    await expect(section("Ash 1")).toHaveCount(0);
    await expect(chapter("Birch Wood")).toHaveAttribute("aria-expanded", "true");
    await expect(section("The Far Shore")).toBeVisible();
  });

  test("focus mode, the settings from the address, and a viewer sent to the reading view", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "Quiet Hours");
    const [chapter] = (await rest(author, "chapters", {
      method: "POST",
      body: { book_id: bookId, title: "Chapter 1" },
    })) as { id: string }[];
    await rest(author, "sections", { method: "POST", body: { chapter_id: chapter?.id, title: "Opening" } });

    await useSession(page, author);
    await page.goto(`/app/book/${bookId}?action=edit-metadata`);
    const settings = page.getByRole("dialog", { name: "Book Settings" });
    await expect(settings).toBeVisible();
    await expect(page).toHaveURL(new RegExp(`/app/book/${bookId}$`));
    await settings.getByLabel("Book Type").selectOption("non-fiction");
    await expect(settings.getByText("Switching book type may hide existing planner data.")).toBeVisible();
    await settings.getByLabel("Genre").selectOption("Memoir");
    await settings.getByLabel("Target Word Count").fill("-5");
    await settings.getByRole("button", { name: "Save Changes" }).click();
    await expect(page.getByText("Book metadata updated successfully")).toBeVisible();
    expect(await rest(author, `books?id=eq.${bookId}&select=book_type,genre,target_word_count`)).toEqual([
      { book_type: "non-fiction", genre: "Memoir", target_word_count: 0 },
    ]);

    // The first section opens by itself; focus mode hides the panels and comes back.
    await expect(page.getByTestId("section-pane")).toBeVisible();
    const frame = page.locator("[data-focus-mode]");
    await expect(frame).toHaveAttribute("data-focus-mode", "off");
    await page.keyboard.press("Control+Shift+F");
    await expect(frame).toHaveAttribute("data-focus-mode", "on");
    await expect(page.getByRole("navigation", { name: "Structure" })).toHaveCount(0);
    await page.getByRole("button", { name: "Exit focus mode (Ctrl+Shift+F)" }).click();
    await expect(frame).toHaveAttribute("data-focus-mode", "off");
    await expect(page.getByRole("navigation", { name: "Structure" })).toBeVisible();

    const viewer = await newAuthor(baseURL ?? "", "Reader");
    await addCollaborator(author, bookId, viewer.id, "viewer");
    const other = await page.context().browser()!.newContext();
    const viewerPage = await other.newPage();
    await useSession(viewerPage, viewer);
    await viewerPage.goto(`${baseURL}/app/book/${bookId}`);
    await expect(viewerPage).toHaveURL(new RegExp(`/app/read/${bookId}$`));
    await other.close();
  });
  test("on a narrow window one panel shows at a time, and choosing a section opens the editor tab", async ({
    page,
    baseURL,
  }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "Small Screen");
    const [chapter] = (await rest(author, "chapters", {
      method: "POST",
      body: { book_id: bookId, title: "Chapter 1" },
    })) as { id: string }[];
    await rest(author, "sections", {
      method: "POST",
      body: [
        { chapter_id: chapter?.id, title: "Opening", order_index: 0 },
        { chapter_id: chapter?.id, title: "Middle", order_index: 1 },
      ],
    });
    await page.setViewportSize({ width: 600, height: 800 });
    await useSession(page, author);
    await page.goto(`/app/book/${bookId}`);
    const tabs = page.getByRole("navigation", { name: "Workspace" });
    await expect(tabs.getByRole("button", { name: "Editor" })).toHaveAttribute("aria-pressed", "true");
    await expect(page.getByTestId("section-pane")).toHaveAttribute("data-section-id", /.+/);
    await tabs.getByRole("button", { name: "Structure" }).click();
    await page.getByRole("button", { name: /^Middle/ }).click();
    await expect(tabs.getByRole("button", { name: "Editor" })).toHaveAttribute("aria-pressed", "true");
    await expect(page.getByRole("navigation", { name: "Structure" })).toHaveCount(0);
  });
});
