// Usage analytics through the product-analytics client. The client is fetched only when a project
// key and ingestion address are configured and analytics is permitted; calls made before it is
// ready wait in a short queue. Every call here swallows its own errors.

import type { PostHog, PostHogConfig, CaptureResult } from "posthog-js";
import { invokeHost, isDesktop } from "@/core/host/host";
import { MARKETING_SITE_URL } from "@/core/config/site";
import type { ServiceSettings } from "../settings";
import { filterOutgoingEvent, type OutgoingEvent } from "./outgoing";
import { analyticsPermitted, isPublicAuthorSitePage } from "./permission";
import { EVENT_ALLOW_LIST, PERSON_ALLOW_LIST, sanitizeProperties } from "./properties";
import { routeTemplate } from "./routeTemplate";
import { INTERFACE_VERSION, superProperties } from "./superProperties";

/** Hosts of the preview-hosting service: the cookie stays on the single host there. */
const PREVIEW_HOST_SUFFIXES = [".pages.dev", ".vercel.app", ".netlify.app"];

const DISTINCT_ID_PREFIX = "calamo:";
const QUEUE_LIMIT = 50;

type Job = (client: PostHog) => void;

let state: "waiting" | "loading" | "on" | "off" = "waiting";
let client: PostHog | null = null;
let queue: Job[] = [];
let appVersion = INTERFACE_VERSION;
let lastTemplate: string | null = null;

function safely(action: () => void) {
  try {
    action();
  } catch {
    // analytics never interrupts the caller
  }
}

function run(job: Job) {
  if (state === "on" && client) {
    const current = client;
    safely(() => job(current));
  } else if ((state === "waiting" || state === "loading") && queue.length < QUEUE_LIMIT) {
    queue.push(job);
  }
}

const supers = () => superProperties(appVersion);

function pageOrigin(): string {
  const origin = window.location.origin;
  return origin && origin !== "null" && /^https?:/.test(origin) ? origin : MARKETING_SITE_URL;
}

function isPreviewHost(hostname: string): boolean {
  return PREVIEW_HOST_SUFFIXES.some((suffix) => hostname.endsWith(suffix));
}

export function clientConfig(host: string): Partial<PostHogConfig> {
  return {
    api_host: host,
    persistence: "localStorage+cookie",
    cross_subdomain_cookie: !isPreviewHost(window.location.hostname),
    person_profiles: "identified_only",
    autocapture: false,
    capture_pageview: false,
    capture_pageleave: true,
    disable_session_recording: false,
    session_recording: {
      maskAllInputs: false,
      maskInputOptions: { password: true },
      maskTextSelector: '[data-sensitive="true"]',
    },
    capture_exceptions: false,
    logs: { serviceName: "calamo-web", environment: "production" },
    // Everything the client needs is bundled; it never runs code fetched from its host.
    disable_external_dependency_loading: true,
    // The program uses no feature flags; their request would carry the person's first-touch
    // properties (with the full first address) past the outgoing-event filter.
    advanced_disable_flags: true,
    before_send: (event: CaptureResult | null) =>
      filterOutgoingEvent(
        event as OutgoingEvent | null,
        analyticsPermitted(),
        supers(),
      ) as CaptureResult | null,
  };
}

async function adoptHostVersion(posthog: PostHog) {
  try {
    const version = await invokeHost("app.version");
    if (typeof version === "string" && version && version !== appVersion) {
      appVersion = version;
      posthog.register(supers());
    }
  } catch {
    // the host's version stays unknown; the interface's own is sent
  }
}

/** Starts analytics once, at load, when it is configured and permitted. */
export function initAnalytics(settings: Pick<ServiceSettings, "analyticsKey" | "analyticsHost">) {
  if (state !== "waiting") return;
  const { analyticsKey: key, analyticsHost: host } = settings;
  if (!key || !host || !analyticsPermitted()) {
    state = "off";
    queue = [];
    return;
  }
  state = "loading";
  Promise.all([import("posthog-js"), import("posthog-js/dist/recorder")])
    .then(([{ default: posthog }]) => {
      posthog.init(key, clientConfig(host));
      posthog.register(supers());
      client = posthog;
      state = "on";
      const waiting = queue;
      queue = [];
      for (const job of waiting) run(job);
      if (isDesktop()) void adoptHostVersion(posthog);
    })
    .catch(() => {
      state = "off";
      queue = [];
    });
}

export function capture(event: string, properties: Record<string, unknown> = {}, uuid?: string) {
  safely(() => {
    if (!analyticsPermitted()) return;
    const clean = { ...sanitizeProperties(properties, EVENT_ALLOW_LIST), ...supers() };
    run((posthog) => posthog.capture(event, clean, uuid ? { uuid } : undefined));
  });
}

/** Sends a page view when the route template differs from the last one sent. */
export function trackPageView(path: string) {
  safely(() => {
    const template = routeTemplate(path);
    if (template === lastTemplate) return;
    lastTemplate = template;
    capture("$pageview", {
      $pathname: template,
      $current_url: `${pageOrigin()}${template}`,
      route_template: template,
    });
  });
}

export function identify(userId: string, personProperties: Record<string, unknown> = {}) {
  safely(() => {
    if (!userId || !analyticsPermitted()) return;
    const distinctId = userId.startsWith(DISTINCT_ID_PREFIX)
      ? userId
      : `${DISTINCT_ID_PREFIX}${userId}`;
    const clean = { ...sanitizeProperties(personProperties, PERSON_ALLOW_LIST), ...supers() };
    run((posthog) => posthog.identify(distinctId, clean));
  });
}

export function setPersonProperties(properties: Record<string, unknown>) {
  safely(() => {
    if (!analyticsPermitted()) return;
    const clean = sanitizeProperties(properties, PERSON_ALLOW_LIST);
    if (Object.keys(clean).length === 0) return;
    run((posthog) => posthog.setPersonProperties(clean));
  });
}

/** Forgets the signed-out user. */
export function resetAnalytics() {
  safely(() => {
    lastTemplate = null;
    if (isPublicAuthorSitePage()) return;
    run((posthog) => {
      posthog.reset();
      if (analyticsPermitted()) posthog.register(supers());
    });
  });
}

/** Test hook: forget the client, the queue and the last page. */
export function TEST_resetAnalytics(): void {
  state = "waiting";
  client = null;
  queue = [];
  lastTemplate = null;
  appVersion = INTERFACE_VERSION;
}
