#include "rest/sql/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "catalog/migrations.h"
#include "catalog/quote.h"

// Dialect traps of SQLite, each worked around where it bites:
//  - JSON produced by a subquery loses its "is JSON" mark, so json_object() would embed it as a
//    string: every nested object or array is wrapped in json().
//  - json_object() takes at most 127 arguments: wide rows are built in chunks with json_set().
//  - LIKE ignores ASCII case: PostgreSQL's case-sensitive LIKE becomes GLOB.
//  - NULLs sort first ascending (PostgreSQL: last): NULLS FIRST/LAST is always spelled out.
//  - RETURNING cannot feed a subquery: a write returns rowids, and one SELECT builds the body.
//  - json_group_array() has no ORDER BY (before 3.44): it aggregates a subquery that is ordered
//    and limited, which SQLite does not flatten, so rows keep that order.
//  - Building JSON is slow: json_object() per row and json_group_array() (which parses each
//    object again) cost several times the read itself on a large answer. A read's top level
//    therefore answers its rows as they are and WriteRowsJson writes them; nested values
//    (embeds, JSON columns, booleans, numbers that may be REAL) are still JSON text made here.
//    PostgreSQL's read does the same (its json_agg costs as much), with to_json for the values
//    that are not text or integers.
//  - INSERT ... SELECT ... ON CONFLICT needs a WHERE in the SELECT to parse.
//  - Policy expressions name columns unqualified; they are only ever placed where their own
//    table is the innermost FROM, so json_each()'s columns (key, value, id ...) never shadow.
//
// PostgreSQL (migrations.cc has its stored forms: jsonb for JSON and lists, booleans, the rest
// as on SQLite, plus a `rowid` column on every table) takes the same statements with these
// differences: json_build_object/json_agg (ORDER BY inside the aggregate) in place of the json_
// functions, jsonb operators for paths and lists, LIKE as it is, true/false for 1/0, and
// parameters whose type cannot be inferred are cast.
namespace calamo::backend::rest::sql {
namespace {

using catalog::ColumnType;
using catalog::Operation;
using catalog::QuoteIdentifier;
using plan::Filter;
using plan::OutputField;
using plan::Predicate;
using plan::ReadNode;

constexpr size_t kPairsPerJsonCall = 60;

class Renderer {
 public:
  Renderer(const plan::Access& access, db::Dialect dialect) : access_(access), dialect_(dialect) {}

  std::string Param(db::Value v) {
    params_.push_back(std::move(v));
    return db::Placeholder(dialect_, static_cast<int>(params_.size()));
  }
  // A parameter in a place that tells PostgreSQL nothing about its type.
  std::string TextParam(db::Value v) {
    std::string p = Param(std::move(v));
    return pg() ? fmt::format("CAST({} AS TEXT)", p) : p;
  }
  std::string JsonParam(std::string json) {
    std::string p = Param(std::move(json));
    return pg() ? fmt::format("CAST({} AS JSONB)", p) : p;
  }

  bool pg() const { return dialect_ == db::Dialect::kPostgres; }
  // A list or JSON operand as JSON text (numbers arrive as numbers).
  static std::string JsonText(const db::Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
    return "null";
  }
  std::string True() const { return pg() ? "true" : "1"; }
  std::string False() const { return pg() ? "false" : "0"; }

  // The JSON array of a statement's rows, in the order `order_sql` (an expression) gives.
  std::string Aggregate(const std::string& value, const std::string& order_sql) const {
    if (pg()) {
      return fmt::format("coalesce(json_agg({} ORDER BY {}), '[]'::json)", value, order_sql);
    }
    return fmt::format("coalesce(json_group_array(json({})), '[]')", value);
  }

  // The element rows of a JSON array parameter: columns `value` (text) and `n` (position).
  std::string Elements(const std::string& json_param) const {
    if (pg()) {
      return fmt::format("jsonb_array_elements_text(CAST({} AS JSONB)) WITH ORDINALITY",
                         json_param);
    }
    return fmt::format("json_each({})", json_param);
  }
  // The column's type in PostgreSQL, for casts of values that travel as text.
  static std::string_view PgType(catalog::ColumnType t) { return catalog::PostgresType(t); }
  static std::string_view PgType(const plan::ColumnExpr& e) {
    if (e.json_path.empty()) return PgType(e.column->type);
    return e.json_text() ? "TEXT" : "JSONB";
  }

  std::string NewAlias() { return fmt::format("t{}", next_alias_++); }

  Statement Finish(std::string sql) {
    Statement st;
    st.sql = std::move(sql);
    st.params = std::move(params_);
    return st;
  }

  // The OR of the policies of `op` for the caller's role; `check` takes the policies' check
  // expressions (their using when they have none). No policy means no row.
  std::string Policy(const catalog::Table& table, Operation op, bool check) {
    if (access_.bypass) return True();
    std::vector<std::string> ors;
    for (const auto& p : table.policies) {
      if (!p.Applies(op, access_.role)) continue;
      const auto& e = check ? (p.check_expr ? p.check_expr : p.using_expr) : p.using_expr;
      if (!e) continue;
      ors.push_back("(" + PolicySql(*e) + ")");
    }
    if (ors.empty()) return False();
    return fmt::format("({})", fmt::join(ors, " OR "));
  }

  std::string PolicySql(const catalog::PolicyExpression& e) {
    std::string sql;
    for (const auto& piece : e.pieces) {
      switch (piece.kind) {
        case catalog::PolicyExpression::PieceKind::kSql:
          sql += piece.sql;
          break;
        case catalog::PolicyExpression::PieceKind::kUid:
          sql += Uid();
          break;
        case catalog::PolicyExpression::PieceKind::kRole:
          sql += Role();
          break;
      }
    }
    return sql;
  }

