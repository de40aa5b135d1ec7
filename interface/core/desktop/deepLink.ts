import { logger } from "@/core/logging";

/** What one incoming "calamo:" link asks for. */
export type DeepLinkAction =
  | { kind: "session"; accessToken: string; refreshToken: string; path: string }
  | { kind: "navigate"; path: string };

/** The interface path a link opens. The host part is not used: calamo://auth/callback opens
 * /callback, calamo:///app/settings opens /app/settings, and an empty path means /app. */
export function deepLinkPath(url: URL): string {
  if (url.pathname === "") return "/app";
  // Leading slashes collapse to one so that the path can never read as another origin ("//host").
  return "/" + url.pathname.replace(/^\/+/, "");
}

/** The parse error with the link taken out. Links carry session tokens, and engines put the
 * input into the error: in its message ("\"…\" cannot be parsed as a URL.") or in a field of
 * its own (`input`), both of which reach the console and error reporting. */
function parseErrorWithoutLink(error: unknown, raw: string): Error {
  const name = error instanceof Error ? error.name : "TypeError";
  const message = error instanceof Error ? error.message : String(error);
  const safe = new Error(raw ? message.split(raw).join("(link)") : message);
  safe.name = name;
  return safe;
}

/** Reads one link; undefined (and a log line) when it is not a URL. */
export function parseDeepLink(raw: string): DeepLinkAction | undefined {
  let url: URL;
  try {
    url = new URL(raw);
  } catch (error) {
    logger.error("[DesktopDeepLink] Failed to parse URL:", parseErrorWithoutLink(error, raw), {
      url: "(unparsable)",
    });
    return undefined;
  }
  const path = deepLinkPath(url);
  if (raw.includes("access_token=") || raw.includes("refresh_token=")) {
    // Tokens count only in the fragment, which never reaches a server; in the query they are
    // ignored and the path is opened.
    const fragment = new URLSearchParams(url.hash.replace(/^#/, ""));
    const accessToken = fragment.get("access_token");
    const refreshToken = fragment.get("refresh_token");
    if (accessToken && refreshToken) return { kind: "session", accessToken, refreshToken, path };
  }
  return { kind: "navigate", path };
}

export interface DeepLinkEffects {
  /** Sets the backend session; resolves to an error object when it failed. */
  setSession(tokens: { access_token: string; refresh_token: string }): Promise<{ error: unknown }>;
  navigate(path: string): void;
  signedIn(): void;
}

/** Handles the links of one event in order; a bad link does not stop the ones after it. */
export async function handleDeepLinks(urls: unknown, effects: DeepLinkEffects): Promise<void> {
  if (!Array.isArray(urls)) return;
  for (const raw of urls) {
    if (typeof raw !== "string") continue;
    const action = parseDeepLink(raw);
    if (!action) continue;
    if (action.kind === "session") {
      try {
        const { error } = await effects.setSession({
          access_token: action.accessToken,
          refresh_token: action.refreshToken,
        });
        if (!error) {
          effects.signedIn();
          effects.navigate("/app");
          continue;
        }
        logger.error("[DesktopDeepLink] Failed to set the session from a link:", error);
      } catch (error) {
        logger.error("[DesktopDeepLink] Failed to set the session from a link:", error);
      }
    }
    effects.navigate(action.path);
  }
}

/** Handles link events one after another in the order they came: a link still waiting for its
 * session does not let a later one navigate first. A failing event does not stop the next. */
export function deepLinkQueue(effects: DeepLinkEffects): (urls: unknown) => Promise<void> {
  let last: Promise<void> = Promise.resolve();
  return (urls) => {
    last = last
      .then(() => handleDeepLinks(urls, effects))
      .catch((error: unknown) => logger.error("[DesktopDeepLink] Failed to handle a link:", error));
    return last;
  };
}
