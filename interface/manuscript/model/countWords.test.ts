import { expect, test } from "vitest";
// One table for both counters: the backend's counter is tested against the same file.
import cases from "../../../backend/src/common/testdata/word_count_cases.json";
import { countWords } from "./countWords";

test("the shared table holds the cases", () => expect(cases.length).toBeGreaterThan(10));

test.each(cases)("$why: $html has $words words", ({ html, words }) =>
  expect(countWords(html)).toBe(words),
);
