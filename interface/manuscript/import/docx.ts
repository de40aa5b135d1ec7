// Word documents to HTML through the DOCX reader (mammoth), loaded with this module only when a
// .docx is read. The reader gives paragraphs, Word's "Heading 1"/"Heading 2" as h1/h2, bold,
// italic and lists (with the styles below for the marks and quotes other word processors write
// as styles), but drops the two scene breaks Word draws rather than types: the horizontal
// line shape (VML `o:hr`) and a paragraph's bottom border. A pass over word/document.xml puts a
// "***" paragraph where each of them stands, which the splitter reads as a scene break. Pictures
// are left out (the editor keeps none, and inlined they could outgrow a request) and counted.
import mammoth, { type MammothElement } from "mammoth/mammoth.browser.js";
import { strFromU8, strToU8, unzipSync, zipSync, type Unzipped } from "fflate";

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const O = "urn:schemas-microsoft-com:office:office";
const DOCUMENT_PART = "word/document.xml";

export class NotAWordDocumentError extends Error {
  override name = "NotAWordDocumentError";
  constructor() {
    super(
      "This file is not a Word document (.docx) or is damaged. Please check the file and try again.",
    );
  }
}

function child(element: Element, localName: string): Element | null {
  for (const c of Array.from(element.children)) {
    if (c.namespaceURI === W && c.localName === localName) return c;
  }
  return null;
}

/** The paragraph's own bottom border ("" when it has none), as text to compare neighbours by. */
function bottomBorder(paragraph: Element): string {
  const properties = child(paragraph, "pPr");
  const borders = properties && child(properties, "pBdr");
  const bottom = borders && child(borders, "bottom");
  if (!bottom) return "";
  const value = bottom.getAttributeNS(W, "val") ?? "";
  if (value === "" || value === "nil" || value === "none") return "";
  return new XMLSerializer().serializeToString(bottom);
}

function horizontalRules(paragraph: Element): Element[] {
  return Array.from(paragraph.getElementsByTagName("*")).filter((e) => {
    const hr = e.getAttributeNS(O, "hr");
    return hr === "t" || hr === "true";
  });
}

function hasText(paragraph: Element): boolean {
  return Array.from(paragraph.getElementsByTagNameNS(W, "t")).some(
    (t) => (t.textContent ?? "").trim() !== "",
  );
}

/**
 * word/document.xml with a "***" paragraph in place of each drawn scene break: after a paragraph
 * with a bottom border (the last of a run of paragraphs with the same border, which Word draws as
 * one line) and in place of a horizontal-line shape. A paragraph left without text goes. Returns
 * null when the document has neither.
 */
export function markDrawnSceneBreaks(documentXml: string): string | null {
  if (!documentXml.includes("pBdr") && !/o:hr="(t|true)"/.test(documentXml)) return null;
  const doc = new DOMParser().parseFromString(documentXml, "application/xml");
  if (doc.getElementsByTagName("parsererror").length > 0) return null;
  const paragraphs = Array.from(doc.getElementsByTagNameNS(W, "p"));
  let changed = false;
  for (const paragraph of paragraphs) {
    const rules = horizontalRules(paragraph);
    const border = bottomBorder(paragraph);
    let isBreak = rules.length > 0;
    if (border !== "") {
      const next = paragraph.nextElementSibling;
      const sameGroup =
        next && next.namespaceURI === W && next.localName === "p" && bottomBorder(next) === border;
      if (!sameGroup) isBreak = true;
    }
    if (!isBreak) continue;
    for (const rule of rules) {
      // The shape sits in a w:pict (or mc:AlternateContent) inside a run: the run goes with it.
      let run: Element | null = rule;
      while (run && !(run.namespaceURI === W && run.localName === "r")) run = run.parentElement;
      (run ?? rule).remove();
    }
    const marker = doc.createElementNS(W, "w:p");
    const run = doc.createElementNS(W, "w:r");
    const text = doc.createElementNS(W, "w:t");
    text.textContent = "***";
    run.appendChild(text);
    marker.appendChild(run);
    paragraph.parentNode!.insertBefore(marker, paragraph.nextSibling);
    if (!hasText(paragraph)) paragraph.remove();
    changed = true;
  }
  return changed ? new XMLSerializer().serializeToString(doc) : null;
}

/**
 * Word's own marks and those LibreOffice writes as styles: its italic and bold are the character
 * styles "Emphasis" and "Strong", its block quotes the paragraph style "Quotations". Underline
 * is kept too (the editor has it); mammoth's default map is still applied after these.
 */
const STYLE_MAP = [
  "u => u",
  "r[style-name='Emphasis'] => em",
  "r[style-name='Strong'] => strong",
  "r[style-name='Strong Emphasis'] => strong",
  "p[style-name='Quotations'] => blockquote > p:fresh",
  "p[style-name='Quote'] => blockquote > p:fresh",
  "p[style-name='Intense Quote'] => blockquote > p:fresh",
  "p[style-name='Block Text'] => blockquote > p:fresh",
];

/** The document without its pictures, and how many there were. */
function withoutImages(document: MammothElement): { document: MammothElement; dropped: number } {
  let dropped = 0;
  const walk = (element: MammothElement): MammothElement => {
    if (!element.children) return element;
    const children: MammothElement[] = [];
    for (const c of element.children) {
      if (c.type === "image") dropped += 1;
      else children.push(walk(c));
    }
    return { ...element, children };
  };
  return { document: walk(document), dropped };
}

export async function docxToHtml(
  bytes: ArrayBuffer,
): Promise<{ html: string; droppedImages: number }> {
  let files: Unzipped;
  try {
    files = unzipSync(new Uint8Array(bytes));
  } catch {
    throw new NotAWordDocumentError();
  }
  const documentPart = files[DOCUMENT_PART];
  if (!documentPart) throw new NotAWordDocumentError();
  let input = bytes;
  const marked = markDrawnSceneBreaks(strFromU8(documentPart));
  if (marked !== null) {
    files[DOCUMENT_PART] = strToU8(marked);
    const zipped = zipSync(files, { level: 0 });
    input = zipped.buffer.slice(
      zipped.byteOffset,
      zipped.byteOffset + zipped.byteLength,
    ) as ArrayBuffer;
  }
  let droppedImages = 0;
  const result = await mammoth.convertToHtml(
    { arrayBuffer: input },
    {
      styleMap: STYLE_MAP,
      transformDocument: (document) => {
        const { document: kept, dropped } = withoutImages(document);
        droppedImages = dropped;
        return kept;
      },
    },
  );
  return { html: result.value, droppedImages };
}
