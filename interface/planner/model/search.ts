// The planner search: which tables it reads, what each result shows, the pattern it matches
// with, and the section a result opens.

export type SearchType =
  | "character"
  | "location"
  | "arc"
  | "beat"
  | "timeline"
  | "note"
  | "outline"
  | "research"
  | "concept"
  | "topic";

export interface SearchResult {
  id: string;
  type: SearchType;
  title: string;
  subtitle?: string;
  description?: string;
  bookId: string;
  bookTitle: string;
}

export interface SearchTable {
  type: SearchType;
  table: string;
  group: string;
  columns: string[];
  matched: string[];
  /** The columns shown as title, subtitle and description ("" for none). */
  shows: [string, string, string];
}

export const SEARCH_TABLES: readonly SearchTable[] = [
  {
    type: "character",
    table: "book_characters",
    group: "Characters",
    columns: ["id", "name", "role", "goals", "book_id"],
    matched: ["name", "role", "goals", "personality"],
    shows: ["name", "role", "goals"],
  },
  {
    type: "location",
    table: "book_locations",
    group: "Locations",
    columns: ["id", "name", "location_type", "description", "book_id"],
    matched: ["name", "description"],
    shows: ["name", "location_type", "description"],
  },
  {
    type: "arc",
    table: "book_plot_arcs",
    group: "Plot Arcs",
    columns: ["id", "name", "arc_type", "theme", "book_id"],
    matched: ["name", "theme", "description"],
    shows: ["name", "arc_type", "theme"],
  },
  {
    type: "beat",
    table: "book_arc_beats",
    group: "Beats",
    columns: ["id", "title", "description", "book_id"],
    matched: ["title", "description"],
    shows: ["title", "", "description"],
  },
  {
    type: "timeline",
    table: "timeline_events",
    group: "Timeline Events",
    columns: ["id", "title", "description", "book_id"],
    matched: ["title", "description"],
    shows: ["title", "", "description"],
  },
  {
    type: "note",
    table: "book_notes",
    group: "Notes",
    columns: ["id", "title", "body", "category", "book_id"],
    matched: ["title", "body"],
    shows: ["title", "category", "body"],
  },
  {
    type: "outline",
    table: "book_outline_items",
    group: "Outline Items",
    columns: ["id", "title", "summary", "item_type", "book_id"],
    matched: ["title", "summary"],
    shows: ["title", "item_type", "summary"],
  },
  {
    type: "research",
    table: "book_research_sources",
    group: "Research Sources",
    columns: ["id", "title", "author", "source_type", "book_id"],
    matched: ["title", "author"],
    shows: ["title", "author", "source_type"],
  },
  {
    type: "concept",
    table: "book_key_concepts",
    group: "Key Concepts",
    columns: ["id", "term", "definition", "category", "book_id"],
    matched: ["term", "definition"],
    shows: ["term", "category", "definition"],
  },
  {
    type: "topic",
    table: "book_topics",
    group: "Topics",
    columns: ["id", "name", "description", "topic_type", "book_id"],
    matched: ["name", "description"],
    shows: ["name", "topic_type", "description"],
  },
];

export const MIN_SEARCH_LENGTH = 2;

/**
 * The filter that matches `text` anywhere in any of `columns`, case-insensitively: the text's own
 * `%`, `_` and `\` match themselves, and the value is quoted so commas and parentheses in it are
 * only text.
 */
export function matchFilter(columns: readonly string[], text: string): string {
  const like = `%${text.trim().replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
  const quoted = `"${like.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
  return columns.map((c) => `${c}.ilike.${quoted}`).join(",");
}

/** A result of one table's row, labelled with its book's title ("Unknown Book" if unknown). */
export function resultOf(
  spec: SearchTable,
  row: Record<string, unknown>,
  bookTitles: ReadonlyMap<string, string>,
): SearchResult {
  const text = (column: string) =>
    column && typeof row[column] === "string" && row[column] !== ""
      ? (row[column] as string)
      : undefined;
  const bookId = String(row.book_id ?? "");
  return {
    id: String(row.id),
    type: spec.type,
    title: text(spec.shows[0]) ?? "",
    subtitle: text(spec.shows[1]),
    description: text(spec.shows[2]),
    bookId,
    bookTitle: bookTitles.get(bookId) ?? "Unknown Book",
  };
}

const SECTIONS: Record<SearchType, string> = {
  character: "characters",
  location: "world",
  arc: "arcs",
  beat: "arcs",
  timeline: "timeline",
  note: "notes",
  outline: "outline",
  research: "research",
  concept: "concepts",
  topic: "topics",
};

/** The planner address a result opens: its book (else the open one) on its section. */
export function resultAddress(result: SearchResult, openBookId?: string): string {
  const bookId = result.bookId || openBookId || "";
  return `/app/planner?bookId=${encodeURIComponent(bookId)}&section=${SECTIONS[result.type] ?? "overview"}`;
}
