// The one place where a change of the manuscript tree reaches the planner's outline (the item
// linked to a part, chapter or section follows its title, place and deletion). The outline fills
// this in; until then it does nothing. It never blocks or fails the manuscript change: callers
// do not wait for it, and a failure is logged, never shown.
import { logger } from "@/core/logging";

export type OutlineLinkChange =
  | { type: "created"; kind: "part" | "chapter" | "section"; id: string; title: string }
  | { type: "renamed"; kind: "part" | "chapter" | "section"; id: string; title: string }
  | { type: "moved"; kind: "part" | "chapter" | "section"; ids: string[] }
  | { type: "deleted"; kind: "part" | "chapter" | "section"; id: string; unlink: boolean };

/** What the outline does for one change; replaced by the outline when it exists. */
async function applyOutlineLink(bookId: string, change: OutlineLinkChange): Promise<void> {
  void bookId;
  void change;
}

/** Passes a manuscript change on to the outline, without waiting and without failing. */
export function updateOutlineLink(bookId: string, change: OutlineLinkChange): void {
  try {
    void applyOutlineLink(bookId, change).catch((error: unknown) =>
      logger.warn("[OutlineLink] Failed to update the outline link:", { error, change }),
    );
  } catch (error) {
    logger.warn("[OutlineLink] Failed to update the outline link:", { error, change });
  }
}
