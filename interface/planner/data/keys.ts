// Cache keys of the planner's data, general to specific. The counts of one book share the key
// the manuscript's Writing Companion reads, so a planner write refreshes both.
import { bookKeys } from "@/manuscript";
import { userKey } from "@/shared/data/keys";

export const plannerKeys = {
  book: (bookId: string) => ["planner", bookId] as const,
  counts: (bookId: string) => bookKeys.plannerCounts(bookId),
  batchCounts: (bookIds: readonly string[]) =>
    ["planner", "batch-counts", [...bookIds].sort().join(",")] as const,
  series: (userId: string | null) => [...userKey(userId), "planner", "series"] as const,
  outline: (bookId: string) => ["planner", bookId, "outline"] as const,
  notes: (bookId: string) => ["planner", bookId, "notes"] as const,
  cast: (bookId: string) => ["planner", bookId, "cast"] as const,
  locations: (bookId: string) => ["planner", bookId, "locations"] as const,
  timeline: (bookId: string) => ["planner", bookId, "timeline"] as const,
  search: (bookIds: readonly string[], text: string) =>
    ["planner", "search", [...bookIds].sort().join(","), text] as const,
  sceneCast: (bookId: string, sceneId: string) =>
    ["planner", bookId, "scene-cast", sceneId] as const,
};
