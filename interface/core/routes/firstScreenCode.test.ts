import { describe, expect, it } from "vitest";
import { firstScreenCode, startRedirect } from "./screens";

describe("the first screen's code, chosen before the session is read", () => {
  it.each([
    ["/", false, "signIn"],
    ["/login", false, "signIn"],
    ["/auth", false, "signIn"],
    ["/app", false, "signIn"],
    ["/app/books", false, "signIn"],
    ["/", true, "appLayout"],
    ["/app/books", true, "appLayout"],
    ["/login", true, null],
    ["/signup", false, null],
    ["/a/some-author", false, null],
    ["/application", false, null],
  ])("%s with a stored session %s: %s", (path, stored, expected) => {
    expect(firstScreenCode(path, stored)).toBe(expected);
  });
});

describe("where the address leads before the first render", () => {
  it.each([
    ["/", true, "default", "/login"],
    ["/", false, "default", null],
    ["/", true, "app", null],
    ["/app", true, "default", null],
    ["/login", true, "default", null],
    ["/signup", true, "default", null],
  ] as const)("%s, signed out at start %s, host mode %s: %s", (path, signedOut, mode, expected) => {
    expect(startRedirect(path, signedOut, mode)).toBe(expected);
  });
});
