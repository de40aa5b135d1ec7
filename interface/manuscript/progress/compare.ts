// Comparing a checkpoint with the book as it is now: which sections were added, removed or
// changed since, and the readable text of a section for the word-level diff.
import type { CheckpointCopy, CurrentSection } from "./progressService";
import { versionHtml } from "./restore";
import { sectionContentToHtml } from "../model/content";

export interface ChangedSection {
  copy: CheckpointCopy;
  current: CurrentSection;
  before: string;
  after: string;
}

export interface Comparison {
  added: CurrentSection[];
  removed: CheckpointCopy[];
  changed: ChangedSection[];
  unchanged: number;
}

/** Pairs a checkpoint's sections with today's by section id. */
export function compareWithToday(
  copies: readonly CheckpointCopy[],
  current: readonly CurrentSection[],
): Comparison {
  const today = new Map(current.map((s) => [s.id, s]));
  const kept = new Set<string>();
  const removed: CheckpointCopy[] = [];
  const changed: ChangedSection[] = [];
  let unchanged = 0;
  for (const copy of copies) {
    const now = copy.section_id ? today.get(copy.section_id) : undefined;
    if (!now) {
      removed.push(copy);
      continue;
    }
    kept.add(now.id);
    const before = versionHtml(copy.content);
    const after = sectionContentToHtml(now.content);
    if (before === after) unchanged += 1;
    else changed.push({ copy, current: now, before, after });
  }
  const byPlace = (a: { order: number; title: string }, b: { order: number; title: string }) =>
    a.order - b.order || a.title.localeCompare(b.title);
  const added = current
    .filter((s) => !kept.has(s.id))
    .sort((a, b) =>
      byPlace({ order: a.order_index, title: a.title }, { order: b.order_index, title: b.title }),
    );
  removed.sort((a, b) =>
    byPlace(
      { order: a.section_order ?? 0, title: a.section_title ?? "" },
      { order: b.section_order ?? 0, title: b.section_title ?? "" },
    ),
  );
  return { added, removed, changed, unchanged };
}

const BLOCK_END = /<\/(p|h[1-6]|li|blockquote|pre)>|<br\s*\/?>|<hr\s*\/?>/gi;
const ENTITIES: Record<string, string> = {
  "&amp;": "&",
  "&lt;": "<",
  "&gt;": ">",
  "&quot;": '"',
  "&#39;": "'",
  "&nbsp;": " ",
};

/** A section's HTML as plain text with one line per block, for reading a diff. */
export function readableText(html: string): string {
  return html
    .replace(BLOCK_END, "\n")
    .replace(/<[^>]*>/g, "")
    .replace(/&(amp|lt|gt|quot|#39|nbsp);/g, (m) => ENTITIES[m] ?? m)
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
