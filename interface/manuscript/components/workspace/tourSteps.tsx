// The steps of the editor workspace's tour, in order, and the rule of which of them run.
import type { Step } from "react-joyride";

const STEPS: (Step & { target: string })[] = [
  {
    target: "#tour-structure-panel",
    title: "Your Book Structure",
    content: (
      <>
        Your book is organized into <strong>Parts</strong>, <strong>Chapters</strong>, and{" "}
        <strong>Sections</strong>. Parts group your chapters, and sections are where you actually
        write.
      </>
    ),
    placement: "right-start",
  },
  {
    target: "#tour-add-buttons",
    title: "Build Your Outline",
    content:
      "Use these buttons to add new parts and chapters. Every new chapter comes with a section ready for writing.",
    placement: "right-start",
  },
  {
    target: "#tour-tree-items",
    title: "Expand to Find Sections",
    content: (
      <>
        Click the <strong>arrow</strong> next to a part or chapter to expand it. Then click on a{" "}
        <strong>section</strong> to open it in the editor.
      </>
    ),
    placement: "right-start",
  },
  {
    target: "#tour-editor-area",
    title: "The Writing Space",
    content: (
      <>
        This is where you write. Calamo <strong>autosaves</strong> every few seconds — just write
        and don&apos;t worry about losing work.
      </>
    ),
    placement: "left",
  },
  {
    target: "#tour-writing-companion",
    title: "Plotloom",
    content: (
      <>
        Plan your story here — <strong>characters</strong>, <strong>plot arcs</strong>,{" "}
        <strong>locations</strong>, and <strong>timeline</strong>. It lives right next to your
        editor.
      </>
    ),
    placement: "left-start",
  },
  {
    target: "#tour-calamo-ai",
    title: "Your Writing Coach",
    content: (
      <>
        Stuck? Ask <strong>Calamo AI</strong> for help. It reads your book context and coaches you —
        without writing for you.
      </>
    ),
    placement: "top-end",
  },
];

/** The steps whose element is on screen; the assistant's only when its entry is shown. */
export function stepsOnScreen(root: ParentNode = document): Step[] {
  return STEPS.filter((step) => root.querySelector(step.target) !== null);
}

/** "{current} of {total}", the tour's progress beside its buttons. */
export function tourProgress(index: number, size: number): string {
  return `${index + 1} of ${size}`;
}
