// Limits on header fields, shared by the request reader and the answer writer. Free of Beast
// and of std::expected, so the fuzz targets build it with clang.
#pragma once

#include <cstddef>
#include <string_view>

namespace calamo::backend::http {

// Beast keeps the lengths of a field's name and value in 16 bits and throws on longer ones,
// while a request is stored or an answer built. Fields are refused well before that: a longer
// request field answers 431, a longer answer field is a fault answered 500.
inline constexpr size_t kMaxFieldBytes = 60 * 1024;

// A header name as HTTP allows it: one or more token characters.
inline bool IsHeaderName(std::string_view name) {
  if (name.empty() || name.size() > kMaxFieldBytes) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool token = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

// A value that can be written as it is: bounded, and without CR, LF, NUL or other control
// characters (tab excepted), so it can never end the field and start another.
inline bool IsHeaderValue(std::string_view value) {
  if (value.size() > kMaxFieldBytes) return false;
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

}  // namespace calamo::backend::http
