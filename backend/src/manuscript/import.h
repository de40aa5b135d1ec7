// The procedure import_manuscript: a book, its chapters and their sections written in one
// transaction, so an import lands whole or not at all.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

#include "common/caller.h"
#include "common/result.h"
#include "db/database.h"
#include "rest/rest_api.h"

namespace calamo::backend::manuscript {

// The most chapters, sections (all chapters together) and bytes of arguments one import takes.
inline constexpr size_t kMaxImportChapters = 5000;
inline constexpr size_t kMaxImportSections = 50000;
inline constexpr size_t kMaxImportBytes = 40 * 1024 * 1024;

// Arguments (a JSON object):
//   p_book      the books row: its columns as a client may insert them (title, author,
//               book_type, status, series_id, series_order, ...). user_id is the caller. With a
//               series_id and no series_order, the book goes after the series' last book.
//   p_chapters  the chapters in order: [{ <chapters columns>, "sections": [{ <sections columns> },
//               ...] }, ...]. book_id, chapter_id and order_index (1, 2, 3, ... in the order
//               given) are set here; any the caller sends are replaced.
//   p_series    optional: {"name": "..."} creates a series of the caller's and puts the book in
//               it first.
// Every row is written by the rules of a REST insert into its table (known columns, the
// caller's policies, the tables' checks and triggers, which keep the word totals). Answers the
// new book's id. Errors, with nothing written: 401 42501 when nobody is signed in; 400 22023
// for malformed arguments; 400 54000 past the limits above; otherwise the error the failing
// insert would answer.
Result<nlohmann::json> ImportManuscript(rest::RestApi& api, db::Connection& connection,
                                        const Caller& caller, const nlohmann::json& args);

}  // namespace calamo::backend::manuscript
