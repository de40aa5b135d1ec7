import { describe, expect, test } from "vitest";
import { detectTitleAndAuthor, titleFromFileName } from "./detect";

describe("title from the file name", () => {
  test.each([
    ["my_first-novel.md", "my first novel"],
    ["The Book.DOCX", "The Book"],
    ["a__b--c  d.txt", "a b c d"],
    ["notes.markdown", "notes.markdown"],
    ["draft.v2.txt", "draft.v2"],
  ])("%s", (name, title) => expect(titleFromFileName(name)).toBe(title));
});

describe("title and author in the text", () => {
  test.each([
    ["<p>title: My Book</p><p>Text</p>", "x.md", "My Book", ""],
    ["<p>Book Title : The Long Road</p><p>Author: Ann Lee</p>", "x.md", "The Long Road", "Ann Lee"],
    ["<p>by: J. Doe</p>", "my_first-novel.md", "my first novel", "J. Doe"],
    ["<p>No labels here</p>", "my_first-novel.md", "my first novel", ""],
    [`<p>title: ${"x".repeat(100)}</p>`, "a.txt", "a", ""],
    [`<p>title: ${"x".repeat(99)}</p>`, "a.txt", "x".repeat(99), ""],
    [`<p>author: ${"y".repeat(80)}</p>`, "a.txt", "a", ""],
    ["<p>title:   </p>", "a.txt", "a", ""],
    ["<p>Title: Tom &amp; Jerry</p>", "a.txt", "Tom & Jerry", ""],
    [`<p>${"w ".repeat(2000)}</p><p>title: Too Late</p>`, "late.txt", "late", ""],
  ])("%j in %s", (html, file, title, author) =>
    expect(detectTitleAndAuthor(html, file)).toEqual({ title, author }),
  );
});
