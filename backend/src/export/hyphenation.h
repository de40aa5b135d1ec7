// Hyphenation points for typesetting: Pango breaks a word only where it holds a soft hyphen
// (U+00AD), so the PDF writer inserts them with libhyphen and Debian's pattern files.
#pragma once

#include <string>
#include <string_view>

namespace calamo::backend::document {

// `text` with a soft hyphen at every hyphenation point of its words (English patterns), words
// of fewer than six letters left whole. Without the pattern file the text comes back unchanged.
// Thread-safe: the patterns are loaded once and only read.
std::string InsertSoftHyphens(std::string_view text);

}  // namespace calamo::backend::document
