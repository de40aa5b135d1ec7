// Signing in and the password reset: the auth service's calls of the sign-in screens.

import { isAuthRetryableFetchError, type User } from "@supabase/auth-js";
import { functionUrl, getBackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { ServiceError } from "@/shared/errors";
import { readSession } from "./session";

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
  void readSession().then(({ session }) => {
    if (active && session) on.storedSession();
  });
  return () => {
    active = false;
    data.subscription.unsubscribe();
  };
}

/** Address of the human check's challenge. */
export function captchaChallengeUrl(): string {
  return functionUrl("captcha-challenge");
}
