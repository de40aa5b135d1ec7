// The SQLite engine of the database seam.
#pragma once

#include <memory>
#include <string>

#include "db/database.h"

namespace calamo::backend::db {

// Opens (creating when missing) the SQLite database at path. WAL journal, synchronous=FULL,
// foreign keys on, a busy timeout; connections are pooled, writes are serialised.
Result<std::unique_ptr<Database>> OpenSqlite(const std::string& path,
                                             const OpenOptions& options = {});

}  // namespace calamo::backend::db
