import { invokeHost } from "./host";

/** The version reported where the host cannot tell its own (the web build, an older host). */
export const FALLBACK_APP_VERSION = "1.41.4";

/** The application version: the host's in the desktop program, else the fallback. */
export async function getAppVersion(): Promise<string> {
  try {
    const version = await invokeHost("app.version");
    if (typeof version === "string" && version) return version;
  } catch {
    // no host, or it refused: the fallback below
  }
  return FALLBACK_APP_VERSION;
}
