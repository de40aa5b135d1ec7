// Usage analytics as the rest of the program sees it. The implementation (allow-lists,
// sanitising, the client) is fetched only when analytics is configured, so a build without
// analytics settings carries none of it in its first screen; calls made before it arrives wait.

import type { ServiceSettings } from "../settings";

type Implementation = typeof import("./analytics");
type Call = (implementation: Implementation) => void;

const QUEUE_LIMIT = 50;
let state: "waiting" | "loading" | "on" | "off" = "waiting";
let implementation: Implementation | null = null;
let queue: Call[] = [];

function call(job: Call) {
  try {
    if (state === "on" && implementation) job(implementation);
    else if ((state === "waiting" || state === "loading") && queue.length < QUEUE_LIMIT)
      queue.push(job);
  } catch {
    // analytics never interrupts the caller
  }
}

export function initAnalytics(settings: Pick<ServiceSettings, "analyticsKey" | "analyticsHost">) {
  if (state !== "waiting") return;
  if (!settings.analyticsKey || !settings.analyticsHost) {
    state = "off";
    queue = [];
    return;
  }
  state = "loading";
  import("./analytics")
    .then((loaded) => {
      loaded.initAnalytics(settings);
      implementation = loaded;
      state = "on";
      const waiting = queue;
      queue = [];
      for (const job of waiting) call(job);
    })
    .catch(() => {
      state = "off";
      queue = [];
    });
}

export function capture(event: string, properties?: Record<string, unknown>, uuid?: string) {
  call((analytics) => analytics.capture(event, properties, uuid));
}

export function trackPageView(path: string) {
  call((analytics) => analytics.trackPageView(path));
}

export function identify(userId: string, personProperties?: Record<string, unknown>) {
  call((analytics) => analytics.identify(userId, personProperties));
}

export function setPersonProperties(properties: Record<string, unknown>) {
  call((analytics) => analytics.setPersonProperties(properties));
}

export function resetAnalytics() {
  call((analytics) => analytics.resetAnalytics());
}

export const FIRST_MANUSCRIPT_KEY_PREFIX = "calamo_first_manuscript_recorded:";

export function wasFirstManuscriptRecorded(userId: string): boolean {
  try {
    return localStorage.getItem(`${FIRST_MANUSCRIPT_KEY_PREFIX}${userId}`) === "1";
  } catch {
    return false;
  }
}

export function markFirstManuscriptRecorded(userId: string): void {
  try {
    localStorage.setItem(`${FIRST_MANUSCRIPT_KEY_PREFIX}${userId}`, "1");
  } catch {
    // storage unavailable: the event may be sent again, which is harmless
  }
}

export { analyticsPermitted, CONSENT_STORAGE_KEY } from "./permission";
export { routeTemplate } from "./routeTemplate";
