// Test helpers of the save module.
import type { Draft, DraftJournal } from "./drafts";

/** An in-memory journal for tests, with switches to make writes fail. */
export function memoryDraftJournal(): DraftJournal & {
  drafts: Map<string, Draft>;
  saves: Map<string, number>;
  failWrites: boolean;
} {
  const drafts = new Map<string, Draft>();
  const saves = new Map<string, number>();
  const journal = {
    drafts,
    saves,
    failWrites: false,
    async write(draft: Draft) {
      if (journal.failWrites) throw new Error("QuotaExceededError");
      drafts.set(draft.sectionId, { ...draft });
    },
    async read(sectionId: string) {
      return drafts.get(sectionId) ?? null;
    },
    async lastSavedAt(sectionId: string) {
      return saves.get(sectionId) ?? null;
    },
    async markSaved(sectionId: string, html: string, startedAt: number) {
      const draft = drafts.get(sectionId);
      if (draft && (draft.content === html || draft.timestamp <= startedAt))
        drafts.delete(sectionId);
      if ((saves.get(sectionId) ?? -1) < startedAt) saves.set(sectionId, startedAt);
    },
    async discard(sectionId: string) {
      drafts.delete(sectionId);
    },
    async pending(userId: string) {
      return [...drafts.values()].filter(
        (draft) => draft.userId === userId && draft.timestamp > (saves.get(draft.sectionId) ?? 0),
      );
    },
  };
  return journal;
}
