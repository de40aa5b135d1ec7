import { describe, expect, it } from "vitest";
import { compareWithToday, readableText } from "./compare";
import type { CheckpointCopy, CurrentSection } from "./progressService";

const copy = (id: string, sectionId: string | null, html: string, title = id): CheckpointCopy => ({
  id,
  section_id: sectionId,
  section_title: title,
  chapter_title: "Chapter 1",
  chapter_id: "c1",
  section_order: 0,
  content: { html },
  word_count: 1,
});
const section = (id: string, html: string, order = 0): CurrentSection => ({
  id,
  title: id,
  chapter_id: "c1",
  order_index: order,
  content: { html },
  word_count: 1,
});

describe("comparing a checkpoint with today", () => {
  it("sorts the sections into changed, added, removed and unchanged", () => {
    const result = compareWithToday(
      [
        copy("v1", "s1", "<p>same</p>"),
        copy("v2", "s2", "<p>before</p>"),
        copy("v3", "s3", "<p>gone</p>"),
        copy("v4", null, "<p>deleted earlier</p>"),
      ],
      [section("s1", "<p>same</p>"), section("s2", "<p>after</p>"), section("s5", "<p>new</p>")],
    );
    expect(result.unchanged).toBe(1);
    expect(result.changed.map((c) => [c.current.id, c.before, c.after])).toEqual([
      ["s2", "<p>before</p>", "<p>after</p>"],
    ]);
    expect(result.added.map((s) => s.id)).toEqual(["s5"]);
    expect(result.removed.map((c) => c.id).sort()).toEqual(["v3", "v4"]);
  });

  it.each([
    ["<p>One &amp; two</p><p>three</p>", "One & two\nthree"],
    ["<h1>Title</h1><p>a<br>b</p>", "Title\na\nb"],
    ["<p><strong>bold</strong> text</p>", "bold text"],
  ])("reads %s as plain lines", (html, text) => {
    expect(readableText(html)).toBe(text);
  });
});
