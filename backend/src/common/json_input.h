// JSON taken from requests, with its nesting bounded: serialising a value walks it recursively,
// so a value nested 100,000 deep would overflow the stack wherever it is written out (also
// after a round trip through a jsonb column). Header-only and free of std::expected, so the
// fuzz target builds it with clang.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace calamo::backend {

inline constexpr int kMaxJsonDepth = 512;

// True when `text`, read as JSON, opens more than `max_depth` arrays and objects inside one
// another. Brackets inside strings do not count. Any bytes are accepted: text that is not JSON
// is judged by its brackets alone, in one pass without recursion.
inline bool JsonTooDeep(std::string_view text, int max_depth = kMaxJsonDepth) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Parses JSON from a request; a value nested too deep is discarded like malformed text.
inline nlohmann::json ParseJsonInput(std::string_view text) {
  if (JsonTooDeep(text)) return nlohmann::json::value_t::discarded;
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace calamo::backend
