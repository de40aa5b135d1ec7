// Creating a book from a read manuscript: the book, its chapters and their sections go to the
// backend in one call (import_manuscript), which writes them in one transaction, so a failed
// import leaves no half book behind and a retry does not make a second one.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useNavigate } from "react-router";
import type { BackendClient } from "@/core/backend";
import { getBackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { messageOf, raise, ServiceError } from "@/shared/errors";
import type { ParsedManuscript } from "../import/types";
import { addImportToTodaysBaseline } from "../progress/importBaseline";
import type { BookType } from "../model/types";
import { ownsOnlyOneBook, recordBookCreated, reloadBookLists } from "./creation";

export interface ImportRequest {
  manuscript: ParsedManuscript;
  title: string;
  author: string;
  bookType: BookType;
  seriesId?: string;
  createNewSeries?: { name: string };
}

export interface ImportResult {
  book: { id: string; title: string };
  chapterCount: number;
  sectionCount: number;
}

/**
 * Writes an imported book in one backend call and reports each step's text through
 * `onProgress`: the step texts go out with the request. Rows are numbered from 1 in detected
 * order. The backend writes all of it or none of it, so a failure needs no clean-up.
 */
export async function writeImportedBook(
  userId: string,
  request: ImportRequest,
  onProgress: (text: string) => void,
  client: () => BackendClient = getBackendClient,
): Promise<ImportResult> {
  const { chapters } = request.manuscript;
  const title = request.title.trim() || request.manuscript.suggestedTitle || "Untitled Book";
  const author = request.author.trim();
  onProgress("Creating book...");
  // No series_order: the backend puts the book after the series' last one inside the same
  // transaction, so two imports into one series cannot take the same place.
  const book = {
    user_id: userId,
    title,
    author: author ? author : null,
    book_type: request.bookType,
    status: "planning",
    series_id: request.createNewSeries ? null : (request.seriesId ?? null),
  };
  const rows = chapters.map((c) => ({
    title: c.title,
    status: "draft",
    sections: c.sections.map((s, j) => ({
      title: s.title || `Scene ${j + 1}`,
      word_count: s.wordCount,
      content: { html: s.htmlContent },
      status: "draft",
    })),
  }));
  const sectionCount = rows.reduce((n, c) => n + c.sections.length, 0);
  onProgress(`Importing ${chapters.length} chapters...`);
  // Awaiting the builder sends the request; the next step's text shows while it is on its way.
  const pending = Promise.resolve(
    client().rpc("import_manuscript", {
      p_book: book,
      p_chapters: rows,
      p_series: request.createNewSeries ? { name: request.createNewSeries.name.trim() } : null,
    }),
  );
  onProgress("Importing scenes & content...");
  const { data, error } = await pending;
  raise(error);
  if (typeof data !== "string") throw new ServiceError("The book was not saved");
  return { book: { id: data, title }, chapterCount: chapters.length, sectionCount };
}

/**
 * The import as the dialog runs it: progress text, busy flag, usage events, the notice, the
 * reloaded lists and the editor of the new book. Failures show "Import failed" and are raised
 * to the dialog, which stays open.
 */
export function useImportManuscript(userId: string) {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const [importProgress, setImportProgress] = useState("");
  const mutation = useMutation({
    retry: 0,
    mutationFn: async (request: ImportRequest): Promise<ImportResult> => {
      setImportProgress("Preparing book...");
      if (!userId) throw new ServiceError("You must be logged in to import a manuscript.");
      const result = await writeImportedBook(userId, request, setImportProgress);
      // Imported text was written before today: it joins the day's baseline, not its count.
      await addImportToTodaysBaseline(userId, result.book.id);
      setImportProgress("Finalizing writing workspace...");
      await reloadBookLists(queryClient, userId);
      const { manuscript } = request;
      recordBookCreated(
        userId,
        {
          bookType: request.bookType,
          method: "import",
          seriesLinked: Boolean(request.seriesId || request.createNewSeries),
        },
        await ownsOnlyOneBook(userId),
        {
          chapter_count: result.chapterCount,
          section_count: result.sectionCount,
          total_word_count: manuscript.totalWordCount,
        },
      );
      notify.success("Manuscript imported!", {
        description: `"${result.book.title}" created with ${result.chapterCount} chapters (${manuscript.totalWordCount.toLocaleString()} words).`,
      });
      void navigate(`/app/book/${result.book.id}`);
      return result;
    },
    onError: (error) => {
      logger.error("Error importing manuscript:", error);
      notify.error("Import failed", {
        description: messageOf(
          error,
          "An unexpected error occurred while importing your manuscript.",
        ),
      });
    },
    onSettled: () => setImportProgress(""),
  });
  return {
    importManuscript: mutation.mutateAsync,
    importProgress,
    isImporting: mutation.isPending,
  };
}
