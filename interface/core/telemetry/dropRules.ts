// Error reports that say nothing about a fault of the program: lost connections, expired
// sessions, browser extensions and the browser's own noise. They are dropped before sending.

import { isExpiredTokenError, isNetworkError } from "@/shared/errors/recognisers";

const THROWN_TEXT_NOISE = [
  "Object Not Found Matching Id",
  "Non-Error promise rejection",
  "Right-hand side of 'instanceof'",
  "tmsa",
  "security_scan_validation_probe",
  "runtime.sendMessage",
  "Tab not found",
];

const EXCEPTION_VALUE_NOISE = [
  "Object Not Found Matching Id",
  "antifingerprint",
  "Right-hand side of 'instanceof'",
  "tmsa",
  "security_scan_validation_probe",
  "Failed to execute 'removeChild' on 'Node'",
  "Failed to execute 'insertBefore' on 'Node'",
  "runtime.sendMessage",
  "Tab not found",
];

const THROWN_ERROR_NOISE = [
  "ResizeObserver loop",
  "Non-Error promise rejection",
  "ChunkLoadError",
  "Failed to fetch dynamically imported module",
  "Expected a JavaScript-or-Wasm module script",
  "Right-hand side of 'instanceof'",
  "tmsa",
  "security_scan_validation_probe",
  "Failed to execute 'removeChild' on 'Node'",
  "Failed to execute 'insertBefore' on 'Node'",
  "runtime.sendMessage",
  "Tab not found",
];

export interface ReportedEvent {
  exception?: { values?: Array<{ type?: string; value?: string }> };
}

export interface ReportHint {
  originalException?: unknown;
}

const contains = (text: string, needles: readonly string[]) =>
  needles.some((needle) => text.includes(needle));

const expected = (value: unknown) => isNetworkError(value) || isExpiredTokenError(value);

export function shouldDropReport(event: ReportedEvent, hint: ReportHint = {}): boolean {
  const thrown = hint.originalException;
  if (expected(thrown)) return true;
  if (typeof thrown === "string" && contains(thrown, THROWN_TEXT_NOISE)) return true;

  const values = event.exception?.values ?? [];
  if (values.length === 0) return false;
  for (const { type, value } of values) {
    if ((type && expected(type)) || (value && expected(value))) return true;
    if (value && contains(value, EXCEPTION_VALUE_NOISE)) return true;
  }
  return thrown instanceof Error && contains(thrown.message, THROWN_ERROR_NOISE);
}
