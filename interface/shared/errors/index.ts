// The one way the interface reads a failure: `messageOf` turns anything thrown or returned as an
// error into its text, and `ServiceError` is the one error the data modules throw.

/** The text of an error, a thrown string or an error-like record; `fallback` when it has none. */
export function messageOf(error: unknown, fallback = ""): string {
  if (typeof error === "string") return error || fallback;
  if (error && typeof error === "object" && "message" in error) {
    const { message } = error as { message: unknown };
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}

/**
 * A failure of the backend or of a request to it, as the data modules throw it: the backend's
 * message (safe to show), its code when it gave one, and the original error as the cause.
 */
export class ServiceError extends Error {
  readonly code: string | undefined;

  constructor(message: string, options: { code?: string; cause?: unknown } = {}) {
    super(message, { cause: options.cause });
    this.name = "ServiceError";
    this.code = options.code;
  }

  /** The error as a ServiceError, keeping its message and code; `fallback` when it has none. */
  static from(error: unknown, fallback = "Something went wrong"): ServiceError {
    if (error instanceof ServiceError) return error;
    const code =
      error && typeof error === "object" && "code" in error && typeof error.code === "string"
        ? error.code
        : undefined;
    return new ServiceError(messageOf(error, fallback), { code, cause: error });
  }
}

/** Throws the error of a backend answer as a ServiceError; does nothing without one. */
export function raise(error: unknown, fallback?: string): void {
  if (error) throw ServiceError.from(error, fallback);
}
