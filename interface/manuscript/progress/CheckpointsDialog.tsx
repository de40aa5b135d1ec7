// "Checkpoints": named copies of the whole book. Saving one copies every section at once; the
// list shows each with its total words; a checkpoint compares with today and restores one
// section or the whole book (the book as it is is checkpointed first, so a restore can be undone).
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { logger } from "@/core/logging";
import { notify, notifyError } from "@/core/notices";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { structureKeys } from "../data/keys";
import { CheckpointComparison } from "./CheckpointComparison";
import { SECTIONS_RESTORED_EVENT } from "./events";
import { defaultCheckpointName, MAX_CHECKPOINT_NAME, versionTime } from "./format";
import { progressKeys } from "./keys";
import { progressService, type Checkpoint, type CheckpointCopy } from "./progressService";

type PendingRestore =
  | { kind: "book"; checkpoint: Checkpoint }
  | { kind: "section"; checkpoint: Checkpoint; copy: CheckpointCopy };

export function CheckpointsDialog({
  open,
  onOpenChange,
  bookId,
  canWrite,
  service = progressService,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  bookId: string;
  canWrite: boolean;
  service?: typeof progressService;
}) {
  const queryClient = useQueryClient();
  const [name, setName] = useState(() => defaultCheckpointName(new Date()));
  const [comparing, setComparing] = useState<Checkpoint | null>(null);
  const [pending, setPending] = useState<PendingRestore | null>(null);

  const list = useQuery({
    queryKey: progressKeys.checkpoints(bookId),
    queryFn: ({ signal }) => service.listCheckpoints(bookId, signal),
    enabled: open,
  });

  const reload = () =>
    Promise.all([
      queryClient.invalidateQueries({ queryKey: progressKeys.checkpoints(bookId) }),
      queryClient.invalidateQueries({ queryKey: progressKeys.bookSections(bookId) }),
      queryClient.invalidateQueries({ queryKey: structureKeys.all(bookId) }),
    ]);

  const save = useMutation({
    mutationFn: (checkpointName: string) => service.createCheckpoint(bookId, checkpointName),
    onSuccess: (checkpoint) => {
      notify.success("Checkpoint saved", {
        description: `"${checkpoint.name}" holds ${checkpoint.section_count} sections.`,
      });
      setName(defaultCheckpointName(new Date()));
      void reload();
    },
    onError: (error) => {
      logger.error("Error saving checkpoint:", error);
      notifyError(error, "Failed to save checkpoint");
    },
  });

  const restore = useMutation({
    mutationFn: (p: PendingRestore) =>
      service.restoreCheckpoint(p.checkpoint.id, p.kind === "section" ? p.copy.id : undefined),
    onSuccess: (result) => {
      const count = result.restored + result.recreated;
      notify.success("Checkpoint restored", {
        description:
          `${count} ${count === 1 ? "section" : "sections"} restored.` +
          (result.skipped > 0
            ? ` ${result.skipped} could not return: their chapter is gone.`
            : "") +
          " The text before the restore is saved as a checkpoint.",
      });
      window.dispatchEvent(new CustomEvent(SECTIONS_RESTORED_EVENT, { detail: { bookId } }));
      setPending(null);
      void reload();
    },
    onError: (error) => {
      logger.error("Error restoring checkpoint:", error);
      notifyError(error, "Failed to restore checkpoint");
      setPending(null);
    },
  });

  const handleSave = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = name.trim();
    if (trimmed === "") {
      notify.error("Error", { description: "A checkpoint needs a name." });
      return;
    }
    save.mutate(trimmed);
  };

  let body;
  if (comparing) {
    body = (
      <div className="space-y-3">
        <Button variant="ghost" size="sm" onClick={() => setComparing(null)}>
          ← All checkpoints
        </Button>
        <p className="text-sm font-medium">
          “{comparing.name}” ({versionTime(comparing.created_at)}) compared with today
        </p>
        <CheckpointComparison
          checkpoint={comparing}
          canRestore={canWrite}
          onRestoreSection={(copy) => setPending({ kind: "section", checkpoint: comparing, copy })}
          onRestoreBook={() => setPending({ kind: "book", checkpoint: comparing })}
          service={service}
        />
      </div>
    );
  } else if (list.isPending) {
    body = <p className="text-sm text-muted-foreground">Loading checkpoints...</p>;
  } else if (list.isError) {
    body = (
      <p role="alert" className="text-sm text-destructive">
        Error loading checkpoints: {messageOf(list.error, "Failed to load checkpoints")}
      </p>
    );
  } else if (list.data.length === 0) {
    body = <p className="text-sm text-muted-foreground">No checkpoints saved yet</p>;
  } else {
    body = (
      <ul className="max-h-[50vh] space-y-2 overflow-y-auto" aria-label="Checkpoints">
        {list.data.map((c) => (
          <li
            key={c.id}
            className="flex items-center gap-3 rounded-md border border-border p-3"
            data-testid="checkpoint-row"
          >
            <div className="min-w-0 flex-1">
              <p className="truncate text-sm font-medium">{c.name}</p>
              <p className="text-xs text-muted-foreground">
                {versionTime(c.created_at)} · {c.word_count.toLocaleString()} words ·{" "}
                {c.section_count} sections
              </p>
            </div>
            <Button variant="outline" size="sm" onClick={() => setComparing(c)}>
              Compare
            </Button>
            {canWrite && (
              <Button
                variant="outline"
                size="sm"
                onClick={() => setPending({ kind: "book", checkpoint: c })}
              >
                Restore
              </Button>
            )}
          </li>
        ))}
      </ul>
    );
  }

  return (
    <>
      <Dialog
        open={open}
        onOpenChange={onOpenChange}
        title="Checkpoints"
        description="Named copies of the whole book. Compare one with today or bring it back."
        closeButton
        className="max-w-3xl"
        busy={save.isPending || restore.isPending}
      >
        {canWrite && !comparing && (
          <form className="flex gap-2" onSubmit={handleSave}>
            <input
              aria-label="Checkpoint name"
              className="min-w-0 flex-1 rounded-md border border-input bg-background px-3 text-sm"
              maxLength={MAX_CHECKPOINT_NAME}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <Button type="submit" disabled={save.isPending}>
              {save.isPending ? "Saving..." : "Save Checkpoint"}
            </Button>
          </form>
        )}
        <div className="max-h-[65vh] overflow-y-auto">{body}</div>
      </Dialog>
      <Dialog
        open={pending !== null}
        onOpenChange={(next) => !next && setPending(null)}
        title={pending?.kind === "section" ? "Restore this section?" : "Restore this checkpoint?"}
        description={
          pending?.kind === "section"
            ? `“${pending.copy.section_title ?? "Untitled"}” gets the text it had in “${pending.checkpoint.name}”. The book as it is now is saved as a checkpoint first, so you can undo this.`
            : pending
              ? `Every section of “${pending.checkpoint.name}” gets back the text it had then; sections written since stay. The book as it is now is saved as a checkpoint first, so you can undo this.`
              : undefined
        }
        busy={restore.isPending}
      >
        <DialogFooter>
          <Button variant="outline" disabled={restore.isPending} onClick={() => setPending(null)}>
            Cancel
          </Button>
          <Button disabled={restore.isPending} onClick={() => pending && restore.mutate(pending)}>
            {restore.isPending ? "Restoring..." : "Restore"}
          </Button>
        </DialogFooter>
      </Dialog>
    </>
  );
}
