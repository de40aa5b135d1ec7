// The schema documents compiled into the backend (backend/schema/*.json.inc), in the order their
// migrations apply.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace calamo::backend::schema {

// (name, JSON text) pairs; the texts live for the whole program.
const std::vector<std::pair<std::string_view, std::string_view>>& BuiltinSchemaDocuments();

}  // namespace calamo::backend::schema
