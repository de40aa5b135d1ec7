export const EXAMPLE_EMAIL = "you@example.com";

export { messageOf } from "@/shared/errors";

/** The e-mail address handed over in the navigation state, if any. */
export function emailFromState(state: unknown): string {
  if (state && typeof state === "object" && "email" in state) {
    const email = (state as { email: unknown }).email;
    if (typeof email === "string") return email;
  }
  return "";
}

/**
 * Where the e-mailed link leads. The program's pages are served by the same origin that serves
 * this one: on a loopback host (the desktop program, development) and on the web alike.
 */
export function resetRedirect(location: Pick<Location, "origin" | "hostname"> = window.location) {
  return `${location.origin}/reset-password`;
}
