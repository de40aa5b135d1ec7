// The rich-text editor of a section, loaded with the editor's route, never with the first
// screen. Its props and handle are the editor module's contract.
import { lazy, type ComponentType } from "react";

export interface SectionEditorHandle {
  getHtml(): string;
  /** Replaces the text without calling onChange. */
  setContent(html: string): void;
  focus(): void;
}

export interface SectionEditorProps {
  sectionId: string;
  initialHtml: string;
  editable: boolean;
  focusMode?: boolean;
  onChange: (html: string) => void;
  onReady?: (handle: SectionEditorHandle) => void;
}

type EditorModule = { default: ComponentType<SectionEditorProps> };

// Looked up at build time: the build holds the editor's chunk when the module is there.
const modules = import.meta.glob<EditorModule>("../../editor/SectionEditor.tsx");
const load = Object.values(modules)[0];

/** The lazily loaded editor, or null in a build without it. */
export const LazySectionEditor = load ? lazy(load) : null;
