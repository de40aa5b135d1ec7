// The editor's HTML and word count for a document, kept up to date for the price of the blocks
// that changed. Serialising a 20,000-word section whole takes 5-30 ms (and counting its words
// a few more), which a keystroke cannot afford; an edit leaves every other top-level block the
// same node, so each block's HTML and count are kept with the node and only new nodes are
// serialised. The result equals `editor.getHTML()`: the top-level blocks are serialised one by
// one there too, and no mark spans two of them.
import {
  DOMSerializer,
  Fragment,
  type Node as ProseMirrorNode,
  type Schema,
} from "@tiptap/pm/model";
import { countWords } from "../model/countWords";

export interface SerializedDocument {
  html: string;
  /** `countWords(html)`: each block begins and ends with a tag, so the blocks' counts add up. */
  words: number;
}

export interface DocumentSerializer {
  serialize(doc: ProseMirrorNode): SerializedDocument;
}

/**
 * One block's HTML, as `getHTMLFromFragment` writes it: the DOM of the block, made in an inert
 * document (nothing in it loads or runs), read back through a container. The document and its
 * container are made once rather than for every block, which was most of the cost of a block.
 */
function blockWriter(schema: Schema): (block: ProseMirrorNode) => string {
  const dom = DOMSerializer.fromSchema(schema);
  let container: HTMLElement | null = null;
  return (block) => {
    container ??= document.implementation.createHTMLDocument().createElement("div");
    const inert = container.ownerDocument;
    container.appendChild(dom.serializeFragment(Fragment.from(block), { document: inert }));
    const html = container.innerHTML;
    container.replaceChildren();
    return html;
  };
}

export function createDocumentSerializer(schema: Schema): DocumentSerializer {
  const write = blockWriter(schema);
  let blocks = new WeakMap<ProseMirrorNode, SerializedDocument>();
  let last: { doc: ProseMirrorNode; result: SerializedDocument } | null = null;
  return {
    serialize(doc) {
      if (last?.doc === doc) return last.result;
      const next = new WeakMap<ProseMirrorNode, SerializedDocument>();
      const parts: string[] = [];
      let words = 0;
      doc.forEach((block) => {
        let done = blocks.get(block) ?? next.get(block);
        if (!done) {
          const html = write(block);
          done = { html, words: countWords(html) };
        }
        next.set(block, done);
        parts.push(done.html);
        words += done.words;
      });
      // Only the blocks of this document are kept: the old ones go with the old document.
      blocks = next;
      const result = { html: parts.join(""), words };
      last = { doc, result };
      return result;
    },
  };
}
