// The PostgreSQL engine of the database seam (hosted use: several service instances on one
// database).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "db/database.h"

namespace calamo::backend::db {

// Connects to a "postgres://" or "postgresql://" URL. Connections are pooled; write
// transactions run SERIALIZABLE and are retried when PostgreSQL reports a serialization
// failure, so derived totals and token rotation stay right with concurrent writers.
Result<std::unique_ptr<Database>> OpenPostgres(const std::string& url,
                                               const OpenOptions& options = {});

// Rewrites SQLite's numbered parameters (?1, ?2 ...) as PostgreSQL's ($1, $2 ...), leaving
// quoted literals and identifiers, comments and dollar-quoted bodies alone; so statements
// written once run on both engines.
std::string PostgresParameters(std::string_view sql);

}  // namespace calamo::backend::db
