// The rich-text editor of a section, loaded with the editor's route, never with the first
// screen.
import { lazy } from "react";

export type {
  PreparedReplacements,
  SectionEditorHandle,
  SectionEditorProps,
} from "../../editor/types";
export type { TextReplacement } from "../../editor/textReplacements";

export const LazySectionEditor = lazy(() => import("@/manuscript/editor/SectionEditor"));
