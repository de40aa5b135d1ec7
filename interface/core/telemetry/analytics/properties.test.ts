import { describe, expect, it } from "vitest";
import { EVENT_ALLOW_LIST, PERSON_ALLOW_LIST, reduceUrl, sanitizeProperties } from "./properties";
import { routeTemplate } from "./routeTemplate";

const BOOK = "3f2c1a9e-8b7d-4c6e-9f10-1a2b3c4d5e6f";

describe("event property sanitising", () => {
  it.each([
    [
      "drops redacted and unknown names",
      { title: "My Book", word_count: 1200, custom: 1 },
      { word_count: 1200 },
    ],
    [
      "cuts long texts to 80 characters",
      { reason: "x".repeat(120) },
      { reason: `${"x".repeat(80)}...[truncated]` },
    ],
    [
      "keeps 15 plain array elements, texts cut",
      { conversion_types: [..."abcdefghijklmnopq".split(""), { a: 1 }, "y".repeat(90)] },
      { conversion_types: "abcdefghijklmno".split("") },
    ],
    [
      "keeps numbers, booleans and null",
      { count: 0, manual: false, stage: null },
      { count: 0, manual: false, stage: null },
    ],
    [
      "drops objects, functions and undefined",
      { feature: { a: 1 }, scope: () => 1, format: undefined },
      {},
    ],
    [
      "trims names and compares them lower-cased",
      { " Word_Count ": 5, TITLE: "x", Message: "y" },
      { Word_Count: 5 },
    ],
    [
      "templates paths and reduces addresses",
      {
        $pathname: `/app/book/${BOOK}/analytics?tab=1`,
        $current_url: `https://calamo.app/app/series/${BOOK}#top`,
        $referrer: "$direct",
        $initial_current_url: 42,
      },
      {
        $pathname: "/app/book/:bookId",
        $current_url: "https://calamo.app/app/series/:id",
        $referrer: "$direct",
      },
    ],
  ])("%s", (_case, input, expected) => {
    expect(sanitizeProperties(input as Record<string, unknown>, EVENT_ALLOW_LIST)).toEqual(
      expected,
    );
  });

  it("normalises e-mail on person records and drops what the person list does not name", () => {
    const long = `${"a".repeat(300)}@example.org`;
    expect(
      sanitizeProperties(
        { email: "  Author@Example.ORG ", name: "Ada", word_count: 3, writing_stage: "drafting" },
        PERSON_ALLOW_LIST,
      ),
    ).toEqual({ email: "author@example.org", writing_stage: "drafting" });
    expect(sanitizeProperties({ email: long }, PERSON_ALLOW_LIST).email).toHaveLength(254);
  });
});

describe("route templates", () => {
  it.each([
    [`/app/book/${BOOK}/analytics`, "/app/book/:bookId"],
    [`/App/Book/${BOOK}`, "/app/book/:bookId"],
    [`/app/series/${BOOK.toUpperCase()}`, "/app/series/:id"],
    ["/read/my-novel?page=3", "/read/:bookId"],
    ["/a/jane-doe/posts/1", "/a/:slug"],
    ["/blog/how-to-plot", "/blog/:slug"],
    ["/admin/blog/17", "/admin/blog/:id"],
    ["/admin/surveys/9", "/admin/surveys/:id"],
    ["/survey/abc", "/survey/:id"],
    [`/app/ideas/${BOOK}/edit`, "/app/ideas/:id/edit"],
    ["/app/books#new", "/app/books"],
    ["  ", "/"],
  ])("%s → %s", (path, template) => {
    expect(routeTemplate(path)).toBe(template);
  });

  it.each([
    [`/app/book/${BOOK}`, "https://calamo.app/app/book/:bookId"],
    [`http://127.0.0.1:8080/a/jane?x=1`, "http://127.0.0.1:8080/a/:slug"],
    [`calamo://localhost/app/series/${BOOK}`, "calamo://localhost/app/series/:id"],
    ["$direct", "$direct"],
  ])("reduces the address %s to %s", (url, reduced) => {
    expect(reduceUrl(url)).toBe(reduced);
  });
});
