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

/** What the screens say instead of "check your email" when this Calamo has no mail server. */
export const NO_MAIL_SERVER = {
  desktop: "This Calamo has no mail server, so no email was sent. Mail stays on this computer.",
  web: "This Calamo service has no mail server, so no email was sent. Ask the person who runs this Calamo service.",
} as const;

/** The sign-up screen's line on the desktop program's own backend. */
export const LOCAL_ACCOUNT_NOTE = "Your account and your books stay on this computer.";
