// The application core's public pieces, for the feature folders.
export { getBackendClient, getBackendSettings, functionUrl } from "./backend";
export { getBridge, invokeHost, isDesktop, listenHost, HOST_EVENTS } from "./desktop/host";
export type {
  CalamoBridge,
  HostCommand,
  HostCommands,
  HostEvent,
  HostEvents,
} from "./desktop/host";
export { changeLanguage, LANGUAGES, LANGUAGE_STORAGE_KEY, matchLanguage } from "./i18n";
export { Header, type HeaderProps } from "./layout";
export { isExpectedFailure, isExpiredTokenError, isNetworkError } from "./errors/recognisers";
export { logger, type LogContext, type LogLevel } from "./logging";
export {
  capture,
  identify,
  markFirstManuscriptRecorded,
  reportError,
  reportMessage,
  resetAnalytics,
  setPersonProperties,
  wasFirstManuscriptRecorded,
} from "./telemetry";
export {
  getOsName,
  getPlatformKey,
  getPlatformKind,
  getPlatformLabel,
  isNative,
  useIsMobileWidth,
} from "./platform";
export { queryClient } from "./query/queryClient";
export { AccessGuard, AdminGuard, useAuth } from "./session";
export { openSupportDialog, registerSupportDialog } from "./support";
export { THEME_STORAGE_KEY } from "./theme/theme";
