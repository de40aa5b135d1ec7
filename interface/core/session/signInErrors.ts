// What the sign-in screen tells the user when the service refuses or cannot be reached. The first
// matching row wins.

import { isAuthRetryableFetchError } from "@supabase/auth-js";
import { ServiceError } from "@/shared/errors";

export const SIGN_IN_MESSAGES = {
  rateLimited: "Too many sign-in attempts. Please wait a few minutes and try again.",
  notConfirmed:
    "Please confirm your email before signing in. Check your inbox for the confirmation link.",
  /** The same, when this Calamo keeps its mail in the outbox instead of sending it. */
  notConfirmedNoMail:
    "Please confirm your email before signing in. This Calamo has no mail server, so ask the person who runs this Calamo service for the confirmation link.",
  badCredentials:
    "Check your email and password. If you're new to Calamo, create an account to get started.",
  unreachable: "We couldn't connect to Calamo. Check your connection and try again.",
  other:
    "We couldn't sign you in. Please try again. If you're new to Calamo, create an account to get started.",
} as const;

function field(error: unknown, name: string): unknown {
  return error !== null && typeof error === "object"
    ? (error as Record<string, unknown>)[name]
    : undefined;
}

function isAbortOrTimeout(error: unknown): boolean {
  const name = field(error, "name");
  return name === "AbortError" || name === "TimeoutError";
}

export function signInErrorMessage(thrown: unknown, mailKeptLocally = false): string {
  // The session module wraps the service's refusal; its kind is read from the original.
  const error =
    thrown instanceof ServiceError && thrown.cause !== undefined ? thrown.cause : thrown;
  const status = field(error, "status");
  const code = field(error, "code");
  const message = String(field(error, "message") ?? (typeof error === "string" ? error : ""));
  if (status === 429 || code === "over_request_rate_limit") return SIGN_IN_MESSAGES.rateLimited;
  if (code === "email_not_confirmed")
    return mailKeptLocally ? SIGN_IN_MESSAGES.notConfirmedNoMail : SIGN_IN_MESSAGES.notConfirmed;
  if (code === "invalid_credentials" || message === "Invalid login credentials")
    return SIGN_IN_MESSAGES.badCredentials;
  if (
    isAuthRetryableFetchError(error) ||
    isAbortOrTimeout(error) ||
    /failed to fetch|network request failed|load failed/i.test(message)
  )
    return SIGN_IN_MESSAGES.unreachable;
  return SIGN_IN_MESSAGES.other;
}
