// The PostgreSQL engine of the database seam (hosted use: several service instances on one
// database).
//
// The engine and PostgreSQL's client library are the module calamo-postgres.so
// (postgres_database.cc, see calamo/base/module.h), loaded by the first OpenPostgres: a program
// that runs on SQLite never loads them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "db/database.h"

namespace calamo::backend::db {

// Connects to a "postgres://" or "postgresql://" URL. Connections are pooled; write
// transactions run SERIALIZABLE and are retried when PostgreSQL reports a serialization
// failure, so derived totals and token rotation stay right with concurrent writers.
// When the engine's module cannot be loaded it fails with rest::kInternal and a message that
// says so (the log gets the reason).
Result<std::unique_ptr<Database>> OpenPostgres(const std::string& url,
                                               const OpenOptions& options = {});

// What the module calamo-postgres.so implements.
class PostgresEngine {
 public:
  static constexpr char kModuleName[] = "calamo-postgres";
  static constexpr char kInterface[] = "calamo.db.PostgresEngine/1";
  // As OpenPostgres.
  virtual Result<std::unique_ptr<Database>> Open(const std::string& url,
                                                 const OpenOptions& options) const = 0;

 protected:
  ~PostgresEngine() = default;
};

// Rewrites SQLite's numbered parameters (?1, ?2 ...) as PostgreSQL's ($1, $2 ...), leaving
// quoted literals and identifiers, comments and dollar-quoted bodies alone; so statements
// written once run on both engines.
std::string PostgresParameters(std::string_view sql);

}  // namespace calamo::backend::db
