import { describe, expect, test } from "vitest";
import { BOTTOM_BORDER, makeDocx, para, PICTURE, VML_RULE } from "./docxFixture";
import { MAX_MANUSCRIPT_BYTES, readManuscript } from "./readManuscript";
import { fileOf, outline } from "./testing";

const text = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" ");

describe("reading a manuscript file", () => {
  test("Markdown: title line, chapters, scenes and word totals", async () => {
    const md = `title: My Book\nauthor: Ann Lee\n\n# Chapter One\n${text(4)}\n\n***\n\n${text(3)}\n\n# Chapter Two\n${text(5)}`;
    const parsed = await readManuscript(fileOf("my_first-novel.md", md));
    expect(parsed).toMatchObject({
      suggestedTitle: "My Book",
      suggestedAuthor: "Ann Lee",
      fileName: "my_first-novel.md",
      fileSize: new TextEncoder().encode(md).byteLength,
      droppedImages: 0,
    });
    expect(outline(parsed.chapters)).toEqual([
      ["Chapter 1", ["Scene 1"]],
      ["Chapter One", ["Scene 1", "Scene 2"]],
      ["Chapter Two", ["Scene 1"]],
    ]);
    expect(parsed.totalWordCount).toBe(6 + 4 + 3 + 5);
  });

  test("the file name gives the title when the text names none", async () => {
    const parsed = await readManuscript(fileOf("my_first-novel.md", "Just text."));
    expect(parsed.suggestedTitle).toBe("my first novel");
    expect(parsed.suggestedAuthor).toBe("");
  });

  test("the split mode decides where chapters start", async () => {
    const txt = `Chapter 1\n\n${text(10)}\n\nChapter 2\n\n${text(10)}`;
    expect((await readManuscript(fileOf("b.txt", txt), "auto")).chapters).toHaveLength(2);
    expect((await readManuscript(fileOf("b.txt", txt), "heading1")).chapters).toHaveLength(1);
  });

  test.each([
    ["novel.rtf", "x", 'Unsupported file format ".rtf". Please upload a .docx, .md, or .txt file.'],
    ["novel", "x", 'Unsupported file format ".". Please upload a .docx, .md, or .txt file.'],
    ["empty.txt", "", '"empty.txt" is empty.'],
    [
      "binary.txt",
      new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0xff, 0xfe, 0x00]),
      '"binary.txt" is not a text file. Please check the file and try again.',
    ],
    [
      "nul.md",
      "text\u0000more",
      '"nul.md" is not a text file. Please check the file and try again.',
    ],
    [
      "fake.docx",
      "this is not a zip",
      "This file is not a Word document (.docx) or is damaged. Please check the file and try again.",
    ],
  ])("%s is refused with a clear message", async (name, content, message) => {
    await expect(readManuscript(fileOf(name, content))).rejects.toThrow(message);
  });

  test.each([
    [
      "Windows-1252",
      new Uint8Array([0x43, 0x61, 0x66, 0xe9, 0x20, 0x6e, 0x6f, 0x69, 0x72]),
      "Café noir",
    ],
    ["UTF-16 with its mark", new Uint8Array([0xff, 0xfe, 0x48, 0x00, 0xe9, 0x00]), "Hé"],
    ["UTF-8 with its mark", new Uint8Array([0xef, 0xbb, 0xbf, 0x48, 0xc3, 0xa9]), "Hé"],
  ])("a %s text file is read", async (_, bytes, text) => {
    const parsed = await readManuscript(fileOf("old.txt", bytes));
    expect(parsed.chapters[0]!.sections[0]!.htmlContent).toBe(`<p>${text}</p>`);
  });

  test("a file over 25 MB is refused before it is read", async () => {
    let read = false;
    const big = {
      name: "huge.docx",
      size: 30 * 1024 * 1024,
      arrayBuffer: () => {
        read = true;
        return Promise.resolve(new ArrayBuffer(0));
      },
    };
    await expect(readManuscript(big)).rejects.toThrow(
      '"huge.docx" is 30.0 MB; manuscripts up to 25 MB can be imported.',
    );
    expect(read).toBe(false);
    expect(MAX_MANUSCRIPT_BYTES).toBe(25 * 1024 * 1024);
  });
});

