// The one sanitiser for stored author HTML shown outside the editor (the reading view first).
// It keeps exactly what the editor writes: paragraphs, headings, quotes, lists, code, the inline
// marks, links to http, https and mailto addresses, comment anchors (a span of class
// "scribe-comment" with its data-comment-id), and only the "color" and "text-align" styles.
// Everything else goes, scripts and event handlers first. Import it only from screens that are
// loaded on demand: DOMPurify travels with them, not with the first screen.
import DOMPurify from "dompurify";

const ALLOWED_TAGS = [
  "p",
  "br",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "blockquote",
  "ul",
  "ol",
  "li",
  "pre",
  "code",
  "strong",
  "b",
  "em",
  "i",
  "u",
  "s",
  "strike",
  "del",
  "sub",
  "sup",
  "mark",
  "a",
  "span",
  "hr",
];
const ALLOWED_ATTR = ["href", "style", "class", "data-comment-id"];
const LINK = /^(?:https?:|mailto:)/i;
const COLOR = /^(#[0-9a-f]{3,8}|rgba?\(\s*[\d.]+%?\s*(,\s*[\d.]+%?\s*){2,3}\)|[a-z]{3,20})$/i;
const ALIGN = /^(left|right|center|justify|start|end)$/i;
const COMMENT_CLASS = "scribe-comment";
const COMMENT_ID = /^[0-9a-zA-Z-]{1,64}$/;

/** The style attribute reduced to its `color` and `text-align` declarations with safe values. */
export function cleanStyle(style: string): string {
  const kept: string[] = [];
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    const name = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim();
    if (name === "color" && COLOR.test(value)) kept.push(`color: ${value}`);
    if (name === "text-align" && ALIGN.test(value)) kept.push(`text-align: ${value.toLowerCase()}`);
  }
  return kept.join("; ");
}

let purifier: ReturnType<typeof DOMPurify> | null = null;

function configured(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  const p = DOMPurify(window);
  p.addHook("uponSanitizeAttribute", (_node, data) => {
    if (data.attrName === "style") {
      const style = cleanStyle(data.attrValue);
      if (style === "") data.keepAttr = false;
      else data.attrValue = style;
    }
  });
  p.addHook("afterSanitizeAttributes", (node) => {
    if (!(node instanceof Element)) return;
    // Only a comment anchor keeps a class (its own) and a comment id.
    const anchor = node.tagName === "SPAN" && node.classList.contains(COMMENT_CLASS);
    if (anchor) node.setAttribute("class", COMMENT_CLASS);
    else node.removeAttribute("class");
    const id = node.getAttribute("data-comment-id");
    if (id !== null && !(anchor && COMMENT_ID.test(id))) node.removeAttribute("data-comment-id");
    if (node.tagName === "A") {
      if (node.hasAttribute("href")) {
        node.setAttribute("target", "_blank");
        node.setAttribute("rel", "noopener noreferrer");
      }
    }
  });
  purifier = p;
  return p;
}

/** Author HTML made safe to put into the page. */
export function sanitizeAuthorHtml(html: string): string {
  return configured().sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR: [...ALLOWED_ATTR, "target", "rel"],
    ALLOWED_URI_REGEXP: LINK,
    // Checked by the hook above; without this its value would be held to the link rule.
    ADD_URI_SAFE_ATTR: ["data-comment-id"],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
  });
}
