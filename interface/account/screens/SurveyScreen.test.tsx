import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SURVEY_CLOSES_AT } from "../survey/survey";
import SurveyScreen from "./SurveyScreen";

const backend = vi.hoisted(() => ({ inserts: [] as unknown[], error: null as unknown }));
const errors = vi.hoisted(() => [] as string[]);

vi.mock("@/core/session", () => ({ useSignedInUser: () => null }));
vi.mock("@/core/notices", () => ({ notify: { error: (text: string) => errors.push(text) } }));
vi.mock("@/core/logging", () => ({ logger: { error: () => {} } }));
vi.mock("@/core/backend", async () => {
  const { fakeBackend } = await import("@/shared/testing/fakeBackend");
  const { client } = fakeBackend(
    {},
    {
      answer: (_table, steps) => {
        const insert = steps.find((step) => step.startsWith("insert("));
        if (insert) backend.inserts.push(JSON.parse(insert.slice("insert(".length, -1))[0]);
        return { data: null, error: backend.error as { message: string } | null };
      },
    },
  );
  return { getBackendClient: () => client };
});

function renderSurvey() {
  render(
    <MemoryRouter initialEntries={["/survey"]}>
      <SurveyScreen />
    </MemoryRouter>,
  );
}

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));
const closedHeading = () =>
  screen.queryByRole("heading", { name: "The Fall 2026 Survey is Closed" });

/** Answers every step up to the last one. */
function answerUpToLastStep() {
  fireEvent.click(screen.getByRole("radio", { name: "3" }));
  expect(screen.getByText("We hear you — we'll work to earn a higher score.")).toBeInTheDocument();
  click("Next →");
  click("Next →");
  click("Next →");
  fireEvent.click(screen.getByRole("checkbox", { name: /Mobile Phone/ }));
  click("Almost done →");
}

beforeEach(() => {
  vi.useFakeTimers({ now: SURVEY_CLOSES_AT - 60_000 });
  backend.inserts.length = 0;
  backend.error = null;
  errors.length = 0;
});
afterEach(() => vi.useRealTimers());

describe("survey page", () => {
  it("turns to the closed state when the closing time passes while it is open", () => {
    renderSurvey();
    expect(screen.getByText("Step 1 of 5")).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(closedHeading()).not.toBeNull();
  });

  it("refuses a submission after the close and says so", async () => {
    renderSurvey();
    answerUpToLastStep();
    // The clock moves on without the timer firing (a sleeping laptop).
    vi.setSystemTime(SURVEY_CLOSES_AT + 1);
    await act(async () => click("Submit Feedback"));
    expect(closedHeading()).not.toBeNull();
    expect(errors).toEqual(["The Fall 2026 Survey closed at 12:01 AM EDT on November 1st, 2026."]);
    expect(backend.inserts).toEqual([]);
  });

  it("keeps the answers when the insert fails, then sends them", async () => {
    backend.error = { message: "new row violates row-level security policy" };
    renderSurvey();
    answerUpToLastStep();
    fireEvent.change(screen.getByLabelText("Anything else you'd like us to know?"), {
      target: { value: "More themes" },
    });
    await act(async () => click("Submit Feedback"));
    expect(errors).toEqual(["Failed to submit feedback. Please try again."]);
    expect(screen.getByLabelText("Anything else you'd like us to know?")).toHaveValue(
      "More themes",
    );
    backend.error = null;
    await act(async () => click("Submit Feedback"));
    expect(screen.getByRole("heading", { name: "Thank you! 🙏" })).toBeInTheDocument();
    expect(backend.inserts.at(-1)).toMatchObject({
      email: null,
      user_id: null,
      nps_score: 3,
      mobile_app_interest: "Devices: Mobile Phone",
      additional_feedback: "More themes",
    });
    expect(localStorage.getItem("calamo_survey_dismissed_august_2026")).toBe("true");
  });
});
