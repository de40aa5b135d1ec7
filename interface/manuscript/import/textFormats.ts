// Markdown and plain text to the HTML the splitter reads. Their text is text, never markup: "<",
// ">" and "&" are escaped before anything is wrapped, so a file cannot put elements (scripts,
// images, links) into the pages of everyone who reads the book.
import { isSceneBreak } from "./patterns";

export function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/**
 * Plain text: every blank line ends a paragraph; a paragraph is trimmed, its line breaks become
 * `<br />`, and it is wrapped in `p`. Paragraphs are joined with a line break.
 */
export function plainTextToHtml(text: string): string {
  return text
    .replace(/\r\n?/g, "\n")
    .split(/\n\s*\n/)
    .map((piece) => `<p>${escapeText(piece.trim()).replace(/\n/g, "<br />")}</p>`)
    .join("\n");
}

// Shortest matches, in this order; the text is escaped first, so only "*" and "_" matter here.
const EMPHASIS: readonly [RegExp, string][] = [
  [/\*\*\*(.+?)\*\*\*/g, "<strong><em>$1</em></strong>"],
  [/\*\*(.+?)\*\*/g, "<strong>$1</strong>"],
  [/\*(.+?)\*/g, "<em>$1</em>"],
  [/___(.+?)___/g, "<strong><em>$1</em></strong>"],
  [/__(.+?)__/g, "<strong>$1</strong>"],
  [/_(.+?)_/g, "<em>$1</em>"],
];

function inline(text: string): string {
  let html = escapeText(text);
  for (const [pattern, replacement] of EMPHASIS) html = html.replace(pattern, replacement);
  return html;
}

/**
 * Markdown, line by line: "# ", "## " and "### " headings, scene-break lines as `hr`, and
 * paragraphs of consecutive lines joined with `<br />`; bold and italic with "*" or "_". Nothing
 * else is converted: deeper headings, lists, links and quotes stay text.
 */
export function markdownToHtml(markdown: string): string {
  const out: string[] = [];
  let paragraph: string[] = [];
  const endParagraph = () => {
    if (paragraph.length > 0) out.push(`<p>${paragraph.join("<br />")}</p>`);
    paragraph = [];
  };
  for (const raw of markdown.replace(/\r\n?/g, "\n").split("\n")) {
    const line = raw.trim();
    const heading = /^(#{1,3}) (.*)$/.exec(line);
    if (line === "") {
      endParagraph();
    } else if (isSceneBreak(line)) {
      // Before headings: "# # #" is a scene break, not a heading reading "# #".
      endParagraph();
      out.push("<hr>");
    } else if (heading) {
      endParagraph();
      const level = heading[1]!.length;
      out.push(`<h${level}>${inline(heading[2]!)}</h${level}>`);
    } else {
      paragraph.push(inline(line));
    }
  }
  endParagraph();
  return out.join("\n");
}
