import { describe, expect, it } from "vitest";
import { matchFilter, resultAddress, resultOf, SEARCH_TABLES } from "./search";

describe("planner search", () => {
  it.each([
    ["tide", `name.ilike."%tide%"`],
    ["  tide  ", `name.ilike."%tide%"`],
    ["50%_off", `name.ilike."%50\\\\%\\\\_off%"`],
    ['a,b) or "c"', `name.ilike."%a,b) or \\"c\\"%"`],
  ])("matches %j as text only", (text, filter) => {
    expect(matchFilter(["name"], text)).toBe(filter);
  });

  it("matches every column of a table", () => {
    expect(matchFilter(["title", "body"], "x")).toBe(`title.ilike."%x%",body.ilike."%x%"`);
  });

  it("labels a result with its book and opens its section", () => {
    const notes = SEARCH_TABLES.find((t) => t.type === "note")!;
    const result = resultOf(
      notes,
      { id: "n1", title: "Tides", body: "", category: "Research", book_id: "b1" },
      new Map([["b1", "The Salt Road"]]),
    );
    expect(result).toMatchObject({
      title: "Tides",
      subtitle: "Research",
      description: undefined,
      bookTitle: "The Salt Road",
    });
    expect(resultOf(notes, { id: "n2", title: "x", book_id: "b9" }, new Map()).bookTitle).toBe(
      "Unknown Book",
    );
    expect(resultAddress(result)).toBe("/app/planner?bookId=b1&section=notes");
    const beat = { ...result, type: "beat" as const, bookId: "" };
    expect(resultAddress(beat, "open")).toBe("/app/planner?bookId=open&section=arcs");
  });
});
