import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTO_VERSION_AFTER_MS, AUTO_VERSION_CHECK_MS, useAutomaticVersions } from "./versions";

vi.mock("@/core/telemetry/analytics", () => ({ capture: vi.fn() }));
vi.mock("@/core/notices", () => ({ notify: { success: vi.fn(), error: vi.fn() } }));
vi.mock("@/core/logging", () => ({ logger: { error: vi.fn(), warn: vi.fn() } }));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup() {
  const service = { insertVersion: vi.fn().mockResolvedValue(undefined) };
  const hook = renderHook(
    ({
      sectionId,
      html,
      count,
    }: {
      sectionId: string | null;
      html: string | null;
      count: number;
    }) => useAutomaticVersions(sectionId, html, count, service),
    { initialProps: { sectionId: "s1", html: null as string | null, count: 0 } },
  );
  return { service, hook };
}

const flush = () => act(async () => {});

describe("automatic versions of the open section", () => {
  it("opening makes none; passing 250 makes one at once; leaving makes one of the last text", async () => {
    const { service, hook } = setup();
    hook.rerender({ sectionId: "s1", html: "<p>240</p>", count: 240 });
    hook.rerender({ sectionId: "s1", html: "<p>245</p>", count: 245 });
    await flush();
    expect(service.insertVersion).not.toHaveBeenCalled();
    hook.rerender({ sectionId: "s1", html: "<p>260</p>", count: 260 });
    await flush();
    expect(service.insertVersion.mock.calls).toEqual([["s1", "<p>260</p>", 260, "auto"]]);
    hook.rerender({ sectionId: "s1", html: "<p>261</p>", count: 261 });
    // Another section opens; its text is not loaded yet.
    hook.rerender({ sectionId: "s2", html: null, count: 0 });
    await flush();
    expect(service.insertVersion.mock.calls.at(-1)).toEqual(["s1", "<p>261</p>", 261, "auto"]);
    hook.rerender({ sectionId: "s2", html: "<p>other</p>", count: 1 });
    await flush();
    expect(service.insertVersion).toHaveBeenCalledTimes(2);
  });

  it("the 60 s clock makes one 13 minutes after the last version when the text changed", async () => {
    const { service, hook } = setup();
    hook.rerender({ sectionId: "s1", html: "<p>a</p>", count: 1 });
    hook.rerender({ sectionId: "s1", html: "<p>a b</p>", count: 2 });
    await act(async () => {
      vi.advanceTimersByTime(AUTO_VERSION_AFTER_MS - AUTO_VERSION_CHECK_MS);
    });
    expect(service.insertVersion).not.toHaveBeenCalled();
    await act(async () => {
      vi.advanceTimersByTime(AUTO_VERSION_CHECK_MS);
    });
    expect(service.insertVersion.mock.calls).toEqual([["s1", "<p>a b</p>", 2, "auto"]]);
    // Unchanged since: the clock makes no more.
    await act(async () => {
      vi.advanceTimersByTime(AUTO_VERSION_AFTER_MS * 2);
    });
    expect(service.insertVersion).toHaveBeenCalledTimes(1);
  });

  it("leaving a section whose text never loaded makes nothing; createSnapshot takes the current text", async () => {
    const { service, hook } = setup();
    hook.rerender({ sectionId: "s2", html: null, count: 0 });
    await flush();
    expect(service.insertVersion).not.toHaveBeenCalled();
    hook.rerender({ sectionId: "s2", html: "<p>now</p>", count: 1 });
    await flush();
    await act(async () => {
      expect(await hook.result.current.createSnapshot("manual")).toBe("saved");
    });
    expect(service.insertVersion.mock.calls).toEqual([["s2", "<p>now</p>", 1, "manual"]]);
  });
});
