/*
 * Scans a statement once from left to right, copying spans where a question mark is not a
 * parameter whole and the rest byte by byte. The PostgreSQL connection calls it before preparing a
 * statement it has not cached.
 */
#include <algorithm>
#include <cctype>

#include "db/postgres_database.h"

namespace calamo::backend::db {

std::string PostgresParameters(std::string_view sql) {
  std::string out;
  // One byte replaces one byte, so the output is exactly as long as the input.
  out.reserve(sql.size());
  size_t i = 0;
  const size_t n = sql.size();
  auto copy_until = [&](size_t end) {
    out.append(sql.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // A quoted literal or identifier; a doubled quote stays inside.
      size_t j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // An unclosed quote leaves j at n, so the end is capped there.
      copy_until(std::min(n, j + 1));
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      copy_until(end == std::string_view::npos ? n : end);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      copy_until(end == std::string_view::npos ? n : end + 2);
    } else if (c == '$' && i + 1 < n && !std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      // A dollar-quoted body: $tag$ ... $tag$.
      size_t j = i + 1;
      while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
      if (j < n && sql[j] == '$') {
        // With an empty tag j is i + 1, which makes the delimiter $$.
        const std::string_view tag = sql.substr(i, j - i + 1);
        const size_t end = sql.find(tag, j + 1);
        copy_until(end == std::string_view::npos ? n : end + tag.size());
      } else {
        copy_until(j);
      }
    } else if (c == '?' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      // Only the mark changes here; later passes copy the digits, so ?12 becomes $12.
      out.push_back('$');
      ++i;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace calamo::backend::db
