import { lazy } from "react";

export { AssistantEntry, type AssistantLocation } from "./AssistantEntry";
export type { SectionReviewActionProps } from "./review/SectionReviewAction";

/** The section header's review action and dialog, loaded with the section pane's first use. */
export const SectionReviewAction = lazy(() => import("./review/SectionReviewAction"));
