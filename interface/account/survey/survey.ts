// The Fall 2026 feedback survey: its questions, the closing time, and how the answers become
// one row of survey_responses.
import type { BackendClient } from "@/core/backend";
import { logger } from "@/core/logging";

export const SURVEY_SLUG = "august-2026-feedback";
export const SURVEY_DISMISSED_KEY = "calamo_survey_dismissed_august_2026";
/** 2026-11-01 00:01 at UTC−4. */
export const SURVEY_CLOSES_AT = Date.parse("2026-11-01T00:01:00-04:00");
/** The longest delay a browser timer takes. */
export const MAX_TIMER_DELAY_MS = 2147483647;
export const CLOSED_MESSAGE = "The Fall 2026 Survey closed at 12:01 AM EDT on November 1st, 2026.";

export function surveyClosed(now: number = Date.now()): boolean {
  return now >= SURVEY_CLOSES_AT;
}

/** Delay of the timer that closes an open survey: the time left, capped at the timer limit. */
export function closingTimerDelay(now: number = Date.now()): number {
  return Math.min(Math.max(SURVEY_CLOSES_AT - now, 0), MAX_TIMER_DELAY_MS);
}

type Option = readonly [id: string, label: string];

export const FAVORITE_FEATURES: readonly Option[] = [
  ["plotloom", "Plotloom (Book Planner & Outliner)"],
  ["manuscript", "Manuscript Editor (Parts, Chapters & Focus Mode)"],
  ["ideary", "Ideary (Idea Storage & Scratchpad)"],
  ["imprint", "Imprint (Author Website & Reader Lists)"],
  ["commons", "Did Azozude (Community Forums & Challenges)"],
  ["analytics", "Analytics & Daily Word Tracking"],
  ["series", "Series Manager & Timelines"],
  ["calamo-ai", "Calamo AI Writing Coach & Editing Assistant"],
  ["export", "PDF & DOCX Export"],
  ["mobile-app", "Mobile App (iOS & Android)"],
];

export const WANTED_FEATURES: readonly Option[] = [
  ["epub-export", "EPUB & Kindle (.epub) Formatted Export"],
  ["beta-reader-comments", "Beta Reader Commenting Mode (Share secure feedback link)"],
  ["nanowrimo-hub", "NaNoWriMo 2026 Challenge Hub & November Target Tracker"],
  ["live-word-sprints", "Live Community Word Sprints (15-min Timed Group Writing)"],
  ["print-typesetting", "Print-Ready PDF Typesetting (Trim sizes & custom chapter breaks)"],
  ["audiobook-gen", "Audiobook / Text-to-Speech Preview"],
  ["genre-templates", "Genre Story Structure Templates"],
  ["character-graph", "Character Relationship Visual Graph & Family Tree"],
];

export const NANOWRIMO_ANSWERS: readonly Option[] = [
  ["yes", "Yes, definitely!"],
  ["maybe", "Maybe / Considering it"],
  ["no", "No / Not this year"],
];

export const DEVICES: readonly (readonly [string, string, string])[] = [
  ["desktop", "Desktop / Laptop", "Mac, Windows, or Linux"],
  ["phone", "Mobile Phone", "iOS or Android Phone"],
  ["tablet", "Tablet", "iPad or Android Tablet"],
];

export const DESKTOP_OS = ["Mac (macOS)", "Windows", "Linux"] as const;
export const MOBILE_HARDWARE = ["iPhone", "Android Phone", "iPad", "Android Tablet"] as const;

export interface SurveyAnswers {
  npsScore: number | null;
  favoriteFeatures: string[];
  wantedFeatures: string[];
  nanowrimo: string | null;
  /** Device ids ("desktop", "phone", "tablet"), in click order. */
  devices: string[];
  desktopOs: string[];
  mobileHardware: string[];
  biggestChallenge: string;
  additionalFeedback: string;
}

export const EMPTY_SURVEY: SurveyAnswers = {
  npsScore: null,
  favoriteFeatures: [],
  wantedFeatures: [],
  nanowrimo: null,
  devices: [],
  desktopOs: [],
  mobileHardware: [],
  biggestChallenge: "",
  additionalFeedback: "",
};

/** Adds a choice at the end, or removes it when present: lists keep their click order. */
export function toggle(list: readonly string[], value: string): string[] {
  return list.includes(value) ? list.filter((item) => item !== value) : [...list, value];
}

export function scoreReply(score: number): string {
  if (score <= 4) return "We hear you — we'll work to earn a higher score.";
  if (score <= 7) return "Thanks! We're working on making Calamo even better.";
  return "That means a lot — thank you! 🙌";
}

function deviceLabel(id: string): string {
  return DEVICES.find(([value]) => value === id)?.[1] ?? id;
}

export function mobileAppInterest(answers: SurveyAnswers): string {
  const parts: string[] = [];
  if (answers.devices.length > 0) {
    parts.push(`Devices: ${answers.devices.map(deviceLabel).join(", ")}`);
  }
  if (answers.desktopOs.length > 0) parts.push(`Desktop OS: ${answers.desktopOs.join(", ")}`);
  if (answers.mobileHardware.length > 0) {
    parts.push(`Mobile hardware: ${answers.mobileHardware.join(", ")}`);
  }
  return parts.length > 0 ? parts.join(" | ") : "Not specified";
}

export interface SurveyRow {
  email: string | null;
  user_id: string | null;
  nps_score: number | null;
  mobile_app_interest: string;
  favorite_features: string[];
  wanted_features: string[];
  biggest_challenge: string | null;
  additional_feedback: string | null;
  survey_slug: string;
  source: "email";
}

export function surveyRow(
  answers: SurveyAnswers,
  who: { email: string | null; userId: string | null },
): SurveyRow {
  const challenge = answers.biggestChallenge.trim();
  const feedback = answers.additionalFeedback.trim();
  const extra = [
    ...(feedback ? [feedback] : []),
    ...(answers.nanowrimo ? [`[NaNoWriMo 2026 Plan: ${answers.nanowrimo}]`] : []),
  ];
  return {
    email: who.email,
    user_id: who.userId,
    nps_score: answers.npsScore,
    mobile_app_interest: mobileAppInterest(answers),
    favorite_features: answers.favoriteFeatures,
    wanted_features: [
      ...answers.wantedFeatures,
      ...(answers.nanowrimo ? [`nanowrimo:${answers.nanowrimo}`] : []),
    ],
    biggest_challenge: challenge || null,
    additional_feedback: extra.length > 0 ? extra.join("\n\n") : null,
    survey_slug: SURVEY_SLUG,
    source: "email",
  };
}

/** Records that a signed-in user answered or put off the survey (insert-or-replace). */
export async function storeDismissal(
  client: BackendClient,
  user: { id: string; email?: string | null },
  failureMessage: string,
): Promise<void> {
  const { error } = await client.from("survey_dismissals").upsert(
    {
      user_id: user.id,
      email: user.email ?? null,
      survey_slug: SURVEY_SLUG,
      created_at: new Date().toISOString(),
    },
    { onConflict: "user_id,survey_slug" },
  );
  if (error) logger.error(failureMessage, error);
}
