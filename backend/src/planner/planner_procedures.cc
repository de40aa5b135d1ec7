/*
 * Checks and carries out two writes to a book's plan: inserting an outline item at a chosen place
 * among its siblings, and updating a fixed set of columns of the book's row. Each procedure checks
 * the sign-in first, then the form of its arguments, then through CheckMayPlan the right to the
 * book, and writes only after that. The argument helpers give back either a normalized value or a
 * ready error. Neither procedure opens a transaction itself, so the shift of the siblings and the
 * insert after it hold together through the transaction they run in.
 */
#include "planner/planner_procedures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../schema/planner_access.h"
#include "catalog/values.h"
#include "common/error_catalog.h"
#include "common/uuid_text.h"

namespace calamo::backend::planner {
namespace {

using nlohmann::json;

// Compared before the argument is parsed as an id, because UuidArg would refuse it.
constexpr std::string_view kFirst = "__first__";
// The longest book overview a save accepts, in bytes.
constexpr size_t kMaxOverview = 200000;
// Counted in bytes, as std::string::size() does, so a non-ASCII character takes more than one.
constexpr size_t kMaxUrl = 2048;
// One upper bound for the goal columns of the book and for the numbers inside writing_goals.
constexpr int64_t kMaxGoal = 100000000;

// The return type is left to Fail, so the same helper serves functions with different Result
// types.
auto Invalid(std::string message) {
  return Fail(errors::sqlstate::kInvalidParameter, std::move(message));
}

std::optional<std::string> TextOf(const db::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

// A double is cut toward zero, and null or text counts as 0, so a sibling without an order_index
// is treated as standing at 0.
int64_t IntOf(const db::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

// Keeps text, whole numbers and doubles as their JSON kinds; whatever else the value holds becomes
// JSON null.
json JsonOf(const db::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return nullptr;
}

// The service role passes even without a user id; an authenticated caller needs one, since
// CheckMayPlan binds it into the access rule.
bool SignedIn(const Caller& caller) {
  return caller.role == Role::kServiceRole ||
         (caller.role == Role::kAuthenticated && !caller.user_id.empty());
}

// The rule of who may plan a book, with the caller's id as parameter `n`.
std::string PlannableBooks(db::Dialect dialect, int n) {
  std::string rule = CALAMO_PLANNABLE_BOOKS;
  const std::string caller = db::Placeholder(dialect, n);
  const std::string_view uid = "auth.uid()";
  // Each auth.uid() in the rule becomes the same numbered placeholder, so one bound value serves
  // them all. The search resumes behind the inserted text and so does not scan it again.
  for (size_t at = rule.find(uid); at != std::string::npos; at = rule.find(uid, at)) {
    rule.replace(at, uid.size(), caller);
    at += caller.size();
  }
  return rule;
}

// Whether the caller may plan the book; a book that does not exist answers as one the caller
// may not plan. On PostgreSQL the book row is then locked (NO KEY UPDATE: plain inserts that
// only check the foreign key go on), so that writes of this kind to one book run one after the
// other; SQLite runs one write transaction at a time.
Result<void> CheckMayPlan(db::Connection& c, const Caller& caller, const std::string& book_id,
                          bool lock) {
  const db::Dialect d = c.dialect();
  const auto p = [d](int n) { return db::Placeholder(d, n); };
  std::vector<db::Value> params = {book_id};
  std::string sql = fmt::format("SELECT id FROM books WHERE id = {}", p(1));
  // The service role skips the access rule, but the book must still exist, or the empty result
  // below refuses it too.
  if (caller.role != Role::kServiceRole) {
    params.emplace_back(caller.user_id);
    sql += fmt::format(" AND id IN ({})", PlannableBooks(d, 2));
  }
  auto found = c.Query(sql, params);
  if (!found) return std::unexpected(found.error());
  if (found->rows.empty()) {
    return Fail(errors::sqlstate::kPolicyViolation, "You do not have access to this book's plan");
  }
  // The lock is a second statement, so a caller who fails the check above never holds a lock on
  // the row.
  if (lock && d == db::Dialect::kPostgres) {
    const std::vector<db::Value> book = {book_id};
    CALAMO_TRY(
        c.Query(fmt::format("SELECT id FROM books WHERE id = {} FOR NO KEY UPDATE", p(1)), book));
  }
  return {};
}

// The id comes back in lower case, so that it can be compared as text with other lowered ids, as
// CreateOutlineItem does with its siblings.
Result<std::string> UuidArg(const json& value, std::string_view name) {
  if (!value.is_string() || !IsUuid(value.get<std::string>())) {
    return Invalid(fmt::format("{} must be an id", name));
  }
  return Lower(value.get<std::string>());
}

Result<int64_t> GoalNumber(const json& value, std::string_view name) {
  // Only JSON integers pass: 500 does, 500.0 and "500" do not. The kind is tested first because
  // get would throw on text. An unsigned number too large for int64_t turns negative in the
  // conversion and is refused by the lower bound.
  if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > kMaxGoal) {
    return Invalid(fmt::format("{} must be a whole number from 0 to {}", name, kMaxGoal));
  }
  return value.get<int64_t>();
}

// A calendar date "YYYY-MM-DD" (or "" where `empty_ok`), else an error naming `name`.
Result<std::string> DateText(const json& value, std::string_view name, bool empty_ok) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (empty_ok && s.empty()) return s;
    if (s.size() == 10) {
      // The text must equal its own normalized form, so a spelling that NormalizeDate would change
      // is refused instead of being stored differently from what was sent.
      if (auto d = catalog::NormalizeDate(s); d && *d == s) return s;
    }
  }
  return Invalid(fmt::format("{} must be a calendar date (YYYY-MM-DD)", name));
}

}  // namespace

