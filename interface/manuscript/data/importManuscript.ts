// Creating a book from a read manuscript: the book, its chapters in one ordered insert, and their
// sections in batches. An import that fails part-way takes its book back out, so it leaves no
// half book behind and a retry does not make a second one.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useNavigate } from "react-router";
import type { SupabaseClient } from "@supabase/supabase-js";
import { getBackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { messageOf, raise, ServiceError } from "@/shared/errors";
import type { ParsedManuscript } from "../import/types";
import type { Book, BookType } from "../model/types";
import { createBookService } from "./bookService";
import { ownsOnlyOneBook, recordBookCreated, reloadBookLists } from "./creation";

/** Sections go to the backend this many at a time. */
export const SECTION_BATCH = 50;

export interface ImportRequest {
  manuscript: ParsedManuscript;
  title: string;
  author: string;
  bookType: BookType;
  seriesId?: string;
  createNewSeries?: { name: string };
}

export interface ImportResult {
  book: Book;
  chapterCount: number;
  sectionCount: number;
}

/**
 * Writes an imported book and reports each step's text through `onProgress`. Rows are numbered
 * from 1 in detected order. On failure the new book is deleted (its chapters and sections go with
 * it) before the error is raised.
 */
export async function writeImportedBook(
  userId: string,
  request: ImportRequest,
  onProgress: (text: string) => void,
  client: () => SupabaseClient = getBackendClient,
): Promise<ImportResult> {
  const service = createBookService(client);
  onProgress("Creating book...");
  const book = await service.createBook(userId, {
    title: request.title.trim() || request.manuscript.suggestedTitle || "Untitled Book",
    author: request.author.trim() || undefined,
    bookType: request.bookType,
    seriesId: request.seriesId,
    createNewSeries: request.createNewSeries,
  });
  const { chapters } = request.manuscript;
  try {
    onProgress(`Importing ${chapters.length} chapters...`);
    const inserted = await client()
      .from("chapters")
      .insert(
        chapters.map((c, i) => ({
          book_id: book.id,
          title: c.title,
          order_index: i + 1,
          word_count: c.totalWordCount,
          status: "draft",
        })),
      )
      .select("id");
    raise(inserted.error);
    // The backend answers a bulk insert in the order given.
    const ids = ((inserted.data ?? []) as { id: string }[]).map((row) => row.id);
    if (ids.length !== chapters.length) throw new ServiceError("The chapters were not all saved");

    onProgress("Importing scenes & content...");
    const sections = chapters.flatMap((c, i) =>
      c.sections.map((s, j) => ({
        chapter_id: ids[i],
        title: s.title || `Scene ${j + 1}`,
        order_index: j + 1,
        word_count: s.wordCount,
        content: { html: s.htmlContent },
        status: "draft",
      })),
    );
    for (let start = 0; start < sections.length; start += SECTION_BATCH) {
      const { error } = await client()
        .from("sections")
        .insert(sections.slice(start, start + SECTION_BATCH));
      raise(error);
    }
    return { book, chapterCount: chapters.length, sectionCount: sections.length };
  } catch (error) {
    try {
      await service.deleteBook(book.id);
    } catch (cleanup) {
      logger.error("Could not remove the partly imported book:", cleanup);
    }
    throw error;
  }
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
