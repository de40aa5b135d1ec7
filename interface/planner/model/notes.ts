// Book notes: categories, tags and the list's search and filter.
export interface BookNote {
  id: string;
  book_id: string;
  title: string;
  category: string | null;
  body: string | null;
  tags: string[] | null;
  pinned: boolean;
  outline_item_id: string | null;
  created_at: string;
}

export const NOTE_CATEGORIES = [
  "Magic System",
  "Technology",
  "Lore",
  "World Building",
  "Plot Ideas",
  "Character Ideas",
  "Dialogue",
  "Research",
  "Other",
] as const;

/** Tags typed as "a, b, a" become ["a", "b"]; none gives null. */
export function parseTags(text: string): string[] | null {
  const tags = [
    ...new Set(
      text
        .split(",")
        .map((t) => t.trim())
        .filter((t) => t !== ""),
    ),
  ];
  return tags.length > 0 ? tags : null;
}

/** Notes matching a search (title, body, tags; any case) and a category ("all": every one). */
export function filterNotes(notes: readonly BookNote[], search: string, category: string) {
  const words = search.trim().toLowerCase();
  return notes.filter((note) => {
    if (category !== "all" && note.category !== category) return false;
    if (words === "") return true;
    const text = [note.title, note.body ?? "", ...(note.tags ?? [])].join(" ").toLowerCase();
    return text.includes(words);
  });
}
