// The middle of the workspace: the open section, or the way to open one.
import { BookOpen } from "lucide-react";

/** A short line for a blank page, until the day's encouragement arrives. */
const DEFAULT_LINE = "The first draft is just you telling yourself the story.";

export function SectionArea({ sectionId }: { sectionId: string | null }) {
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
  // The section editor (text, autosave, drafts) takes this place.
  return (
    <div className="p-6" data-testid="section-editor-placeholder" data-section-id={sectionId}>
      <p className="text-muted-foreground">The section editor opens here.</p>
    </div>
  );
}
