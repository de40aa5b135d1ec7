// Drafts of sections the author left while their saves could not go out (offline, a failed
// save, a closed or crashed window): sent again at start and whenever the network comes back,
// not only for the open section.
import { sectionContentToHtml } from "../model/content";
import type { SectionContent } from "../model/types";
import type { DraftJournal } from "./drafts";
import type { SaveQueue } from "./saveQueue";
import { keepStoredTextAsVersion } from "./versions";

export interface ResendBackend {
  /** The stored content of the section; undefined when the section is gone. */
  readContent(sectionId: string): Promise<SectionContent | null | undefined>;
  updateContent(
    sectionId: string,
    html: string,
    wordCount: number,
    updatedAt: string,
  ): Promise<void>;
}

export interface ResendOptions {
  userId: string;
  journal: DraftJournal;
  queue: SaveQueue;
  backend: ResendBackend;
  countWords: (html: string) => number;
  /** Sections an open editor handles itself. */
  skip?: (sectionId: string) => boolean;
  /** A draft's words replaced the stored text of its section (the author is told). */
  onWritten?: (sectionId: string) => void;
  now?: () => number;
}

/**
 * Sends every pending draft of the user; resolves with the number stored. A draft equal to the
 * stored text is only marked saved; one whose section is gone is dropped; any failure leaves the
 * draft for the next try.
 */
export async function resendPendingDrafts(options: ResendOptions): Promise<number> {
  const { journal, queue, backend, countWords } = options;
  const now = options.now ?? Date.now;
  let stored = 0;
  for (const draft of await journal.pending(options.userId)) {
    if (options.skip?.(draft.sectionId)) continue;
    try {
      const result = await queue.submit(draft.sectionId, async () => {
        const startedAt = now();
        const content = await backend.readContent(draft.sectionId);
        if (content === undefined) {
          await journal.discard(draft.sectionId);
          return false;
        }
        const storedHtml = sectionContentToHtml(content);
        if (storedHtml !== draft.content) {
          await keepStoredTextAsVersion(draft.sectionId, storedHtml);
          await backend.updateContent(
            draft.sectionId,
            draft.content,
            countWords(draft.content),
            new Date(startedAt).toISOString(),
          );
          options.onWritten?.(draft.sectionId);
        }
        await journal.markSaved(draft.sectionId, draft.content, startedAt);
        return true;
      });
      if (result.status === "done" && result.value) stored += 1;
    } catch {
      // Still offline, or refused: the draft stays for the next try.
    }
  }
  return stored;
}
