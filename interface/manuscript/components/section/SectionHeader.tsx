import type React from "react";
// The section's header: the title field, the status badge, the word count, the save state and
// the status button.
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import type { SaveState } from "../../save/sectionSaver";
import { StatusBadge } from "../StatusBadge";

const STATUS_BUTTON: Record<string, string> = {
  draft: "Ready for Edit",
  ready_for_edit: "Ready for Review",
  ready_for_review: "Mark Complete",
  completed: "Reset to Draft",
};

const SAVE_TEXT: Record<SaveState, { text: string; className: string } | null> = {
  idle: null,
  saving: { text: "Saving...", className: "text-muted-foreground" },
  saved: { text: "Saved", className: "text-muted-foreground" },
  offline: { text: "Saved locally (Offline)", className: "font-medium text-amber-600" },
  error: { text: "Error", className: "text-red-600" },
};

export function SaveIndicator({ state }: { state: SaveState }) {
  const shown = SAVE_TEXT[state];
  return (
    <span
      role="status"
      data-testid="save-state"
      data-state={state}
      className={cn("text-sm", shown?.className)}
    >
      {shown?.text ?? ""}
    </span>
  );
}

export function SectionHeader({
  title,
  onTitleChange,
  status,
  words,
  saveState,
  canWrite,
  onStepStatus,
  actions,
}: {
  title: string;
  onTitleChange: (title: string) => void;
  status: string;
  words: number;
  saveState: SaveState;
  canWrite: boolean;
  onStepStatus: () => void;
  /** The section's own actions ("Save Version", "History"), for authors who may write. */
  actions?: React.ReactNode;
}) {
  return (
    <div className="space-y-2 border-b border-border px-6 py-4">
      <input
        aria-label="Title of this section"
        value={title}
        readOnly={!canWrite}
        onChange={(event) => onTitleChange(event.target.value)}
        placeholder="Section Title"
        className="w-full border-none bg-transparent font-serif text-3xl font-bold outline-none placeholder:text-muted-foreground"
      />
      <div className="flex flex-wrap items-center gap-3">
        <StatusBadge status={status} size="md" />
        <span className="text-sm text-muted-foreground" data-testid="section-words">
          {words.toLocaleString()} words
        </span>
        <SaveIndicator state={saveState} />
        {canWrite && (
          <div className="ml-auto flex flex-wrap items-center gap-2">
            {actions}
            <Button variant="outline" size="sm" onClick={onStepStatus}>
              {STATUS_BUTTON[status] ?? "Update Status"}
            </Button>
          </div>
        )}
      </div>
    </div>
  );
}
