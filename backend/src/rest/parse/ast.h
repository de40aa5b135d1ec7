// What a /rest/v1 query string says, before any name is checked against the catalog.
// Plain data; nothing here depends on the database or on std::expected (the fuzz build's
// standard library lacks it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace calamo::backend::rest::parse {

// One step of a JSON path: `->key` (JSON) or `->>key` (text). A key made of digits, possibly
// negative, addresses an array element.
struct JsonStep {
  std::string key;
  bool as_text = false;
};

// A column, possibly followed by a JSON path: data->settings->>theme.
struct Field {
  std::string column;
  std::vector<JsonStep> json_path;
  bool operator==(const Field&) const = default;
};

struct SelectItem {
  enum class Kind {
    kStar,   // *
    kField,  // [alias:]field[::cast]
    kEmbed,  // [alias:]relation[!hint][!inner|!left](items)
    kCount,  // count() or, inside an embedding, a bare count
  };
  Kind kind = Kind::kStar;
  std::string alias;
  Field field;                       // kField
  std::string cast;                  // kField: "text", "integer", ...
  std::string relation;              // kEmbed
  std::string hint;                  // kEmbed: foreign key or column after '!'
  bool inner = false;                // kEmbed: !inner
  std::vector<SelectItem> children;  // kEmbed
};

enum class Operator {
  kEq,
  kNeq,
  kGt,
  kGte,
  kLt,
  kLte,
  kLike,
  kIlike,
  kIs,
  kIn,
  kCs,
  kCd,
  kOv,
  kFts,
  kPlfts,
  kPhfts,
  kWfts,
};

struct Condition {
  Field field;
  bool negated = false;
  Operator op = Operator::kEq;
  std::string value;              // the operand, unquoted; for kIs the keyword
  std::vector<std::string> list;  // kIn
  std::string language;           // fts family: the optional (config)
};

// A filter: one condition, or and()/or() of several, each possibly negated.
struct LogicNode {
  enum class Kind { kCondition, kAnd, kOr };
  Kind kind = Kind::kCondition;
  bool negated = false;
  Condition condition;
  std::vector<LogicNode> children;
};

struct OrderTerm {
  Field field;
  bool descending = false;
  enum class Nulls { kDefault, kFirst, kLast };
  Nulls nulls = Nulls::kDefault;
};

// A parameter that applies to an embedded resource: `books.chapters.limit=5` has the path
// {"books", "chapters"}. The empty path is the top-level table.
using EmbedPath = std::vector<std::string>;

struct QueryParams {
  std::optional<std::vector<SelectItem>> select;  // absent means *
  std::vector<std::pair<EmbedPath, LogicNode>> filters;
  std::vector<std::pair<EmbedPath, std::vector<OrderTerm>>> orders;
  std::vector<std::pair<EmbedPath, int64_t>> limits;
  std::vector<std::pair<EmbedPath, int64_t>> offsets;
  std::optional<std::vector<std::string>> on_conflict;
  std::optional<std::vector<std::string>> columns;
  // For procedures called with GET: every parameter that is not a reserved word, as given.
  std::vector<std::pair<std::string, std::string>> arguments;
};

}  // namespace calamo::backend::rest::parse
