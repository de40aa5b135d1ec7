// Sends the pending drafts of the signed-in author through the backend client.
import { countWords } from "../../model/countWords";
import { fetchStoredContent, updateSectionContent } from "../../data/sectionEditor";
import { browserDraftJournal } from "../../save/drafts";
import { resendPendingDrafts } from "../../save/pendingDrafts";
import { sectionSaveQueue } from "../../save/saveQueue";

let running: Promise<number> | null = null;

/** Sections open in an editor now: their editor saves them. */
export const openSections = new Set<string>();

/** Resends every pending draft of the user except the open section's; one run at a time. */
export function resendPendingDraftsNow(
  userId: string,
  openSectionId: string | null = null,
  onWritten?: (sectionId: string) => void,
): Promise<number> {
  if (running) return running;
  running = resendPendingDrafts({
    userId,
    journal: browserDraftJournal(),
    queue: sectionSaveQueue,
    backend: { readContent: fetchStoredContent, updateContent: updateSectionContent },
    countWords,
    skip: (sectionId) => sectionId === openSectionId || openSections.has(sectionId),
    onWritten,
  }).finally(() => {
    running = null;
  });
  return running;
}
