import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useDesktopUpdater } from "./DesktopUpdater";
import { runUpdateCheck, type AvailableUpdate, type UpdaterEffects } from "./updater";

const update: AvailableUpdate = {
  version: "1.89.0",
  currentVersion: "1.88.2",
  body: "Notes",
  date: "2026-03-01T10:00:00Z",
};

function makeEffects(overrides: Partial<UpdaterEffects> = {}) {
  const log: unknown[][] = [];
  const record =
    (kind: string) =>
    (text?: unknown, options?: unknown): string => {
      log.push([kind, text, options]);
      return kind === "loading" ? "L1" : "x";
    };
  const effects: UpdaterEffects = {
    check: vi.fn(async () => null),
    currentVersion: vi.fn(async () => "1.88.2"),
    downloadAndInstall: vi.fn(async () => {}),
    restart: vi.fn(async () => {}),
    notices: {
      loading: record("loading"),
      info: record("info"),
      success: record("success"),
      error: record("error"),
      dismiss: (id) => void log.push(["dismiss", id]),
    },
    ...overrides,
  };
  return { effects, log };
}

describe("update check notices", () => {
  it("offers an update, silent or interactive, and installs it on the action", async () => {
    for (const interactive of [false, true]) {
      const { effects, log } = makeEffects({ check: vi.fn(async () => update) });
      expect(await runUpdateCheck(effects, interactive)).toEqual(update);
      const offer = log.find(([kind]) => kind === "info")!;
      expect(offer[1]).toBe("Calamo v1.89.0 is available");
      const options = offer[2] as {
        description: string;
        duration: number;
        action: { label: string; onClick: () => void };
      };
      expect(options.description).toBe("A new desktop update is ready to install.");
      expect(options.duration).toBe(20000);
      expect(options.action.label).toBe("Update & Restart");
      if (interactive) expect(log[1]).toEqual(["dismiss", "L1"]);

      options.action.onClick();
      await vi.waitFor(() => expect(effects.restart).toHaveBeenCalled());
      expect(log.slice(-2)).toEqual([
        ["loading", "Downloading update...", undefined],
        ["success", "Update installed! Restarting...", { id: "L1" }],
      ]);
    }
  });

  it.each([
    ["1.88.2", "You are on the latest version of Calamo (v1.88.2)."],
    ["", "You are on the latest version of Calamo."],
  ])("interactive, no update, version %j", async (version, text) => {
    const { effects, log } = makeEffects({ currentVersion: vi.fn(async () => version) });
    await runUpdateCheck(effects, true);
    expect(log).toEqual([
      ["loading", "Checking for updates...", undefined],
      ["success", text, { id: "L1" }],
    ]);
  });

  it.each([
    [
      new Error("Could not fetch a valid release JSON from the remote"),
      "Update check failed: Could not fetch a valid release JSON from the remote",
    ],
    [new Error(""), "Unable to check for desktop updates right now."],
    [{ code: 1 }, "Unable to check for desktop updates right now."],
  ])("interactive failure %#", async (error, text) => {
    const { effects, log } = makeEffects({ check: vi.fn(async () => Promise.reject(error)) });
    expect(await runUpdateCheck(effects, true)).toBeNull();
    expect(log[1]).toEqual(["error", text, { id: "L1" }]);
  });

  it("says nothing on a silent check without an update or with a failure", async () => {
    for (const check of [async () => null, async () => Promise.reject(new Error("offline"))]) {
      const { effects, log } = makeEffects({ check: vi.fn(check) });
      await runUpdateCheck(effects, false);
      expect(log).toEqual([]);
    }
  });

  it.each([
    [new Error("signature mismatch"), "Update failed: signature mismatch"],
    ["", "Failed to install update"],
  ])("a failed install says why and does not restart (%#)", async (error, text) => {
    const { effects, log } = makeEffects({
      check: vi.fn(async () => update),
      downloadAndInstall: vi.fn(async () => Promise.reject(error)),
    });
    await runUpdateCheck(effects, false);
    const offer = log.find(([kind]) => kind === "info")![2] as { action: { onClick: () => void } };
    offer.action.onClick();
    await vi.waitFor(() => expect(log.at(-1)?.[0]).toBe("error"));
    expect(log.at(-1)).toEqual(["error", text, { id: "L1" }]);
    expect(effects.restart).not.toHaveBeenCalled();
  });
});

describe("useDesktopUpdater", () => {
  afterEach(() => {
    delete window.__CALAMO__;
    vi.useRealTimers();
  });

  function installBridge() {
    const handlers = new Map<string, (payload: unknown) => void>();
    window.__CALAMO__ = {
      invoke: vi.fn(async () => null),
      listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      }),
      backend: { url: "http://127.0.0.1:1", publishableKey: "k" },
    };
    return handlers;
  }

  it("checks silently after 4 s and interactively on each menu event", async () => {
    vi.useFakeTimers();
    const handlers = installBridge();
    let finish: (found: AvailableUpdate | null) => void = () => {};
    const { effects, log } = makeEffects({
      check: vi.fn(
        () =>
          new Promise<AvailableUpdate | null>((resolve) => {
            finish = resolve;
          }),
      ),
    });
    const { result, unmount } = renderHook(() => useDesktopUpdater(effects));
    await act(() => vi.advanceTimersByTimeAsync(3999));
    expect(effects.check).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(effects.check).toHaveBeenCalledTimes(1);
    expect(result.current.isChecking).toBe(true);
    await act(async () => finish(update));
    expect(result.current).toMatchObject({ isChecking: false, update });
    expect(log.map(([kind]) => kind)).toEqual(["info"]);

    act(() => handlers.get("check-for-updates")!(null));
    expect(log.at(-1)).toEqual(["loading", "Checking for updates...", undefined]);
    await act(async () => finish(null));
    expect(log.at(-1)).toEqual([
      "success",
      "You are on the latest version of Calamo (v1.88.2).",
      { id: "L1" },
    ]);
    expect(result.current.isChecking).toBe(false);

    unmount();
    expect(handlers.size).toBe(0);
  });

  it("drops the silent check when unmounted before it is due", async () => {
    vi.useFakeTimers();
    installBridge();
    const { effects } = makeEffects();
    const { unmount } = renderHook(() => useDesktopUpdater(effects));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    unmount();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(effects.check).not.toHaveBeenCalled();
  });
});
