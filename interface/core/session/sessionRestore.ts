// Pieces of the auth provider that do not need React: the user kept in the persisted session,
// and what counts as a network failure while restoring it.

import { isAuthRetryableFetchError, type User } from "@supabase/auth-js";
import { isNetworkError } from "@/shared/errors/recognisers";

/** How long a native program waits for the service before it trusts the persisted session. */
export const CACHED_USER_PUBLISH_MS = 3000;

/**
 * The user inside the persisted session under `storageKey`. It counts only when the session has
 * a refresh token and the user an id: anything less could not be resumed later.
 */
export function readCachedUser(storageKey: string): User | null {
  try {
    const raw = localStorage.getItem(storageKey);
    if (!raw) return null;
    const parsed = JSON.parse(raw) as { refresh_token?: unknown; user?: { id?: unknown } };
    if (typeof parsed?.refresh_token !== "string" || parsed.refresh_token === "") return null;
    if (typeof parsed.user?.id !== "string" || parsed.user.id === "") return null;
    return parsed.user as User;
  } catch {
    return null;
  }
}

/** The service's retryable fetch error, or an error whose "name: message" names a network failure. */
export function isSessionNetworkError(error: unknown): boolean {
  if (!error) return false;
  if (isAuthRetryableFetchError(error)) return true;
  if (typeof error !== "object") return isNetworkError(String(error));
  const { name, message } = error as { name?: unknown; message?: unknown };
  return isNetworkError(`${String(name ?? "")}: ${String(message ?? "")}`);
}
