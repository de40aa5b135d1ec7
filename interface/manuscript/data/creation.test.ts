import { beforeEach, describe, expect, it, vi } from "vitest";
import { recordBookCreated } from "./creation";

const analytics = vi.hoisted(() => ({ capture: vi.fn(), setPersonProperties: vi.fn() }));
vi.mock("@/core/telemetry/analytics", async (original) => ({
  ...(await original<object>()),
  capture: analytics.capture,
  setPersonProperties: analytics.setPersonProperties,
}));

beforeEach(() => {
  localStorage.clear();
  vi.clearAllMocks();
});

const events = () => analytics.capture.mock.calls.map(([name, props]) => [name, props]);

describe("usage events of a new book", () => {
  it("a first book is recorded once per user and browser", () => {
    recordBookCreated("u1", { bookType: "fiction", method: "template", seriesLinked: true }, true);
    expect(events()).toEqual([
      [
        "book_created",
        { book_type: "fiction", template_applied: true, series_linked: true, is_first_book: true },
      ],
      ["first_manuscript_created", { creation_method: "template", book_type: "fiction" }],
    ]);
    expect(localStorage.getItem("calamo_first_manuscript_recorded:u1")).toBe("1");
    expect(analytics.setPersonProperties).toHaveBeenCalledWith({ has_created_manuscript: true });

    analytics.capture.mockClear();
    recordBookCreated("u1", { bookType: "fiction", method: "blank", seriesLinked: false }, true);
    expect(events()).toEqual([
      [
        "book_created",
        {
          book_type: "fiction",
          template_applied: false,
          series_linked: false,
          is_first_book: false,
        },
      ],
    ]);
  });

  it("a book that is not the user's first sends no first-book event but sets the flag", () => {
    recordBookCreated(
      "u2",
      { bookType: "non-fiction", method: "blank", seriesLinked: false },
      false,
    );
    expect(events().map(([name]) => name)).toEqual(["book_created"]);
    expect(localStorage.getItem("calamo_first_manuscript_recorded:u2")).toBe("1");
  });

  it("an import sends manuscript_imported with its counts, and the first-book event with its source", () => {
    recordBookCreated("u3", { bookType: "fiction", method: "import", seriesLinked: false }, true, {
      chapter_count: 2,
      section_count: 6,
      total_word_count: 60,
    });
    expect(events()).toEqual([
      [
        "manuscript_imported",
        {
          book_type: "fiction",
          series_linked: false,
          chapter_count: 2,
          section_count: 6,
          total_word_count: 60,
        },
      ],
      [
        "first_manuscript_created",
        { creation_method: "import", book_type: "fiction", source: "import_manuscript" },
      ],
    ]);
  });
});
