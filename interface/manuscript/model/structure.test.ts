import { describe, expect, it } from "vitest";
import { permissionsOf } from "./permissions";
import {
  dropFailureText,
  dropOrder,
  firstSection,
  nextChapterTitle,
  nextOrderIndex,
  nextSectionTitle,
  reorderedRows,
  targetFrom,
  titleProblem,
  type RowRef,
} from "./structure";
import { assembleTree, type SectionSummary } from "./tree";
import type { Chapter, Part } from "./types";

const part = (id: string, order_index: number): Part => ({
  id,
  book_id: "b",
  title: id,
  order_index,
  target_word_count: 0,
  word_count: 0,
});
const chapter = (id: string, order_index: number, part_id: string | null = null): Chapter => ({
  id,
  book_id: "b",
  part_id,
  title: id,
  order_index,
  target_word_count: 0,
  word_count: 0,
  status: null,
  purpose: null,
});
const section = (id: string, chapter_id: string, order_index: number): SectionSummary => ({
  id,
  chapter_id,
  title: id,
  order_index,
  word_count: 0,
  target_word_count: 0,
  status: "draft",
  updated_at: "",
});

describe("numbering of new rows", () => {
  it.each([
    [[], 0],
    [[0], 1],
    [[1, 0], 2],
    [[5, 5, 2], 6],
    [[-3], 0],
  ])("keys %j: the next is %i", (keys, next) => {
    expect(nextOrderIndex(keys.map((order_index) => ({ order_index })))).toBe(next);
  });

  it("names chapters after all chapters of the book and sections after their chapter's", () => {
    // Chapter 1 (key 0, in a part) and Chapter 2 (key 1, no part): the next is Chapter 3, key 2.
    const chapters = [chapter("c1", 0, "p"), chapter("c2", 1)];
    expect(nextChapterTitle(chapters)).toBe("Chapter 3");
    expect(nextOrderIndex(chapters)).toBe(2);
    expect(nextChapterTitle([])).toBe("Chapter 1");
    expect(nextSectionTitle([])).toBe("Section 1");
    expect(nextSectionTitle([section("s", "c", 0), section("t", "c", 4)])).toBe("Section 3");
  });

  it.each([
    ["", 0],
    ["abc", 0],
    ["-5", 0],
    ["2000", 2000],
    [" 12 ", 12],
    ["7.9", 7],
    [-1, 0],
  ] as const)("target %j is stored as %i", (input, stored) => {
    expect(targetFrom(input)).toBe(stored);
  });

  it.each([
    ["", "blank"],
    ["   ", "blank"],
    ["x".repeat(501), "Titles can be at most 500 characters long"],
    [" Part 1 ", null],
    ["x".repeat(500), null],
  ])("title %j: %s", (title, problem) => {
    expect(titleProblem(title, "blank")).toBe(problem);
  });
});

describe("the section opened first", () => {
  it("is the lowest section of the first chapter, by key over all chapters, that has one", () => {
    const chapters = [chapter("late", 5), chapter("empty", 0, "p"), chapter("early", 1)];
    const sections = [section("b", "early", 3), section("a", "early", 1), section("z", "late", 0)];
    expect(firstSection(chapters, sections)?.id).toBe("a");
    expect(firstSection(chapters, [])).toBeNull();
  });
});

