// The reading view's reads (the book, the reader's role, the manuscript in reading order) and
// its one write, a viewer's feedback on a section.
import { queryOptions, useMutation } from "@tanstack/react-query";
import { getBackendClient } from "@/core/backend";
import { raise } from "@/shared/errors";
import {
  readingOrder,
  type ReaderChapter,
  type ReaderPart,
  type ReaderSection,
  type ReaderSectionRow,
} from "./readingOrder";

export interface ReaderBook {
  id: string;
  title: string;
  author: string | null;
  user_id: string;
}

export const readerKeys = {
  book: (bookId: string) => ["book-reader", bookId] as const,
  role: (bookId: string, userId: string) => ["book-reader", bookId, "role", userId] as const,
  sections: (bookId: string) => ["book-reader", bookId, "sections"] as const,
};

/** The book, or null when it is missing or not readable by the user. */
export const readerBookQuery = (bookId: string) =>
  queryOptions({
    queryKey: readerKeys.book(bookId),
    queryFn: async ({ signal }): Promise<ReaderBook | null> => {
      const { data, error } = await getBackendClient()
        .from("books")
        .select("id, title, author, user_id")
        .eq("id", bookId)
        .abortSignal(signal)
        .maybeSingle();
      raise(error);
      return (data as ReaderBook | null) ?? null;
    },
  });

/** "owner", the collaborator row's role, or "none". */
export const readerRoleQuery = (book: ReaderBook | null | undefined, userId: string) =>
  queryOptions({
    queryKey: readerKeys.role(book?.id ?? "", userId),
    enabled: !!book && userId !== "",
    queryFn: async ({ signal }): Promise<string> => {
      if (!book) return "none";
      if (book.user_id === userId) return "owner";
      const { data, error } = await getBackendClient()
        .from("book_collaborators")
        .select("role")
        .eq("book_id", book.id)
        .eq("user_id", userId)
        .abortSignal(signal)
        .maybeSingle();
      raise(error);
      return (data as { role?: string } | null)?.role ?? "none";
    },
  });

/** The book's sections in reading order. A failed read is an error (never "no content"). */
export const readerSectionsQuery = (bookId: string, enabled: boolean) =>
  queryOptions({
    queryKey: readerKeys.sections(bookId),
    enabled,
    queryFn: async ({ signal }): Promise<ReaderSection[]> => {
      const client = getBackendClient();
      const [parts, chapters] = await Promise.all([
        client
          .from("parts")
          .select("id, title, order_index")
          .eq("book_id", bookId)
          .abortSignal(signal),
        client
          .from("chapters")
          .select("id, title, part_id, order_index")
          .eq("book_id", bookId)
          .abortSignal(signal),
      ]);
      raise(parts.error);
      raise(chapters.error);
      const chapterRows = (chapters.data ?? []) as ReaderChapter[];
      let sections: ReaderSectionRow[] = [];
      if (chapterRows.length > 0) {
        const result = await client
          .from("sections")
          .select("id, title, chapter_id, content, order_index, word_count")
          .in(
            "chapter_id",
            chapterRows.map((c) => c.id),
          )
          .abortSignal(signal);
        raise(result.error);
        sections = (result.data ?? []) as ReaderSectionRow[];
      }
      return readingOrder((parts.data ?? []) as ReaderPart[], chapterRows, sections);
    },
  });

/** Sends a viewer's feedback on a section: a comment only the author (and its writer) reads. */
export function useSendFeedback(bookId: string, userId: string) {
  return useMutation({
    mutationFn: async ({ sectionId, content }: { sectionId: string; content: string }) => {
      const { error } = await getBackendClient().from("comments").insert({
        book_id: bookId,
        section_id: sectionId,
        user_id: userId,
        content: content.trim(),
        comment_type: "viewer_feedback",
      });
      raise(error);
    },
  });
}
