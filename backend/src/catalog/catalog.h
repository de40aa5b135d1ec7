// The schema catalog: tables, columns and types, keys, foreign keys (the embeddable relations),
// defaults and access policies, loaded from JSON schema documents (backend/schema/README.md).
// It is the single source of truth for the REST compiler and for the migrations applied at start.
//
// Threads: built once at start (AddDocument, then Finish); afterwards it is immutable and read by
// every handler thread without locking. Pointers into it stay valid for its lifetime.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/policy.h"
#include "common/result.h"

namespace calamo::backend::catalog {

enum class ColumnType {
  kUuid,
  kText,
  kInteger,
  kBigint,
  kNumeric,
  kBoolean,
  kTimestamptz,
  kDate,
  kJsonb,
  kTextArray,
  kUuidArray,
};

// "uuid", "text[]", ... as written in schema documents.
std::string_view TypeName(ColumnType type);
std::optional<ColumnType> ParseTypeName(std::string_view name);
// True for the types stored as JSON text (jsonb and the list types).
bool IsJsonStored(ColumnType type);
bool IsArray(ColumnType type);

enum class DefaultKind {
  kNone,
  kLiteral,        // a constant from the document
  kGenRandomUuid,  // a new UUID made by the backend
  kNow,            // the current time
  kAuthUid,        // the caller's user id
};

struct ColumnDefault {
  DefaultKind kind = DefaultKind::kNone;
  nlohmann::json literal;  // for kLiteral, already in the column's JSON shape
};

struct Column {
  std::string name;
  ColumnType type = ColumnType::kText;
  bool nullable = true;
  bool primary_key = false;
  ColumnDefault default_value;
  int since = 1;  // the component version that added the column
  // Stored compressed: on SQLite the REST layer writes calamo_pack(value) and reads
  // calamo_unpack(column) (db/packed_text.h); on PostgreSQL the engine compresses long values
  // itself (the document's migration may choose the method). Text and jsonb columns only,
  // never in a key, an index or a policy.
  bool compressed = false;
};

struct ForeignKey {
  std::string name;  // "{table}_{column}_fkey", as PostgreSQL names it
  std::vector<std::string> columns;
  std::string ref_table;
  std::vector<std::string> ref_columns;
  std::string on_delete;  // "", "cascade", "set null", "restrict"
};

struct Index {
  std::vector<std::string> columns;
  bool unique = false;
};

enum class Operation { kSelect, kInsert, kUpdate, kDelete };

struct Policy {
  std::vector<Operation> operations;
  std::vector<std::string> roles;  // "anon", "authenticated", "service_role" or "public" (all)
  std::optional<PolicyExpression> using_expr;
  std::optional<PolicyExpression> check_expr;
  // Select policies only: the columns whose values the policy reveals on the rows it admits
  // (empty: every column). A column the caller reads through none of the policies that hold
  // for a row is answered and compared as null there, like a column PostgreSQL's grants leave
  // out, but decided per row.
  std::vector<std::string> columns;

  bool Applies(Operation op, std::string_view role) const;
  bool Reveals(std::string_view column) const;
};

struct Table {
  std::string name;
  std::string component;
  int since = 1;
  std::vector<Column> columns;
  std::vector<std::string> primary_key;
  std::vector<std::vector<std::string>> unique;  // besides the primary key
  std::vector<ForeignKey> foreign_keys;
  std::vector<Index> indexes;
  std::vector<Policy> policies;
  // Kept by a service's own SQL (auth, storage) and never reached through REST: requests and
  // embeddings treat it as unknown, and it may carry no policies.
  bool internal = false;
  // REST writes of the table rest on row locks alone (db::Access::kWriteRowLocks): every
  // trigger they fire locks what it changes. Documents say so with "writes": "row locks".
  bool row_lock_writes = false;

  const Column* FindColumn(std::string_view name) const;
  // True when the columns (in any order) are the primary key or a unique constraint.
  bool IsUniqueKey(const std::vector<std::string>& columns) const;
};

// SQL written by a component's developer for what the catalog cannot derive (data fixes,
// triggers). Applied after the derived DDL of the same version.
struct RawMigration {
  int version = 1;
  std::string sqlite;
  // The same change for PostgreSQL (triggers and functions differ between the engines); empty
  // when the SQLite text serves both.
  std::string postgres;
};

struct Component {
  std::string name;
  std::vector<std::string> tables;  // in document order
  std::vector<RawMigration> migrations;
};

// How a table reaches a related one through a foreign key, seen from `from`.
struct Relationship {
  const Table* target = nullptr;
  const ForeignKey* foreign_key = nullptr;
  bool to_one = false;  // the foreign key is on `from` (many-to-one), else on target
  // Pairs joined by equality: from.from_columns[i] = target.target_columns[i].
  std::vector<std::string> from_columns;
  std::vector<std::string> target_columns;
};

class Catalog {
 public:
  // Adds one schema document. `source` names it in error messages. Errors: 500 PGRST000 with
  // the document's fault in the message (a start-up failure, never a request's).
  Result<void> AddDocument(const nlohmann::json& document, std::string_view source);
  // Checks what spans documents (foreign key targets). Call once after the last AddDocument.
  Result<void> Finish();

  // Any table, internal ones included (for migrations).
  const Table* FindTable(std::string_view name) const;
  // A table REST may reach: nullptr for unknown and internal tables.
  const Table* FindExposedTable(std::string_view name) const;
  const std::vector<Component>& components() const { return components_; }

  // The relationships from `from` that an embedding named `name` may mean: a table name, a
  // foreign key column of `from` or a foreign key name. `hint` (after '!') narrows them by
  // foreign key name or column name, or by the target table when `name` is a column.
  std::vector<Relationship> FindRelationships(const Table& from, std::string_view name,
                                              std::string_view hint) const;

 private:
  Result<Table> ParseTable(const nlohmann::json& doc, const std::string& component,
                           std::string_view source);

  // Policies a document adds to a table of another document ("policies_for"); attached by Finish.
  struct AddedPolicies {
    std::string table;
    std::string source;
    std::vector<Policy> policies;
  };
  std::vector<AddedPolicies> added_policies_;

  std::deque<Table> tables_;  // deque: pointers stay valid as tables are added
  std::map<std::string, const Table*, std::less<>> by_name_;
  std::vector<Component> components_;
};

}  // namespace calamo::backend::catalog
