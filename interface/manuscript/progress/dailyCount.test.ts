import { describe, expect, it } from "vitest";
import {
  baselineOf,
  editorDay,
  storedBaseline,
  withSections,
  wordsAddedToday,
  type CurrentCounts,
} from "./dailyCount";

const counts = (rows: [string, string, number][]): CurrentCounts =>
  new Map(rows.map(([id, bookId, words]) => [id, { bookId, words }]));

describe("wordsAddedToday", () => {
  const morning = counts([
    ["A", "book", 100],
    ["B", "book", 200],
  ]);
  const baseline = baselineOf(morning);

  it.each([
    {
      name: "first visit: nothing added yet",
      now: morning,
      total: 0,
      breakdown: {},
    },
    {
      name: "A grows to 150 and a new section C reaches 30",
      now: counts([
        ["A", "book", 150],
        ["B", "book", 200],
        ["C", "book", 30],
      ]),
      total: 80,
      breakdown: { book: 80 },
    },
    {
      name: "50 words cut from A and pasted into B count once",
      now: counts([
        ["A", "book", 50],
        ["B", "book", 250],
      ]),
      total: 50,
      breakdown: { book: 50 },
    },
    {
      name: "a section deleted today neither adds nor subtracts",
      now: counts([["B", "book", 210]]),
      total: 10,
      breakdown: { book: 10 },
    },
    {
      name: "books with nothing added are left out of the breakdown",
      now: counts([
        ["A", "book", 90],
        ["B", "book", 200],
        ["D", "other", 7],
      ]),
      total: 7,
      breakdown: { other: 7 },
    },
  ])("$name", ({ now, total, breakdown }) => {
    expect(wordsAddedToday(now, baseline)).toEqual({ total, breakdown });
  });

  it("counts only the sections it is given: a shared book's sections are not in the current counts", () => {
    // The current counts hold only owned books; words in a shared book never reach the sum.
    expect(wordsAddedToday(counts([["A", "book", 100]]), baseline).total).toBe(0);
  });
});

describe("editorDay", () => {
  it.each([
    // Central European winter time (UTC+1) at 01:00 on 6 March is 19:00 on 5 March in New York.
    ["2026-03-06T00:00:00Z", "2026-03-05"],
    // New York's day turns at 06:00 in Central Europe (05:00 UTC, winter).
    ["2026-03-06T04:59:59Z", "2026-03-05"],
    ["2026-03-06T05:00:00Z", "2026-03-06"],
    // Summer time in New York (UTC-4).
    ["2026-07-01T03:59:00Z", "2026-06-30"],
    ["2026-07-01T04:00:00Z", "2026-07-01"],
  ])("%s is %s", (iso, day) => {
    expect(editorDay(new Date(iso))).toBe(day);
  });
});

describe("stored baselines", () => {
  it.each([
    [
      { A: 100, B: 200 },
      { A: 100, B: 200 },
    ],
    [{ A: 100, B: "x" }, { A: 100 }],
    [null, null],
    [[1, 2], null],
    ["{}", null],
  ])("%j reads as %j", (stored, baseline) => {
    expect(storedBaseline(stored)).toEqual(baseline);
  });

  it("imported sections join the baseline, so they do not count as today's writing", () => {
    const baseline = withSections({ A: 100 }, { I1: 60000, I2: 60000 });
    const now = counts([
      ["A", "book", 120],
      ["I1", "imported", 60000],
      ["I2", "imported", 60000],
    ]);
    expect(wordsAddedToday(now, baseline)).toEqual({ total: 20, breakdown: { book: 20 } });
  });
});
