// The section's header: the title field, the status badge, the word count, the save state, the
// section's actions and the status button. Below 768 px the actions and the status button move
// into a menu of the header ("Section actions").
import { Ellipsis } from "lucide-react";
import type React from "react";
import { useEffect, useId, useRef, useState } from "react";
import { useIsMobileWidth } from "@/core/platform";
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

/**
 * The header's actions: in a row on wide screens; below 768 px behind a "Section actions" button
 * that shows them as a list under it. The actions stay mounted either way (they own their
 * dialogs, which must outlive the list), only shown or hidden. The list closes when one of its
 * buttons is used, on Escape (the focus going back to the menu button) and on a press outside.
 */
function HeaderActions({ children }: { children: React.ReactNode }) {
  const narrow = useIsMobileWidth();
  const [open, setOpen] = useState(false);
  const expanded = narrow && open;
  const wrapper = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const listId = useId();

  useEffect(() => {
    if (!expanded) return;
    list.current?.querySelector<HTMLElement>("button:not(:disabled)")?.focus();
    const onPointer = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !wrapper.current?.contains(event.target)) {
        setOpen(false);
      }
    };
    document.addEventListener("pointerdown", onPointer);
    return () => document.removeEventListener("pointerdown", onPointer);
  }, [expanded]);

  return (
    <div
      ref={wrapper}
      className="relative ml-auto"
      onKeyDown={(event) => {
        if (expanded && event.key === "Escape") {
          event.stopPropagation();
          setOpen(false);
          menuButton.current?.focus();
        }
      }}
    >
      {narrow && (
        <Button
          ref={menuButton}
          variant="ghost"
          size="sm"
          aria-label="Section actions"
          title="Section actions"
          aria-expanded={open}
          aria-controls={listId}
          onClick={() => setOpen((o) => !o)}
        >
          <Ellipsis aria-hidden="true" />
        </Button>
      )}
      <div
        ref={list}
        id={listId}
        role={narrow ? "group" : undefined}
        aria-label={narrow ? "Section actions" : undefined}
        hidden={narrow && !open}
        data-testid="section-actions"
        onClick={(event) => {
          if (expanded && event.target instanceof Element && event.target.closest("button")) {
            setOpen(false);
          }
        }}
        className={cn(
          !narrow && "flex flex-wrap items-center gap-2",
          expanded &&
            "absolute right-0 top-full z-40 mt-1 flex min-w-48 flex-col items-stretch gap-1 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md [&_button]:justify-start",
          narrow && !open && "hidden",
        )}
      >
        {children}
      </div>
    </div>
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
          <HeaderActions>
            {actions}
            <Button variant="outline" size="sm" onClick={onStepStatus}>
              {STATUS_BUTTON[status] ?? "Update Status"}
            </Button>
          </HeaderActions>
        )}
      </div>
    </div>
  );
}
