// The procedure set_profile_metadata: replaces one key of the caller's profile metadata in one
// statement, so two windows saving different keys at once both keep their change (a read, merge
// and write of the whole object from each would let the later one undo the earlier).
#pragma once

#include <nlohmann/json.hpp>

#include "common/caller.h"
#include "common/result.h"
#include "db/database.h"
#include "rest/rest_api.h"

namespace calamo::backend::functions {

// The largest value one key may hold, as JSON text.
inline constexpr size_t kMaxMetadataValueBytes = 64 * 1024;

// args: {"p_key": one of the settings keys, "p_value": any JSON}. Answers null; the profile's
// `updated_at` moves to now. Errors: 401 42501 without a signed-in user, 400 22023 for another
// key or an oversized value.
Result<nlohmann::json> SetProfileMetadata(db::Connection& connection, const Caller& caller,
                                          const nlohmann::json& args);

void RegisterProfileProcedures(rest::RestApi& api);

}  // namespace calamo::backend::functions
