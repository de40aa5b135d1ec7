/*
 * Creates a whole book from one JSON argument: a new series if asked for, then the book, its
 * chapters and their sections. Shape and size are checked before the first insert. Parents go in
 * before children, because the ids returned by one insert are written into the rows of the next.
 * No transaction is opened or rolled back here, so it must run inside the caller's write
 * transaction, and after an error the caller has to undo the rows already inserted.
 */
#include "manuscript/import.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/error_catalog.h"

namespace calamo::backend::manuscript {
namespace {

using nlohmann::json;

auto Invalid(std::string message) {
  return Fail(errors::sqlstate::kInvalidParameter, std::move(message));
}

// One past the highest place taken in the series (1 for an empty series). SQLite runs write
// transactions one at a time (BEGIN IMMEDIATE) and PostgreSQL's are serialisable, retried on a
// conflict, so the place read here is still free when the book is inserted.
Result<int64_t> NextSeriesOrder(db::Connection& c, const std::string& series_id) {
  // Gaps are not filled: places 1, 2 and 5 give 6.
  const std::vector<db::Value> params = {series_id};
  auto found = c.Query(
      "SELECT COALESCE(MAX(series_order), 0) + 1 FROM books WHERE series_id = ?1 AND "
      "series_order IS NOT NULL",
      params);
  if (!found) return std::unexpected(found.error());
  if (found->rows.empty()) return 1;
  const db::Value& v = found->rows[0][0];
  // The number is accepted as an integer or a double; any other type falls through to place 1.
  if (const auto* n = std::get_if<int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 1;
}

}  // namespace

Result<json> ImportManuscript(rest::RestApi& api, db::Connection& c, const Caller& caller,
                              const json& args) {
  // No role may import without a user id, but the answers differ: anonymous and signed-in callers
  // are told to sign in, others that the book lacks an owner.
  if (caller.role == Role::kAnon ||
      (caller.role == Role::kAuthenticated && caller.user_id.empty())) {
    return Fail(errors::sqlstate::kNotSignedIn, "Sign in to import a manuscript");
  }
  if (caller.user_id.empty()) return Invalid("The book needs an owner");
  // A missing argument reads as null, so leaving out p_series is the same as sending null.
  const auto arg = [&](const char* name) { return args.contains(name) ? args[name] : json(); };

  json book = arg("p_book");
  if (!book.is_object()) return Invalid("p_book must be the book's columns");
  const json chapters = arg("p_chapters");
  if (!chapters.is_array()) return Invalid("p_chapters must be a list of chapters");
  const json series = arg("p_series");
  if (!series.is_null() &&
      (!series.is_object() || !series.contains("name") || !series["name"].is_string())) {
    return Invalid("p_series must be null or {\"name\": ...}");
  }
  if (chapters.size() > kMaxImportChapters) {
    return Fail(errors::sqlstate::kTooMany,
                fmt::format("A manuscript can have at most {} chapters", kMaxImportChapters));
  }
  // This pass also checks each chapter and section, which lets the loops that build rows go
  // without checks. A missing "sections" counts as an empty list, but an explicit null is refused.
  size_t section_count = 0;
  for (const auto& chapter : chapters) {
    if (!chapter.is_object()) return Invalid("Each chapter must be an object");
    const json sections = chapter.contains("sections") ? chapter["sections"] : json::array();
    if (!sections.is_array()) return Invalid("A chapter's sections must be a list");
    for (const auto& section : sections) {
      if (!section.is_object()) return Invalid("Each section must be an object");
    }
    section_count += sections.size();
  }
  if (section_count > kMaxImportSections) {
    return Fail(errors::sqlstate::kTooMany,
                fmt::format("A manuscript can have at most {} scenes", kMaxImportSections));
  }
  // Measures the arguments written out again as compact JSON, not the bytes received. The replace
  // handler matters because dump() by default throws on invalid UTF-8.
  if (args.dump(-1, ' ', false, json::error_handler_t::replace).size() > kMaxImportBytes) {
    return Fail(errors::sqlstate::kTooMany,
                fmt::format("A manuscript can be at most {} MB", kMaxImportBytes / 1024 / 1024));
  }

  if (series.is_object()) {
    auto ids =
        api.InsertRows(c, caller, "series",
                       json::array({{{"user_id", caller.user_id}, {"name", series["name"]}}}));
    if (!ids) return std::unexpected(ids.error());
    // A new series overrides any series_id or series_order sent in p_book. With the place set to
    // 1, the lookup below is skipped.
    book["series_id"] = ids->at(0);
    book["series_order"] = 1;
  }
  if (book.contains("series_id") && book["series_id"].is_string() &&
      (!book.contains("series_order") || book["series_order"].is_null())) {
    // The next place in an existing series is read here, inside the write transaction, so two
    // imports into one series at once cannot both take the same place. The insert below still
    // answers to the books policy, which refuses a series that is not the caller's.
    auto order = NextSeriesOrder(c, book["series_id"].get<std::string>());
    if (!order) return std::unexpected(order.error());
    book["series_order"] = *order;
  }
  // Set after all client data is in, so a user_id inside p_book cannot make someone else the
  // owner.
  book["user_id"] = caller.user_id;
  auto book_ids = api.InsertRows(c, caller, "books", json::array({book}));
  if (!book_ids) return std::unexpected(book_ids.error());
  const std::string book_id = book_ids->at(0);
  // A book without chapters is valid.
  if (chapters.empty()) return json(book_id);

  json chapter_rows = json::array();
  for (size_t i = 0; i < chapters.size(); ++i) {
    json row = chapters[i];
    // Sections get rows of their own further down, so they are taken out of this copy; the
    // original list is still needed for them.
    row.erase("sections");
    row["book_id"] = book_id;
    // Places follow the list from 1 and replace any order_index sent by the client.
    row["order_index"] = i + 1;
    chapter_rows.push_back(std::move(row));
  }
  auto chapter_ids = api.InsertRows(c, caller, "chapters", chapter_rows);
  if (!chapter_ids) return std::unexpected(chapter_ids.error());

  json section_rows = json::array();
  for (size_t i = 0; i < chapters.size(); ++i) {
    if (!chapters[i].contains("sections")) continue;
    const json& sections = chapters[i]["sections"];
    for (size_t j = 0; j < sections.size(); ++j) {
      json row = sections[j];
      // Relies on chapter_ids holding one id per chapter in list order, which is why chapter_rows
      // has a row even for a chapter without sections.
      row["chapter_id"] = chapter_ids->at(i);
      // Numbering restarts in each chapter: chapters with 2, 0 and 1 sections give three rows with
      // places 1, 2 and 1, stored by a single insert.
      row["order_index"] = j + 1;
      section_rows.push_back(std::move(row));
    }
  }
  if (!section_rows.empty()) {
    auto section_ids = api.InsertRows(c, caller, "sections", section_rows);
    if (!section_ids) return std::unexpected(section_ids.error());
  }
  return json(book_id);
}

}  // namespace calamo::backend::manuscript
