import type { BackendClient } from "@/core/backend";
import { beforeEach, describe, expect, it, vi } from "vitest";
import en from "@/core/i18n/locales/en.json";
import { finishOnboarding, metadataWithLanguage } from "./finishOnboarding";
import { GENRES, STAGES, stepAnswered, SUPPORT_NEEDS, WRITING_GOALS } from "./options";

const events = vi.hoisted(() => ({ captured: [] as unknown[], person: [] as unknown[] }));
const errors = vi.hoisted(() => [] as string[]);
vi.mock("@/core/telemetry", () => ({
  capture: (...args: unknown[]) => events.captured.push(args),
  setPersonProperties: (props: unknown) => events.person.push(props),
}));
vi.mock("@/core/logging", () => ({
  logger: { error: (message: string) => errors.push(message) },
}));

/** A client that answers each table's read and update with the given outcomes. */
function fakeClient(outcomes: {
  profileRead?: { data: unknown; error: unknown };
  profileUpdate?: { error: unknown };
  onboardingUpdate?: { error: unknown };
}) {
  const writes: Record<string, unknown> = {};
  const client = {
    from: (table: string) => ({
      select: () => ({
        eq: () => ({
          maybeSingle: async () => outcomes.profileRead ?? { data: null, error: null },
        }),
      }),
      update: (values: unknown) => {
        writes[table] = values;
        return {
          eq: async () =>
            (table === "profiles" ? outcomes.profileUpdate : outcomes.onboardingUpdate) ?? {
              error: null,
            },
        };
      },
    }),
  };
  return { client: client as unknown as BackendClient, writes };
}

const answers = {
  name: "  Ada Quill ",
  writingGoal: "finish_wip",
  genre: "Fantasy",
  stage: "first_draft",
  supportNeeds: ["editing", "motivation"],
};
const now = () => new Date("2026-12-14T10:00:00.000Z");

beforeEach(() => {
  events.captured.length = 0;
  events.person.length = 0;
  errors.length = 0;
});

describe("onboarding steps", () => {
  it("offers only answers the translation tables name", () => {
    const steps = en.onboarding.steps;
    for (const value of WRITING_GOALS) expect(steps.step2.goals[value]).toBeTruthy();
    for (const value of GENRES) expect(steps.step3.genres[value]).toBeTruthy();
    for (const value of STAGES) expect(steps.step4.stages[value]).toBeTruthy();
    for (const value of SUPPORT_NEEDS) expect(steps.step5.supportNeeds[value]).toBeTruthy();
  });

  it.each([
    [1, { name: "  " }, false],
    [1, { name: "Ada" }, true],
    [2, { writingGoal: "" }, false],
    [3, { genre: "Memoir" }, true],
    [4, { stage: "" }, false],
    [5, { supportNeeds: [] }, true],
  ])("step %i with %j may go on: %s", (step, changes, answered) => {
    expect(stepAnswered(step, { ...answers, ...changes })).toBe(answered);
  });

  it("sets the language among the other writing preferences", () => {
    expect(
      metadataWithLanguage(
        { bio: "b", writing_preferences: { font: "serif", language: "en" } },
        "fr",
      ),
    ).toEqual({ bio: "b", writing_preferences: { font: "serif", language: "fr" } });
    expect(metadataWithLanguage(null, "en")).toEqual({ writing_preferences: { language: "en" } });
  });
});

describe("Finish Setup", () => {
  it("writes the profile and the onboarding record and records the event", async () => {
    const { client, writes } = fakeClient({
      profileRead: { data: { metadata: { timezone: "UTC" } }, error: null },
    });
    await expect(finishOnboarding(client, "u1", answers, undefined, now)).resolves.toBeUndefined();
    expect(writes.profiles).toMatchObject({
      pen_name: "Ada Quill",
      full_name: "Ada Quill",
      metadata: { timezone: "UTC", writing_preferences: { language: "en" } },
    });
    expect(writes.user_onboarding).toEqual({
      writing_goal: "finish_wip",
      genre: "Fantasy",
      stage: "first_draft",
      support_needs: ["editing", "motivation"],
      onboarding_complete: true,
      completed_at: "2026-12-14T10:00:00.000Z",
    });
    expect(events.captured).toEqual([
      [
        "onboarding_completed",
        {
          writing_goal: "finish_wip",
          primary_genre: "Fantasy",
          stage: "first_draft",
          support_needs_count: 2,
          language: "en",
        },
      ],
    ]);
    expect(events.person).toEqual([
      { onboarding_completed: true, primary_genre: "Fantasy", writing_stage: "first_draft" },
    ]);
  });

  it("goes on when only the profile write fails", async () => {
    const { client } = fakeClient({ profileUpdate: { error: { message: "denied" } } });
    await expect(finishOnboarding(client, "u1", answers, "de", now)).resolves.toBeUndefined();
    expect(errors).toEqual(["Profile update error:"]);
  });

  it("stops, without the event, when the onboarding record cannot be written", async () => {
    const { client } = fakeClient({ onboardingUpdate: { error: { message: "JWT expired" } } });
    await expect(finishOnboarding(client, "u1", answers, "de", now)).rejects.toMatchObject({
      name: "ServiceError",
      message: "JWT expired",
    });
    expect(events.captured).toEqual([]);
  });
});
