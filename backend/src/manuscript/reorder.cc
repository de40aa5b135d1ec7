#include "manuscript/reorder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error_catalog.h"
#include "common/uuid_text.h"

namespace calamo::backend::manuscript {
namespace {

using nlohmann::json;

// One kind of row: its table, the column naming its group, and how its book is reached.
struct Kind {
  std::string_view name;
  std::string_view table;
  std::string_view group_column;  // empty for parts: a book's parts are one group
  // Selects "id, <group>" of the rows of the book (parameter 1) among the listed ids.
  std::string_view rows_of_book;
};

constexpr Kind kKinds[] = {
    {"part", "parts", "",
     "SELECT p.id, NULL FROM parts AS p WHERE p.book_id = {0} AND p.id IN ({1})"},
    {"chapter", "chapters", "part_id",
     "SELECT c.id, c.part_id FROM chapters AS c WHERE c.book_id = {0} AND c.id IN ({1})"},
    {"section", "sections", "chapter_id",
     "SELECT s.id, s.chapter_id FROM sections AS s JOIN chapters AS c ON c.id = s.chapter_id "
     "WHERE c.book_id = {0} AND s.id IN ({1})"},
};

std::optional<std::string> TextOf(const db::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

int64_t IntOf(const db::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

auto Invalid(std::string message) {
  return Fail(errors::sqlstate::kInvalidParameter, std::move(message));
}

// Whether the caller may change the book's manuscript: its owner, a co-author or an editor.
// A book that does not exist answers as one the caller may not change.
Result<void> CheckMayWrite(db::Connection& c, const Caller& caller, const std::string& book_id) {
  const auto p = [&](int n) { return db::Placeholder(c.dialect(), n); };
  const std::vector<db::Value> book_param = {book_id};
  auto book = c.Query(fmt::format("SELECT user_id FROM books WHERE id = {}", p(1)), book_param);
  if (!book) return std::unexpected(book.error());
  const auto refused = [] {
    return Fail(errors::sqlstate::kPolicyViolation,
                "You do not have permission to reorder this book's manuscript");
  };
  if (book->rows.empty()) return refused();
  if (caller.role == Role::kServiceRole) return {};
  if (TextOf(book->rows[0][0]) == caller.user_id) return {};
  const std::vector<db::Value> params = {book_id, caller.user_id};
  auto role =
      c.Query(fmt::format("SELECT role FROM book_collaborators WHERE book_id = {} AND user_id = {}",
                          p(1), p(2)),
              params);
  if (!role) return std::unexpected(role.error());
  for (const auto& row : role->rows) {
    const auto r = TextOf(row[0]);
    if (r == "co_author" || r == "editor") return {};
  }
  return refused();
}

}  // namespace

Result<json> ReorderManuscriptGroup(db::Connection& c, const Caller& caller, const json& args) {
  if (caller.role == Role::kAnon ||
      (caller.role == Role::kAuthenticated && caller.user_id.empty())) {
    return Fail(errors::sqlstate::kNotSignedIn, "Sign in to reorder a manuscript");
  }
  const auto arg = [&](const char* name) { return args.contains(name) ? args[name] : json(); };

  const json kind_arg = arg("p_kind");
  const Kind* kind = nullptr;
  for (const auto& k : kKinds) {
    if (kind_arg.is_string() && kind_arg.get<std::string>() == k.name) kind = &k;
  }
  if (!kind) return Invalid("p_kind must be \"part\", \"chapter\" or \"section\"");

  const json book_arg = arg("p_book_id");
  if (!book_arg.is_string() || !IsUuid(book_arg.get<std::string>())) {
    return Invalid("p_book_id must be a book id");
  }
  const std::string book_id = Lower(book_arg.get<std::string>());

  // The group: none for parts, a part or none for chapters, a chapter for sections.
  const json parent_arg = arg("p_parent_id");
  std::optional<std::string> parent;
  if (!parent_arg.is_null()) {
    if (!parent_arg.is_string() || !IsUuid(parent_arg.get<std::string>())) {
      return Invalid("p_parent_id must be an id or null");
    }
    parent = Lower(parent_arg.get<std::string>());
  }
  if (kind->name == "part" && parent) return Invalid("The parts of a book have no p_parent_id");
  if (kind->name == "section" && !parent) return Invalid("p_parent_id must name the chapter");

  const json ids_arg = arg("p_ids");
  if (!ids_arg.is_array() || ids_arg.empty()) {
    return Invalid("p_ids must be a list of ids in their new order");
  }
  if (ids_arg.size() > kMaxReorderRows) {
    return Fail(errors::sqlstate::kTooMany,
                fmt::format("At most {} rows can be ordered at once", kMaxReorderRows));
  }
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const auto& id : ids_arg) {
    if (!id.is_string() || !IsUuid(id.get<std::string>())) {
      return Invalid("p_ids must be a list of ids in their new order");
    }
    ids.push_back(Lower(id.get<std::string>()));
    if (!seen.insert(ids.back()).second) return Invalid("p_ids names a row twice");
  }

  CALAMO_TRY(CheckMayWrite(c, caller, book_id));

  const db::Dialect d = c.dialect();
  const auto p = [d](int n) { return db::Placeholder(d, n); };

  // Drops on one book are written one after the other: on PostgreSQL the book row is locked
  // (NO KEY UPDATE, so inserts that only check the foreign key go on), and every later query of
  // this call sees what an earlier drop committed. SQLite runs one write transaction at a time.
  if (d == db::Dialect::kPostgres) {
    const std::vector<db::Value> params = {book_id};
    CALAMO_TRY(
        c.Query(fmt::format("SELECT id FROM books WHERE id = {} FOR NO KEY UPDATE", p(1)), params));
  }

  // The group must belong to the book.
  if (parent) {
    const std::string sql =
        kind->name == "chapter"
            ? fmt::format("SELECT id FROM parts WHERE id = {} AND book_id = {}", p(1), p(2))
            : fmt::format("SELECT id FROM chapters WHERE id = {} AND book_id = {}", p(1), p(2));
    const std::vector<db::Value> params = {*parent, book_id};
    auto found = c.Query(sql, params);
    if (!found) return std::unexpected(found.error());
    if (found->rows.empty()) {
      return Invalid(fmt::format("The target {} is not in this book",
                                 kind->name == "chapter" ? "part" : "chapter"));
    }
  }

  // Every listed id must be a row of this kind in the book; remember the group each is in now.
  std::map<std::string, std::optional<std::string>> group_of;
  {
    std::vector<db::Value> params = {book_id};
    std::vector<std::string> marks;
    for (size_t i = 0; i < ids.size(); ++i) {
      params.emplace_back(ids[i]);
      marks.push_back(p(static_cast<int>(i) + 2));
    }
    auto rows = c.Query(fmt::format(fmt::runtime(kind->rows_of_book), p(1),
                                    fmt::format("{}", fmt::join(marks, ", "))),
                        params);
    if (!rows) return std::unexpected(rows.error());
    for (const auto& row : rows->rows) {
      if (auto id = TextOf(row[0])) {
        auto g = TextOf(row[1]);
        group_of[Lower(*id)] = g ? std::optional(Lower(*g)) : std::nullopt;
      }
    }
  }
  for (const auto& id : ids) {
    if (!group_of.contains(id)) {
      return Invalid(fmt::format("Every id in p_ids must name a {} of this book", kind->name));
    }
  }

  // The rows of the group the list leaves out, in their present order, go after the listed ones.
  struct Row {
    std::string id;
    int64_t order_index;
  };
  std::vector<Row> current;
  {
    std::vector<db::Value> params;
    std::string where;
    if (kind->name == "part") {
      where = fmt::format("book_id = {}", p(1));
      params.emplace_back(book_id);
    } else if (kind->name == "chapter") {
      if (parent) {
        where = fmt::format("part_id = {}", p(1));
        params.emplace_back(*parent);
      } else {
        where = fmt::format("book_id = {} AND part_id IS NULL", p(1));
        params.emplace_back(book_id);
      }
    } else {
      where = fmt::format("chapter_id = {}", p(1));
      params.emplace_back(*parent);
    }
    auto rows = c.Query(fmt::format("SELECT id, order_index FROM {} WHERE {} ORDER BY "
                                    "order_index, created_at, id",
                                    kind->table, where),
                        params);
    if (!rows) return std::unexpected(rows.error());
    for (const auto& row : rows->rows) {
      current.push_back(Row{Lower(TextOf(row[0]).value_or("")), IntOf(row[1])});
    }
  }
  std::map<std::string, int64_t> key_of;
  for (const auto& row : current) key_of[row.id] = row.order_index;
  std::vector<std::string> order = ids;
  for (const auto& row : current) {
    if (!seen.contains(row.id)) order.push_back(row.id);
  }

  // Write the new keys; a row from another group also changes group.
  json out = json::array();
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string& id = order[i];
    const auto index = static_cast<int64_t>(i);
    const bool moves = kind->name != "part" && !key_of.contains(id);
    if (moves) {
      const std::vector<db::Value> params = {parent ? db::Value(*parent) : db::Value(db::Null{}),
                                             index, id};
      CALAMO_TRY(c.Execute(fmt::format("UPDATE {} SET {} = {}, order_index = {} WHERE id = {}",
                                       kind->table, kind->group_column, p(1), p(2), p(3)),
                           params));
    } else if (key_of.at(id) != index) {
      const std::vector<db::Value> params = {index, id};
      CALAMO_TRY(c.Execute(
          fmt::format("UPDATE {} SET order_index = {} WHERE id = {}", kind->table, p(1), p(2)),
          params));
    }
    out.push_back({{"id", id}, {"order_index", index}});
  }
  return out;
}

}  // namespace calamo::backend::manuscript