  // A column of a row of `table` read under `alias`, as the caller may see it: null on rows
  // where none of the select policies that reveal it holds (see catalog::Policy::columns).
  // Every read of a value (output, filter, order) goes through here, so a hidden value can
  // neither be shown nor probed. The policies are evaluated in a subquery over the row itself,
  // where their unqualified names can only mean the table's columns.
  std::string Column(const catalog::Table& table, const std::string& alias,
                     const catalog::Column& c) {
    std::string plain = Stored(c, alias + "." + QuoteIdentifier(c.name));
    if (access_.bypass) return plain;
    bool everywhere = true;
    std::vector<std::string> ors;
    for (const auto& p : table.policies) {
      if (!p.Applies(Operation::kSelect, access_.role) || !p.using_expr) continue;
      if (p.Reveals(c.name)) {
        ors.push_back("(" + PolicySql(*p.using_expr) + ")");
      } else {
        everywhere = false;
      }
    }
    if (everywhere) return plain;
    if (ors.empty()) return pg() ? fmt::format("CAST(NULL AS {})", PgType(c.type)) : "NULL";
    return fmt::format(
        "(CASE WHEN EXISTS (SELECT 1 FROM {0} AS calamo_col WHERE calamo_col.rowid = {1}.rowid "
        "AND ({2})) THEN {3} END)",
        QuoteIdentifier(table.name), alias, fmt::join(ors, " OR "), plain);
  }

  // A stored value of `c` as its text: compressed columns are unpacked on SQLite
  // (db/packed_text.h; PostgreSQL compresses them itself).
  std::string Stored(const catalog::Column& c, const std::string& sql) const {
    return c.compressed && !pg() ? fmt::format("calamo_unpack({})", sql) : sql;
  }
  // A value of `c` as it is stored: compressed columns are packed on SQLite.
  std::string ToStore(const catalog::Column& c, const std::string& sql) const {
    return c.compressed && !pg() ? fmt::format("calamo_pack({})", sql) : sql;
  }

  std::string Expr(const catalog::Table& table, const std::string& alias,
                   const plan::ColumnExpr& e) {
    std::string base = Column(table, alias, *e.column);
    if (e.json_path.empty()) return base;
    if (pg()) {
      // One -> (or ->> for the last text step) per step; an integer step indexes arrays,
      // counting from the end when negative.
      std::string out = base;
      for (size_t i = 0; i < e.json_path.size(); ++i) {
        const std::string& k = e.json_path[i].key;
        const bool index = !k.empty() && k.find_first_not_of("-0123456789") == std::string::npos &&
                           k.find('-', 1) == std::string::npos && k != "-" && k.size() < 10;
        const bool last_text = i + 1 == e.json_path.size() && e.json_text();
        out = fmt::format("({} {} {})", out, last_text ? "->>" : "->",
                          index ? fmt::format("CAST({} AS INTEGER)", Param(k))
                                : fmt::format("CAST({} AS TEXT)", Param(k)));
      }
      return out;
    }
    std::string path = "$";
    for (const auto& step : e.json_path) {
      const std::string& k = step.key;
      const bool index = !k.empty() && k.find_first_not_of("-0123456789") == std::string::npos &&
                         k.find('-', 1) == std::string::npos && k != "-";
      if (index) {
        path += k[0] == '-' ? fmt::format("[#{}]", k) : fmt::format("[{}]", k);
      } else {
        path += ".\"" + k + "\"";
      }
    }
    return fmt::format("({} {} {})", base, e.json_text() ? "->>" : "->", Param(path));
  }

  std::string BooleanJson(const std::string& x) {
    return fmt::format(
        "json(CASE WHEN {0} IS NULL THEN NULL WHEN {0} THEN 'true' ELSE 'false' "
        "END)",
        x);
  }

  std::string OutputColumn(const catalog::Table& table, const std::string& alias,
                           const OutputField& f) {
    const std::string x = Expr(table, alias, f.expr);
    if (pg()) {
      // json_build_object answers each stored type in its JSON form already.
      if (f.cast == "text") return fmt::format("CAST({} AS TEXT)", x);
      if (f.cast == "integer") return fmt::format("CAST({} AS BIGINT)", x);
      if (f.cast == "numeric") return fmt::format("CAST({} AS DOUBLE PRECISION)", x);
      if (f.cast == "boolean") return fmt::format("CAST({} AS BOOLEAN)", x);
      if (f.cast == "json") {
        return PgType(f.expr) == "JSONB" ? x : fmt::format("to_jsonb({})", x);
      }
      return x;
    }
    if (f.cast == "text") return fmt::format("CAST({} AS TEXT)", x);
    if (f.cast == "integer") return fmt::format("CAST({} AS INTEGER)", x);
    if (f.cast == "numeric") return fmt::format("CAST({} AS REAL)", x);
    if (f.cast == "boolean") return BooleanJson(x);
    if (f.cast == "json") return fmt::format("json({})", x);
    if (!f.expr.json_path.empty()) return f.expr.json_text() ? x : fmt::format("json({})", x);
    if (f.expr.column->type == ColumnType::kBoolean) return BooleanJson(x);
    if (catalog::IsJsonStored(f.expr.column->type)) return fmt::format("json({})", x);
    return x;
  }

  // A root field of a SQLite read that answers its rows as they are: its column, and whether
  // that column is JSON text (see RowFields). Numbers that may be REAL are formatted here by
  // json_quote(), so they read exactly as json_object() writes them.
  std::pair<std::string, bool> FieldColumn(const ReadNode& node, const std::string& alias,
                                           const OutputField& f) {
    if (pg()) return PgFieldColumn(node, alias, f);
    if (f.kind == OutputField::Kind::kEmbed)
      return {EmbedValue(node.children[f.child], alias), true};
    if (f.kind == OutputField::Kind::kCount) return {"count(*)", false};
    const std::string x = Expr(*node.table, alias, f.expr);
    if (f.cast == "text") return {fmt::format("CAST({} AS TEXT)", x), false};
    if (f.cast == "integer") return {fmt::format("CAST({} AS INTEGER)", x), false};
    if (f.cast == "numeric") return {fmt::format("json_quote(CAST({} AS REAL))", x), true};
    if (f.cast == "boolean") return {BooleanJson(x), true};
    if (f.cast == "json") return {fmt::format("json({})", x), true};
    if (!f.expr.json_path.empty()) {
      return {(f.expr.json_text() ? "json_quote(" : "json(") + x + ")", true};
    }
    const ColumnType type = f.expr.column->type;
    if (type == ColumnType::kBoolean) return {BooleanJson(x), true};
    if (catalog::IsJsonStored(type)) return {fmt::format("json({})", x), true};
    if (type == ColumnType::kNumeric) return {fmt::format("json_quote({})", x), true};
    return {x, false};
  }

