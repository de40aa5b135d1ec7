import { afterEach, describe, expect, it, vi } from "vitest";
import { HOST_EVENTS } from "@/core/host/host";
import { registerSupportDialog } from "@/core/support/registry";
import {
  ACTIONS,
  actionsForHostEvent,
  dispatch,
  HOST_COMMAND_EVENTS,
  isAvailable,
  labelOf,
  type ActionContext,
} from "./actions";
import { registerUpdateChecker } from "./updateCheck";

function context(overrides: Partial<ActionContext> = {}): ActionContext {
  return {
    navigate: vi.fn(),
    signOut: vi.fn(),
    toggleTheme: vi.fn(),
    isAdmin: false,
    desktop: false,
    ...overrides,
  };
}

const cleanups: (() => void)[] = [];
afterEach(() => cleanups.splice(0).forEach((cleanup) => cleanup()));

describe("command registry", () => {
  it.each([
    [ACTIONS.signOut, "menu", "Log Out"],
    [ACTIONS.signOut, "mobileMenu", "Sign Out"],
    [ACTIONS.openSupport, "header", "Get Support & Feedback"],
    [ACTIONS.openSupport, "footer", "Get Support"],
    [ACTIONS.openSettings, "menu", "Settings"],
    [ACTIONS.openAdmin, "mobileMenu", "Admin"],
  ] as const)("%o reads on %s: %s", (action, surface, label) => {
    expect(labelOf(action, surface)).toBe(label);
  });

  it("has one id per command", () => {
    const ids = Object.values(ACTIONS).map((action) => action.id);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it.each([
    ["Admin for a non-admin", ACTIONS.openAdmin, {}, false],
    ["Admin for an admin", ACTIONS.openAdmin, { isAdmin: true }, true],
    ["an update check on the web", ACTIONS.checkForUpdates, {}, false],
    ["an update check in the desktop program", ACTIONS.checkForUpdates, { desktop: true }, true],
    ["Settings", ACTIONS.openSettings, {}, true],
  ] as const)("%s is available: %s", (_name, action, overrides, expected) => {
    expect(isAvailable(action, context(overrides))).toBe(expected);
  });

  it("runs only an available command", () => {
    const ctx = context();
    expect(dispatch(ACTIONS.openAdmin, ctx)).toBe(false);
    expect(ctx.navigate).not.toHaveBeenCalled();
    expect(dispatch(ACTIONS.openSettings, ctx)).toBe(true);
    expect(ctx.navigate).toHaveBeenCalledWith("/app/settings");
    dispatch(ACTIONS.signOut, ctx);
    expect(ctx.signOut).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["bug", "bug"],
    ["", "feature"],
    [null, "feature"],
  ])("the host's open-support with %j opens support on %s", (payload, category) => {
    const opened: string[] = [];
    cleanups.push(registerSupportDialog((c) => opened.push(c)));
    for (const action of actionsForHostEvent("open-support")) {
      dispatch(action, context(), payload);
    }
    expect(opened).toEqual([category]);
  });

  it("dispatches from the host only events the host sends", () => {
    expect(HOST_COMMAND_EVENTS).toEqual(["open-support"]);
    for (const event of HOST_COMMAND_EVENTS) expect(HOST_EVENTS).toContain(event);
  });

  it("starts an interactive update check through the mounted checker", () => {
    const check = vi.fn();
    cleanups.push(registerUpdateChecker(check));
    dispatch(ACTIONS.checkForUpdates, context({ desktop: true }));
    expect(check).toHaveBeenCalledTimes(1);
  });
});
