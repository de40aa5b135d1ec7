import { expect, test } from "vitest";
import { countWords } from "./countWords";

test.each([
  ["", 0],
  ["<p></p>", 0],
  ["<p>one two</p><p>three</p>", 3],
  ["a&nbsp;b", 1],
  ["<em>un</em>done", 2],
  ["it's a well-known fact.", 4],
  ["a\u00a0b\u2003c\u3000d\ufeffe", 5],
])("%j has %i words", (html, n) => expect(countWords(html)).toBe(n));
