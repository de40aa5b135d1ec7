// Cache keys of the author's progress data.
export const progressKeys = {
  versions: (sectionId: string) => ["section-versions", sectionId] as const,
  versionContent: (versionId: string) => ["section-version-content", versionId] as const,
  checkpoints: (bookId: string) => ["book-checkpoints", bookId] as const,
  checkpointCopies: (checkpointId: string) => ["book-checkpoints", "copies", checkpointId] as const,
  bookSections: (bookId: string) => ["book-checkpoints", "sections", bookId] as const,
};
