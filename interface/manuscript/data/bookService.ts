// The one module through which screens list, load, create, update and delete books and learn
// the signed-in user's role on a book.
import type { BackendClient } from "@/core/backend";
import { getBackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { displayName } from "@/core/session/data/profile";
import { raise, ServiceError } from "@/shared/errors";
import {
  PLANNER_COUNT_KEYS,
  type Book,
  type BookRole,
  type BookWithCollaborators,
  type BookWithRole,
  type CreateBookRequest,
  type PendingInvitation,
  type PlannerCounts,
  type SharedBook,
} from "../model/types";
import type { GenreTemplate } from "../model/genreTemplates";

const BOOK_ROLES: readonly BookRole[] = ["owner", "co_author", "editor", "viewer"];

/** One more than the highest numbered book of a series; 1 when none is numbered. */
export function nextSeriesOrder(orders: readonly (number | null)[]): number {
  let highest = 0;
  for (const order of orders) if (typeof order === "number" && order > highest) highest = order;
  return highest + 1;
}

/** The user's relation to a book, from the book's owner and the user's collaborator row. */
export function roleFor(
  book: Pick<Book, "user_id">,
  userId: string | null | undefined,
  collaboratorRole: string | null | undefined,
): BookRole {
  if (!userId) return "none";
  if (book.user_id === userId) return "owner";
  return BOOK_ROLES.includes(collaboratorRole as BookRole)
    ? (collaboratorRole as BookRole)
    : "none";
}

export interface OwnerProfile {
  id: string;
  full_name: string | null;
  pen_name: string | null;
}

/** Pen name, else full name, else "Unknown". */
export function ownerName(profile: OwnerProfile | undefined): string {
  return displayName(profile, "Unknown");
}

/**
 * Shared books as listed: the books of the collaborations, minus any the user owns, each with
 * the collaboration's role ("viewer" when missing) and the owner's name. Keeps the books' order.
 */
export function buildSharedBooks(
  userId: string,
  collaborations: readonly { book_id: string; role: string | null }[],
  books: readonly Book[],
  profiles: readonly OwnerProfile[],
): SharedBook[] {
  const roleOf = new Map(collaborations.map((c) => [c.book_id, c.role]));
  const profileOf = new Map(profiles.map((p) => [p.id, p]));
  return books
    .filter((book) => book.user_id !== userId)
    .map((book) => ({
      ...book,
      role: roleOf.get(book.id) || "viewer",
      owner_name: ownerName(profileOf.get(book.user_id)),
    }));
}

/** The counts of each book with every key present (0 when missing). */
export function normalisePlannerCounts(raw: unknown): Record<string, PlannerCounts> {
  const out: Record<string, PlannerCounts> = {};
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) return out;
  for (const [bookId, value] of Object.entries(raw as Record<string, unknown>)) {
    const counts = {} as PlannerCounts;
    const source = (value ?? {}) as Record<string, unknown>;
    for (const key of PLANNER_COUNT_KEYS) {
      const n = source[key];
      counts[key] = typeof n === "number" && Number.isFinite(n) ? n : 0;
    }
    out[bookId] = counts;
  }
  return out;
}

export interface SeriesOption {
  id: string;
  name: string;
}