  // The same on PostgreSQL. json_build_object writes text as a JSON string escaped as
  // RowsJsonWriter escapes it, and integers as their digits: those travel as they are. Every
  // other value (nested JSON, booleans, doubles, jsonb) is turned into its JSON text here by
  // to_json, the function json_build_object applies to each value itself.
  std::pair<std::string, bool> PgFieldColumn(const ReadNode& node, const std::string& alias,
                                             const OutputField& f) {
    if (f.kind == OutputField::Kind::kEmbed)
      return {fmt::format("CAST({} AS TEXT)", EmbedValue(node.children[f.child], alias)), true};
    if (f.kind == OutputField::Kind::kCount) return {"count(*)", false};
    const std::string x = OutputColumn(*node.table, alias, f);
    std::string_view type;
    if (f.cast == "text") {
      type = "TEXT";
    } else if (f.cast == "integer") {
      type = "BIGINT";
    } else if (f.cast.empty()) {
      type = PgType(f.expr);
    }
    if (type == "TEXT" || type == "INTEGER" || type == "BIGINT") return {x, false};
    return {fmt::format("CAST(to_json({}) AS TEXT)", x), true};
  }

  std::string Join(const ReadNode& child, const std::string& child_alias,
                   const std::string& parent_alias) {
    std::vector<std::string> eqs;
    const auto& r = child.relationship;
    for (size_t i = 0; i < r.from_columns.size(); ++i) {
      eqs.push_back(fmt::format("{}.{} = {}.{}", child_alias, QuoteIdentifier(r.target_columns[i]),
                                parent_alias, QuoteIdentifier(r.from_columns[i])));
    }
    return fmt::format("{}", fmt::join(eqs, " AND "));
  }

  // "EXISTS (...)": the parent row has at least one visible, matching child row.
  std::string ChildExists(const ReadNode& child, const std::string& parent_alias) {
    const std::string a = NewAlias();
    return fmt::format("EXISTS (SELECT 1 FROM {} AS {} WHERE {} AND {})",
                       QuoteIdentifier(child.table->name), a, Join(child, a, parent_alias),
                       Where(child, a, Operation::kSelect));
  }

  std::string EmbedValue(const ReadNode& child, const std::string& parent_alias) {
    const std::string a = NewAlias();
    const std::string from = QuoteIdentifier(child.table->name);
    if (child.count_only) {
      std::string count =
          fmt::format("(SELECT count(*) FROM {} AS {} WHERE {} AND {})", from, a,
                      Join(child, a, parent_alias), Where(child, a, Operation::kSelect));
      std::string obj = fmt::format("{}({}, {})", pg() ? "json_build_object" : "json_object",
                                    TextParam(child.fields[0].key), count);
      if (child.relationship.to_one) return obj;
      return fmt::format("{}({})", pg() ? "json_build_array" : "json_array", obj);
    }
    if (child.relationship.to_one) {
      // Its own row object first: it renders nested aliases, so it must precede Where().
      std::string obj = RowObject(child, a);
      return fmt::format("{}((SELECT {} FROM {} AS {} WHERE {} AND {} LIMIT 1))",
                         pg() ? "" : "json", obj, from, a, Join(child, a, parent_alias),
                         Where(child, a, Operation::kSelect));
    }
    std::string obj = RowObject(child, a);
    std::string where =
        fmt::format("{} AND {}", Join(child, a, parent_alias), Where(child, a, Operation::kSelect));
    if (pg() && !child.limit && !child.offset) {
      // Without a window the rows aggregate in order directly.
      const std::string order = OrderBy(child, a);
      return fmt::format("(SELECT coalesce(json_agg({}{}), '[]'::json) FROM {} AS {} WHERE {})",
                         obj, order, from, a, where);
    }
    if (pg()) {
      const std::string order = OrderBy(child, a);
      return fmt::format(
          "(SELECT {} FROM (SELECT {} AS j, row_number() OVER ({}) AS n FROM {} AS {} WHERE "
          "{}{}{}) AS s)",
          Aggregate("s.j", "s.n"), obj, order.substr(1), from, a, where, order, LimitOffset(child));
    }
    return fmt::format(
        "json((SELECT coalesce(json_group_array(json(j)), '[]') FROM (SELECT {} AS j FROM {} AS "
        "{} WHERE {}{}{})))",
        obj, from, a, where, OrderBy(child, a), LimitOffset(child));
  }

  std::string RowObject(const ReadNode& node, const std::string& alias) {
    std::vector<std::pair<std::string, std::string>> pairs;  // key param, value
    for (const auto& f : node.fields) {
      std::string value;
      switch (f.kind) {
        case OutputField::Kind::kColumn:
          value = OutputColumn(*node.table, alias, f);
          break;
        case OutputField::Kind::kEmbed:
          value = EmbedValue(node.children[f.child], alias);
          break;
        case OutputField::Kind::kCount:
          value = "count(*)";
          break;
      }
      pairs.emplace_back(f.key, std::move(value));
    }
    std::string obj;
    if (pg()) {
      // A call takes at most 100 arguments: wider rows are joined as jsonb (which orders keys
      // its own way).
      std::vector<std::string> chunks;
      for (size_t i = 0; i < pairs.size() || i == 0; i += kPairsPerJsonCall / 2) {
        std::vector<std::string> args;
        for (size_t j = i; j < std::min(pairs.size(), i + kPairsPerJsonCall / 2); ++j) {
          args.push_back(TextParam(pairs[j].first));
          args.push_back(pairs[j].second);
        }
        chunks.push_back(fmt::format("json_build_object({})", fmt::join(args, ", ")));
        if (pairs.empty()) break;
      }
      if (chunks.size() == 1) return chunks[0];
      for (auto& c : chunks) c = fmt::format("CAST({} AS JSONB)", c);
      return fmt::format("CAST({} AS JSON)", fmt::join(chunks, " || "));
    }
    for (size_t i = 0; i < pairs.size() || i == 0; i += kPairsPerJsonCall) {
      std::vector<std::string> args;
      for (size_t j = i; j < std::min(pairs.size(), i + kPairsPerJsonCall); ++j) {
        args.push_back(obj.empty() ? Param(pairs[j].first)
                                   : Param(fmt::format("$.\"{}\"", pairs[j].first)));
        args.push_back(pairs[j].second);
      }
      obj = obj.empty() ? fmt::format("json_object({})", fmt::join(args, ", "))
                        : fmt::format("json_set({}, {})", obj, fmt::join(args, ", "));
      if (pairs.empty()) break;
    }
    return obj;
  }

