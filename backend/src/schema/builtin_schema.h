// The schema documents compiled into the backend (backend/schema/*.json.inc), in the order their
// migrations apply.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::schema {

// (name, JSON text) pairs; the texts live for the whole program.
const std::vector<std::pair<std::string_view, std::string_view>>& BuiltinSchemaDocuments();

// Applies the migrations of one built-in document on its own (e.g. "auth", "storage": a service
// that keeps its own tables creates them whether or not the REST API is started). Versions
// already applied are skipped, so it may also run after the REST API migrated every document.
Result<void> MigrateBuiltinDocument(db::Database& db, std::string_view name);

}  // namespace calamo::backend::schema
