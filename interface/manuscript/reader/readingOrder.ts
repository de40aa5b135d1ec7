// The reading view's sections in reading order: chapters by their part's order (a chapter
// without a part, or whose part is gone, counts as -1 and so comes first), then by their own
// order; each chapter's sections by theirs.
import { sectionContentToHtml } from "../model/content";
import type { SectionContent } from "../model/types";

export interface ReaderPart {
  id: string;
  title: string;
  order_index: number;
}
export interface ReaderChapter {
  id: string;
  title: string;
  part_id: string | null;
  order_index: number;
}
export interface ReaderSectionRow {
  id: string;
  title: string;
  chapter_id: string;
  content: SectionContent | string | null;
  order_index: number;
  word_count: number | null;
}

export interface ReaderSection {
  id: string;
  title: string;
  chapterId: string;
  chapterTitle: string;
  partId: string | null;
  partTitle: string | null;
  content: string;
  wordCount: number;
  globalIndex: number;
}

/** Stable ascending sort by `key`. */
function sortedBy<T>(rows: readonly T[], key: (row: T) => number): T[] {
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => key(a.row) - key(b.row) || a.index - b.index)
    .map(({ row }) => row);
}

export function readingOrder(
  parts: readonly ReaderPart[],
  chapters: readonly ReaderChapter[],
  sections: readonly ReaderSectionRow[],
): ReaderSection[] {
  const partById = new Map(parts.map((p) => [p.id, p]));
  const partOrder = (c: ReaderChapter) => {
    const part = c.part_id === null ? undefined : partById.get(c.part_id);
    return part ? part.order_index : -1;
  };
  const ordered = sortedBy(
    sortedBy(chapters, (c) => c.order_index),
    partOrder,
  );
  const sectionsOf = new Map<string, ReaderSectionRow[]>();
  for (const s of sortedBy(sections, (row) => row.order_index)) {
    const list = sectionsOf.get(s.chapter_id) ?? [];
    list.push(s);
    sectionsOf.set(s.chapter_id, list);
  }
  const out: ReaderSection[] = [];
  for (const chapter of ordered) {
    const part = chapter.part_id === null ? undefined : partById.get(chapter.part_id);
    for (const s of sectionsOf.get(chapter.id) ?? []) {
      out.push({
        id: s.id,
        title: s.title,
        chapterId: chapter.id,
        chapterTitle: chapter.title,
        partId: part?.id ?? null,
        partTitle: part?.title ?? null,
        content: sectionContentToHtml(s.content, { allowBareString: true }),
        wordCount: s.word_count ?? 0,
        globalIndex: out.length,
      });
    }
  }
  return out;
}
