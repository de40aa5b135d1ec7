// Error reporting and usage analytics. Both outside services are reached only when their
// settings are present; see settings.ts.
export {
  initErrorReporting,
  reportError,
  reportMessage,
  type ErrorReportContext,
  type ReportLevel,
} from "./errorReporting";
export {
  analyticsPermitted,
  capture,
  CONSENT_STORAGE_KEY,
  identify,
  initAnalytics,
  markFirstManuscriptRecorded,
  resetAnalytics,
  routeTemplate,
  setPersonProperties,
  trackPageView,
  wasFirstManuscriptRecorded,
} from "./analytics/index";
export { NO_SERVICES, parseServiceSettings, type ServiceSettings } from "./settings";
export { initWebAnalyticsTag } from "./webAnalytics";

import { initAnalytics } from "./analytics/index";
import { initErrorReporting } from "./errorReporting";
import type { ServiceSettings } from "./settings";
import { initWebAnalyticsTag } from "./webAnalytics";

/** Starts the three services that have settings; the others stay off. */
export function startTelemetry(services: ServiceSettings): void {
  initErrorReporting(services);
  initAnalytics(services);
  initWebAnalyticsTag(services.webAnalyticsId);
}
