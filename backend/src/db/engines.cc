// Which engine a database address opens. SQLite is linked into the program; the PostgreSQL
// engine is a module loaded the first time a PostgreSQL address is opened.
#include <iostream>

#include "calamo/base/module.h"
#include "db/postgres_database.h"
#include "db/sqlite_database.h"

namespace calamo::backend::db {

Result<std::unique_ptr<Database>> Database::Open(const std::string& url_or_path,
                                                 const OpenOptions& options) {
  if (url_or_path.starts_with("postgres://") || url_or_path.starts_with("postgresql://")) {
    return OpenPostgres(url_or_path, options);
  }
  return OpenSqlite(url_or_path, options);
}

Result<std::unique_ptr<Database>> OpenPostgres(const std::string& url, const OpenOptions& options) {
  const auto engine = LoadModule<PostgresEngine>();
  if (!engine) {
    std::cerr << "calamo: the PostgreSQL engine could not be loaded: " << engine.error() << "\n";
    return Fail(errors::rest::kInternal,
                "PostgreSQL is not available: this installation's PostgreSQL module "
                "(calamo-postgres.so) is missing or does not fit this program. Reinstall Calamo.");
  }
  return (*engine)->Open(url, options);
}

}  // namespace calamo::backend::db
