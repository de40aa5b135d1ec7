import { describe, expect, it, vi } from "vitest";
import {
  claimReload,
  installReloadGuard,
  isModuleLoadFailure,
  RELOAD_COUNT_KEY,
  RELOAD_TIME_KEY,
} from "./reloadGuard";

describe("reload counting window", () => {
  it("allows two reloads a minute and refuses the third", () => {
    const t0 = 1_000_000;
    expect(claimReload(sessionStorage, t0)).toBe(true);
    expect(claimReload(sessionStorage, t0 + 1_000)).toBe(true);
    expect(claimReload(sessionStorage, t0 + 2_000)).toBe(false);
    expect(sessionStorage.getItem(RELOAD_COUNT_KEY)).toBe("2");
    expect(sessionStorage.getItem(RELOAD_TIME_KEY)).toBe(String(t0 + 1_000));
    // Exactly 60000 ms after the last reload the window still holds.
    expect(claimReload(sessionStorage, t0 + 61_000)).toBe(false);
  });

  it("starts counting again when more than a minute passed since the last reload", () => {
    const t0 = 5_000_000;
    claimReload(sessionStorage, t0);
    claimReload(sessionStorage, t0);
    expect(claimReload(sessionStorage, t0 + 60_001)).toBe(true);
    expect(sessionStorage.getItem(RELOAD_COUNT_KEY)).toBe("1");
  });

  it("treats unreadable stored values as no reloads yet", () => {
    sessionStorage.setItem(RELOAD_COUNT_KEY, "many");
    sessionStorage.setItem(RELOAD_TIME_KEY, "later");
    expect(claimReload(sessionStorage, 10)).toBe(true);
  });
});

describe("module load failures", () => {
  it.each([
    ["Failed to fetch dynamically imported module: /assets/x.js", true],
    ["Importing a module script failed.", true],
    ["Expected a JavaScript-or-Wasm module script but the server responded", true],
    ['... because its MIME type of "text/html" is not executable', true],
    ["Cannot read properties of undefined", false],
  ])("%s → %s", (message, expected) => {
    expect(isModuleLoadFailure(message)).toBe(expected);
  });
});

describe("installed guard", () => {
  function setUp(now = () => 1_000_000) {
    const target = new EventTarget() as unknown as Window;
    const reload = vi.fn();
    const guard = installReloadGuard(target, { reload, storage: sessionStorage, now });
    return { target, reload, remove: guard.remove, consider: guard.consider };
  }

  function rejection(reason: unknown): Event {
    const event = new Event("unhandledrejection");
    Object.assign(event, { reason });
    return event;
  }

  it("reloads on a failed screen load at most twice, then leaves the error alone", () => {
    const failure = new TypeError("Failed to fetch dynamically imported module: /assets/A.js");
    const reloads = [0, 1, 2].map(() => {
      // Each page load installs a fresh guard.
      const { target, reload } = setUp();
      target.dispatchEvent(rejection(failure));
      return reload.mock.calls.length;
    });
    expect(reloads).toEqual([1, 1, 0]);
  });

  it("reloads for a failed load that an error boundary caught", () => {
    const { reload, consider } = setUp();
    consider(new Error("render failed"));
    expect(reload).not.toHaveBeenCalled();
    consider(new TypeError("Failed to fetch dynamically imported module: /assets/B.js"));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("reloads for window errors by message and ignores other errors", () => {
    const { target, reload } = setUp();
    target.dispatchEvent(new ErrorEvent("error", { message: "boom" }));
    expect(reload).not.toHaveBeenCalled();
    target.dispatchEvent(new ErrorEvent("error", { message: "Importing a module script failed." }));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("reloads on the module loader's preload error within the same limit", () => {
    sessionStorage.setItem(RELOAD_COUNT_KEY, "1");
    sessionStorage.setItem(RELOAD_TIME_KEY, "1000000");
    const first = setUp();
    first.target.dispatchEvent(new Event("vite:preloadError"));
    expect(first.reload).toHaveBeenCalledTimes(1);
    // The page after that reload fails again: the limit is reached, so no reload loop.
    const second = setUp();
    second.target.dispatchEvent(new Event("vite:preloadError"));
    expect(second.reload).not.toHaveBeenCalled();
  });

  it("counts one failure seen several ways as one reload", () => {
    const { target, reload, consider } = setUp();
    const failure = new TypeError("Failed to fetch dynamically imported module: /assets/C.js");
    target.dispatchEvent(new Event("vite:preloadError"));
    target.dispatchEvent(rejection(failure));
    consider(failure);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(sessionStorage.getItem(RELOAD_COUNT_KEY)).toBe("1");
  });

  it("stops listening once removed", () => {
    const { target, reload, remove } = setUp();
    remove();
    target.dispatchEvent(new Event("vite:preloadError"));
    expect(reload).not.toHaveBeenCalled();
  });
});
