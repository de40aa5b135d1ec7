// The book header's "Save Checkpoint" and "Checkpoints": both open the checkpoints dialog (its
// code, with the diff library, loads on the first click).
import { Bookmark, GitCompare } from "lucide-react";
import { lazy, Suspense, useState } from "react";
import { Button } from "@/shared/ui/button";

const CheckpointsDialog = lazy(() =>
  import("./CheckpointsDialog").then((m) => ({ default: m.CheckpointsDialog })),
);

export function BookCheckpointButtons({
  bookId,
  canWrite,
  compact = false,
}: {
  bookId: string;
  canWrite: boolean;
  /** Icons only (narrow windows). */
  compact?: boolean;
}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      {canWrite && (
        <Button
          variant="ghost"
          size={compact ? "icon" : "default"}
          aria-label="Save Checkpoint"
          title="Save Checkpoint"
          onClick={() => setOpen(true)}
        >
          <Bookmark aria-hidden="true" />
          {!compact && "Save Checkpoint"}
        </Button>
      )}
      <Button
        variant="ghost"
        size={compact ? "icon" : "default"}
        aria-label="Checkpoints"
        title="Checkpoints"
        onClick={() => setOpen(true)}
      >
        <GitCompare aria-hidden="true" />
        {!compact && "Checkpoints"}
      </Button>
      {open && (
        <Suspense fallback={null}>
          <CheckpointsDialog
            open={open}
            onOpenChange={setOpen}
            bookId={bookId}
            canWrite={canWrite}
          />
        </Suspense>
      )}
    </>
  );
}
