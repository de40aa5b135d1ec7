// The session's side of the backend that every screen needs: the stored session, its changes and
// signing out. Signing in and the password reset, needed only by their screens, are in
// "./signIn", so the first screen does not carry them.

import type { AuthChangeEvent, Session } from "@supabase/auth-js";
import {
  forgetFailedRefresh,
  getBackendClient,
  getBackendSettings,
  sessionStorageKey,
} from "@/core/backend";
import { logger } from "@/core/logging";

/** Calls `listener` on every change of the session; returns the function that stops it. */
export function watchSession(
  listener: (event: AuthChangeEvent, session: Session | null) => void,
): () => void {
  const { data } = getBackendClient().auth.onAuthStateChange(listener);
  return () => data.subscription.unsubscribe();
}

/** The stored session as the client reads it; `error` is why it could not be read. */
export async function readSession(): Promise<{ session: Session | null; error: unknown }> {
  const { data, error } = await getBackendClient().auth.getSession();
  return { session: data.session, error };
}

/**
 * The access token of the stored session (the client refreshes one that has expired), or null
 * when there is none or it cannot be read. For calls that post to the backend themselves.
 */
export async function accessToken(): Promise<string | null> {
  try {
    const { session } = await readSession();
    return session?.access_token ?? null;
  } catch {
    return null;
  }
}

/** Local-storage key under which the client keeps the session. */
export function storedSessionKey(): string {
  return sessionStorageKey(getBackendSettings().url);
}

/** Whether a session is kept in storage (read without the client, which may still refresh it). */
export function hasStoredSession(): boolean {
  try {
    return localStorage.getItem(storedSessionKey()) !== null;
  } catch {
    return false;
  }
}

/** Parameters with which a sign-in redirect hands the client a session (or its failure). */
const AUTH_REDIRECT_PARAMS = [
  "access_token",
  "refresh_token",
  "error",
  "error_description",
  "code",
];

/** Whether the address carries a sign-in redirect, in its fragment or its query. */
export function carriesAuthRedirect(location: { hash: string; search: string }): boolean {
  const found = (part: string) => {
    const params = new URLSearchParams(part.replace(/^[#?]/, ""));
    return AUTH_REDIRECT_PARAMS.some((name) => params.has(name));
  };
  return found(location.hash) || found(location.search);
}

/**
 * Whether nobody can be signed in at start: no session is kept and the address brings none. The
 * client's own read of the storage then can only confirm it.
 */
export function startsSignedOut(location: { hash: string; search: string }): boolean {
  return !hasStoredSession() && !carriesAuthRedirect(location);
}

/**
 * Signs out everywhere; without the service (offline, or a refresh that cannot be made) at least
 * on this device, so the session does not stay in storage.
 */
export async function signOut(): Promise<void> {
  const auth = getBackendClient().auth;
  const { error } = await auth.signOut();
  if (!error) return;
  logger.error("[Auth] Sign-out failed:", error);
  const local = await auth.signOut({ scope: "local" });
  if (local.error) logger.error("[Auth] Local sign-out failed:", local.error);
}

/** Makes a session of a deep link's tokens. */
export function setSessionFromTokens(tokens: { access_token: string; refresh_token: string }) {
  return getBackendClient().auth.setSession(tokens);
}

/** Lets the next session read try a real refresh again (the author asked to retry). */
export function retryRefresh(): void {
  forgetFailedRefresh();
}
