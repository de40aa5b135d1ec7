import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { addCollaborator, newAuthor, rest, useSession, type Author } from "../support/accounts";
import { docxText, libreOfficeText } from "../support/docx";

async function newBook(author: Author, title: string): Promise<string> {
  const [book] = (await rest(author, "books", {
    method: "POST",
    body: { title, user_id: author.id },
  })) as { id: string }[];
  return book?.id ?? "";
}

/** Opens the outline item dialog from `open` and creates an item there. */
async function insert(author: Author, table: string, body: Record<string, unknown>) {
  const [row] = (await rest(author, table, { method: "POST", body })) as { id: string }[];
  return row?.id ?? "";
}

/** A fiction plan with a part, a chapter, two scenes, a cast of three and a note. */
async function plannedBook(author: Author, title: string) {
  const bookId = await newBook(author, title);
  const b = { book_id: bookId };
  const part = await insert(author, "book_outline_items", { ...b, item_type: "part", title: "Part One: Glass" });
  const chapter = await insert(author, "book_outline_items", { ...b, item_type: "chapter", title: "The Beach", parent_id: part });
  await insert(author, "book_outline_items", { ...b, item_type: "scene", title: "Low Tide", parent_id: chapter, order_index: 0, scene_goal: "Find the green glass" });
  await insert(author, "book_outline_items", { ...b, item_type: "scene", title: "Harbour Lights", parent_id: chapter, order_index: 1 });
  for (const name of ["Mira", "Oskar", "Juno"]) await insert(author, "book_characters", { ...b, name });
  await insert(author, "book_notes", { ...b, title: "Where glass washes up", body: "North cove." });
  return bookId;
}

