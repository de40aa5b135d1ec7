import { functionUrl } from "@/core/backend";

export type Outcome =
  | { kind: "working" }
  | { kind: "done" }
  | { kind: "already" }
  | { kind: "failed"; message: string };

export const INVALID_LINK = "Invalid unsubscribe link. Please contact support if you need help.";

/** Posts the link's address and token; the backend checks that it issued that token. */
export async function requestUnsubscribe(
  token: string,
  email: string,
  signal?: AbortSignal,
): Promise<Outcome> {
  let response: Response;
  try {
    response = await fetch(functionUrl("unsubscribe"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      credentials: "omit",
      body: JSON.stringify({ token, email }),
      signal,
    });
  } catch (error) {
    if (signal?.aborted) throw error;
    return { kind: "failed", message: "Failed to unsubscribe" };
  }
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (parsed && typeof parsed === "object") body = parsed as Record<string, unknown>;
  } catch {
    body = {};
  }
  if (response.ok && body.already_unsubscribed === true) return { kind: "already" };
  if (response.ok && body.error === undefined) return { kind: "done" };
  const message =
    typeof body.error === "string" && body.error.trim() ? body.error : "Failed to unsubscribe";
  return { kind: "failed", message };
}
