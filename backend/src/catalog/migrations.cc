#include "catalog/migrations.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "catalog/quote.h"
#include "catalog/values.h"

namespace calamo::backend::catalog {
namespace {

std::string SqlLiteral(const db::Value& v) {
  if (std::holds_alternative<db::Null>(v)) return "NULL";
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
  std::string out = "'";
  for (char c : std::get<std::string>(v)) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

// STRICT tables only know INTEGER, REAL, TEXT, BLOB and ANY.
std::string_view SqliteType(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger:
    case ColumnType::kBigint:
    case ColumnType::kBoolean:
      return "INTEGER";
    case ColumnType::kNumeric:
      return "REAL";
    default:
      return "TEXT";
  }
}

// A version-4 UUID in SQL, for rows written by a component's own SQL; the REST layer makes its
// UUIDs in C++.
constexpr std::string_view kSqliteUuid =
    "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "
    "substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + (abs(random()) % 4), 1) "
    "|| substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))))";
// The same fixed-width UTC form as NowTimestamp(), at millisecond precision.
constexpr std::string_view kSqliteNow = "(strftime('%Y-%m-%dT%H:%M:%f000+00:00', 'now'))";

Result<std::string> SqliteColumn(const Table& t, const Column& c, bool inline_reference) {
  std::string sql = fmt::format("{} {}", QuoteIdentifier(c.name), SqliteType(c.type));
  if (!c.nullable) sql += " NOT NULL";
  switch (c.default_value.kind) {
    case DefaultKind::kLiteral: {
      auto v = ValueFromJson(c.type, c.default_value.literal);
      if (!v) return std::unexpected(v.error());
      sql += " DEFAULT " + SqlLiteral(*v);
      break;
    }
    case DefaultKind::kGenRandomUuid:
      sql += fmt::format(" DEFAULT {}", kSqliteUuid);
      break;
    case DefaultKind::kNow:
      sql += c.type == ColumnType::kDate ? " DEFAULT (date('now'))"
                                         : fmt::format(" DEFAULT {}", kSqliteNow);
      break;
    default:
      break;
  }
  const std::string q = QuoteIdentifier(c.name);
  switch (c.type) {
    case ColumnType::kBoolean:
      sql += fmt::format(" CHECK ({} IN (0, 1))", q);
      break;
    case ColumnType::kJsonb:
      // json_valid(NULL) is 0 in this SQLite, so NULL is let through explicitly.
      sql += fmt::format(" CHECK ({0} IS NULL OR json_valid({0}))", q);
      break;
    case ColumnType::kTextArray:
    case ColumnType::kUuidArray:
      sql += fmt::format(" CHECK ({0} IS NULL OR json_type({0}) = 'array')", q);
      break;
    default:
      break;
  }
  if (inline_reference) {
    for (const auto& fk : t.foreign_keys) {
      if (fk.columns.size() == 1 && fk.columns[0] == c.name) {
        sql += fmt::format(" REFERENCES {} ({})", QuoteIdentifier(fk.ref_table),
                           QuoteIdentifier(fk.ref_columns[0]));
        if (!fk.on_delete.empty()) sql += " ON DELETE " + fk.on_delete;
      }
    }
  }
  return sql;
}

std::string QuotedList(const std::vector<std::string>& names) {
  std::vector<std::string> q;
  for (const auto& n : names) q.push_back(QuoteIdentifier(n));
  return fmt::format("{}", fmt::join(q, ", "));
}

bool IsPrefixOfKey(const Table& t, const std::vector<std::string>& cols) {
  auto prefix_of = [&](const std::vector<std::string>& key) {
    if (cols.size() > key.size()) return false;
    return std::equal(cols.begin(), cols.end(), key.begin());
  };
  if (prefix_of(t.primary_key)) return true;
  for (const auto& u : t.unique) {
    if (prefix_of(u)) return true;
  }
  for (const auto& i : t.indexes) {
    if (prefix_of(i.columns)) return true;
  }
  return false;
}

Result<std::string> SqliteCreateTable(const Table& t) {
  std::vector<std::string> parts;
  for (const auto& c : t.columns) {
    if (c.since != t.since) continue;
    auto col = SqliteColumn(t, c, false);
    if (!col) return std::unexpected(col.error());
    parts.push_back(*col);
  }
  parts.push_back(fmt::format("PRIMARY KEY ({})", QuotedList(t.primary_key)));
  for (const auto& u : t.unique) parts.push_back(fmt::format("UNIQUE ({})", QuotedList(u)));
  for (const auto& fk : t.foreign_keys) {
    bool present = true;
    for (const auto& n : fk.columns) present = present && t.FindColumn(n)->since == t.since;
    if (!present) continue;
    std::string f = fmt::format("FOREIGN KEY ({}) REFERENCES {} ({})", QuotedList(fk.columns),
                                QuoteIdentifier(fk.ref_table), QuotedList(fk.ref_columns));
    if (!fk.on_delete.empty()) f += " ON DELETE " + fk.on_delete;
    parts.push_back(std::move(f));
  }
  // STRICT makes SQLite refuse values of the wrong storage class instead of keeping them.
  return fmt::format("CREATE TABLE {} (\n  {}\n) STRICT;\n", QuoteIdentifier(t.name),
                     fmt::join(parts, ",\n  "));
}

std::string IndexName(const Table& t, const std::vector<std::string>& cols, bool unique) {
  return fmt::format("{}_{}_{}", t.name, fmt::join(cols, "_"), unique ? "key" : "idx");
}

}  // namespace

Result<std::vector<db::Migration>> ComponentMigrations(const Catalog& catalog,
                                                       const Component& component,
                                                       db::Dialect dialect) {
  if (dialect != db::Dialect::kSqlite) {
    return Fail(500, "PGRST000", "migrations for PostgreSQL are not available in this build");
  }
  std::map<int, std::string> by_version;
  for (const auto& name : component.tables) {
    const Table& t = *catalog.FindTable(name);
    auto create = SqliteCreateTable(t);
    if (!create) return std::unexpected(create.error());
    by_version[t.since] += *create;
    for (const auto& c : t.columns) {
      if (c.since == t.since) continue;
      auto col = SqliteColumn(t, c, true);
      if (!col) return std::unexpected(col.error());
      by_version[c.since] +=
          fmt::format("ALTER TABLE {} ADD COLUMN {};\n", QuoteIdentifier(t.name), *col);
    }
    auto cols_since = [&](const std::vector<std::string>& cols) {
      int v = t.since;
      for (const auto& n : cols) v = std::max(v, t.FindColumn(n)->since);
      return v;
    };
    for (const auto& i : t.indexes) {
      by_version[cols_since(i.columns)] +=
          fmt::format("CREATE {}INDEX {} ON {} ({});\n", i.unique ? "UNIQUE " : "",
                      QuoteIdentifier(IndexName(t, i.columns, i.unique)), QuoteIdentifier(t.name),
                      QuotedList(i.columns));
    }
    // Foreign key columns are indexed: embedding joins on them and deletes of the referenced
    // rows look them up.
    std::set<std::vector<std::string>> done;
    for (const auto& fk : t.foreign_keys) {
      if (IsPrefixOfKey(t, fk.columns) || !done.insert(fk.columns).second) continue;
      by_version[cols_since(fk.columns)] += fmt::format(
          "CREATE INDEX {} ON {} ({});\n", QuoteIdentifier(IndexName(t, fk.columns, false)),
          QuoteIdentifier(t.name), QuotedList(fk.columns));
    }
  }
  for (const auto& m : component.migrations) by_version[m.version] += m.sqlite + "\n";
  std::vector<db::Migration> out;
  for (auto& [version, sql] : by_version) out.push_back(db::Migration{version, std::move(sql)});
  return out;
}

}  // namespace calamo::backend::catalog
