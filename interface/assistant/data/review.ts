// The section review's backend: what the service offers (ai-status), the review itself
// (ai-batch-edit), and the stored suggestions, whose status alone the program changes.
import { FunctionsHttpError } from "@supabase/functions-js";
import { getBackendClient } from "@/core/backend";
import { ServiceError, raise } from "@/shared/errors";

export interface AiStatus {
  /** "model": a language model reviews; "rules": Calamo's own writing checks. */
  review: "model" | "rules";
  /** Whether field suggestions can be asked for. */
  suggestions: boolean;
  /** The host name of the language model service, when there is one. */
  service: string | null;
  model: string | null;
}

export interface Suggestion {
  id: string;
  section_id: string;
  suggestion_type: string | null;
  original_text: string;
  /** Null for a note, which can only be dismissed. */
  suggested_text: string | null;
  reason: string | null;
  status: "pending" | "accepted" | "rejected" | "dismissed";
  source: "model" | "rules";
  created_at: string;
}

const COLUMNS =
  "id, section_id, suggestion_type, original_text, suggested_text, reason, status, source, created_at";

/** The `error` of a server function's refusal, else its message. */
export async function functionFailure(error: unknown, fallback: string): Promise<ServiceError> {
  if (error instanceof FunctionsHttpError) {
    try {
      const body: unknown = await (error.context as Response).clone().json();
      if (body && typeof body === "object" && "error" in body && typeof body.error === "string") {
        return new ServiceError(body.error, { cause: error });
      }
    } catch {
      // not JSON: the fallback below
    }
    return new ServiceError(fallback, { cause: error });
  }
  return ServiceError.from(error, fallback);
}

export async function fetchAiStatus(): Promise<AiStatus> {
  const { data, error } = await getBackendClient().functions.invoke<AiStatus>("ai-status", {
    body: {},
  });
  if (error) throw await functionFailure(error, "Failed to read the assistant's status");
  if (!data || (data.review !== "model" && data.review !== "rules")) {
    throw new ServiceError("Failed to read the assistant's status");
  }
  return data;
}

/** Runs a review; answers how many suggestions it stored. */
export async function runReview(
  sectionId: string,
  content: string,
  bookId: string | null,
  failure: string,
): Promise<number> {
  const { data, error } = await getBackendClient().functions.invoke<{ suggestions?: unknown[] }>(
    "ai-batch-edit",
    { body: { sectionId, content, bookId } },
  );
  if (error) throw await functionFailure(error, failure);
  return Array.isArray(data?.suggestions) ? data.suggestions.length : 0;
}

export async function countPending(sectionId: string): Promise<number> {
  const { count, error } = await getBackendClient()
    .from("ai_suggestions")
    .select("id", { count: "exact", head: true })
    .eq("section_id", sectionId)
    .eq("status", "pending");
  raise(error, "Failed to read suggestions");
  return count ?? 0;
}

export async function listPending(sectionId: string, signal?: AbortSignal): Promise<Suggestion[]> {
  let query = getBackendClient()
    .from("ai_suggestions")
    .select(COLUMNS)
    .eq("section_id", sectionId)
    .eq("status", "pending")
    .order("created_at", { ascending: true });
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query;
  raise(error, "Failed to load suggestions");
  return (data ?? []) as Suggestion[];
}

/** Moves pending rows to a decision, in one update filtered by their ids. */
export async function decide(
  ids: readonly string[],
  status: "accepted" | "rejected" | "dismissed",
): Promise<void> {
  if (ids.length === 0) return;
  const { error } = await getBackendClient()
    .from("ai_suggestions")
    .update({ status })
    .in("id", [...ids])
    .eq("status", "pending");
  raise(error, "Failed to update suggestions");
}

/** Every pending row of the section becomes "dismissed", in one update. */
export async function dismissPending(sectionId: string): Promise<void> {
  const { error } = await getBackendClient()
    .from("ai_suggestions")
    .update({ status: "dismissed" })
    .eq("section_id", sectionId)
    .eq("status", "pending");
  raise(error, "Failed to dismiss suggestions");
}
