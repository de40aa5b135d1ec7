import { messageOf } from "./messageOf";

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
