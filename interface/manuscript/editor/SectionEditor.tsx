import { EditorContent, useEditor } from "@tiptap/react";
import { memo, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { cn } from "@/shared/ui/cn";
import { sectionExtensions } from "./extensions";
import { replaceDocument } from "./replaceDocument";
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
 * section pane hears of every change through `onChange` and reaches the document through the
 * handle given to `onReady`. A new `sectionId` or `initialHtml` replaces the document without a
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
  // The editor is made once; its callbacks read the latest props through this ref.
  const callbacks = useRef({ onChange, onCommentClick });
  useLayoutEffect(() => {
    callbacks.current = { onChange, onCommentClick };
  });
  const extensions = useMemo(() => sectionExtensions({ placeholder }), [placeholder]);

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
      onUpdate: ({ editor: current }) => callbacks.current.onChange(current.getHTML()),
    },
    [extensions],
  );

  // A new section (or new text for this one, such as a restored version) replaces the document.
  const shown = useRef({ sectionId, initialHtml });
  useLayoutEffect(() => {
    const before = shown.current;
    if (before.sectionId === sectionId && before.initialHtml === initialHtml) return;
    shown.current = { sectionId, initialHtml };
    // A pane that hands the editor's own HTML back as the initial text changes nothing.
    if (before.sectionId === sectionId && initialHtml === editor.getHTML()) return;
    replaceDocument(editor, initialHtml);
  }, [editor, sectionId, initialHtml]);

  useEffect(() => {
    editor.setEditable(editable, false);
  }, [editor, editable]);

  useEffect(() => {
    if (!onReady) return;
    const handle: SectionEditorHandle = {
      getHtml: () => editor.getHTML(),
      setContent: (html) => replaceDocument(editor, html),
      focus: () => editor.commands.focus(),
      setComment: (commentId) => editor.chain().focus().setCommentAnchor(commentId).run(),
      unsetComment: (commentId) => editor.commands.unsetCommentAnchor(commentId),
    };
    onReady(handle);
  }, [editor, onReady]);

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
