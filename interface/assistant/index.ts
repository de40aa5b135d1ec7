import { lazy } from "react";

export { AssistantEntry, type AssistantLocation } from "./AssistantEntry";
export type { SectionReviewActionProps } from "./review/SectionReviewAction";

/** The section header's review action and dialog, loaded with the section pane's first use. */
export const SectionReviewAction = lazy(() => import("./review/SectionReviewAction"));

// Field suggestions for planner forms.
export { SuggestionButton, NO_MODEL_TOOLTIP } from "./suggestions/SuggestionButton";
export { SuggestionPanel } from "./suggestions/SuggestionPanel";
export { useFieldSuggestions } from "./suggestions/useFieldSuggestions";
export { splitTitle } from "./suggestions/parsers";
export type {
  FieldSuggestion,
  ItemData,
  SuggestionContext,
  SuggestionType,
} from "./suggestions/types";
