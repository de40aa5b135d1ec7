import { describe, expect, test } from "vitest";
import { splitIntoChapters } from "./split";
import { outline } from "./testing";
import { plainTextToHtml } from "./textFormats";

const words = (n: number, word = "word") => Array.from({ length: n }, () => word).join(" ");

describe("splitting into chapters and scenes", () => {
  test("Heading 1 chapters with a scene break inside each", () => {
    const html =
      `<h1>Chapter One</h1><p>${words(5)}</p><p>***</p><p>${words(3)}</p>` +
      `<h1>Chapter Two</h1><p>${words(4)}</p><hr><p>${words(2)}</p>`;
    const chapters = splitIntoChapters(html, "auto");
    expect(outline(chapters)).toEqual([
      ["Chapter One", ["Scene 1", "Scene 2"]],
      ["Chapter Two", ["Scene 1", "Scene 2"]],
    ]);
    expect(chapters.map((c) => c.totalWordCount)).toEqual([8, 6]);
    expect(chapters[0]!.sections[1]!.htmlContent).toBe(`<p>${words(3)}</p>`);
  });

  test('plain text with "Chapter" lines: two chapters in auto, one in heading1', () => {
    const html = plainTextToHtml(`Chapter 1\n\n${words(10)}\n\nChapter 2\n\n${words(10)}`);
    expect(outline(splitIntoChapters(html, "auto"))).toEqual([
      ["Chapter 1", ["Scene 1"]],
      ["Chapter 2", ["Scene 1"]],
    ]);
    const one = splitIntoChapters(html, "heading1");
    expect(outline(one)).toEqual([["Chapter 1", ["Scene 1"]]]);
    expect(one[0]!.sections[0]!.htmlContent).toContain("<p>Chapter 2</p>");
    expect(one[0]!.totalWordCount).toBe(24);
  });

  test("a long paragraph starting with a chapter title counts only in chapter_pattern", () => {
    const long = `Chapter 3: ${words(20, "longer")}`;
    expect(long.length).toBeGreaterThanOrEqual(80);
    const html = `<p>${words(3)}</p><p>${long}</p><p>${words(3)}</p>`;
    expect(outline(splitIntoChapters(html, "auto"))).toEqual([["Chapter 1", ["Scene 1"]]]);
    expect(outline(splitIntoChapters(html, "chapter_pattern"))).toEqual([
      ["Chapter 1", ["Scene 1"]],
      [long, ["Scene 1"]],
    ]);
    const short = `<p>${words(3)}</p><p>Chapter 3: Short</p><p>${words(3)}</p>`;
    expect(splitIntoChapters(short, "auto")).toHaveLength(2);
    // The line is at 80 characters: 79 starts a chapter, 80 does not.
    const of = (n: number) => `Chapter 3: ${"y".repeat(n - 11)}`;
    for (const [n, chapters] of [
      [79, 2],
      [80, 1],
    ] as const) {
      expect(of(n)).toHaveLength(n);
      const html = `<p>${words(3)}</p><p>${of(n)}</p><p>${words(3)}</p>`;
      expect(splitIntoChapters(html, "auto"), `${n} characters`).toHaveLength(chapters);
    }
  });

  test.each([
    ["auto", "<h2>Chapter 4</h2><h2>Notes</h2><h3>Chapter 5</h3>", ["Chapter 1", "Chapter 4"]],
    ["heading1", "<h2>Chapter 4</h2><h1>Anything</h1>", ["Chapter 1", "Anything"]],
    ["chapter_pattern", "<h1>Anything</h1><h3>Epilogue</h3>", ["Chapter 1", "Epilogue"]],
    ["none", "<h1>Chapter 1</h1><h1>Chapter 2</h1>", ["Chapter 1"]],
  ] as const)("mode %s", (mode, headings, titles) => {
    const html = headings.replace(/(<\/h\d>)/g, `$1<p>${words(3)}</p>`);
    const chapters = splitIntoChapters(`<p>${words(2)}</p>${html}`, mode);
    expect(chapters.map((c) => c.title)).toEqual(titles);
  });

  test('a scene break right after a chapter heading drops the empty "Scene 1"', () => {
    const chapters = splitIntoChapters(
      `<h1>Chapter 1</h1><hr><p>${words(3)}</p><p>* * *</p><p>${words(2)}</p>`,
      "auto",
    );
    expect(outline(chapters)).toEqual([["Chapter 1", ["Scene 2", "Scene 3"]]]);
  });

  test("a short title page before real chapters is dropped; a long one stays", () => {
    const rest = `<h1>Chapter 1</h1><p>${words(5)}</p><h1>Chapter 2</h1><p>${words(5)}</p>`;
    for (const title of ["Title Page", "MANUSCRIPT", "Cover"]) {
      const chapters = splitIntoChapters(`<h1>${title}</h1><p>${words(59)}</p>${rest}`, "auto");
      expect(chapters.map((c) => c.title)).toEqual(["Chapter 1", "Chapter 2"]);
    }
    const long = splitIntoChapters(`<h1>Title Page</h1><p>${words(60)}</p>${rest}`, "auto");
    expect(long.map((c) => c.title)).toEqual(["Title Page", "Chapter 1", "Chapter 2"]);
  });

  test("text before the first chapter opens Chapter 1; empty chapters go unless alone", () => {
    const chapters = splitIntoChapters(
      `<p>${words(2)}</p><h1>Empty</h1><h1>Full</h1><p>${words(1)}</p>`,
      "auto",
    );
    expect(outline(chapters)).toEqual([
      ["Chapter 1", ["Scene 1"]],
      ["Full", ["Scene 1"]],
    ]);
    expect(outline(splitIntoChapters("<h1>Only</h1>", "auto"))).toEqual([["Only", ["Scene 1"]]]);
    expect(outline(splitIntoChapters("<h1>A</h1><h1>B</h1>", "auto"))).toEqual([
      ["Chapter 1", ["Scene 1"]],
    ]);
  });

  test("a chapter whose scenes are all empty keeps one empty Scene 1", () => {
    const [chapter] = splitIntoChapters("<h1>A</h1><hr><hr>", "auto");
    expect(chapter!.sections).toEqual([
      expect.objectContaining({ title: "Scene 1", htmlContent: "<p></p>", wordCount: 0 }),
    ]);
  });

  test("text without elements is one chapter with one escaped scene", () => {
    expect(splitIntoChapters("a &lt;b&gt; c", "auto")[0]!.sections[0]).toMatchObject({
      htmlContent: "<p>a &lt;b&gt; c</p>",
      wordCount: 3,
    });
    expect(splitIntoChapters("", "auto")[0]!.sections[0]!.htmlContent).toBe("<p></p>");
  });

  test("empty elements are never chapter titles and stay in the scene", () => {
    const chapters = splitIntoChapters(`<h1> </h1><p>${words(2)}</p>`, "auto");
    expect(chapters[0]!.title).toBe("Chapter 1");
    expect(chapters[0]!.sections[0]!.htmlContent).toBe(`<h1> </h1>\n<p>${words(2)}</p>`);
  });

  test("2,000 chapters and a 10,000-character paragraph", () => {
    const many = Array.from(
      { length: 2000 },
      (_, i) => `<h1>Chapter ${i + 1}</h1><p>${words(3)}</p>`,
    ).join("");
    const chapters = splitIntoChapters(many, "auto");
    expect(chapters).toHaveLength(2000);
    expect(chapters[1999]!.title).toBe("Chapter 2000");
    const long = `<p>Chapter 1: ${"x".repeat(10_000)}</p>`;
    expect(splitIntoChapters(long, "auto")[0]!.totalWordCount).toBe(3);
  });
});
