import type { BackendClient } from "@/core/backend";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { failed, fakeBackend } from "@/shared/testing/fakeBackend";

const backend = vi.hoisted(() => ({ client: null as BackendClient | null }));
const capture = vi.fn();
vi.mock("@/core/backend", () => ({ getBackendClient: () => backend.client }));
vi.mock("@/core/telemetry", () => ({ capture: (...args: unknown[]) => capture(...args) }));

const { HEARTBEAT_KEY, HEARTBEAT_WINDOW_MS, heartbeatDue, heartbeatKey, sendPlatformHeartbeat } =
  await import("./heartbeat");

describe("heartbeat window", () => {
  it.each([
    [null, true],
    ["1000", false],
    [String(1000 - HEARTBEAT_WINDOW_MS + 1), false],
    [String(1000 - HEARTBEAT_WINDOW_MS), true],
    ["not a number", true],
  ])("last %s at now=1000: due %s", (stored, due) => {
    expect(heartbeatDue(stored, 1000)).toBe(due);
  });
});

describe("sendPlatformHeartbeat", () => {
  let fake: ReturnType<typeof fakeBackend>;
  const HEARTBEAT = "rpc:record_platform_heartbeat";
  const UPSERTS = "user_platform_activity";
  const withReplies = (replies: Parameters<typeof fakeBackend>[0]) => {
    fake = fakeBackend(replies);
    backend.client = fake.client;
  };

  beforeEach(() => {
    sessionStorage.clear();
    withReplies({});
    capture.mockReset();
  });
  afterEach(() => vi.useRealTimers());

  it("records once per two hours per user in this page session", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-01T10:00:00Z"));
    await sendPlatformHeartbeat("u1");
    await sendPlatformHeartbeat("u1");
    expect(fake.argsOf(HEARTBEAT, "rpc")).toHaveLength(1);
    // The web build has no host: the fallback version and the web platform key.
    expect(fake.argsOf(HEARTBEAT, "rpc")).toEqual([
      [{ p_platform: "web", p_app_version: "1.41.4" }],
    ]);
    expect(capture).toHaveBeenCalledWith("app_session_started", { is_returning_session: false });
    expect(sessionStorage.getItem(HEARTBEAT_KEY)).toBe(String(Date.now()));

    vi.setSystemTime(Date.now() + HEARTBEAT_WINDOW_MS);
    await sendPlatformHeartbeat("u1");
    expect(fake.argsOf(HEARTBEAT, "rpc")).toHaveLength(2);
    expect(capture).toHaveBeenLastCalledWith("app_session_started", { is_returning_session: true });
    // Another user has a window of their own.
    await sendPlatformHeartbeat("u2");
    expect(fake.argsOf(HEARTBEAT, "rpc")).toHaveLength(3);
    expect(sessionStorage.getItem(heartbeatKey("u2"))).toBe(String(Date.now()));
    expect(fake.argsOf(UPSERTS, "upsert")).toEqual([]);
  });

  it("falls back to the upsert when the procedure fails", async () => {
    withReplies({ [HEARTBEAT]: [failed("function not found")] });
    await sendPlatformHeartbeat("u1");
    expect(fake.argsOf(UPSERTS, "upsert")).toEqual([
      [
        expect.objectContaining({ user_id: "u1", platform: "web", app_version: "1.41.4" }),
        { onConflict: "user_id,platform" },
      ],
    ]);
    expect(sessionStorage.getItem(heartbeatKey("u1"))).not.toBeNull();
  });
});
