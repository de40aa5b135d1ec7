import { useQuery } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { displayName, profileQuery } from "@/core/session/data/profile";
import { logger } from "@/core/logging";
import { Badge } from "@/shared/ui/badge";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { Select, TextField } from "@/shared/ui/field";
import { useImportManuscript } from "../data/importManuscript";
import { seriesOptionsQuery } from "../data/queries";
import { countLabel } from "../model/genreTemplates";
import type { BookType } from "../model/types";
import { BookTypeChoice } from "../components/BookTypeChoice";
import { readManuscript } from "./readManuscript";
import type { ParsedManuscript, SplitMode } from "./types";

const SPLIT_MODES: readonly [SplitMode, string][] = [
  ["auto", 'Automatic (Headings + "Chapter" pattern)'],
  ["heading1", "Heading 1 (H1 tags only)"],
  ["chapter_pattern", 'Regex Pattern ("Chapter 1", "Prologue", etc.)'],
  ["none", "Do not split (Import as single Chapter)"],
];
const NEW_SERIES = "__new__";

function Summary({ label, value }: { label: string; value: number }) {
  return (
    <div className="rounded-md bg-muted p-3 text-center">
      <div className="text-xl font-semibold">{value.toLocaleString()}</div>
      <div className="text-xs text-muted-foreground">{label}</div>
    </div>
  );
}

/**
 * The review of a read manuscript before it becomes a book: the counts, the book's fields, the
 * split mode (which reads the file again) and the detected chapters.
 */
export function ImportManuscriptDialog({
  file,
  manuscript: initial,
  userId,
  onClose,
}: {
  file: File;
  manuscript: ParsedManuscript;
  userId: string;
  onClose: () => void;
}) {
  const [manuscript, setManuscript] = useState(initial);
  const [title, setTitle] = useState(initial.suggestedTitle);
  const [author, setAuthor] = useState<string | null>(initial.suggestedAuthor || null);
  const [bookType, setBookType] = useState<BookType>("fiction");
  const [series, setSeries] = useState("");
  const [newSeriesName, setNewSeriesName] = useState("");
  const [mode, setMode] = useState<SplitMode>("auto");
  const [rereading, setRereading] = useState(false);

  const seriesList = useQuery(seriesOptionsQuery(userId));
  const profileName = useQuery({
    ...profileQuery(userId || null),
    enabled: userId !== "",
    select: (profile) => displayName(profile),
  });
  const authorValue = author ?? profileName.data ?? "";
  const { importManuscript, importProgress, isImporting } = useImportManuscript(userId);

  const sectionCount = manuscript.chapters.reduce((n, c) => n + c.sections.length, 0);

  const handleModeChange = async (next: SplitMode) => {
    setMode(next);
    setRereading(true);
    try {
      setManuscript(await readManuscript(file, next));
    } catch (error) {
      logger.error("Failed to re-parse with split mode:", error);
    } finally {
      setRereading(false);
    }
  };

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    if (!title.trim() || rereading || isImporting) return;
    const newSeries = series === NEW_SERIES && newSeriesName.trim() ? newSeriesName.trim() : null;
    try {
      await importManuscript({
        manuscript,
        title,
        author: authorValue,
        bookType,
        seriesId: series && series !== NEW_SERIES ? series : undefined,
        createNewSeries: newSeries ? { name: newSeries } : undefined,
      });
      onClose();
    } catch {
      // "Import failed" has been shown; the dialog stays open for another try.
    }
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !isImporting) onClose();
      }}
      title="Import Manuscript"
      description="Review detected chapters and configure your new book before importing."
      className="max-h-screen max-w-2xl overflow-y-auto"
    >
      <form className="space-y-4" onSubmit={(e) => void handleSubmit(e)}>
        <div className="grid grid-cols-3 gap-3">
          <Summary label="Word Count" value={manuscript.totalWordCount} />
          <Summary label="Chapters Detected" value={manuscript.chapters.length} />
          <Summary label="Scenes / Sections" value={sectionCount} />
        </div>
        {manuscript.droppedImages > 0 && (
          <p
            role="note"
            className="rounded-md bg-amber-100 p-3 text-sm text-amber-800 dark:bg-amber-950 dark:text-amber-200"
          >
            {countLabel(manuscript.droppedImages, "picture")} in the document{" "}
            {manuscript.droppedImages === 1 ? "was" : "were"} left out: the editor keeps text only.
          </p>
        )}
        <div className="grid gap-4 sm:grid-cols-2">
          <label className="block space-y-1.5 text-sm font-medium">
            <span>Book Title *</span>
            <TextField
              value={title}
              placeholder="Title of your book"
              onChange={(e) => setTitle(e.target.value)}
            />
          </label>
          <label className="block space-y-1.5 text-sm font-medium">
            <span>Author Name</span>
            <TextField
              value={authorValue}
              placeholder="Author or Pen Name"
              onChange={(e) => setAuthor(e.target.value)}
            />
          </label>
        </div>
        <BookTypeChoice
          legend="Book Type"
          name="import-book-type"
          value={bookType}
          onChange={setBookType}
        />
        <label className="block space-y-1.5 text-sm font-medium">
          <span>Series (Optional)</span>
          <Select value={series} onChange={(e) => setSeries(e.target.value)}>
            <option value="">Standalone book</option>
            <option value={NEW_SERIES}>+ Create New Series</option>
            {(seriesList.data ?? []).map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </Select>
        </label>
        {series === NEW_SERIES && (
          <label className="block space-y-1.5 text-sm font-medium">
            <span>New Series Name</span>
            <TextField
              value={newSeriesName}
              placeholder="e.g., The Elysium Trilogy"
              onChange={(e) => setNewSeriesName(e.target.value)}
            />
          </label>
        )}
        <label className="block space-y-1.5 text-sm font-medium">
          <span>Chapter Splitting Detection</span>
          <Select
            value={mode}
            disabled={rereading || isImporting}
            onChange={(e) => void handleModeChange(e.target.value as SplitMode)}
          >
            {SPLIT_MODES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </Select>
          {rereading && (
            <span role="status" className="text-xs text-muted-foreground">
              Updating...
            </span>
          )}
        </label>
        <section aria-label="Detected chapters" className="space-y-2">
          <h3 className="text-sm font-medium">Detected Chapters ({manuscript.chapters.length})</h3>
          <ol className="max-h-60 overflow-y-auto rounded-md border border-border">
            {manuscript.chapters.map((chapter, i) => (
              <li
                key={chapter.id}
                className="flex items-center gap-3 border-b border-border px-3 py-2 text-sm"
              >
                <span className="font-mono text-muted-foreground">
                  {String(i + 1).padStart(2, "0")}
                </span>
                <span className="flex-1 truncate">{chapter.title}</span>
                <Badge>{countLabel(chapter.sections.length, "scene")}</Badge>
                <span className="text-muted-foreground">
                  {chapter.totalWordCount.toLocaleString()} w
                </span>
              </li>
            ))}
          </ol>
        </section>
        <DialogFooter>
          <Button type="button" variant="outline" disabled={isImporting} onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={!title.trim() || rereading || isImporting}>
            {isImporting ? importProgress || "Importing..." : "Create & Open Book"}
          </Button>
        </DialogFooter>
      </form>
    </Dialog>
  );
}
