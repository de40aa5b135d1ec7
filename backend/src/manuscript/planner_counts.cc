/*
 * Answers how much planning material each requested book has, and registers the manuscript
 * procedures with the REST API. A count request is validated, narrowed in one query to the books
 * the caller may see, and then filled in from each planning table that exists. Books the caller
 * cannot see are left out of the answer, while visible ones always carry the full set of keys.
 */
#include "manuscript/planner_counts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "catalog/quote.h"
#include "common/error_response.h"
#include "manuscript/import.h"
#include "manuscript/reorder.h"

namespace calamo::backend::manuscript {
namespace {

using nlohmann::json;

// Where each count comes from: the table, and a fixed condition beside the book. The tables
// belong to the planner and arrive one by one; until a table exists its count is 0.
struct CountSource {
  // The name of the count in the answer. Table and condition are built into the SQL text, so they
  // must remain constants from kSources and never come from a request.
  const char* key;
  const char* table;
  const char* condition;  // SQL over the table's columns, or "" for every row of the book
};

// A table may serve two counts: book_outline_items gives all items as "outline" and only its
// top-level chapter items as "chapters".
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

// Accepts the 8-4-4-4-12 layout with hyphens at 8, 13, 18 and 23, in either letter case. Version
// and variant digits are not examined.
bool IsUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Gives an empty string for any value that is not text, null included.
std::string TextOf(const db::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

// Takes a count held as an integer or a double; anything else, null included, reads as 0.
int64_t IntOf(const db::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

// A parameter holding a UUID text; both engines store ids in the same lower-case text form.
std::string UuidParam(db::Dialect dialect, int n) { return db::Placeholder(dialect, n); }

// "?2, ?3, ..." (or "$2, $3, ...") for `count` UUID parameters starting at `first`.
std::string UuidParams(db::Dialect dialect, int first, size_t count) {
  // With first 2 and count 3, the numbers run 2, 3, 4, leaving 1 for a parameter placed ahead of
  // the list.
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(UuidParam(dialect, first + static_cast<int>(i)));
  return fmt::format("{}", fmt::join(out, ", "));
}

// Asks the database which of the tables in kSources exist, because a count on an absent table
// would fail the whole request.
Result<std::set<std::string>> ExistingTables(db::Connection& c) {
  std::set<std::string> names;
  std::vector<db::Value> params;
  for (const auto& s : kSources) {
    // insert reports false for a name already seen, so a table listed twice in kSources is bound
    // only once.
    if (names.insert(s.table).second) params.emplace_back(std::string(s.table));
  }
  std::vector<std::string> marks;
  for (size_t i = 0; i < params.size(); ++i) {
    marks.push_back(db::Placeholder(c.dialect(), static_cast<int>(i) + 1));
  }
  const std::string in = fmt::format("{}", fmt::join(marks, ", "));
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

}  // namespace

Result<json> PlannerCountsBatch(db::Connection& c, const Caller& caller, const json& args) {
  const json ids_arg = args.contains("_book_ids") ? args["_book_ids"] : json();
  if (!ids_arg.is_array()) {
    return Fail(errors::sqlstate::kInvalidText, "_book_ids must be a list of book ids");
  }
  // The limit applies to the list as sent, before duplicates are removed.
  if (ids_arg.size() > kMaxPlannerCountBooks) {
    return Fail(errors::sqlstate::kTooMany,
                fmt::format("At most {} books can be counted at once", kMaxPlannerCountBooks));
  }
  std::set<std::string> wanted;
  for (const auto& id : ids_arg) {
    if (!id.is_string() || !IsUuid(id.get<std::string>())) {
      return Fail(errors::sqlstate::kInvalidText, "_book_ids must be a list of book ids");
    }
    // Lower-casing before the insert makes the same id in two letter cases one entry, and matches
    // the form the database stores.
    wanted.insert(Lower(id.get<std::string>()));
  }
  json out = json::object();
  // Leaving early also avoids an empty "IN ()" list, which PostgreSQL rejects.
  if (wanted.empty() || caller.role == Role::kAnon) return out;

  // The books the caller may see, by the same rule as the books table's read policy. The
  // service role sees every book.
  const db::Dialect d = c.dialect();
  const bool everyone = caller.role == Role::kServiceRole;
  std::vector<db::Value> params;
  // The caller's id must come first because the query below refers to it as parameter 1
  // throughout. With two books, parameter 1 is the caller and 2 and 3 are the books; for the
  // service role the books start at 1.
  if (!everyone) params.emplace_back(caller.user_id);
  for (const auto& id : wanted) params.emplace_back(id);
  const std::string in = UuidParams(d, everyone ? 1 : 2, wanted.size());
  // Whether the caller plans the book (owner or co-author, the planner tables' read rule):
  // editors and viewers get every count as 0, as they see none of the planning material.
  const std::string visible_sql =
      everyone ? fmt::format("SELECT id, 1 FROM books WHERE id IN ({})", in)
               : fmt::format(
                     "SELECT b.id, CASE WHEN b.user_id = {1} OR EXISTS (SELECT 1 FROM "
                     "book_collaborators AS p WHERE p.book_id = b.id AND p.user_id = {1} AND "
                     "p.role = 'co_author') THEN 1 ELSE 0 END FROM books AS b WHERE b.id IN ({0}) "
                     "AND (b.user_id = {1} OR b.id IN (SELECT bc.book_id FROM book_collaborators "
                     "AS bc WHERE bc.user_id = {1}))",
                     in, UuidParam(d, 1));
  auto visible = c.Query(visible_sql, params);
  if (!visible) return std::unexpected(visible.error());
  std::vector<std::string> books;
  // Every visible book starts from this object, so a missing table, or a book without rows that
  // GROUP BY leaves out, still answers 0.
  json zero = json::object();
  for (const auto& s : kSources) zero[s.key] = 0;
  for (const auto& row : visible->rows) {
    const std::string book = Lower(TextOf(row.at(0)));
    out[book] = zero;
    // Only books the caller plans are counted; the others keep their zeros.
    if (IntOf(row.at(1)) == 1) books.push_back(book);
  }
  if (books.empty()) return out;

  auto tables = ExistingTables(c);
  if (!tables) return std::unexpected(tables.error());
  // These queries bind no caller id, so numbering starts again at 1. Access was settled by the
  // query above, and only its results are used here.
  std::vector<db::Value> book_params(books.begin(), books.end());
  const std::string book_in = UuidParams(d, 1, books.size());
  // One grouped query per source covers all books together, so the number of queries does not grow
  // with the number of books.
  for (const auto& s : kSources) {
    if (!tables->contains(s.table)) continue;
    const std::string sql = fmt::format(
        "SELECT book_id, count(*) FROM {} WHERE book_id IN ({}){}{} GROUP BY book_id",
        catalog::QuoteIdentifier(s.table), book_in, *s.condition ? " AND " : "", s.condition);
    auto counts = c.Query(sql, book_params);
    if (!counts) return std::unexpected(counts.error());
    for (const auto& row : counts->rows) {
      const std::string book = Lower(TextOf(row.at(0)));
      // The check keeps operator[] from adding an entry for an id that was not in the visible set.
      if (out.contains(book)) out[book][s.key] = IntOf(row.at(1));
    }
  }
  return out;
}

// The handlers share one signature, but ImportManuscript also needs the API to insert rows, so a
// lambda supplies it. It captures api by reference, so the API object must outlive the registered
// handler.
void RegisterManuscriptProcedures(rest::RestApi& api) {
  api.RegisterProcedure("get_planner_counts_batch", PlannerCountsBatch, /*read_only=*/true);
  api.RegisterProcedure("reorder_manuscript_group", ReorderManuscriptGroup, /*read_only=*/false);
  api.RegisterProcedure(
      "import_manuscript",
      [&api](db::Connection& c, const Caller& caller, const json& args) {
        return ImportManuscript(api, c, caller, args);
      },
      /*read_only=*/false);
}

}  // namespace calamo::backend::manuscript
