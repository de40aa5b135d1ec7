import { describe, expect, it } from "vitest";
import { readGoals } from "./goals";
import { filterNotes, parseTags, type BookNote } from "./notes";
import { sceneUpdates } from "./scene";

describe("writing goals form", () => {
  it("reads whole numbers and reports anything else as a field error, never as 0", () => {
    expect(readGoals({ target: "80000", daily: "", date: "2027-06-30" }, 12)).toEqual({
      goals: {
        target_word_count: 80000,
        daily_word_goal: 0,
        target_completion_date: "2027-06-30",
        current_word_count: 12,
      },
      errors: null,
    });
    for (const bad of ["80k", "-5", "1.5", "1e5"]) {
      const read = readGoals({ target: bad, daily: "500", date: "" }, 0);
      expect(read.goals).toBeNull();
      expect(read.errors?.target).toBe("Enter a whole number of words");
    }
  });
});

describe("scene details", () => {
  it("stores blank texts and None as null", () => {
    expect(
      sceneUpdates({
        scene_status: "drafting",
        pov_character_id: "__none__",
        location_id: "loc",
        scene_goal: "  ",
        scene_conflict: "",
        scene_outcome: "Wins",
        emotional_shift_from: "",
        emotional_shift_to: "Hope",
      }),
    ).toEqual({
      scene_status: "drafting",
      pov_character_id: null,
      location_id: "loc",
      scene_goal: null,
      scene_conflict: null,
      scene_outcome: "Wins",
      emotional_shift_from: null,
      emotional_shift_to: "Hope",
    });
  });
});

describe("notes", () => {
  const note = (title: string, values: Partial<BookNote> = {}): BookNote => ({
    id: title,
    book_id: "b",
    title,
    category: null,
    body: null,
    tags: null,
    pinned: false,
    outline_item_id: null,
    created_at: "",
    ...values,
  });
  const notes = [
    note("Tides", { category: "Research", tags: ["sea"] }),
    note("Spells", { category: "Magic System", body: "The SEA remembers" }),
    note("Other"),
  ];

  it("finds by title, body or tag in any case, within a category", () => {
    expect(filterNotes(notes, "sea", "all").map((n) => n.title)).toEqual(["Tides", "Spells"]);
    expect(filterNotes(notes, "sea", "Research").map((n) => n.title)).toEqual(["Tides"]);
    expect(filterNotes(notes, "", "Magic System").map((n) => n.title)).toEqual(["Spells"]);
  });

  it("reads tags without blanks or repeats", () => {
    expect(parseTags(" a, b ,a,, ")).toEqual(["a", "b"]);
    expect(parseTags(" , ")).toBeNull();
  });
});
