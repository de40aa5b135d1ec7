import { describe, expect, it } from "vitest";
import {
  communityInitialsOf,
  deletionConfirmed,
  goalFrom,
  handleProblem,
  initialsOf,
  normaliseHandle,
  notificationSettingsFrom,
  sectionFromHash,
  toggleTag,
  writingPreferencesFrom,
} from "./rules";

describe("settings rules", () => {
  it.each([
    ["#notifications", "notifications"],
    ["#author-profile", "author-profile"],
    ["privacy", "privacy"],
    ["#nope", "profile"],
    ["", "profile"],
    ["#Profile", "profile"],
  ])("the fragment %j opens %j", (hash, section) => {
    expect(sectionFromHash(hash)).toBe(section);
  });

  it.each([
    ["My_Name-1!", "my_name1", null],
    ["  ÄBC def ", "bcdef", null],
    ["", "", null],
    ["!!!", "", "A handle needs at least one letter, digit or underscore."],
    ["a".repeat(30), "a".repeat(30), null],
    ["a".repeat(31), "a".repeat(31), "A handle has at most 30 characters."],
    ["a-".repeat(30), "a".repeat(30), null],
  ])("the handle %j is stored %j", (typed, stored, problem) => {
    expect(normaliseHandle(typed)).toBe(stored);
    expect(handleProblem(typed)).toBe(problem);
  });

  it.each([
    ["Ada Lovelace", "ada@example.com", "AL"],
    ["ada king lovelace", "", "AK"],
    ["  Ada  ", "", "A"],
    ["", "zoe@example.com", "ZO"],
    [null, "z", "Z"],
    [null, null, ""],
  ])("the initials of %j / %j are %j", (name, email, initials) => {
    expect(initialsOf(name, email)).toBe(initials);
  });

  it("takes the community initials from the pen name, the full name, else 'User'", () => {
    expect(communityInitialsOf("Quill Pen", "Ada Lovelace")).toBe("QP");
    expect(communityInitialsOf("", "Ada Lovelace")).toBe("AL");
    expect(communityInitialsOf(null, null)).toBe("U");
  });

  it("keeps at most five writer tags; a sixth click changes nothing", () => {
    let tags: string[] = [];
    for (const tag of ["Fantasy", "Romance", "SciFi", "Thriller", "Horror"]) {
      tags = toggleTag(tags, tag);
    }
    expect(toggleTag(tags, "Poetry")).toEqual(tags);
    expect(toggleTag(tags, "SciFi")).toEqual(["Fantasy", "Romance", "Thriller", "Horror"]);
  });

  it.each([
    ["1500", 1500],
    ["abc", 0],
    ["", 0],
    ["-20", 0],
    ["12.7", 12],
  ])("the daily goal %j counts as %j", (typed, goal) => {
    expect(goalFrom(typed)).toBe(goal);
  });

  it("fills missing or malformed settings with the defaults", () => {
    expect(notificationSettingsFrom(undefined)).toEqual({
      email: { writing_tips: true, community_updates: true, feature_announcements: true },
      account_billing: true,
      in_app: { writing_streaks: true, project_reminders: true },
    });
    expect(
      notificationSettingsFrom({ email: { writing_tips: false }, account_billing: false }),
    ).toMatchObject({ email: { writing_tips: false }, account_billing: true });
    expect(writingPreferencesFrom("junk")).toEqual({
      language: "en",
      preferred_genres: [],
      daily_word_count_goal: 1000,
      theme: "system",
      encouragement_style: "calm",
    });
    expect(
      writingPreferencesFrom({
        theme: "neon",
        encouragement_style: "direct",
        daily_word_count_goal: 0,
      }),
    ).toMatchObject({ theme: "system", encouragement_style: "direct", daily_word_count_goal: 0 });
  });

  it.each([
    ["DELETE", true],
    ["delete", false],
    ["ada@example.com", true],
    [" ADA@example.com ", true],
    ["", false],
  ])("the deletion confirmation %j is %j", (typed, ok) => {
    expect(deletionConfirmed(typed, "ada@example.com")).toBe(ok);
  });
});
