import type { Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { addCollaborator, newAuthor, rest, useSession, type Author } from "../support/accounts";

async function newBook(author: Author, title: string): Promise<string> {
  const [book] = (await rest(author, "books", {
    method: "POST",
    body: { title, user_id: author.id },
  })) as { id: string }[];
  return book?.id ?? "";
}

/** Opens the outline item dialog from `open` and creates an item there. */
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
});
