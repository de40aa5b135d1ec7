/**
 * The word counter, one rule for every count in the program: every tag (from "<" to the next
 * ">") is a space, runs of Unicode white space collapse, and words are the pieces between them.
 * Character references are not decoded, so "a&nbsp;b" is one word; a tag inside a word splits it.
 */
export function countWords(html: string): number {
  // JavaScript's \s is exactly the Unicode white-space class the counter names (space, tab, line
  // breaks, no-break space, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF).
  const text = html
    .replace(/<[^>]*>/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  return text === "" ? 0 : text.split(" ").length;
}
