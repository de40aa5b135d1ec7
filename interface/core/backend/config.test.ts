import { afterEach, describe, expect, it, vi } from "vitest";
import { BackendConfigError, CONFIG_PATH, loadBackendSettings } from "./config";
import { sessionStorageKey } from "./client";

afterEach(() => {
  delete window.__CALAMO__;
});

function served(body: unknown, status = 200) {
  return vi.fn(async () => new Response(JSON.stringify(body), { status }));
}

describe("backend settings", () => {
  it("takes the desktop host's backend without asking the server", async () => {
    window.__CALAMO__ = {
      invoke: async () => undefined,
      listen: async () => () => {},
      backend: { url: "http://127.0.0.1:4321/", publishableKey: "desktop-key" },
    };
    const fetchImpl = served({});
    const settings = await loadBackendSettings(fetchImpl);
    expect(settings).toMatchObject({ url: "http://127.0.0.1:4321", publishableKey: "desktop-key" });
    expect(settings.healthUrl).toBe("http://127.0.0.1:4321/auth/v1/health");
    expect(settings.statusUrl).toBeNull();
    expect(fetchImpl).not.toHaveBeenCalled();
  });

  it("reads the file the server gives beside the interface", async () => {
    const fetchImpl = served({ url: "https://api.example.org", publishableKey: "web-key" });
    await expect(loadBackendSettings(fetchImpl)).resolves.toMatchObject({
      url: "https://api.example.org",
      publishableKey: "web-key",
    });
    expect(fetchImpl).toHaveBeenCalledWith(CONFIG_PATH, expect.anything());
  });

  it.each([
    ["a missing file", served({}, 404)],
    ["a script address", served({ url: "javascript:alert(1)", publishableKey: "k" })],
    ["an empty key", served({ url: "http://127.0.0.1:1", publishableKey: " " })],
    ["a body that is not JSON", vi.fn(async () => new Response("<html>"))],
    ["no server", vi.fn(async () => Promise.reject(new TypeError("Failed to fetch")))],
  ])("refuses %s with a message for the user", async (_case, fetchImpl) => {
    await expect(loadBackendSettings(fetchImpl)).rejects.toBeInstanceOf(BackendConfigError);
  });

  it("stores the session under the project reference of the address", () => {
    expect(sessionStorageKey("https://abcdefgh.example.co")).toBe("sb-abcdefgh-auth-token");
    expect(sessionStorageKey("http://127.0.0.1:54321")).toBe("sb-127-auth-token");
  });
});
