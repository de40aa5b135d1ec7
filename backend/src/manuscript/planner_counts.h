// The procedure get_planner_counts_batch: the number of planner items of each of several books,
// for the books the caller may see.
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
// (a list of UUID texts) that name books the caller owns or collaborates on; other ids are left
// out. Every count key is present; a planner table that does not exist (yet) counts 0.
// Errors: 400 22P02 for a malformed list or id, 400 54000 for more than kMaxPlannerCountBooks.
Result<nlohmann::json> PlannerCountsBatch(db::Connection& connection, const Caller& caller,
                                          const nlohmann::json& args);

// Registers the manuscript's procedures with the table API.
void RegisterManuscriptProcedures(rest::RestApi& api);

}  // namespace calamo::backend::manuscript
