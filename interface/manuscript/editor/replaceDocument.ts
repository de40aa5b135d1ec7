import type { Editor } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";

/**
 * Puts new HTML into the editor as a fresh document: no change is reported, and the undo
 * history starts again so that Undo can never bring back another section's text.
 */
export function replaceDocument(editor: Editor, html: string): void {
  editor.commands.setContent(html, { emitUpdate: false });
  const { doc, plugins } = editor.state;
  editor.view.updateState(EditorState.create({ doc, plugins }));
  // The state was swapped outside a transaction; an empty one lets the toolbar read it again.
  editor.view.dispatch(
    editor.state.tr.setMeta("addToHistory", false).setMeta("preventUpdate", true),
  );
}
