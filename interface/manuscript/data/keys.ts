// Cache keys of the manuscript's data. Other screens invalidate the bookshelf's after creating
// or importing a book.
export const bookshelfKeys = {
  owned: (userId: string) => ["books-dashboard-owned", userId] as const,
  shared: (userId: string) => ["books-dashboard-shared", userId] as const,
  invitations: (userId: string) => ["pending-invitations", userId] as const,
};
