import { afterEach, describe, expect, it, vi } from "vitest";
import {
  closingTimerDelay,
  EMPTY_SURVEY,
  MAX_TIMER_DELAY_MS,
  SURVEY_CLOSES_AT,
  surveyClosed,
  surveyRow,
  toggle,
  type SurveyAnswers,
} from "./survey";

const who = { email: "reader@example.org", userId: "u1" };
const answers = (changes: Partial<SurveyAnswers>): SurveyAnswers => ({
  ...EMPTY_SURVEY,
  ...changes,
});

describe("survey response fields", () => {
  it.each([
    ["nothing chosen", {}, "Not specified"],
    [
      "devices only, in click order",
      { devices: ["tablet", "desktop"] },
      "Devices: Tablet, Desktop / Laptop",
    ],
    [
      "desktop with its systems",
      { devices: ["desktop"], desktopOs: ["Linux", "Mac (macOS)"] },
      "Devices: Desktop / Laptop | Desktop OS: Linux, Mac (macOS)",
    ],
    [
      "every part",
      {
        devices: ["phone", "desktop"],
        desktopOs: ["Windows"],
        mobileHardware: ["iPhone", "Android Tablet"],
      },
      "Devices: Mobile Phone, Desktop / Laptop | Desktop OS: Windows | Mobile hardware: iPhone, Android Tablet",
    ],
    ["hardware without devices", { mobileHardware: ["iPad"] }, "Mobile hardware: iPad"],
  ])("mobile_app_interest: %s", (_name, changes, expected) => {
    expect(surveyRow(answers(changes), who).mobile_app_interest).toBe(expected);
  });

  it.each([
    ["no answer, no texts", {}, ["epub-export"], null, null],
    [
      "NaNoWriMo answered, no texts",
      { nanowrimo: "maybe" },
      ["epub-export", "nanowrimo:maybe"],
      null,
      "[NaNoWriMo 2026 Plan: maybe]",
    ],
    [
      "both texts and an answer",
      { nanowrimo: "yes", biggestChallenge: " Time ", additionalFeedback: "Love it" },
      ["epub-export", "nanowrimo:yes"],
      "Time",
      "Love it\n\n[NaNoWriMo 2026 Plan: yes]",
    ],
    [
      "blank texts count as missing",
      { biggestChallenge: "   ", additionalFeedback: "\n" },
      ["epub-export"],
      null,
      null,
    ],
  ])("%s", (_name, changes, wanted, challenge, feedback) => {
    const row = surveyRow(answers({ wantedFeatures: ["epub-export"], ...changes }), who);
    expect(row.wanted_features).toEqual(wanted);
    expect(row.biggest_challenge).toBe(challenge);
    expect(row.additional_feedback).toBe(feedback);
  });

  it("carries the fixed fields and the caller", () => {
    const row = surveyRow(answers({ npsScore: 9, favoriteFeatures: ["series", "ideary"] }), {
      email: null,
      userId: null,
    });
    expect(row).toMatchObject({
      email: null,
      user_id: null,
      nps_score: 9,
      favorite_features: ["series", "ideary"],
      survey_slug: "august-2026-feedback",
      source: "email",
    });
  });

  it("toggles choices and keeps their click order", () => {
    let list: string[] = [];
    for (const id of ["b", "a", "c", "a", "a"]) list = toggle(list, id);
    expect(list).toEqual(["b", "c", "a"]);
  });
});

describe("closing time", () => {
  afterEach(() => vi.useRealTimers());

  it("is 2026-11-01 00:01 at UTC-4", () => {
    expect(new Date(SURVEY_CLOSES_AT).toISOString()).toBe("2026-11-01T04:01:00.000Z");
  });

  it.each([
    ["a minute before", "2026-11-01T04:00:00Z", false],
    ["at the minute", "2026-11-01T04:01:00Z", true],
    ["in December", "2026-12-14T12:00:00Z", true],
    ["in August", "2026-08-15T12:00:00Z", false],
  ])("%s the survey is closed: %s", (_name, now, closed) => {
    vi.useFakeTimers({ now: new Date(now) });
    expect(surveyClosed()).toBe(closed);
  });

  it("caps the timer at the longest delay a browser takes", () => {
    vi.useFakeTimers({ now: new Date("2026-01-01T00:00:00Z") });
    expect(closingTimerDelay()).toBe(MAX_TIMER_DELAY_MS);
    vi.setSystemTime(new Date(SURVEY_CLOSES_AT - 5000));
    expect(closingTimerDelay()).toBe(5000);
    vi.setSystemTime(new Date(SURVEY_CLOSES_AT + 5000));
    expect(closingTimerDelay()).toBe(0);
  });
});
