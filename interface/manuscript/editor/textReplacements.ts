// Replacing passages of a document's text, as a review's accepted suggestions do: each passage is
// looked for inside one text node (a run of text with the same marks, between two tags of the
// HTML), its first occurrence in document order, and the replacement goes in as text with that
// node's marks, so it can never add markup, split a tag or cut through a comment anchor.
import { Fragment, type Mark, type Node as ProseMirrorNode } from "@tiptap/pm/model";
import type { EditorState, Transaction } from "@tiptap/pm/state";

export interface TextReplacement {
  original: string;
  suggested: string;
}

interface TextRun {
  /** Its text as the replacements so far left it. */
  text: string;
  marks: readonly Mark[];
  changed: boolean;
  /** The top-level block it lies in. */
  block: number;
}

/** `node` with its text nodes taken in turn from `next` (the same node when none changed). */
function rebuilt(node: ProseMirrorNode, next: () => TextRun): ProseMirrorNode {
  const children: ProseMirrorNode[] = [];
  let changed = false;
  node.forEach((child) => {
    let copy: ProseMirrorNode | null = child;
    if (child.isText) {
      const run = next();
      if (run.changed) {
        changed = true;
        copy = run.text === "" ? null : node.type.schema.text(run.text, run.marks);
      }
    } else if (!child.isLeaf) {
      copy = rebuilt(child, next);
      changed ||= copy !== child;
    }
    if (copy) children.push(copy);
  });
  // Adjacent text nodes with the same marks are joined, as the editor keeps them.
  return changed ? node.copy(Fragment.fromArray(children)) : node;
}

/**
 * Applies the replacements in turn, each to the text the ones before produced, in one
 * transaction (not dispatched): the text nodes are collected in one pass over the document, the
 * blocks that changed are built once each, and they go in as one step, the blocks between them
 * kept as they are. `applied[i]` tells whether the passage of `replacements[i]` was found.
 */
export function replaceInTextNodes(
  state: EditorState,
  replacements: readonly TextReplacement[],
): { tr: Transaction; applied: boolean[] } {
  const { doc } = state;
  const runs: TextRun[] = [];
  doc.forEach((top, _offset, block) => {
    top.descendants((node) => {
      if (node.isText)
        runs.push({ text: node.text ?? "", marks: node.marks, changed: false, block });
      return true;
    });
  });
  const applied = replacements.map(({ original, suggested }) => {
    if (original === "") return false;
    const run = runs.find((r) => r.text.includes(original));
    if (!run) return false;
    const at = run.text.indexOf(original);
    run.text = run.text.slice(0, at) + suggested + run.text.slice(at + original.length);
    run.changed = true;
    return true;
  });

  const tr = state.tr;
  const changed = runs.filter((r) => r.changed);
  if (changed.length === 0) return { tr, applied };
  const first = changed[0]!.block;
  const last = changed[changed.length - 1]!.block;
  let from = 0;
  for (let i = 0; i < first; i++) from += doc.child(i).nodeSize;
  let to = from;
  const blocks: ProseMirrorNode[] = [];
  let next = runs.findIndex((r) => r.block === first);
  for (let i = first; i <= last; i++) {
    const block = doc.child(i);
    to += block.nodeSize;
    blocks.push(rebuilt(block, () => runs[next++]!));
  }
  tr.replaceWith(from, to, Fragment.fromArray(blocks));
  return { tr, applied };
}
