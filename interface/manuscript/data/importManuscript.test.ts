import { describe, expect, it } from "vitest";
import { failed, fakeBackend, ok } from "@/shared/testing/fakeBackend";
import type { DetectedChapter, ParsedManuscript } from "../import/types";
import { makeBook } from "../model/testBooks";
import { writeImportedBook } from "./importManuscript";

/** A manuscript of `chapters` chapters with `scenes` scenes each of 2 words. */
function manuscript(chapters: number, scenes: number): ParsedManuscript {
  const list: DetectedChapter[] = Array.from({ length: chapters }, (_, i) => ({
    id: `c${i}`,
    title: `Chapter ${i + 1}`,
    sections: Array.from({ length: scenes }, (_, j) => ({
      id: `s${i}-${j}`,
      title: `Scene ${j + 2}`,
      htmlContent: "<p>two words</p>",
      wordCount: 2,
    })),
    totalWordCount: 2 * scenes,
  }));
  return {
    suggestedTitle: "Suggested",
    suggestedAuthor: "",
    chapters: list,
    totalWordCount: 2 * chapters * scenes,
    fileName: "book.md",
    fileSize: 100,
    droppedImages: 0,
  };
}

const chapterRows = (n: number) => ok(Array.from({ length: n }, (_, i) => ({ id: `row${i}` })));
const insertArgs = (
  requests: { table: string; calls: { step: string; args: unknown[] }[] }[],
  table: string,
) =>
  requests
    .filter((r) => r.table === table)
    .flatMap((r) =>
      r.calls.filter((c) => c.step === "insert").map((c) => c.args[0] as Record<string, unknown>[]),
    );

describe("writing an imported book", () => {
  it("inserts chapters in one request and 120 sections in batches of 50, 50 and 20", async () => {
    const { client, requests } = fakeBackend(
      { books: [ok(makeBook("b1", "me"))], chapters: [chapterRows(12)] },
      { sessionUser: "me" },
    );
    const progress: string[] = [];
    const result = await writeImportedBook(
      "me",
      { manuscript: manuscript(12, 10), title: "  ", author: "", bookType: "fiction" },
      (text) => progress.push(text),
      () => client,
    );
    expect(result).toMatchObject({ chapterCount: 12, sectionCount: 120 });
    expect(progress).toEqual([
      "Creating book...",
      "Importing 12 chapters...",
      "Importing scenes & content...",
    ]);
    const [book] = insertArgs(requests, "books");
    expect(book).toMatchObject({ title: "Suggested", author: null, status: "planning" });
    const [chapters] = insertArgs(requests, "chapters");
    expect(chapters!.slice(0, 2)).toEqual([
      { book_id: "b1", title: "Chapter 1", order_index: 1, word_count: 20, status: "draft" },
      { book_id: "b1", title: "Chapter 2", order_index: 2, word_count: 20, status: "draft" },
    ]);
    const batches = insertArgs(requests, "sections");
    expect(batches.map((b) => b.length)).toEqual([50, 50, 20]);
    expect(batches[0]![0]).toEqual({
      chapter_id: "row0",
      title: "Scene 2",
      order_index: 1,
      word_count: 2,
      content: { html: "<p>two words</p>" },
      status: "draft",
    });
    expect(batches[2]![19]).toMatchObject({ chapter_id: "row11", order_index: 10 });
  });

  it("takes the book back out when a batch fails, and raises the failure", async () => {
    const { client, requests } = fakeBackend(
      {
        books: [ok(makeBook("b1", "me")), ok(null)],
        chapters: [chapterRows(3)],
        sections: [ok(null), failed("payload too large")],
      },
      { sessionUser: "me" },
    );
    await expect(
      writeImportedBook(
        "me",
        { manuscript: manuscript(3, 30), title: "T", author: "A", bookType: "fiction" },
        () => {},
        () => client,
      ),
    ).rejects.toThrow("payload too large");
    const deletes = requests.filter((r) => r.table === "books" && r.steps.includes("delete([])"));
    expect(deletes).toHaveLength(1);
    expect(deletes[0]!.steps).toContain('eq(["id","b1"])');
  });

  it("raises when the backend answers fewer chapters than were sent", async () => {
    const { client } = fakeBackend(
      { books: [ok(makeBook("b1", "me")), ok(null)], chapters: [chapterRows(1)] },
      { sessionUser: "me" },
    );
    await expect(
      writeImportedBook(
        "me",
        { manuscript: manuscript(2, 1), title: "T", author: "", bookType: "fiction" },
        () => {},
        () => client,
      ),
    ).rejects.toThrow("The chapters were not all saved");
  });
});
