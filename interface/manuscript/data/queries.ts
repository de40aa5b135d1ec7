import { queryOptions, skipToken, useMutation, useQueryClient } from "@tanstack/react-query";
import { notify, notifyError } from "@/core/notices";
import type { Book, CreateBookRequest } from "../model/types";
import { bookService } from "./bookService";
import { bookKeys, bookshelfKeys, seriesKeys } from "./keys";

// Each query and mutation takes the signed-in user's id (null or undefined: nobody is signed in;
// a query then never runs, a mutation refuses).

export const ownedBooksQuery = (userId: string | null | undefined) =>
  queryOptions({
    queryKey: bookshelfKeys.owned(userId ?? null),
    queryFn: userId
      ? ({ signal }) => bookService.getOwnedBooksWithCollabs(userId, signal)
      : skipToken,
  });

export const sharedBooksQuery = (userId: string | null | undefined) =>
  queryOptions({
    queryKey: bookshelfKeys.shared(userId ?? null),
    queryFn: userId ? ({ signal }) => bookService.getSharedBooks(userId, signal) : skipToken,
  });

/** The user's series, newest first, to choose from when creating a book. */
export const seriesOptionsQuery = (userId: string | null | undefined) =>
  queryOptions({
    queryKey: seriesKeys.options(userId ?? null),
    queryFn: userId ? ({ signal }) => bookService.getSeriesOptions(userId, signal) : skipToken,
  });

/**
 * Whether the backend keeps book invitations. The table comes with collaboration; until then the
 * bookshelf does not ask for it (each visit would log a failed request), and the banner, its
 * actions and the service's calls stay ready for the day it is there.
 */
export const INVITATIONS_AVAILABLE = false;

export const pendingInvitationsQuery = (userId: string | null | undefined, email: string) =>
  queryOptions({
    queryKey: bookshelfKeys.invitations(userId ?? null),
    queryFn:
      INVITATIONS_AVAILABLE && userId && email !== ""
        ? ({ signal }) => bookService.getPendingInvitations(email, signal)
        : skipToken,
  });

/** Shows the failure of a bookshelf action: the one error notice. */
export { notifyError };

/**
 * Creates a book and has the bookshelf read again. A failure is shown ("Failed to create book"
 * when the service gave no message); the caller handles success (opening the book).
 */
export function useCreateBook(userId: string | null | undefined) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (request: CreateBookRequest) => {
      if (!userId) throw new Error("Not authenticated");
      return bookService.createBook(userId, request);
    },
    retry: 0,
    onSuccess: () =>
      queryClient.invalidateQueries({ queryKey: bookshelfKeys.owned(userId ?? null) }),
    onError: (error) => notifyError(error, "Failed to create book"),
  });
}

/** Deletes a book and has the bookshelf read again; a failure is shown. */
export function useDeleteBook(userId: string | null | undefined) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (bookId: string) => bookService.deleteBook(bookId),
    retry: 0,
    onSuccess: () =>
      queryClient.invalidateQueries({ queryKey: bookshelfKeys.owned(userId ?? null) }),
    onError: (error) => notifyError(error, "Failed to delete book"),
  });
}

export function useInvitationActions(userId: string | null | undefined) {
  const queryClient = useQueryClient();
  const accept = useMutation({
    mutationFn: (invitationId: string) => {
      if (!userId) throw new Error("Not authenticated");
      return bookService.acceptInvitation(userId, invitationId);
    },
    retry: 0,
    onSuccess: async () => {
      notify.success("Invitation accepted", { description: "You now have access to this book." });
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: bookshelfKeys.shared(userId ?? null) }),
        queryClient.invalidateQueries({ queryKey: bookshelfKeys.invitations(userId ?? null) }),
      ]);
    },
    onError: (error) => notifyError(error, "Failed to accept invitation"),
  });
  const decline = useMutation({
    mutationFn: (invitationId: string) => bookService.declineInvitation(invitationId),
    retry: 0,
    onSuccess: async () => {
      notify.success("Invitation declined", { description: "The invitation has been declined." });
      await queryClient.invalidateQueries({ queryKey: bookshelfKeys.invitations(userId ?? null) });
    },
    onError: (error) => notifyError(error, "Failed to decline invitation"),
  });
  return { accept, decline };
}

/** The book open in the editor with the signed-in user's role on it. */
export const bookWithRoleQuery = (userId: string, bookId: string) =>
  queryOptions({
    queryKey: bookKeys.withRole(userId, bookId),
    queryFn: () => bookService.getBookWithRole(bookId, userId || null),
    enabled: bookId !== "",
  });

/** The planner counts of one book (the Writing Companion's "is there anything yet"). */
export const plannerCountsQuery = (bookId: string, enabled: boolean) =>
  queryOptions({
    queryKey: bookKeys.plannerCounts(bookId),
    queryFn: async () => (await bookService.getPlannerCounts([bookId]))[bookId] ?? null,
    enabled: enabled && bookId !== "",
  });

/**
 * Writes some of a book's columns. The open book takes the row the backend answers; the
 * bookshelf is marked stale. Notices are the caller's (the title and the settings say
 * different things).
 */
export function useUpdateBook(userId: string, bookId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (changes: Partial<Book>) => bookService.updateBook(bookId, changes),
    retry: 0,
    onSuccess: async (book) => {
      queryClient.setQueryData(bookKeys.withRole(userId, bookId), (old: unknown) =>
        old && typeof old === "object" ? { ...old, book } : old,
      );
      await queryClient.invalidateQueries({ queryKey: bookshelfKeys.owned(userId) });
    },
  });
}
