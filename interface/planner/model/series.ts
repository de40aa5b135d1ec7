import { ALL_GENRES } from "@/manuscript";

// The genres a series may name, in the order the series dialog offers them: every book genre.
export const SERIES_GENRES = ALL_GENRES;
