/*
 * Parses a media type in one forward walk over the text and matches the result against a bucket's
 * list. Token and SkipSpace advance a shared `pos`, so each step of ParseMediaType starts where
 * the last one stopped. Parameters are checked for form and then dropped, while type and subtype
 * come back in lower case, which MediaTypeAllowed relies on.
 */
#include "storage/media_type.h"

#include <cctype>

namespace calamo::backend::storage {
namespace {

bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // isalnum is undefined for negative values, hence the unsigned byte.
  return std::isalnum(u) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Reads a token at `pos`; empty when there is none.
std::string_view Token(std::string_view s, size_t& pos) {
  const size_t start = pos;
  while (pos < s.size() && IsTokenChar(s[pos])) ++pos;
  return s.substr(start, pos - start);
}

void SkipSpace(std::string_view s, size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<MediaType> ParseMediaType(std::string_view text) {
  if (text.size() > 200) return std::nullopt;
  size_t pos = 0;
  const std::string_view type = Token(text, pos);
  // No space is skipped before the type, so " image/png" yields an empty token and is refused.
  if (type.empty() || pos >= text.size() || text[pos] != '/') return std::nullopt;
  ++pos;
  const std::string_view subtype = Token(text, pos);
  if (subtype.empty()) return std::nullopt;
  // Each round reads one parameter, and only the end of the text leaves the loop with success.
  for (;;) {
    SkipSpace(text, pos);
    if (pos == text.size()) break;
    if (text[pos] != ';') return std::nullopt;
    ++pos;
    SkipSpace(text, pos);
    if (pos == text.size()) break;  // a trailing ";" is tolerated
    if (Token(text, pos).empty() || pos >= text.size() || text[pos] != '=') return std::nullopt;
    ++pos;
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      for (;;) {
        if (pos >= text.size()) return std::nullopt;
        const auto u = static_cast<unsigned char>(text[pos]);
        if (u == '"') break;
        // A backslash takes the next byte literally, so an escaped quote does not end the string;
        // that byte must still pass the control character check below.
        if (u == '\\') {
          ++pos;
          if (pos >= text.size()) return std::nullopt;
        }
        const auto v = static_cast<unsigned char>(text[pos]);
        if ((v < 0x20 && v != '\t') || v == 0x7f) return std::nullopt;
        ++pos;
      }
      ++pos;
    } else if (Token(text, pos).empty()) {
      return std::nullopt;
    }
  }
  return MediaType{Lower(type), Lower(subtype)};
}

bool MediaTypeAllowed(const MediaType& media, const std::vector<std::string>& allowed) {
  for (const auto& entry : allowed) {
    const std::string e = Lower(entry);
    const size_t slash = e.find('/');
    if (slash == std::string::npos) continue;
    const std::string_view type = std::string_view(e).substr(0, slash);
    const std::string_view subtype = std::string_view(e).substr(slash + 1);
    if (type != media.type) continue;
    if (subtype == "*" || subtype == media.subtype) return true;
  }
  return false;
}

}  // namespace calamo::backend::storage
