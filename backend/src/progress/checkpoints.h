// Book checkpoints: a named copy of every section of a book, made and restored in one
// transaction each (tables in backend/schema/progress.json.inc).
#pragma once

#include <nlohmann/json.hpp>

#include "common/caller.h"
#include "common/result.h"
#include "db/database.h"
#include "rest/rest_api.h"

namespace calamo::backend::progress {

// The longest checkpoint name, in characters.
inline constexpr size_t kMaxCheckpointName = 200;

// create_book_checkpoint {p_book_id, p_name}: writes a book_checkpoints row and, tied to it, one
// section_versions row (snapshot_type "checkpoint") per section of the book with its content,
// word count, title, chapter and place. Answers the checkpoint row {id, book_id, name,
// word_count, section_count, created_at}.
//
// restore_book_checkpoint {p_checkpoint_id, p_version_id?}: first checkpoints the book as it is
// now ("Before restoring {name}"), so every restore can be undone, then puts back the text of
// every section of the checkpoint, or of the one copy p_version_id names. A section that still
// exists gets the copy's content and word count; one deleted since is written anew in its chapter
// when that chapter is still in the book (else it is skipped); sections added since the
// checkpoint stay as they are. Answers {checkpoint_id (the one made first), restored, recreated,
// skipped}.
//
// Both require a signed-in caller who owns the book or writes it (co-author, editor); errors,
// with nothing written: 401 42501 when nobody is signed in; 403 42501 for any other caller and
// for a book or checkpoint that does not exist (not told apart); 400 22023 for a malformed
// argument or a name that is blank or longer than kMaxCheckpointName.
Result<nlohmann::json> CreateBookCheckpoint(db::Connection& connection, const Caller& caller,
                                            const nlohmann::json& args);
Result<nlohmann::json> RestoreBookCheckpoint(db::Connection& connection, const Caller& caller,
                                             const nlohmann::json& args);

// Registers both procedures with the table API.
void RegisterProgressProcedures(rest::RestApi& api);

}  // namespace calamo::backend::progress
