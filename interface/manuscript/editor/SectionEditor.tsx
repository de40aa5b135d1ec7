import { EditorContent, useEditor } from "@tiptap/react";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { cn } from "@/shared/ui/cn";
import { type ChangeReporter, createChangeReporter } from "./changeReporter";
import { sectionExtensions } from "./extensions";
import { replaceDocument } from "./replaceDocument";
import { createDocumentSerializer } from "./serializer";
import { replaceInTextNodes } from "./textReplacements";
import { Toolbar } from "./Toolbar";
import type { SectionEditorHandle, SectionEditorProps } from "./types";
import "./editor.css";

export const DEFAULT_PLACEHOLDER = "Start writing your story...";

/** The comment anchor under a click, if any. */
function commentIdAt(target: EventTarget | null): string | null {
  if (!(target instanceof Element)) return null;
  return (
    target.closest("span.scribe-comment[data-comment-id]")?.getAttribute("data-comment-id") ?? null
  );
}

/**
 * The rich-text editor of one section. It owns the document while the section is open: the
 * section pane hears of every change through `onChange` (right after the frame that shows it,
 * see changeReporter.ts) and reaches the document at any time through the handle given to
 * `onReady`. A new `sectionId` or `initialHtml` replaces the document without a
 * change being reported, with a fresh undo history.
 */
function SectionEditor({
  sectionId,
  initialHtml,
  editable,
  focusMode = false,
  onChange,
  onReady,
  placeholder = DEFAULT_PLACEHOLDER,
  onAddComment,
  onCommentClick,
}: SectionEditorProps) {
  // The editor is made once; its callbacks read the latest props through this ref (updated
  // after a new document has replaced the old one, below).
  const callbacks = useRef({ onChange, onCommentClick });
  const reporter = useRef<ChangeReporter | null>(null);
  // Made once, with the first placeholder: new extensions would mean a new editor, and the text
  // typed so far would go with the old one.
  const [extensions] = useState(() => sectionExtensions({ placeholder }));

  const editor = useEditor(
    {
      extensions,
      content: initialHtml,
      editable,
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      editorProps: {
        attributes: {
          "data-testid": "section-editor",
          "aria-label": "Section text",
          "aria-multiline": "true",
          role: "textbox",
          // Each paragraph takes its direction from its own text (editor.css), and browsers do
          // not offer to translate an author's manuscript.
          dir: "auto",
          translate: "no",
          class: "section-editor-text notranslate",
        },
        handleClick: (_view, _pos, event) => {
          callbacks.current.onCommentClick?.(commentIdAt(event.target));
          return false;
        },
      },
      onUpdate: () => reporter.current?.changed(),
    },
    [extensions],
  );

  // The HTML and count of the document, re-serialising only the blocks an edit replaced.
  const serializer = useMemo(() => createDocumentSerializer(editor.schema), [editor]);

  useEffect(() => {
    const current = createChangeReporter(
      () => (editor.isDestroyed ? null : serializer.serialize(editor.state.doc)),
      ({ html, words }) => callbacks.current.onChange(html, words),
      () => (editor.isDestroyed ? null : editor.view.dom),
    );
    reporter.current = current;
    return () => {
      current.dispose();
      reporter.current = null;
    };
  }, [editor, serializer]);

  // A new section (or new text for this one, such as a restored version) replaces the document.
  // A change still waiting to be reported goes first, to the listener of the text it belongs to.
  const shown = useRef({ sectionId, initialHtml });
  useLayoutEffect(() => {
    const before = shown.current;
    // A destroyed editor (its replacement is on its way) has no document to replace.
    if (editor.isDestroyed) return;
    if (before.sectionId === sectionId && before.initialHtml === initialHtml) return;
    shown.current = { sectionId, initialHtml };
    reporter.current?.flush();
    // A pane that hands the editor's own HTML back as the initial text changes nothing.
    if (
      before.sectionId === sectionId &&
      initialHtml === serializer.serialize(editor.state.doc).html
    )
      return;
    replaceDocument(editor, initialHtml);
  }, [editor, serializer, sectionId, initialHtml]);
  useLayoutEffect(() => {
    callbacks.current = { onChange, onCommentClick };
  });

  useEffect(() => {
    editor.setEditable(editable, false);
  }, [editor, editable]);

  useEffect(() => {
    // The handle goes out with a live editor; a destroyed one is followed by its replacement.
    if (!onReady || editor.isDestroyed) return;
    const handle: SectionEditorHandle = {
      getHtml: () =>
        editor.isDestroyed
          ? shown.current.initialHtml
          : serializer.serialize(editor.state.doc).html,
      setContent: (html) => {
        reporter.current?.flush();
        replaceDocument(editor, html);
      },
      focus: () => editor.commands.focus(),
      prepareReplacements: (replacements) => {
        reporter.current?.flush();
        const before = editor.state.doc;
        const { tr, applied } = replaceInTextNodes(editor.state, replacements);
        // Only the blocks the replacements touched are serialised anew.
        const { html, words } = serializer.serialize(tr.doc);
        return {
          applied,
          html,
          words,
          commit: () => {
            if (editor.isDestroyed || !tr.docChanged) return;
            if (editor.state.doc === before) {
              editor.view.dispatch(tr.setMeta("preventUpdate", true));
            } else {
              reporter.current?.flush();
              replaceDocument(editor, html);
            }
          },
        };
      },
      setComment: (commentId) => editor.chain().focus().setCommentAnchor(commentId).run(),
      unsetComment: (commentId) => editor.commands.unsetCommentAnchor(commentId),
    };
    onReady(handle);
  }, [editor, serializer, onReady]);

  const handleAddComment = onAddComment
    ? () => {
        const { from, to, empty } = editor.state.selection;
        if (empty) return;
        const text = editor.state.doc.textBetween(from, to, " ");
        if (text.trim() !== "") onAddComment(text);
      }
    : undefined;

  return (
    <div
      className={cn(
        "section-editor rounded-md",
        focusMode
          ? "section-editor-focus"
          : "border border-input transition-shadow focus-within:border-ring focus-within:ring-2 focus-within:ring-ring/40",
      )}
      data-section-id={sectionId}
    >
      {!focusMode && editable && <Toolbar editor={editor} onAddComment={handleAddComment} />}
      <EditorContent
        editor={editor}
        className={cn("font-serif text-lg leading-relaxed", focusMode ? "p-0" : "px-6 py-4")}
      />
    </div>
  );
}

export default memo(SectionEditor);
