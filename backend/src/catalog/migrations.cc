/*
 * Turns a component's catalog tables into SQL migration text for SQLite or PostgreSQL.
 * ComponentMigrations walks the tables, takes CREATE TABLE and column text from the helpers of the
 * chosen dialect, and gathers statements in two maps keyed by version: one for tables and added
 * columns, one for indexes and PostgreSQL's foreign keys. The second map is appended to the first
 * after the walk and the component's own SQL comes last, so that SQL can use whatever the catalog
 * created in its version. A literal default that does not convert to its column's type fails the
 * whole call.
 */
#include "catalog/migrations.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "catalog/quote.h"
#include "catalog/values.h"

namespace calamo::backend::catalog {
namespace {

// Null, integer and double are tested in turn and the rest is read as a string, so another
// alternative in db::Value would need its own test here or std::get throws. Embedded quotes are
// doubled: it's becomes 'it''s'.
std::string SqlLiteral(const db::Value& v) {
  if (std::holds_alternative<db::Null>(v)) return "NULL";
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  // For a finite double, fmt's default form is the shortest text that reads back as the same
  // number, so a default loses no precision.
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
    // Uuids, times, dates, jsonb and both list types are kept as text; SqliteColumn adds the
    // checks that hold jsonb and list columns to JSON.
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

// Builds the clause as name, type, NOT NULL, DEFAULT, CHECK, REFERENCES. inline_reference is true
// for columns added by ALTER TABLE, because SQLite cannot add a table constraint to an existing
// table and the reference has to travel with the column. SqliteCreateTable passes false and lists
// its keys as table constraints.
Result<std::string> SqliteColumn(const Table& t, const Column& c, bool inline_reference) {
  std::string sql = fmt::format("{} {}", QuoteIdentifier(c.name), SqliteType(c.type));
  if (!c.nullable) sql += " NOT NULL";
  switch (c.default_value.kind) {
    case DefaultKind::kLiteral: {
      // The same conversion as in DefaultValue, so the DEFAULT has the stored form: JSON true on a
      // boolean column gives DEFAULT 1.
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
    // kNone and kAuthUid get no DEFAULT clause. The caller's uid is not known to the schema;
    // DefaultValue supplies it.
    default:
      break;
  }
  const std::string q = QuoteIdentifier(c.name);
  switch (c.type) {
    case ColumnType::kBoolean:
      // A nullable column still accepts NULL: NULL IN (0, 1) is NULL, and a CHECK fails only on
      // false.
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
      // A column's REFERENCES clause covers just that column, so only keys of one column can
      // match.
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

// True if cols are the leading columns, in order, of the primary key, a unique constraint or a
// declared index. Such a key already serves lookups by cols, and a further index would only slow
// writes. Against a key (a, b), the lists (a) and (a, b) match, while (b) and (b, a) do not.
bool IsPrefixOfKey(const Table& t, const std::vector<std::string>& cols) {
  auto prefix_of = [&](const std::vector<std::string>& key) {
    // Must come before std::equal, which reads cols.size() elements from key.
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
    // Later columns are left to the ALTER TABLE statements in ComponentMigrations, so a fresh
    // database and an upgraded one run the same steps.
    if (c.since != t.since) continue;
    auto col = SqliteColumn(t, c, false);
    if (!col) return std::unexpected(col.error());
    parts.push_back(*col);
  }
  // Primary key and unique lists are not filtered by `since`, so their columns must date from the
  // table's own version.
  parts.push_back(fmt::format("PRIMARY KEY ({})", QuotedList(t.primary_key)));
  for (const auto& u : t.unique) parts.push_back(fmt::format("UNIQUE ({})", QuotedList(u)));
  for (const auto& fk : t.foreign_keys) {
    bool present = true;
    // A key waits if one of its columns is added later; a single-column key then arrives inline
    // with its column. Key columns must exist in the table, as the lookup is dereferenced
    // directly.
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

// The time is converted to UTC before formatting, which makes the fixed +00:00 true in whatever
// time zone the session runs.
constexpr std::string_view kPostgresNow =
    "(to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"+00:00\"'))";

// PostgreSQL does not take an integer as the default of a BOOLEAN column, so the stored 1 and 0
// are spelled true and false. A null passes on to SqlLiteral and becomes NULL.
std::string PostgresLiteral(ColumnType type, const db::Value& v) {
  if (type == ColumnType::kBoolean) {
    if (const auto* i = std::get_if<int64_t>(&v)) return *i ? "true" : "false";
  }
  return SqlLiteral(v);
}

// A single integer key without a default is numbered by the database, as SQLite numbers its
// INTEGER PRIMARY KEY.
bool IsNumberedKey(const Table& t, const Column& c) {
  // Having no default is part of the test because PostgreSQL refuses a column with both a DEFAULT
  // and an identity.
  return t.primary_key.size() == 1 && t.primary_key[0] == c.name &&
         (c.type == ColumnType::kInteger || c.type == ColumnType::kBigint) &&
         c.default_value.kind == DefaultKind::kNone;
}

// Follows the clause order of SqliteColumn. Booleans and jsonb need no CHECK, since their
// PostgreSQL types already refuse other values.
Result<std::string> PostgresColumn(const Table& t, const Column& c, bool inline_reference) {
  std::string sql = fmt::format("{} {}", QuoteIdentifier(c.name), PostgresType(c.type));
  // BY DEFAULT lets an insert bring its own key value, which ALWAYS would refuse.
  if (IsNumberedKey(t, c)) sql += " GENERATED BY DEFAULT AS IDENTITY";
  if (!c.nullable) sql += " NOT NULL";
  switch (c.default_value.kind) {
    case DefaultKind::kLiteral: {
      auto v = ValueFromJson(c.type, c.default_value.literal);
      if (!v) return std::unexpected(v.error());
      sql += " DEFAULT " + PostgresLiteral(c.type, *v);
      break;
    }
    case DefaultKind::kGenRandomUuid:
      sql += " DEFAULT (gen_random_uuid()::text)";
      break;
    case DefaultKind::kNow:
      sql += c.type == ColumnType::kDate
                 ? " DEFAULT (to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD'))"
                 : fmt::format(" DEFAULT {}", kPostgresNow);
      break;
    default:
      break;
  }
  if (c.type == ColumnType::kTextArray || c.type == ColumnType::kUuidArray) {
    // jsonb_typeof(NULL) is NULL, which a CHECK accepts, so no IS NULL test is needed as it is for
    // jsonb on SQLite.
    sql += fmt::format(" CHECK (jsonb_typeof({}) = 'array')", QuoteIdentifier(c.name));
  }
  // Only added columns take this path. PostgresForeignKeys skips their keys because their `since`
  // differs from the table's, so no key is created twice.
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

// The table without its foreign keys (added once all tables of the version exist, so documents
// may name tables in any order). Every table gets a `rowid`: the REST layer addresses written
// rows and keeps insertion order by it, as on SQLite.
Result<std::string> PostgresCreateTable(const Table& t) {
  std::vector<std::string> parts;
  parts.push_back("rowid BIGINT GENERATED BY DEFAULT AS IDENTITY UNIQUE");
  for (const auto& c : t.columns) {
    if (c.since != t.since) continue;
    auto col = PostgresColumn(t, c, false);
    if (!col) return std::unexpected(col.error());
    parts.push_back(*col);
  }
  parts.push_back(fmt::format("PRIMARY KEY ({})", QuotedList(t.primary_key)));
  for (const auto& u : t.unique) parts.push_back(fmt::format("UNIQUE ({})", QuotedList(u)));
  return fmt::format("CREATE TABLE {} (\n  {}\n);\n", QuoteIdentifier(t.name),
                     fmt::join(parts, ",\n  "));
}

// Gives one ALTER TABLE for each key whose columns all date from the table's own version, and an
// empty string if there is none.
std::string PostgresForeignKeys(const Table& t) {
  std::string out;
  for (const auto& fk : t.foreign_keys) {
    bool present = true;
    for (const auto& n : fk.columns) present = present && t.FindColumn(n)->since == t.since;
    if (!present) continue;
    std::string f =
        fmt::format("ALTER TABLE {} ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {} ({})",
                    QuoteIdentifier(t.name), QuoteIdentifier(fk.name), QuotedList(fk.columns),
                    QuoteIdentifier(fk.ref_table), QuotedList(fk.ref_columns));
    if (!fk.on_delete.empty()) f += " ON DELETE " + fk.on_delete;
    out += f + ";\n";
  }
  return out;
}

// Table posts with column author_id gives posts_author_id_idx, or posts_author_id_key when unique.
// The name depends on nothing else, so two indexes of one kind over the same columns in the same
// order would collide.
std::string IndexName(const Table& t, const std::vector<std::string>& cols, bool unique) {
  return fmt::format("{}_{}_{}", t.name, fmt::join(cols, "_"), unique ? "key" : "idx");
}

}  // namespace

// PostgreSQL keeps the stored forms of SQLite where they are text (uuid, times, dates: the same
// fixed-width text, so answers match to the byte) and uses its own types elsewhere: booleans,
// 64-bit integers, doubles, and jsonb for jsonb and the list types (stored as JSON arrays).
std::string_view PostgresType(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger:
      return "INTEGER";
    case ColumnType::kBigint:
      return "BIGINT";
    case ColumnType::kBoolean:
      return "BOOLEAN";
    case ColumnType::kNumeric:
      return "DOUBLE PRECISION";
    case ColumnType::kJsonb:
    case ColumnType::kTextArray:
    case ColumnType::kUuidArray:
      return "JSONB";
    default:
      return "TEXT";
  }
}

Result<std::vector<db::Migration>> ComponentMigrations(const Catalog& catalog,
                                                       const Component& component,
                                                       db::Dialect dialect) {
  const bool postgres = dialect == db::Dialect::kPostgres;
  std::map<int, std::string> by_version;
  std::map<int, std::string> keys_by_version;  // PostgreSQL's foreign keys, after the tables
  for (const auto& name : component.tables) {
    // The names listed in the component must exist in the catalog, since the lookup is
    // dereferenced without a test.
    const Table& t = *catalog.FindTable(name);
    auto create = postgres ? PostgresCreateTable(t) : SqliteCreateTable(t);
    if (!create) return std::unexpected(create.error());
    by_version[t.since] += *create;
    if (postgres) keys_by_version[t.since] += PostgresForeignKeys(t);
    for (const auto& c : t.columns) {
      if (c.since == t.since) continue;
      auto col = postgres ? PostgresColumn(t, c, true) : SqliteColumn(t, c, true);
      if (!col) return std::unexpected(col.error());
      by_version[c.since] +=
          fmt::format("ALTER TABLE {} ADD COLUMN {};\n", QuoteIdentifier(t.name), *col);
    }
    // An index can exist only once its newest column does: for a table from version 1 with indexed
    // columns from versions 1 and 3, the result is 3.
    auto cols_since = [&](const std::vector<std::string>& cols) {
      int v = t.since;
      for (const auto& n : cols) v = std::max(v, t.FindColumn(n)->since);
      return v;
    };
    for (const auto& i : t.indexes) {
      // Index statements use this map on both dialects, so it is filled for SQLite too.
      keys_by_version[cols_since(i.columns)] +=
          fmt::format("CREATE {}INDEX {} ON {} ({});\n", i.unique ? "UNIQUE " : "",
                      QuoteIdentifier(IndexName(t, i.columns, i.unique)), QuoteIdentifier(t.name),
                      QuotedList(i.columns));
    }
    // Foreign key columns are indexed: embedding joins on them and deletes of the referenced
    // rows look them up.
    std::set<std::vector<std::string>> done;
    for (const auto& fk : t.foreign_keys) {
      // Skipped if an existing key or index leads with these columns, or if an earlier foreign key
      // of this table had the same list, in which case insert reports false.
      if (IsPrefixOfKey(t, fk.columns) || !done.insert(fk.columns).second) continue;
      keys_by_version[cols_since(fk.columns)] += fmt::format(
          "CREATE INDEX {} ON {} ({});\n", QuoteIdentifier(IndexName(t, fk.columns, false)),
          QuoteIdentifier(t.name), QuotedList(fk.columns));
    }
  }
  // Indexes (and PostgreSQL's foreign keys) follow every table of their version.
  for (const auto& [version, sql] : keys_by_version) by_version[version] += sql;
  for (const auto& m : component.migrations) {
    // An empty postgres text means the sqlite text serves both dialects. A version found only here
    // still gets its entry, as operator[] creates it.
    by_version[m.version] += (postgres && !m.postgres.empty() ? m.postgres : m.sqlite) + "\n";
  }
  std::vector<db::Migration> out;
  // std::map iterates by ascending key, so the migrations come out in version order with one entry
  // per version.
  for (auto& [version, sql] : by_version) out.push_back(db::Migration{version, std::move(sql)});
  return out;
}

}  // namespace calamo::backend::catalog
