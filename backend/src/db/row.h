// Reading the values of a database row, and dropping what a statement returns when only its
// success matters. Shared by the services that keep their own SQL (auth, storage). The readers
// are found by argument-dependent lookup on a db::Value; Done is called as db::Done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::db {

// The text of a column, or nullopt when it is NULL (or not text).
inline std::optional<std::string> OptText(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

// The text of a column; "" for NULL.
inline std::string Text(const Value& v) { return OptText(v).value_or(""); }

// The integer of a column, or nullopt when it is NULL (or not an integer).
inline std::optional<int64_t> OptInt(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  return std::nullopt;
}

// Drops the row count of an Execute() result.
inline Result<void> Done(const Result<int64_t>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace calamo::backend::db
