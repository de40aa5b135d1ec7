import { AuthApiError, AuthRetryableFetchError } from "@supabase/auth-js";
import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeQueryClient } from "@/core/query/queryClient";
import { AuthProvider, useAuth } from "./AuthProvider";
import { useSignedInUser } from "./data/user";

type Listener = (event: string, session: unknown) => void;

const backend = vi.hoisted(() => ({
  native: true,
  listener: null as null | ((event: string, session: unknown) => void),
  getSession: (() =>
    Promise.resolve({ data: { session: null }, error: null })) as () => Promise<unknown>,
  signOut: vi.fn(),
  globalSignOutError: null as unknown,
}));
const analytics = vi.hoisted(() => ({ identify: vi.fn(), resetAnalytics: vi.fn() }));

vi.mock("@/core/backend", () => ({
  sessionStorageKey: () => "sb-test-auth-token",
  getBackendSettings: () => ({ url: "http://127.0.0.1:1" }),
  getBackendClient: () => ({
    auth: {
      getSession: () => backend.getSession(),
      onAuthStateChange: (listener: Listener) => {
        backend.listener = listener;
        return { data: { subscription: { unsubscribe: () => (backend.listener = null) } } };
      },
      signOut: backend.signOut,
    },
  }),
}));
vi.mock("@/core/platform", () => ({ isNative: () => backend.native }));
vi.mock("@/core/telemetry", () => analytics);
vi.mock("@/core/logging", () => ({ logger: { error: vi.fn() } }));

function Probe() {
  const { user, loading, signOut } = useAuth();
  return (
    <>
      <output data-testid="auth">{loading ? "loading" : (user?.id ?? "none")}</output>
      <button onClick={() => void signOut()}>Sign out</button>
    </>
  );
}

const persisted = JSON.stringify({
  refresh_token: "r",
  user: { id: "cached-user", email: "A@x.org" },
});
const networkError = new AuthRetryableFetchError("Failed to fetch", 0);
const state = () => screen.getByTestId("auth").textContent;

function never() {
  return new Promise(() => {});
}

let cache = makeQueryClient();

async function mount() {
  cache = makeQueryClient();
  render(
    <QueryClientProvider client={cache}>
      <AuthProvider>
        <Probe />
      </AuthProvider>
    </QueryClientProvider>,
  );
  await act(async () => {});
}

describe("auth provider, restoring the session", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    backend.native = true;
    analytics.identify.mockClear();
    analytics.resetAnalytics.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["native, network error, cached user", true, true, "cached-user"],
    ["native, network error, no cached user", true, false, "none"],
    ["web, network error, cached user", false, true, "none"],
  ])("%s", async (_name, native, withCache, expected) => {
    backend.native = native;
    if (withCache) localStorage.setItem("sb-test-auth-token", persisted);
    backend.getSession = () => Promise.resolve({ data: { session: null }, error: networkError });
    await mount();
    expect(state()).toBe(expected);
  });

  it("a thrown network error counts the same in a native program", async () => {
    localStorage.setItem("sb-test-auth-token", persisted);
    backend.getSession = () => Promise.reject(new TypeError("Failed to fetch"));
    await mount();
    expect(state()).toBe("cached-user");
  });

  it("another error signs a native user out", async () => {
    localStorage.setItem("sb-test-auth-token", persisted);
    backend.getSession = () =>
      Promise.resolve({ data: { session: null }, error: new Error("Invalid Refresh Token") });
    await mount();
    expect(state()).toBe("none");
  });

  it("publishes the cached user after 3000 ms when the service does not answer", async () => {
    localStorage.setItem("sb-test-auth-token", persisted);
    backend.getSession = never;
    await mount();
    await act(async () => vi.advanceTimersByTime(2999));
    expect(state()).toBe("loading");
    await act(async () => vi.advanceTimersByTime(1));
    expect(state()).toBe("cached-user");
    expect(analytics.identify).toHaveBeenCalledWith("cached-user", { email: "a@x.org" });
  });

  it("signed out at start, shows nobody from the first render; a session the read finds still counts", async () => {
    let answer: (value: unknown) => void = () => {};
    backend.getSession = () => new Promise((resolve) => (answer = resolve));
    cache = makeQueryClient();
    render(
      <QueryClientProvider client={cache}>
        <AuthProvider signedOutAtStart>
          <Probe />
        </AuthProvider>
      </QueryClientProvider>,
    );
    expect(state()).toBe("none");
    await act(async () => answer({ data: { session: null }, error: null }));
    expect(state()).toBe("none");
    await act(async () =>
      backend.listener?.("SIGNED_IN", { user: { id: "late-user", email: "l@x.org" } }),
    );
    expect(state()).toBe("late-user");
  });

  it("does not publish early on the web", async () => {
    backend.native = false;
    localStorage.setItem("sb-test-auth-token", persisted);
    backend.getSession = never;
    await mount();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(state()).toBe("loading");
  });

  it("ignores the empty initial-session event while a cached user exists", async () => {
    localStorage.setItem("sb-test-auth-token", persisted);
    backend.getSession = never;
    await mount();
    await act(async () => backend.listener?.("INITIAL_SESSION", null));
    expect(state()).toBe("loading");
    await act(async () => vi.advanceTimersByTime(3000));
    expect(state()).toBe("cached-user");
    // A real sign-out still reaches every screen, and resets the analytics identity.
    await act(async () => backend.listener?.("SIGNED_OUT", null));
    expect(state()).toBe("none");
    expect(analytics.resetAnalytics).toHaveBeenCalledTimes(1);
  });

  it("resets analytics before identifying a different user", async () => {
    backend.getSession = () =>
      Promise.resolve({
        data: { session: { user: { id: "u1", email: "one@x.org" } } },
        error: null,
      });
    await mount();
    expect(state()).toBe("u1");
    await act(async () =>
      backend.listener?.("SIGNED_IN", { user: { id: "u2", email: "two@x.org" } }),
    );
    expect(analytics.resetAnalytics).toHaveBeenCalledTimes(1);
    expect(analytics.identify).toHaveBeenLastCalledWith("u2", { email: "two@x.org" });
  });
});

