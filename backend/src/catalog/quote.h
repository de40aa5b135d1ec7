// The one function through which every identifier reaches SQL text.
#pragma once

#include <string>
#include <string_view>

namespace calamo::backend::catalog {

// "name" with embedded double quotes doubled; valid in SQLite and PostgreSQL. Names reaching it
// have already been checked against the catalog, so this is the second line of defence.
inline std::string QuoteIdentifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace calamo::backend::catalog
