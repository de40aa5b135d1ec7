import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, test } from "vitest";
import { sectionExtensions } from "./extensions";
import { replaceInTextNodes, type TextReplacement } from "./textReplacements";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

/** The editor's HTML after the replacements (dispatched), and which applied. */
function replaced(html: string, replacements: TextReplacement[]) {
  editor = new Editor({ extensions: sectionExtensions({ placeholder: "" }), content: html });
  const { tr, applied } = replaceInTextNodes(editor.state, replacements);
  editor.view.dispatch(tr);
  return { html: editor.getHTML(), applied };
}

const one = (original: string, suggested: string) => [{ original, suggested }];
const anchor = (text: string) => `<span class="scribe-comment" data-comment-id="c1">${text}</span>`;

describe("a passage is replaced inside one text node of the editor's document", () => {
  test.each([
    {
      name: "the first occurrence only",
      html: "<p>the cat and the cat</p>",
      replacements: one("cat", "dog"),
      out: "<p>the dog and the cat</p>",
      applied: [true],
    },
    {
      name: "the replacement goes in as text, never as markup",
      html: "<p>He opened the door.</p>",
      replacements: one("opened", '<img src=x onerror="alert(1)">'),
      out: '<p>He &lt;img src=x onerror="alert(1)"&gt; the door.</p>',
      applied: [true],
    },
    {
      name: "inside a comment anchor, which stays whole",
      html: `<p>x ${anchor("marked words")} y</p>`,
      replacements: one("marked", "noted"),
      out: `<p>x ${anchor("noted words")} y</p>`,
      applied: [true],
    },
    {
      name: "the node's marks are kept",
      html: "<p>a <strong><em>bold words</em></strong> b</p>",
      replacements: one("bold", "strong"),
      out: "<p>a <strong><em>strong words</em></strong> b</p>",
      applied: [true],
    },
    {
      name: "decoded text is matched, not the HTML source",
      html: "<p>Tom &amp; Jerry</p>",
      replacements: one("Tom & Jerry", "Tom and Jerry"),
      out: "<p>Tom and Jerry</p>",
      applied: [true],
    },
    {
      name: "never across nodes",
      html: "<p>the <em>quick</em> fox</p>",
      replacements: one("the quick", "a quick"),
      out: "<p>the <em>quick</em> fox</p>",
      applied: [false],
    },
    {
      name: "never across a line break",
      html: "<p>before<br>after</p>",
      replacements: one("beforeafter", "x"),
      out: "<p>before<br>after</p>",
      applied: [false],
    },
    {
      name: "never in tags or attributes",
      html: '<p><a target="_blank" rel="noopener noreferrer nofollow" href="https://example.com/door">link</a></p>',
      replacements: one("door", "gate"),
      out: '<p><a target="_blank" rel="noopener noreferrer nofollow" href="https://example.com/door">link</a></p>',
      applied: [false],
    },
    {
      name: "an empty passage changes nothing",
      html: "<p>text</p>",
      replacements: one("", "x"),
      out: "<p>text</p>",
      applied: [false],
    },
    {
      name: "an empty replacement deletes the passage",
      html: "<p>the the dog</p>",
      replacements: one("the ", ""),
      out: "<p>the dog</p>",
      applied: [true],
    },
  ])("$name", ({ html, replacements, out, applied }) => {
    expect(replaced(html, replacements)).toEqual({ html: out, applied });
  });
});

describe("several replacements in one transaction", () => {
  test("in order, each on the text the ones before produced", () => {
    expect(
      replaced("<p>one two three</p><p>four</p>", [
        { original: "one", suggested: "uno" },
        { original: "uno two", suggested: "uno dos" },
        { original: "missing", suggested: "x" },
        { original: "four", suggested: "cuatro" },
        { original: "three", suggested: "tres" },
      ]),
    ).toEqual({
      html: "<p>uno dos tres</p><p>cuatro</p>",
      applied: [true, true, false, true, true],
    });
  });

  test("the same passage twice takes its first two occurrences", () => {
    expect(
      replaced("<p>the the dog saw the the cat</p>", [
        { original: "the the", suggested: "the" },
        { original: "the the", suggested: "the" },
      ]).html,
    ).toBe("<p>the dog saw the cat</p>");
  });

  test("positions after earlier replacements, in other nodes and the same one, stay right", () => {
    const anchored = `<p>ab <em>cd</em> ${anchor("ef")} gh</p><p>ij</p>`;
    expect(
      replaced(anchored, [
        { original: "ab", suggested: "ABCDE" },
        { original: "cd", suggested: "" },
        { original: "ef", suggested: "E" },
        { original: " gh", suggested: " G" },
        { original: "G", suggested: "GGG" },
        { original: "ij", suggested: "I" },
      ]),
    ).toEqual({
      html: `<p>ABCDE  ${anchor("E")} GGG</p><p>I</p>`,
      applied: [true, true, true, true, true, true],
    });
  });

  test("blocks without a replacement stay the same nodes (their HTML is not written again)", () => {
    editor = new Editor({
      extensions: sectionExtensions({ placeholder: "" }),
      content: "<p>a</p><p>b</p><blockquote><p>c</p></blockquote><p>d</p><p>e</p>",
    });
    const before = editor.state.doc;
    const { tr } = replaceInTextNodes(editor.state, [
      { original: "b", suggested: "B" },
      { original: "d", suggested: "D" },
    ]);
    const same = [0, 1, 2, 3, 4].map((i) => tr.doc.child(i) === before.child(i));
    expect(same).toEqual([true, false, true, false, true]);
    expect(tr.steps).toHaveLength(1);
  });

  test("one undo takes them all back", () => {
    const { html } = replaced("<p>one two</p>", [
      { original: "one", suggested: "uno" },
      { original: "two", suggested: "dos" },
    ]);
    expect(html).toBe("<p>uno dos</p>");
    editor!.commands.undo();
    expect(editor!.getHTML()).toBe("<p>one two</p>");
  });
});
