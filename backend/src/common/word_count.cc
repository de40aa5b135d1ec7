#include "common/word_count.h"

#include <cstdint>

namespace calamo::backend {
namespace {

bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Reads the code point at `text[i]` and advances `i` past it. Only the white-space code points
// matter to the counter, so a malformed sequence is taken one byte at a time as a letter.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return c;
}

}  // namespace

std::size_t CountWords(std::string_view html) {
  // A "<" is a tag only when a ">" follows somewhere after it; past the last ">" every "<" is
  // text.
  const std::size_t last_close = html.rfind('>');
  std::size_t words = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<' && last_close != std::string_view::npos && i < last_close) {
      i = html.find('>', i) + 1;
      in_word = false;
      continue;
    }
    if (IsWhiteSpace(NextCodePoint(html, i))) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words;
}

std::size_t WhiteSpaceAt(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  std::size_t next = i;
  return IsWhiteSpace(NextCodePoint(text, next)) ? next - i : 0;
}

}  // namespace calamo::backend
