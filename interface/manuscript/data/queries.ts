import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { notify } from "@/core/notices";
import type { CreateBookRequest } from "../model/types";
import { bookService } from "./bookService";
import { bookshelfKeys, seriesKeys } from "./keys";
import { messageOf } from "@/shared/errors";

export const ownedBooksQuery = (userId: string) =>
  queryOptions({
    queryKey: bookshelfKeys.owned(userId),
    queryFn: () => bookService.getOwnedBooksWithCollabs(userId),
    enabled: userId !== "",
  });

export const sharedBooksQuery = (userId: string) =>
  queryOptions({
    queryKey: bookshelfKeys.shared(userId),
    queryFn: () => bookService.getSharedBooks(userId),
    enabled: userId !== "",
  });

/** The user's series, newest first, to choose from when creating a book. */
export const seriesOptionsQuery = (userId: string) =>
  queryOptions({
    queryKey: seriesKeys.options(userId),
    queryFn: ({ signal }) => bookService.getSeriesOptions(userId, signal),
    enabled: userId !== "",
  });

/**
 * Whether the backend keeps book invitations. The table comes with collaboration; until then the
 * bookshelf does not ask for it (each visit would log a failed request), and the banner, its
 * actions and the service's calls stay ready for the day it is there.
 */
export const INVITATIONS_AVAILABLE = false;

export const pendingInvitationsQuery = (userId: string, email: string) =>
  queryOptions({
    queryKey: bookshelfKeys.invitations(userId),
    queryFn: () => bookService.getPendingInvitations(email),
    enabled: INVITATIONS_AVAILABLE && userId !== "" && email !== "",
  });

/** Shows the failure of a bookshelf action: "Error" with the backend's message or a fallback. */
export function notifyError(error: unknown, fallback: string): void {
  notify.error("Error", { description: messageOf(error, fallback) });
}

export function useCreateBook(userId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (request: CreateBookRequest) => {
      if (!userId) throw new Error("Not authenticated");
      return bookService.createBook(userId, request);
    },
    retry: 0,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: bookshelfKeys.owned(userId) }),
  });
}

export function useDeleteBook(userId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (bookId: string) => bookService.deleteBook(bookId),
    retry: 0,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: bookshelfKeys.owned(userId) }),
  });
}

export function useInvitationActions(userId: string) {
  const queryClient = useQueryClient();
  const accept = useMutation({
    mutationFn: (invitationId: string) => bookService.acceptInvitation(userId, invitationId),
    retry: 0,
    onSuccess: async () => {
      notify.success("Invitation accepted", { description: "You now have access to this book." });
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: bookshelfKeys.shared(userId) }),
        queryClient.invalidateQueries({ queryKey: bookshelfKeys.invitations(userId) }),
      ]);
    },
    onError: (error) => notifyError(error, "Failed to accept invitation"),
  });
  const decline = useMutation({
    mutationFn: (invitationId: string) => bookService.declineInvitation(invitationId),
    retry: 0,
    onSuccess: async () => {
      notify.success("Invitation declined", { description: "The invitation has been declined." });
      await queryClient.invalidateQueries({ queryKey: bookshelfKeys.invitations(userId) });
    },
    onError: (error) => notifyError(error, "Failed to decline invitation"),
  });
  return { accept, decline };
}
