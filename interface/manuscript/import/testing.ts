// Builders for the import's tests.
import type { ManuscriptFile } from "./readManuscript";
import type { DetectedChapter } from "./types";

/** A file to read, from text or bytes. */
export function fileOf(name: string, content: string | Uint8Array): ManuscriptFile {
  const bytes = typeof content === "string" ? new TextEncoder().encode(content) : content;
  return {
    name,
    size: bytes.byteLength,
    arrayBuffer: () =>
      Promise.resolve(
        bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer,
      ),
  };
}

/** Chapters as titles with their scene titles, to compare in one line. */
export function outline(chapters: readonly DetectedChapter[]): [string, string[]][] {
  return chapters.map((c) => [c.title, c.sections.map((s) => s.title)]);
}
