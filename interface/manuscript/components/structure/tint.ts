// How the structure panel colours a row by its status.

/** Left border and background of a chapter or section row by its status. */
export function statusTint(status: string | null | undefined): string {
  switch (status) {
    case "ready_for_edit":
      return "border-l-blue-500 bg-blue-50 dark:bg-blue-950/40";
    case "ready_for_review":
      return "border-l-amber-500 bg-amber-50 dark:bg-amber-950/40";
    case "completed":
      return "border-l-green-500 bg-green-50 dark:bg-green-950/40";
    default:
      return "border-l-muted-foreground/30";
  }
}

/** The window event the section editor sends after changing a status. */
export const SECTION_STATUS_EVENT = "section-status-updated";