describe("auth provider, signing out", () => {
  const signedIn = { user: { id: "u1", email: "one@x.org" } };

  beforeEach(() => {
    backend.native = true;
    backend.getSession = () => Promise.resolve({ data: { session: signedIn }, error: null });
    // Signing out this device ends in the client's SIGNED_OUT event.
    backend.signOut.mockReset().mockImplementation(async (options?: { scope?: string }) => {
      if (options?.scope !== "local" && backend.globalSignOutError) {
        return { error: backend.globalSignOutError };
      }
      backend.listener?.("SIGNED_OUT", null);
      return { error: null };
    });
  });

  it.each([
    ["the service answers", null, [[]]],
    ["the service cannot be reached", networkError, [[], [{ scope: "local" }]]],
    [
      "the service fails",
      new AuthApiError("Internal error", 500, "unexpected_failure"),
      [[], [{ scope: "local" }]],
    ],
  ])("signs this device out when %s", async (_name, error, calls) => {
    backend.globalSignOutError = error;
    await mount();
    expect(state()).toBe("u1");
    await act(async () => screen.getByRole("button", { name: "Sign out" }).click());
    expect(state()).toBe("none");
    expect(backend.signOut.mock.calls).toEqual(calls);
  });
});

describe("auth provider, cached rows of another user", () => {
  beforeEach(() => {
    backend.native = false;
    backend.getSession = () =>
      Promise.resolve({
        data: { session: { user: { id: "u1", email: "one@x.org" } } },
        error: null,
      });
  });

  it.each([
    [
      "the same user's refreshed session",
      "TOKEN_REFRESHED",
      { user: { id: "u1", email: "one@x.org" } },
      true,
    ],
    ["another user", "SIGNED_IN", { user: { id: "u2", email: "two@x.org" } }, false],
    ["signing out", "SIGNED_OUT", null, false],
  ])("after %s", async (_name, event, session, kept) => {
    await mount();
    cache.setQueryData(["profile"], { id: "u1", full_name: "One" });
    await act(async () => backend.listener?.(event, session));
    expect(cache.getQueryData(["profile"]) !== undefined).toBe(kept);
  });
});

describe("who is signed in (useSignedInUser)", () => {
  function WhoProbe() {
    const user = useSignedInUser();
    return (
      <output data-testid="who">
        {user === undefined ? "unknown" : user === null ? "nobody" : `${user.id} ${user.email}`}
      </output>
    );
  }
  const who = () => screen.getByTestId("who").textContent;

  it("is unknown while the session is read, then nobody, then the user with a plain e-mail", async () => {
    backend.native = false;
    let answer: (value: unknown) => void = () => {};
    backend.getSession = () => new Promise((resolve) => (answer = resolve));
    render(
      <QueryClientProvider client={makeQueryClient()}>
        <AuthProvider>
          <WhoProbe />
        </AuthProvider>
      </QueryClientProvider>,
    );
    expect(who()).toBe("unknown");
    await act(async () => answer({ data: { session: null }, error: null }));
    expect(who()).toBe("nobody");
    act(() => backend.listener?.("SIGNED_IN", { user: { id: "u1", email: " Ada@Example.org " } }));
    expect(who()).toBe("u1 ada@example.org");
  });
});
