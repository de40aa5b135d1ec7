import type { Chapter, Part, Section } from "./types";

/**
 * Ascending by `order_index`; rows with equal keys keep the order they came in (the backend's),
 * and none is dropped.
 */
export function sortByOrder<T extends { order_index: number }>(rows: readonly T[]): T[] {
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => a.row.order_index - b.row.order_index || a.index - b.index)
    .map(({ row }) => row);
}

/** A section as the tree lists it (the tree never needs the text). */
export type SectionSummary = Omit<Section, "content">;

export type ChapterNode<S extends SectionSummary = Section> = Chapter & { sections: S[] };
export type PartNode<S extends SectionSummary = Section> = Part & { chapters: ChapterNode<S>[] };

export interface ManuscriptTree<S extends SectionSummary = Section> {
  parts: PartNode<S>[];
  /** Chapters without a part (or whose part is gone), listed after all parts. */
  looseChapters: ChapterNode<S>[];
}

/**
 * The editor's tree: parts in order, each with its chapters in order, each with its sections in
 * order; then the chapters without a part. A chapter whose part is not among the parts counts
 * as one without a part.
 */
export function assembleTree<S extends SectionSummary>(
  parts: readonly Part[],
  chapters: readonly Chapter[],
  sections: readonly S[],
): ManuscriptTree<S> {
  const sectionsOf = new Map<string, S[]>();
  for (const section of sortByOrder(sections)) {
    const list = sectionsOf.get(section.chapter_id) ?? [];
    list.push(section);
    sectionsOf.set(section.chapter_id, list);
  }
  const partNodes: PartNode<S>[] = sortByOrder(parts).map((part) => ({ ...part, chapters: [] }));
  const byId = new Map(partNodes.map((part) => [part.id, part]));
  const looseChapters: ChapterNode<S>[] = [];
  for (const chapter of sortByOrder(chapters)) {
    const node: ChapterNode<S> = { ...chapter, sections: sectionsOf.get(chapter.id) ?? [] };
    const part = chapter.part_id === null ? undefined : byId.get(chapter.part_id);
    if (part) part.chapters.push(node);
    else looseChapters.push(node);
  }
  return { parts: partNodes, looseChapters };
}

/** Percentage of a goal reached: 0 without a goal, never above 100. */
export function progressPercent(current: number, target: number): number {
  if (!(target > 0)) return 0;
  return Math.min((current / target) * 100, 100);
}

const numbers = new Intl.NumberFormat();

/** "1,200 / 50,000 words", or "1,200 words" for a book without a target. */
export function wordsLabel(current: number, target: number): string {
  const written = numbers.format(current);
  return target > 0 ? `${written} / ${numbers.format(target)} words` : `${written} words`;
}