  std::string Where(const ReadNode& node, const std::string& alias, Operation op) {
    std::vector<std::string> parts;
    parts.push_back(Policy(*node.table, Operation::kSelect, false));
    if (op != Operation::kSelect) parts.push_back(Policy(*node.table, op, false));
    for (const auto& f : node.filters) parts.push_back(FilterSql(f, node, alias));
    for (const auto& c : node.children) {
      if (c.inner) parts.push_back(ChildExists(c, alias));
    }
    return fmt::format("{}", fmt::join(parts, " AND "));
  }

  std::string OrderBy(const ReadNode& node, const std::string& alias) {
    std::vector<std::string> terms;
    bool ties = true;
    for (const auto& o : node.order) {
      bool nulls_first = o.descending;  // PostgreSQL's default
      if (o.nulls == parse::OrderTerm::Nulls::kFirst) nulls_first = true;
      if (o.nulls == parse::OrderTerm::Nulls::kLast) nulls_first = false;
      const std::string x = Expr(*node.table, alias, o.expr);
      // A stored NOT NULL column read as it is holds no nulls, so where they sort changes
      // nothing; leaving it out lets SQLite walk an index in order (it sorts any ascending
      // NULLS LAST itself). A value hidden by a column policy reads as null: not plain.
      const bool plain = o.expr.json_path.empty() && !o.expr.column->nullable &&
                         x == alias + "." + QuoteIdentifier(o.expr.column->name);
      if (plain) {
        terms.push_back(fmt::format("{} {}", x, o.descending ? "DESC" : "ASC"));
        // Rows never tie on a primary key of one column.
        const auto& key = node.table->primary_key;
        if (key.size() == 1 && key[0] == o.expr.column->name) ties = false;
      } else {
        terms.push_back(fmt::format("{} {} NULLS {}", x, o.descending ? "DESC" : "ASC",
                                    nulls_first ? "FIRST" : "LAST"));
      }
    }
    // Rows that tie on every given column keep insertion order.
    if (ties) terms.push_back(alias + ".rowid");
    return fmt::format(" ORDER BY {}", fmt::join(terms, ", "));
  }

  std::string LimitOffset(const ReadNode& node) {
    if (!node.limit && !node.offset) return "";
    std::string s =
        fmt::format(" LIMIT {}", node.limit ? Param(*node.limit) : (pg() ? "ALL" : "-1"));
    if (node.offset) s += fmt::format(" OFFSET {}", Param(*node.offset));
    return s;
  }

  // PostgreSQL's LIKE pattern (% _ and backslash escapes) as a GLOB pattern.
  static std::string LikeToGlob(const std::string& like) {
    std::string out;
    for (size_t i = 0; i < like.size(); ++i) {
      const char c = like[i];
      if (c == '\\' && i + 1 < like.size()) {
        const char n = like[++i];
        if (n == '*' || n == '?' || n == '[') {
          out += fmt::format("[{}]", n);
        } else {
          out.push_back(n);
        }
      } else if (c == '%') {
        out.push_back('*');
      } else if (c == '_') {
        out.push_back('?');
      } else if (c == '*' || c == '?' || c == '[') {
        out += fmt::format("[{}]", c);
      } else {
        out.push_back(c);
      }
    }
    return out;
  }

  std::string Contains(const std::string& outer_json, const std::string& inner_json, bool by_key) {
    return fmt::format(
        "NOT EXISTS (SELECT 1 FROM json_each({}) AS v WHERE NOT EXISTS (SELECT 1 FROM "
        "json_each({}) AS c WHERE c.type = v.type AND c.value IS v.value{}))",
        inner_json, outer_json, by_key ? " AND c.key = v.key" : "");
  }

  std::string PgPredicateSql(const Predicate& p, const std::string& lhs) {
    const auto type = PgType(p.lhs);
    switch (p.kind) {
      case Predicate::Kind::kCompare: {
        const auto& v = p.values[0];
        if (p.lhs.json_text() &&
            (std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v))) {
          // A number compares by value with a member that is a number.
          return fmt::format(
              "(CASE WHEN {0} ~ '^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$' THEN CAST({0} AS "
              "NUMERIC) END) {1} CAST({2} AS NUMERIC)",
              lhs, p.compare_op, Param(v));
        }
        return fmt::format("{} {} {}", lhs, p.compare_op, Param(v));
      }
      case Predicate::Kind::kLike:
        return fmt::format("CAST({} AS TEXT) LIKE {}", lhs, TextParam(p.values[0]));
      case Predicate::Kind::kIlike:
        return fmt::format("CAST({} AS TEXT) ILIKE {}", lhs, TextParam(p.values[0]));
      case Predicate::Kind::kIsNull:
        return lhs + " IS NULL";
      case Predicate::Kind::kIsNotNull:
        return lhs + " IS NOT NULL";
      case Predicate::Kind::kIsTrue:
        return fmt::format("CAST({} AS BOOLEAN) IS TRUE", lhs);
      case Predicate::Kind::kIsFalse:
        return fmt::format("CAST({} AS BOOLEAN) IS FALSE", lhs);
      case Predicate::Kind::kIn:
        if (type == "JSONB") {
          return fmt::format("{} IN (SELECT value FROM jsonb_array_elements({}))", lhs,
                             JsonParam(JsonText(p.values[0])));
        }
        return fmt::format("{} IN (SELECT CAST(value AS {}) FROM jsonb_array_elements_text({}))",
                           lhs, type, JsonParam(JsonText(p.values[0])));
      case Predicate::Kind::kContains:
        return fmt::format("({} IS NOT NULL AND {} @> {})", lhs, lhs,
                           JsonParam(JsonText(p.values[0])));
      case Predicate::Kind::kContainedBy:
        return fmt::format("({} IS NOT NULL AND {} <@ {})", lhs, lhs,
                           JsonParam(JsonText(p.values[0])));
      case Predicate::Kind::kOverlaps:
        return fmt::format(
            "(jsonb_typeof({0}) = 'array' AND EXISTS (SELECT 1 FROM jsonb_array_elements({0}) AS "
            "c JOIN jsonb_array_elements({1}) AS v ON c.value = v.value))",
            lhs, JsonParam(JsonText(p.values[0])));
      case Predicate::Kind::kTextSearch: {
        std::vector<std::string> words;
        for (const auto& w : p.values) {
          words.push_back(
              fmt::format("strpos(lower(CAST({} AS TEXT)), lower({})) > 0", lhs, TextParam(w)));
        }
        return fmt::format("({})", fmt::join(words, " AND "));
      }
    }
    return "false";
  }

