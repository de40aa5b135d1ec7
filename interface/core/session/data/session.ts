// The session's side of the backend: who is signed in, signing in and out, and the password
// reset. Screens and the auth provider reach the backend's auth service only through here.

import {
  isAuthRetryableFetchError,
  type AuthChangeEvent,
  type Session,
  type User,
} from "@supabase/supabase-js";
import {
  forgetFailedRefresh,
  functionUrl,
  getBackendClient,
  getBackendSettings,
  sessionStorageKey,
} from "@/core/backend";
import { logger } from "@/core/logging";
import { ServiceError } from "@/shared/errors";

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

/** Local-storage key under which the client keeps the session. */
export function storedSessionKey(): string {
  return sessionStorageKey(getBackendSettings().url);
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

/** Signs in with e-mail and password and answers the user; throws the service's refusal. */
export async function signInWithPassword(email: string, password: string): Promise<User | null> {
  const { data, error } = await getBackendClient().auth.signInWithPassword({ email, password });
  if (error) throw ServiceError.from(error);
  return data.user;
}

/**
 * Asks for a password-reset e-mail. The service's refusals are only logged, so the screen does
 * not tell whether an account exists; a request that got no answer at all sent nothing and throws.
 */
export async function requestPasswordReset(email: string, redirectTo: string): Promise<void> {
  const { error } = await getBackendClient().auth.resetPasswordForEmail(email, { redirectTo });
  if (isAuthRetryableFetchError(error) && error.status === 0) throw ServiceError.from(error);
  if (error) logger.error("Password reset error:", error);
}

/** Sets the new password of the recovering user and ends that session. */
export async function resetPassword(password: string, onUpdated: () => void): Promise<void> {
  const auth = getBackendClient().auth;
  const { error } = await auth.updateUser({ password });
  if (error) throw ServiceError.from(error, "Failed to reset password");
  onUpdated();
  await auth.signOut();
}

/**
 * Tells when the e-mailed link's recovery session arrives, and whether a session is stored
 * already. Returns the function that stops listening.
 */
export function watchPasswordRecovery(on: {
  recovery: () => void;
  storedSession: () => void;
}): () => void {
  const auth = getBackendClient().auth;
  let active = true;
  const { data } = auth.onAuthStateChange((event) => {
    if (active && event === "PASSWORD_RECOVERY") on.recovery();
  });
  void auth.getSession().then(({ data: current }) => {
    if (active && current.session) on.storedSession();
  });
  return () => {
    active = false;
    data.subscription.unsubscribe();
  };
}

/** Makes a session of a deep link's tokens. */
export function setSessionFromTokens(tokens: { access_token: string; refresh_token: string }) {
  return getBackendClient().auth.setSession(tokens);
}

/** Lets the next session read try a real refresh again (the author asked to retry). */
export function retryRefresh(): void {
  forgetFailedRefresh();
}

/** Address of the human check's challenge. */
export function captchaChallengeUrl(): string {
  return functionUrl("captcha-challenge");
}
