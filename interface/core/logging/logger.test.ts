import { afterEach, describe, expect, it, vi } from "vitest";
import * as reporting from "@/core/telemetry/errorReporting";
import { createLogger, normaliseError } from "./logger";
import { sanitizeForLog } from "./sanitize";

afterEach(() => vi.restoreAllMocks());

describe("log sanitising", () => {
  it("labels DOM nodes and events, cuts cycles, skips framework keys and hides secrets", () => {
    const button = document.createElement("button");
    const loop: Record<string, unknown> = { id: 1 };
    loop.self = loop;
    const clean = sanitizeForLog({
      target: button,
      text: document.createTextNode("x"),
      event: new Event("click"),
      loop,
      __reactFiber$abc: { huge: true },
      accessToken: "eyJ...",
      AuthorName: "Jane",
      headers: { Authorization: "Bearer x", "content-type": "json" },
      list: [1, "two"],
    });
    expect(clean).toEqual({
      target: "[DOMNode: BUTTON]",
      text: "[DOMNode: Node]",
      event: "[DOMNode: click]",
      loop: { id: 1, self: "[Circular]" },
      accessToken: "[REDACTED]",
      AuthorName: "[REDACTED]",
      headers: { Authorization: "[REDACTED]", "content-type": "json" },
      list: [1, "two"],
    });
  });
});

describe("error normalising for reports", () => {
  it.each([
    [new RangeError("bad"), "RangeError", "bad"],
    [{ message: "duplicate key", code: "23505" }, "SupabaseError[23505]", "duplicate key"],
    [{ message: "odd" }, "NonNativeError", "odd"],
    ["plain text", "Error", "plain text"],
    [42, "NonNativeError", "[Export] failed"],
  ])("%o → %s", (value, name, message) => {
    const error = normaliseError(value, "[Export] failed");
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ name, message });
  });
});

describe("logger", () => {
  it("in release prints nothing and reports only errors, with their context made safe", () => {
    const print = vi.spyOn(console, "info");
    const report = vi.spyOn(reporting, "reportError").mockImplementation(() => {});
    const message = vi.spyOn(reporting, "reportMessage").mockImplementation(() => {});
    const log = createLogger({ verbose: false });
    log.info("[Books] loaded");
    log.warn("[Books] slow");
    expect(print).not.toHaveBeenCalled();

    log.error("[Books] save failed", { message: "boom", code: "42501" }, { password: "pw" });
    expect(report).toHaveBeenCalledWith(expect.objectContaining({ name: "SupabaseError[42501]" }), {
      extra: {
        logMessage: "[Books] save failed",
        context: { password: "[REDACTED]" },
        originalError: { message: "boom", code: "42501" },
      },
    });
    log.safeLog("error", "[Books] odd state", { token: "t" });
    expect(message).toHaveBeenCalledWith("[Books] odd state", "error", {
      extra: { context: { token: "[REDACTED]" } },
    });
  });

  it("in development prints every level with its prefix", () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const log = createLogger({ verbose: true });
    log.debug("a");
    log.safeLog("warn", "b", { node: document.body });
    expect(debug).toHaveBeenCalledWith("[DEBUG] ", "a");
    expect(warn).toHaveBeenCalledWith("[WARN] ", "b", { node: "[DOMNode: BODY]" });
  });

  it("never throws at the caller when reporting fails", () => {
    vi.spyOn(reporting, "reportError").mockImplementation(() => {
      throw new Error("down");
    });
    expect(() => createLogger({ verbose: false }).error("x", new Error("y"))).not.toThrow();
  });
});