  std::string PredicateSql(const catalog::Table& table, const Predicate& p,
                           const std::string& alias) {
    const std::string lhs = Expr(table, alias, p.lhs);
    if (pg()) return PgPredicateSql(p, lhs);
    switch (p.kind) {
      case Predicate::Kind::kCompare:
        return fmt::format("{} {} {}", lhs, p.compare_op, Param(p.values[0]));
      case Predicate::Kind::kLike:
        return fmt::format("{} GLOB {}", lhs,
                           Param(LikeToGlob(std::get<std::string>(p.values[0]))));
      case Predicate::Kind::kIlike:
        // SQLite folds ASCII case only; PostgreSQL's ILIKE folds all of Unicode.
        return fmt::format("lower({}) LIKE lower({}) ESCAPE '\\'", lhs, Param(p.values[0]));
      case Predicate::Kind::kIsNull:
        return lhs + " IS NULL";
      case Predicate::Kind::kIsNotNull:
        return lhs + " IS NOT NULL";
      case Predicate::Kind::kIsTrue:
        return lhs + " IS TRUE";
      case Predicate::Kind::kIsFalse:
        return lhs + " IS FALSE";
      case Predicate::Kind::kIn:
        return fmt::format("{} IN (SELECT value FROM json_each({}))", lhs, Param(p.values[0]));
      case Predicate::Kind::kContains:
        return fmt::format("({} IS NOT NULL AND {})", lhs,
                           Contains(lhs, Param(p.values[0]), p.json_object_operand));
      case Predicate::Kind::kContainedBy:
        return fmt::format("({} IS NOT NULL AND {})", lhs,
                           Contains(Param(p.values[0]), lhs, p.json_object_operand));
      case Predicate::Kind::kOverlaps:
        return fmt::format(
            "EXISTS (SELECT 1 FROM json_each({}) AS c JOIN json_each({}) AS v ON c.type = v.type "
            "AND c.value IS v.value)",
            lhs, Param(p.values[0]));
      case Predicate::Kind::kTextSearch: {
        std::vector<std::string> words;
        for (const auto& w : p.values) {
          words.push_back(fmt::format("instr(lower({}), lower({})) > 0", lhs, Param(w)));
        }
        return fmt::format("({})", fmt::join(words, " AND "));
      }
    }
    return "0";
  }

  std::string FilterSql(const Filter& f, const ReadNode& node, const std::string& alias) {
    std::string sql;
    switch (f.kind) {
      case Filter::Kind::kPredicate:
        sql = PredicateSql(*node.table, f.predicate, alias);
        break;
      case Filter::Kind::kEmbedPresent:
        sql = ChildExists(node.children[f.embed], alias);
        break;
      case Filter::Kind::kAnd:
      case Filter::Kind::kOr: {
        std::vector<std::string> parts;
        for (const auto& c : f.children) parts.push_back(FilterSql(c, node, alias));
        if (parts.empty()) {
          sql = f.kind == Filter::Kind::kAnd ? True() : False();
        } else {
          sql =
              fmt::format("{}", fmt::join(parts, f.kind == Filter::Kind::kAnd ? " AND " : " OR "));
        }
        break;
      }
    }
    return fmt::format("{}({})", f.negated ? "NOT " : "", sql);
  }

  // The rowids of the rows a write targets, as a subquery.
  std::string TargetRowids(const ReadNode& target, Operation op) {
    const std::string a = NewAlias();
    std::string where = Where(target, a, op);
    return fmt::format("SELECT {}.rowid AS rid FROM {} AS {} WHERE {}{}{}", a,
                       QuoteIdentifier(target.table->name), a, where, OrderBy(target, a),
                       LimitOffset(target));
  }

  // The rows in the JSON array parameter `data` (each an array of values in `columns` order,
  // as an insert sends them) as full rows of `table`: every column, null where not given.
  std::string ProposedRows(const catalog::Table& table,
                           const std::vector<const catalog::Column*>& columns,
                           const std::string& data) {
    std::vector<std::string> out;
    for (const auto& c : table.columns) {
      const auto it = std::find(columns.begin(), columns.end(), &c);
      std::string v;
      if (it == columns.end()) {
        v = pg() ? fmt::format("CAST(NULL AS {})", PgType(c.type)) : "NULL";
      } else {
        const auto i = it - columns.begin();
        v = pg() ? fmt::format("CAST(r.value ->> {} AS {})", i, PgType(c.type))
                 : fmt::format("r.value ->> {}", i);
      }
      out.push_back(fmt::format("{} AS {}", v, QuoteIdentifier(c.name)));
    }
    return fmt::format(
        "SELECT {} FROM {}", fmt::join(out, ", "),
        pg() ? fmt::format("jsonb_array_elements(CAST({} AS JSONB)) AS r(value)", data)
             : fmt::format("json_each({}) AS r", data));
  }

  // How many rows of the subquery `rows` (full rows of `table`) fail `op`'s policy check.
  std::string CheckFailures(const catalog::Table& table, Operation op, const std::string& rows) {
    return fmt::format("(SELECT count(*) FROM ({}) AS calamo_new WHERE NOT coalesce({}, {}))", rows,
                       Policy(table, op, true), False());
  }

