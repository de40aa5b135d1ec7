import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { MemoryRouter, useLocation } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { showsAssistantButton } from "@/core/layout/navigation";
import { makeQueryClient } from "@/core/query/queryClient";
import type { AuthState } from "@/core/session/AuthProvider";
import { AppRoutes } from "./AppRoutes";
import { hostMode } from "./hostRules";

const auth: AuthState = { user: null, session: null, loading: false, signOut: async () => {} };

vi.mock("@/core/session/AuthProvider", () => ({
  useAuth: () => auth,
  AuthProvider: ({ children }: { children: unknown }) => children,
}));

vi.mock("@/core/backend/client", () => ({
  getBackendSettings: () => ({
    url: "http://127.0.0.1:1",
    publishableKey: "k",
    healthUrl: "http://127.0.0.1:1/auth/v1/health",
    statusUrl: null,
  }),
  getBackendClient: () => ({}),
  functionUrl: (name: string) => `http://127.0.0.1:1/functions/v1/${name}`,
}));

// Signed-in users in these tests have finished onboarding.
vi.mock("@/core/session/onboardingStatus", () => ({
  readOnboardingState: async () => ({ kind: "known", complete: true }),
  outcomeOf: (read: { complete: boolean }) => ({ complete: read.complete, connectionError: false }),
}));

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname}</output>;
}

function renderAt(path: string) {
  return render(
    <QueryClientProvider client={makeQueryClient()}>
      <MemoryRouter initialEntries={[path]}>
        <Suspense fallback={<p>Loading Calamo...</p>}>
          <AppRoutes />
        </Suspense>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

const signedIn = { id: "u1", email: "a@example.org" } as unknown as AuthState["user"];

beforeEach(() => {
  auth.user = null;
  auth.loading = false;
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(null, { status: 200 })),
  );
});

describe("route table", () => {
  it.each([
    ["/", null, "/login"],
    ["/", signedIn, "/app"],
    ["/landing", null, "/login"],
    ["/early-access", null, "/signup"],
    ["/earlyaccess", null, "/signup"],
    ["/settings", signedIn, "/app/settings"],
    ["/app/books", null, "/login"],
    // The onboarding belongs to a new account: without one, sign up.
    ["/onboarding", null, "/signup"],
    ["/admin/users", null, "/login"],
  ])("%s (signed in: %s) ends on %s", async (from, user, to) => {
    auth.user = user;
    renderAt(from);
    await screen.findByText(to, { selector: "output" }, { timeout: 5000 });
  });

  it("shows Loading... at the root until the session is known", () => {
    auth.loading = true;
    renderAt("/");
    expect(screen.getByText("Loading...")).toBeInTheDocument();
  });

  it.each([
    ["/app", "Dashboard", "Dashboard"],
    ["/app/books", "Manuscript", null],
    ["/app/planner", "Plotloom", null],
    ["/app/community/rooms/r1", "Commons", "CommunityRoom"],
    ["/app/community/post/p1", "Commons", "CommunityPost"],
    ["/app/community/profile/u2", "Commons", "CommunityProfile"],
    ["/app/series/s1", "Series", "SeriesDetail"],
    ["/app/book/b1/analytics", "Book Analytics", "Analytics"],
  ])("%s shows the %s screen to a signed-in user", async (path, title, feature) => {
    auth.user = signedIn;
    const { container } = renderAt(path);
    // Lazy screens load their module first, which takes a while on a busy machine.
    expect(
      await screen.findByRole("heading", { name: title }, { timeout: 5000 }),
    ).toBeInTheDocument();
    // Screens not built yet name their feature for the code, and offer a way back.
    if (feature) {
      expect(container.querySelector(`[data-placeholder="${feature}"]`)).not.toBeNull();
      if (path !== "/app") {
        expect(screen.getByRole("button", { name: "Back to Dashboard" })).toBeInTheDocument();
      }
    }
  });

  it("/app/read/b1 shows the reading view to a signed-in user", async () => {
    auth.user = signedIn;
    const { container } = renderAt("/app/read/b1");
    await vi.waitFor(
      () => expect(container.querySelector('[data-screen="BookReader"]')).not.toBeNull(),
      { timeout: 5000 },
    );
    expect(container.querySelector("[data-placeholder]")).toBeNull();
  });

  it("/app/book/b1 shows the editor workspace to a signed-in user", async () => {
    auth.user = signedIn;
    const { container } = renderAt("/app/book/b1");
    await vi.waitFor(
      () => expect(container.querySelector('[data-screen="BookEditor"]')).not.toBeNull(),
      { timeout: 5000 },
    );
    expect(container.querySelector("[data-placeholder]")).toBeNull();
  });

  it.each([
    [null, false],
    [signedIn, true],
  ])(
    "shows the lost chapter for an unknown path (signed in: %s)",
    async (user, offersDashboard) => {
      auth.user = user;
      renderAt("/no/such/page");
      expect(await screen.findByRole("heading", { name: "The Lost Chapter" })).toBeInTheDocument();
      expect(screen.queryByRole("button", { name: "Return to Dashboard" }) !== null).toBe(
        offersDashboard,
      );
      expect(screen.getByRole("button", { name: "Return Home" })).toBeInTheDocument();
    },
  );
});

describe("assistant button placement", () => {
  it.each([
    ["/app", true],
    ["/app/planner", false],
    ["/app/planner/characters", false],
    ["/app/book/b1", false],
    ["/app/book/b1/", false],
    ["/app/book/b1/analytics", true],
    ["/app/books", true],
  ])("%s → %s", (path, shown) => {
    expect(showsAssistantButton(path)).toBe(shown);
  });
});

describe("host rules", () => {
  it.each([
    ["sites.calamo.app", "web", "sites"],
    ["app.calamo.app", "web", "app"],
    ["localhost", "web", "default"],
    ["sites.calamo.app", "desktop", "default"],
  ] as const)("%s on %s → %s", (host, platform, mode) => {
    expect(hostMode(host, platform)).toBe(mode);
  });
});
