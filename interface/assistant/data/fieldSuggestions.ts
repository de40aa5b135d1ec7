// The field suggestions' request to the assistant's server function calamo-ai.
import { FunctionsHttpError } from "@supabase/functions-js";
import { getBackendClient } from "@/core/backend";
import { ServiceError } from "@/shared/errors";

export interface SuggestionRequest {
  message: string;
  mode: "CHARACTER" | "STRUCTURE";
  bookId: string | null;
}

/** The assistant's reply text ("" when the answer has none). */
export async function requestFieldSuggestions(request: SuggestionRequest): Promise<string> {
  const client = getBackendClient();
  const { data: session } = await client.auth.getSession();
  if (!session.session) throw new ServiceError("Not authenticated");
  const { data, error } = await client.functions.invoke<{ reply?: unknown }>("calamo-ai", {
    body: { ...request, location: "PLANNER" },
  });
  if (error) {
    if (error instanceof FunctionsHttpError) {
      const response = error.context as Response;
      let body: unknown;
      try {
        body = await response.clone().json();
      } catch {
        throw new ServiceError("Unknown error", { cause: error });
      }
      if (body && typeof body === "object" && "error" in body && typeof body.error === "string") {
        throw new ServiceError(body.error, { cause: error });
      }
      throw new ServiceError(`Request failed: ${response.status}`, { cause: error });
    }
    throw ServiceError.from(error, "Failed to generate suggestions");
  }
  return typeof data?.reply === "string" ? data.reply : "";
}
