// The status vocabulary of sections and chapters.

export const SECTION_STATUSES = [
  "draft",
  "ready_for_edit",
  "ready_for_review",
  "completed",
] as const;

export type SectionStatus = (typeof SECTION_STATUSES)[number];

import type { BadgeTone } from "@/shared/ui/badge";

export type StatusTone = BadgeTone;

export interface StatusInfo {
  value: SectionStatus;
  label: string;
  tone: StatusTone;
}

const INFO: Record<SectionStatus, StatusInfo> = {
  draft: { value: "draft", label: "Draft", tone: "muted" },
  ready_for_edit: { value: "ready_for_edit", label: "Ready for Edit", tone: "blue" },
  ready_for_review: { value: "ready_for_review", label: "Ready for Review", tone: "amber" },
  completed: { value: "completed", label: "Completed", tone: "green" },
};

export function isSectionStatus(value: unknown): value is SectionStatus {
  return typeof value === "string" && Object.hasOwn(INFO, value);
}

/** Label and colour of a status; any other value (a book status too) reads as "Draft". */
export function statusInfo(value: unknown): StatusInfo {
  return isSectionStatus(value) ? INFO[value] : INFO.draft;
}
