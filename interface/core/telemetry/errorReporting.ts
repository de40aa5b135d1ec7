// Error reporting to the error-monitoring service. Its client is fetched only when a project
// address is configured; until boot has read the settings, reports wait in a short queue.

import type * as Monitoring from "@sentry/react";
import type { ServiceSettings } from "./settings";

export interface ErrorReportContext {
  tags?: Record<string, string>;
  componentStack?: string | null;
  extra?: Record<string, unknown>;
}

export type ReportLevel = "fatal" | "error" | "warning" | "info" | "debug";

/** Fields that session replay never shows. */
export const REPLAY_MASK = [
  'input[type="password"]',
  'input[name*="password"]',
  'input[name*="card"]',
  'input[name*="cvv"]',
  'input[name*="cvc"]',
  'input[autocomplete="cc-number"]',
  'input[autocomplete="cc-csc"]',
  '[data-sensitive="true"]',
];

type Client = typeof Monitoring;
type Job = (client: Client) => void;

const QUEUE_LIMIT = 20;
let state: "waiting" | "loading" | "on" | "off" = "waiting";
let client: Client | null = null;
let queue: Job[] = [];

function run(job: Job) {
  try {
    if (state === "on" && client) job(client);
    else if ((state === "waiting" || state === "loading") && queue.length < QUEUE_LIMIT)
      queue.push(job);
  } catch {
    // reporting never interrupts the caller
  }
}

/** Starts error reporting once; without a project address it stays off and sends nothing. */
export function initErrorReporting(settings: Pick<ServiceSettings, "errorReportingDsn">): void {
  if (state !== "waiting") return;
  const dsn = settings.errorReportingDsn;
  if (!dsn) {
    state = "off";
    queue = [];
    return;
  }
  state = "loading";
  // The drop rules travel with the client: neither is needed before there is something to send.
  Promise.all([import("@sentry/react"), import("./dropRules")])
    .then(([loaded, { shouldDropReport }]) => {
      loaded.init({
        dsn,
        // The user of a report is known; cookies, headers and query values keep the client's
        // filtering of sensitive values.
        dataCollection: { userInfo: true },
        environment: "production",
        integrations: [
          loaded.browserTracingIntegration(),
          loaded.replayIntegration({ maskAllText: false, blockAllMedia: false, mask: REPLAY_MASK }),
        ],
        tracesSampleRate: 0.1,
        replaysSessionSampleRate: 0.1,
        replaysOnErrorSampleRate: 1.0,
        beforeSend: (event, hint) => (shouldDropReport(event, hint) ? null : event),
      });
      client = loaded;
      state = "on";
      const waiting = queue;
      queue = [];
      for (const job of waiting) run(job);
    })
    .catch(() => {
      state = "off";
      queue = [];
    });
}

export function reportError(error: unknown, context: ErrorReportContext = {}): void {
  if (import.meta.env.DEV) console.error("[ErrorReporting]", error, context);
  run((monitoring) =>
    monitoring.captureException(error, {
      tags: context.tags,
      extra: context.extra,
      contexts: context.componentStack
        ? { react: { componentStack: context.componentStack } }
        : undefined,
    }),
  );
}

export function reportMessage(
  message: string,
  level: ReportLevel = "info",
  context: ErrorReportContext = {},
): void {
  run((monitoring) =>
    monitoring.captureMessage(message, { level, tags: context.tags, extra: context.extra }),
  );
}

/** Test hook: forget the client and start over. */
export function TEST_resetErrorReporting(): void {
  state = "waiting";
  client = null;
  queue = [];
}
