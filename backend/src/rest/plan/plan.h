// A request after its names were checked against the catalog and its values converted to their
// stored form: plain data that a SQL renderer (one per database) turns into statements.
// Pointers refer into the catalog, which outlives every plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "catalog/catalog.h"
#include "db/database.h"
#include "rest/parse/ast.h"

namespace calamo::backend::rest::plan {

// Who runs the statement, for the access policies.
struct Access {
  std::string role;     // "anon", "authenticated", "service_role"
  std::string uid;      // empty unless signed in
  bool bypass = false;  // the service role: no policies
};

// A column of the node's table, possibly followed by a JSON path.
struct ColumnExpr {
  const catalog::Column* column = nullptr;
  std::vector<parse::JsonStep> json_path;
  // The operand type of the expression: the column's own, or for a path ending in ->> text
  // whose comparisons follow the operand (numbers compare as numbers).
  bool json_text() const { return !json_path.empty() && json_path.back().as_text; }
};

struct Predicate {
  enum class Kind {
    kCompare,  // lhs <op> value
    kLike,     // case-sensitive pattern (PostgreSQL LIKE with % and _)
    kIlike,    // case-insensitive pattern
    kIsNull,
    kIsNotNull,
    kIsTrue,
    kIsFalse,
    kIn,        // value: JSON array of the list's stored values
    kContains,  // value: JSON array or object
    kContainedBy,
    kOverlaps,
    kTextSearch,  // values: the words (or one phrase) that must all occur
  };
  Kind kind = Kind::kCompare;
  ColumnExpr lhs;
  std::string compare_op;  // "=", "<>", "<", "<=", ">", ">=" for kCompare
  std::vector<db::Value> values;
  bool json_object_operand = false;  // kContains/kContainedBy on a jsonb object
};

struct Filter {
  enum class Kind { kPredicate, kAnd, kOr, kEmbedPresent };
  Kind kind = Kind::kPredicate;
  bool negated = false;
  Predicate predicate;
  std::vector<Filter> children;
  size_t embed = 0;  // kEmbedPresent: index into the node's children
};

struct OrderItem {
  ColumnExpr expr;
  bool descending = false;
  parse::OrderTerm::Nulls nulls = parse::OrderTerm::Nulls::kDefault;
};

struct OutputField {
  enum class Kind { kColumn, kEmbed, kCount };
  Kind kind = Kind::kColumn;
  std::string key;   // the JSON member name
  ColumnExpr expr;   // kColumn
  std::string cast;  // kColumn: "text", "integer", "numeric", "boolean", "json" or empty
  size_t child = 0;  // kEmbed, or kCount inside an embedding: index into children; top-level
                     // kCount counts the node's own rows
};

struct ReadNode {
  const catalog::Table* table = nullptr;
  std::string key;                     // the member name in the parent (alias or relation)
  catalog::Relationship relationship;  // how the parent reaches this node (not for the root)
  bool inner = false;                  // !inner: parent rows need at least one match
  bool count_only = false;             // relation(count)
  std::vector<OutputField> fields;
  std::vector<ReadNode> children;
  std::vector<Filter> filters;  // all must hold
  std::vector<OrderItem> order;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};

struct ReadPlan {
  ReadNode root;
  bool count_total = false;      // Prefer: count=exact
  bool single = false;           // single-object Accept
  bool aggregate_count = false;  // select=count(): one row with the number of rows
};

struct InsertPlan {
  const catalog::Table* table = nullptr;
  std::vector<const catalog::Column*> columns;
  std::vector<std::vector<db::Value>> rows;  // one value per column
  enum class Conflict { kError, kMerge, kIgnore };
  Conflict conflict = Conflict::kError;
  std::vector<std::string> conflict_columns;
  std::vector<const catalog::Column*> update_columns;  // kMerge: the payload's columns
};

struct UpdatePlan {
  const catalog::Table* table = nullptr;
  std::vector<std::pair<const catalog::Column*, db::Value>> set;
  ReadNode target;  // filters, order and limit choosing the rows (fields unused)
};

struct DeletePlan {
  const catalog::Table* table = nullptr;
  ReadNode target;
};

}  // namespace calamo::backend::rest::plan
