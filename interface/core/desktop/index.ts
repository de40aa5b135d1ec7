export * from "./host";
export { DesktopBridge, PlatformHeartbeat } from "./DesktopBridge";
export { DesktopUpdater, useDesktopUpdater, type DesktopUpdaterState } from "./DesktopUpdater";
export { getAppVersion, FALLBACK_APP_VERSION } from "./version";
