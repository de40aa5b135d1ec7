import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { registerSupportDialog } from "@/core/support/registry";
import { Footer } from "./Footer";
import { Header } from "./Header";
import { StatusIndicator, STATUS_POLL_MS } from "./StatusIndicator";

vi.mock("@/core/session/AuthProvider", () => ({
  useAuth: () => ({ user: { id: "u1" }, session: null, loading: false, signOut: async () => {} }),
}));

const statusPage = vi.hoisted(() => ({ url: "https://status.example.org" as string | null }));

vi.mock("@/core/backend/client", () => ({
  getBackendSettings: () => ({
    url: "http://b",
    publishableKey: "k",
    healthUrl: "http://b/auth/v1/health",
    statusUrl: statusPage.url,
  }),
}));

function setWidth(width: number) {
  window.matchMedia = ((query: string) => {
    const max = Number(/max-width:\s*(\d+)px/.exec(query)?.[1] ?? Infinity);
    return {
      matches: width <= max,
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    } as unknown as MediaQueryList;
  }) as typeof window.matchMedia;
}

function renderHeader(props: Partial<Parameters<typeof Header>[0]> = {}) {
  render(
    <MemoryRouter initialEntries={["/app/books"]}>
      <Routes>
        <Route path="/app/books" element={<Header title="Manuscript" {...props} />} />
        <Route path="/app" element={<p>dashboard screen</p>} />
        <Route path="/admin" element={<p>admin screen</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

describe("header", () => {
  it("at desktop width shows the back button, actions, Admin and the side menu", async () => {
    setWidth(1280);
    renderHeader({ showBackButton: true, isAdmin: true, actions: <button>Export</button> });
    expect(screen.getByRole("heading", { name: "Manuscript" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Export" })).toBeInTheDocument();
    expect(screen.getByTestId("menu-button")).toBeInTheDocument();
    expect(screen.queryByTestId("mobile-menu-button")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Admin" }));
    expect(screen.getByText("admin screen")).toBeInTheDocument();
  });

  it("goes back to the dashboard by default", async () => {
    setWidth(1280);
    renderHeader({ showBackButton: true });
    await userEvent.click(screen.getByRole("button", { name: "Back to Dashboard" }));
    expect(screen.getByText("dashboard screen")).toBeInTheDocument();
  });

  it("runs a custom back action with its own text", async () => {
    setWidth(1280);
    const onBack = vi.fn();
    renderHeader({ showBackButton: true, onBack, backButtonText: "Back to Book" });
    await userEvent.click(screen.getByRole("button", { name: "Back to Book" }));
    expect(onBack).toHaveBeenCalledOnce();
  });

  it("below 768 px shows the support button, theme toggle and mobile menu only", () => {
    setWidth(767);
    renderHeader({ showBackButton: true, isAdmin: true });
    expect(screen.getByTestId("mobile-menu-button")).toBeInTheDocument();
    expect(screen.queryByTestId("menu-button")).toBeNull();
    expect(screen.queryByRole("button", { name: "Back to Dashboard" })).toBeNull();
    expect(screen.getByRole("button", { name: "Get Support & Feedback" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Toggle theme" })).toBeInTheDocument();
  });
});

describe("footer", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("opens the support dialog from Get Support", async () => {
    vi.stubGlobal("fetch", () => new Promise(() => {}));
    const opened: string[] = [];
    const unregister = registerSupportDialog((category) => opened.push(category));
    // The footer runs its commands through the registry, which navigates with the router.
    render(
      <MemoryRouter>
        <Footer />
      </MemoryRouter>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Get Support" }));
    unregister();
    expect(opened).toEqual(["feature"]);
  });
});

describe("service status", () => {
  const fetchMock = vi.fn<typeof fetch>();
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fetchMock.mockReset();
    vi.stubGlobal("fetch", fetchMock);
  });
  afterEach(() => vi.useRealTimers());

  it("checks at mount and every minute, and says Online only for a successful answer", async () => {
    let answer: () => Promise<Response> = () => new Promise(() => {});
    fetchMock.mockImplementation(() => answer());
    render(<StatusIndicator />);
    expect(screen.getByText("Checking...")).toBeInTheDocument();
    expect(fetchMock).toHaveBeenCalledWith(
      "http://b/auth/v1/health",
      expect.objectContaining({ method: "GET", headers: { apikey: "k" } }),
    );

    answer = () => Promise.reject(new TypeError("Failed to fetch"));
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(screen.getByText("Systems Offline")).toBeInTheDocument();

    answer = async () => new Response(null, { status: 200 });
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(screen.getByText("Systems Online")).toBeInTheDocument();

    // A refusal is an answer, but not a healthy one.
    answer = async () => new Response('{"message":"Invalid API key"}', { status: 401 });
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(screen.getByText("Systems Offline")).toBeInTheDocument();
    expect(fetchMock).toHaveBeenCalledTimes(4);
    expect(screen.getByRole("link")).toHaveAttribute("href", "https://status.example.org");
    expect(screen.getByRole("link")).toHaveAttribute("target", "_blank");
  });

  it("links nowhere when no status page is configured", async () => {
    statusPage.url = null;
    fetchMock.mockResolvedValue(new Response(null, { status: 200 }));
    render(<StatusIndicator compact />);
    expect(await screen.findByText("Online")).toBeInTheDocument();
    expect(screen.queryByRole("link")).toBeNull();
    statusPage.url = "https://status.example.org";
  });
});
