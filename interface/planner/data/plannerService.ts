// The one module through which the planner reads and writes the backend.
import type { BackendClient } from "@/core/backend";
import { getBackendClient } from "@/core/backend";
import { normalisePlannerCounts, type PlannerCounts } from "@/manuscript";
import { raise } from "@/shared/errors";
import type { OutlineItem } from "../model/outline";
import type { BookNote } from "../model/notes";
import {
  matchFilter,
  MIN_SEARCH_LENGTH,
  resultOf,
  SEARCH_TABLES,
  type SearchResult,
} from "../model/search";

export interface NamedRow {
  id: string;
  name: string;
}

export interface TimelineEvent {
  id: string;
  title: string;
  description: string | null;
  event_date: string | null;
  outline_item_id: string | null;
}

/** The fields of a book the planner saves (owner and co-authors alike). */
export interface BookPlanFields {
  book_overview?: string | null;
  writing_goals?: WritingGoals;
  target_word_count?: number;
  daily_word_goal?: number;
  target_completion_date?: string | null;
}

export interface WritingGoals {
  target_word_count: number;
  daily_word_goal: number;
  target_completion_date: string;
  current_word_count: number;
}

export type NewOutlineItem = Pick<OutlineItem, "book_id" | "item_type" | "title"> &
  Partial<Pick<OutlineItem, "summary" | "parent_id" | "editor_node_id">>;

export type NoteInput = Pick<
  BookNote,
  "title" | "category" | "body" | "tags" | "pinned" | "outline_item_id"
>;

export interface SeriesSummary {
  id: string;
  name: string;
  genre: string | null;
  target_audience: string | null;
  books: number;
  fiction: number;
}

export interface NewSeries {
  name: string;
  description: string | null;
  genre: string | null;
  target_audience: string | null;
}