Result<json> CreateOutlineItem(rest::RestApi& api, db::Connection& c, const Caller& caller,
                               const json& args) {
  if (!SignedIn(caller)) return Fail(errors::sqlstate::kNotSignedIn, "Sign in to plan a book");
  // The arguments are const, and reading a missing key of a const json object is undefined, so
  // contains comes first. It is also false when args is no object; the null that then stands in
  // fails the next check.
  const json item = args.contains("_item") ? args["_item"] : json();
  if (!item.is_object()) return Invalid("_item must be an object of outline item fields");
  auto book_id = UuidArg(item.contains("book_id") ? item["book_id"] : json(), "book_id");
  if (!book_id) return std::unexpected(book_id.error());
  // Stays empty for an absent or null parent_id, which both mean the root level.
  std::optional<std::string> parent;
  if (item.contains("parent_id") && !item["parent_id"].is_null()) {
    auto id = UuidArg(item["parent_id"], "parent_id");
    if (!id) return std::unexpected(id.error());
    parent = *id;
  }
  const json after_arg = args.contains("_insert_after_id") ? args["_insert_after_id"] : json();
  bool first = false;
  std::optional<std::string> after;
  if (after_arg.is_string() && after_arg.get<std::string>() == kFirst) {
    first = true;
  } else if (!after_arg.is_null()) {
    auto id = UuidArg(after_arg, "_insert_after_id");
    // UuidArg's own message is replaced, because this argument also accepts the marker and null.
    if (!id) return Invalid("_insert_after_id must be \"__first__\", an id or null");
    after = *id;
  }

  // The lock has to come before the siblings are read. Otherwise two inserts on PostgreSQL could
  // both see a largest index of 4 and both choose 5.
  CALAMO_TRY(CheckMayPlan(c, caller, *book_id, /*lock=*/true));

  const db::Dialect d = c.dialect();
  const auto p = [d](int n) { return db::Placeholder(d, n); };
  if (parent) {
    // The book is part of the condition, so a parent from another book is refused like one that
    // does not exist.
    const std::vector<db::Value> params = {*parent, *book_id};
    auto found = c.Query(
        fmt::format("SELECT id FROM book_outline_items WHERE id = {} AND book_id = {}", p(1), p(2)),
        params);
    if (!found) return std::unexpected(found.error());
    if (found->rows.empty()) return Invalid("parent_id must name an outline item of this book");
  }

  // The siblings: the items of the book with the same parent (the root level when none).
  std::vector<db::Value> group = {*book_id};
  // The root level needs its own condition, since in SQL "parent_id = NULL" matches no row.
  std::string where = fmt::format("book_id = {} AND parent_id IS NULL", p(1));
  if (parent) {
    group.emplace_back(*parent);
    where = fmt::format("book_id = {} AND parent_id = {}", p(1), p(2));
  }
  auto siblings =
      c.Query(fmt::format("SELECT id, order_index FROM book_outline_items WHERE {}", where), group);
  if (!siblings) return std::unexpected(siblings.error());

  // With siblings at 0, 1 and 2, inserting after the one at 0 gives index 1 and shift_from 1, so
  // the last two move to 2 and 3. Going last gives index 3 and leaves shift_from empty, so nothing
  // moves.
  int64_t index = 0;
  std::optional<int64_t> shift_from;  // siblings at or above this index move up by one
  if (first) {
    shift_from = 0;
  } else {
    std::optional<int64_t> after_index;
    // Starts at -1 so that a group without items gives the new one index 0.
    int64_t last = -1;
    for (const auto& row : siblings->rows) {
      last = std::max(last, IntOf(row[1]));
      // Both ids are in lower case here. An id that matches no sibling leaves after_index empty,
      // and the item falls through to the last place.
      if (after && Lower(TextOf(row[0]).value_or("")) == *after) after_index = IntOf(row[1]);
    }
    if (after_index) {
      index = *after_index + 1;
      shift_from = index;
    } else {
      index = last + 1;
    }
  }
  // Makes room before the insert. The conditions of the group keep their placeholders and the
  // bound is added behind them, so it is parameter 2 at the root level and 3 under a parent.
  if (shift_from && !siblings->rows.empty()) {
    std::vector<db::Value> params = group;
    params.emplace_back(*shift_from);
    CALAMO_TRY(c.Execute(fmt::format("UPDATE book_outline_items SET order_index = order_index + 1 "
                                     "WHERE {} AND order_index >= {}",
                                     where, p(static_cast<int>(params.size()))),
                         params));
  }

  // Starts from the caller's fields, then overwrites the three that were checked or worked out
  // here; an order_index sent by the caller is therefore ignored.
  json row = item;
  row["book_id"] = *book_id;
  row["parent_id"] = parent ? json(*parent) : json(nullptr);
  row["order_index"] = index;
  // Goes through the table API with the caller, not through plain SQL, so the remaining fields of
  // the item are judged there and not in this function.
  auto ids = api.InsertRows(c, caller, "book_outline_items", json::array({row}));
  if (!ids) return std::unexpected(ids.error());
  if (ids->size() != 1) return Fail(errors::sqlstate::kDatabaseFailure, "The item was not saved");

  const std::vector<db::Value> id = {ids->front()};
  // Reads the row back, so the answer shows what was stored, including columns the caller did not
  // send.
  auto saved = c.Query(fmt::format("SELECT * FROM book_outline_items WHERE id = {}", p(1)), id);
  if (!saved) return std::unexpected(saved.error());
  if (saved->rows.empty()) {
    return Fail(errors::sqlstate::kDatabaseFailure, "The item was not saved");
  }
  json out = json::object();
  for (size_t i = 0; i < saved->columns.size(); ++i) {
    out[saved->columns[i]] = JsonOf(saved->rows[0][i]);
  }
  return out;
}