describe("what a drop does", () => {
  const tree = assembleTree(
    [part("p1", 0), part("p2", 1), part("p3", 2), part("p4", 3)],
    [chapter("a", 0, "p1"), chapter("b", 1, "p1"), chapter("c", 0, "p2"), chapter("x", 9)],
    [section("s1", "a", 0), section("s2", "a", 1), section("t1", "c", 0)],
  );
  const cases: [string, RowRef, RowRef, ReturnType<typeof dropOrder>][] = [
    [
      "the third of four parts onto the first",
      { kind: "part", id: "p3" },
      { kind: "part", id: "p1" },
      { kind: "part", parentId: null, ids: ["p3", "p1", "p2", "p4"], moves: false },
    ],
    [
      "the first part onto the third",
      { kind: "part", id: "p1" },
      { kind: "part", id: "p3" },
      { kind: "part", parentId: null, ids: ["p2", "p3", "p1", "p4"], moves: false },
    ],
    [
      "a chapter onto a chapter of another part: it joins that part at the target's place",
      { kind: "chapter", id: "b" },
      { kind: "chapter", id: "c" },
      { kind: "chapter", parentId: "p2", ids: ["b", "c"], moves: true },
    ],
    [
      "a chapter without a part into a part",
      { kind: "chapter", id: "x" },
      { kind: "chapter", id: "b" },
      { kind: "chapter", parentId: "p1", ids: ["a", "x", "b"], moves: true },
    ],
    [
      "a chapter of a part among the chapters without one",
      { kind: "chapter", id: "a" },
      { kind: "chapter", id: "x" },
      { kind: "chapter", parentId: null, ids: ["a", "x"], moves: true },
    ],
    [
      "a section within its chapter",
      { kind: "section", id: "s2" },
      { kind: "section", id: "s1" },
      { kind: "section", parentId: "a", ids: ["s2", "s1"], moves: false },
    ],
    [
      "a section into another chapter",
      { kind: "section", id: "s1" },
      { kind: "section", id: "t1" },
      { kind: "section", parentId: "c", ids: ["s1", "t1"], moves: true },
    ],
    ["a section onto a part row", { kind: "section", id: "s1" }, { kind: "part", id: "p1" }, null],
    [
      "a section onto a chapter row",
      { kind: "section", id: "s1" },
      { kind: "chapter", id: "a" },
      null,
    ],
    ["a row onto itself", { kind: "part", id: "p2" }, { kind: "part", id: "p2" }, null],
    [
      "a row that is not in the tree",
      { kind: "part", id: "gone" },
      { kind: "part", id: "p1" },
      null,
    ],
  ];
  it.each(cases)("%s", (_name, dragged, target, expected) => {
    expect(dropOrder(tree, dragged, target)).toEqual(expected);
  });

  it.each([
    [
      { kind: "part", parentId: null, ids: [], moves: false },
      "Error reordering",
      "Failed to reorder parts",
    ],
    [
      { kind: "chapter", parentId: null, ids: [], moves: true },
      "Error moving chapter",
      "Failed to move chapter",
    ],
    [
      { kind: "section", parentId: "c", ids: [], moves: false },
      "Error reordering",
      "Failed to reorder sections",
    ],
  ] as const)("failure of %j reads %s / %s", (order, title, fallback) => {
    expect(dropFailureText({ ...order, ids: [] })).toEqual({ title, fallback });
  });

  it("renumbers the dropped group in the rows, gives a moved row its new parent, and keeps the other rows as they were", () => {
    const parts = [part("p1", 0), part("p2", 1), part("p3", 2)];
    const reordered = reorderedRows(parts, {
      kind: "part",
      parentId: null,
      ids: ["p3", "p1", "p2"],
      moves: false,
    });
    expect(reordered.map((p) => [p.id, p.order_index])).toEqual([
      ["p1", 1],
      ["p2", 2],
      ["p3", 0],
    ]);

    const chapters = [chapter("c1", 0, "p1"), chapter("c2", 0, "p2"), chapter("c3", 1, "p2")];
    const moved = reorderedRows(chapters, {
      kind: "chapter",
      parentId: "p2",
      ids: ["c2", "c1", "c3"],
      moves: true,
    });
    expect(moved.map((c) => [c.id, c.part_id, c.order_index])).toEqual([
      ["c1", "p2", 1],
      ["c2", "p2", 0],
      ["c3", "p2", 2],
    ]);

    const sections = [section("s1", "c1", 0), section("s2", "c2", 0), section("s3", "c2", 1)];
    const intoC2 = reorderedRows(sections, {
      kind: "section",
      parentId: "c2",
      ids: ["s3", "s1", "s2"],
      moves: true,
    });
    expect(intoC2.map((x) => [x.id, x.chapter_id, x.order_index])).toEqual([
      ["s1", "c2", 1],
      ["s2", "c2", 2],
      ["s3", "c2", 0],
    ]);
    const withinC2 = reorderedRows(sections, {
      kind: "section",
      parentId: "c2",
      ids: ["s3", "s2"],
      moves: false,
    });
    expect(withinC2[0]).toBe(sections[0]);
    expect(withinC2.map((x) => x.order_index)).toEqual([0, 1, 0]);
  });
});

describe("permissions by role", () => {
  it.each([
    ["owner", [true, true, true, true, true, true]],
    ["co_author", [true, true, false, true, true, false]],
    ["editor", [true, true, false, false, false, false]],
    ["viewer", [false, true, false, false, false, false]],
    ["none", [false, false, false, false, false, false]],
    ["admin", [false, false, false, false, false, false]],
  ] as const)("%s", (role, flags) => {
    const p = permissionsOf(role);
    expect([
      p.canWrite,
      p.canComment,
      p.canShare,
      p.canViewPlotloom,
      p.canEditPlotloom,
      p.canDeleteBook,
    ]).toEqual(flags);
  });
});
