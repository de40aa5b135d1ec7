// A checkpoint beside today's book: sections added, removed and changed, with a word-level diff
// of each changed section, and the buttons that restore one section or the whole book. Loaded
// with the dialog that shows it (it brings the diff library).
import { useQuery } from "@tanstack/react-query";
import { diffWords } from "diff";
import { useState } from "react";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { compareWithToday, readableText, type ChangedSection } from "./compare";
import { progressKeys } from "./keys";
import { progressService, type Checkpoint, type CheckpointCopy } from "./progressService";

function WordDiff({ before, after }: { before: string; after: string }) {
  const parts = diffWords(readableText(before), readableText(after));
  return (
    <p
      className="whitespace-pre-wrap rounded-md bg-muted/40 p-3 font-serif text-sm"
      data-testid="word-diff"
    >
      {parts.map((part, i) =>
        part.added ? (
          <ins
            key={i}
            className="bg-green-100 text-green-900 no-underline dark:bg-green-950 dark:text-green-100"
          >
            {part.value}
          </ins>
        ) : part.removed ? (
          <del key={i} className="bg-red-100 text-red-900 dark:bg-red-950 dark:text-red-100">
            {part.value}
          </del>
        ) : (
          <span key={i}>{part.value}</span>
        ),
      )}
    </p>
  );
}

function ChangedRow({
  change,
  canRestore,
  onRestoreSection,
}: {
  change: ChangedSection;
  canRestore: boolean;
  onRestoreSection: (copy: CheckpointCopy) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <li className="space-y-2 rounded-md border border-border p-3" data-testid="changed-section">
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate text-sm font-medium">
          {change.current.title}
          <span className="text-muted-foreground">
            {" "}
            · {(change.copy.word_count ?? 0).toLocaleString()} →{" "}
            {change.current.word_count.toLocaleString()} words
          </span>
        </span>
        <Button variant="ghost" size="sm" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? "Hide changes" : "Show changes"}
        </Button>
        {canRestore && (
          <Button variant="outline" size="sm" onClick={() => onRestoreSection(change.copy)}>
            Restore section
          </Button>
        )}
      </div>
      {open && <WordDiff before={change.before} after={change.after} />}
    </li>
  );
}

export function CheckpointComparison({
  checkpoint,
  canRestore,
  onRestoreSection,
  onRestoreBook,
  service = progressService,
}: {
  checkpoint: Checkpoint;
  canRestore: boolean;
  onRestoreSection: (copy: CheckpointCopy) => void;
  onRestoreBook: () => void;
  service?: Pick<typeof progressService, "checkpointCopies" | "currentSections">;
}) {
  const copies = useQuery({
    queryKey: progressKeys.checkpointCopies(checkpoint.id),
    queryFn: ({ signal }) => service.checkpointCopies(checkpoint.id, signal),
  });
  const today = useQuery({
    queryKey: progressKeys.bookSections(checkpoint.book_id),
    queryFn: ({ signal }) => service.currentSections(checkpoint.book_id, signal),
    staleTime: 0,
  });
  if (copies.isPending || today.isPending) {
    return <p className="text-sm text-muted-foreground">Comparing...</p>;
  }
  if (copies.isError || today.isError) {
    return (
      <p role="alert" className="text-sm text-destructive">
        {messageOf(copies.error ?? today.error, "Failed to load the checkpoint")}
      </p>
    );
  }
  const result = compareWithToday(copies.data, today.data);
  return (
    <div className="space-y-4" data-testid="checkpoint-comparison">
      <p className="text-sm">
        {result.changed.length} changed, {result.added.length} added, {result.removed.length}{" "}
        removed, {result.unchanged} unchanged since this checkpoint.
      </p>
      {result.changed.length > 0 && (
        <section className="space-y-2">
          <h3 className="text-sm font-semibold">Changed</h3>
          <ul className="space-y-2">
            {result.changed.map((change) => (
              <ChangedRow
                key={change.copy.id}
                change={change}
                canRestore={canRestore}
                onRestoreSection={onRestoreSection}
              />
            ))}
          </ul>
        </section>
      )}
      {result.added.length > 0 && (
        <section className="space-y-1">
          <h3 className="text-sm font-semibold">Added since</h3>
          <ul className="text-sm text-muted-foreground">
            {result.added.map((s) => (
              <li key={s.id}>
                {s.title} · {s.word_count.toLocaleString()} words
              </li>
            ))}
          </ul>
        </section>
      )}
      {result.removed.length > 0 && (
        <section className="space-y-1">
          <h3 className="text-sm font-semibold">Removed since</h3>
          <ul className="space-y-1 text-sm">
            {result.removed.map((copy) => (
              <li key={copy.id} className="flex items-center gap-2">
                <span className="min-w-0 flex-1 truncate text-muted-foreground">
                  {copy.section_title ?? "Untitled"}
                  {copy.chapter_title ? ` (${copy.chapter_title})` : ""} ·{" "}
                  {(copy.word_count ?? 0).toLocaleString()} words
                </span>
                {canRestore && (
                  <Button variant="outline" size="sm" onClick={() => onRestoreSection(copy)}>
                    Restore section
                  </Button>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}
      {canRestore && (
        <div className="flex justify-end">
          <Button onClick={onRestoreBook}>Restore whole book</Button>
        </div>
      )}
    </div>
  );
}
