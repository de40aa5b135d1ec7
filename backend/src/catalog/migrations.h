// The migrations of a component derived from the catalog: version v creates the tables added at
// v (`since`), adds the columns added at v to older tables, creates their indexes, then runs the
// component's own SQL for v. A version once applied is never edited: later changes get a higher
// `since`.
#pragma once

#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::catalog {

Result<std::vector<db::Migration>> ComponentMigrations(const Catalog& catalog,
                                                       const Component& component,
                                                       db::Dialect dialect);

// The PostgreSQL column type of a catalog type: its own booleans, integers and doubles, jsonb for
// jsonb and the lists, text for the rest (uuid and times in SQLite's text forms).
std::string_view PostgresType(ColumnType type);

}  // namespace calamo::backend::catalog