describe("Word documents", () => {
  const read = (...paragraphs: string[]) =>
    readManuscript(fileOf("book.docx", makeDocx(...paragraphs)));

  test("Heading 1 chapters, each with a *** scene break inside", async () => {
    const parsed = await read(
      para("Chapter One", "Heading1"),
      para(text(5)),
      para("***"),
      para(text(3)),
      para("Chapter Two", "Heading1"),
      para(text(4)),
      para("***"),
      para(text(2)),
    );
    expect(outline(parsed.chapters)).toEqual([
      ["Chapter One", ["Scene 1", "Scene 2"]],
      ["Chapter Two", ["Scene 1", "Scene 2"]],
    ]);
    expect(parsed.totalWordCount).toBe(14);
  });

  test.each([
    ["a horizontal-line shape", [para(text(3)), VML_RULE, para(text(2))]],
    [
      "an empty paragraph with a bottom border",
      [para(text(3)), para("", undefined, BOTTOM_BORDER), para(text(2))],
    ],
    [
      "a bottom border under the scene's last paragraph",
      [para("w w w", undefined, BOTTOM_BORDER), para(text(2))],
    ],
    ["our own exported break", [para(text(3)), para("* * *"), para(text(2))]],
  ])("%s splits the scene", async (_, paragraphs) => {
    const parsed = await read(para("Chapter 1", "Heading1"), ...paragraphs);
    expect(outline(parsed.chapters)).toEqual([["Chapter 1", ["Scene 1", "Scene 2"]]]);
    expect(parsed.totalWordCount).toBe(5);
  });

  test("paragraphs sharing one bottom border are one line: one break after the last", async () => {
    const parsed = await read(
      para("A", undefined, BOTTOM_BORDER),
      para("B", undefined, BOTTOM_BORDER),
      para("C"),
    );
    expect(outline(parsed.chapters)).toEqual([["Chapter 1", ["Scene 1", "Scene 2"]]]);
    expect(parsed.chapters[0]!.sections[0]!.htmlContent).toBe("<p>A</p>\n<p>B</p>");
  });

  test("Heading 2, bold, italic and lists come through; markup in the text stays text", async () => {
    const bold =
      '<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>strong</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t xml:space="preserve"> slanted</w:t></w:r></w:p>';
    const parsed = await read(
      para("Chapter 2: Rain", "Heading2"),
      bold,
      para("<script>x</script>"),
    );
    expect(parsed.chapters[0]!.title).toBe("Chapter 2: Rain");
    expect(parsed.chapters[0]!.sections[0]!.htmlContent).toBe(
      "<p><strong>strong</strong><em> slanted</em></p>\n<p>&lt;script&gt;x&lt;/script&gt;</p>",
    );
  });

  test("italic, bold and quotes written as styles (as LibreOffice does), and underline, come through", async () => {
    const run = (text: string, rPr: string) =>
      `<w:r><w:rPr>${rPr}</w:rPr><w:t xml:space="preserve">${text}</w:t></w:r>`;
    const marked =
      "<w:p>" +
      run("slanted", '<w:rStyle w:val="Emphasis"/>') +
      run(" heavy", '<w:rStyle w:val="StrongEmphasis"/>') +
      run(" lined", '<w:u w:val="single"/>') +
      "</w:p>";
    const parsed = await read(marked, para("Quoted words.", "Quotations"));
    expect(parsed.chapters[0]!.sections[0]!.htmlContent).toBe(
      "<p><em>slanted</em><strong> heavy</strong><u> lined</u></p>\n<blockquote><p>Quoted words.</p></blockquote>",
    );
  });

  test("a Word file of 2,000 chapters, one with a 10,000-character paragraph, imports whole", async () => {
    const chapters = Array.from({ length: 2000 }, (_, i) => [
      para(`Chapter ${i + 1}`, "Heading1"),
      para(i === 0 ? "x".repeat(10_000) : text(3)),
    ]).flat();
    const parsed = await read(...chapters);
    expect(parsed.chapters).toHaveLength(2000);
    expect(parsed.chapters[1999]!.title).toBe("Chapter 2000");
    expect(parsed.chapters[0]!.sections[0]!.htmlContent).toBe(`<p>${"x".repeat(10_000)}</p>`);
    expect(parsed.totalWordCount).toBe(1 + 1999 * 3);
  });

  test("pictures are left out and counted", async () => {
    const parsed = await read(para("One picture:"), PICTURE, PICTURE);
    expect(parsed.droppedImages).toBe(2);
    expect(parsed.chapters[0]!.sections[0]!.htmlContent).not.toContain("<img");
  });
});
