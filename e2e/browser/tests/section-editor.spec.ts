// The section editor on a page of its own (bench/interface/editor-page): the toolbar, its menus
// and the shortcuts in Chromium, and the HTML the editor writes in a real browser.
import { readFile } from "node:fs/promises";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { expect, test, type Page } from "@playwright/test";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const origin = "http://editor-page.test";
let pageDir = "";

const types: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

test.beforeAll(async () => {
  test.setTimeout(180_000);
  const { buildEditorPage } = (await import(
    pathToFileURL(join(root, "bench/interface/editor-page.mjs")).href
  )) as { buildEditorPage: (out: string) => Promise<string> };
  pageDir = await buildEditorPage(join(root, "build/editor-page-e2e"));
});

async function openEditor(page: Page, html: string) {
  await page.route(`${origin}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = join(pageDir, path === "/" ? "index.html" : path);
    await route.fulfill({
      body: await readFile(file),
      contentType: types[extname(file)] ?? "application/octet-stream",
    });
  });
  await page.goto(`${origin}/index.html?html=${encodeURIComponent(html)}`);
  const text = page.getByTestId("section-editor");
  await expect(text).toBeVisible();
  return text;
}

const editorHtml = (page: Page) =>
  page.evaluate(() => window.editorTestPage.handle?.getHtml() ?? "");
const editorHasFocus = (page: Page) =>
  page.evaluate(() => document.activeElement?.getAttribute("data-testid") === "section-editor");

declare global {
  interface Window {
    editorTestPage: {
      handle: { getHtml(): string } | null;
      changes: string[];
      roundTrip(html: string): string;
    };
  }
}

test("toolbar buttons, menus and shortcuts format the text and leave the focus in it", async ({
  page,
}) => {
  const text = await openEditor(page, "<p>Hello world</p>");
  await text.click();
  await page.keyboard.press("End");
  for (let i = 0; i < 5; i++) await page.keyboard.press("Shift+ArrowLeft");

  const bold = page.getByRole("button", { name: "Bold", exact: true });
  await bold.click();
  expect(await editorHtml(page)).toBe("<p>Hello <strong>world</strong></p>");
  await expect(bold).toHaveAttribute("aria-pressed", "true");
  expect(await editorHasFocus(page)).toBe(true);

  // Each button names itself in a tooltip.
  await page.getByRole("button", { name: "Italic", exact: true }).hover();
  await expect(page.getByRole("tooltip")).toContainText("Italic");

  await page.keyboard.press("Control+Shift+E");
  expect(await editorHtml(page)).toBe(
    '<p style="text-align: center;">Hello <strong>world</strong></p>',
  );
  await expect(page.getByRole("button", { name: "Align Center" })).toHaveAttribute(
    "aria-pressed",
    "true",
  );
  await page.keyboard.press("Control+Shift+J");
  await page.keyboard.press("Control+Shift+R");
  expect(await editorHtml(page)).toContain('style="text-align: right;"');
  await page.keyboard.press("Control+Shift+L");
  expect(await editorHtml(page)).toContain('style="text-align: left;"');

  await page.keyboard.press("Control+Comma");
  expect(await editorHtml(page)).toBe(
    '<p style="text-align: left;">Hello <strong><sub>world</sub></strong></p>',
  );
  await page.keyboard.press("Control+Period");
  expect(await editorHtml(page)).toBe(
    '<p style="text-align: left;">Hello <strong><sup>world</sup></strong></p>',
  );

  // The style menu: the chosen style applies and the focus returns to the text.
  await page.getByRole("button", { name: "Style" }).click();
  await page.getByRole("menuitem", { name: /Heading 2/ }).click();
  expect(await editorHtml(page)).toBe(
    '<h2 style="text-align: left;">Hello <strong><sup>world</sup></strong></h2>',
  );
  expect(await editorHasFocus(page)).toBe(true);

  // Clear Formatting removes the marks of the selection; a scene break follows the heading.
  await page.getByRole("button", { name: "More Formatting" }).click();
  await page.getByRole("menuitem", { name: "Clear Formatting" }).click();
  expect(await editorHtml(page)).toBe('<h2 style="text-align: left;">Hello world</h2>');
  await page.keyboard.press("End");
  await page.getByRole("button", { name: "More Formatting" }).click();
  await page.getByRole("menuitem", { name: "Scene Break" }).click();
  expect(await editorHtml(page)).toMatch(/^<h2 style="text-align: left;">Hello world<\/h2><hr>/);

  // Typing is a change, reported with the editor's HTML; Undo takes it back.
  await page.keyboard.type("Next scene");
  const typed = await editorHtml(page);
  expect(typed).toContain("Next scene");
  await expect.poll(() => page.evaluate(() => window.editorTestPage.changes.at(-1))).toBe(typed);
  await page.getByRole("button", { name: "Undo" }).click();
  expect(await editorHtml(page)).not.toContain("Next scene");
  expect(await editorHasFocus(page)).toBe(true);
});

test("lists, quotes, comment anchors and Add Comment with the selected text", async ({
  page,
}) => {
  const text = await openEditor(
    page,
    '<p>first <span class="scribe-comment" data-comment-id="c-7">line</span></p><p>second line</p>',
  );
  await text.locator("span.scribe-comment").click();
  await expect(page.getByTestId("comment-click")).toHaveText("c-7");
  await text.locator("p").nth(1).click();
  await expect(page.getByTestId("comment-click")).toHaveText("none");
  await text.click();
  await page.keyboard.press("Control+A");
  await page.getByRole("button", { name: "Add Comment" }).click();
  await expect(page.getByTestId("comment-request")).toHaveText("first line second line");

  await page.getByRole("button", { name: "Ordered List" }).click();
  expect(await editorHtml(page)).toBe(
    '<ol><li><p>first <span class="scribe-comment" data-comment-id="c-7">line</span></p></li><li><p>second line</p></li></ol>',
  );
  await page.getByRole("button", { name: "Bullet List" }).click();
  expect(await editorHtml(page)).toBe(
    '<ul><li><p>first <span class="scribe-comment" data-comment-id="c-7">line</span></p></li><li><p>second line</p></li></ul>',
  );
  await page.getByRole("button", { name: "Bullet List" }).click();
  await page.getByRole("button", { name: "More Formatting" }).click();
  await page.getByRole("menuitem", { name: "Blockquote" }).click();
  expect(await editorHtml(page)).toBe(
    '<blockquote><p>first <span class="scribe-comment" data-comment-id="c-7">line</span></p><p>second line</p></blockquote>',
  );
});

test("the text's look: direction from each paragraph, no translation, focus mode", async ({
  page,
}) => {
  const text = await openEditor(page, "<p>English first</p><p>שלום עולם</p>");
  await expect(text).toHaveAttribute("translate", "no");
  await expect(text).toHaveClass(/notranslate/);
  const direction = (n: number) =>
    text.locator("p").nth(n).evaluate((p) => {
      const range = document.createRange();
      range.selectNodeContents(p);
      const line = range.getBoundingClientRect();
      const box = p.getBoundingClientRect();
      // A right-to-left paragraph starts at the right edge of its box.
      return box.right - line.right < line.left - box.left ? "rtl" : "ltr";
    });
  expect(await direction(0)).toBe("ltr");
  expect(await direction(1)).toBe("rtl");

  await expect(page.getByRole("toolbar")).toBeVisible();
  await page.getByLabel("Focus mode").check();
  await expect(page.getByRole("toolbar")).toHaveCount(0);
  const frame = await text.evaluate((el) => {
    const wrapper = el.closest(".section-editor")!;
    const outer = getComputedStyle(wrapper);
    const inner = getComputedStyle(el.parentElement!);
    return [outer.borderTopWidth, inner.paddingLeft].join(" ");
  });
  expect(frame).toBe("0px 0px");
});

test("in Chromium the editor writes the section's HTML exactly", async ({ page }) => {
  await openEditor(page, "<p></p>");
  const cases: [string, string][] = [
    ['<p><span style="color: #ff0000">red</span></p>', '<p><span style="color: rgb(255, 0, 0);">red</span></p>'],
    ['<p><span style="color: red; color: \'blue\'">t</span></p>', '<p><span style="color: blue;">t</span></p>'],
    [
      '<p><span style="color: red"><span style="font-size: 9px">t</span></span></p>',
      '<p><span style="color: red;">t</span></p>',
    ],
    ['<p style="text-align: justify">j</p>', '<p style="text-align: justify;">j</p>'],
    ['<p><a href="javascript:alert(1)">x</a></p>', "<p>x</p>"],
    [
      '<p><a href="mailto:a@example.com">x</a></p>',
      '<p><a target="_blank" rel="noopener noreferrer nofollow" href="mailto:a@example.com">x</a></p>',
    ],
    [
      '<p>a <span class="scribe-comment" data-comment-id="c1">b</span></p>',
      '<p>a <span class="scribe-comment" data-comment-id="c1">b</span></p>',
    ],
    ["<pre><code>x</code></pre><hr><p>a<br>b</p>", "<pre><code>x</code></pre><hr><p>a<br>b</p>"],
  ];
  for (const [input, expected] of cases) {
    expect(await page.evaluate((html) => window.editorTestPage.roundTrip(html), input)).toBe(
      expected,
    );
  }
});
