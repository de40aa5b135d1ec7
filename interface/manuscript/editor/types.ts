import type { TextReplacement } from "./textReplacements";

/** Replacements worked out on the editor's document, ready to be put into the editor. */
export interface PreparedReplacements {
  /** Whether each replacement's passage was found (and replaced). */
  applied: boolean[];
  /** The editor's HTML and word count once they are in. */
  html: string;
  words: number;
  /**
   * Puts them into the editor as one change the author can undo (no `onChange`). Should the
   * document have changed meanwhile, it is replaced by `html`.
   */
  commit(): void;
}

/** What the section pane can do with a mounted section editor. */
export interface SectionEditorHandle {
  /** The editor's HTML for the document as it stands. */
  getHtml(): string;
  /** Replaces the document (and its undo history); does not fire `onChange`. */
  setContent(html: string): void;
  focus(): void;
  /**
   * Works out the replacements on the document as it stands (see textReplacements.ts), without
   * changing the editor yet.
   */
  prepareReplacements(replacements: readonly TextReplacement[]): PreparedReplacements;
  /** Marks the current selection as the anchor of a comment; false when nothing is selected. */
  setComment(commentId: string): boolean;
  /** Removes every anchor of one comment from the text (a change, so `onChange` fires). */
  unsetComment(commentId: string): boolean;
}

export interface SectionEditorProps {
  sectionId: string;
  initialHtml: string;
  editable: boolean;
  focusMode?: boolean;
  /** Every change the author makes to the document, with the editor's HTML and its word count. */
  onChange: (html: string, words: number) => void;
  onReady?: (handle: SectionEditorHandle) => void;
  placeholder?: string;
  /** Shows "Add Comment" in the toolbar; called with the selected text (blocks joined by a space). */
  onAddComment?: (selectedText: string) => void;
  /** A click in the text: the id of the comment anchor under it, or null. */
  onCommentClick?: (commentId: string | null) => void;
}