  std::string Uid() {
    if (!uid_param_.empty()) return uid_param_;
    uid_param_ = access_.uid.empty() ? TextParam(db::Null{}) : TextParam(access_.uid);
    return uid_param_;
  }
  std::string Role() {
    if (role_param_.empty()) role_param_ = TextParam(access_.role);
    return role_param_;
  }

 private:
  const plan::Access& access_;
  db::Dialect dialect_;
  std::vector<db::Value> params_;
  int next_alias_ = 0;
  std::string uid_param_;
  std::string role_param_;
};

}  // namespace

Statement RenderRead(const plan::ReadPlan& plan, const plan::Access& access, db::Dialect dialect) {
  Renderer r(access, dialect);
  const ReadNode& root = plan.root;
  const std::string from = QuoteIdentifier(root.table->name);
  if (plan.aggregate_count) {
    const std::string a = r.NewAlias();
    std::string key = r.TextParam(root.fields[0].key);
    std::string where = r.Where(root, a, Operation::kSelect);
    return r.Finish(fmt::format("SELECT {}({}({}, count(*))), 1, count(*) FROM {} AS {} WHERE {}",
                                r.pg() ? "json_build_array" : "json_array",
                                r.pg() ? "json_build_object" : "json_object", key, from, a, where));
  }
  // Both engines build JSON slowly (SQLite's json_object() and json_group_array(),
  // PostgreSQL's json_build_object() and json_agg() cost several times the read itself on a
  // large answer): the rows come back as they are and WriteRowsJson writes them; only nested
  // values are JSON text made here.
  const std::string a = r.NewAlias();
  RowFields fields;
  std::vector<std::string> columns;
  for (const auto& f : root.fields) {
    auto [sql, json] = r.FieldColumn(root, a, f);
    columns.push_back(std::move(sql));
    fields.keys.push_back(f.key);
    fields.json.push_back(json);
  }
  if (columns.empty()) columns.push_back("NULL");
  std::string where = r.Where(root, a, Operation::kSelect);
  std::string order = r.OrderBy(root, a);
  std::string limit = r.LimitOffset(root);
  Statement st = r.Finish(fmt::format("SELECT {} FROM {} AS {} WHERE {}{}{}",
                                      fmt::join(columns, ", "), from, a, where, order, limit));
  st.fields = std::move(fields);
  if (plan.count_total) {
    Renderer t(access, dialect);
    const std::string ca = t.NewAlias();
    std::string total_where = t.Where(root, ca, Operation::kSelect);
    Statement total =
        t.Finish(fmt::format("SELECT count(*) FROM {} AS {} WHERE {}", from, ca, total_where));
    st.total_sql = std::move(total.sql);
    st.total_params = std::move(total.params);
  }
  return st;
}

Statement RenderWritten(const plan::ReadPlan& plan, const plan::Access& access, Operation check_op,
                        bool visible, bool with_body, const std::string& rowids,
                        db::Dialect dialect, const std::string& updated_rowids) {
  Renderer r(access, dialect);
  const ReadNode& root = plan.root;
  const std::string table = QuoteIdentifier(root.table->name);
  std::string check = r.Policy(*root.table, check_op, true);
  if (!updated_rowids.empty() && updated_rowids != "[]") {
    // An upsert's rows that updated an existing row answer to the update policy's check.
    const std::string updated = r.Param(updated_rowids);
    check =
        fmt::format("(CASE WHEN rowid IN (SELECT {} FROM {}) THEN {} ELSE {} END)",
                    r.pg() ? "CAST(value AS BIGINT)" : "value",
                    r.pg() ? fmt::format("jsonb_array_elements_text(CAST({} AS JSONB))", updated)
                           : fmt::format("json_each({})", updated),
                    r.Policy(*root.table, Operation::kUpdate, true), check);
  }
  if (visible) check += " AND " + r.Policy(*root.table, Operation::kSelect, false);
  const std::string ids = r.Param(rowids);
  std::string violations =
      r.pg() ? fmt::format(
                   "(SELECT count(*) FROM {} WHERE rowid IN (SELECT CAST(value AS BIGINT) FROM "
                   "jsonb_array_elements_text(CAST({} AS JSONB))) AND NOT coalesce({}, false))",
                   table, ids, check)
             : fmt::format(
                   "(SELECT count(*) FROM {} WHERE rowid IN (SELECT value FROM json_each({})) "
                   "AND NOT coalesce({}, 0))",
                   table, ids, check);
  if (!with_body) return r.Finish(fmt::format("SELECT NULL, 0, {}", violations));
  const std::string a = r.NewAlias();
  std::string obj = r.RowObject(root, a);
  if (r.pg()) {
    return r.Finish(fmt::format(
        "SELECT {}, count(*), {} FROM (SELECT {} AS j, w.n FROM {} AS w(value, n) JOIN {} AS {} ON "
        "{}.rowid = CAST(w.value AS BIGINT)) AS s",
        r.Aggregate("s.j", "s.n"), violations, obj, r.Elements(ids), table, a, a));
  }
  return r.Finish(fmt::format(
      "SELECT coalesce(json_group_array(json(j)), '[]'), count(*), {} FROM (SELECT {} AS j FROM "
      "json_each({}) AS w JOIN {} AS {} ON {}.rowid = w.value ORDER BY w.key)",
      violations, obj, ids, table, a, a));
}

