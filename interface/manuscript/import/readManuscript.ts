// Reading a manuscript file in the page: Word through the DOCX reader (loaded only for a .docx),
// Markdown and text by our own rules, then the title, author and chapters.
import { detectTitleAndAuthor } from "./detect";
import { splitIntoChapters } from "./split";
import { markdownToHtml, plainTextToHtml } from "./textFormats";
import type { ParsedManuscript, SplitMode } from "./types";

/** The size the drop zone promises; larger files are refused before they are read. */
export const MAX_MANUSCRIPT_BYTES = 25 * 1024 * 1024;
export const ACCEPTED_EXTENSIONS = ".docx,.md,.markdown,.txt";

/** A file that cannot be read as a manuscript; the message is for the author. */
export class ManuscriptError extends Error {
  override name = "ManuscriptError";
}

/** What reading needs of a file: a browser `File` has all of it. */
export interface ManuscriptFile {
  name: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export function extensionOf(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot < 0 ? "" : fileName.slice(dot + 1).toLowerCase();
}

function decodeText(bytes: ArrayBuffer, fileName: string): string {
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    throw new ManuscriptError(
      `"${fileName}" is not a text file. Please check the file and try again.`,
    );
  }
  // A NUL never appears in written text; it marks a binary file renamed to .txt or .md.
  if (text.includes("\u0000")) {
    throw new ManuscriptError(
      `"${fileName}" is not a text file. Please check the file and try again.`,
    );
  }
  return text.replace(/^\uFEFF/, "");
}

/** The HTML of a file and how many pictures were left out of it. */
async function fileToHtml(file: ManuscriptFile): Promise<{ html: string; droppedImages: number }> {
  const ext = extensionOf(file.name);
  if (ext !== "docx" && ext !== "md" && ext !== "markdown" && ext !== "txt") {
    throw new ManuscriptError(
      `Unsupported file format ".${ext}". Please upload a .docx, .md, or .txt file.`,
    );
  }
  if (file.size > MAX_MANUSCRIPT_BYTES) {
    throw new ManuscriptError(
      `"${file.name}" is ${(file.size / (1024 * 1024)).toFixed(1)} MB; manuscripts up to 25 MB can be imported.`,
    );
  }
  if (file.size === 0) throw new ManuscriptError(`"${file.name}" is empty.`);
  const bytes = await file.arrayBuffer();
  if (ext === "docx") {
    const { docxToHtml } = await import("./docx");
    return docxToHtml(bytes);
  }
  const text = decodeText(bytes, file.name);
  return {
    html: ext === "txt" ? plainTextToHtml(text) : markdownToHtml(text),
    droppedImages: 0,
  };
}

/** Reads a manuscript file and cuts it into chapters by the given split mode. */
export async function readManuscript(
  file: ManuscriptFile,
  mode: SplitMode = "auto",
): Promise<ParsedManuscript> {
  const { html, droppedImages } = await fileToHtml(file);
  const { title, author } = detectTitleAndAuthor(html, file.name);
  const chapters = splitIntoChapters(html, mode);
  return {
    suggestedTitle: title,
    suggestedAuthor: author,
    chapters,
    totalWordCount: chapters.reduce((sum, c) => sum + c.totalWordCount, 0),
    fileName: file.name,
    fileSize: file.size,
    droppedImages,
  };
}
