import { describe, expect, it } from "vitest";
import { failed, fakeBackend, ok } from "@/shared/testing/fakeBackend";
import type { DetectedChapter, ParsedManuscript } from "../import/types";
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

const rpcArgs = (requests: { table: string; calls: { step: string; args: unknown[] }[] }[]) =>
  requests
    .filter((r) => r.table === "rpc:import_manuscript")
    .flatMap((r) => r.calls.filter((c) => c.step === "rpc").map((c) => c.args[0]));

interface ImportArgs {
  p_book: Record<string, unknown>;
  p_chapters: { title: string; sections: Record<string, unknown>[] }[];
  p_series: { name: string } | null;
}

describe("writing an imported book", () => {
  it("sends the book, its 12 chapters and 120 sections in one call, numbered in order", async () => {
    const { client, requests } = fakeBackend(
      { "rpc:import_manuscript": [ok("b1")] },
      { sessionUser: "me" },
    );
    const progress: string[] = [];
    const result = await writeImportedBook(
      "me",
      { manuscript: manuscript(12, 10), title: "  ", author: "", bookType: "fiction" },
      (text) => progress.push(text),
      () => client,
    );
    expect(result).toEqual({
      book: { id: "b1", title: "Suggested" },
      chapterCount: 12,
      sectionCount: 120,
    });
    expect(progress).toEqual([
      "Creating book...",
      "Importing 12 chapters...",
      "Importing scenes & content...",
    ]);
    // One request, and nothing written table by table.
    expect(requests.map((r) => r.table)).toEqual(["rpc:import_manuscript"]);
    const [args] = rpcArgs(requests) as ImportArgs[];
    expect(args!.p_book).toMatchObject({
      user_id: "me",
      title: "Suggested",
      author: null,
      book_type: "fiction",
      status: "planning",
      series_id: null,
    });
    expect(args!.p_series).toBeNull();
    expect(args!.p_chapters).toHaveLength(12);
    expect(args!.p_chapters.map((c) => c.sections.length)).toEqual(Array(12).fill(10));
    expect(args!.p_chapters[0]).toMatchObject({ title: "Chapter 1", status: "draft" });
    expect(args!.p_chapters[11]!.sections[9]).toEqual({
      title: "Scene 11",
      word_count: 2,
      content: { html: "<p>two words</p>" },
      status: "draft",
    });
  });

  it("names an untitled scene by its place and passes a new series to the call", async () => {
    const { client, requests } = fakeBackend(
      { "rpc:import_manuscript": [ok("b2")] },
      { sessionUser: "me" },
    );
    const m = manuscript(1, 2);
    m.chapters[0]!.sections[1]!.title = "";
    await writeImportedBook(
      "me",
      {
        manuscript: m,
        title: "T",
        author: " A ",
        bookType: "fiction",
        createNewSeries: { name: " S " },
      },
      () => {},
      () => client,
    );
    const [args] = rpcArgs(requests) as ImportArgs[];
    expect(args!.p_chapters[0]!.sections.map((s) => s.title)).toEqual(["Scene 2", "Scene 2"]);
    expect(args!.p_book).toMatchObject({ title: "T", author: "A", series_id: null });
    expect(args!.p_series).toEqual({ name: "S" });
  });

  it("leaves the place in an existing series to the backend's transaction", async () => {
    const { client, requests } = fakeBackend(
      { "rpc:import_manuscript": [ok("b3")] },
      { sessionUser: "me" },
    );
    await writeImportedBook(
      "me",
      { manuscript: manuscript(1, 1), title: "T", author: "", bookType: "fiction", seriesId: "s1" },
      () => {},
      () => client,
    );
    const [args] = rpcArgs(requests) as ImportArgs[];
    expect(args!.p_book).toMatchObject({ series_id: "s1" });
    expect(args!.p_book).not.toHaveProperty("series_order");
    expect(args!.p_series).toBeNull();
    expect(requests.map((r) => r.table)).toEqual(["rpc:import_manuscript"]);
  });

  it("raises the backend's failure and sends nothing more (no clean-up to do)", async () => {
    const { client, requests } = fakeBackend(
      { "rpc:import_manuscript": [failed("payload too large")] },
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
    expect(requests.map((r) => r.table)).toEqual(["rpc:import_manuscript"]);
  });

  it("raises when the backend answers no book id", async () => {
    const { client } = fakeBackend({ "rpc:import_manuscript": [ok(null)] }, { sessionUser: "me" });
    await expect(
      writeImportedBook(
        "me",
        { manuscript: manuscript(2, 1), title: "T", author: "", bookType: "fiction" },
        () => {},
        () => client,
      ),
    ).rejects.toThrow("The book was not saved");
  });
});
