// Section reviews in Chromium against the real backend: Calamo's rule-based "Writing Checks"
// when no language model is configured (nothing leaves the backend's origin), and "AI Review"
// against a stand-in model service on this computer (a test fixture).
import type { Page } from "@playwright/test";
import { expect, test } from "../support/fixtures";
import { newAuthor, rest, useSession, type Author } from "../support/accounts";
import {
  startBackendWith,
  startStandInModel,
  type OwnBackend,
  type StandInModel,
} from "../support/stand-in-model";

const LONG = Array.from({ length: 60 }, (_, i) => `word${i}`).join(" ");
const HTML = `<p>He opened the the door.</p><p>${LONG}.</p>`;

interface Book {
  author: Author;
  bookId: string;
  sectionId: string;
}

async function newBook(baseURL: string, html = HTML): Promise<Book> {
  const author = await newAuthor(baseURL);
  const [book] = (await rest(author, "books", {
    method: "POST",
    body: { title: "The Salt Road", user_id: author.id },
  })) as { id: string }[];
  const [chapter] = (await rest(author, "chapters", {
    method: "POST",
    body: { book_id: book!.id, title: "Chapter 1", order_index: 0 },
  })) as { id: string }[];
  const [section] = (await rest(author, "sections", {
    method: "POST",
    body: {
      chapter_id: chapter!.id,
      title: "Section 1",
      order_index: 0,
      content: { html },
      word_count: 66,
    },
  })) as { id: string }[];
  return { author, bookId: book!.id, sectionId: section!.id };
}

async function storedHtml(book: Book): Promise<string> {
  const [row] = (await rest(
    book.author,
    `sections?id=eq.${book.sectionId}&select=content`,
  )) as {
    content: { html?: string };
  }[];
  return row?.content?.html ?? "";
}

async function statuses(book: Book): Promise<Record<string, string>> {
  const rows = (await rest(
    book.author,
    `ai_suggestions?section_id=eq.${book.sectionId}&select=original_text,status&order=created_at`,
  )) as { original_text: string; status: string }[];
  return Object.fromEntries(rows.map((r) => [r.original_text, r.status]));
}

async function openSection(page: Page, book: Book, base = "") {
  await useSession(page, book.author);
  await page.addInitScript(
    ([key, value]) => {
      localStorage.setItem("calamo_tour_completed_editor", "1");
      localStorage.setItem(key, value);
    },
    [`last_section_${book.bookId}`, JSON.stringify(book.sectionId)] as const,
  );
  await page.goto(`${base}/app/book/${book.bookId}`);
  await expect(page.getByTestId("section-editor")).toContainText("He opened");
}

const card = (page: Page, original: string) =>
  page
    .getByTestId("suggestion-card")
    .filter({
      has: page
        .getByTestId("original-text")
        .getByText(original, { exact: true }),
    });

