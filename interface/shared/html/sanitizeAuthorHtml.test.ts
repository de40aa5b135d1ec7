import { describe, expect, test } from "vitest";
import { cleanStyle, sanitizeAuthorHtml } from "./sanitizeAuthorHtml";

describe("sanitizeAuthorHtml", () => {
  test.each([
    ["<p>Hi<script>alert(1)</script></p>", "<p>Hi</p>"],
    ['<img src="x" onerror="alert(1)">', ""],
    ['<p onclick="x()">a</p>', "<p>a</p>"],
    ['<a href="javascript:alert(1)">a</a>', "<a>a</a>"],
    ['<a href="data:text/html,x">a</a>', "<a>a</a>"],
    ['<a href="/relative">a</a>', "<a>a</a>"],
    [
      '<a href="https://example.org">a</a>',
      '<a href="https://example.org" target="_blank" rel="noopener noreferrer">a</a>',
    ],
    [
      '<a href="mailto:a@b.c">a</a>',
      '<a href="mailto:a@b.c" target="_blank" rel="noopener noreferrer">a</a>',
    ],
    ['<p style="text-align: center; position: fixed">a</p>', '<p style="text-align: center">a</p>'],
    [
      '<span style="color: #ff0000; background: url(x)">a</span>',
      '<span style="color: #ff0000">a</span>',
    ],
    ['<span style="color: expression(alert(1))">a</span>', "<span>a</span>"],
    [
      '<span class="scribe-comment evil" data-comment-id="c-1">a</span>',
      '<span class="scribe-comment" data-comment-id="c-1">a</span>',
    ],
    ['<p class="x" data-comment-id="c-1">a</p>', "<p>a</p>"],
    ['<span data-comment-id="c-1">a</span>', "<span>a</span>"],
    ["<iframe src=x></iframe><style>p{}</style><form><input></form>", ""],
    [
      "<h2>T</h2><blockquote><p><strong>b</strong><em>i</em><u>u</u><s>s</s></p></blockquote><ul><li>x</li></ul><pre><code>c</code></pre>",
      "<h2>T</h2><blockquote><p><strong>b</strong><em>i</em><u>u</u><s>s</s></p></blockquote><ul><li>x</li></ul><pre><code>c</code></pre>",
    ],
  ])("%s", (input, output) => {
    expect(sanitizeAuthorHtml(input)).toBe(output);
  });

  test("cleanStyle keeps only colour and alignment", () => {
    expect(cleanStyle("color: rgb(1, 2, 3); text-align: JUSTIFY; font-size: 90px")).toBe(
      "color: rgb(1, 2, 3); text-align: justify",
    );
    expect(cleanStyle("color: red}</style><script>")).toBe("");
  });
});
