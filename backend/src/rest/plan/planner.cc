/*
 * Turns a parsed request into a read, insert, update or delete plan, stopping at the first name
 * the catalog lacks or value that does not convert. A read first builds its tree of nodes from the
 * select list and only then attaches filters, order, limit and offset, because these find an
 * embedding by its name in the finished tree. Updates and deletes run the same attaching step on a
 * bare node that has just a table. Rows returned by a write are planned as a read that takes only
 * the parameters scoped to embeddings. No SQL is written or run here.
 */
#include "rest/plan/planner.h"

#include <fmt/format.h>

#include <charconv>
#include <set>

#include "catalog/values.h"
#include "common/json_input.h"

namespace calamo::backend::rest::plan {
namespace {

using catalog::Column;
using catalog::ColumnType;
using catalog::Table;
using nlohmann::json;
using parse::Operator;

// For columns named in select, filters, order and on_conflict. The name comes from the request, so
// at most 100 bytes of it go into the message.
Error UnknownColumn(const Table& t, std::string_view column) {
  return MakeError(errors::sqlstate::kUndefinedColumn,
                   fmt::format("column {}.{} does not exist", t.name, column.substr(0, 100)), "",
                   "");
}

// For columns named in a body or in the columns parameter, which are reported under a REST error
// code instead of an SQL state.
Error UnknownBodyColumn(const Table& t, std::string_view column) {
  return MakeError(errors::rest::kColumnNotFound,
                   fmt::format("Could not find the '{}' column of '{}' in the schema cache",
                               column.substr(0, 100), t.name),
                   "", "");
}

// The check behind every column named in select, a filter or order. A path needs a column stored
// as JSON; without one, any column type will do. The result points at the catalog's column and
// holds its own copy of the path.
Result<ColumnExpr> ResolveField(const Table& t, const parse::Field& field) {
  const Column* c = t.FindColumn(field.column);
  if (!c) return std::unexpected(UnknownColumn(t, field.column));
  if (!field.json_path.empty() && !catalog::IsJsonStored(c->type)) {
    return Fail(errors::sqlstate::kUndefinedOperator,
                fmt::format("operator does not exist: {} -> unknown", catalog::TypeName(c->type)),
                "", "JSON paths apply to jsonb and list columns only");
  }
  return ColumnExpr{c, field.json_path};
}

// Integers are tried first so that 42 stays exact; 1.5, or an integer too large for 64 bits, falls
// through to double. The whole text has to be consumed, so 12abc is not a number. The output is
// written only when the result is true.
bool LooksNumeric(std::string_view s, db::Value& out) {
  if (s.empty()) return false;
  int64_t i = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
  if (ec == std::errc() && p == s.data() + s.size()) {
    out = i;
    return true;
  }
  double d = 0;
  auto [p2, ec2] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec2 == std::errc() && p2 == s.data() + s.size()) {
    out = d;
    return true;
  }
  return false;
}

// An operand in the stored form of what it is compared with.
Result<db::Value> Operand(const ColumnExpr& e, std::string_view text) {
  // A plain column decides the conversion by its type, and text that does not fit it is an error.
  // The path cases below are more lenient and fall back to text.
  if (e.json_path.empty()) return catalog::ValueFromText(e.column->type, text);
  if (e.json_text()) {
    // ->> yields the member's own SQL value in SQLite (a number stays a number), so a numeric
    // operand is bound as a number to compare by value.
    db::Value n;
    if (LooksNumeric(text, n)) return n;
    return db::Value{std::string(text)};
  }
  // What remains is a path ending in ->, whose operand is JSON. The depth is checked first because
  // dumping a value recurses once per level.
  if (JsonTooDeep(text)) {
    return Fail(errors::sqlstate::kInvalidText, "invalid input syntax for type json",
                "The value is nested too deeply");
  }
  // With exceptions turned off, text that is not JSON gives a discarded value and is bound as it
  // stands. Valid JSON is written out again without blanks and with sorted keys, so { "b":1, "a":2
  // } becomes {"a":2,"b":1}.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return db::Value{std::string(text)};
  return db::Value{j.dump(-1, ' ', false, json::error_handler_t::replace)};
}

// Numbers stay numbers and strings stay strings; whatever is neither becomes JSON null.
json ValueToJson(const db::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return nullptr;
}

// Expects a column already resolved by ResolveField. Negation is left to PlanFilter, which copies
// it to the filter: neq.5 gives the operator <>, while not.eq.5 gives = inside a negated filter.
Result<Predicate> PlanPredicate(const Table& t, const ColumnExpr& e, const parse::Condition& c) {
  Predicate p;
  p.lhs = e;
  auto compare = [&](std::string op) -> Result<Predicate> {
    auto v = Operand(e, c.value);
    if (!v) return std::unexpected(v.error());
    p.kind = Predicate::Kind::kCompare;
    p.compare_op = std::move(op);
    p.values.push_back(std::move(*v));
    return p;
  };
  // False as soon as there is a path, so containment and overlap work on whole columns only.
  const bool list_column = e.json_path.empty() && catalog::IsJsonStored(e.column->type);
  switch (c.op) {
    case Operator::kEq:
      return compare("=");
    case Operator::kNeq:
      return compare("<>");
    case Operator::kGt:
      return compare(">");
    case Operator::kGte:
      return compare(">=");
    case Operator::kLt:
      return compare("<");
    case Operator::kLte:
      return compare("<=");
    // The pattern does not go through Operand, so it stays text whatever the column's type. For
    // example *x y* becomes %x y%.
    case Operator::kLike:
    case Operator::kIlike: {
      // PostgREST lets '*' stand for '%' because '%' is awkward in URLs.
      std::string pattern = c.value;
      for (auto& ch : pattern) {
        if (ch == '*') ch = '%';
      }
      p.kind = c.op == Operator::kLike ? Predicate::Kind::kLike : Predicate::Kind::kIlike;
      p.values.push_back(std::move(pattern));
      return p;
    }
    // unknown is treated like null. The last branch takes any word not tested before it as false,
    // so it relies on the parser refusing words such as maybe.
    case Operator::kIs:
      if (c.value == "null" || c.value == "unknown") {
        p.kind = Predicate::Kind::kIsNull;
      } else if (c.value == "not_null") {
        p.kind = Predicate::Kind::kIsNotNull;
      } else if (c.value == "true") {
        p.kind = Predicate::Kind::kIsTrue;
      } else {
        p.kind = Predicate::Kind::kIsFalse;
      }
      return p;
    // The list is packed into one JSON array and bound as a single value, however many items it
    // has. For data->>n the items 1 and x give [1,"x"], the number staying a number; an empty list
    // gives [].
    case Operator::kIn: {
      json list = json::array();
      for (const auto& item : c.list) {
        auto v = Operand(e, item);
        if (!v) return std::unexpected(v.error());
        list.push_back(ValueToJson(*v));
      }
      p.kind = Predicate::Kind::kIn;
      // The items come from the request and may hold invalid UTF-8, on which dump throws by
      // default. Replacing the bad bytes keeps the request going.
      p.values.push_back(list.dump(-1, ' ', false, json::error_handler_t::replace));
      return p;
    }
    case Operator::kCs:
    case Operator::kCd:
    case Operator::kOv: {
      // PostgreSQL has @> and <@ for both arrays and jsonb, but && for arrays only, hence the
      // extra refusal of ov on jsonb.
      if (!list_column || (c.op == Operator::kOv && e.column->type == ColumnType::kJsonb)) {
        return Fail(
            errors::sqlstate::kUndefinedOperator,
            fmt::format("operator does not exist: {} {} unknown", catalog::TypeName(e.column->type),
                        c.op == Operator::kCs   ? "@>"
                        : c.op == Operator::kCd ? "<@"
                                                : "&&"),
            "", "cs, cd and ov apply to list and jsonb columns");
      }
      auto v = catalog::ValueFromText(e.column->type, c.value);
      if (!v) return std::unexpected(v.error());
      // The first character of the stored text tells an array from everything else: [1] leaves the
      // flag false and {"a":1} sets it. A scalar such as 5 sets it as well, which is why jsonb
      // gets a second check for an opening brace.
      p.json_object_operand = !std::get<std::string>(*v).starts_with("[");
      if (e.column->type == ColumnType::kJsonb && p.json_object_operand &&
          !std::get<std::string>(*v).starts_with("{")) {
        return Fail(errors::sqlstate::kInvalidText,
                    "a jsonb containment operand must be an object or an array");
      }
      p.kind = c.op == Operator::kCs   ? Predicate::Kind::kContains
               : c.op == Operator::kCd ? Predicate::Kind::kContainedBy
                                       : Predicate::Kind::kOverlaps;
      p.values.push_back(std::move(*v));
      return p;
    }
    case Operator::kFts:
    case Operator::kPlfts:
    case Operator::kPhfts:
    case Operator::kWfts: {
      // A ->> path counts as text, whatever the type of the column it starts from.
      if (e.column->type != ColumnType::kText && !e.json_text()) {
        return Fail(errors::sqlstate::kUndefinedOperator,
                    "text search applies to text columns only");
      }
      p.kind = Predicate::Kind::kTextSearch;
      // A phrase stays in one piece because its word order matters; the other three operators are
      // split into words.
      if (c.op == Operator::kPhfts) {
        p.values.push_back(c.value);
      } else {
        // Words only: the query syntax's operators and prefixes are read as separators.
        std::string word;
        // Drops the connecting words in lower case only, and skips the empty word left between two
        // separators.
        auto flush = [&] {
          if (!word.empty() && word != "or" && word != "and") p.values.push_back(word);
          word.clear();
        };
        // Bytes from 0x80 up count as letters, which keeps multi-byte UTF-8 characters whole. The
        // cast is needed because isalnum is undefined for negative values. As an example, "red-hot
        // & cold" gives red, hot and cold.
        for (char ch : c.value) {
          if (std::isalnum(static_cast<unsigned char>(ch)) ||
              static_cast<unsigned char>(ch) >= 0x80 || ch == '_') {
            word.push_back(ch);
          } else {
            flush();
          }
        }
        // The last word has no separator after it to push it out.
        flush();
      }
      // Text made up of separators or connecting words alone, such as "& and", ends up here.
      if (p.values.empty())
        return Fail(errors::sqlstate::kInvalidText, "text search needs at least one word");
      (void)t;
      return p;
    }
  }
  // Reached only by an operator the switch does not list.
  return Fail(errors::rest::kBadQuery, "unsupported operator");
}

// Follows the parsed tree one to one. Every level resolves its names against the same node, so a
// condition deep inside an or sees the same columns and embeddings as a top-level one. The first
// child that fails ends the whole filter.
Result<Filter> PlanFilter(const ReadNode& node, const parse::LogicNode& n) {
  Filter f;
  f.negated = n.negated;
  if (n.kind != parse::LogicNode::Kind::kCondition) {
    f.kind = n.kind == parse::LogicNode::Kind::kAnd ? Filter::Kind::kAnd : Filter::Kind::kOr;
    for (const auto& child : n.children) {
      auto cf = PlanFilter(node, child);
      if (!cf) return std::unexpected(cf.error());
      f.children.push_back(std::move(*cf));
    }
    return f;
  }
  const auto& c = n.condition;
  // A real column wins over an embedding of the same name, and a JSON path rules the embedding
  // out.
  if (!node.table->FindColumn(c.field.column) && c.field.json_path.empty() &&
      c.op == Operator::kIs && (c.value == "null" || c.value == "not_null")) {
    // books=is.null / books=not.is.null: rows without (or with) a match in an embedding.
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (node.children[i].key == c.field.column) {
        f.kind = Filter::Kind::kEmbedPresent;
        f.embed = i;
        // The filter means "has a match", so is.null has to negate it and a not turns that around:
        // is.null gives true, not.is.null false, is.not_null false and not.is.not_null true.
        f.negated = (c.value == "null") != c.negated;
        return f;
      }
    }
  }
  // A name that matched no embedding also gets here and is then reported as an unknown column.
  auto e = ResolveField(*node.table, c.field);
  if (!e) return std::unexpected(e.error());
  auto p = PlanPredicate(*node.table, *e, c);
  if (!p) return std::unexpected(p.error());
  f.kind = Filter::Kind::kPredicate;
  // For a single condition the parser keeps the negation on the condition, so its flag replaces
  // the one copied from the node above.
  f.negated = c.negated;
  f.predicate = std::move(*p);
  return f;
}

