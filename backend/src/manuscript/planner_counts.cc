/*
 * Counts the planner items of books and registers the manuscript procedures with the REST layer.
 * Both count procedures validate and lower-case the ids they are given, narrow them through
 * PlannableOf to the books the caller may plan, and pass the rest to CountBooks. CountBooks checks
 * no access itself, so that order has to be kept. Keys, tables and conditions come from kSources
 * and enter the SQL as text, while ids are bound as parameters.
 */
#include "manuscript/planner_counts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "../../schema/planner_access.h"
#include "catalog/quote.h"
#include "common/error_response.h"
#include "common/uuid_text.h"
#include "manuscript/import.h"
#include "manuscript/reorder.h"

namespace calamo::backend::manuscript {
namespace {

using nlohmann::json;

// Where each count comes from: the table, and a fixed condition beside the book. The tables
// belong to the planner and arrive one by one; until a table exists its count is 0.
struct CountSource {
  // The name of the count in the answer; a key used twice would overwrite the earlier count.
  const char* key;
  // Compared with the names ExistingTables reads back, so it has to match the stored spelling.
  const char* table;
  // Pasted unquoted after " AND ", so a condition with a top-level OR needs its own parentheses.
  const char* condition;  // SQL over the table's columns, or "" for every row of the book
};

// Two keys may share a table: a book with 3 top-level chapter items and 4 items below each answers
// outline 15 and chapters 3.
constexpr CountSource kSources[] = {
    {"outline", "book_outline_items", ""},
    {"characters", "book_characters", ""},
    {"arcs", "book_plot_arcs", ""},
    {"locations", "book_locations", ""},
    {"timeline", "timeline_events", "scope = 'book'"},
    {"notes", "book_notes", ""},
    {"research", "book_research_sources", ""},
    {"concepts", "book_key_concepts", ""},
    {"topics", "book_topics", ""},
    {"systems", "book_systems", ""},
    {"factions", "book_factions", ""},
    {"promises", "book_promises", ""},
    {"thesis", "book_thesis", ""},
    {"arguments", "book_arguments", ""},
    {"claims", "book_claims", ""},
    {"chapters", "book_outline_items", "item_type = 'chapter' AND parent_id IS NULL"},
    {"caseStudies", "book_case_studies", ""},
    {"milestones", "book_milestones", ""},
};

std::string TextOf(const db::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

// A double is cut toward zero; null and text count as 0.
int64_t IntOf(const db::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

// A parameter holding a UUID text; both engines store ids in the same lower-case text form.
std::string UuidParam(db::Dialect dialect, int n) { return db::Placeholder(dialect, n); }

// "?2, ?3, ..." (or "$2, $3, ...") for `count` UUID parameters starting at `first`.
std::string UuidParams(db::Dialect dialect, int first, size_t count) {
  // With first 2 and count 3 on SQLite this gives "?2, ?3, ?4". A count of 0 would leave "IN ()",
  // which PostgreSQL rejects, so callers return early on an empty list.
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(UuidParam(dialect, first + static_cast<int>(i)));
  return fmt::format("{}", fmt::join(out, ", "));
}

// Asks the engine's own catalog which source tables exist, so that CountBooks can skip the others;
// a query on an absent table would fail.
Result<std::set<std::string>> ExistingTables(db::Connection& c) {
  std::set<std::string> names;
  std::vector<db::Value> params;
  for (const auto& s : kSources) {
    // The set drops the second book_outline_items, so the 18 sources bind 17 names.
    if (names.insert(s.table).second) params.emplace_back(std::string(s.table));
  }
  std::vector<std::string> marks;
  for (size_t i = 0; i < params.size(); ++i) {
    marks.push_back(db::Placeholder(c.dialect(), static_cast<int>(i) + 1));
  }
  const std::string in = fmt::format("{}", fmt::join(marks, ", "));
  // Only the current schema counts on PostgreSQL: a table of the same name in another schema does
  // not make the source exist.
  const std::string sql =
      c.dialect() == db::Dialect::kSqlite
          ? fmt::format("SELECT name FROM sqlite_schema WHERE type = 'table' AND name IN ({})", in)
          : fmt::format(
                "SELECT CAST(table_name AS text) FROM information_schema.tables WHERE "
                "table_schema = current_schema() AND table_name IN ({})",
                in);
  auto rows = c.Query(sql, params);
  if (!rows) return std::unexpected(rows.error());
  std::set<std::string> out;
  for (const auto& row : rows->rows) out.insert(TextOf(row.at(0)));
  return out;
}

// The rule of who may plan a book, with the caller's id as parameter `n`.
std::string PlannableBooks(db::Dialect dialect, int n) {
  std::string rule = CALAMO_PLANNABLE_BOOKS;
  const std::string caller = db::Placeholder(dialect, n);
  const std::string_view uid = "auth.uid()";
  // Puts the placeholder in place of each auth.uid(); one numbered parameter may appear many times
  // in a statement. Stepping past the inserted text keeps the search from reading it again.
  for (size_t at = rule.find(uid); at != std::string::npos; at = rule.find(uid, at)) {
    rule.replace(at, uid.size(), caller);
    at += caller.size();
  }
  return rule;
}

// Every count of each of `books` (lower-case ids the caller may plan).
Result<json> CountBooks(db::Connection& c, const std::vector<std::string>& books) {
  json out = json::object();
  json zero = json::object();
  for (const auto& s : kSources) zero[s.key] = 0;
  // Starting from zeros keeps every key present: GROUP BY returns no row for a book without items,
  // and absent tables are skipped below.
  for (const auto& book : books) out[book] = zero;
  if (books.empty()) return out;
  auto tables = ExistingTables(c);
  if (!tables) return std::unexpected(tables.error());
  std::vector<db::Value> book_params(books.begin(), books.end());
  const std::string book_in = UuidParams(c.dialect(), 1, books.size());
  for (const auto& s : kSources) {
    if (!tables->contains(s.table)) continue;
    // An empty condition drops the " AND " too, leaving only the filter on the book.
    const std::string sql = fmt::format(
        "SELECT book_id, count(*) FROM {} WHERE book_id IN ({}){}{} GROUP BY book_id",
        catalog::QuoteIdentifier(s.table), book_in, *s.condition ? " AND " : "", s.condition);
    auto counts = c.Query(sql, book_params);
    if (!counts) return std::unexpected(counts.error());
    for (const auto& row : counts->rows) {
      const std::string book = Lower(TextOf(row.at(0)));
      // Without this check, operator[] would add an entry for an id that was not asked for.
      if (out.contains(book)) out[book][s.key] = IntOf(row.at(1));
    }
  }
  return out;
}

// Of `wanted` (lower-case ids), those that name books the caller may plan.
Result<std::vector<std::string>> PlannableOf(db::Connection& c, const Caller& caller,
                                             const std::set<std::string>& wanted) {
  const db::Dialect d = c.dialect();
  // The service role skips the planning rule, so no caller id is bound and the book ids start at
  // parameter 1. For others the caller is parameter 1 and the ids start at 2; the order of
  // `params` must match.
  const bool everyone = caller.role == Role::kServiceRole;
  std::vector<db::Value> params;
  if (!everyone) params.emplace_back(caller.user_id);
  for (const auto& id : wanted) params.emplace_back(id);
  const std::string in = UuidParams(d, everyone ? 1 : 2, wanted.size());
  const std::string sql = everyone
                              ? fmt::format("SELECT id FROM books WHERE id IN ({})", in)
                              : fmt::format("SELECT id FROM books WHERE id IN ({}) AND id IN ({})",
                                            in, PlannableBooks(d, 1));
  auto rows = c.Query(sql, params);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> books;
  for (const auto& row : rows->rows) books.push_back(Lower(TextOf(row.at(0))));
  return books;
}

}  // namespace

Result<json> PlannerCountsBatch(db::Connection& c, const Caller& caller, const json& args) {
  // A missing argument becomes null and fails the same type check as a wrong one.
  const json ids_arg = args.contains("_book_ids") ? args["_book_ids"] : json();
  if (!ids_arg.is_array()) {
    return Fail(errors::sqlstate::kInvalidText, "_book_ids must be a list of book ids");
  }
  // Measured before duplicates collapse, so 1001 copies of one id are refused.
  if (ids_arg.size() > kMaxPlannerCountBooks) {
    return Fail(errors::sqlstate::kTooMany,
                fmt::format("At most {} books can be counted at once", kMaxPlannerCountBooks));
  }
  std::set<std::string> wanted;
  for (const auto& id : ids_arg) {
    if (!id.is_string() || !IsUuid(id.get<std::string>())) {
      return Fail(errors::sqlstate::kInvalidText, "_book_ids must be a list of book ids");
    }
    // Ids that differ only in case become one entry.
    wanted.insert(Lower(id.get<std::string>()));
  }
  // Tested after the arguments, so a malformed list is an error even for an anonymous caller,
  // while a well-formed one answers an empty object.
  if (wanted.empty() || caller.role == Role::kAnon ||
      (caller.role != Role::kServiceRole && caller.user_id.empty())) {
    return json::object();
  }
  auto books = PlannableOf(c, caller, wanted);
  if (!books) return std::unexpected(books.error());
  return CountBooks(c, *books);
}

Result<json> PlannerCounts(db::Connection& c, const Caller& caller, const json& args) {
  const json id_arg = args.contains("_book_id") ? args["_book_id"] : json();
  if (!id_arg.is_string() || !IsUuid(id_arg.get<std::string>())) {
    return Fail(errors::sqlstate::kInvalidText, "_book_id must be a book id");
  }
  // Unlike the batch procedure, a caller without an identity gets an error here, not an empty
  // answer.
  if (caller.role == Role::kAnon || (caller.role != Role::kServiceRole && caller.user_id.empty())) {
    return Fail(errors::sqlstate::kNotSignedIn, "Sign in to read a book's plan");
  }
  const std::string id = Lower(id_arg.get<std::string>());
  auto books = PlannableOf(c, caller, {id});
  if (!books) return std::unexpected(books.error());
  // A book that does not exist answers as one the caller may not plan.
  if (books->empty()) {
    return Fail(errors::sqlstate::kPolicyViolation, "You do not have access to this book's plan");
  }
  auto counts = CountBooks(c, *books);
  if (!counts) return std::unexpected(counts.error());
  // `id` was lower-cased above, as are the keys CountBooks writes, so the lookup finds its entry.
  return (*counts)[id];
}

void RegisterManuscriptProcedures(rest::RestApi& api) {
  api.RegisterProcedure("get_planner_counts_batch", PlannerCountsBatch, /*read_only=*/true);
  api.RegisterProcedure("get_planner_counts", PlannerCounts, /*read_only=*/true);
  api.RegisterProcedure("reorder_manuscript_group", ReorderManuscriptGroup, /*read_only=*/false);
  api.RegisterProcedure(
      "import_manuscript",
      [&api](db::Connection& c, const Caller& caller, const json& args) {
        // Captures `api` by reference, because ImportManuscript writes through it; the object must
        // stay in place for as long as the procedure can be called.
        return ImportManuscript(api, c, caller, args);
      },
      /*read_only=*/false);
}

}  // namespace calamo::backend::manuscript
