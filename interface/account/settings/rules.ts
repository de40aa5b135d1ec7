// The settings screen's rules that hold without a screen: sections, defaults, and the shaping of
// what the author typed before it is stored.

export const SECTIONS = [
  { id: "profile", label: "Profile", short: "Profile" },
  { id: "community", label: "Community Profile", short: "Community" },
  { id: "security", label: "Login & Security", short: "Security" },
  { id: "notifications", label: "Notifications", short: "Notifications" },
  { id: "preferences", label: "Writing Preferences", short: "Writing" },
  { id: "privacy", label: "Data & Privacy", short: "Privacy" },
  { id: "author-profile", label: "Author Profile (Imprint)", short: "Imprint" },
] as const;
export type SectionId = (typeof SECTIONS)[number]["id"];

/** The section an address fragment names ("#notifications"); anything else is the profile. */
export function sectionFromHash(hash: string): SectionId {
  const wanted = hash.replace(/^#/, "");
  return SECTIONS.find((section) => section.id === wanted)?.id ?? "profile";
}

export const TIMEZONES = [
  ["UTC", "UTC (Coordinated Universal Time)"],
  ["America/New_York", "Eastern Time (ET)"],
  ["America/Chicago", "Central Time (CT)"],
  ["America/Denver", "Mountain Time (MT)"],
  ["America/Los_Angeles", "Pacific Time (PT)"],
  ["Europe/London", "London (GMT)"],
  ["Europe/Paris", "Paris (CET)"],
  ["Asia/Tokyo", "Tokyo (JST)"],
  ["Australia/Sydney", "Sydney (AEST)"],
] as const;

export const PROFILE_BIO_MAX = 500;
export const COMMUNITY_BIO_MAX = 280;
export const HANDLE_MAX = 30;
export const MAX_WRITER_TAGS = 5;

export const WRITER_TAGS = [
  "Fantasy",
  "Romance",
  "SciFi",
  "Thriller",
  "Horror",
  "Non-Fiction",
  "Poetry",
  "Plotting",
  "Pantsing",
  "Accountability",
] as const;

export const GENRES = [
  "Fantasy",
  "Science Fiction",
  "Romance",
  "Mystery",
  "Thriller",
  "Horror",
  "Literary Fiction",
  "Historical Fiction",
  "Non-fiction",
  "Biography",
  "Memoir",
  "Poetry",
  "Young Adult",
  "Children's",
] as const;

export const ENCOURAGEMENT_STYLES = [
  ["calm", "Calm - Gentle, supportive feedback"],
  ["direct", "Direct - Straightforward, no-nonsense"],
  ["high-energy", "High-energy - Enthusiastic and motivating"],
  ["minimal", "Minimal - Quiet, unobtrusive"],
] as const;

/** The first letters of the name's words (at most two), else the e-mail's first two characters. */
export function initialsOf(fullName: string | null | undefined, email: string | null | undefined) {
  const words = (fullName ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length > 0) {
    return words
      .slice(0, 2)
      .map((word) => Array.from(word)[0] ?? "")
      .join("")
      .toUpperCase();
  }
  return Array.from(email ?? "")
    .slice(0, 2)
    .join("")
    .toUpperCase();
}

/** The community initials: of the pen name, else the full name, else "User". */
export function communityInitialsOf(penName: string | null, fullName: string | null): string {
  const name = penName?.trim() || fullName?.trim() || "User";
  return initialsOf(name, null);
}

/** A community handle as stored: lower case; only a to z, 0 to 9 and "_" kept. */
export function normaliseHandle(typed: string): string {
  return typed.toLowerCase().replace(/[^a-z0-9_]/g, "");
}

/** Why a normalised handle cannot be stored, or null. An empty field clears the handle. */
export function handleProblem(typed: string): string | null {
  if (typed.trim() === "") return null;
  const handle = normaliseHandle(typed);
  if (handle === "") return "A handle needs at least one letter, digit or underscore.";
  if (handle.length > HANDLE_MAX) return `A handle has at most ${HANDLE_MAX} characters.`;
  return null;
}

/** The tags after a click on `tag`: off when on; on only while fewer than five are on. */
export function toggleTag(tags: readonly string[], tag: string): string[] {
  if (tags.includes(tag)) return tags.filter((t) => t !== tag);
  if (tags.length >= MAX_WRITER_TAGS) return [...tags];
  return [...tags, tag];
}

/** The daily goal as typed: a whole number of at least 0; what is not a number counts as 0. */
export function goalFrom(typed: string): number {
  const value = Math.floor(Number(typed));
  return Number.isFinite(value) && value > 0 ? value : 0;
}

export interface NotificationSettings {
  email: { writing_tips: boolean; community_updates: boolean; feature_announcements: boolean };
  account_billing: true;
  in_app: { writing_streaks: boolean; project_reminders: boolean };
}

export type Theme = "light" | "dark" | "system";
export type EncouragementStyle = (typeof ENCOURAGEMENT_STYLES)[number][0];

export interface WritingPreferences {
  language: string;
  preferred_genres: string[];
  daily_word_count_goal: number;
  theme: Theme;
  encouragement_style: EncouragementStyle;
}

const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
const flag = (value: unknown) => value !== false;

/** The stored notification settings, every missing switch on. */
export function notificationSettingsFrom(stored: unknown): NotificationSettings {
  const all = record(stored);
  const email = record(all.email);
  const inApp = record(all.in_app);
  return {
    email: {
      writing_tips: flag(email.writing_tips),
      community_updates: flag(email.community_updates),
      feature_announcements: flag(email.feature_announcements),
    },
    account_billing: true,
    in_app: {
      writing_streaks: flag(inApp.writing_streaks),
      project_reminders: flag(inApp.project_reminders),
    },
  };
}

/** The stored writing preferences with the defaults for what is missing or malformed. */
export function writingPreferencesFrom(stored: unknown): WritingPreferences {
  const all = record(stored);
  const theme = all.theme === "light" || all.theme === "dark" ? all.theme : "system";
  const style = ENCOURAGEMENT_STYLES.find(([value]) => value === all.encouragement_style);
  const goal = Number(all.daily_word_count_goal);
  return {
    language: typeof all.language === "string" && all.language ? all.language : "en",
    preferred_genres: Array.isArray(all.preferred_genres)
      ? all.preferred_genres.filter((g): g is string => typeof g === "string")
      : [],
    daily_word_count_goal:
      all.daily_word_count_goal === undefined || !Number.isFinite(goal) ? 1000 : Math.max(0, goal),
    theme,
    encouragement_style: style ? style[0] : "calm",
  };
}

/** "Delete Permanently" is enabled by "DELETE" or the author's own address. */
export function deletionConfirmed(typed: string, email: string | null | undefined): boolean {
  return typed === "DELETE" || (!!email && typed.trim().toLowerCase() === email.toLowerCase());
}
