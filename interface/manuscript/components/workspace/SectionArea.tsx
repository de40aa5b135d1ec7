// The middle of the workspace: the open section, or the way to open one.
import { BookOpen } from "lucide-react";
import { SectionPane, type SectionPaneProps } from "../section/SectionPane";

/** A short line for a blank page, until the day's encouragement arrives. */
const DEFAULT_LINE = "The first draft is just you telling yourself the story.";

export function SectionArea({
  sectionId,
  ...pane
}: { sectionId: string | null } & Omit<SectionPaneProps, "sectionId">) {
  if (!sectionId) {
    return (
      <div className="mx-auto flex max-w-md flex-col items-center gap-4 px-4 py-16 text-center">
        <BookOpen className="size-10 text-muted-foreground" aria-hidden="true" />
        <h2 className="font-serif text-2xl font-bold">Let&apos;s get started</h2>
        <p className="text-muted-foreground">
          Select a section from the sidebar to open it in the editor.
        </p>
        <ol className="space-y-3 text-left text-sm">
          <li>
            <strong>1. Expand a part</strong>
            <p className="text-muted-foreground">
              Click the arrow next to a part in the sidebar to reveal its chapters and sections.
            </p>
          </li>
          <li>
            <strong>2. Click on a section</strong>
            <p className="text-muted-foreground">
              Each chapter has sections — click one to open it here and start writing.
            </p>
          </li>
        </ol>
        <p className="text-sm text-muted-foreground">Use the structure panel on the left</p>
        <p className="text-sm italic text-muted-foreground">{DEFAULT_LINE}</p>
      </div>
    );
  }
  // Keyed by the section: leaving one unmounts its pane, which saves what is pending at once.
  return <SectionPane key={sectionId} sectionId={sectionId} {...pane} />;
}
