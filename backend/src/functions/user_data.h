// The account's own server functions:
// - "export-user-data" (signed in; GET or POST): every row of the caller's own, as one JSON
//   file: the profile (no password hash, token or key: those live in the sign-in record, which
//   is not exported), the books with their parts, chapters and sections, and every other table
//   of the caller's rows (series, daily counts, versions… as they exist). Rows are read through
//   the table API with the caller's identity, so its access rules hold.
// - "delete-user-account" (signed in; POST {confirmationText, reason}): checks that the text is
//   "DELETE" or the caller's address (400 {error} otherwise), then in one transaction removes
//   the caller's rows of every table, the profile and the sign-in record with its sessions;
//   then the files below the caller's storage folders. The reason is kept, without the user.
#pragma once

#include "common/result.h"
#include "db/database.h"
#include "functions/function_registry.h"
#include "rest/rest_api.h"
#include "storage/storage_service.h"

namespace calamo::backend::functions {

// Everything passed outlives the registry.
void RegisterUserDataFunctions(FunctionRegistry& registry, db::Database& db, rest::RestApi& rest,
                               storage::StorageService& storage);

}  // namespace calamo::backend::functions
