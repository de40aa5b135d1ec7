import { describe, expect, it } from "vitest";
import { shouldDropReport, type ReportedEvent } from "./dropRules";

const exceptionEvent = (type: string, value: string): ReportedEvent => ({
  exception: { values: [{ type, value }] },
});

describe("error reports dropped before sending", () => {
  it.each([
    // rule 1: the thrown value alone
    ["a thrown network error", {}, new TypeError("Failed to fetch")],
    ["a thrown expired token", {}, { code: "PGRST303", message: "JWT expired" }],
    ["a thrown extension text", {}, "Object Not Found Matching Id:3, MethodName:update"],
    ["a non-error rejection text", {}, "Non-Error promise rejection captured with value: x"],
    // rule 2: the event's exception values
    ["an exception typed as a timeout", exceptionEvent("TimeoutError", "took too long"), null],
    ["an exception value naming a lost network", exceptionEvent("TypeError", "Load failed"), null],
    [
      "a DOM change by a translation extension",
      exceptionEvent("NotFoundError", "Failed to execute 'removeChild' on 'Node': gone"),
      null,
    ],
    ["an anti-fingerprinting script", exceptionEvent("Error", "antifingerprint blocked"), null],
    // rule 3: a thrown error's message
    [
      "a resize-observer loop",
      exceptionEvent("Error", "something"),
      new Error("ResizeObserver loop completed with undelivered notifications."),
    ],
    [
      "a stale code file",
      exceptionEvent("TypeError", "x"),
      new TypeError("Failed to fetch dynamically imported module: /assets/a.js"),
    ],
  ])("drops %s", (_case, event, thrown) => {
    expect(shouldDropReport(event as ReportedEvent, { originalException: thrown })).toBe(true);
  });

  it.each([
    [
      "a real fault",
      exceptionEvent("TypeError", "Cannot read properties of undefined"),
      new TypeError("Cannot read properties of undefined"),
    ],
    // Rule 3 needs exception values: a message event is kept even with a noisy thrown error.
    ["a message without exception values", {}, new Error("ResizeObserver loop")],
    ["a permission error from the backend", exceptionEvent("Error", "permission denied"), null],
  ])("keeps %s", (_case, event, thrown) => {
    expect(shouldDropReport(event as ReportedEvent, { originalException: thrown })).toBe(false);
  });
});