// The JSON name of a field without an alias: the last step of its path, so settings->>theme is
// returned as theme.
std::string JsonKeyOf(const parse::Field& f) {
  return f.json_path.empty() ? f.column : f.json_path.back().key;
}

// Folds the accepted spellings into the few names the plan uses: int4 and int8 both become
// integer. Matching is exact and in lower case, an empty cast means none, and any other name is an
// error.
Result<std::string> PlanCast(std::string_view cast) {
  if (cast.empty()) return std::string();
  if (cast == "text" || cast == "varchar") return std::string("text");
  if (cast == "int" || cast == "int4" || cast == "integer" || cast == "int8" || cast == "bigint") {
    return std::string("integer");
  }
  if (cast == "numeric" || cast == "float8" || cast == "real" || cast == "float4") {
    return std::string("numeric");
  }
  if (cast == "boolean" || cast == "bool") return std::string("boolean");
  if (cast == "json" || cast == "jsonb") return std::string("json");
  return Fail(errors::sqlstate::kUndefinedType, fmt::format("type \"{}\" does not exist", cast));
}

// Builds the node for one table and calls itself for each embedding, passing embedded as true. The
// node's key, relationship and inner flag are left for the caller to fill in, since they describe
// how the parent reaches it. Recursion goes as deep as the select list, whose nesting the parser
// limits.
Result<ReadNode> BuildNode(const catalog::Catalog& catalog, const Table& table,
                           const std::vector<parse::SelectItem>& items, bool embedded) {
  ReadNode node;
  node.table = &table;
  for (const auto& item : items) {
    switch (item.kind) {
      case parse::SelectItem::Kind::kStar:
        // A star means the table's own columns in catalog order; embeddings have to be named.
        for (const auto& c : table.columns) {
          OutputField f;
          f.key = c.name;
          f.expr.column = &c;
          node.fields.push_back(std::move(f));
        }
        break;
      case parse::SelectItem::Kind::kCount:
        node.fields.push_back(OutputField{
            OutputField::Kind::kCount, item.alias.empty() ? "count" : item.alias, {}, "", 0});
        break;
      case parse::SelectItem::Kind::kField: {
        // The parser delivers comments(count) as a plain field. It becomes a row count only inside
        // an embedding, without path or cast, and when the table has no column called count; at
        // the top level it is looked up like any other column.
        if (embedded && item.field.column == "count" && item.field.json_path.empty() &&
            item.cast.empty() && !table.FindColumn("count")) {
          node.fields.push_back(OutputField{
              OutputField::Kind::kCount, item.alias.empty() ? "count" : item.alias, {}, "", 0});
          break;
        }
        auto e = ResolveField(table, item.field);
        if (!e) return std::unexpected(e.error());
        auto cast = PlanCast(item.cast);
        if (!cast) return std::unexpected(cast.error());
        OutputField f;
        f.key = item.alias.empty() ? JsonKeyOf(item.field) : item.alias;
        f.expr = std::move(*e);
        f.cast = *cast;
        node.fields.push_back(std::move(f));
        break;
      }
      case parse::SelectItem::Kind::kEmbed: {
        // The hint narrows the search. Exactly one relationship has to remain: none and several
        // are separate errors.
        auto rels = catalog.FindRelationships(table, item.relation, item.hint);
        if (rels.empty()) {
          return Fail(errors::rest::kNoRelationship,
                      fmt::format("Could not find a relationship between '{}' and '{}' in the "
                                  "schema cache",
                                  table.name, item.relation),
                      fmt::format("Searched for a foreign key relationship between '{}' and '{}'"
                                  "{} in the schema 'public', but no matches were found.",
                                  table.name, item.relation,
                                  item.hint.empty() ? "" : " using the hint '" + item.hint + "'"),
                      "");
        }
        if (rels.size() > 1) {
          std::vector<std::string> options;
          for (const auto& r : rels) {
            // Each suggestion can be pasted into select as it is, for example
            // people!books_author_id_fkey.
            options.push_back(fmt::format("'{}!{}'", item.relation, r.foreign_key->name));
          }
          return Fail(errors::rest::kAmbiguousEmbedding,
                      fmt::format("Could not embed because more than one relationship was found "
                                  "for '{}' and '{}'",
                                  table.name, item.relation),
                      "",
                      fmt::format("Try changing '{}' to one of the following: {}. Find the "
                                  "desired relationship in the 'details' key.",
                                  item.relation, fmt::join(options, ", ")));
        }
        auto child = BuildNode(catalog, *rels[0].target, item.children, true);
        if (!child) return std::unexpected(child.error());
        child->key = item.alias.empty() ? item.relation : item.alias;
        child->relationship = rels[0];
        child->inner = item.inner;
        // A count gives one number for all matching rows, so it cannot stand beside fields or
        // embeddings that give a value per row. comments(count) passes; comments(count,id) does
        // not.
        const bool has_count =
            std::any_of(child->fields.begin(), child->fields.end(),
                        [](const OutputField& f) { return f.kind == OutputField::Kind::kCount; });
        if (has_count) {
          if (child->fields.size() != 1 || !child->children.empty()) {
            return Fail(errors::rest::kBadQuery,
                        fmt::format("failed to parse select parameter ({})", item.relation),
                        "count cannot be combined with other columns in an embedding");
          }
          child->count_only = true;
        }
        // This has to come before the child is moved: it copies the child's key and takes the
        // present size as the index the child is about to get. The first embedding finds no
        // children yet and gets index 0.
        node.fields.push_back(
            OutputField{OutputField::Kind::kEmbed, child->key, {}, "", node.children.size()});
        node.children.push_back(std::move(*child));
        break;
      }
    }
  }
  return node;
}

