// Queries and mutations of the planner. Each mutation owns its invalidation list and its
// notices; failures leave the lists as the backend has them.
import { queryOptions, skipToken, useMutation, useQueryClient } from "@tanstack/react-query";
import { notify, notifyError } from "@/core/notices";
import { capture } from "@/core/telemetry/analytics";
import { bookKeys, seriesKeys, type Book } from "@/manuscript";
import type { OutlineItem } from "../model/outline";
import { MIN_SEARCH_LENGTH } from "../model/search";
import { plannerKeys } from "./keys";
import {
  plannerService,
  type BookPlanFields,
  type NewOutlineItem,
  type NewSeries,
  type NoteInput,
} from "./plannerService";

const MINUTE = 60_000;

export const countsQuery = (bookId: string) =>
  queryOptions({
    queryKey: plannerKeys.counts(bookId),
    queryFn: bookId ? ({ signal }) => plannerService.getCounts(bookId, signal) : skipToken,
    staleTime: 30_000,
    gcTime: 5 * MINUTE,
  });

export const batchCountsQuery = (bookIds: readonly string[]) =>
  queryOptions({
    queryKey: plannerKeys.batchCounts(bookIds),
    queryFn:
      bookIds.length > 0
        ? ({ signal }) => plannerService.getBatchCounts(bookIds, signal)
        : skipToken,
    staleTime: 30_000,
  });

export const seriesQuery = (userId: string | null) =>
  queryOptions({
    queryKey: plannerKeys.series(userId),
    queryFn: userId ? ({ signal }) => plannerService.getSeries(userId, signal) : skipToken,
  });

export const outlineQuery = (bookId: string) =>
  queryOptions({
    queryKey: plannerKeys.outline(bookId),
    queryFn: ({ signal }) => plannerService.getOutline(bookId, signal),
  });

export const notesQuery = (bookId: string) =>
  queryOptions({
    queryKey: plannerKeys.notes(bookId),
    queryFn: ({ signal }) => plannerService.getNotes(bookId, signal),
  });

export const castQuery = (bookId: string) =>
  queryOptions({
    queryKey: plannerKeys.cast(bookId),
    queryFn: ({ signal }) => plannerService.getNamed("book_characters", bookId, signal),
  });

export const locationsQuery = (bookId: string) =>
  queryOptions({
    queryKey: plannerKeys.locations(bookId),
    queryFn: ({ signal }) => plannerService.getNamed("book_locations", bookId, signal),
  });

export const timelineQuery = (bookId: string) =>
  queryOptions({
    queryKey: plannerKeys.timeline(bookId),
    queryFn: ({ signal }) => plannerService.getTimeline(bookId, signal),
  });

export const searchQuery = (books: readonly { id: string; title: string }[], text: string) =>
  queryOptions({
    queryKey: plannerKeys.search(
      books.map((b) => b.id),
      text.trim(),
    ),
    queryFn:
      text.trim().length >= MIN_SEARCH_LENGTH && books.length > 0
        ? ({ signal }) => plannerService.search(text, books, signal)
        : skipToken,
    staleTime: 30_000,
  });

export const sceneCastQuery = (bookId: string, sceneId: string) =>
  queryOptions({
    queryKey: plannerKeys.sceneCast(bookId, sceneId),
    queryFn: ({ signal }) => plannerService.getSceneCharacters(sceneId, signal),
  });

/** Reloads what a planner write of a book changes: its lists and its counts. */
function useReloadPlanner(bookId: string) {
  const queryClient = useQueryClient();
  return () =>
    Promise.all([
      queryClient.invalidateQueries({ queryKey: plannerKeys.book(bookId) }),
      queryClient.invalidateQueries({ queryKey: ["planner", "batch-counts"] }),
    ]);
}