export function createBookService(client: () => BackendClient = getBackendClient) {
  const service = {
    async getUserBooks(userId: string): Promise<Book[]> {
      const { data, error } = await client()
        .from("books")
        .select("*")
        .eq("user_id", userId)
        .order("updated_at", { ascending: false });
      raise(error);
      return (data ?? []) as Book[];
    },

    /** How many books the user owns. */
    async countUserBooks(userId: string): Promise<number> {
      const { count, error } = await client()
        .from("books")
        .select("id", { count: "exact", head: true })
        .eq("user_id", userId);
      raise(error);
      return count ?? 0;
    },

    async getSeriesOptions(userId: string, signal?: AbortSignal): Promise<SeriesOption[]> {
      let request = client()
        .from("series")
        .select("id, name")
        .eq("user_id", userId)
        .order("created_at", { ascending: false });
      if (signal) request = request.abortSignal(signal);
      const { data, error } = await request;
      raise(error);
      return (data ?? []) as SeriesOption[];
    },

    async getBook(bookId: string): Promise<Book> {
      const { data, error } = await client()
        .from("books")
        .select("*")
        .eq("id", bookId)
        .maybeSingle();
      raise(error);
      if (!data) throw new ServiceError("Book not found");
      return data as Book;
    },

    async getMaxSeriesOrder(seriesId: string): Promise<number> {
      const { data, error } = await client()
        .from("books")
        .select("series_order")
        .eq("series_id", seriesId)
        .not("series_order", "is", null);
      raise(error);
      return nextSeriesOrder((data ?? []).map((row) => row.series_order as number | null)) - 1;
    },

    async createBook(userId: string, request: CreateBookRequest): Promise<Book> {
      let seriesId: string | null = null;
      let seriesOrder: number | null = null;
      if (request.createNewSeries) {
        const { data, error } = await client()
          .from("series")
          .insert({ user_id: userId, name: request.createNewSeries.name.trim() })
          .select()
          .single();
        raise(error);
        seriesId = (data as { id: string }).id;
        seriesOrder = 1;
      } else if (request.seriesId) {
        seriesId = request.seriesId;
        seriesOrder = (await service.getMaxSeriesOrder(request.seriesId)) + 1;
      }
      const author = request.author?.trim();
      const { data, error } = await client()
        .from("books")
        .insert({
          user_id: userId,
          title: request.title,
          author: author ? author : null,
          book_type: request.bookType,
          status: "planning",
          series_id: seriesId,
          series_order: seriesOrder,
        })
        .select()
        .single();
      raise(error);
      const book = data as Book;
      if (request.applyTemplate && request.bookType === "fiction") {
        await service.applyGenreTemplate(book.id, request.applyTemplate);
      }
      return book;
    },

    /**
     * Seeds a new book's planner with a template's characters, arcs and locations, in template
     * order. A row that fails is logged and skipped; anything else is logged and raised.
     */
    async applyGenreTemplate(bookId: string, template: GenreTemplate): Promise<void> {
      const insertEach = async (table: string, rows: object[], failure: string) => {
        for (const row of rows) {
          const { error } = await client().from(table).insert(row);
          if (error) logger.error(failure, error);
        }
      };
      try {
        await insertEach(
          "book_characters",
          template.characters.map((c) => ({
            book_id: bookId,
            name: `${c.role} (Template)`,
            role: c.role || null,
            archetype: c.archetype || null,
            goals: c.goals || null,
            motivations: c.motivations || null,
            flaws: c.flaws || null,
            personality: c.personality || null,
          })),
          "Error creating character from template:",
        );
        await insertEach(
          "book_plot_arcs",
          template.arcs.map((a) => ({
            book_id: bookId,
            name: a.name,
            arc_type: a.type,
            description: a.description,
            theme: null,
            central_question: null,
          })),
          "Error creating arc from template:",
        );
        await insertEach(
          "book_locations",
          template.locations.map((l) => ({
            book_id: bookId,
            name: l.name,
            location_type: l.type,
            description: l.description,
          })),
          "Error creating location from template:",
        );
      } catch (error) {
        logger.error("Error applying genre template:", error);
        throw ServiceError.from(error, "Failed to apply genre template");
      }
    },

    async updateBook(bookId: string, changes: Partial<Book>): Promise<Book> {
      // The word total is the backend's to keep.
      const { current_word_count: _ignored, ...rest } = changes;
      void _ignored;
      const { data, error } = await client()
        .from("books")
        .update(rest)
        .eq("id", bookId)
        .select()
        .single();
      raise(error);
      return data as Book;
    },

    async deleteBook(bookId: string): Promise<void> {
      const { error } = await client().from("books").delete().eq("id", bookId);
      raise(error);
    },

    activateBook(bookId: string): Promise<Book> {
      return service.updateBook(bookId, { status: "draft" });
    },

    /** The book and the signed-in user's role on it (`userId` null: nobody is signed in). */
    async getBookWithRole(bookId: string, userId: string | null): Promise<BookWithRole> {
      const book = await service.getBook(bookId);
      if (!userId) return { book, role: "none", isOwner: false };
      if (book.user_id === userId) return { book, role: "owner", isOwner: true };
      // A failed read is the caller's to see: reading it as "no row" would demote a
      // collaborator to "none".
      const { data, error } = await client()
        .from("book_collaborators")
        .select("role")
        .eq("book_id", bookId)
        .eq("user_id", userId)
        .maybeSingle();
      raise(error);
      return {
        book,
        role: roleFor(book, userId, data?.role as string | undefined),
        isOwner: false,
      };
    },

    async getPlannerCounts(bookIds: readonly string[]): Promise<Record<string, PlannerCounts>> {
      if (bookIds.length === 0) return {};
      const { data, error } = await client().rpc("get_planner_counts_batch", {
        _book_ids: bookIds,
      });
      raise(error);
      return normalisePlannerCounts(data);
    },

    async getOwnedBooksWithCollabs(
      userId: string,
      signal?: AbortSignal,
    ): Promise<BookWithCollaborators[]> {
      let request = client()
        .from("books")
        .select("*, book_collaborators(user_id, role)")
        .eq("user_id", userId)
        .order("updated_at", { ascending: false });
      if (signal) request = request.abortSignal(signal);
      const { data, error } = await request;
      raise(error);
      return (data ?? []) as BookWithCollaborators[];
    },

    async getSharedBooks(userId: string, signal?: AbortSignal): Promise<SharedBook[]> {
      const abortable = <Q extends { abortSignal: (signal: AbortSignal) => Q }>(query: Q): Q =>
        signal ? query.abortSignal(signal) : query;
      const collabs = await abortable(
        client()
          .from("book_collaborators")
          .select("book_id, role")
          .eq("user_id", userId)
          .neq("role", "owner"),
      );
      raise(collabs.error);
      const collaborations = (collabs.data ?? []) as { book_id: string; role: string | null }[];
      if (collaborations.length === 0) return [];
      const books = await abortable(
        client()
          .from("books")
          .select("*")
          .in(
            "id",
            collaborations.map((c) => c.book_id),
          )
          .order("updated_at", { ascending: false }),
      );
      raise(books.error);
      const shared = ((books.data ?? []) as Book[]).filter((b) => b.user_id !== userId);
      if (shared.length === 0) return [];
      const owners = [...new Set(shared.map((b) => b.user_id))];
      const profiles = await abortable(
        client().from("profiles").select("id, full_name, pen_name").in("id", owners),
      );
      raise(profiles.error);
      return buildSharedBooks(
        userId,
        collaborations,
        shared,
        (profiles.data ?? []) as OwnerProfile[],
      );
    },

    async getPendingInvitations(email: string, signal?: AbortSignal): Promise<PendingInvitation[]> {
      let request = client()
        .from("book_invitations")
        .select("id, book_id, role, created_at, expires_at, books(title, user_id)")
        .eq("email", email.trim().toLowerCase())
        .eq("status", "pending")
        .gt("expires_at", new Date().toISOString());
      if (signal) request = request.abortSignal(signal);
      const { data, error } = await request;
      raise(error);
      if (!data) return [];
      type Row = {
        id: string;
        book_id: string;
        role: string;
        created_at: string;
        expires_at: string;
        books: { title: string | null; user_id: string } | null;
      };
      const rows = data as unknown as Row[];
      const owners = [...new Set(rows.flatMap((r) => (r.books ? [r.books.user_id] : [])))];
      const profiles =
        owners.length === 0
          ? { data: [] as OwnerProfile[] }
          : await client().from("profiles").select("id, full_name, pen_name").in("id", owners);
      if ("error" in profiles) raise(profiles.error);
      const profileOf = new Map(((profiles.data ?? []) as OwnerProfile[]).map((p) => [p.id, p]));
      return rows.map((r) => ({
        id: r.id,
        book_id: r.book_id,
        book_title: r.books?.title || "Untitled",
        owner_name: ownerName(r.books ? profileOf.get(r.books.user_id) : undefined),
        role: r.role,
        created_at: r.created_at,
        expires_at: r.expires_at,
      }));
    },

    async acceptInvitation(userId: string, invitationId: string): Promise<void> {
      const { data, error } = await client()
        .from("book_invitations")
        .select("book_id, role")
        .eq("id", invitationId)
        .single();
      raise(error);
      const invitation = data as { book_id: string; role: string };
      const added = await client()
        .from("book_collaborators")
        .insert({ book_id: invitation.book_id, user_id: userId, role: invitation.role });
      raise(added.error);
      const updated = await client()
        .from("book_invitations")
        .update({ status: "accepted" })
        .eq("id", invitationId);
      raise(updated.error);
    },

    async declineInvitation(invitationId: string): Promise<void> {
      const { error } = await client()
        .from("book_invitations")
        .update({ status: "declined" })
        .eq("id", invitationId);
      raise(error);
    },
  };
  return service;
}

export type BookService = ReturnType<typeof createBookService>;

/** The service over the shared backend client. */
export const bookService: BookService = createBookService();
