// The procedures get_planner_counts and get_planner_counts_batch: the number of planner items of
// one book, or of each of several books, for the books the caller may plan (owner, co-author).
#pragma once

#include <nlohmann/json.hpp>

#include "common/caller.h"
#include "common/result.h"
#include "db/database.h"
#include "rest/rest_api.h"

namespace calamo::backend::manuscript {

// The most books one call may ask about.
inline constexpr size_t kMaxPlannerCountBooks = 1000;

// Answers {"<book id>": {"outline": n, "characters": n, ...}} for the ids of `args._book_ids`
// (a list of UUID texts) that name books the caller may plan (owner or co-author); other ids,
// among them the books the caller only edits or views, are left out. Every count key is present;
// a planner table that does not exist (yet) counts 0.
// Errors: 400 22P02 for a malformed list or id, 400 54000 for more than kMaxPlannerCountBooks.
Result<nlohmann::json> PlannerCountsBatch(db::Connection& connection, const Caller& caller,
                                          const nlohmann::json& args);

// Answers {"outline": n, ...} (the same keys) for `args._book_id`, a book the caller may plan.
// Errors: 400 22P02 for a malformed id, 401 42501 without a signed-in caller, 403 42501 for a
// book that does not exist or that the caller may not plan.
Result<nlohmann::json> PlannerCounts(db::Connection& connection, const Caller& caller,
                                     const nlohmann::json& args);

// Registers the manuscript's procedures with the table API.
void RegisterManuscriptProcedures(rest::RestApi& api);

}  // namespace calamo::backend::manuscript
