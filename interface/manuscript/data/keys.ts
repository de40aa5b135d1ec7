// Cache keys of the manuscript's data. Other screens invalidate the bookshelf's after creating
// or importing a book.
import { userKey } from "@/shared/data/keys";

export const bookshelfKeys = {
  owned: (userId: string | null) => [...userKey(userId), "books", "owned"] as const,
  shared: (userId: string | null) => [...userKey(userId), "books", "shared"] as const,
  invitations: (userId: string | null) => [...userKey(userId), "books", "invitations"] as const,
};

export const seriesKeys = {
  options: (userId: string | null) => [...userKey(userId), "series", "options"] as const,
};

/** A book and the signed-in user's role on it, for one user. */
export const bookKeys = {
  withRole: (userId: string, bookId: string) => ["book-permissions", bookId, userId] as const,
  plannerCounts: (bookId: string) => ["planner", bookId, "counts"] as const,
};

/** The manuscript tree of one book; invalidating `all` reloads the three lists. */
export const structureKeys = {
  all: (bookId: string) => ["planner", bookId, "structure"] as const,
  parts: (bookId: string) => ["planner", bookId, "structure", "parts"] as const,
  chapters: (bookId: string) => ["planner", bookId, "structure", "chapters"] as const,
  sections: (bookId: string) => ["planner", bookId, "structure", "sections"] as const,
};
