import { useState } from "react";
import SectionEditor from "../SectionEditor";

/** The section editor and, with `showPlain`, a plain contenteditable holding the same HTML. */
export function TestPage({ html, showPlain }: { html: string; showPlain: boolean }) {
  const [focusMode, setFocusMode] = useState(false);
  const [commented, setCommented] = useState<string | null>(null);
  const [clicked, setClicked] = useState<string | null>(null);
  return (
    <div className="flex h-screen flex-col gap-2 p-2">
      <label className="text-sm">
        <input
          type="checkbox"
          checked={focusMode}
          onChange={(event) => setFocusMode(event.target.checked)}
        />{" "}
        Focus mode
      </label>
      <p data-testid="comment-request" className="text-sm">
        {commented ?? ""}
      </p>
      <p data-testid="comment-click" className="text-sm">
        {clicked ?? "none"}
      </p>
      <div className="flex min-h-0 flex-1 gap-2">
        <div className="min-h-0 flex-1 overflow-y-auto" data-testid="editor-scroll">
          <SectionEditor
            sectionId="test-section"
            initialHtml={html}
            editable
            focusMode={focusMode}
            onChange={(next) => window.editorTestPage.changes.push(next)}
            onReady={(handle) => (window.editorTestPage.handle = handle)}
            onAddComment={(text) => setCommented(text)}
            onCommentClick={(id) => setClicked(id)}
          />
        </div>
        {showPlain && (
          <div className="min-h-0 flex-1 overflow-y-auto" data-testid="plain-scroll">
            <div
              data-testid="plain-editor"
              contentEditable
              suppressContentEditableWarning
              className="section-editor-text min-h-[500px] rounded-md border border-input px-6 py-4 font-serif text-lg leading-relaxed"
              dangerouslySetInnerHTML={{ __html: html }}
            />
          </div>
        )}
      </div>
    </div>
  );
}
