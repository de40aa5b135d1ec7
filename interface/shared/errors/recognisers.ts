// Failures that are not faults of the program: a lost connection and an expired session token.
// The backend client, the logger, error reporting and every screen's error handling ask these
// two questions the same way.

const NETWORK_FAILURE_TEXTS = [
  "failed to fetch",
  "load failed",
  "networkerror",
  "network request failed",
  "aborterror",
  "timeouterror",
  "the network connection was lost",
  "the internet connection appears to be offline",
];

const EXPIRED_TOKEN_TEXTS = ["jwt expired", "pgrst303"];

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" ? (value as Record<string, unknown>) : null;
}

function containsAny(text: string, needles: readonly string[]): boolean {
  const lower = text.toLowerCase();
  return needles.some((needle) => lower.includes(needle));
}

/**
 * True for a text, an error or a backend result that says the network failed: the message
 * (for a result, its error's message) names a network failure, or the result has status 0.
 */
export function isNetworkError(value: unknown): boolean {
  if (typeof value === "string") return containsAny(value, NETWORK_FAILURE_TEXTS);
  if (value instanceof Error) return containsAny(value.message, NETWORK_FAILURE_TEXTS);
  const object = record(value);
  if (!object) return false;
  if (object.status === 0) return true;
  const inner = record(object.error);
  if (inner && typeof inner.message === "string") return isNetworkError(inner.message);
  if (typeof object.error === "string") return isNetworkError(object.error);
  return typeof object.message === "string" && isNetworkError(object.message);
}

/** True for a text containing "jwt expired" or "pgrst303", or an object whose code is PGRST303. */
export function isExpiredTokenError(value: unknown): boolean {
  if (typeof value === "string") return containsAny(value, EXPIRED_TOKEN_TEXTS);
  const object = record(value);
  if (!object) return false;
  if (object.code === "PGRST303") return true;
  return typeof object.message === "string" && containsAny(object.message, EXPIRED_TOKEN_TEXTS);
}

/** Neither kind is a fault to report. */
export function isExpectedFailure(value: unknown): boolean {
  return isNetworkError(value) || isExpiredTokenError(value);
}
