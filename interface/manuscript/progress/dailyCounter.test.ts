import { describe, expect, it, vi } from "vitest";
import type { CurrentCounts } from "./dailyCount";
import { DailyCounter } from "./dailyCounter";
import { addImportToTodaysBaseline } from "./importBaseline";
import type { DayRow } from "./progressService";

vi.mock("@/core/logging", () => ({ logger: { error: vi.fn(), warn: vi.fn() } }));

/** A backend of one author: their books' sections and their day rows. */
function fakeService(sections: Record<string, [string, number]>) {
  const rows = new Map<
    string,
    { words_written: number; baseline_word_counts: unknown; book_breakdown?: unknown }
  >();
  const service = {
    sections,
    rows,
    readCurrentCounts: vi.fn(
      async (): Promise<CurrentCounts> =>
        new Map(
          Object.entries(service.sections).map(([id, [bookId, words]]) => [id, { bookId, words }]),
        ),
    ),
    readDay: vi.fn(
      async (_u: string, day: string): Promise<DayRow | null> => rows.get(day) ?? null,
    ),
    startDay: vi.fn(async (_u: string, day: string, baseline: Record<string, number>) => {
      if (!rows.has(day))
        rows.set(day, { words_written: 0, baseline_word_counts: baseline, book_breakdown: {} });
    }),
    writeDay: vi.fn(
      async (
        _u: string,
        day: string,
        words: number,
        baseline: Record<string, number>,
        breakdown: Record<string, number>,
      ) => {
        rows.set(day, {
          words_written: words,
          baseline_word_counts: baseline,
          book_breakdown: breakdown,
        });
      },
    ),
    writeBaseline: vi.fn(async (_u: string, day: string, baseline: Record<string, number>) => {
      rows.get(day)!.baseline_word_counts = baseline;
    }),
    sectionCountsOfBook: vi.fn(async (bookId: string) =>
      Object.fromEntries(
        Object.entries(service.sections)
          .filter(([, [b]]) => b === bookId)
          .map(([id, [, words]]) => [id, words]),
      ),
    ),
  };
  return service;
}

// 15:00 in New York on 5 March 2026.
const afternoon = new Date("2026-03-05T20:00:00Z");

describe("the daily counter", () => {
  it("first visit: a row with 0 words and the baseline; later growth counts with its breakdown", async () => {
    const service = fakeService({ A: ["book", 100], B: ["book", 200] });
    const shown: number[] = [];
    const counter = new DailyCounter(
      "me",
      service,
      (n) => shown.push(n),
      () => afternoon,
    );
    await counter.start();
    expect(service.rows.get("2026-03-05")).toEqual({
      words_written: 0,
      baseline_word_counts: { A: 100, B: 200 },
      book_breakdown: {},
    });
    service.sections = { A: ["book", 150], B: ["book", 200], C: ["book", 30] };
    await counter.update();
    expect(service.rows.get("2026-03-05")).toEqual({
      words_written: 80,
      baseline_word_counts: { A: 100, B: 200 },
      book_breakdown: { book: 80 },
    });
    expect(shown).toEqual([0, 80]);
  });

  it("a later visit the same day keeps the stored baseline and shows the stored total", async () => {
    const service = fakeService({ A: ["book", 500] });
    service.rows.set("2026-03-05", { words_written: 40, baseline_word_counts: { A: 460 } });
    const shown: number[] = [];
    const counter = new DailyCounter(
      "me",
      service,
      (n) => shown.push(n),
      () => afternoon,
    );
    await counter.start();
    expect(counter.baseline).toEqual({ A: 460 });
    expect(service.startDay).not.toHaveBeenCalled();
    expect(shown).toEqual([40]);
  });

  it("a stored baseline that is not an object gives way to the current counts", async () => {
    const service = fakeService({ A: ["book", 10] });
    service.rows.set("2026-03-05", { words_written: 3, baseline_word_counts: null });
    const counter = new DailyCounter(
      "me",
      service,
      () => {},
      () => afternoon,
    );
    await counter.start();
    expect(counter.baseline).toEqual({ A: 10 });
  });

  it("past midnight in New York a new day starts from the current counts", async () => {
    const service = fakeService({ A: ["book", 100] });
    let now = new Date("2026-03-06T04:30:00Z"); // 23:30 on the 5th in New York
    const shown: number[] = [];
    const counter = new DailyCounter(
      "me",
      service,
      (n) => shown.push(n),
      () => now,
    );
    await counter.start();
    service.sections = { A: ["book", 130] };
    now = new Date("2026-03-06T05:10:00Z"); // 00:10 on the 6th
    await counter.update();
    expect(service.rows.get("2026-03-06")).toEqual({
      words_written: 0,
      baseline_word_counts: { A: 130 },
      book_breakdown: {},
    });
    expect(service.rows.get("2026-03-05")?.words_written).toBe(0);
    expect(shown).toEqual([0, 0]);
  });

  it("a failed update is logged and keeps the last total", async () => {
    const service = fakeService({ A: ["book", 100] });
    const shown: number[] = [];
    const counter = new DailyCounter(
      "me",
      service,
      (n) => shown.push(n),
      () => afternoon,
    );
    await counter.start();
    service.writeDay.mockRejectedValueOnce(new Error("offline"));
    service.sections = { A: ["book", 120] };
    await counter.update();
    expect(shown).toEqual([0]);
    expect(counter.lastUpdate).toBe(0);
  });

  it("an import joins the day's baseline and does not count as today's writing", async () => {
    const service = fakeService({ A: ["book", 100] });
    const shown: number[] = [];
    const counter = new DailyCounter(
      "me",
      service,
      (n) => shown.push(n),
      () => afternoon,
    );
    await counter.start();
    // 120,000 imported words, while the editor is open in another window.
    service.sections = { A: ["book", 120], I1: ["imported", 60000], I2: ["imported", 60000] };
    await addImportToTodaysBaseline("me", "imported", service, afternoon);
    await counter.update();
    expect(shown.at(-1)).toBe(20);
    expect(service.rows.get("2026-03-05")?.baseline_word_counts).toEqual({
      A: 100,
      I1: 60000,
      I2: 60000,
    });
  });

  it("an import before the day's first visit needs no baseline change", async () => {
    const service = fakeService({ I1: ["imported", 60000] });
    await addImportToTodaysBaseline("me", "imported", service, afternoon);
    expect(service.writeBaseline).not.toHaveBeenCalled();
    const counter = new DailyCounter(
      "me",
      service,
      () => {},
      () => afternoon,
    );
    await counter.start();
    await counter.update();
    expect(service.rows.get("2026-03-05")?.words_written).toBe(0);
  });
});

describe("a day that failed to start", () => {
  it("shows nothing new and starts on the next update", async () => {
    const service = fakeService({ A: ["book", 100] });
    service.readDay.mockRejectedValueOnce(new Error("offline"));
    const shown: number[] = [];
    const counter = new DailyCounter(
      "me",
      service,
      (n) => shown.push(n),
      () => afternoon,
    );
    await counter.start();
    expect(counter.started).toBe(false);
    expect(shown).toEqual([]);
    service.sections = { A: ["book", 110] };
    await counter.update();
    expect(counter.started).toBe(true);
    expect(service.rows.get("2026-03-05")?.baseline_word_counts).toEqual({ A: 110 });
  });
});
