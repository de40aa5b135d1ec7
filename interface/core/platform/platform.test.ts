import { afterEach, describe, expect, it, vi } from "vitest";
import type { CalamoBridge } from "@/core/host/host";
import { getOsName, getPlatformKey, getPlatformKind, getPlatformLabel, isNative } from "./platform";

const bridge: CalamoBridge = {
  invoke: async () => undefined,
  listen: async () => () => {},
  backend: { url: "http://127.0.0.1:1", publishableKey: "key" },
};

function useAgent(userAgent: string) {
  vi.spyOn(window.navigator, "userAgent", "get").mockReturnValue(userAgent);
}

afterEach(() => {
  delete window.__CALAMO__;
  delete window.Capacitor;
});

describe("operating system from the user agent", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "macOS"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux"],
    ["Mozilla/5.0 (X11; FreeBSD amd64)", "Unknown"],
    // "darwin" contains "win": the order of the tests decides, as in the rule.
    ["Something Darwin", "Windows"],
  ])("%s → %s", (agent, os) => {
    expect(getOsName(agent)).toBe(os);
  });
});

describe("platform kind, label and key", () => {
  it.each([
    ["X11; Linux x86_64", "Desktop (Linux)", "desktop_linux"],
    ["Windows NT 10.0", "Desktop (Windows)", "desktop_windows"],
    ["Macintosh; Intel Mac OS X", "Desktop (macOS)", "desktop_macos"],
    ["FreeBSD", "Desktop (Unknown)", "desktop_macos"],
  ])("desktop on %s", (agent, label, key) => {
    window.__CALAMO__ = bridge;
    useAgent(agent);
    expect(getPlatformKind()).toBe("desktop");
    expect(isNative()).toBe(true);
    expect(getPlatformLabel()).toBe(label);
    expect(getPlatformKey()).toBe(key);
  });

  it.each([
    ["ios", "Mobile (IOS)", "ios"],
    ["android", "Mobile (ANDROID)", "android"],
  ])("mobile wrapper on %s", (platform, label, key) => {
    window.Capacitor = { isNativePlatform: () => true, getPlatform: () => platform };
    expect(getPlatformKind()).toBe("mobile");
    expect(getPlatformLabel()).toBe(label);
    expect(getPlatformKey()).toBe(key);
  });

  it("is the web without a bridge or a native wrapper", () => {
    window.Capacitor = { isNativePlatform: () => false, getPlatform: () => "web" };
    useAgent("Macintosh");
    expect(getPlatformKind()).toBe("web");
    expect(isNative()).toBe(false);
    expect(getPlatformLabel()).toBe("Web");
    expect(getPlatformKey()).toBe("web");
  });

  it("ignores a bridge object without an invoke function", () => {
    (window as unknown as { __CALAMO__: unknown }).__CALAMO__ = { backend: {} };
    expect(getPlatformKind()).toBe("web");
  });
});
