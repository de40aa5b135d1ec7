import { describe, expect, test } from "vitest";
import { markdownToHtml, plainTextToHtml } from "./textFormats";

describe("Markdown", () => {
  test.each([
    [
      "# One\n## Two\n### Three\n#### Four",
      "<h1>One</h1>\n<h2>Two</h2>\n<h3>Three</h3>\n<p>#### Four</p>",
    ],
    ["line one\n  line two  \n\nnext", "<p>line one<br />line two</p>\n<p>next</p>"],
    ["text\n***\nmore", "<p>text</p>\n<hr>\n<p>more</p>"],
    ["# # #", "<hr>"],
    [
      "***all*** **bold** *it* ___b i___ __b__ _i_",
      "<p><strong><em>all</em></strong> <strong>bold</strong> <em>it</em> <strong><em>b i</em></strong> <strong>b</strong> <em>i</em></p>",
    ],
    ["*a* and *b*", "<p><em>a</em> and <em>b</em></p>"],
    ["- item\n> quote\n[link](x)", "<p>- item<br />&gt; quote<br />[link](x)</p>"],
    ["", ""],
  ])("%j", (markdown, html) => expect(markdownToHtml(markdown)).toBe(html));

  test("markup in the text stays text, headings included", () => {
    expect(markdownToHtml('# <img src=x onerror="alert(1)">\nTom & <b>Jerry</b>')).toBe(
      '<h1>&lt;img src=x onerror="alert(1)"&gt;</h1>\n<p>Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;</p>',
    );
  });
});

describe("plain text", () => {
  test.each([
    ["One\ntwo\n\n  Three  \r\n \r\nFour", "<p>One<br />two</p>\n<p>Three</p>\n<p>Four</p>"],
    ["a < b && c > d", "<p>a &lt; b &amp;&amp; c &gt; d</p>"],
    ["<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"],
  ])("%j", (text, html) => expect(plainTextToHtml(text)).toBe(html));
});
