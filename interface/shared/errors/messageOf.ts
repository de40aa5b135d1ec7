// The one way the interface reads a failure: anything thrown or returned as an error, as text.

/** The text of an error, a thrown string or an error-like record; `fallback` when it has none. */
export function messageOf(error: unknown, fallback = ""): string {
  if (typeof error === "string") return error || fallback;
  if (error && typeof error === "object" && "message" in error) {
    const { message } = error as { message: unknown };
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}
