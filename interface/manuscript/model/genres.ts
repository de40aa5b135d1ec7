import type { BookType } from "./types";

export const FICTION_GENRES = [
  "Fantasy",
  "Sci-Fi",
  "Romance",
  "Mystery",
  "Thriller",
  "Literary Fiction",
  "Historical Fiction",
  "Horror",
  "Young Adult",
  "Children's",
  "Poetry",
  "Drama",
  "Other",
] as const;

export const NON_FICTION_GENRES = [
  "Biography",
  "Autobiography",
  "History",
  "Self-Help",
  "Business",
  "Science",
  "Memoir",
  "How-To",
  "Reference",
  "Travel",
  "Cookbook",
  "Health",
  "Education",
  "Philosophy",
  "Religion",
  "True Crime",
  "Other",
] as const;

/** Every genre once, fiction first, "Other" last: the list a series chooses from. */
export const ALL_GENRES: readonly string[] = [
  ...FICTION_GENRES.filter((genre) => genre !== "Other"),
  ...NON_FICTION_GENRES,
];

/** The genres a book of this type chooses from. */
export function genresFor(type: BookType | string): readonly string[] {
  return type === "non-fiction" ? NON_FICTION_GENRES : FICTION_GENRES;
}
