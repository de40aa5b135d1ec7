// Addresses and keys of the outside services that receive error reports and usage events. They
// are settings, never built in: the build's environment (VITE_CALAMO_*) or the optional fields of
// the served calamo-config.json. With none of them set nothing is loaded or sent.

export interface ServiceSettings {
  /** Error-monitoring project address (its DSN). */
  errorReportingDsn: string | null;
  /** Product-analytics project key and ingestion address. */
  analyticsKey: string | null;
  analyticsHost: string | null;
  /** Measurement id of the web-analytics site tag; off unless set. */
  webAnalyticsId: string | null;
}

export const NO_SERVICES: ServiceSettings = {
  errorReportingDsn: null,
  analyticsKey: null,
  analyticsHost: null,
  webAnalyticsId: null,
};

function httpAddress(value: unknown): string | null {
  if (typeof value !== "string" || value.trim() === "" || value.length > 2048) return null;
  try {
    const url = new URL(value.trim());
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

function dsn(value: unknown): string | null {
  const address = httpAddress(value);
  // The project's public key travels as the user part of the address.
  return address && new URL(address).username ? address.replace(/\/+$/, "") : null;
}

function token(value: unknown, pattern: RegExp): string | null {
  return typeof value === "string" && pattern.test(value.trim()) ? value.trim() : null;
}

const KEY_PATTERN = /^[A-Za-z0-9_-]{1,200}$/;
const MEASUREMENT_ID_PATTERN = /^[A-Za-z0-9-]{2,40}$/;

/** Reads the service settings from a served record, falling back on the build's environment. */
export function parseServiceSettings(
  raw: unknown,
  env: Record<string, string | undefined> = import.meta.env as Record<string, string | undefined>,
): ServiceSettings {
  const record = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const pick = <T>(read: (value: unknown) => T | null, field: string, envName: string) =>
    read(record[field]) ?? read(env[envName]);
  return {
    errorReportingDsn: pick(dsn, "errorReportingDsn", "VITE_CALAMO_ERROR_REPORTING_DSN"),
    analyticsKey: pick((v) => token(v, KEY_PATTERN), "analyticsKey", "VITE_CALAMO_ANALYTICS_KEY"),
    analyticsHost: pick(
      (v) => httpAddress(v)?.replace(/\/+$/, "") ?? null,
      "analyticsHost",
      "VITE_CALAMO_ANALYTICS_HOST",
    ),
    webAnalyticsId: pick(
      (v) => token(v, MEASUREMENT_ID_PATTERN),
      "webAnalyticsId",
      "VITE_CALAMO_WEB_ANALYTICS_ID",
    ),
  };
}
