import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeQueryClient } from "@/core/query/queryClient";
import { SurveyBanner } from "./SurveyBanner";
import { SURVEY_CLOSES_AT, SURVEY_DISMISSED_KEY } from "./survey";

const backend = vi.hoisted(() => ({
  found: { survey_responses: [] as unknown[], survey_dismissals: [] as unknown[] },
  upserts: [] as unknown[],
}));
const auth = vi.hoisted(() => ({ user: null as { id: string; email: string } | null }));

vi.mock("@/core/session", () => ({ useSignedInUser: () => auth.user }));
vi.mock("@/core/backend", async () => {
  const { fakeBackend, ok } = await import("@/shared/testing/fakeBackend");
  const { client } = fakeBackend(
    {},
    {
      answer: (table, steps) => {
        const upsert = steps.find((step) => step.startsWith("upsert("));
        if (upsert) backend.upserts.push(JSON.parse(upsert.slice("upsert(".length, -1))[0]);
        return ok(upsert ? null : backend.found[table as keyof typeof backend.found]);
      },
    },
  );
  return { getBackendClient: () => client };
});

function Where() {
  const location = useLocation();
  return <output>{`${location.pathname}${location.search}`}</output>;
}

function renderBanner() {
  return render(
    <QueryClientProvider client={makeQueryClient()}>
      <MemoryRouter initialEntries={["/app"]}>
        <SurveyBanner />
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

const banner = () => screen.queryByRole("region", { name: "Feedback survey" });

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-10-20T12:00:00Z"), shouldAdvanceTime: true });
  auth.user = null;
  backend.found = { survey_responses: [], survey_dismissals: [] };
  backend.upserts.length = 0;
});
afterEach(() => vi.useRealTimers());

describe("survey banner", () => {
  it("invites a signed-out visitor until the survey closes", async () => {
    renderBanner();
    expect(banner()).not.toBeNull();
    await act(async () => {
      vi.setSystemTime(SURVEY_CLOSES_AT);
      await vi.advanceTimersByTimeAsync(SURVEY_CLOSES_AT - Date.parse("2026-10-20T12:00:00Z"));
    });
    expect(banner()).toBeNull();
  });

  it.each([
    ["a response", "survey_responses"],
    ["a dismissal", "survey_dismissals"],
  ] as const)("stays hidden for a user with %s, and remembers it", async (_name, table) => {
    auth.user = { id: "u1", email: "ada@example.org" };
    backend.found[table] = [{ id: "x" }];
    renderBanner();
    await waitFor(() => expect(localStorage.getItem(SURVEY_DISMISSED_KEY)).toBe("true"));
    expect(banner()).toBeNull();
  });

  it("opens the survey with the user's address", async () => {
    auth.user = { id: "u1", email: "ada@example.org" };
    renderBanner();
    fireEvent.click(await screen.findByRole("button", { name: "Take Survey & Enter (60s)" }));
    expect(screen.getByText("/survey?email=ada%40example.org")).toBeInTheDocument();
  });

  it.each(["Maybe Later", "Dismiss banner"])("%s hides it and stores a dismissal", async (name) => {
    auth.user = { id: "u1", email: "ada@example.org" };
    renderBanner();
    fireEvent.click(await screen.findByRole("button", { name }));
    expect(banner()).toBeNull();
    expect(localStorage.getItem(SURVEY_DISMISSED_KEY)).toBe("true");
    await waitFor(() =>
      expect(backend.upserts).toEqual([
        expect.objectContaining({
          user_id: "u1",
          email: "ada@example.org",
          survey_slug: "august-2026-feedback",
        }),
      ]),
    );
  });

  it("stays hidden once dismissed on this device", () => {
    localStorage.setItem(SURVEY_DISMISSED_KEY, "true");
    renderBanner();
    expect(banner()).toBeNull();
  });
});
