/*
 * Cuts a policy expression into SQL text and markers for the caller's id and role, in one scan
 * from left to right. SQL gathers in a buffer that is flushed as a piece before each marker and at
 * the end, so the pieces keep the order of the source. The first disallowed construct ends the
 * scan with an error that quotes the expression and the reason.
 */
#include "catalog/policy.h"

#include <fmt/format.h>

namespace calamo::backend::catalog {
namespace {

Error Bad(std::string_view text, std::string_view why) {
  return MakeError(errors::rest::kInternal,
                   fmt::format("invalid policy expression \"{}\": {}", text, why), "", "");
}

bool StartsWithAt(std::string_view s, size_t i, std::string_view prefix) {
  return s.substr(i, prefix.size()) == prefix;
}

}  // namespace

Result<PolicyExpression> ParsePolicyExpression(std::string_view text) {
  PolicyExpression out;
  out.text = std::string(text);
  std::string sql;
  int depth = 0;
  // An empty buffer adds no piece, so two adjacent caller functions give two markers with nothing
  // between.
  auto flush = [&] {
    if (!sql.empty()) out.pieces.push_back({PolicyExpression::PieceKind::kSql, std::move(sql)});
    sql.clear();
  };
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Quotes come before the other checks, so a ';' or auth.uid() inside a literal is copied as
    // plain text.
    if (c == '\'' || c == '"') {
      // A string literal or quoted identifier, copied whole; a doubled quote escapes itself.
      size_t j = i + 1;
      for (;;) {
        if (j >= text.size()) return std::unexpected(Bad(text, "unterminated quote"));
        if (text[j] == c) {
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      sql.append(text.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    if (StartsWithAt(text, i, "auth.uid()")) {
      flush();
      out.pieces.push_back({PolicyExpression::PieceKind::kUid, ""});
      i += 10;
      continue;
    }
    if (StartsWithAt(text, i, "auth.role()")) {
      flush();
      out.pieces.push_back({PolicyExpression::PieceKind::kRole, ""});
      i += 11;
      continue;
    }
    if (StartsWithAt(text, i, "auth.")) return std::unexpected(Bad(text, "unknown auth function"));
    if (StartsWithAt(text, i, "--") || StartsWithAt(text, i, "/*")) {
      return std::unexpected(Bad(text, "comments are not allowed"));
    }
    switch (c) {
      case ';':
      case '?':
      case '$':
      case ':':
      case '@':
      case '\\':
        return std::unexpected(Bad(text, fmt::format("character '{}' is not allowed", c)));
      case '(':
        ++depth;
        break;
      case ')':
        // Tested at each step because the total alone is not enough: ")(" sums to zero, yet its
        // first character would close a parenthesis of the surrounding statement.
        if (--depth < 0) return std::unexpected(Bad(text, "unbalanced parentheses"));
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
          return std::unexpected(Bad(text, "control characters are not allowed"));
        }
    }
    sql.push_back(c);
    ++i;
  }
  if (depth != 0) return std::unexpected(Bad(text, "unbalanced parentheses"));
  flush();
  if (out.pieces.empty()) return std::unexpected(Bad(text, "empty expression"));
  return out;
}

}  // namespace calamo::backend::catalog
