import { describe, expect, it, vi } from "vitest";
import { mailLinks, pathAfterLink } from "./outbox";

vi.mock("@/core/backend", () => ({}));

const BACKEND = "http://127.0.0.1:5555";

describe("links in a mail kept on this computer", () => {
  it.each([
    [
      "a reset link of this backend",
      `Follow this link:\n\n${BACKEND}/auth/v1/verify?token=t1&type=recovery&redirect_to=x\n`,
      [{ token: "t1", type: "recovery" }],
    ],
    ["another backend's link", "http://127.0.0.1:1/auth/v1/verify?token=t&type=recovery", []],
    ["another path", `${BACKEND}/rest/v1/books?token=t&type=recovery`, []],
    ["an unknown type", `${BACKEND}/auth/v1/verify?token=t&type=magiclink`, []],
    ["no token", `${BACKEND}/auth/v1/verify?type=signup`, []],
    ["no link at all", "Welcome to Calamo!", []],
  ])("%s", (_name, text, want) => {
    expect(mailLinks(text, BACKEND).map(({ token, type }) => ({ token, type }))).toEqual(want);
  });

  it("leads a reset to the reset screen and a confirmation into the program", () => {
    expect(pathAfterLink("recovery")).toBe("/reset-password");
    expect(pathAfterLink("signup")).toBe("/app");
    expect(pathAfterLink("email_change")).toBe("/app/settings");
  });
});
