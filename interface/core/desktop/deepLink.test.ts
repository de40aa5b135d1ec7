import { afterEach, describe, expect, it, vi } from "vitest";
import { logger } from "@/core/logging";
import { deepLinkQueue, handleDeepLinks, parseDeepLink } from "./deepLink";

function effects(setSessionError: unknown = null) {
  const calls: string[] = [];
  return {
    calls,
    effects: {
      setSession: vi.fn(async (tokens: { access_token: string; refresh_token: string }) => {
        calls.push(`session ${tokens.access_token}/${tokens.refresh_token}`);
        return { error: setSessionError };
      }),
      navigate: (path: string) => calls.push(`navigate ${path}`),
      signedIn: () => calls.push("signed in"),
    },
  };
}

describe("deep link parsing", () => {
  it.each([
    ["calamo:///app/settings", { kind: "navigate", path: "/app/settings" }],
    // The host part is not used.
    ["calamo://auth/callback", { kind: "navigate", path: "/callback" }],
    ["calamo://app", { kind: "navigate", path: "/app" }],
    ["calamo:books/42", { kind: "navigate", path: "/books/42" }],
    ["calamo:////evil.example/x", { kind: "navigate", path: "/evil.example/x" }],
    // Tokens count only in the fragment.
    [
      "calamo://auth/callback#access_token=A&refresh_token=R&type=magiclink",
      { kind: "session", accessToken: "A", refreshToken: "R", path: "/callback" },
    ],
    [
      "calamo://auth/callback?access_token=A&refresh_token=R",
      { kind: "navigate", path: "/callback" },
    ],
    ["calamo:///app/books#access_token=A", { kind: "navigate", path: "/app/books" }],
  ])("%s", (raw, expected) => {
    expect(parseDeepLink(raw)).toEqual(expected);
  });

  it("answers nothing for a string that is not a URL", () => {
    expect(parseDeepLink("not a url")).toBeUndefined();
  });
});

describe("deep link parse failure log", () => {
  afterEach(() => vi.unstubAllGlobals());

  // Everything a log line can carry on: the error's message, stack and own fields, the context.
  function loggedText(args: unknown[]): string {
    return args
      .flatMap((arg) =>
        arg instanceof Error
          ? [arg.name, arg.message, arg.stack ?? "", ...Object.values(arg).map(String)]
          : [JSON.stringify(arg)],
      )
      .join("\n");
  }

  it.each([
    ["the engine's own parse error", undefined],
    [
      "an engine that quotes the input in the message",
      (input: string) => new TypeError(`"${input}" cannot be parsed as a URL.`),
    ],
  ])("keeps the link and its tokens out: %s", (_, makeError) => {
    if (makeError) {
      const throwing = makeError;
      vi.stubGlobal(
        "URL",
        class {
          constructor(input: string) {
            throw throwing(input);
          }
        },
      );
    }
    const error = vi.spyOn(logger, "error").mockImplementation(() => {});
    const raw = "calamo://auth callback/x#access_token=SECRET-A&refresh_token=SECRET-R";
    expect(parseDeepLink(raw)).toBeUndefined();
    expect(error).toHaveBeenCalledTimes(1);
    const args = error.mock.calls[0] as unknown[];
    expect(args[0]).toBe("[DesktopDeepLink] Failed to parse URL:");
    expect(args[1]).toBeInstanceOf(Error);
    expect(loggedText(args)).not.toMatch(/SECRET|calamo:/);
  });
});

describe("deep link handling", () => {
  it("signs in with fragment tokens and lands on /app", async () => {
    const { calls, effects: e } = effects();
    await handleDeepLinks(["calamo://auth/callback#access_token=A&refresh_token=R"], e);
    expect(calls).toEqual(["session A/R", "signed in", "navigate /app"]);
  });

  it("opens the path when setting the session fails", async () => {
    const { calls, effects: e } = effects({ message: "Invalid Refresh Token" });
    await handleDeepLinks(["calamo://auth/callback#access_token=A&refresh_token=R"], e);
    expect(calls).toEqual(["session A/R", "navigate /callback"]);
  });

  it("goes on after a bad first URL, in order", async () => {
    const { calls, effects: e } = effects();
    await handleDeepLinks(["::bad::", "calamo:///app/settings", "calamo:///app"], e);
    expect(calls).toEqual(["navigate /app/settings", "navigate /app"]);
  });

  it("ignores a payload that is not a list of strings", async () => {
    const { calls, effects: e } = effects();
    await handleDeepLinks("calamo:///app", e);
    await handleDeepLinks([42, null], e);
    expect(calls).toEqual([]);
  });

  it("handles events one after another, in the order they came", async () => {
    const { calls, effects: e } = effects();
    let release = () => {};
    const handle = deepLinkQueue({
      ...e,
      setSession: async (tokens) => {
        calls.push(`session ${tokens.access_token}/${tokens.refresh_token}`);
        await new Promise<void>((resolve) => {
          release = () => resolve();
        });
        return { error: null };
      },
    });
    void handle(["calamo://auth/callback#access_token=A&refresh_token=R"]);
    const second = handle(["calamo:///app/books"]);
    await vi.waitFor(() => expect(calls).toEqual(["session A/R"]));
    release();
    await second;
    expect(calls).toEqual(["session A/R", "signed in", "navigate /app", "navigate /app/books"]);
  });

  it("goes on with the next event after one that failed", async () => {
    const { calls, effects: e } = effects();
    const error = vi.spyOn(logger, "error").mockImplementation(() => {});
    const handle = deepLinkQueue({
      ...e,
      navigate: (path) => {
        if (path === "/broken") throw new Error("no route");
        e.navigate(path);
      },
    });
    void handle(["calamo:///broken"]);
    await handle(["calamo:///app/books"]);
    expect(calls).toEqual(["navigate /app/books"]);
    expect(error).toHaveBeenCalledWith(
      "[DesktopDeepLink] Failed to handle a link:",
      expect.any(Error),
    );
  });
});
