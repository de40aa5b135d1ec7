// The procedure reorder_manuscript_group: one drop of the structure panel (a reorder within a
// group of siblings, or a move into another group of the same book) as one transaction.
#pragma once

#include <nlohmann/json.hpp>

#include "common/caller.h"
#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::manuscript {

// The most rows one call may order.
inline constexpr size_t kMaxReorderRows = 5000;

// Arguments (a JSON object):
//   p_kind       "part", "chapter" or "section"
//   p_book_id    the book
//   p_parent_id  the group: null for parts; a part id, or null for the chapters without a part;
//                a chapter id for sections
//   p_ids        ids in their new order, first to last. An id of the same kind from another
//                group of the same book moves into this group (its part_id or chapter_id is
//                rewritten). Rows of the group that the list leaves out follow the listed ones
//                in their present order, so the whole group is always renumbered.
// Writes order_index = 0, 1, 2, ... over the whole group in the new order (only rows whose key
// or group changes are written) and answers the group as [{"id", "order_index"}, ...]. The
// groups the moved rows left keep their keys.
//
// The caller must own the book or collaborate on it as co-author or editor (the service role
// may too). Errors, with nothing written: 401 42501 when nobody is signed in; 403 42501 for any
// other caller, and for a book that does not exist (the two are not told apart); 400 22023 for
// a malformed argument, a duplicate id, a group outside the book, or an id that is not a row of
// that kind in the book; 400 54000 for more than kMaxReorderRows ids.
Result<nlohmann::json> ReorderManuscriptGroup(db::Connection& connection, const Caller& caller,
                                              const nlohmann::json& args);

}  // namespace calamo::backend::manuscript
