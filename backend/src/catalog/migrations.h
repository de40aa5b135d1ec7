// The migrations of a component derived from the catalog: version v creates the tables added at
// v (`since`), adds the columns added at v to older tables, creates their indexes, then runs the
// component's own SQL for v. A version once applied is never edited: later changes get a higher
// `since`.
#pragma once

#include <vector>

#include "catalog/catalog.h"
#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::catalog {

Result<std::vector<db::Migration>> ComponentMigrations(const Catalog& catalog,
                                                       const Component& component,
                                                       db::Dialect dialect);

}  // namespace calamo::backend::catalog