// Walks one embedding down for each segment; an empty path gives the root. The pointer leads into
// the tree's own vectors, so it holds only while no children are added or moved.
Result<ReadNode*> FindNode(ReadNode& root, const parse::EmbedPath& path) {
  ReadNode* node = &root;
  for (const auto& seg : path) {
    ReadNode* next = nullptr;
    for (auto& c : node->children) {
      if (c.key == seg) {
        next = &c;
        break;
      }
    }
    // An embedding can also be addressed by its table when it has an alias: with
    // parts:chapters(title), both parts.order and chapters.order find it. Aliases and keys are
    // tried first, and among several embeddings of one table the first is taken.
    if (!next) {
      for (auto& c : node->children) {
        if (c.relationship.target && c.relationship.target->name == seg) {
          next = &c;
          break;
        }
      }
    }
    if (!next) {
      return Fail(
          errors::rest::kNotEmbedded,
          fmt::format("'{}' is not an embedded resource in this request", seg), "",
          fmt::format("Verify that '{}' is included in the 'select' query parameter.", seg));
    }
    node = next;
  }
  return node;
}

// Which of the scoped parameters a tree takes: a write's target rows take the top-level ones,
// the representation it returns takes those of its embeddings.
enum class Scope { kAll, kTopLevel, kEmbedded };

