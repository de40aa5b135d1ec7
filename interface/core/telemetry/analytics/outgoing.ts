// The last look at every event before the analytics client sends it.

import { EVENT_ALLOW_LIST, PERSON_ALLOW_LIST, sanitizeProperties } from "./properties";
import type { SuperProperties } from "./superProperties";

/** The client's own captures that could carry page text or errors with the author's words. */
const DROPPED_EVENTS = new Set(["$exception", "$autocapture", "$copy_autocapture"]);
const PASSED_UNTOUCHED = new Set(["$snapshot"]);

export interface OutgoingEvent {
  event: string;
  properties: Record<string, unknown>;
  $set?: Record<string, unknown>;
  $set_once?: Record<string, unknown>;
  [key: string]: unknown;
}

function personPart(value: unknown): Record<string, unknown> | undefined {
  if (!value || typeof value !== "object") return undefined;
  const clean = sanitizeProperties(value as Record<string, unknown>, PERSON_ALLOW_LIST);
  return Object.keys(clean).length > 0 ? clean : undefined;
}

/** Returns the event to send, or null to drop it. */
export function filterOutgoingEvent<E extends OutgoingEvent>(
  event: E | null,
  permitted: boolean,
  supers: SuperProperties,
): E | null {
  if (!event || !permitted) return null;
  if (DROPPED_EVENTS.has(event.event)) return null;
  if (PASSED_UNTOUCHED.has(event.event)) return event;

  const original = event.properties ?? {};
  const properties: Record<string, unknown> = {
    ...sanitizeProperties(original, EVENT_ALLOW_LIST),
    ...supers,
  };
  if (typeof original.token === "string") properties.token = original.token;
  const nestedSet = personPart(original.$set);
  const nestedSetOnce = personPart(original.$set_once);
  if (nestedSet) properties.$set = nestedSet;
  if (nestedSetOnce) properties.$set_once = nestedSetOnce;

  const next: E = { ...event, properties };
  const set = personPart(event.$set);
  const setOnce = personPart(event.$set_once);
  if (set) next.$set = set;
  else delete next.$set;
  if (setOnce) next.$set_once = setOnce;
  else delete next.$set_once;
  return next;
}
