#pragma once

#include <cstddef>
#include <string_view>

namespace calamo::backend {

// The word counter, the one rule for every word count of a section's HTML (the interface counts
// with the same rule, and both are checked against one table of cases):
//   1. every tag, from "<" to the next ">", counts as a space ("<" with no ">" after it is text);
//   2. words are the runs between Unicode white space: tab, line feed, vertical tab, form feed,
//      carriage return, space, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
//      U+3000 and U+FEFF;
//   3. nothing else is decoded: "a&nbsp;b" is one word and "<em>un</em>done" is two.
// `html` is UTF-8; a byte that does not begin a valid sequence is a letter like any other.
// Pure function, any thread.
std::size_t CountWords(std::string_view html);

// The byte length of the white-space character (the set of rule 2, which is JavaScript's \s)
// that starts at `text[i]`, or 0 when none does (also past the end). Pure function, any thread.
std::size_t WhiteSpaceAt(std::string_view text, std::size_t i);

}  // namespace calamo::backend
