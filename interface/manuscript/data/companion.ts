// What the Writing Companion reads and writes of a book's plan: its notes and outline items
// (read under the planner's own cache keys, so a write on either side refreshes both) and the
// quick add of a note.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { getBackendClient } from "@/core/backend";
import { notify, notifyError } from "@/core/notices";
import { raise } from "@/shared/errors";

export interface CompanionNote {
  id: string;
  title: string;
  body: string | null;
  tags: string[] | null;
  pinned: boolean;
}

export interface CompanionItem {
  id: string;
  title: string;
  summary: string | null;
  item_type: string;
}

const keys = {
  plan: (bookId: string) => ["planner", bookId] as const,
  notes: (bookId: string) => ["planner", bookId, "notes"] as const,
  outline: (bookId: string) => ["planner", bookId, "outline"] as const,
};

export const companionNotesQuery = (bookId: string) =>
  queryOptions({
    queryKey: keys.notes(bookId),
    queryFn: async ({ signal }) => {
      const { data, error } = await getBackendClient()
        .from("book_notes")
        .select("*")
        .eq("book_id", bookId)
        .order("pinned", { ascending: false })
        .order("created_at", { ascending: false })
        .abortSignal(signal);
      raise(error);
      return (data ?? []) as CompanionNote[];
    },
  });

export const companionOutlineQuery = (bookId: string) =>
  queryOptions({
    queryKey: keys.outline(bookId),
    queryFn: async ({ signal }) => {
      const { data, error } = await getBackendClient()
        .from("book_outline_items")
        .select("*")
        .eq("book_id", bookId)
        .order("order_index", { ascending: true })
        .abortSignal(signal);
      raise(error);
      return (data ?? []) as CompanionItem[];
    },
  });

/** Adds a note to the book; the plan's lists and counts are read again. */
export function useQuickAddNote(bookId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    retry: 0,
    mutationFn: async (note: { title: string; body: string | null }) => {
      const { error } = await getBackendClient()
        .from("book_notes")
        .insert({ ...note, book_id: bookId });
      raise(error);
    },
    onSuccess: async () => {
      notify.success("Note created");
      await queryClient.invalidateQueries({ queryKey: keys.plan(bookId) });
    },
    onError: (error) => notifyError(error, "Failed to save note"),
  });
}