// Needs the finished tree, since both paths and is.null filters look at a node's children. On an
// error the tree is left partly filled, and the callers then drop the plan.
Result<void> ApplyScoped(ReadNode& root, const parse::QueryParams& q, Scope scope) {
  // Skipping comes before the lookup. A write's target has no children, so looking up chapters
  // there would fail instead of leaving chapters.order to the returned representation.
  auto skip = [&](const parse::EmbedPath& path) {
    return (scope == Scope::kTopLevel && !path.empty()) ||
           (scope == Scope::kEmbedded && path.empty());
  };
  auto target = [&](const parse::EmbedPath& path) -> Result<ReadNode*> {
    return FindNode(root, path);
  };
  for (const auto& [path, tree] : q.filters) {
    if (skip(path)) continue;
    auto node = target(path);
    if (!node) return std::unexpected(node.error());
    auto f = PlanFilter(**node, tree);
    if (!f) return std::unexpected(f.error());
    (*node)->filters.push_back(std::move(*f));
  }
  // A later order for the same node replaces the earlier one, whereas filters add up.
  for (const auto& [path, terms] : q.orders) {
    if (skip(path)) continue;
    auto node = target(path);
    if (!node) return std::unexpected(node.error());
    (*node)->order.clear();
    for (const auto& t : terms) {
      auto e = ResolveField(*(*node)->table, t.field);
      if (!e) return std::unexpected(e.error());
      (*node)->order.push_back(OrderItem{std::move(*e), t.descending, t.nulls});
    }
  }
  // The last limit given for a node stands, and the same goes for offsets.
  for (const auto& [path, n] : q.limits) {
    if (skip(path)) continue;
    auto node = target(path);
    if (!node) return std::unexpected(node.error());
    (*node)->limit = n;
  }
  for (const auto& [path, n] : q.offsets) {
    if (skip(path)) continue;
    auto node = target(path);
    if (!node) return std::unexpected(node.error());
    (*node)->offset = n;
  }
  return {};
}

