// The structure panel's rules: names and keys of new rows, which section opens first, what a drop
// does to the tree, and how titles and targets are checked.
import { sortByOrder, type ManuscriptTree, type SectionSummary } from "./tree";

export const MAX_TITLE_LENGTH = 500;

/** One more than the highest `order_index` of `rows`; 0 when there are none. */
export function nextOrderIndex(rows: readonly { order_index: number }[]): number {
  let highest = -1;
  for (const row of rows) if (row.order_index > highest) highest = row.order_index;
  return highest + 1;
}

/** "Chapter {n}": n is the number of chapters the book has, plus one. */
export function nextChapterTitle(bookChapters: readonly unknown[]): string {
  return `Chapter ${bookChapters.length + 1}`;
}

/** "Section {n}": n is the number of sections of the chapter, plus one. */
export function nextSectionTitle(chapterSections: readonly unknown[]): string {
  return `Section ${chapterSections.length + 1}`;
}

/**
 * What a target field holds as a goal: a whole number of 0 or more. Anything that is not a
 * number (blank, "abc") is 0, and so is a negative one.
 */
export function targetFrom(input: string | number): number {
  const n = typeof input === "number" ? input : Number.parseInt(input.trim(), 10);
  if (!Number.isFinite(n) || n < 0) return 0;
  return Math.floor(n);
}

/** Why a title cannot be saved, or null when it can (it is then saved trimmed). */
export function titleProblem(title: string, blankMessage: string): string | null {
  const trimmed = title.trim();
  if (trimmed === "") return blankMessage;
  if (trimmed.length > MAX_TITLE_LENGTH) {
    return `Titles can be at most ${MAX_TITLE_LENGTH} characters long`;
  }
  return null;
}

interface ChapterLike {
  id: string;
  order_index: number;
}
interface SectionLike {
  id: string;
  chapter_id: string;
  order_index: number;
}

/**
 * The section to open when none is selected: the first section (lowest key) of the first chapter,
 * in `order_index` order over all chapters of the book with or without a part, that has one.
 */
export function firstSection<S extends SectionLike>(
  chapters: readonly ChapterLike[],
  sections: readonly S[],
): S | null {
  const ordered = sortByOrder(sections);
  for (const chapter of sortByOrder(chapters)) {
    const found = ordered.find((s) => s.chapter_id === chapter.id);
    if (found) return found;
  }
  return null;
}

export type RowKind = "part" | "chapter" | "section";

/** A row of the tree, as dragged or dropped onto. */
export interface RowRef {
  kind: RowKind;
  id: string;
}

/** One call of the backend's reorder: the group and its ids in the new order. */
export interface GroupOrder {
  kind: RowKind;
  /** The part (chapters; null for those without a part) or the chapter (sections). */
  parentId: string | null;
  ids: string[];
  /** Whether the dragged row comes from another group. */
  moves: boolean;
}

/** Removes `id` from `ids` and puts it where `target` was before the removal. */
function placeAt(ids: readonly string[], id: string, target: string): string[] {
  const targetIndex = ids.indexOf(target);
  const rest = ids.filter((x) => x !== id);
  rest.splice(targetIndex, 0, id);
  return rest;
}

/**
 * What dropping `dragged` onto `target` does: the target's group in its new order, or null when
 * the drop does nothing (a row of another kind, the row itself, a row not in the tree).
 */
export function dropOrder<S extends SectionSummary>(
  tree: ManuscriptTree<S>,
  dragged: RowRef,
  target: RowRef,
): GroupOrder | null {
  if (dragged.kind !== target.kind || dragged.id === target.id) return null;
  if (dragged.kind === "part") {
    const ids = tree.parts.map((p) => p.id);
    if (!ids.includes(dragged.id) || !ids.includes(target.id)) return null;
    return { kind: "part", parentId: null, ids: placeAt(ids, dragged.id, target.id), moves: false };
  }
  const groups: { parentId: string | null; ids: string[] }[] = [];
  if (dragged.kind === "chapter") {
    for (const part of tree.parts) {
      groups.push({ parentId: part.id, ids: part.chapters.map((c) => c.id) });
    }
    groups.push({ parentId: null, ids: tree.looseChapters.map((c) => c.id) });
  } else {
    for (const chapter of [...tree.parts.flatMap((p) => p.chapters), ...tree.looseChapters]) {
      groups.push({ parentId: chapter.id, ids: chapter.sections.map((s) => s.id) });
    }
  }
  const from = groups.find((g) => g.ids.includes(dragged.id));
  const to = groups.find((g) => g.ids.includes(target.id));
  if (!from || !to) return null;
  if (from === to) {
    return {
      kind: dragged.kind,
      parentId: to.parentId,
      ids: placeAt(to.ids, dragged.id, target.id),
      moves: false,
    };
  }
  const ids = [...to.ids];
  ids.splice(ids.indexOf(target.id), 0, dragged.id);
  return { kind: dragged.kind, parentId: to.parentId, ids, moves: true };
}

/**
 * Rows of a drop's kind (parts, chapters or sections) with the drop applied: its group's rows
 * numbered in the new order, and a row moved from another group given the group's parent.
 */
export function reorderedRows<R extends { id: string; order_index: number }>(
  rows: readonly R[],
  order: GroupOrder,
): R[] {
  const keyOf = new Map(order.ids.map((id, index) => [id, index]));
  return rows.map((row) => {
    const order_index = keyOf.get(row.id);
    if (order_index === undefined) return row;
    if (order.kind === "chapter") return { ...row, order_index, part_id: order.parentId };
    if (order.kind === "section" && order.parentId !== null) {
      return { ...row, order_index, chapter_id: order.parentId };
    }
    return { ...row, order_index };
  });
}

/** The failure texts of a drop: the notice's title and the fallback message. */
export function dropFailureText(order: GroupOrder): { title: string; fallback: string } {
  if (order.moves) {
    return order.kind === "chapter"
      ? { title: "Error moving chapter", fallback: "Failed to move chapter" }
      : { title: "Error moving section", fallback: "Failed to move section" };
  }
  return { title: "Error reordering", fallback: `Failed to reorder ${order.kind}s` };
}
