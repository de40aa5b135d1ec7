import { isDesktop } from "@/core/host/host";

export type PlatformKind = "desktop" | "mobile" | "web";
export type OsName = "macOS" | "Windows" | "Linux" | "Unknown";
export type PlatformKey =
  "desktop_macos" | "desktop_windows" | "desktop_linux" | "ios" | "android" | "web";

interface MobileWrapper {
  isNativePlatform?: () => boolean;
  getPlatform?: () => string;
}

declare global {
  interface Window {
    /** Set by the mobile program's native wrapper; absent in the desktop program and browsers. */
    Capacitor?: MobileWrapper;
  }
}

function mobileWrapper(): MobileWrapper | undefined {
  if (typeof window === "undefined") return undefined;
  const wrapper = window.Capacitor;
  if (!wrapper || typeof wrapper.isNativePlatform !== "function") return undefined;
  try {
    return wrapper.isNativePlatform() ? wrapper : undefined;
  } catch {
    return undefined;
  }
}

function mobilePlatform(): "ios" | "android" {
  const name = mobileWrapper()?.getPlatform?.();
  return name === "ios" ? "ios" : "android";
}

export function getPlatformKind(): PlatformKind {
  if (isDesktop()) return "desktop";
  if (mobileWrapper()) return "mobile";
  return "web";
}

export function isNative(): boolean {
  return getPlatformKind() !== "web";
}

export function isMobileProgram(): boolean {
  return getPlatformKind() === "mobile";
}

export function getOsName(
  userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent,
): OsName {
  const ua = userAgent.toLowerCase();
  if (ua.includes("mac")) return "macOS";
  if (ua.includes("win")) return "Windows";
  if (ua.includes("linux")) return "Linux";
  return "Unknown";
}

export function getPlatformLabel(): string {
  switch (getPlatformKind()) {
    case "desktop":
      return `Desktop (${getOsName()})`;
    case "mobile":
      return `Mobile (${mobilePlatform().toUpperCase()})`;
    default:
      return "Web";
  }
}

export function getPlatformKey(): PlatformKey {
  switch (getPlatformKind()) {
    case "desktop": {
      const os = getOsName();
      if (os === "Windows") return "desktop_windows";
      if (os === "Linux") return "desktop_linux";
      return "desktop_macos";
    }
    case "mobile":
      return mobilePlatform();
    default:
      return "web";
  }
}
