// The daily word count's computations, free of timers and requests: the editor day, the words
// added against the day's baseline, and how a day's stored row is read.

/** The editor day's time zone: every author's day turns at midnight in New York. */
export const EDITOR_TIME_ZONE = "America/New_York";

const dayFormat = new Intl.DateTimeFormat("en-CA", {
  timeZone: EDITOR_TIME_ZONE,
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
});

/** The editor day of a moment: its calendar date in New York, as "YYYY-MM-DD". */
export function editorDay(now: Date): string {
  const parts = Object.fromEntries(dayFormat.formatToParts(now).map((p) => [p.type, p.value]));
  return `${parts.year}-${parts.month}-${parts.day}`;
}

/** One section of a book the author owns, with its current word count. */
export interface SectionCount {
  bookId: string;
  words: number;
}

/** The current counts: section id to its book and word count. */
export type CurrentCounts = Map<string, SectionCount>;

/** The baseline: section id to its word count at the day's first editor visit. */
export type Baseline = Record<string, number>;

/** The baseline the current counts give (the start of a day). */
export function baselineOf(counts: CurrentCounts): Baseline {
  const out: Baseline = {};
  for (const [id, c] of counts) out[id] = c.words;
  return out;
}

export interface WordsToday {
  total: number;
  /** Book id to the words added today in it; only books with more than 0. */
  breakdown: Record<string, number>;
}

/**
 * Words added today: each section adds what it grew by since the baseline, never less than 0
 * (text moved from one section to another counts once, at its new place); a section missing from
 * the baseline (created today) counts in full; a section deleted today adds nothing.
 */
export function wordsAddedToday(counts: CurrentCounts, baseline: Baseline): WordsToday {
  let total = 0;
  const breakdown: Record<string, number> = {};
  for (const [id, c] of counts) {
    const stored = baseline[id];
    const before = typeof stored === "number" && Number.isFinite(stored) ? stored : 0;
    const added = Math.max(0, c.words - before);
    if (added === 0) continue;
    total += added;
    breakdown[c.bookId] = (breakdown[c.bookId] ?? 0) + added;
  }
  return { total, breakdown };
}

/** A stored row's baseline when it is an object of counts, else null (take the current counts). */
export function storedBaseline(value: unknown): Baseline | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const out: Baseline = {};
  for (const [id, words] of Object.entries(value as Record<string, unknown>)) {
    if (typeof words === "number" && Number.isFinite(words)) out[id] = words;
  }
  return out;
}

/** Adds sections that joined the manuscript outside the editor (an import) to a baseline. */
export function withSections(baseline: Baseline, sections: Record<string, number>): Baseline {
  return { ...baseline, ...sections };
}
