// The title and author an imported manuscript suggests.

/** The file name without ".docx", ".md" or ".txt", with runs of "_" and "-" read as spaces. */
export function titleFromFileName(fileName: string): string {
  return fileName
    .replace(/\.(docx|md|txt)$/i, "")
    .replace(/[_-]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

function decodeEntities(text: string): string {
  if (!text.includes("&")) return text;
  return new DOMParser().parseFromString(text, "text/html").body.textContent ?? "";
}

function labelled(lines: string, pattern: RegExp, maxLength: number): string | null {
  const match = pattern.exec(lines);
  if (!match) return null;
  const value = decodeEntities(match[1]!).trim();
  return value.length >= 1 && value.length <= maxLength ? value : null;
}

/**
 * "title:" / "book title:" and "author:" / "by:" lines within the first 4000 characters of the
 * HTML. Only the first of each label counts; its value must be 1 to 99 (title) or 1 to 79
 * (author) characters long.
 */
export function detectTitleAndAuthor(
  html: string,
  fileName: string,
): { title: string; author: string } {
  const lines = html.slice(0, 4000).replace(/<[^>]*>/g, "\n");
  return {
    title: labelled(lines, /(?:book\s*)?title\s*:([^\n]*)/i, 99) ?? titleFromFileName(fileName),
    author: labelled(lines, /(?:author|by)\s*:([^\n]*)/i, 79) ?? "",
  };
}
