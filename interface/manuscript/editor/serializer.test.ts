import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, test } from "vitest";
import { countWords } from "../model/countWords";
import { sectionExtensions } from "./extensions";
import { createDocumentSerializer } from "./serializer";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function open(html: string) {
  editor = new Editor({ extensions: sectionExtensions({ placeholder: "" }), content: html });
  return { editor, serializer: createDocumentSerializer(editor.schema) };
}

/** The serializer's answer must be exactly what serialising the whole document gives. */
function expectWhole(e: Editor, serializer: ReturnType<typeof createDocumentSerializer>) {
  const whole = e.getHTML();
  expect(serializer.serialize(e.state.doc)).toEqual({ html: whole, words: countWords(whole) });
}

/** The position just inside the first text node holding `text` (after its first letter). */
function inside(e: Editor, text: string): number {
  let found = -1;
  e.state.doc.descendants((node, pos) => {
    if (found < 0 && node.isText && node.text!.includes(text))
      found = pos + node.text!.indexOf(text) + 1;
    return found < 0;
  });
  if (found < 0) throw new Error(`no text ${text}`);
  return found;
}

const EVERY_ELEMENT =
  '<h1>One</h1><h2 style="text-align: center;">Two</h2><p>plain <strong>b</strong><em>i</em>word</p>' +
  "<blockquote><p>quoted</p><p>twice</p></blockquote><ul><li><p>a</p></li><li><p>b</p></li></ul>" +
  "<ol><li><p>first</p></li></ol><pre><code>let x = 1;</code></pre><p>before</p><hr><p>line<br>next</p>" +
  '<p>H<sub>2</sub>O <span style="color: red;">red</span> <a href="https://example.com">site</a></p>' +
  '<p>a <span class="scribe-comment" data-comment-id="c-1">noted</span> word</p><p></p>';

describe("the document serializer gives the editor's whole HTML and count", () => {
  test.each([["<p></p>"], ["<p>one</p>"], [EVERY_ELEMENT]])("%s", (html) => {
    const { editor: e, serializer } = open(html);
    expectWhole(e, serializer);
  });

  // Each edit keeps some blocks and replaces others; a stale block would show here.
  test.each<[string, (e: Editor) => void]>([
    [
      "typing inside a paragraph",
      (e) => e.chain().setTextSelection(inside(e, "plain")).insertContent("xyz ").run(),
    ],
    ["typing at the end", (e) => e.chain().focus("end").insertContent(" more words").run()],
    [
      "splitting a paragraph",
      (e) => e.chain().setTextSelection(inside(e, "quoted")).splitBlock().run(),
    ],
    [
      "joining blocks",
      (e) =>
        e
          .chain()
          .setTextSelection(inside(e, "before") - 1)
          .joinBackward()
          .run(),
    ],
    [
      "a mark over two blocks",
      (e) =>
        e
          .chain()
          .setTextSelection({ from: inside(e, "Two"), to: inside(e, "word") })
          .toggleItalic()
          .run(),
    ],
    [
      "turning a paragraph into a heading",
      (e) => e.chain().setTextSelection(inside(e, "twice")).setHeading({ level: 3 }).run(),
    ],
    ["deleting everything", (e) => e.chain().selectAll().deleteSelection().run()],
    ["replacing the document", (e) => e.commands.setContent("<p>new</p><p>text</p>")],
    ["undo after an edit", (e) => e.chain().focus("end").insertContent("x").undo().run()],
  ])("after %s", (_name, edit) => {
    const { editor: e, serializer } = open(EVERY_ELEMENT);
    expectWhole(e, serializer);
    edit(e);
    expectWhole(e, serializer);
    // And a further edit on top of the cached blocks.
    e.chain().focus("end").insertContent(" tail").run();
    expectWhole(e, serializer);
  });
});
