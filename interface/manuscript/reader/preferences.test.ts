import { beforeEach, describe, expect, test, vi } from "vitest";
import { READER_PREFERENCES_KEY, readPreferences, storePreferences } from "./preferences";

vi.mock("@/core/logging", () => ({
  logger: { error: () => {}, warn: () => {}, info: () => {}, debug: () => {} },
}));

describe("reader preferences", () => {
  beforeEach(() => localStorage.clear());

  test("stored choices come back; anything unreadable falls back to the defaults", () => {
    expect(readPreferences()).toEqual({ fontSize: "medium", theme: "light" });
    storePreferences({ fontSize: "xlarge", theme: "sepia" });
    expect(JSON.parse(localStorage.getItem(READER_PREFERENCES_KEY) ?? "")).toEqual({
      fontSize: "xlarge",
      theme: "sepia",
    });
    expect(readPreferences()).toEqual({ fontSize: "xlarge", theme: "sepia" });
    localStorage.setItem(READER_PREFERENCES_KEY, "{not json");
    expect(readPreferences()).toEqual({ fontSize: "medium", theme: "light" });
    localStorage.setItem(
      READER_PREFERENCES_KEY,
      JSON.stringify({ fontSize: "huge", theme: "dark" }),
    );
    expect(readPreferences()).toEqual({ fontSize: "medium", theme: "dark" });
  });
});
