import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readOnboardingState, SESSION_WAIT_MS } from "./onboardingStatus";

const backend = vi.hoisted(() => ({
  native: true,
  getSession: (() => new Promise(() => {})) as () => Promise<unknown>,
  from: vi.fn(),
}));

vi.mock("@/core/backend", () => ({
  getBackendClient: () => ({
    auth: { getSession: () => backend.getSession() },
    from: backend.from,
  }),
}));
vi.mock("@/core/platform", () => ({ isNative: () => backend.native }));

function rowRead(complete: boolean) {
  const query = {
    select: () => query,
    eq: () => query,
    maybeSingle: async () => ({
      data: { onboarding_complete: complete },
      error: null,
      status: 200,
    }),
  };
  return query;
}

describe("the onboarding read while the session is still being restored", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    backend.native = true;
    backend.from.mockReset().mockImplementation(() => rowRead(true));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("counts a native session that does not arrive in time as a network error, without a read", async () => {
    backend.getSession = () => new Promise(() => {});
    const read = readOnboardingState("u1");
    await vi.advanceTimersByTimeAsync(SESSION_WAIT_MS);
    await expect(read).resolves.toEqual({ kind: "network-error" });
    expect(backend.from).not.toHaveBeenCalled();
  });

  it("reads the row once a session is there", async () => {
    backend.getSession = async () => ({ data: { session: { access_token: "t" } }, error: null });
    await expect(readOnboardingState("u1")).resolves.toEqual({ kind: "known", complete: true });
    expect(backend.from).toHaveBeenCalledWith("user_onboarding");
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
