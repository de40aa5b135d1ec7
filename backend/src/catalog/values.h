// Conversion of outside values (JSON body members, query-string operands) into the stored form
// of a column type, and the backend-made values (UUIDs, time stamps).
//
// Stored forms (SQLite; PostgreSQL keeps the text ones and uses boolean and jsonb, see
// migrations.cc): uuid lower-case text; timestamptz "YYYY-MM-DDTHH:MM:SS.ffffff+00:00"
// (fixed width, so text order is time order); date "YYYY-MM-DD"; boolean 0/1; jsonb and lists
// as compact JSON text; numeric as a double.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::catalog {

// A JSON body member for a column. Errors: 400 22P02 (bad text form), 22007 (bad time).
Result<db::Value> ValueFromJson(ColumnType type, const nlohmann::json& value);
// A query-string operand (filters): "true", "42", an ISO time, "{a,b}" for lists, JSON for jsonb.
Result<db::Value> ValueFromText(ColumnType type, std::string_view text);
// A column default for a new row; `uid` is the caller's user id (may be empty: then null).
Result<db::Value> DefaultValue(const Column& column, std::string_view uid);

// A PostgreSQL array literal "{a,b,\"c d\"}" as a JSON array of strings.
Result<nlohmann::json> ParseArrayLiteral(std::string_view text);

Result<std::string> NormalizeUuid(std::string_view text);
// A time in the stored timestamptz form.
std::string FormatTimestamp(std::chrono::sys_time<std::chrono::microseconds> tp);
Result<std::string> NormalizeTimestamp(std::string_view text);
Result<std::string> NormalizeDate(std::string_view text);
std::string NewUuid();
std::string NowTimestamp();

}  // namespace calamo::backend::catalog
