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

/**
 * The text of a .txt or .md file: UTF-16 by its byte-order mark, else UTF-8, else Windows-1252
 * (older manuscripts). A NUL, or other control characters in more than one character of a
 * hundred, mark a binary file, which is refused rather than imported as noise.
 */
function decodeText(buffer: ArrayBuffer, fileName: string): string {
  const bytes = new Uint8Array(buffer);
  let text: string;
  if (bytes[0] === 0xff && bytes[1] === 0xfe) text = new TextDecoder("utf-16le").decode(bytes);
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) text = new TextDecoder("utf-16be").decode(bytes);
  else {
    try {
      text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch {
      text = new TextDecoder("windows-1252").decode(bytes);
    }
  }
  text = text.replace(/^\uFEFF/, "");
  let controls = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x09 || (code >= 0x0e && code < 0x20)) controls += 1;
  }
  if (text.includes("\u0000") || controls > text.length / 100) {
    throw new ManuscriptError(
      `"${fileName}" is not a text file. Please check the file and try again.`,
    );
  }
  return text;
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
