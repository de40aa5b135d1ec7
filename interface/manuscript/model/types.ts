// The manuscript's records as the backend stores them (tables books, parts, chapters, sections).
import type { GenreTemplate } from "./genreTemplates";

export type BookType = "fiction" | "non-fiction";

export interface Book {
  id: string;
  user_id: string;
  title: string;
  subtitle: string | null;
  author: string | null;
  description: string | null;
  genre: string | null;
  book_type: BookType | string;
  status: string;
  target_word_count: number;
  /** Kept by the backend; never written by the interface. */
  current_word_count: number;
  cover_image_url: string | null;
  series_id: string | null;
  series_order: number | null;
  is_series_primary: boolean;
  world_map_url: string | null;
  metadata: { is_first_project?: boolean; [key: string]: unknown } | null;
  is_public: boolean;
  created_at: string;
  updated_at: string;
}

export interface Part {
  id: string;
  book_id: string;
  title: string;
  order_index: number;
  target_word_count: number;
  word_count: number;
}

export interface Chapter {
  id: string;
  book_id: string;
  part_id: string | null;
  title: string;
  order_index: number;
  target_word_count: number;
  word_count: number;
  status: string | null;
  purpose: string | null;
}

/** What a section's `content` may hold; writers always store `{ html }`. */
export type SectionContent = { html?: unknown; text?: unknown; [key: string]: unknown };

export interface Section {
  id: string;
  chapter_id: string;
  title: string;
  order_index: number;
  content: SectionContent | null;
  word_count: number;
  target_word_count: number;
  status: string;
  updated_at: string;
}

export type BookRole = "owner" | "co_author" | "editor" | "viewer" | "none";

export interface BookWithRole {
  book: Book;
  role: BookRole;
  isOwner: boolean;
}

export interface CollaboratorRow {
  user_id: string;
  role: string;
}

export type BookWithCollaborators = Book & { book_collaborators: CollaboratorRow[] };

export type SharedBook = Book & { role: string; owner_name: string };

export interface CreateBookRequest {
  title: string;
  author?: string;
  bookType: BookType;
  seriesId?: string;
  createNewSeries?: { name: string };
  /** A genre template seeding the planner; applied only to fiction books. */
  applyTemplate?: GenreTemplate;
}

export const PLANNER_COUNT_KEYS = [
  "outline",
  "characters",
  "arcs",
  "locations",
  "timeline",
  "notes",
  "research",
  "concepts",
  "topics",
  "systems",
  "factions",
  "promises",
  "thesis",
  "arguments",
  "claims",
  "chapters",
  "caseStudies",
  "milestones",
] as const;

export type PlannerCounts = Record<(typeof PLANNER_COUNT_KEYS)[number], number>;

export interface PendingInvitation {
  id: string;
  book_id: string;
  book_title: string;
  owner_name: string;
  role: string;
  created_at: string;
  expires_at: string;
}

/** What the signed-in user may do on one book. */
export interface BookPermissions {
  canWrite: boolean;
  canComment: boolean;
  canShare: boolean;
  canViewPlotloom: boolean;
  canEditPlotloom: boolean;
  canDeleteBook: boolean;
}