export function createPlannerService(client: () => BackendClient = getBackendClient) {
  const abortable = <Q extends { abortSignal: (signal: AbortSignal) => Q }>(
    query: Q,
    signal?: AbortSignal,
  ): Q => (signal ? query.abortSignal(signal) : query);

  return {
    async getCounts(bookId: string, signal?: AbortSignal): Promise<PlannerCounts> {
      const { data, error } = await abortable(
        client().rpc("get_planner_counts", { _book_id: bookId }),
        signal,
      );
      raise(error);
      return normalisePlannerCounts({ [bookId]: data })[bookId]!;
    },

    async getBatchCounts(bookIds: readonly string[], signal?: AbortSignal) {
      if (bookIds.length === 0) return {};
      const { data, error } = await abortable(
        client().rpc("get_planner_counts_batch", { _book_ids: bookIds }),
        signal,
      );
      raise(error);
      return normalisePlannerCounts(data);
    },

    /** The user's series with at least one fiction book, newest first. */
    async getSeries(userId: string, signal?: AbortSignal): Promise<SeriesSummary[]> {
      const { data, error } = await abortable(
        client()
          .from("series")
          .select("id, name, genre, target_audience, created_at, books(book_type)")
          .eq("user_id", userId)
          .order("created_at", { ascending: false }),
        signal,
      );
      raise(error);
      type Row = Omit<SeriesSummary, "books" | "fiction"> & {
        books: { book_type: string }[] | null;
      };
      return ((data ?? []) as Row[])
        .map(({ books, ...s }) => ({
          ...s,
          books: books?.length ?? 0,
          fiction: (books ?? []).filter((b) => b.book_type !== "non-fiction").length,
        }))
        .filter((s) => s.fiction > 0);
    },

    async createSeries(userId: string, series: NewSeries): Promise<{ id: string; name: string }> {
      const { data, error } = await client()
        .from("series")
        .insert({ user_id: userId, ...series })
        .select("id, name")
        .single();
      raise(error);
      return data as { id: string; name: string };
    },

    async savePlan(bookId: string, fields: BookPlanFields) {
      const { data, error } = await client().rpc("save_book_plan", {
        _book_id: bookId,
        _fields: fields,
      });
      raise(error);
      return data as BookPlanFields & { id: string; updated_at: string };
    },

    /**
     * Planner items of `books` matching `text`, at most 10 per table. A table that fails leaves
     * only its own results out.
     */
    async search(
      text: string,
      books: readonly { id: string; title: string }[],
      signal?: AbortSignal,
    ): Promise<SearchResult[]> {
      if (text.trim().length < MIN_SEARCH_LENGTH || books.length === 0) return [];
      const titles = new Map(books.map((b) => [b.id, b.title]));
      const ids = books.map((b) => b.id);
      const answers = await Promise.allSettled(
        SEARCH_TABLES.map(async (spec) => {
          let query = client()
            .from(spec.table)
            .select(spec.columns.join(", "))
            .or(matchFilter(spec.matched, text))
            .in("book_id", ids)
            .limit(10);
          if (spec.type === "timeline") query = query.eq("scope", "book");
          const { data, error } = await abortable(query, signal);
          raise(error);
          return ((data ?? []) as unknown as Record<string, unknown>[]).map((row) =>
            resultOf(spec, row, titles),
          );
        }),
      );
      return answers.flatMap((a) => (a.status === "fulfilled" ? a.value : []));
    },

    async getOutline(bookId: string, signal?: AbortSignal): Promise<OutlineItem[]> {
      const { data, error } = await abortable(
        client()
          .from("book_outline_items")
          .select("*")
          .eq("book_id", bookId)
          .order("order_index", { ascending: true }),
        signal,
      );
      raise(error);
      return (data ?? []) as OutlineItem[];
    },

    /** Inserts the item and shifts its siblings in one backend transaction. */
    async createOutlineItem(item: NewOutlineItem, insertAfterId?: string) {
      const { data, error } = await client().rpc("create_outline_item", {
        _item: item,
        _insert_after_id: insertAfterId ?? null,
      });
      raise(error);
      return data as OutlineItem;
    },

    async updateOutlineItem(id: string, updates: Partial<OutlineItem>) {
      const { data, error } = await client()
        .from("book_outline_items")
        .update(updates)
        .eq("id", id)
        .select()
        .single();
      raise(error);
      return data as OutlineItem;
    },

    /** The characters listed in a scene (the point-of-view character is kept apart). */
    async getSceneCharacters(sceneId: string, signal?: AbortSignal): Promise<NamedRow[]> {
      const { data, error } = await abortable(
        client()
          .from("book_scene_characters")
          .select("character_id, created_at, book_characters(id, name)")
          .eq("outline_item_id", sceneId)
          .order("created_at", { ascending: true }),
        signal,
      );
      raise(error);
      type Row = { book_characters: NamedRow | NamedRow[] | null };
      return ((data ?? []) as Row[])
        .map((r) => (Array.isArray(r.book_characters) ? r.book_characters[0] : r.book_characters))
        .filter((c): c is NamedRow => Boolean(c));
    },

    /** Lists the characters in the scene; a pair already listed is left as it is. */
    async addSceneCharacters(sceneId: string, characterIds: readonly string[]) {
      if (characterIds.length === 0) return;
      const { error } = await client()
        .from("book_scene_characters")
        .upsert(
          characterIds.map((id) => ({ outline_item_id: sceneId, character_id: id })),
          { onConflict: "outline_item_id,character_id", ignoreDuplicates: true },
        );
      raise(error);
    },

    async removeSceneCharacter(sceneId: string, characterId: string) {
      const { error } = await client()
        .from("book_scene_characters")
        .delete()
        .eq("outline_item_id", sceneId)
        .eq("character_id", characterId);
      raise(error);
    },

    async deleteOutlineItem(id: string) {
      const { error } = await client().from("book_outline_items").delete().eq("id", id);
      raise(error);
    },

    async getNamed(
      table: "book_characters" | "book_locations",
      bookId: string,
      signal?: AbortSignal,
    ): Promise<NamedRow[]> {
      const { data, error } = await abortable(
        client()
          .from(table)
          .select("id, name")
          .eq("book_id", bookId)
          .order("created_at", { ascending: false }),
        signal,
      );
      raise(error);
      return (data ?? []) as NamedRow[];
    },

    async getTimeline(bookId: string, signal?: AbortSignal): Promise<TimelineEvent[]> {
      const { data, error } = await abortable(
        client()
          .from("timeline_events")
          .select("id, title, description, event_date, outline_item_id")
          .eq("book_id", bookId)
          .eq("scope", "book")
          .order("sort_key", { ascending: true, nullsFirst: false })
          .order("created_at", { ascending: true }),
        signal,
      );
      raise(error);
      return (data ?? []) as TimelineEvent[];
    },

    async getNotes(bookId: string, signal?: AbortSignal): Promise<BookNote[]> {
      const { data, error } = await abortable(
        client()
          .from("book_notes")
          .select("*")
          .eq("book_id", bookId)
          .order("pinned", { ascending: false })
          .order("created_at", { ascending: false }),
        signal,
      );
      raise(error);
      return (data ?? []) as BookNote[];
    },

    async createNote(bookId: string, note: NoteInput) {
      const { data, error } = await client()
        .from("book_notes")
        .insert({ ...note, book_id: bookId })
        .select()
        .single();
      raise(error);
      return data as BookNote;
    },

    async updateNote(id: string, note: Partial<NoteInput>) {
      const { data, error } = await client()
        .from("book_notes")
        .update(note)
        .eq("id", id)
        .select()
        .single();
      raise(error);
      return data as BookNote;
    },

    async deleteNote(id: string) {
      const { error } = await client().from("book_notes").delete().eq("id", id);
      raise(error);
    },
  };
}

export const plannerService = createPlannerService();