export function useOutlineMutations(bookId: string) {
  const reload = useReloadPlanner(bookId);
  const create = useMutation({
    retry: 0,
    mutationFn: ({ item, insertAfterId }: { item: NewOutlineItem; insertAfterId?: string }) =>
      plannerService.createOutlineItem(item, insertAfterId),
    onSuccess: async () => {
      notify.success("Outline item created", {
        description: "Your outline item has been added successfully",
      });
      await reload();
    },
    onError: (error) => notifyError(error, "Failed to create outline item"),
  });
  const update = useMutation({
    retry: 0,
    mutationFn: ({ id, updates }: { id: string; updates: Partial<OutlineItem> }) =>
      plannerService.updateOutlineItem(id, updates),
    onSuccess: async () => {
      notify.success("Outline item updated", {
        description: "Your outline item has been updated successfully",
      });
      await reload();
    },
    onError: (error) => notifyError(error, "Failed to update outline item"),
  });
  const remove = useMutation({
    retry: 0,
    mutationFn: (id: string) => plannerService.deleteOutlineItem(id),
    onSuccess: async () => {
      notify.success("Outline item deleted", { description: "Your outline item has been removed" });
      await reload();
    },
    onError: (error) => notifyError(error, "Failed to delete outline item"),
  });
  return { create, update, remove };
}

export function useSceneCastMutations(bookId: string, sceneId: string) {
  const reload = useReloadPlanner(bookId);
  const add = useMutation({
    retry: 0,
    mutationFn: (characterIds: readonly string[]) =>
      plannerService.addSceneCharacters(sceneId, characterIds),
    onSuccess: async () => {
      notify.success("Character added", { description: "Character has been added to the scene" });
      await reload();
    },
    onError: (error) => notifyError(error, "Failed to add character to scene"),
  });
  const remove = useMutation({
    retry: 0,
    mutationFn: (characterId: string) => plannerService.removeSceneCharacter(sceneId, characterId),
    onSuccess: async () => {
      notify.success("Character removed", {
        description: "Character has been removed from the scene",
      });
      await reload();
    },
    onError: (error) => notifyError(error, "Failed to remove character from scene"),
  });
  return { add, remove };
}

export function useNoteMutations(bookId: string) {
  const reload = useReloadPlanner(bookId);
  const save = useMutation({
    retry: 0,
    mutationFn: ({ id, note }: { id?: string; note: NoteInput }) =>
      id ? plannerService.updateNote(id, note) : plannerService.createNote(bookId, note),
    onSuccess: async (_note, { id }) => {
      notify.success(id ? "Note updated" : "Note created");
      await reload();
    },
    onError: (error) => notifyError(error, "Failed to save note"),
  });
  const pin = useMutation({
    retry: 0,
    mutationFn: ({ id, pinned }: { id: string; pinned: boolean }) =>
      plannerService.updateNote(id, { pinned }),
    onSuccess: reload,
    onError: (error) => notifyError(error, "Failed to update note"),
  });
  const remove = useMutation({
    retry: 0,
    mutationFn: (id: string) => plannerService.deleteNote(id),
    onSuccess: async () => {
      notify.success("Note deleted");
      await reload();
    },
    onError: (error) => notifyError(error, "Failed to delete note"),
  });
  return { save, pin, remove };
}

/**
 * Saves planning fields of the open book (overview, goals). The open book takes the saved
 * values; `success` names the notice. A failure shows its notice and rejects, so the caller keeps
 * the author's text and the editing mode.
 */
export function useSavePlan(userId: string, bookId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    retry: 0,
    mutationFn: ({
      fields,
    }: {
      fields: BookPlanFields;
      success: [string, string];
      failure: string;
    }) => plannerService.savePlan(bookId, fields),
    onSuccess: (saved, { success }) => {
      queryClient.setQueryData(bookKeys.withRole(userId, bookId), (old: unknown) =>
        old && typeof old === "object" && "book" in old
          ? { ...old, book: { ...(old as { book: Book }).book, ...saved } }
          : old,
      );
      notify.success(success[0], { description: success[1] });
    },
    onError: (error, { failure }) => notifyError(error, failure),
  });
}

/** Creates a series of the user; the series lists (the planner's and the book dialog's) follow. */
export function useCreateSeries(userId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    retry: 0,
    mutationFn: (series: NewSeries) => plannerService.createSeries(userId, series),
    onSuccess: async () => {
      capture("series_created", { source: "series_dialog" });
      notify.success("Series created", {
        description: "Your series has been created successfully",
      });
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: seriesKeys.options(userId) }),
        queryClient.invalidateQueries({ queryKey: plannerKeys.series(userId) }),
      ]);
    },
    onError: (error) => notifyError(error, "Failed to create series"),
  });
}

/** Reads the planner's series list again (after a plan joins a series). */
export function useReloadSeries(userId: string | null) {
  const queryClient = useQueryClient();
  return () => queryClient.invalidateQueries({ queryKey: plannerKeys.series(userId) });
}
