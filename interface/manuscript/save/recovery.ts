// What to do with a local draft when its section opens.
import type { Draft } from "./drafts";

export type RecoveryDecision =
  /** No draft: nothing to do. */
  | { kind: "none" }
  /** The draft holds nothing the backend lacks: drop it. */
  | { kind: "discard" }
  /** The draft holds words the backend never got: put them into the editor and save them. */
  | { kind: "recover"; html: string };

/** True for text with nothing in it: empty, blank or one empty paragraph. */
export function isBlankText(html: string): boolean {
  const trimmed = html.trim();
  return trimmed === "" || trimmed === "<p></p>";
}

/**
 * A draft is recovered when it is newer than the last save this device made of the section and
 * differs from the stored text. A blank draft is never put over stored text: it holds no words.
 */
export function decideRecovery({
  draft,
  storedHtml,
  lastSavedAt,
}: {
  draft: Draft | null;
  storedHtml: string;
  lastSavedAt: number | null;
}): RecoveryDecision {
  if (!draft) return { kind: "none" };
  if (lastSavedAt !== null && draft.timestamp <= lastSavedAt) return { kind: "discard" };
  if (draft.content === storedHtml || isBlankText(draft.content)) return { kind: "discard" };
  return { kind: "recover", html: draft.content };
}
