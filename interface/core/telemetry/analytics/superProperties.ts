import { isDesktop } from "@/core/host/host";
import { getPlatformKey, isMobileProgram, type PlatformKey } from "@/core/platform/platform";

/** The version this interface was released as; the desktop host may report its own. */
export const INTERFACE_VERSION = "1.88.2";

export interface SuperProperties {
  product: "calamo";
  platform: PlatformKey;
  platform_category: "desktop" | "mobile" | "web";
  app_version: string;
  environment: "production";
}

export function platformCategory(
  platform: PlatformKey,
  desktop: boolean,
  mobile: boolean,
): SuperProperties["platform_category"] {
  if (platform.startsWith("desktop_") || desktop) return "desktop";
  if (platform === "ios" || platform === "android" || mobile) return "mobile";
  return "web";
}

export function superProperties(appVersion: string): SuperProperties {
  const platform = getPlatformKey();
  return {
    product: "calamo",
    platform,
    platform_category: platformCategory(platform, isDesktop(), isMobileProgram()),
    app_version: appVersion,
    environment: "production",
  };
}
