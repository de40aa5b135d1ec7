import { describe, expect, it } from "vitest";
import { isExpiredTokenError, isNetworkError } from "./recognisers";

describe("network-error recogniser", () => {
  it.each([
    ["TypeError: Failed to fetch", true],
    ["Load failed", true],
    ["NetworkError when attempting to fetch resource.", true],
    ["The Internet connection appears to be offline.", true],
    [new TypeError("Failed to fetch"), true],
    [new DOMException("signal is aborted", "AbortError"), false],
    [{ error: { message: "network request failed" } }, true],
    [{ status: 0, error: null }, true],
    [{ status: 500, error: { message: "boom" } }, false],
    ["duplicate key value violates unique constraint", false],
    [null, false],
    [42, false],
  ])("%o → %s", (value, expected) => {
    expect(isNetworkError(value)).toBe(expected);
  });
});

describe("expired-token recogniser", () => {
  it.each([
    ["JWT expired", true],
    ['{"code":"PGRST303","message":"JWT expired"}', true],
    [{ code: "PGRST303", message: "" }, true],
    [new Error("jwt expired"), true],
    [{ code: "PGRST116", message: "no rows" }, false],
    ["JWT malformed", false],
  ])("%o → %s", (value, expected) => {
    expect(isExpiredTokenError(value)).toBe(expected);
  });
});
