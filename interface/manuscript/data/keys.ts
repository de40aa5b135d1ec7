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
