import { afterEach, describe, expect, it, vi } from "vitest";
import { makeBackendFetch } from "./client";
import {
  sharedRefresh,
  withExpiredTokenRetry,
  withNativeTimeout,
  type FetchFn,
} from "./fetchWrappers";

const REST = "http://127.0.0.1:9/rest/v1/books?select=*";
const AUTH = "http://127.0.0.1:9/auth/v1/token?grant_type=refresh_token";

/** A fetch that never answers until its signal aborts, rejecting as fetch does. */
function hangingFetch(): FetchFn {
  return (_input, init) =>
    new Promise((_resolve, reject) => {
      const signal = init?.signal;
      if (signal?.aborted) reject(signal.reason);
      signal?.addEventListener("abort", () => reject(signal.reason));
    });
}

afterEach(() => vi.useRealTimers());

describe("native time-out", () => {
  it.each([
    [AUTH, 10_000],
    [REST, 15_000],
  ])("aborts %s after %i ms with a time-out error", async (url, ms) => {
    vi.useFakeTimers();
    const request = withNativeTimeout(hangingFetch(), () => true)(url);
    const outcome = expect(request).rejects.toMatchObject({
      name: "TimeoutError",
      message: `Request timed out after ${ms}ms`,
    });
    await vi.advanceTimersByTimeAsync(ms - 1);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
  });

  it("adds no time-out on the web or for other addresses", async () => {
    vi.useFakeTimers();
    const inner = vi.fn<FetchFn>(async () => new Response("ok"));
    await withNativeTimeout(inner, () => false)(REST);
    expect(inner.mock.calls[0]?.[1]?.signal).toBeUndefined();
    await withNativeTimeout(inner, () => true)("http://127.0.0.1:9/functions/v1/export");
    expect(inner.mock.calls[1]?.[1]?.signal).toBeUndefined();
  });

  it("honours the caller's own abort with the caller's reason", async () => {
    const caller = new AbortController();
    const request = withNativeTimeout(hangingFetch(), () => true)(REST, { signal: caller.signal });
    caller.abort(new DOMException("left the screen", "AbortError"));
    await expect(request).rejects.toMatchObject({ name: "AbortError", message: "left the screen" });
  });

  it("passes an already aborted caller signal on at once", async () => {
    const caller = new AbortController();
    caller.abort();
    await expect(
      withNativeTimeout(hangingFetch(), () => true)(REST, { signal: caller.signal }),
    ).rejects.toMatchObject({ name: "AbortError" });
  });
});

function expired(): Response {
  return new Response(JSON.stringify({ code: "PGRST303", message: "JWT expired" }), {
    status: 401,
  });
}

/** A backend that refuses the old token and accepts "fresh". */
function backend() {
  const seen: string[] = [];
  const inner = vi.fn<FetchFn>(async (_input, init) => {
    const auth = new Headers(init?.headers).get("Authorization") ?? "";
    seen.push(auth);
    return auth === "Bearer fresh" ? new Response("[]", { status: 200 }) : expired();
  });
  return { inner, seen };
}

describe("expired-token retry", () => {
  it("refreshes once for a burst of concurrent expiries and repeats each request once", async () => {
    const { inner, seen } = backend();
    const refresh = vi.fn(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
      return "fresh";
    });
    const request = makeBackendFetch(inner, refresh, () => false);
    const answers = await Promise.all(
      Array.from({ length: 6 }, (_, i) =>
        request(`${REST}&n=${i}`, { headers: { Authorization: "Bearer old", apikey: "k" } }),
      ),
    );
    expect(answers.map((answer) => answer.status)).toEqual([200, 200, 200, 200, 200, 200]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(inner).toHaveBeenCalledTimes(12);
    expect(seen.filter((value) => value === "Bearer fresh")).toHaveLength(6);
    // The other headers survive the repeat.
    expect(new Headers(inner.mock.calls[11]?.[1]?.headers).get("apikey")).toBe("k");
  });

  it("reuses a finished refresh for 100 ms, then starts a new one", async () => {
    vi.useFakeTimers();
    const refresh = vi.fn(async () => "token");
    const shared = sharedRefresh(refresh);
    await shared();
    await vi.advanceTimersByTimeAsync(50);
    await shared();
    expect(refresh).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(60);
    await shared();
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["the refresh yields no token", REST, expired, async () => null],
    ["the request is an auth request", AUTH, expired, async () => "fresh"],
    [
      "the 401 is not about an expired token",
      REST,
      () => new Response(JSON.stringify({ message: "permission denied" }), { status: 401 }),
      async () => "fresh",
    ],
  ])("keeps the 401 answer when %s", async (_case, url, answer, refreshToken) => {
    const inner = vi.fn<FetchFn>(async () => answer());
    const response = await withExpiredTokenRetry(inner, refreshToken)(url, {
      headers: { Authorization: "Bearer old" },
    });
    expect(response.status).toBe(401);
    expect(inner).toHaveBeenCalledTimes(1);
    // The body is still readable by the client.
    expect(await response.text()).not.toBe("");
  });

  it("recognises the 'JWT expired' message without the code", async () => {
    let calls = 0;
    const inner: FetchFn = async () =>
      ++calls === 1
        ? new Response('{"message":"JWT expired"}', { status: 401 })
        : new Response("{}");
    const response = await withExpiredTokenRetry(inner, async () => "fresh")(REST);
    expect(response.status).toBe(200);
  });
});
