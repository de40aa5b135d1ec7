import { describe, expect, test } from "vitest";
import { readingOrder, type ReaderSectionRow } from "./readingOrder";

const section = (id: string, chapter_id: string, order_index: number): ReaderSectionRow => ({
  id,
  title: id,
  chapter_id,
  content: { html: `<p>${id}</p>` },
  order_index,
  word_count: null,
});

describe("readingOrder", () => {
  test("part-less chapters (and those of a missing part) come first, then parts in order", () => {
    const entries = readingOrder(
      [
        { id: "p2", title: "Part Two", order_index: 2 },
        { id: "p1", title: "Part One", order_index: 1 },
      ],
      [
        { id: "c-p2", title: "In two", part_id: "p2", order_index: 0 },
        { id: "c-p1b", title: "One B", part_id: "p1", order_index: 5 },
        { id: "c-p1a", title: "One A", part_id: "p1", order_index: 1 },
        { id: "c-loose", title: "Loose", part_id: null, order_index: 9 },
        { id: "c-gone", title: "Gone part", part_id: "p9", order_index: 3 },
      ],
      [
        section("s5", "c-p2", 0),
        section("s4", "c-p1b", 0),
        section("s3b", "c-p1a", 2),
        section("s3a", "c-p1a", 1),
        section("s1", "c-gone", 0),
        section("s2", "c-loose", 0),
      ],
    );
    expect(entries.map((e) => e.id)).toEqual(["s1", "s2", "s3a", "s3b", "s4", "s5"]);
    expect(entries.map((e) => e.globalIndex)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(entries[0]).toMatchObject({ partId: null, partTitle: null, chapterTitle: "Gone part" });
    expect(entries[2]).toMatchObject({
      partTitle: "Part One",
      content: "<p>s3a</p>",
      wordCount: 0,
    });
  });
});
