// The planner's procedures: placing a new outline item among its siblings in one transaction,
// and saving the planning fields of a book (which co-authors may save without the owner's other
// rights over the book row).
#pragma once

#include <nlohmann/json.hpp>

#include "common/caller.h"
#include "common/result.h"
#include "db/database.h"
#include "rest/rest_api.h"

namespace calamo::backend::planner {

// create_outline_item(_item, _insert_after_id): inserts `_item` (an object of
// book_outline_items columns with at least book_id, item_type and title) among the items that
// share its parent_id (null: the book's root level), all types together:
// - _insert_after_id "__first__": the item gets 0 and every sibling moves up by one;
// - the id of a sibling X: the item gets X's order_index + 1 and the siblings after X move up;
// - absent, null or an id that names no sibling: the item goes last (largest + 1, or 0).
// The shifts and the insert are one transaction: a failed insert leaves the siblings as they
// were, and two callers inserting into one book are applied one after the other. The insert
// follows the table's policies and triggers. Answers the new row.
// Errors: 401 42501 signed out; 403 42501 for a book the caller may not plan (or that does not
// exist); 400 22023 for a malformed argument or a parent that is not an item of the book; the
// table's errors (23514 for a blank title or an unknown type).
Result<nlohmann::json> CreateOutlineItem(rest::RestApi& api, db::Connection& connection,
                                         const Caller& caller, const nlohmann::json& args);

// save_book_plan(_book_id, _fields): writes the planning fields of a book its caller may plan
// (owner or co-author): book_overview (text or null), daily_word_goal and target_word_count
// (whole numbers from 0), target_completion_date (a calendar date or null), writing_goals (null
// or an object of target_word_count, daily_word_goal, current_word_count and
// target_completion_date) and world_map_url (text or null). No other column can be written this
// way. Answers the saved fields with the book's id and updated_at.
// Errors: as create_outline_item; 400 22023 for an unknown field or a value of the wrong kind.
Result<nlohmann::json> SaveBookPlan(db::Connection& connection, const Caller& caller,
                                    const nlohmann::json& args);

// Registers the planner's procedures with the table API.
void RegisterPlannerProcedures(rest::RestApi& api);

}  // namespace calamo::backend::planner