namespace {

// Rows of values as one JSON array of arrays: how an insert's rows travel, so a bulk insert of
// any size stays one statement under SQLite's parameter limit.
std::string RowsJson(const std::vector<std::vector<db::Value>>& rows) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& row : rows) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& v : row) {
      if (const auto* i = std::get_if<int64_t>(&v)) {
        values.push_back(*i);
      } else if (const auto* d = std::get_if<double>(&v)) {
        values.push_back(*d);
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        values.push_back(*s);
      } else {
        values.push_back(nullptr);
      }
    }
    out.push_back(std::move(values));
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Statement RenderInsertCheck(const plan::InsertPlan& plan, const plan::Access& access,
                            db::Dialect dialect) {
  Renderer r(access, dialect);
  const catalog::Table& t = *plan.table;
  const std::string table = QuoteIdentifier(t.name);
  const std::string data = r.Param(RowsJson(plan.rows));
  const std::string proposed = r.ProposedRows(t, plan.columns, data);
  std::string inserts = r.CheckFailures(t, Operation::kInsert, proposed);
  if (plan.conflict != plan::InsertPlan::Conflict::kMerge) {
    return r.Finish(fmt::format("SELECT {}, 0, 0, '[]'", inserts));
  }
  // The existing rows the upsert would update: they collide on the conflict columns.
  std::vector<std::string> on;
  for (const auto& c : plan.conflict_columns) {
    on.push_back(fmt::format("p.{0} = o.{0}", QuoteIdentifier(c)));
  }
  const std::string collides =
      fmt::format("EXISTS (SELECT 1 FROM ({}) AS p WHERE {})", proposed, fmt::join(on, " AND "));
  // Each must be one the caller may update and see, as the update and select policies' using
  // expressions say (evaluated where the existing row is the innermost FROM).
  std::string refused = fmt::format(
      "(SELECT count(*) FROM {} AS o WHERE {} AND NOT coalesce({} AND {}, {}))", table, collides,
      r.Policy(t, Operation::kUpdate, false), r.Policy(t, Operation::kSelect, false), r.False());
  // The rows as the update would leave them pass the update policy's check.
  std::vector<std::string> merged;
  for (const auto& c : t.columns) {
    const bool set = std::find(plan.update_columns.begin(), plan.update_columns.end(), &c) !=
                     plan.update_columns.end();
    merged.push_back(fmt::format("{}.{} AS {}", set ? "p" : "o", QuoteIdentifier(c.name),
                                 QuoteIdentifier(c.name)));
  }
  std::string updates = r.CheckFailures(
      t, Operation::kUpdate,
      fmt::format("SELECT {} FROM {} AS o JOIN ({}) AS p ON {}", fmt::join(merged, ", "), table,
                  proposed, fmt::join(on, " AND ")));
  std::string rowids =
      r.pg() ? fmt::format(
                   "(SELECT CAST(coalesce(json_agg(o.rowid), '[]'::json) AS TEXT) FROM {} "
                   "AS o WHERE {})",
                   table, collides)
             : fmt::format("(SELECT json_group_array(o.rowid) FROM {} AS o WHERE {})", table,
                           collides);
  return r.Finish(fmt::format("SELECT {}, {}, {}, {}", inserts, refused, updates, rowids));
}

Statement RenderUpdateCheck(const plan::UpdatePlan& plan, const plan::Access& access,
                            db::Dialect dialect) {
  Renderer r(access, dialect);
  const catalog::Table& t = *plan.table;
  std::vector<const catalog::Column*> columns;
  std::vector<db::Value> values;
  for (const auto& [c, v] : plan.set) {
    columns.push_back(c);
    values.push_back(v);
  }
  std::vector<std::vector<db::Value>> rows;
  rows.push_back(std::move(values));
  const std::string data = r.Param(RowsJson(rows));
  std::vector<std::string> merged;
  for (const auto& c : t.columns) {
    const auto it = std::find(columns.begin(), columns.end(), &c);
    merged.push_back(it == columns.end() ? fmt::format("o.{0} AS {0}", QuoteIdentifier(c.name))
                                         : fmt::format("p.{0} AS {0}", QuoteIdentifier(c.name)));
  }
  std::string target = r.TargetRowids(plan.target, Operation::kUpdate);
  return r.Finish(fmt::format(
      "SELECT {}", r.CheckFailures(t, Operation::kUpdate,
                                   fmt::format("SELECT {} FROM {} AS o CROSS JOIN ({}) AS p WHERE "
                                               "o.rowid IN ({})",
                                               fmt::join(merged, ", "), QuoteIdentifier(t.name),
                                               r.ProposedRows(t, columns, data), target))));
}

Statement RenderInsert(const plan::InsertPlan& plan, const plan::Access& access,
                       db::Dialect dialect) {
  Renderer r(access, dialect);
  const std::string table = QuoteIdentifier(plan.table->name);
  const std::string data = r.Param(RowsJson(plan.rows));
  std::vector<std::string> names;
  std::vector<std::string> values;
  const bool pg = r.pg();
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    const catalog::Column& c = *plan.columns[i];
    names.push_back(QuoteIdentifier(c.name));
    if (!pg) {
      values.push_back(r.ToStore(c, fmt::format("r.value ->> {}", i)));
      continue;
    }
    std::string v = fmt::format("CAST(r.value ->> {} AS {})", i, Renderer::PgType(c.type));
    const bool numbered = plan.table->primary_key.size() == 1 &&
                          plan.table->primary_key[0] == c.name &&
                          (c.type == ColumnType::kInteger || c.type == ColumnType::kBigint) &&
                          c.default_value.kind == catalog::DefaultKind::kNone;
    if (numbered) {
      // A row without its number gets the next one, as SQLite numbers a NULL key.
      v = fmt::format("coalesce({}, nextval(pg_get_serial_sequence({}, {})))", v, r.Param(table),
                      r.Param(c.name));
    }
    values.push_back(std::move(v));
  }
  if (names.empty()) {
    names.push_back("rowid");
    values.push_back(
        pg ? fmt::format("nextval(pg_get_serial_sequence({}, 'rowid'))", r.Param(table)) : "NULL");
  }
  std::string sql =
      pg ? fmt::format(
               "INSERT INTO {} ({}) SELECT {} FROM jsonb_array_elements(CAST({} AS JSONB)) WITH "
               "ORDINALITY AS r(value, n) ORDER BY r.n",
               table, fmt::join(names, ", "), fmt::join(values, ", "), data)
         : fmt::format(
               "INSERT INTO {} ({}) SELECT {} FROM json_each({}) AS r WHERE true ORDER BY r.key",
               table, fmt::join(names, ", "), fmt::join(values, ", "), data);
  if (plan.conflict != plan::InsertPlan::Conflict::kError) {
    std::vector<std::string> target;
    for (const auto& c : plan.conflict_columns) target.push_back(QuoteIdentifier(c));
    if (plan.conflict == plan::InsertPlan::Conflict::kIgnore) {
      sql += fmt::format(" ON CONFLICT ({}) DO NOTHING", fmt::join(target, ", "));
    } else {
      std::vector<std::string> sets;
      for (const auto* c : plan.update_columns) {
        sets.push_back(fmt::format("{0} = excluded.{0}", QuoteIdentifier(c->name)));
      }
      if (sets.empty()) sets.push_back(fmt::format("{0} = excluded.{0}", target[0]));
      // The existing row must be one the caller may update (and see); otherwise it is left
      // alone and the caller learns it from the missing rowid.
      std::string allowed =
          fmt::format("{} AND {}", r.Policy(*plan.table, Operation::kUpdate, false),
                      r.Policy(*plan.table, Operation::kSelect, false));
      if (pg) {
        // Both the table and `excluded` are in scope here, so PostgreSQL would find the
        // policies' bare column names ambiguous: they read the row through a subquery.
        allowed = fmt::format(
            "EXISTS (SELECT 1 FROM {0} AS calamo_row WHERE calamo_row.rowid = {0}.rowid AND {1})",
            table, allowed);
      }
      sql += fmt::format(" ON CONFLICT ({}) DO UPDATE SET {} WHERE {}", fmt::join(target, ", "),
                         fmt::join(sets, ", "), allowed);
    }
  }
  sql += " RETURNING rowid";
  return r.Finish(std::move(sql));
}

