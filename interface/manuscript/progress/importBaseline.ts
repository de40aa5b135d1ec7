// An imported book's sections join the day's baseline: they were written before today, so the
// daily count must not take them for today's writing.
import { logger } from "@/core/logging";
import { editorDay, storedBaseline, withSections } from "./dailyCount";
import { progressService, type ProgressService } from "./progressService";

/**
 * Adds the sections of an imported book, with their word counts, to the baseline of today's row.
 * Without a row for today nothing is needed: the day's first editor visit takes every section as
 * it is then. A failure is logged and leaves the import as it is.
 */
export async function addImportToTodaysBaseline(
  userId: string,
  bookId: string,
  service: Pick<
    ProgressService,
    "readDay" | "sectionCountsOfBook" | "writeBaseline"
  > = progressService,
  now: Date = new Date(),
): Promise<void> {
  try {
    const day = editorDay(now);
    const row = await service.readDay(userId, day);
    if (!row) return;
    const sections = await service.sectionCountsOfBook(bookId);
    if (Object.keys(sections).length === 0) return;
    const baseline = withSections(storedBaseline(row.baseline_word_counts) ?? {}, sections);
    await service.writeBaseline(userId, day, baseline);
  } catch (error) {
    logger.error("Error adding the import to the day's baseline:", error);
  }
}