async function createItem(page: Page, open: () => Promise<void>, title: string, position?: string) {
  await open();
  const dialog = page.getByRole("dialog", { name: "Create Outline Item" });
  await dialog.getByLabel("Title *").fill(title);
  if (position) await dialog.getByLabel("Insert Position").selectOption({ label: position });
  await dialog.getByRole("button", { name: "Create" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.locator(`[data-outline-row="${title}"]`)).toBeVisible();
}

async function addChild(page: Page, parent: string, menuItem: string) {
  await page.getByRole("button", { name: `Add child item to ${parent}` }).click();
  await page.getByRole("menuitem", { name: menuItem }).click();
}

async function expand(page: Page, title: string) {
  const row = page.locator(`[data-outline-row="${title}"]`);
  await expect(row).toBeVisible();
  const toggle = row.getByRole("button", { name: "Expand" });
  if ((await toggle.count()) > 0 && (await toggle.isEnabled())) await toggle.click();
}

test.describe("planner", () => {
  test.skip(process.env.CALAMO_E2E_SERVER_KIND !== "backend", "needs calamo-backend");

  test("a plan is created, outlined in order, detailed, annotated, and survives a reload", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    await useSession(page, author);
    await page.goto("/app/planner");
    await page.getByRole("button", { name: "Create Plan" }).first().click();
    const create = page.getByRole("dialog", { name: "Create New Plan" });
    await create.getByPlaceholder("Enter book title").fill("Tide Charts");
    await create.getByRole("button", { name: "Create Book" }).click();
    const card = page.locator("[data-plan-card]").filter({ hasText: "Tide Charts" });
    await expect(card.getByTestId("plan-items")).toHaveText("Not started");
    await card.getByRole("button", { name: "Start Plotloom" }).click();
    await expect(page.getByRole("navigation", { name: "Sections" })).toBeVisible();
    await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /^Outline/ }).click();

    // Part → chapter → scenes placed "At the beginning" and "After: …".
    await createItem(page, async () => {
      await page.getByRole("button", { name: "Create First Item" }).click();
      await page.getByRole("dialog").getByLabel("Type *").selectOption("part");
    }, "Part One");
    await createItem(page, () => addChild(page, "Part One", "Add Chapter"), "Arrival");
    await expand(page, "Part One");
    await createItem(page, () => addChild(page, "Arrival", "Add Scene"), "Landing");
    await createItem(page, () => addChild(page, "Arrival", "Add Scene"), "Dawn", "At the beginning");
    await createItem(page, () => addChild(page, "Arrival", "Add Scene"), "Harbour", "After: Dawn");
    await page.reload();
    await expand(page, "Part One");
    await expand(page, "Arrival");
    const rows = page.locator("[data-outline-row]");
    await expect(rows).toHaveText([/Part One/, /Arrival/, /Dawn/, /Harbour/, /Landing/]);
    await expect(page.locator('[data-counter="outline"]')).toHaveText("5");

    // Scene details: blank fields are stored as null.
    await page.locator('[data-outline-row="Harbour"]').getByText("Harbour", { exact: true }).click();
    const panel = page.getByLabel("Scene Details");
    await panel.getByLabel("Status").selectOption("drafting");
    await panel.getByLabel("Scene Goal").fill("Find the pilot");
    await panel.getByLabel("Emotional Shift: To").fill("Hope");
    await panel.getByRole("button", { name: "Save Changes" }).click();
    await expect(page.getByText("Outline item updated")).toBeVisible();
    const [bookRow] = (await rest(author, "books?select=id&title=eq.Tide%20Charts")) as { id: string }[];
    const bookId = bookRow!.id;
    const [scene] = (await rest(author, `book_outline_items?select=*&book_id=eq.${bookId}&title=eq.Harbour`)) as Record<string, unknown>[];
    expect(scene).toMatchObject({ scene_status: "drafting", scene_goal: "Find the pilot", scene_conflict: null, emotional_shift_to: "Hope", emotional_shift_from: null });
    await page.reload();
    await expand(page, "Part One");
    await expand(page, "Arrival");
    await page.locator('[data-outline-row="Harbour"]').getByText("Harbour", { exact: true }).click();
    await expect(page.getByLabel("Scene Details").getByLabel("Scene Goal")).toHaveValue("Find the pilot");

    // A pinned, tagged note linked to the scene, found by search and by category.
    await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /^Notes/ }).click();
    await page.getByRole("button", { name: "New Note" }).click();
    const noteDialog = page.getByRole("dialog", { name: "New Note" });
    await noteDialog.getByLabel("Title *").fill("Pilot's song");
    await noteDialog.getByLabel("Category").selectOption("Research");
    await noteDialog.getByLabel("Tags").fill("music, sea");
    await noteDialog.getByLabel("Linked outline item").selectOption({ label: "Harbour" });
    await noteDialog.getByLabel("Pinned").check();
    await noteDialog.getByRole("button", { name: "Save" }).click();
    await expect(noteDialog).toHaveCount(0);
    const note = page.locator('[data-note="Pilot\'s song"]');
    await expect(note).toContainText("Pinned");
    await expect(note).toContainText("#music");
    await expect(note).toContainText("Linked to: Harbour");
    await page.getByLabel("Search notes").fill("MUSIC");
    await expect(note).toBeVisible();
    await page.getByLabel("Search notes").fill("");
    await page.getByLabel("Category", { exact: true }).selectOption("Lore");
    await expect(note).toHaveCount(0);
    await page.getByLabel("Category", { exact: true }).selectOption("Research");
    await expect(note).toBeVisible();

    // Deleting the chapter takes its scenes; the counter drops.
    await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /^Outline/ }).click();
    await expand(page, "Part One");
    await page.getByRole("button", { name: "Delete Arrival" }).click();
    await page.getByRole("dialog", { name: "Delete Outline Item" }).getByRole("button", { name: "Delete" }).click();
    await expect(page.locator("[data-outline-row]")).toHaveText([/Part One/]);
    await expect(page.locator('[data-counter="outline"]')).toHaveText("1");
    await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /^Notes/ }).click();
    await expect(note).not.toContainText("Linked to");
  });

  test("overview and goals are saved and reloaded; a failed save keeps the typed text", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "Salt Wind");
    await useSession(page, author);
    await page.goto(`/app/planner?bookId=${bookId}&section=overview`);
    await page.getByRole("button", { name: "Edit", exact: true }).click();
    await page.getByLabel("Book overview").fill("A salt-wind saga.");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expect(page.getByTestId("book-overview")).toHaveText("A salt-wind saga.");

    const goals = page.getByTestId("goals-card");
    await goals.getByRole("button", { name: "Set Goals" }).click();
    await goals.getByLabel("Target Word Count").fill("80k");
    await goals.getByRole("button", { name: "Save" }).click();
    await expect(goals.getByText("Enter a whole number of words")).toBeVisible();
    await goals.getByLabel("Target Word Count").fill("80000");
    await goals.getByLabel("Daily Word Goal").fill("500");
    await goals.getByRole("button", { name: "Save" }).click();
    await expect(goals).toContainText("0 / 80,000 words");
    await page.reload();
    await expect(page.getByTestId("book-overview")).toHaveText("A salt-wind saga.");
    await expect(page.getByTestId("goals-card")).toContainText("Daily goal: 500 words");

    // With the backend out of reach the save fails, and the text and the editing mode stay.
    await page.route("**/rest/v1/rpc/save_book_plan", (route) => route.abort("internetdisconnected"));
    await page.getByRole("button", { name: "Edit", exact: true }).click();
    await page.getByLabel("Book overview").fill("Rewritten while offline.");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expect(page.getByText("Failed to update book overview").or(page.getByText(/fetch/i)).first()).toBeVisible();
    await expect(page.getByLabel("Book overview")).toHaveValue("Rewritten while offline.");
    await page.unroute("**/rest/v1/rpc/save_book_plan");
    await page.reload();
    await expect(page.getByLabel("Book overview")).toHaveValue("Rewritten while offline.");
  });

  test("a co-author plans a shared book; an editor and a viewer are sent to the manuscript", async ({ browser, baseURL }) => {
    const owner = await newAuthor(baseURL ?? "", "Owner Author");
    const bookId = await newBook(owner, "Shared Tides");
    const roles = { co_author: await newAuthor(baseURL ?? ""), editor: await newAuthor(baseURL ?? ""), viewer: await newAuthor(baseURL ?? "") };
    for (const [role, who] of Object.entries(roles)) await addCollaborator(owner, bookId, who.id, role);

    const coPage = await browser.newPage();
    await useSession(coPage, roles.co_author);
    await coPage.goto("/app/planner");
    await coPage.getByRole("tab", { name: "Shared With Me" }).click();
    const card = coPage.locator("[data-plan-card]").filter({ hasText: "Shared Tides" });
    await expect(card).toContainText("by Owner Author");
    await card.getByRole("button", { name: "Start Plotloom" }).click();
    await expect(coPage.getByText("Shared with you")).toBeVisible();
    await coPage.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /^Outline/ }).click();
    await createItem(coPage, () => coPage.getByRole("button", { name: "Create First Item" }).click(), "Co-written chapter");
    await coPage.close();

    for (const role of ["editor", "viewer"] as const) {
      const page = await browser.newPage();
      await useSession(page, roles[role]);
      await page.addInitScript(() => localStorage.setItem("calamo_tour_completed_editor", "1"));
      await page.goto(`/app/planner?bookId=${bookId}&section=outline`);
      await expect(page.getByText("Plotloom access is not available for your role")).toBeVisible();
      // The manuscript: an editor's workspace; a viewer goes on from it to the reading view.
      const manuscript = role === "editor" ? "book" : "read";
      await expect(page).toHaveURL(new RegExp(`/app/${manuscript}/${bookId}$`));
      expect(await rest(roles[role], `book_outline_items?book_id=eq.${bookId}`)).toEqual([]);
      await page.close();
    }
  });
  test("the Writing Companion invites to plan, then shows notes, finds outline items and adds a note", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await newBook(author, "Companion Book");
    await useSession(page, author);
    await page.addInitScript(() => localStorage.setItem("calamo_tour_completed_editor", "1"));
    await page.goto(`/app/book/${bookId}`);
    const companion = page.getByRole("complementary", { name: "Writing Companion" });
    await expect(companion.getByRole("link", { name: "Set Up Plotloom for This Book" })).toBeVisible();

    await rest(author, "book_outline_items", {
      method: "POST",
      body: { book_id: bookId, item_type: "chapter", title: "The Lighthouse" },
    });
    await rest(author, "book_notes", { method: "POST", body: { book_id: bookId, title: "Lamp oil", pinned: true } });
    await page.reload();
    await expect(companion.getByRole("list", { name: "Companion notes" })).toContainText("Lamp oil");
    await companion.getByLabel("Search Plotloom").fill("lighthouse");
    await expect(companion.getByRole("option", { name: /The Lighthouse/ })).toBeVisible();
    await companion.getByLabel("Search Plotloom").fill("");

    await companion.getByRole("button", { name: "Quick Add Note" }).click();
    const dialog = page.getByRole("dialog", { name: "Quick Add Note" });
    await dialog.getByLabel("Title *").fill("Keeper's log");
    await dialog.getByRole("button", { name: "Save" }).click();
    await expect(dialog).toHaveCount(0);
    await expect(companion.getByRole("list", { name: "Companion notes" })).toContainText("Keeper's log");
  });

  test("Export All downloads a DOCX a word processor opens; the outline exports as PDF", async ({ page, baseURL }) => {
    test.setTimeout(120_000);
    const author = await newAuthor(baseURL ?? "");
    const bookId = await plannedBook(author, "Sea Glass");
    await useSession(page, author);
    await page.goto(`/app/planner?bookId=${bookId}&section=overview`);
    await page.getByRole("button", { name: "Export All" }).click();
    const dialog = page.getByRole("dialog", { name: "Export Complete Planner Data" });
    await expect(dialog.getByLabel("DOCX (Microsoft Word)")).toBeChecked();
    const download = page.waitForEvent("download");
    await dialog.getByRole("button", { name: "Export Planner Data" }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe("Sea Glass - Planner.docx");
    await expect(dialog).toBeHidden();
    await expect(page.getByText("Complete planner data exported as DOCX")).toBeVisible();
    const dir = mkdtempSync(join(tmpdir(), "calamo-plan-"));
    try {
      const path = join(dir, "plan.docx");
      await file.saveAs(path);
      const words = ["Sea Glass", "Part One: Glass", "The Beach", "Low Tide", "Find the green glass", "Mira", "Where glass washes up"];
      const text = docxText(readFileSync(path));
      for (const w of words) expect(text).toContain(w);
      const read = libreOfficeText(path);
      if (read !== null) for (const w of words) expect(read).toContain(w);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }

    await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /^Outline/ }).click();
    await page.getByRole("button", { name: "Export", exact: true }).click();
    const outline = page.getByRole("dialog", { name: "Export Outline" });
    await outline.getByLabel("PDF (Portable Document Format)").check();
    const pdf = page.waitForEvent("download");
    await outline.getByRole("button", { name: "Export Outline" }).click();
    const pdfFile = await pdf;
    expect(pdfFile.suggestedFilename()).toBe("Sea Glass - Outline.pdf");
    expect(readFileSync((await pdfFile.path()) ?? "").subarray(0, 5).toString("latin1")).toBe("%PDF-");
    await expect(page.getByText("Outline exported as PDF")).toBeVisible();
  });

  test("characters are added to a scene and removed again", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await plannedBook(author, "Cast List");
    await useSession(page, author);
    await page.goto(`/app/planner?bookId=${bookId}&section=outline`);
    await expand(page, "Part One: Glass");
    await expand(page, "The Beach");
    await page.locator('[data-outline-row="Low Tide"]').getByText("Low Tide", { exact: true }).click();
    const panel = page.getByLabel("Scene Details");
    await panel.getByLabel("POV Character").selectOption({ label: "Mira" });
    await panel.getByRole("button", { name: "Save Changes" }).click();
    await expect(page.getByText("Outline item updated")).toBeVisible();
    await expect(panel.getByText("No characters in this scene yet.")).toBeVisible();

    await panel.getByRole("button", { name: "Add", exact: true }).click();
    const add = page.getByRole("dialog", { name: "Add Characters to Scene" });
    // The point-of-view character is not offered.
    await expect(add.getByRole("checkbox")).toHaveCount(2);
    await add.getByLabel("Oskar").check();
    await add.getByLabel("Juno").check();
    await add.getByRole("button", { name: "Add", exact: true }).click();
    await expect(add).toHaveCount(0);
    const cast = panel.getByRole("list", { name: "Characters in Scene" });
    await expect(cast.getByRole("listitem")).toHaveText(["Oskar", "Juno"]);

    await page.reload();
    await expand(page, "Part One: Glass");
    await expand(page, "The Beach");
    await page.locator('[data-outline-row="Low Tide"]').getByText("Low Tide", { exact: true }).click();
    await panel.getByRole("button", { name: "Remove Oskar from the scene" }).click();
    await page.getByRole("dialog", { name: "Remove Character" }).getByRole("button", { name: "Remove" }).click();
    await expect(cast.getByRole("listitem")).toHaveText(["Juno"]);
    const rows = (await rest(author, "book_scene_characters?select=book_characters(name)")) as { book_characters: { name: string } }[];
    expect(rows.map((r) => r.book_characters.name)).toEqual(["Juno"]);
  });

  test("the planner search finds items across plans and opens their section; a series is created with its first plan", async ({ page, baseURL }) => {
    const author = await newAuthor(baseURL ?? "");
    const bookId = await plannedBook(author, "Search Me");
    await useSession(page, author);
    await page.goto("/app/planner");
    await page.getByRole("button", { name: "Search", exact: true }).click();
    let search = page.getByRole("dialog", { name: "Search Plotloom" });
    await search.getByLabel("Search Plotloom").fill("h");
    await expect(search.getByText("Type at least 2 characters to search")).toBeVisible();
    await search.getByLabel("Search Plotloom").fill("GLASS");
    await expect(search.getByRole("region", { name: "Notes" })).toContainText("Where glass washes up");
    await expect(search.getByRole("region", { name: "Outline Items" })).toContainText("Part One: Glass");
    await search.getByRole("region", { name: "Notes" }).getByRole("button", { name: /Where glass washes up/ }).click();
    await expect(page).toHaveURL(new RegExp(`/app/planner\\?bookId=${bookId}&section=notes$`));
    await expect(page.locator('[data-note="Where glass washes up"]')).toBeVisible();
    // Cmd/Ctrl+K in the book's planner searches that book.
    await page.keyboard.press("Control+k");
    search = page.getByRole("dialog", { name: "Search Plotloom" });
    await expect(search.getByText("Search across all planner items in this book", { exact: false })).toBeVisible();
    await search.getByLabel("Search Plotloom").fill("no such thing");
    await expect(search.getByText('No results found for "no such thing"')).toBeVisible();
    await page.keyboard.press("Escape");

    await page.goto("/app/planner");
    await page.getByRole("button", { name: "Create Series" }).click();
    const series = page.getByRole("dialog", { name: "Create New Series" });
    await expect(series.getByRole("button", { name: "Create Series" })).toBeDisabled();
    await series.getByLabel("Series Name *").fill("  The Glass Coast  ");
    await series.getByLabel("Genre").selectOption("Fantasy");
    await series.getByRole("button", { name: "Create Series" }).click();
    await page.getByRole("dialog", { name: "Create First Book?" }).getByRole("button", { name: "Create Book" }).click();
    const plan = page.getByRole("dialog", { name: "Create New Plan" });
    await expect(plan.getByLabel("Select existing series")).toHaveValue(/.+/);
    await plan.getByPlaceholder("Enter book title").fill("Coast One");
    await plan.getByRole("button", { name: "Create Book" }).click();
    await expect(page.locator("[data-plan-card]").filter({ hasText: "Coast One" })).toBeVisible();
    const [stored] = (await rest(author, "series?select=name,genre,description,books(title)")) as Record<string, unknown>[];
    expect(stored).toEqual({ name: "The Glass Coast", genre: "Fantasy", description: null, books: [{ title: "Coast One" }] });
    await page.getByRole("tab", { name: "Series" }).click();
    await expect(page.getByText("The Glass Coast")).toBeVisible();
  });
});
