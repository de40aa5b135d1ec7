#include "catalog/catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "catalog/values.h"

namespace calamo::backend::catalog {
namespace {

using nlohmann::json;

// Puts every fault into one shape, so a message reads from the outside in, such as "schema
// notes.json: table notes: needs columns".
Error Bad(std::string_view source, std::string message) {
  return MakeError(errors::rest::kInternal, fmt::format("schema {}: {}", source, message), "", "");
}

// Lower-case SQL identifiers only, so that names never need case folding and never collide
// with the rowid aliases SQLite reserves.
bool ValidName(std::string_view name) {
  // The empty check must come first because the next line reads name[0]. 63 bytes is the longest
  // identifier PostgreSQL keeps without cutting it off.
  if (name.empty() || name.size() > 63) return false;
  if (!(name[0] == '_' || (name[0] >= 'a' && name[0] <= 'z'))) return false;
  // Plain ASCII ranges keep the result independent of the locale. Digits are allowed here, but the
  // check above has already refused them in first place: "a1" passes and "1a" does not.
  for (char c : name) {
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return name != "rowid" && name != "oid" && name != "_rowid_";
}

// Built on first use and never freed, so it stays usable while other statics are destroyed at
// exit. The keys view string literals, which is why TypeName can hand them out without a lifetime
// concern.
const std::map<std::string_view, ColumnType, std::less<>>& TypeNames() {
  static const auto* names = new std::map<std::string_view, ColumnType, std::less<>>{
      {"uuid", ColumnType::kUuid},
      {"text", ColumnType::kText},
      {"integer", ColumnType::kInteger},
      {"bigint", ColumnType::kBigint},
      {"numeric", ColumnType::kNumeric},
      {"boolean", ColumnType::kBoolean},
      {"timestamptz", ColumnType::kTimestamptz},
      {"date", ColumnType::kDate},
      {"jsonb", ColumnType::kJsonb},
      {"text[]", ColumnType::kTextArray},
      {"uuid[]", ColumnType::kUuidArray},
  };
  return *names;
}

// Checks only the shape of the list. Whether the names are columns of the table is left to
// check_cols in ParseTable, and callers pass null for a missing key, which is refused here as not
// being an array.
Result<std::vector<std::string>> NameList(const json& j, std::string_view source,
                                          std::string_view what) {
  if (!j.is_array() || j.empty()) {
    return std::unexpected(Bad(source, fmt::format("{} must be a non-empty list of names", what)));
  }
  std::vector<std::string> out;
  for (const auto& n : j) {
    if (!n.is_string()) return std::unexpected(Bad(source, fmt::format("{}: not a name", what)));
    out.push_back(n.get<std::string>());
  }
  return out;
}

// The match is exact, so "SELECT" is refused as unknown.
Result<Operation> ParseOperation(const std::string& s, std::string_view source) {
  if (s == "select") return Operation::kSelect;
  if (s == "insert") return Operation::kInsert;
  if (s == "update") return Operation::kUpdate;
  if (s == "delete") return Operation::kDelete;
  return std::unexpected(Bad(source, fmt::format("unknown policy operation \"{}\"", s)));
}

}  // namespace

// Searches the name table backwards. Each ColumnType appears there once, so the first match is the
// only one, and the fallback is reached only by a value outside the enum.
std::string_view TypeName(ColumnType type) {
  for (const auto& [name, t] : TypeNames()) {
    if (t == type) return name;
  }
  return "text";
}

std::optional<ColumnType> ParseTypeName(std::string_view name) {
  auto it = TypeNames().find(name);
  if (it == TypeNames().end()) return std::nullopt;
  return it->second;
}

bool IsArray(ColumnType type) {
  return type == ColumnType::kTextArray || type == ColumnType::kUuidArray;
}

bool IsJsonStored(ColumnType type) { return type == ColumnType::kJsonb || IsArray(type); }

// Both the operation and the role must match. "public" in the policy matches whatever role is
// passed, while an empty role list matches nobody.
bool Policy::Applies(Operation op, std::string_view role) const {
  if (std::find(operations.begin(), operations.end(), op) == operations.end()) return false;
  return std::any_of(roles.begin(), roles.end(),
                     [&](const std::string& r) { return r == role || r == "public"; });
}

// Since an empty list means no restriction, ParsePolicies refuses an explicit empty "columns";
// accepting it would reveal every column instead of none.
bool Policy::Reveals(std::string_view column) const {
  return columns.empty() || std::find(columns.begin(), columns.end(), column) != columns.end();
}

// The pointer leads into the columns vector, so it is good only until a column is added.
// ParseTable, which calls this while the vector still grows, uses it just as a yes or no.
const Column* Table::FindColumn(std::string_view column_name) const {
  for (const auto& c : columns) {
    if (c.name == column_name) return &c;
  }
  return nullptr;
}

// Compares as sets, so order and repeats do not matter: ("b", "a") matches the primary key ("a",
// "b"). The whole key must match; neither "a" alone nor ("a", "b", "c") does. Unique indexes count
// as well as unique constraints.
bool Table::IsUniqueKey(const std::vector<std::string>& cols) const {
  const std::set<std::string> wanted(cols.begin(), cols.end());
  if (wanted == std::set<std::string>(primary_key.begin(), primary_key.end())) return true;
  for (const auto& u : unique) {
    if (wanted == std::set<std::string>(u.begin(), u.end())) return true;
  }
  for (const auto& i : indexes) {
    if (i.unique && wanted == std::set<std::string>(i.columns.begin(), i.columns.end())) {
      return true;
    }
  }
  return false;
}

const Table* Catalog::FindTable(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

const Table* Catalog::FindExposedTable(std::string_view name) const {
  const Table* t = FindTable(name);
  return t && !t->internal ? t : nullptr;
}

namespace {

// A list of row-access policies (of a table, or added to one by another document).
Result<std::vector<Policy>> ParsePolicies(const json& list, const std::string& where,
                                          std::string_view source) {
  // `where` is the message prefix: "table notes" for a table's own policies, "policies_for notes"
  // for those added from elsewhere.
  if (!list.is_array()) return std::unexpected(Bad(source, where + ": bad policies"));
  std::vector<Policy> policies;
  for (const auto& pj : list) {
    if (!pj.is_object()) return std::unexpected(Bad(source, where + ": bad policy"));
    Policy p;
    // A missing list reads as empty here and is refused by the check after the loops.
    for (const auto& o : pj.value("operations", json::array())) {
      if (!o.is_string()) return std::unexpected(Bad(source, where + ": bad policy operation"));
      auto op = ParseOperation(o.get<std::string>(), source);
      if (!op) return std::unexpected(op.error());
      p.operations.push_back(*op);
    }
    // Leaving "roles" out opens the policy to every role, because the default list holds "public".
    for (const auto& r : pj.value("roles", json::array({"public"}))) {
      static const std::set<std::string> kRoles = {"anon", "authenticated", "service_role",
                                                   "public"};
      if (!r.is_string() || !kRoles.contains(r.get<std::string>())) {
        return std::unexpected(Bad(source, where + ": unknown policy role"));
      }
      p.roles.push_back(r.get<std::string>());
    }
    // Without an operation Applies could never return true, and the policy would silently do
    // nothing.
    if (p.operations.empty()) {
      return std::unexpected(Bad(source, where + ": a policy needs operations"));
    }
    // Both keys go through the same parsing and differ only in the member that receives the
    // result. The key is compared as a string_view because comparing the raw pointers would not
    // compare the text.
    for (const char* key : {"using", "check"}) {
      if (!pj.contains(key)) continue;
      if (!pj[key].is_string()) return std::unexpected(Bad(source, where + ": bad expression"));
      auto e = ParsePolicyExpression(pj[key].get<std::string>());
      if (!e) return std::unexpected(Bad(source, where + ": " + e.error().message));
      (std::string_view(key) == "using" ? p.using_expr : p.check_expr) = std::move(*e);
    }
    if (!p.using_expr && !p.check_expr) {
      return std::unexpected(Bad(source, where + ": a policy needs using or check"));
    }
    // Columns limit what a read shows, so they are tied to a policy whose operations are exactly
    // one select. "using" is required too, because it decides the rows on which those columns are
    // revealed.
    if (pj.contains("columns")) {
      const json& cols = pj["columns"];
      if (!cols.is_array() || cols.empty() ||
          p.operations != std::vector<Operation>{Operation::kSelect} || !p.using_expr) {
        return std::unexpected(
            Bad(source, where + ": columns need a non-empty list on a select-only policy"));
      }
      // The names are only collected here. A policy may belong to a table of a document not yet
      // added, so Finish checks that they exist.
      for (const auto& c : cols) {
        if (!c.is_string()) return std::unexpected(Bad(source, where + ": bad policy column"));
        p.columns.push_back(c.get<std::string>());
      }
    }
    policies.push_back(std::move(p));
  }
  return policies;
}

}  // namespace

Result<Table> Catalog::ParseTable(const json& doc, const std::string& component,
                                  std::string_view source) {
  Table t;
  t.component = component;
  if (!doc.is_object() || !doc.contains("name") || !doc["name"].is_string()) {
    return std::unexpected(Bad(source, "every table needs a name"));
  }
  t.name = doc["name"].get<std::string>();
  if (!ValidName(t.name) || t.name.starts_with("sqlite_") || t.name.starts_with("calamo_")) {
    return std::unexpected(Bad(source, fmt::format("invalid table name \"{}\"", t.name)));
  }
  const std::string where = fmt::format("table {}", t.name);
  t.since = doc.value("since", 1);
  if (t.since < 1) return std::unexpected(Bad(source, where + ": since must be at least 1"));
  if (!doc.contains("columns") || !doc["columns"].is_array() || doc["columns"].empty()) {
    return std::unexpected(Bad(source, where + ": needs columns"));
  }
  for (const auto& cj : doc["columns"]) {
    Column c;
    if (!cj.is_object() || !cj.contains("name") || !cj["name"].is_string()) {
      return std::unexpected(Bad(source, where + ": a column needs a name"));
    }
    c.name = cj["name"].get<std::string>();
    if (!ValidName(c.name)) {
      return std::unexpected(
          Bad(source, fmt::format("{}: invalid column name \"{}\"", where, c.name)));
    }
    if (t.FindColumn(c.name)) {
      return std::unexpected(Bad(source, fmt::format("{}: duplicate column {}", where, c.name)));
    }
    const std::string cwhere = fmt::format("{}.{}", t.name, c.name);
    auto type = ParseTypeName(cj.value("type", std::string()));
    if (!type) return std::unexpected(Bad(source, cwhere + ": unknown or missing type"));
    c.type = *type;
    c.primary_key = cj.value("primary_key", false);
    c.nullable = cj.value("nullable", !c.primary_key);
    c.since = cj.value("since", t.since);
    c.compressed = cj.value("compressed", false);
    if (c.compressed &&
        ((c.type != ColumnType::kText && c.type != ColumnType::kJsonb) || c.primary_key)) {
      return std::unexpected(
          Bad(source, cwhere + ": only a text or jsonb column outside the key can be compressed"));
    }
    if (c.since < t.since) {
      return std::unexpected(Bad(source, cwhere + ": since is before the table's"));
    }
    if (c.since > t.since && !c.nullable && !cj.contains("default")) {
      return std::unexpected(Bad(source, cwhere + ": a column added later needs a default or "
                                                  "must be nullable"));
    }
    if (cj.contains("default")) {
      const auto& d = cj["default"];
      if (d.is_string() && d.get<std::string>() == "gen_random_uuid()") {
        if (c.type != ColumnType::kUuid) {
          return std::unexpected(Bad(source, cwhere + ": gen_random_uuid() needs type uuid"));
        }
        c.default_value.kind = DefaultKind::kGenRandomUuid;
      } else if (d.is_string() && d.get<std::string>() == "now()") {
        if (c.type != ColumnType::kTimestamptz && c.type != ColumnType::kDate) {
          return std::unexpected(Bad(source, cwhere + ": now() needs a time type"));
        }
        c.default_value.kind = DefaultKind::kNow;
      } else if (d.is_string() && d.get<std::string>() == "auth.uid()") {
        if (c.type != ColumnType::kUuid) {
          return std::unexpected(Bad(source, cwhere + ": auth.uid() needs type uuid"));
        }
        c.default_value.kind = DefaultKind::kAuthUid;
      } else if (!d.is_null()) {
        // Checked now so that a bad default fails at start, not on the first insert.
        json literal = d;
        if (IsArray(c.type) && d.is_string()) {
          auto arr = ParseArrayLiteral(d.get<std::string>());
          if (!arr) return std::unexpected(Bad(source, cwhere + ": bad list default"));
          literal = *arr;
        } else if (c.type == ColumnType::kJsonb && d.is_string()) {
          literal = json::parse(d.get<std::string>(), nullptr, false);
          if (literal.is_discarded()) literal = d;
        }
        auto v = ValueFromJson(c.type, literal);
        if (!v) return std::unexpected(Bad(source, cwhere + ": bad default: " + v.error().message));
        c.default_value.kind = DefaultKind::kLiteral;
        c.default_value.literal = literal;
      }
    }
    if (cj.contains("references")) {
      const auto& r = cj["references"];
      if (!r.is_object() || !r.contains("table") || !r["table"].is_string()) {
        return std::unexpected(Bad(source, cwhere + ": references needs a table"));
      }
      ForeignKey fk;
      fk.name = fmt::format("{}_{}_fkey", t.name, c.name);
      fk.columns = {c.name};
      fk.ref_table = r["table"].get<std::string>();
      fk.ref_columns = {r.value("column", std::string("id"))};
      fk.on_delete = r.value("on_delete", std::string());
      t.foreign_keys.push_back(std::move(fk));
    }
    if (c.primary_key) t.primary_key.push_back(c.name);
    t.columns.push_back(std::move(c));
  }
  if (doc.contains("primary_key")) {
    if (!t.primary_key.empty()) {
      return std::unexpected(Bad(source, where + ": primary key given twice"));
    }
    auto pk = NameList(doc["primary_key"], source, where + " primary_key");
    if (!pk) return std::unexpected(pk.error());
    t.primary_key = *pk;
    for (const auto& n : t.primary_key) {
      for (auto& c : t.columns) {
        if (c.name == n) {
          c.primary_key = true;
          c.nullable = false;
        }
      }
    }
  }
  if (t.primary_key.empty()) return std::unexpected(Bad(source, where + ": needs a primary key"));
  if (doc.contains("unique")) {
    if (!doc["unique"].is_array()) return std::unexpected(Bad(source, where + ": bad unique"));
    for (const auto& u : doc["unique"]) {
      auto cols = NameList(u, source, where + " unique");
      if (!cols) return std::unexpected(cols.error());
      t.unique.push_back(*cols);
    }
  }
  if (doc.contains("indexes")) {
    if (!doc["indexes"].is_array()) return std::unexpected(Bad(source, where + ": bad indexes"));
    for (const auto& ij : doc["indexes"]) {
      if (!ij.is_object()) return std::unexpected(Bad(source, where + ": bad index"));
      auto cols = NameList(ij.value("columns", json()), source, where + " index");
      if (!cols) return std::unexpected(cols.error());
      t.indexes.push_back(Index{*cols, ij.value("unique", false)});
    }
  }
  if (doc.contains("foreign_keys")) {
    if (!doc["foreign_keys"].is_array()) {
      return std::unexpected(Bad(source, where + ": bad foreign_keys"));
    }
    for (const auto& fj : doc["foreign_keys"]) {
      if (!fj.is_object() || !fj.contains("references") || !fj["references"].is_object()) {
        return std::unexpected(Bad(source, where + ": bad foreign key"));
      }
      ForeignKey fk;
      auto cols = NameList(fj.value("columns", json()), source, where + " foreign key");
      if (!cols) return std::unexpected(cols.error());
      fk.columns = *cols;
      const auto& r = fj["references"];
      fk.ref_table = r.value("table", std::string());
      auto refs = NameList(r.value("columns", json()), source, where + " foreign key");
      if (!refs) return std::unexpected(refs.error());
      fk.ref_columns = *refs;
      fk.on_delete = r.value("on_delete", std::string());
      fk.name = fj.value("name", fmt::format("{}_{}_fkey", t.name, fmt::join(fk.columns, "_")));
      if (fk.columns.size() != fk.ref_columns.size()) {
        return std::unexpected(Bad(source, where + ": foreign key column counts differ"));
      }
      t.foreign_keys.push_back(std::move(fk));
    }
  }
  for (const auto& fk : t.foreign_keys) {
    static const std::set<std::string> kOnDelete = {"", "cascade", "set null", "restrict",
                                                    "no action"};
    if (!kOnDelete.contains(fk.on_delete)) {
      return std::unexpected(Bad(source, where + ": unknown on_delete \"" + fk.on_delete + "\""));
    }
  }
  // Every named column must exist.
  auto check_cols = [&](const std::vector<std::string>& cols) -> Result<void> {
    for (const auto& n : cols) {
      if (!t.FindColumn(n)) {
        return std::unexpected(Bad(source, fmt::format("{}: unknown column {}", where, n)));
      }
    }
    return {};
  };
  CALAMO_TRY(check_cols(t.primary_key));
  for (const auto& u : t.unique) CALAMO_TRY(check_cols(u));
  for (const auto& i : t.indexes) CALAMO_TRY(check_cols(i.columns));
  for (const auto& fk : t.foreign_keys) CALAMO_TRY(check_cols(fk.columns));

  if (doc.contains("internal") && !doc["internal"].is_boolean()) {
    return std::unexpected(Bad(source, where + ": internal must be true or false"));
  }
  t.internal = doc.value("internal", false);
  if (doc.contains("writes") && doc["writes"] != "row locks") {
    return std::unexpected(Bad(source, where + ": writes must be \"row locks\" when given"));
  }
  t.row_lock_writes = doc.contains("writes");
  if (doc.contains("policies")) {
    if (t.internal) {
      return std::unexpected(Bad(source, where + ": an internal table has no policies"));
    }
    auto policies = ParsePolicies(doc["policies"], where, source);
    if (!policies) return std::unexpected(policies.error());
    t.policies = *std::move(policies);
  }
  return t;
}

Result<void> Catalog::AddDocument(const json& document, std::string_view source) {
  if (!document.is_object()) return std::unexpected(Bad(source, "not a JSON object"));
  const std::string component = document.value("component", std::string());
  if (!ValidName(component)) return std::unexpected(Bad(source, "needs a component name"));
  for (const auto& c : components_) {
    if (c.name == component) {
      return std::unexpected(Bad(source, fmt::format("component {} is defined twice", component)));
    }
  }
  Component comp;
  comp.name = component;
  if (document.contains("tables")) {
    if (!document["tables"].is_array()) return std::unexpected(Bad(source, "tables: not a list"));
    for (const auto& tj : document["tables"]) {
      auto t = ParseTable(tj, component, source);
      if (!t) return std::unexpected(t.error());
      // Table names share one space across all components. As tables are stored one by one, this
      // also catches a repeat within the same document.
      if (by_name_.contains(t->name)) {
        return std::unexpected(Bad(source, fmt::format("table {} is defined twice", t->name)));
      }
      // The name is copied before the table is moved away. The map entry is made last, because its
      // pointer must lead to the table's final place in the deque.
      comp.tables.push_back(t->name);
      tables_.push_back(std::move(*t));
      by_name_[tables_.back().name] = &tables_.back();
    }
  }
  if (document.contains("policies_for")) {
    if (!document["policies_for"].is_object()) {
      return std::unexpected(Bad(source, "policies_for: not an object"));
    }
    // The target is not looked up yet, as its document may still be to come. The source is kept so
    // that Finish can name the right document in its error.
    for (const auto& [table, list] : document["policies_for"].items()) {
      auto policies = ParsePolicies(list, fmt::format("policies_for {}", table), source);
      if (!policies) return std::unexpected(policies.error());
      added_policies_.push_back(AddedPolicies{table, std::string(source), *std::move(policies)});
    }
  }
  if (document.contains("migrations")) {
    if (!document["migrations"].is_array()) {
      return std::unexpected(Bad(source, "migrations: not a list"));
    }
    for (const auto& mj : document["migrations"]) {
      // The version must be a JSON integer, so 2.0 and "2" are both refused.
      if (!mj.is_object() || !mj.contains("version") || !mj["version"].is_number_integer() ||
          !mj.contains("sqlite") || !mj["sqlite"].is_string()) {
        return std::unexpected(Bad(source, "a migration needs a version and sqlite text"));
      }
      if (mj.contains("postgres") && !mj["postgres"].is_string()) {
        return std::unexpected(Bad(source, "a migration's postgres text must be a string"));
      }
      comp.migrations.push_back(RawMigration{mj["version"].get<int>(), mj["sqlite"],
                                             mj.value("postgres", std::string{})});
    }
  }
  // The component is listed only once everything in its document has been accepted.
  components_.push_back(std::move(comp));
  return {};
}

Result<void> Catalog::Finish() {
  for (auto& added : added_policies_) {
    auto target = std::find_if(tables_.begin(), tables_.end(),
                               [&](const Table& t) { return t.name == added.table; });
    if (target == tables_.end() || target->internal) {
      return std::unexpected(
          Bad(added.source, fmt::format("policies_for unknown table {}", added.table)));
    }
    for (auto& p : added.policies) target->policies.push_back(std::move(p));
  }
  added_policies_.clear();
  for (const auto& t : tables_) {
    // A compressed column is stored as an opaque value on SQLite: it can key nothing.
    for (const auto& c : t.columns) {
      if (!c.compressed) continue;
      std::vector<std::vector<std::string>> keyed = t.unique;
      for (const auto& i : t.indexes) keyed.push_back(i.columns);
      for (const auto& fk : t.foreign_keys) keyed.push_back(fk.columns);
      for (const auto& cols : keyed) {
        if (std::find(cols.begin(), cols.end(), c.name) != cols.end()) {
          return std::unexpected(
              Bad(fmt::format("table {}", t.name),
                  fmt::format("compressed column {} cannot be in a key or an index", c.name)));
        }
      }
    }
    // A policy that reveals only some columns names real ones, and always the keys, so rows
    // stay identifiable and embeddings join on what the caller may read.
    for (const auto& p : t.policies) {
      if (p.columns.empty()) continue;
      for (const auto& c : p.columns) {
        if (!t.FindColumn(c)) {
          return std::unexpected(Bad(fmt::format("table {}", t.name),
                                     fmt::format("policy reveals unknown column {}", c)));
        }
      }
      std::vector<std::string> keys = t.primary_key;
      for (const auto& fk : t.foreign_keys)
        keys.insert(keys.end(), fk.columns.begin(), fk.columns.end());
      for (const auto& k : keys) {
        if (!p.Reveals(k)) {
          return std::unexpected(Bad(fmt::format("table {}", t.name),
                                     fmt::format("policy columns must include key column {}", k)));
        }
      }
    }
    for (const auto& fk : t.foreign_keys) {
      const Table* ref = FindTable(fk.ref_table);
      const std::string where = fmt::format("table {}", t.name);
      if (!ref) {
        return std::unexpected(
            Bad(where, fmt::format("foreign key to unknown table {}", fk.ref_table)));
      }
      if (!ref->IsUniqueKey(fk.ref_columns)) {
        return std::unexpected(Bad(
            where, fmt::format("foreign key {} must reference a key of {}", fk.name, ref->name)));
      }
      for (size_t i = 0; i < fk.columns.size(); ++i) {
        const Column* a = t.FindColumn(fk.columns[i]);
        const Column* b = ref->FindColumn(fk.ref_columns[i]);
        if (!a || !b || a->type != b->type) {
          return std::unexpected(
              Bad(where, fmt::format("foreign key {}: column types differ", fk.name)));
        }
      }
    }
  }
  return {};
}

// A table name wins over a foreign key column or constraint of the same name. All matches are
// returned, so more than one entry means the name is ambiguous, and an empty list means nothing
// fits. The pointers lead into the catalog.
std::vector<Relationship> Catalog::FindRelationships(const Table& from, std::string_view name,
                                                     std::string_view hint) const {
  std::vector<Relationship> out;
  // With a composite foreign key, naming one of its columns is enough to match.
  auto matches_hint = [&](const ForeignKey& fk, const Table& target) {
    if (hint.empty()) return true;
    if (fk.name == hint || target.name == hint) return true;
    return std::find(fk.columns.begin(), fk.columns.end(), hint) != fk.columns.end();
  };
  if (const Table* target = FindExposedTable(name)) {
    // A table that references itself matches in both loops: with employees.manager_id pointing to
    // employees, one entry leads to the manager (to-one) and one to the staff (to-many).
    for (const auto& fk : from.foreign_keys) {
      if (fk.ref_table == target->name && matches_hint(fk, *target)) {
        out.push_back(Relationship{target, &fk, true, fk.columns, fk.ref_columns});
      }
    }
    // Here the foreign key sits on the target, so the two column lists swap places: from people to
    // books the pair is people.id = books.author_id.
    for (const auto& fk : target->foreign_keys) {
      if (fk.ref_table == from.name && matches_hint(fk, *target)) {
        out.push_back(Relationship{target, &fk, false, fk.ref_columns, fk.columns});
      }
    }
    return out;
  }
  // Not a table: a foreign key column or a foreign key name of `from`, always to-one.
  for (const auto& fk : from.foreign_keys) {
    // A composite key cannot be named by one of its columns, only by its constraint name.
    const bool by_column = fk.columns.size() == 1 && fk.columns[0] == name;
    if (!by_column && fk.name != name) continue;
    const Table* target = FindExposedTable(fk.ref_table);
    // matches_hint is not used because it would also accept a column name. From books, author_id
    // with the hint "people" matches, while the hint "author_id" gives nothing.
    if (target && (hint.empty() || hint == target->name || hint == fk.name)) {
      out.push_back(Relationship{target, &fk, true, fk.columns, fk.ref_columns});
    }
  }
  return out;
}

}  // namespace calamo::backend::catalog
