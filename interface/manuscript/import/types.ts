// A manuscript as read from a file, held in memory between reading it and importing it.

/** Where chapters start: headings and chapter titles, Heading 1 only, chapter titles only, never. */
export type SplitMode = "auto" | "heading1" | "chapter_pattern" | "none";

export interface DetectedSection {
  /** For display only. */
  id: string;
  title: string;
  htmlContent: string;
  wordCount: number;
}

export interface DetectedChapter {
  /** For display only. */
  id: string;
  title: string;
  sections: DetectedSection[];
  totalWordCount: number;
}

export interface ParsedManuscript {
  suggestedTitle: string;
  suggestedAuthor: string;
  chapters: DetectedChapter[];
  totalWordCount: number;
  fileName: string;
  fileSize: number;
  /** Pictures left out of a Word file (the editor keeps no images). */
  droppedImages: number;
}
