import { AuthApiError, AuthRetryableFetchError } from "@supabase/auth-js";
import { beforeEach, describe, expect, it } from "vitest";
import { accessCacheKey, readAccessCache, writeAccessCache } from "./accessCache";
import { decideAccess, decideAdmin, type AccessInputs } from "./guardDecisions";
import { outcomeOf } from "./onboardingStatus";
import { passwordStrength } from "./passwordStrength";
import { readCachedUser } from "./sessionRestore";
import { SIGN_IN_MESSAGES, signInErrorMessage } from "./signInErrors";

describe("sign-in error messages", () => {
  const timeout = new DOMException("Request timed out after 10000ms", "TimeoutError");
  it.each([
    [
      "429 status",
      new AuthApiError("Request rate limit reached", 429, "over_request_rate_limit"),
      SIGN_IN_MESSAGES.rateLimited,
    ],
    [
      "rate-limit code",
      { status: 400, code: "over_request_rate_limit", message: "x" },
      SIGN_IN_MESSAGES.rateLimited,
    ],
    [
      "unconfirmed address",
      new AuthApiError("Email not confirmed", 400, "email_not_confirmed"),
      SIGN_IN_MESSAGES.notConfirmed,
    ],
    [
      "wrong password",
      new AuthApiError("Invalid login credentials", 400, "invalid_credentials"),
      SIGN_IN_MESSAGES.badCredentials,
    ],
    [
      "credentials message only",
      { message: "Invalid login credentials" },
      SIGN_IN_MESSAGES.badCredentials,
    ],
    ["retryable fetch error", new AuthRetryableFetchError("boom", 0), SIGN_IN_MESSAGES.unreachable],
    ["time-out", timeout, SIGN_IN_MESSAGES.unreachable],
    ["fetch failure text", new TypeError("Failed to fetch"), SIGN_IN_MESSAGES.unreachable],
    ["Safari fetch failure", new TypeError("Load failed"), SIGN_IN_MESSAGES.unreachable],
    [
      "anything else",
      new AuthApiError("Database error", 500, "unexpected_failure"),
      SIGN_IN_MESSAGES.other,
    ],
    ["a bare value", 42, SIGN_IN_MESSAGES.other],
  ])("%s", (_name, error, expected) => {
    expect(signInErrorMessage(error)).toBe(expected);
  });

  it("does not send the author to an inbox when this Calamo keeps its mail", () => {
    const unconfirmed = new AuthApiError("Email not confirmed", 400, "email_not_confirmed");
    expect(signInErrorMessage(unconfirmed, true)).toBe(SIGN_IN_MESSAGES.notConfirmedNoMail);
    expect(SIGN_IN_MESSAGES.notConfirmedNoMail).not.toMatch(/inbox/);
  });

  it("puts the rate limit before the credentials check", () => {
    expect(signInErrorMessage({ status: 429, code: "invalid_credentials", message: "" })).toBe(
      SIGN_IN_MESSAGES.rateLimited,
    );
  });
});

describe("password strength", () => {
  it.each([
    ["", "Weak"],
    ["Ab1!xyz", "Weak"], // all kinds but under 8 characters
    ["abcdefgh", "Weak"],
    ["12345678", "Weak"],
    ["abcdefg1", "Medium"],
    ["ABCDEFG1", "Medium"],
    ["Abcdefg1", "Medium"],
    ["Abcdef1!", "Strong"],
    ["abcdef1!", "Medium"],
    ["!!!!!!!!", "Weak"],
  ] as const)("%j is %s", (password, expected) => {
    expect(passwordStrength(password)).toBe(expected);
  });
});

describe("access guard decisions", () => {
  const base: AccessInputs = {
    authLoading: false,
    signedIn: true,
    onboardingComplete: true,
    checking: false,
    connectionError: false,
    pathname: "/app",
  };
  it.each([
    ["provider loading", { authLoading: true, signedIn: false }, { kind: "loading" }],
    ["signed out", { signedIn: false }, { kind: "redirect", to: "/login", passFrom: true }],
    [
      "signed out, on onboarding",
      { signedIn: false, onboardingComplete: null, pathname: "/onboarding" },
      { kind: "redirect", to: "/signup" },
    ],
    [
      "unreachable, nothing known",
      { onboardingComplete: null, connectionError: true },
      { kind: "connection-error" },
    ],
    ["unreachable but known", { connectionError: true }, { kind: "render" }],
    ["checking", { onboardingComplete: null, checking: true }, { kind: "loading" }],
    [
      "unfinished, elsewhere",
      { onboardingComplete: false },
      { kind: "redirect", to: "/onboarding" },
    ],
    [
      "unfinished, on onboarding",
      { onboardingComplete: false, pathname: "/onboarding" },
      { kind: "render" },
    ],
    ["finished, on onboarding", { pathname: "/onboarding" }, { kind: "redirect", to: "/app" }],
    ["finished, in the app", { pathname: "/app/books" }, { kind: "render" }],
  ] as const)("%s", (_name, change, expected) => {
    expect(decideAccess({ ...base, ...change })).toEqual(expected);
  });
});

describe("admin guard decisions", () => {
  it.each([
    [{ authLoading: true, signedIn: false, isAdmin: null }, { kind: "loading" }],
    [
      { authLoading: false, signedIn: false, isAdmin: null },
      { kind: "redirect", to: "/login" },
    ],
    [{ authLoading: false, signedIn: true, isAdmin: null }, { kind: "loading" }],
    [
      { authLoading: false, signedIn: true, isAdmin: false },
      { kind: "redirect", to: "/app" },
    ],
    [{ authLoading: false, signedIn: true, isAdmin: true }, { kind: "render" }],
  ])("%j", (input, expected) => {
    expect(decideAdmin(input)).toEqual(expected);
  });
});

describe("access cache and read outcomes", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['{"onboardingComplete":true}', true],
    ['{"onboardingComplete":false}', false],
    ['{"onboardingComplete":"yes"}', null],
    ["{}", null],
    ["not json", null],
  ])("entry %s reads as %s", (raw, expected) => {
    localStorage.setItem(accessCacheKey("u1"), raw);
    expect(readAccessCache("u1")).toBe(expected);
  });

  it("falls back to the cache on a network error, else flags the connection", () => {
    expect(outcomeOf({ kind: "network-error" }, "u1")).toEqual({
      complete: null,
      connectionError: true,
    });
    writeAccessCache("u1", true);
    expect(outcomeOf({ kind: "network-error" }, "u1")).toEqual({
      complete: true,
      connectionError: false,
    });
  });

  it("treats another failure as the cached state or not complete", () => {
    expect(outcomeOf({ kind: "failed", error: new Error("x") }, "u2")).toEqual({
      complete: false,
      connectionError: false,
    });
  });
});

describe("cached user of the persisted session", () => {
  beforeEach(() => localStorage.clear());
  it.each([
    ['{"refresh_token":"r","user":{"id":"u1"}}', "u1"],
    ['{"refresh_token":"","user":{"id":"u1"}}', null],
    ['{"user":{"id":"u1"}}', null],
    ['{"refresh_token":"r","user":{}}', null],
    ["garbage", null],
  ])("%s", (raw, expected) => {
    localStorage.setItem("sb-key", raw);
    expect(readCachedUser("sb-key")?.id ?? null).toBe(expected);
  });
});