Statement RenderUpdate(const plan::UpdatePlan& plan, const plan::Access& access,
                       db::Dialect dialect) {
  Renderer r(access, dialect);
  std::vector<std::string> sets;
  for (const auto& [c, v] : plan.set) {
    sets.push_back(fmt::format("{} = {}", QuoteIdentifier(c->name), r.ToStore(*c, r.Param(v))));
  }
  std::string target = r.TargetRowids(plan.target, Operation::kUpdate);
  return r.Finish(fmt::format("UPDATE {} SET {} WHERE rowid IN ({}) RETURNING rowid",
                              QuoteIdentifier(plan.table->name), fmt::join(sets, ", "), target));
}

Statement RenderDelete(const plan::DeletePlan& plan, const plan::Access& access,
                       db::Dialect dialect) {
  Renderer r(access, dialect);
  std::string target = r.TargetRowids(plan.target, Operation::kDelete);
  return r.Finish(fmt::format("DELETE FROM {} WHERE rowid IN ({}) RETURNING rowid",
                              QuoteIdentifier(plan.table->name), target));
}

Statement RenderTargetRowids(const plan::DeletePlan& plan, const plan::Access& access,
                             db::Dialect dialect) {
  Renderer r(access, dialect);
  std::string target = r.TargetRowids(plan.target, Operation::kDelete);
  if (r.pg()) {
    return r.Finish(fmt::format(
        "SELECT coalesce(json_agg(rid ORDER BY n), '[]'::json) FROM (SELECT rid, row_number() "
        "OVER () AS n FROM ({}) AS q) AS s",
        target));
  }
  return r.Finish(fmt::format("SELECT coalesce(json_group_array(rid), '[]') FROM ({})", target));
}

Statement RenderDeleteRowids(const catalog::Table& table, const std::string& rowids,
                             db::Dialect dialect) {
  plan::Access none;
  Renderer r(none, dialect);
  std::string ids = r.Param(rowids);
  if (r.pg()) {
    return r.Finish(
        fmt::format("DELETE FROM {} WHERE rowid IN (SELECT CAST(value AS BIGINT) FROM "
                    "jsonb_array_elements_text(CAST({} AS JSONB)))",
                    QuoteIdentifier(table.name), ids));
  }
  return r.Finish(fmt::format("DELETE FROM {} WHERE rowid IN (SELECT value FROM json_each({}))",
                              QuoteIdentifier(table.name), ids));
}

namespace {

// A string as json_object() writes it: quote and backslash escaped, the control characters as
// \b \t \n \f \r or \u00XX, everything else (UTF-8 included) as it is.
void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The bytes that need an escape: the control characters, quote and backslash.
  static constexpr auto kEscaped = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
  }();
  out.push_back('"');
  size_t plain = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!kEscaped[c]) continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"':
      case '\\':
        out.push_back(static_cast<char>(c));
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\r':
        out.push_back('r');
        break;
      default:
        out += "u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out.push_back('"');
}

// A REAL as SQLite writes it in JSON (15 significant digits, always with a decimal point).
void AppendReal(std::string& out, double d) {
  std::string text = fmt::format("{:.15g}", d);
  if (text.find_first_of(".ein") == std::string::npos) {
    text += ".0";
  } else if (const auto e = text.find('e');
             e != std::string::npos && text.find('.') == std::string::npos) {
    text.insert(e, ".0");
  }
  out += text;
}

}  // namespace

RowsJsonWriter::RowsJsonWriter(const RowFields& fields) : fields_(fields) {
  for (const auto& k : fields.keys) {
    std::string key;
    AppendJsonString(key, k);
    key += ':';
    keys_.push_back(std::move(key));
  }
}

void RowsJsonWriter::Add(std::span<const db::Connection::CellView> row) {
  if (rows_++) out_.push_back(',');
  out_.push_back('{');
  for (size_t i = 0; i < keys_.size() && i < row.size(); ++i) {
    if (i) out_.push_back(',');
    out_ += keys_[i];
    const auto& v = row[i];
    if (std::holds_alternative<db::Null>(v)) {
      out_ += "null";
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, *n).ptr;
      out_.append(digits, end);
    } else if (const auto* d = std::get_if<double>(&v)) {
      AppendReal(out_, *d);
    } else if (const auto* s = std::get_if<std::string_view>(&v)) {
      if (fields_.json[i]) {
        out_ += *s;
      } else {
        AppendJsonString(out_, *s);
      }
    }
  }
  out_.push_back('}');
}

std::string RowsJsonWriter::Finish() {
  out_.push_back(']');
  return std::move(out_);
}

std::string WriteRowsJson(const db::QueryResult& rows, const RowFields& fields) {
  RowsJsonWriter writer(fields);
  std::vector<db::Connection::CellView> cells;
  for (const auto& row : rows.rows) {
    cells.clear();
    for (const auto& v : row) {
      std::visit([&](const auto& x) { cells.emplace_back(db::Connection::CellView(x)); }, v);
    }
    writer.Add(cells);
  }
  return writer.Finish();
}

}  // namespace calamo::backend::rest::sql
