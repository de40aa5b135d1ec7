// The two wrappers every request of the backend client passes through: a time-out in the native
// programs (a stalled request there would otherwise hang the window without feedback), and one
// repeat with a fresh token when the backend says the token has expired.

import { isExpiredTokenError } from "@/shared/errors/recognisers";

export type FetchFn = typeof fetch;

export const AUTH_TIMEOUT_MS = 10_000;
export const REST_TIMEOUT_MS = 15_000;
/** How long a finished refresh is handed to further callers before a new one is started. */
export const REFRESH_REUSE_MS = 100;

function urlOf(input: RequestInfo | URL): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

export function timeoutFor(url: string): number | null {
  if (url.includes("/auth/v1/")) return AUTH_TIMEOUT_MS;
  if (url.includes("/rest/v1/")) return REST_TIMEOUT_MS;
  return null;
}

export function timeoutError(ms: number): DOMException {
  return new DOMException(`Request timed out after ${ms}ms`, "TimeoutError");
}

/**
 * Aborts auth requests after 10 s and table requests after 15 s, only while `isNative()` holds.
 * The caller's own abort signal still works and keeps its reason.
 */
export function withNativeTimeout(inner: FetchFn, isNative: () => boolean): FetchFn {
  return (input, init) => {
    const ms = timeoutFor(urlOf(input));
    if (ms === null || !isNative()) return inner(input, init);

    const controller = new AbortController();
    const callerSignal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
    const onCallerAbort = () => controller.abort(callerSignal?.reason);
    if (callerSignal?.aborted) {
      controller.abort(callerSignal.reason);
    } else {
      callerSignal?.addEventListener("abort", onCallerAbort, { once: true });
    }
    const timer = setTimeout(() => controller.abort(timeoutError(ms)), ms);
    const done = () => {
      clearTimeout(timer);
      callerSignal?.removeEventListener("abort", onCallerAbort);
    };
    return inner(input, { ...init, signal: controller.signal }).then(
      (response) => {
        done();
        return response;
      },
      (error: unknown) => {
        done();
        // fetch rejects with the abort reason; keep that so callers see the time-out message.
        throw controller.signal.aborted ? (controller.signal.reason ?? error) : error;
      },
    );
  };
}

/** Returns a function that runs `refresh` once for any number of concurrent callers. */
export function sharedRefresh(
  refresh: () => Promise<string | null>,
  reuseMs = REFRESH_REUSE_MS,
): () => Promise<string | null> {
  let current: Promise<string | null> | null = null;
  return () => {
    if (current) return current;
    const attempt = refresh()
      .catch(() => null)
      .finally(() => {
        setTimeout(() => {
          if (current === attempt) current = null;
        }, reuseMs);
      });
    current = attempt;
    return attempt;
  };
}

/**
 * Repeats a non-auth request once with a new bearer token when it was refused with 401 because
 * the token expired. Concurrent expiries share one refresh. Without a new token the 401 stands.
 */
export function withExpiredTokenRetry(
  inner: FetchFn,
  refreshToken: () => Promise<string | null>,
): FetchFn {
  return async (input, init) => {
    const url = urlOf(input);
    const isAuth = url.includes("/auth/v1/");
    // A Request's body can be read once; keep a copy for the repeat.
    const spare = !isAuth && input instanceof Request ? input.clone() : null;
    const response = await inner(input, init);
    if (isAuth || response.status !== 401) return response;

    let body: string;
    try {
      body = await response.clone().text();
    } catch {
      return response;
    }
    if (!isExpiredTokenError(body)) return response;

    const token = await refreshToken();
    if (!token) return response;

    const headers = new Headers(init?.headers ?? (spare ? spare.headers : undefined));
    headers.set("Authorization", `Bearer ${token}`);
    return inner(spare ?? input, { ...init, headers });
  };
}
