import type { BackendClient } from "@/core/backend";
import { render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBackend } from "@/shared/testing/fakeBackend";
import { HOST_EVENTS, type CalamoBridge } from "@/core/host/host";

let currentUser: { id: string } | null = null;
vi.mock("@/core/session", () => ({
  useSignedInUser: () => (currentUser ? { ...currentUser, email: "" } : null),
}));
const backend = vi.hoisted(() => ({ client: null as BackendClient | null }));
vi.mock("@/core/backend", () => ({ getBackendClient: () => backend.client }));
let fake: ReturnType<typeof fakeBackend>;
/** Every insert, on any table, as its table and its row. */
const inserts = () =>
  fake.requests.flatMap((r) =>
    r.calls.filter((c) => c.step === "insert").map((c) => [r.table, c.args[0]]),
  );

const { registerSupportDialog } = await import("@/core/support");
const { DesktopBridge } = await import("./DesktopBridge");
const { registerPendingWork } = await import("@/core/host/pendingWork");

/** A host whose links `waiting` wait for the page (answered once, as the host does); `calls`
 * records the bridge calls in order. */
function installBridge(waiting: string[] | null = null, calls: string[] = []) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const bridge: CalamoBridge = {
    invoke: vi.fn(async (command: string) => {
      calls.push(command);
      if (command === "app.version") return "1.88.2";
      if (command === "deep_link.get_current") return waiting && waiting.splice(0);
      throw new Error("not in this test");
    }),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      calls.push(`listen ${event}`);
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }),
    backend: { url: "http://127.0.0.1:1", publishableKey: "k" },
  };
  window.__CALAMO__ = bridge;
  return handlers;
}

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}
const path = () => screen.getByTestId("path").textContent;

describe("DesktopBridge", () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    document.body.className = "";
    fake = fakeBackend();
    backend.client = fake.client;
    currentUser = null;
  });
  afterEach(() => {
    delete window.__CALAMO__;
  });

  it("answers the menu's host events and detaches on unmount", async () => {
    const handlers = installBridge();
    const categories: string[] = [];
    const unregister = registerSupportDialog((category) => categories.push(category));
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const view = render(
      <MemoryRouter initialEntries={["/"]}>
        <DesktopBridge />
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    );
    await vi.waitFor(() => expect(handlers.size).toBe(6));
    expect(document.body.classList.contains("is-desktop")).toBe(true);

    handlers.get("open-support")!("bug");
    handlers.get("open-support")!("");
    handlers.get("open-support")!(null);
    expect(categories).toEqual(["bug", "feature", "feature"]);

    handlers.get("navigate-to")!("");
    expect(path()).toBe("/");
    handlers.get("navigate-to")!("/app/settings");
    await vi.waitFor(() => expect(path()).toBe("/app/settings"));

    handlers.get("open-external-url")!("");
    expect(open).not.toHaveBeenCalled();
    handlers.get("open-external-url")!("https://calamo-writing.app/blog");
    expect(open).toHaveBeenCalledWith(
      "https://calamo-writing.app/blog",
      "_blank",
      "noopener,noreferrer",
    );

    handlers.get("deep-link://new-url")!(["calamo:///app/books"]);
    await vi.waitFor(() => expect(path()).toBe("/app/books"));

    // The window closing: the pending saves finish before the host hears that it may close.
    let finishSave!: () => void;
    const saved = vi.fn();
    const unregisterWork = registerPendingWork(() =>
      new Promise<void>((resolve) => (finishSave = resolve)).then(saved),
    );
    handlers.get("flush-pending-saves")!(null);
    await Promise.resolve();
    expect(window.__CALAMO__!.invoke).not.toHaveBeenCalledWith("process.flushed", undefined);
    finishSave();
    await vi.waitFor(() =>
      expect(window.__CALAMO__!.invoke).toHaveBeenCalledWith("process.flushed", undefined),
    );
    expect(saved).toHaveBeenCalledTimes(1);
    unregisterWork();

    // The launch was recorded once, signed out.
    await vi.waitFor(() =>
      expect(sessionStorage.getItem("calamo_desktop_session_tracked")).toBe("true"),
    );
    expect(inserts()).toEqual([
      [
        "desktop_app_events",
        expect.objectContaining({
          event_type: "app_first_open",
          user_id: null,
          app_version: "1.88.2",
        }),
      ],
      [
        "desktop_app_events",
        expect.objectContaining({ event_type: "app_launch", metadata: { is_first_launch: true } }),
      ],
    ]);

    view.unmount();
    expect(handlers.size).toBe(0);
    unregister();
  });

  it("takes the links that waited in the host once it listens for new ones", async () => {
    const calls: string[] = [];
    const handlers = installBridge(["calamo:///app/settings", "not a link"], calls);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <MemoryRouter initialEntries={["/"]}>
        <DesktopBridge />
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    );
    await vi.waitFor(() => expect(path()).toBe("/app/settings"));
    // Asked only after the listener was attached, so no link falls between the two; and once.
    const listened = calls.indexOf("listen deep-link://new-url");
    expect(listened).toBeGreaterThanOrEqual(0);
    expect(calls.indexOf("deep_link.get_current")).toBeGreaterThan(listened);
    expect(calls.filter((c) => c === "deep_link.get_current")).toHaveLength(1);

    // Later links come as events, after the waiting ones.
    handlers.get("deep-link://new-url")!(["calamo:///app/books"]);
    await vi.waitFor(() => expect(path()).toBe("/app/books"));
    error.mockRestore();
  });

  it("keeps the menu listeners attached when the signed-in user changes", async () => {
    const handlers = installBridge();
    const bridge = () => (
      <MemoryRouter>
        <DesktopBridge />
      </MemoryRouter>
    );
    const view = render(bridge());
    await vi.waitFor(() => expect(handlers.size).toBe(6));
    await vi.waitFor(() =>
      expect(sessionStorage.getItem("calamo_desktop_session_tracked")).toBe("true"),
    );

    // A sign-in from a link, then at once a menu click: its listener is still there.
    currentUser = { id: "u1" };
    view.rerender(bridge());
    expect([...handlers.keys()].sort()).toEqual([...HOST_EVENTS].sort());
    await new Promise((resolve) => setTimeout(resolve, 0));
    const attached = vi.mocked(window.__CALAMO__!.listen).mock.calls.map(([event]) => event);
    expect(attached.sort()).toEqual([...HOST_EVENTS].sort());

    view.unmount();
    expect(handlers.size).toBe(0);
  });

  it("does nothing outside the desktop program", () => {
    render(
      <MemoryRouter>
        <DesktopBridge />
      </MemoryRouter>,
    );
    expect(document.body.classList.contains("is-desktop")).toBe(false);
    expect(inserts()).toEqual([]);
  });
});
