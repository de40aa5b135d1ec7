import { describe, expect, it } from "vitest";
import textCases from "../../../backend/src/export/testdata/text_to_html_cases.json";
import { sectionContentToHtml, textToHtml } from "./content";
import { statusInfo } from "./status";
import { assembleTree, progressPercent, sortByOrder, wordsLabel } from "./tree";
import type { Chapter, Part, Section } from "./types";

function makePart(id: string, order_index: number): Part {
  return { id, book_id: "b", title: id, order_index, target_word_count: 0, word_count: 0 };
}
function makeChapter(id: string, order_index: number, part_id: string | null = null): Chapter {
  return {
    id,
    book_id: "b",
    part_id,
    title: id,
    order_index,
    target_word_count: 0,
    word_count: 0,
    status: null,
    purpose: null,
  };
}
function makeSection(id: string, chapter_id: string, order_index: number): Section {
  return {
    id,
    chapter_id,
    title: id,
    order_index,
    content: {},
    word_count: 0,
    target_word_count: 0,
    status: "draft",
    updated_at: "2026-01-01T00:00:00Z",
  };
}

describe("section content", () => {
  it.each([
    ["html as written", { html: "<p>Hi</p>" }, "<p>Hi</p>"],
    ["empty object is empty text", {}, ""],
    ["text of two paragraphs", { text: "First line\n\nSecond" }, "<p>First line</p><p>Second</p>"],
    ["single line breaks stay", { text: "a\nb" }, "<p>a<br>b</p>"],
    ["blank text gives one empty paragraph", { text: "  \n\n  " }, "<p></p>"],
    ["text is escaped", { text: "<b>&" }, "<p>&lt;b&gt;&amp;</p>"],
    ["html wins over text", { html: "<p>h</p>", text: "t" }, "<p>h</p>"],
    ["non-string html falls to text", { html: 3, text: "t" }, "<p>t</p>"],
    ["neither key", { other: "x" }, ""],
    ["null", null, ""],
    ["bare string outside versions", "<p>x</p>", ""],
  ] as const)("%s", (_name, content, html) => {
    expect(sectionContentToHtml(content as never)).toBe(html);
  });

  it("reads a bare string in section versions", () => {
    expect(sectionContentToHtml("<p>v</p>", { allowBareString: true })).toBe("<p>v</p>");
  });

  it("splits at blank lines with Windows line ends and spaces", () => {
    expect(textToHtml("one\r\n \r\ntwo\n\n\nthree")).toBe("<p>one</p><p>two</p><p>three</p>");
  });

  // The export converts {text} with the same table, so both show the same paragraphs.
  it.each(textCases)("shared case: $why", ({ text, html }) => {
    expect(textToHtml(text)).toBe(html);
  });
});

describe("status vocabulary", () => {
  it.each([
    ["draft", "Draft", "muted"],
    ["ready_for_edit", "Ready for Edit", "blue"],
    ["ready_for_review", "Ready for Review", "amber"],
    ["completed", "Completed", "green"],
    ["planning", "Draft", "muted"],
    [null, "Draft", "muted"],
    ["toString", "Draft", "muted"],
  ])("%s reads %s", (value, label, tone) => {
    expect(statusInfo(value)).toMatchObject({ label, tone });
  });
});

describe("ordering and the tree", () => {
  it("sorts by order_index and keeps equal keys in the backend's order", () => {
    const rows = [
      { id: "c", order_index: 5 },
      { id: "a", order_index: 1 },
      { id: "b1", order_index: 3 },
      { id: "b2", order_index: 3 },
      { id: "neg", order_index: -2 },
    ];
    expect(sortByOrder(rows).map((r) => r.id)).toEqual(["neg", "a", "b1", "b2", "c"]);
  });

  it("puts part-less chapters after all parts, in order, and never inside a part", () => {
    const parts = [makePart("p2", 1), makePart("p1", 0)];
    const chapters = [
      makeChapter("loose-late", 9),
      makeChapter("in-p2", 0, "p2"),
      makeChapter("loose-early", -1),
      makeChapter("in-p1-b", 4, "p1"),
      makeChapter("in-p1-a", 4, "p1"),
      makeChapter("orphan", 2, "gone"),
    ];
    const sections = [makeSection("s2", "in-p2", 2), makeSection("s1", "in-p2", 1)];
    const tree = assembleTree(parts, chapters, sections);
    expect(tree.parts.map((p) => [p.id, p.chapters.map((c) => c.id)])).toEqual([
      ["p1", ["in-p1-b", "in-p1-a"]],
      ["p2", ["in-p2"]],
    ]);
    expect(tree.looseChapters.map((c) => c.id)).toEqual(["loose-early", "orphan", "loose-late"]);
    expect(tree.parts[1]?.chapters[0]?.sections.map((s) => s.id)).toEqual(["s1", "s2"]);
  });

  it.each([
    [50, 100, 50],
    [150, 100, 100],
    [10, 0, 0],
    [0, 0, 0],
    [10, -5, 0],
  ])("progress of %d words against %d is %d%%", (current, target, percent) => {
    expect(progressPercent(current, target)).toBe(percent);
  });

  it.each([
    [0, 0, "0 words"],
    [1200, 0, "1,200 words"],
    [0, 1000, "0 / 1,000 words"],
    [1200, 50000, "1,200 / 50,000 words"],
  ])("%d words against a target of %d read %s", (current, target, label) => {
    expect(wordsLabel(current, target)).toBe(label);
  });
});
