import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, test } from "vitest";
import { sectionExtensions } from "./extensions";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

/** The HTML the section editor gives back for the HTML it is given. */
function roundTrip(html: string): string {
  editor?.destroy();
  editor = new Editor({ extensions: sectionExtensions({ placeholder: "" }), content: html });
  return editor.getHTML();
}

// The browser writes a style through its style object, so a style comes back in the browser's
// own spelling (a trailing semicolon, hex colours as rgb()), in Chromium and WebKit as here.
describe("each element a section may hold comes back as the same HTML", () => {
  test.each([
    ["<p>plain</p>"],
    ["<h1>One</h1><h2>Two</h2><h3>Three</h3>"],
    ["<blockquote><p>quoted</p></blockquote>"],
    ["<ul><li><p>a</p></li><li><p>b</p></li></ul>"],
    ["<ol><li><p>first</p></li></ol>"],
    ["<pre><code>let x = 1;</code></pre>"],
    ["<p>before</p><hr><p>after</p>"],
    ["<p>line<br>next</p>"],
    ["<p><strong>b</strong> <em>i</em> <u>u</u> <s>s</s> <code>c</code></p>"],
    ["<p>H<sub>2</sub>O x<sup>2</sup></p>"],
    ['<p><span style="color: red;">red</span></p>'],
    [
      '<p style="text-align: left;">l</p><p style="text-align: center;">c</p><p style="text-align: right;">r</p><p style="text-align: justify;">j</p>',
    ],
    ['<h2 style="text-align: center;">centred</h2>'],
    ['<p>a <span class="scribe-comment" data-comment-id="c-1">noted</span> word</p>'],
  ])("%s", (html) => expect(roundTrip(html)).toBe(html));

  test("a link keeps its address", () => {
    expect(roundTrip('<p><a href="https://example.com/a">site</a></p>')).toBe(
      '<p><a target="_blank" rel="noopener noreferrer nofollow" href="https://example.com/a">site</a></p>',
    );
  });
});

describe("HTML outside the section's set is reduced to it", () => {
  test.each([
    ["a fourth-level heading", "<h4>deep</h4>", "<p>deep</p>"],
    [
      "an unknown element keeps its text",
      "<p><mark>hi</mark> <font>there</font></p>",
      "<p>hi there</p>",
    ],
    ["a script is dropped", "<p>a</p><script>alert(1)</script>", "<p>a</p>"],
    ["an event handler is dropped", '<p onclick="alert(1)">a</p>', "<p>a</p>"],
    ["an image is dropped", '<p>a<img src="x" onerror="alert(1)"></p>', "<p>a</p>"],
    ["a style other than colour or alignment", '<p style="font-size: 40px">big</p>', "<p>big</p>"],
    [
      "a span without colour adds no span",
      '<p><span style="font-size: 9px">w</span></p>',
      "<p>w</p>",
    ],
    ["an alignment outside the four", '<p style="text-align: start">s</p>', "<p>s</p>"],
    ["a comment span without its class", '<p><span data-comment-id="c">x</span></p>', "<p>x</p>"],
    ["a class other than the comment's", '<p class="big">x</p>', "<p>x</p>"],
    ["an empty text", "", "<p></p>"],
  ])("%s", (_name, html, expected) => expect(roundTrip(html)).toBe(expected));
});

describe("a span's colour is its style's last colour declaration, nested spans merged outer first", () => {
  const color = (style: string) => `<p><span style="color: ${style};">t</span></p>`;
  test.each([
    ["one declaration", '<p><span style="color: red">t</span></p>', color("red")],
    [
      "the last of two wins",
      '<p><span style="color: red; color: blue">t</span></p>',
      color("blue"),
    ],
    [
      "among other declarations",
      '<p><span style="font-size: 9px; color: green; font-size: 9px">t</span></p>',
      color("green"),
    ],
    ["quotes are removed", `<p><span style="color: 'red'">t</span></p>`, color("red")],
    ["upper-case property", '<p><span style="COLOR: #0a0">t</span></p>', color("rgb(0, 170, 0)")],
    [
      "rgb() as written",
      '<p><span style="color: rgb(1, 2, 3)">t</span></p>',
      color("rgb(1, 2, 3)"),
    ],
    [
      "the inner span's colour wins",
      '<p><span style="color: red"><span style="color: blue">t</span></span></p>',
      color("blue"),
    ],
    [
      "an inner span without colour takes the outer one",
      '<p><span style="color: red"><span style="font-size: 9px">t</span></span></p>',
      color("red"),
    ],
    [
      "an outer span without colour gives way to the inner one",
      '<p><span style="font-size: 9px"><span style="color: blue">t</span></span></p>',
      color("blue"),
    ],
    [
      "a value that would leave its declaration is dropped",
      '<p><span style="color: red}">t</span></p>',
      "<p>t</p>",
    ],
  ])("%s", (_name, html, expected) => expect(roundTrip(html)).toBe(expected));
});

describe("links keep only http, https and mailto addresses", () => {
  const linked = (href: string) =>
    `<p><a target="_blank" rel="noopener noreferrer nofollow" href="${href}">x</a></p>`;
  test.each([
    ["http://example.com/", linked("http://example.com/")],
    ["HTTPS://example.com/", linked("HTTPS://example.com/")],
    ["mailto:author@example.com", linked("mailto:author@example.com")],
    ["javascript:alert(1)", "<p>x</p>"],
    ["java\tscript:alert(1)", "<p>x</p>"],
    [" javascript:alert(1)", "<p>x</p>"],
    ["data:text/html,<b>x</b>", "<p>x</p>"],
    ["vbscript:msgbox(1)", "<p>x</p>"],
    ["file:///etc/passwd", "<p>x</p>"],
    ["ftp://example.com/", "<p>x</p>"],
    ["tel:+123", "<p>x</p>"],
    ["/relative/path", "<p>x</p>"],
    ["#anchor", "<p>x</p>"],
  ])("%j", (href, expected) =>
    expect(roundTrip(`<p><a href="${href.replace(/"/g, "&quot;")}">x</a></p>`)).toBe(expected),
  );
});

describe("editing commands", () => {
  test("a comment anchor is set on the selection and removed by its id alone", () => {
    roundTrip('<p>one <span class="scribe-comment" data-comment-id="keep">two</span> three</p>');
    editor!.commands.setTextSelection({ from: 9, to: 14 });
    expect(editor!.commands.setCommentAnchor("new")).toBe(true);
    expect(editor!.getHTML()).toBe(
      '<p>one <span class="scribe-comment" data-comment-id="keep">two</span> <span class="scribe-comment" data-comment-id="new">three</span></p>',
    );
    expect(editor!.commands.unsetCommentAnchor("new")).toBe(true);
    expect(editor!.getHTML()).toBe(
      '<p>one <span class="scribe-comment" data-comment-id="keep">two</span> three</p>',
    );
    expect(editor!.commands.unsetCommentAnchor("absent")).toBe(false);
  });

  test("an empty selection gets no comment anchor", () => {
    roundTrip("<p>one</p>");
    editor!.commands.setTextSelection(2);
    expect(editor!.commands.setCommentAnchor("c")).toBe(false);
  });
});
