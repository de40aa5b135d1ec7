// The access guard's reading of the onboarding state, with the access cache as its fallback.

import { getBackendClient } from "@/core/backend";
import { isNetworkError } from "@/shared/errors/recognisers";
import { isNative } from "@/core/platform";
import { readAccessCache, writeAccessCache } from "./accessCache";
import { readSession } from "./data/session";

/**
 * How long a native program waits for the session before the read counts as a network error.
 * Offline, the client retries the token refresh for about 30 s; the author should not wait that
 * long to learn that the service cannot be reached. A session that arrives later is published by
 * the auth provider, and the guard reads again.
 */
export const SESSION_WAIT_MS = 5000;

export type OnboardingRead =
  | { kind: "known"; complete: boolean }
  | { kind: "network-error" }
  | { kind: "failed"; error: unknown };

/** Reads `user_onboarding.onboarding_complete`; a missing row is "not complete". */
export async function readOnboardingState(userId: string): Promise<OnboardingRead> {
  try {
    const client = getBackendClient();
    // Without a usable session the read would go out as an anonymous caller and find no row,
    // which would look like unfinished onboarding: a session that cannot be refreshed offline
    // counts as a network error instead.
    const session = readSession().then((read) => read.session);
    const current = isNative() ? await withinTime(session, SESSION_WAIT_MS) : await session;
    if (!current) return { kind: "network-error" };
    const result = await client
      .from("user_onboarding")
      .select("onboarding_complete")
      .eq("user_id", userId)
      .maybeSingle();
    if (result.error) {
      if (result.status === 0 || isNetworkError(result.error.message)) {
        return { kind: "network-error" };
      }
      return { kind: "failed", error: result.error };
    }
    const complete = result.data?.onboarding_complete === true;
    writeAccessCache(userId, complete);
    return { kind: "known", complete };
  } catch (error) {
    if (isNetworkError(error)) return { kind: "network-error" };
    return { kind: "failed", error };
  }
}

/** `promise`'s value, or null when it has not settled within `ms`. */
async function withinTime<T>(promise: Promise<T>, ms: number): Promise<T | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), ms);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

export interface OnboardingOutcome {
  complete: boolean | null;
  connectionError: boolean;
}

/** What the guard holds after a read: a failure falls back to the cached entry. */
export function outcomeOf(read: OnboardingRead, userId: string): OnboardingOutcome {
  if (read.kind === "known") return { complete: read.complete, connectionError: false };
  const cached = readAccessCache(userId);
  if (read.kind === "network-error") {
    return cached === null
      ? { complete: null, connectionError: true }
      : { complete: cached, connectionError: false };
  }
  return { complete: cached ?? false, connectionError: false };
}
