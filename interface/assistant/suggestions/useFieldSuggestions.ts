// The field suggestions controller: builds the type's prompt from the form's values, asks the
// assistant and cuts the reply into suggestions. A new request replaces the list; nothing
// reaches the form until the author applies a suggestion.
import { useCallback, useState } from "react";
import { logger } from "@/core/logging";
import { messageOf } from "@/shared/errors";
import { requestFieldSuggestions } from "../data/fieldSuggestions";
import { parseReply } from "./parsers";
import { buildPrompt } from "./prompts";
import {
  modeOf,
  type FieldSuggestion,
  type ItemData,
  type SuggestionContext,
  type SuggestionType,
} from "./types";

/** The reply's suggestions with their ids; empty texts are dropped (and logged). */
export function toSuggestions(
  type: SuggestionType,
  reply: string,
  now = Date.now(),
): FieldSuggestion[] {
  const out: FieldSuggestion[] = [];
  parseReply(type, reply).forEach((text, index) => {
    const suggestion = { id: `suggestion-${now}-${index}`, text, type };
    if (text.trim() === "") {
      logger.warn("Invalid AI suggestion parsed:", { suggestion });
      return;
    }
    out.push(suggestion);
  });
  return out;
}

export function useFieldSuggestions({
  bookId,
  suggestionType,
  context,
  autoLoad = false,
  request = requestFieldSuggestions,
}: {
  bookId: string | null;
  suggestionType: SuggestionType;
  context: SuggestionContext;
  autoLoad?: boolean;
  request?: typeof requestFieldSuggestions;
}) {
  const [suggestions, setSuggestions] = useState<FieldSuggestion[]>([]);
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const fetchSuggestions = useCallback(
    async (itemData: ItemData) => {
      setIsLoading(true);
      setError(null);
      try {
        const message = buildPrompt(suggestionType, itemData, context);
        const reply = await request({ message, mode: modeOf(suggestionType), bookId });
        setSuggestions(toSuggestions(suggestionType, reply));
      } catch (failure) {
        logger.error("Error generating AI suggestions:", failure);
        setError(messageOf(failure, "Failed to generate suggestions"));
      } finally {
        setIsLoading(false);
      }
    },
    [suggestionType, context, request, bookId],
  );

  const clearSuggestions = useCallback(() => setSuggestions([]), []);

  return {
    suggestions,
    isLoading,
    error,
    fetchSuggestions,
    clearSuggestions,
    shouldAutoLoad: autoLoad && suggestions.length === 0 && !isLoading,
  };
}
