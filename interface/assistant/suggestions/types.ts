// Field suggestions: short texts the language model proposes for one field of a planner form.
// Held in memory only; the author applies one with a click.

export const SUGGESTION_TYPES = [
  "character-personality",
  "character-flaws",
  "character-goals",
  "character-motivations",
  "location-details",
  "beat-generation",
  "timeline-events",
  "claim-generation",
  "thesis-refinement",
  "argument-development",
  "chapter-planning",
] as const;

export type SuggestionType = (typeof SUGGESTION_TYPES)[number];

export interface FieldSuggestion {
  /** "suggestion-{milliseconds since the epoch}-{index}", the index counted within one reply. */
  id: string;
  text: string;
  type: SuggestionType;
}

/** What the form knows of its book; only the title and genre enter the prompt. */
export interface SuggestionContext {
  bookId: string;
  bookTitle?: string | null;
  bookGenre?: string | null;
  currentItem?: { type: string; data: unknown };
  relatedItems?: unknown;
}

/** The values the form passes at the moment of the request. */
export type ItemData = Record<string, unknown>;

/** "CHARACTER" for every type whose name contains "character", "STRUCTURE" for the others. */
export function modeOf(type: SuggestionType): "CHARACTER" | "STRUCTURE" {
  return type.includes("character") ? "CHARACTER" : "STRUCTURE";
}
