// Cache keys of the manuscript's data. Other screens invalidate the bookshelf's after creating
// or importing a book.
import { userKey } from "@/shared/data/keys";

export const bookshelfKeys = {
  owned: (userId: string) => [...userKey(userId), "books", "owned"] as const,
  shared: (userId: string) => [...userKey(userId), "books", "shared"] as const,
  invitations: (userId: string) => [...userKey(userId), "books", "invitations"] as const,
};

export const seriesKeys = {
  options: (userId: string) => [...userKey(userId), "series", "options"] as const,
};
