import type { PlannerCounts } from "./types";

/** Whether a book has planner data: any note or outline item, then by its type. */
export function hasPlannerData(
  counts: PlannerCounts | null | undefined,
  bookType: string,
): boolean {
  if (!counts) return false;
  const keys: (keyof PlannerCounts)[] =
    bookType === "non-fiction"
      ? ["notes", "outline", "thesis", "research", "concepts"]
      : ["notes", "outline", "characters", "arcs", "locations"];
  return keys.some((key) => counts[key] > 0);
}
