// A page with nothing but a section editor and, beside it, a plain contenteditable holding the
// same HTML: the browser test drives the editor here, and the typing benchmark compares the two.
// It is built only by bench/interface/editor-page.mjs, never into the program.
import { Editor } from "@tiptap/core";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@/core/styles/app.css";
import { sectionExtensions } from "../extensions";
import type { SectionEditorHandle } from "../types";
import { generatedSection } from "./generatedSection";
import { TestPage } from "./TestPage";

interface TestPageApi {
  handle: SectionEditorHandle | null;
  changes: string[];
  /** The HTML the section editor gives back for the given HTML (a fresh, unmounted editor). */
  roundTrip(html: string): string;
}

declare global {
  interface Window {
    editorTestPage: TestPageApi;
  }
}

export function mountEditorTestPage(root: HTMLElement): void {
  const params = new URLSearchParams(window.location.search);
  const words = Number(params.get("words") ?? "0");
  const html = words > 0 ? generatedSection(words) : (params.get("html") ?? "<p></p>");
  window.editorTestPage = {
    handle: null,
    changes: [],
    roundTrip: (input) => {
      const editor = new Editor({
        extensions: sectionExtensions({ placeholder: "" }),
        content: input,
      });
      const output = editor.getHTML();
      editor.destroy();
      return output;
    },
  };
  createRoot(root).render(
    <StrictMode>
      <TestPage html={html} showPlain={params.has("plain")} />
    </StrictMode>,
  );
}