// Keeps the order of first mention and drops repeats, so a,b,a gives a and b. An INSERT that lists
// a column twice is refused by the database.
Result<std::vector<const Column*>> NamedColumns(const Table& t,
                                                const std::vector<std::string>& names) {
  std::vector<const Column*> out;
  for (const auto& n : names) {
    const Column* c = t.FindColumn(n);
    if (!c) return std::unexpected(UnknownBodyColumn(t, n));
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

}  // namespace

// The parser has already chosen the HTTP status and code, and both pass through unchanged.
Error FromParseError(const parse::ParseError& e) {
  return Error{e.http_status, e.code, e.message, e.details, ""};
}

// With for_write set, the top-level filters, order, limit and offset are left out, as they belong
// to the write itself. A range is applied regardless of that flag.
Result<ReadPlan> PlanRead(const catalog::Catalog& catalog, const Table& table,
                          const parse::QueryParams& query,
                          const std::optional<parse::RowRange>& range, bool for_write) {
  // Static, so the reference below can bind to either list without copying it.
  static const std::vector<parse::SelectItem> kStar = {parse::SelectItem{}};
  const auto& items = query.select ? *query.select : kStar;
  ReadPlan plan;
  auto root = BuildNode(catalog, table, items, false);
  if (!root) return std::unexpected(root.error());
  plan.root = std::move(*root);
  // Embeddings are fields too, so count() has to be the one and only item of the select list, not
  // just the only column.
  for (const auto& f : plan.root.fields) {
    if (f.kind == OutputField::Kind::kCount) {
      if (plan.root.fields.size() != 1) {
        return Fail(errors::rest::kBadQuery, "failed to parse select parameter (count())",
                    "count() cannot be combined with other columns");
      }
      plan.aggregate_count = true;
    }
  }
  CALAMO_TRY(ApplyScoped(plan.root, query, for_write ? Scope::kEmbedded : Scope::kAll));
  // A range works on top of the query's own window: offsets add up and the smaller limit wins.
  // With limit=25&offset=20, the range 10-19 gives offset 30 and limit 10; an open range leaves
  // the limit at 25.
  if (range) {
    plan.root.offset = plan.root.offset.value_or(0) + range->offset;
    if (range->limit) {
      plan.root.limit = plan.root.limit ? std::min(*plan.root.limit, *range->limit) : *range->limit;
    }
  }
  return plan;
}

// Gives every row the same columns in the same order: first those of the payload, then those
// filled in by default. Values are matched to columns by position alone, so both lists have to
// grow in step.
Result<InsertPlan> PlanInsert(const Table& table, const parse::QueryParams& query,
                              const parse::Preferences& prefer, const json& body,
                              const Access& access) {
  if (!body.is_object() && !body.is_array()) {
    return Fail(errors::rest::kBadBody, "Empty or invalid json",
                "The body must be a JSON object or "
                "an array of objects");
  }
  // From here on a single object is a batch of one row. An empty array passes and gives a plan
  // without rows.
  const json rows = body.is_array() ? body : json::array({body});
  for (const auto& r : rows) {
    if (!r.is_object()) {
      return Fail(errors::rest::kBadBody, "Empty or invalid json",
                  "Every row must be a JSON object");
    }
  }
  InsertPlan plan;
  plan.table = &table;
  std::vector<std::string> names;
  // The columns parameter decides alone when it is present, and body keys it does not name are
  // ignored. Otherwise the columns are the union of the keys of all rows: [{"a":1},{"b":2}] gives
  // a and b, and each row then lacks one.
  if (query.columns) {
    names = *query.columns;
  } else {
    std::set<std::string> seen;
    for (const auto& r : rows) {
      for (const auto& [k, v] : r.items()) {
        if (seen.insert(k).second) names.push_back(k);
      }
    }
  }
  auto payload = NamedColumns(table, names);
  if (!payload) return std::unexpected(payload.error());
  plan.columns = *payload;
  // Columns outside the payload that have a default get it from the backend, so a UUID, a time
  // or the caller's id is filled in the same way whichever database runs the statement.
  std::vector<const Column*> defaulted;
  for (const auto& c : table.columns) {
    // Columns are compared by address, which works because both sides point at the table's own
    // column entries.
    if (c.default_value.kind != catalog::DefaultKind::kNone &&
        std::find(plan.columns.begin(), plan.columns.end(), &c) == plan.columns.end()) {
      defaulted.push_back(&c);
    }
  }
  for (const auto& r : rows) {
    std::vector<db::Value> values;
    for (const Column* c : plan.columns) {
      auto it = r.find(c->name);
      // The row lacks a column that another row or the columns parameter named. It becomes null
      // unless the client asked for defaults; an explicit JSON null does not come this way and is
      // converted like any other value.
      if (it == r.end()) {
        if (prefer.missing_default) {
          auto v = catalog::DefaultValue(*c, access.uid);
          if (!v) return std::unexpected(v.error());
          values.push_back(std::move(*v));
        } else {
          values.push_back(db::Null{});
        }
        continue;
      }
      auto v = catalog::ValueFromJson(c->type, *it);
      if (!v) return std::unexpected(v.error());
      values.push_back(std::move(*v));
    }
    // Asked for again in every row, so a generated value is not shared by the whole batch. These
    // values follow the payload's, matching the order in which the columns are joined at the end.
    for (const Column* c : defaulted) {
      auto v = catalog::DefaultValue(*c, access.uid);
      if (!v) return std::unexpected(v.error());
      values.push_back(std::move(*v));
    }
    plan.rows.push_back(std::move(values));
  }
  if (prefer.resolution != parse::Preferences::Resolution::kNone) {
    plan.conflict = prefer.resolution == parse::Preferences::Resolution::kMergeDuplicates
                        ? InsertPlan::Conflict::kMerge
                        : InsertPlan::Conflict::kIgnore;
    // Without on_conflict, the primary key decides what counts as a duplicate.
    plan.conflict_columns = query.on_conflict ? *query.on_conflict : table.primary_key;
    for (const auto& n : plan.conflict_columns) {
      if (!table.FindColumn(n)) return std::unexpected(UnknownColumn(table, n));
    }
    // ON CONFLICT needs a unique key on these columns, so a wrong set is refused before any
    // statement is made.
    if (!table.IsUniqueKey(plan.conflict_columns)) {
      return Fail(errors::sqlstate::kNoConflictTarget,
                  "there is no unique or exclusion constraint matching the ON CONFLICT "
                  "specification");
    }
    // Copied before the defaulted columns are appended. A merge therefore overwrites only what the
    // payload names, and an existing row keeps its values in the columns filled by default.
    plan.update_columns = plan.columns;
  }
  plan.columns.insert(plan.columns.end(), defaulted.begin(), defaulted.end());
  return plan;
}

// Converts every body member before looking at the query, so a bad body is reported ahead of a bad
// filter. Columns that the body does not mention are left out of the set list and get no default.
Result<UpdatePlan> PlanUpdate(const catalog::Catalog& catalog, const Table& table,
                              const parse::QueryParams& query, const json& body) {
  (void)catalog;
  if (!body.is_object()) {
    return Fail(errors::rest::kBadBody, "Empty or invalid json", "The body must be a JSON object");
  }
  UpdatePlan plan;
  plan.table = &table;
  for (const auto& [k, v] : body.items()) {
    const Column* c = table.FindColumn(k);
    if (!c) return std::unexpected(UnknownBodyColumn(table, k));
    auto value = catalog::ValueFromJson(c->type, v);
    if (!value) return std::unexpected(value.error());
    plan.set.emplace_back(c, std::move(*value));
  }
  // The target needs just its table: it chooses rows and returns nothing, so no select list is
  // planned for it.
  plan.target.table = &table;
  CALAMO_TRY(ApplyScoped(plan.target, query, Scope::kTopLevel));
  return plan;
}

// The row choice works as for an update. Parameters scoped to an embedding are passed over here
// without an error.
Result<DeletePlan> PlanDelete(const catalog::Catalog& catalog, const Table& table,
                              const parse::QueryParams& query) {
  (void)catalog;
  DeletePlan plan;
  plan.table = &table;
  plan.target.table = &table;
  CALAMO_TRY(ApplyScoped(plan.target, query, Scope::kTopLevel));
  return plan;
}

}  // namespace calamo::backend::rest::plan
