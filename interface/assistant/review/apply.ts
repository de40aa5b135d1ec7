// Applying suggestions to a section's HTML. A passage is looked for inside one text node (the
// first occurrence in document order) and its replacement goes in as text, so a reply can never
// add markup, split a tag or cut through a comment anchor.
export interface Applicable {
  id: string;
  original_text: string;
  suggested_text: string | null;
}

/** Replaces the first occurrence of `original` inside one text node of `root`; false when none. */
function replaceIn(root: DocumentFragment, original: string, suggested: string): boolean {
  if (original === "") return false;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    const at = text.data.indexOf(original);
    if (at < 0) continue;
    text.data = text.data.slice(0, at) + suggested + text.data.slice(at + original.length);
    return true;
  }
  return false;
}

function parse(html: string): HTMLTemplateElement {
  const template = document.createElement("template");
  template.innerHTML = html;
  return template;
}

/** Replaces the first occurrence of `original` inside one text node; null when there is none. */
export function replaceInTextNode(
  html: string,
  original: string,
  suggested: string,
): string | null {
  const template = parse(html);
  return replaceIn(template.content, original, suggested) ? template.innerHTML : null;
}

export interface ApplyResult<T> {
  html: string;
  /** The rows whose passage was found and replaced, in order. */
  applied: T[];
  /** Notes, and rows whose passage no longer occurs: nothing changed for them. */
  notApplied: T[];
}

/**
 * Applies the rows in turn, each to the text the one before produced (the HTML is parsed once
 * and written out once).
 */
export function applySuggestions<T extends Applicable>(
  html: string,
  rows: readonly T[],
): ApplyResult<T> {
  const template = parse(html);
  const applied: T[] = [];
  const notApplied: T[] = [];
  for (const row of rows) {
    const done =
      row.suggested_text !== null &&
      replaceIn(template.content, row.original_text, row.suggested_text);
    (done ? applied : notApplied).push(row);
  }
  return { html: applied.length > 0 ? template.innerHTML : html, applied, notApplied };
}
