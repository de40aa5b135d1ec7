// What the author reads about a review: a language model's "AI Review", or Calamo's own
// rule-based "Writing Checks", which are never called AI.
import type { AiStatus } from "../data/review";

export interface ReviewTexts {
  mode: "model" | "rules";
  action: string;
  /** The header action's tooltip; none for the model's review. */
  tooltip: string | null;
  dialogTitle: string;
  description: string;
  complete: string;
  completeDescription: (n: number) => string;
  failed: string;
  again: string;
  againTooltip: string;
}

export function reviewTexts(status: AiStatus | undefined): ReviewTexts {
  if (status?.review === "model") {
    const where =
      status.model && status.service ? ` Reviewed by ${status.model} at ${status.service}.` : "";
    return {
      mode: "model",
      action: "AI Review",
      tooltip: null,
      dialogTitle: "AI Editing Suggestions",
      description: `Review and apply AI-generated editing suggestions for this section.${where}`,
      complete: "Analysis complete",
      completeDescription: (n) => `Generated ${n} suggestions`,
      failed: "AI analysis failed",
      again: "Review Again",
      againTooltip: "Dismiss current suggestions and run a fresh AI review",
    };
  }
  return {
    mode: "rules",
    action: "Writing Checks",
    tooltip: "Rule-based checks. No AI is used.",
    dialogTitle: "Writing Checks",
    description:
      "Rule-based checks computed by Calamo. No AI is used and your text is not sent to any outside service.",
    complete: "Checks complete",
    completeDescription: (n) => `Found ${n} possible issues`,
    failed: "Writing Checks failed",
    again: "Check Again",
    againTooltip: "Dismiss current findings and run the checks again",
  };
}
