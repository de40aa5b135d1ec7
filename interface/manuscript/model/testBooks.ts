import type { Book } from "./types";

/** A book row as the backend answers it, for tests: every column set, titled by its id. */
export function makeBook(id: string, user_id: string, overrides: Partial<Book> = {}): Book {
  return {
    id,
    user_id,
    title: id,
    subtitle: null,
    author: null,
    description: null,
    genre: null,
    book_type: "fiction",
    status: "planning",
    target_word_count: 0,
    current_word_count: 0,
    cover_image_url: null,
    series_id: null,
    series_order: null,
    is_series_primary: false,
    world_map_url: null,
    metadata: null,
    is_public: false,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
    ...overrides,
  };
}
