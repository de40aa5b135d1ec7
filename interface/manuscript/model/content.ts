import type { SectionContent } from "./types";

function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

/**
 * Plain text to HTML: a blank line separates paragraphs, a single line break stays a line break.
 * Nothing left gives one empty paragraph.
 */
export function textToHtml(text: string): string {
  const paragraphs = text
    .replace(/\r\n?/g, "\n")
    .split(/\n\s*\n/)
    .filter((piece) => piece.trim() !== "")
    .map((piece) => `<p>${escapeHtml(piece).replace(/\n/g, "<br>")}</p>`);
  return paragraphs.length === 0 ? "<p></p>" : paragraphs.join("");
}

/**
 * The HTML of a section's content: `{html}` as written, `{text}` converted to paragraphs, a bare
 * string (section versions only) as HTML, anything else empty text.
 */
export function sectionContentToHtml(
  content: SectionContent | string | null | undefined,
  { allowBareString = false }: { allowBareString?: boolean } = {},
): string {
  if (typeof content === "string") return allowBareString ? content : "";
  if (content === null || typeof content !== "object" || Array.isArray(content)) return "";
  if (typeof content.html === "string") return content.html;
  if (typeof content.text === "string") return textToHtml(content.text);
  return "";
}
