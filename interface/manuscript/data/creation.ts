// Creating a book from the create-book dialog: the book (with its series and genre template),
// the usage events of a first book, the notice, and the lists that now hold it.
import { useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import {
  capture,
  markFirstManuscriptRecorded,
  setPersonProperties,
  wasFirstManuscriptRecorded,
} from "@/core/telemetry/analytics";
import { userKey } from "@/shared/data/keys";
import { messageOf } from "@/shared/errors";
import type { Book, BookType, CreateBookRequest } from "../model/types";
import { bookService } from "./bookService";
import { notifyError } from "./queries";

/** Whether the user owns exactly one book (the new one); a failed count reads as "no". */
export async function ownsOnlyOneBook(userId: string): Promise<boolean> {
  try {
    return (await bookService.countUserBooks(userId)) === 1;
  } catch (error) {
    logger.warn("Could not count the user's books:", { error: messageOf(error, "unknown") });
    return false;
  }
}

/**
 * The usage events of a new book. A first book (the user's first, not yet recorded on this
 * browser) also sends "first_manuscript_created"; the once-only flag and the person property are
 * set in every case.
 */
export function recordBookCreated(
  userId: string,
  event: { bookType: BookType; method: "template" | "blank" | "import"; seriesLinked: boolean },
  firstBook: boolean,
  extra: Record<string, unknown> = {},
): void {
  const isFirst = firstBook && !wasFirstManuscriptRecorded(userId);
  if (event.method === "import") {
    capture("manuscript_imported", {
      book_type: event.bookType,
      series_linked: event.seriesLinked,
      ...extra,
    });
  } else {
    capture("book_created", {
      book_type: event.bookType,
      template_applied: event.method === "template",
      series_linked: event.seriesLinked,
      is_first_book: isFirst,
    });
  }
  if (isFirst) {
    capture("first_manuscript_created", {
      creation_method: event.method,
      book_type: event.bookType,
      ...(event.method === "import" ? { source: "import_manuscript" } : {}),
    });
  }
  markFirstManuscriptRecorded(userId);
  setPersonProperties({ has_created_manuscript: true });
}

/** Reloads every list a new book appears in: the book lists (bookshelf, dashboard, planner), the series. */
export function reloadBookLists(queryClient: QueryClient, userId: string): Promise<unknown> {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: [...userKey(userId), "books"] }),
    queryClient.invalidateQueries({ queryKey: [...userKey(userId), "series"] }),
  ]);
}

function createdMessage(request: CreateBookRequest): string {
  if (request.applyTemplate && request.bookType === "fiction")
    return "Your new book has been created with template items";
  if (request.seriesId || request.createNewSeries)
    return "Your new book has been created and added to the series";
  return "Your new book has been created";
}

/**
 * Creates a book from a creation request and says so; resolves to the new book, or null when
 * nobody is signed in (then the sign-in page opens) or the creation failed (then a notice says
 * why).
 */
export function useCreateBookFromDialog(userId: string | null) {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  return useMutation({
    retry: 0,
    mutationFn: async (request: CreateBookRequest): Promise<Book | null> => {
      if (!userId) {
        void navigate("/login");
        return null;
      }
      try {
        const book = await bookService.createBook(userId, request);
        const applied = Boolean(request.applyTemplate) && request.bookType === "fiction";
        recordBookCreated(
          userId,
          {
            bookType: request.bookType,
            method: applied ? "template" : "blank",
            seriesLinked: Boolean(request.seriesId || request.createNewSeries),
          },
          await ownsOnlyOneBook(userId),
        );
        if (request.createNewSeries) capture("series_created", { source: "book_creation" });
        notify.success("Book created", { description: createdMessage(request) });
        await reloadBookLists(queryClient, userId);
        return book;
      } catch (error) {
        logger.error("Error creating book:", error);
        notifyError(error, "Failed to create book");
        return null;
      }
    },
  });
}