test.describe("section review", () => {
  test.skip(
    process.env.CALAMO_E2E_SERVER_KIND !== "backend",
    "needs calamo-backend",
  );

  test("Writing Checks without a model: the repeated word is fixed and saved, the long sentence is a note; nothing leaves the origin", async ({
    page,
    baseURL,
  }) => {
    const origin = new URL(baseURL ?? "").origin;
    const elsewhere: string[] = [];
    page.on("request", (request) => {
      const url = new URL(request.url());
      if (
        (url.protocol === "http:" || url.protocol === "https:") &&
        url.origin !== origin
      ) {
        elsewhere.push(request.url());
      }
    });
    const book = await newBook(baseURL ?? "");
    await openSection(page, book);

    const action = page.getByTestId("section-review-action");
    await expect(action).toHaveText("Writing Checks");
    await expect(page.getByRole("button", { name: "AI Review" })).toHaveCount(
      0,
    );
    await action.hover();
    await expect(page.getByRole("tooltip")).toHaveText(
      "Rule-based checks. No AI is used.",
    );
    await action.click();

    await expect(page.getByText("Checks complete")).toBeVisible();
    await expect(page.getByText(/^Found \d+ possible issues$/)).toBeVisible();
    const dialog = page.getByRole("dialog", { name: "Writing Checks" });
    await expect(dialog).toContainText(
      "Rule-based checks computed by Calamo. No AI is used and your text is not sent to any outside service.",
    );
    const repeated = card(page, "the the");
    const note = card(page, `${LONG}.`);
    await expect(repeated).toBeVisible();
    await expect(note).toBeVisible();
    await expect(note).toContainText("Reason:");
    await expect(note.getByRole("button", { name: "Accept" })).toHaveCount(0);
    await expect(note.getByRole("button", { name: "Reject" })).toHaveCount(0);
    // "Accept All" counts the replacement only.
    await expect(
      dialog.getByRole("button", { name: "Accept All (1)" }),
    ).toBeVisible();

    await repeated.getByRole("button", { name: "Accept" }).click();
    await expect(page.getByText("Suggestion applied")).toBeVisible();
    await expect
      .poll(() => storedHtml(book), { timeout: 10_000 })
      .toContain("<p>He opened the door.</p>");
    await expect(page.getByTestId("section-editor")).toContainText(
      "He opened the door.",
    );

    await note.getByRole("button", { name: "Dismiss" }).click();
    await expect(note).toHaveCount(0);
    const rows = await statuses(book);
    expect(rows["the the"]).toBe("accepted");
    expect(rows[`${LONG}.`]).toBe("dismissed");
    expect(elsewhere).toEqual([]);
  });

  test("below 768 px the review action is in the header's \"Section actions\" menu", async ({
    page,
    baseURL,
  }) => {
    await page.setViewportSize({ width: 600, height: 900 });
    const book = await newBook(baseURL ?? "");
    await openSection(page, book);

    const menuButton = page.getByRole("button", { name: "Section actions" });
    const action = page.getByRole("button", { name: "Writing Checks" });
    await expect(menuButton).toHaveAttribute("aria-expanded", "false");
    await expect(action).toBeHidden();

    // Opened, the first action has the focus; Escape closes it and gives the focus back.
    await menuButton.click();
    await expect(menuButton).toHaveAttribute("aria-expanded", "true");
    const menu = page.getByRole("group", { name: "Section actions" });
    await expect(menu.getByRole("button", { name: "Writing Checks" })).toBeFocused();
    await expect(menu.getByRole("button", { name: "Save Version" })).toBeVisible();
    await expect(menu.getByRole("button", { name: "History" })).toBeVisible();
    await expect(menu.getByRole("button", { name: "Ready for Edit" })).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(action).toBeHidden();
    await expect(menuButton).toBeFocused();

    // A press outside closes it too.
    await menuButton.click();
    await expect(action).toBeVisible();
    await page.getByTestId("section-words").click();
    await expect(action).toBeHidden();

    // The action works from the menu, with the same texts; the menu closes behind it.
    await menuButton.click();
    await action.hover();
    await expect(page.getByRole("tooltip")).toHaveText("Rule-based checks. No AI is used.");
    await action.click();
    await expect(menuButton).toHaveAttribute("aria-expanded", "false");
    const dialog = page.getByRole("dialog", { name: "Writing Checks" });
    await expect(dialog).toBeVisible();
    await expect(card(page, "the the")).toBeVisible();
    await card(page, "the the").getByRole("button", { name: "Accept" }).click();
    await expect
      .poll(() => storedHtml(book), { timeout: 10_000 })
      .toContain("<p>He opened the door.</p>");
    await expect(dialog).toBeVisible();

    // Wide again: the actions are back in the header's row, and no menu button.
    await page.keyboard.press("Escape");
    await page.setViewportSize({ width: 1280, height: 800 });
    await expect(menuButton).toHaveCount(0);
    await expect(action).toBeVisible();
  });

  test.describe("with a language model", () => {
    let model: StandInModel;
    let server: OwnBackend;
    test.beforeAll(async () => {
      model = await startStandInModel();
      server = await startBackendWith({
        CALAMO_LLM_BASE_URL: model.url,
        CALAMO_LLM_MODEL: "stand-in-editor",
        CALAMO_LLM_API_KEY: "sk-e2e-secret",
      });
    });
    test.afterAll(async () => {
      await server?.stop();
      await model?.close();
    });

    test("AI Review: accept, reject, a category and all; reopening and Review Again; a changed passage and a markup reply", async ({
      page,
    }) => {
      test.setTimeout(90_000);
      const book = await newBook(
        server.base,
        '<p>He opened the the door. The hall was dark. Rain fell.</p><p>"Stop." she said. The end came.</p>',
      );
      model.suggest = () => [
        {
          original_text: "the the door",
          suggested_text: "the door",
          reason: "Repeated word.",
          category: "grammar",
        },
        {
          original_text: "The hall was dark.",
          suggested_text: "The hall lay dark.",
          reason: "Livelier.",
          category: "style",
        },
        {
          original_text: "Rain fell.",
          suggested_text: '<img src=x onerror="window.__injected=1">',
          reason: "Markup.",
          category: "style",
        },
        {
          original_text: 'Stop." she',
          suggested_text: 'Stop," she',
          reason: "Dialogue tag.",
          category: "dialogue",
        },
        {
          original_text: "The end came.",
          suggested_text: "The end.",
          reason: "Shorter.",
          category: "pacing",
        },
      ];
      await openSection(page, book, server.base);
      const action = page.getByTestId("section-review-action");
      await expect(action).toHaveText("AI Review");
      await action.click();
      await expect(page.getByText("Analysis complete")).toBeVisible();
      await expect(page.getByText("Generated 5 suggestions")).toBeVisible();
      expect(model.requests.at(-1)?.authorization).toBe("Bearer sk-e2e-secret");
      const dialog = page.getByRole("dialog", {
        name: "AI Editing Suggestions",
      });
      await expect(dialog).toContainText(
        "Review and apply AI-generated editing suggestions for this section. Reviewed by stand-in-editor at 127.0.0.1.",
      );
      // Four categories: the blocks start closed; the chips open them.
      await expect(dialog.getByTestId("category-block")).toHaveCount(4);
      await expect(dialog.getByTestId("suggestion-card")).toHaveCount(0);
      for (const chip of [
        "Grammar & Mechanics (1)",
        "Pacing (1)",
        "Style & Voice (2)",
        "Dialogue (1)",
      ]) {
        await dialog.getByRole("button", { name: chip }).click();
      }

      // One accepted, one rejected.
      await card(page, "the the door")
        .getByRole("button", { name: "Accept" })
        .click();
      await expect(page.getByText("Suggestion applied")).toBeVisible();
      await card(page, "The end came.")
        .getByRole("button", { name: "Reject" })
        .click();
      await expect(card(page, "The end came.")).toHaveCount(0);
      // A category: both style suggestions, the markup one as visible text.
      await dialog
        .getByTestId("category-block")
        .filter({ hasText: "Style & Voice" })
        .getByRole("button", { name: "Accept All", exact: true })
        .click();
      await expect(
        page.getByText("Style & Voice — all accepted"),
      ).toBeVisible();
      await expect(
        page.getByText("2 changes applied to your manuscript"),
      ).toBeVisible();
      await expect
        .poll(() => storedHtml(book), { timeout: 10_000 })
        .toContain("The hall lay dark.");
      const editor = page.getByTestId("section-editor");
      await expect(editor).toContainText(
        '<img src=x onerror="window.__injected=1">',
      );
      await expect(editor.locator("img")).toHaveCount(0);
      expect(
        await page.evaluate(
          () => (window as unknown as { __injected?: number }).__injected,
        ),
      ).toBeUndefined();
      // The dialogue one is left pending: close and reopen.
      await page.keyboard.press("Escape");
      await expect(dialog).toHaveCount(0);

      // The passage changes in the editor before it is accepted.
      await editor.click();
      await page.evaluate(() => {
        const root = document.querySelector('[data-testid="section-editor"]')!;
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.textContent!.indexOf("Stop");
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + 4);
          const selection = window.getSelection()!;
          selection.removeAllRanges();
          selection.addRange(range);
          return;
        }
      });
      await page.keyboard.type("Halt");
      await expect(editor).toContainText('"Halt." she said.');
      await expect(page.getByTestId("save-state")).toHaveText("Saved", {
        timeout: 8000,
      });

      await action.click();
      await expect(page.getByText("Previous review found")).toBeVisible();
      await expect(
        page.getByText(
          '1 pending suggestions — use "Review Again" for a fresh analysis',
        ),
      ).toBeVisible();
      const requestsBefore = model.requests.length;
      // One category: its block starts open.
      await expect(dialog.getByTestId("suggestion-card")).toHaveCount(1);
      const before = await storedHtml(book);
      await card(page, 'Stop." she')
        .getByRole("button", { name: "Accept" })
        .click();
      await expect(page.getByText("Suggestion not applied")).toBeVisible();
      await expect(
        page.getByText("The passage has changed since the review."),
      ).toBeVisible();
      expect(await storedHtml(book)).toBe(before);
      expect((await statuses(book))['Stop." she']).toBe("dismissed");
      expect(model.requests.length).toBe(requestsBefore);
      await expect(dialog.getByText("No suggestions available")).toBeVisible();

      // Review Again dismisses what is pending and shows only the new rows.
      model.suggest = () => [
        {
          original_text: "Halt.",
          suggested_text: "Wait.",
          reason: "Word.",
          category: "tone",
        },
      ];
      await dialog.getByRole("button", { name: "Review Again" }).click();
      await expect(page.getByText("Generated 1 suggestions")).toBeVisible();
      await expect(dialog.getByTestId("suggestion-card")).toHaveCount(1);
      await expect(
        dialog.getByRole("button", { name: "tone (1)" }),
      ).toBeVisible();
      await dialog.getByRole("button", { name: "Accept All (1)" }).click();
      await expect(
        page.getByText("Applied 1 changes successfully"),
      ).toBeVisible();
      await expect
        .poll(() => storedHtml(book), { timeout: 10_000 })
        .toContain("Wait.");
      const rows = await statuses(book);
      expect(rows["Halt."]).toBe("accepted");
      expect(rows["the the door"]).toBe("accepted");
      expect(rows["The end came."]).toBe("rejected");
    });
  });
});
