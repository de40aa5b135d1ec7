import { afterEach, describe, expect, it, vi } from "vitest";
import { carriesAuthRedirect, startsSignedOut } from "./session";

vi.mock("@/core/backend", () => ({
  getBackendClient: () => ({}),
  getBackendSettings: () => ({ url: "http://127.0.0.1:54321" }),
  sessionStorageKey: () => "sb-127-auth-token",
  forgetFailedRefresh: () => {},
}));

describe("whether nobody can be signed in at start", () => {
  afterEach(() => localStorage.clear());

  it.each([
    ["", "", false],
    ["", "?utm_source=mail", false],
    ["#section-2", "", false],
    ["#access_token=a&refresh_token=r&type=signup", "", true],
    ["#error=access_denied&error_description=expired", "", true],
    ["", "?code=abc", true],
    ["", "?error_description=Email+link+is+invalid", true],
  ])("hash %j, query %j: a sign-in redirect %s", (hash, search, expected) => {
    expect(carriesAuthRedirect({ hash, search })).toBe(expected);
  });

  it.each([
    ["no session kept, a plain address", null, "", true],
    ["a session kept", "{}", "", false],
    ["no session kept, tokens in the address", null, "#access_token=a&refresh_token=r", false],
  ])("%s: %s", (_name, kept, hash, expected) => {
    if (kept) localStorage.setItem("sb-127-auth-token", kept);
    expect(startsSignedOut({ hash, search: "" })).toBe(expected);
  });
});
