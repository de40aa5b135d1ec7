import type { BackendClient } from "@/core/backend";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBackend, ok } from "@/shared/testing/fakeBackend";
import { readOnboardingState, SESSION_WAIT_MS } from "./onboardingStatus";

const backend = vi.hoisted(() => ({
  native: true,
  getSession: (() => new Promise(() => {})) as () => Promise<unknown>,
  client: null as BackendClient | null,
}));

vi.mock("@/core/backend", () => ({ getBackendClient: () => backend.client }));
vi.mock("@/core/platform", () => ({ isNative: () => backend.native }));

describe("the onboarding read while the session is still being restored", () => {
  let fake: ReturnType<typeof fakeBackend>;
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    backend.native = true;
    fake = fakeBackend(
      {},
      {
        extra: { auth: { getSession: () => backend.getSession() } },
        answer: () => ok({ onboarding_complete: true }),
      },
    );
    backend.client = fake.client;
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("counts a native session that does not arrive in time as a network error, without a read", async () => {
    backend.getSession = () => new Promise(() => {});
    const read = readOnboardingState("u1");
    await vi.advanceTimersByTimeAsync(SESSION_WAIT_MS);
    await expect(read).resolves.toEqual({ kind: "network-error" });
    expect(fake.requests).toEqual([]);
  });

  it("reads the row once a session is there", async () => {
    backend.getSession = async () => ({ data: { session: { access_token: "t" } }, error: null });
    await expect(readOnboardingState("u1")).resolves.toEqual({ kind: "known", complete: true });
    expect(fake.requests.map((r) => r.table)).toContain("user_onboarding");
  });

  it("waits for the session in the browser", async () => {
    backend.native = false;
    let arrive: (value: unknown) => void = () => {};
    backend.getSession = () => new Promise((resolve) => (arrive = resolve));
    const read = readOnboardingState("u1");
    await vi.advanceTimersByTimeAsync(SESSION_WAIT_MS * 2);
    arrive({ data: { session: { access_token: "t" } }, error: null });
    await expect(read).resolves.toEqual({ kind: "known", complete: true });
  });
});