Result<json> SaveBookPlan(db::Connection& c, const Caller& caller, const json& args) {
  if (!SignedIn(caller)) return Fail(errors::sqlstate::kNotSignedIn, "Sign in to plan a book");
  auto book_id = UuidArg(args.contains("_book_id") ? args["_book_id"] : json(), "_book_id");
  if (!book_id) return std::unexpected(book_id.error());
  const json fields = args.contains("_fields") ? args["_fields"] : json();
  if (!fields.is_object() || fields.empty()) {
    return Invalid("_fields must be an object of the book's planning fields");
  }

  const db::Dialect d = c.dialect();
  const bool pg = d == db::Dialect::kPostgres;
  std::vector<std::string> sets;
  std::vector<db::Value> params;
  // Adds a value and its assignment together, so the placeholder number is always the value's
  // place in params. With jsonb set, PostgreSQL casts the bound text to JSONB; SQLite gets the
  // text as it is.
  const auto set = [&](const std::string& column, db::Value value, bool jsonb = false) {
    params.push_back(std::move(value));
    const std::string mark = db::Placeholder(d, static_cast<int>(params.size()));
    sets.push_back(fmt::format("{} = {}", column,
                               jsonb && pg ? fmt::format("CAST({} AS JSONB)", mark) : mark));
  };
  // Column names go into the SQL as text, which is why a name reaches set only after matching one
  // of the literals below. An error on a later field leaves nothing written, since the UPDATE
  // comes after the loop.
  for (const auto& [name, value] : fields.items()) {
    if (name == "book_overview") {
      if (!value.is_null() && !value.is_string()) return Invalid("book_overview must be text");
      if (value.is_string() && value.get_ref<const std::string&>().size() > kMaxOverview) {
        return Invalid("book_overview is too long");
      }
      set(name, value.is_null() ? db::Value(db::Null{}) : db::Value(value.get<std::string>()));
    } else if (name == "daily_word_goal" || name == "target_word_count") {
      auto n = GoalNumber(value, name);
      if (!n) return std::unexpected(n.error());
      set(name, *n);
    } else if (name == "target_completion_date") {
      // Null and empty text both clear the date.
      if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) {
        set(name, db::Null{});
      } else {
        auto date = DateText(value, name, /*empty_ok=*/false);
        if (!date) return std::unexpected(date.error());
        set(name, *date);
      }
    } else if (name == "world_map_url") {
      if (!value.is_null() && !value.is_string()) return Invalid("world_map_url must be text");
      if (value.is_string() && value.get_ref<const std::string&>().size() > kMaxUrl) {
        return Invalid("world_map_url is too long");
      }
      set(name, value.is_null() ? db::Value(db::Null{}) : db::Value(value.get<std::string>()));
    } else if (name == "writing_goals") {
      if (value.is_null()) {
        set(name, db::Null{});
        continue;
      }
      if (!value.is_object()) return Invalid("writing_goals must be an object");
      // Checks the members only; the object is then stored whole as JSON text. Unlike the column
      // of the same name, target_completion_date in here keeps an empty text and refuses null.
      for (const auto& [key, goal] : value.items()) {
        if (key == "target_word_count" || key == "daily_word_goal" || key == "current_word_count") {
          auto n = GoalNumber(goal, "writing_goals." + key);
          if (!n) return std::unexpected(n.error());
        } else if (key == "target_completion_date") {
          auto date = DateText(goal, "writing_goals.target_completion_date", /*empty_ok=*/true);
          if (!date) return std::unexpected(date.error());
        } else {
          return Invalid(fmt::format("writing_goals has no field {}", json(key).dump()));
        }
      }
      set(name, value.dump(), /*jsonb=*/true);
    } else {
      return Invalid(fmt::format("{} is not a planning field of a book", json(name).dump()));
    }
  }

  // No lock is needed: the new values do not depend on anything read from the row.
  CALAMO_TRY(CheckMayPlan(c, caller, *book_id, /*lock=*/false));
  set("updated_at", catalog::NowTimestamp());
  // The id must be added last, after updated_at, because both the WHERE placeholder and the answer
  // below count from the end. For a single daily_word_goal of 500, params holds 500, the timestamp
  // and the id, so size() - 2 picks index 1, the timestamp.
  params.emplace_back(*book_id);
  CALAMO_TRY(c.Execute(fmt::format("UPDATE books SET {} WHERE id = {}", fmt::join(sets, ", "),
                                   db::Placeholder(d, static_cast<int>(params.size()))),
                       params));
  json out = fields;
  out["id"] = *book_id;
  out["updated_at"] = std::get<std::string>(params[params.size() - 2]);
  // An empty date was stored as NULL, so the answer says null as well.
  if (out.contains("target_completion_date") && out["target_completion_date"] == "") {
    out["target_completion_date"] = nullptr;
  }
  return out;
}

void RegisterPlannerProcedures(rest::RestApi& api) {
  // The lambda supplies the api that CreateOutlineItem needs for its insert. It holds a reference,
  // so api must outlive the registered procedure.
  api.RegisterProcedure(
      "create_outline_item",
      [&api](db::Connection& c, const Caller& caller, const json& args) {
        return CreateOutlineItem(api, c, caller, args);
      },
      /*read_only=*/false);
  api.RegisterProcedure("save_book_plan", SaveBookPlan, /*read_only=*/false);
}

}  // namespace calamo::backend::planner
