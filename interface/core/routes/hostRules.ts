import { getPlatformKind } from "@/core/platform";

export type HostMode = "sites" | "app" | "early-access" | "default";

/**
 * How the web deployment's host name changes the routes. The desktop program's host
 * ("localhost") and the native programs match none of the rules.
 */
export function hostMode(hostname: string, platform = getPlatformKind()): HostMode {
  if (platform !== "web") return "default";
  const host = hostname.toLowerCase();
  if (host.startsWith("sites.")) return "sites";
  if (host.startsWith("app.")) return "app";
  if (host.startsWith("earlyaccess.") || host.startsWith("early-access.")) return "early-access";
  return "default";
}
