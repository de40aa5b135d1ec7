// Listing a bucket's folder as storage-js shows it: the sub-folders first (one entry each, no
// metadata), then the objects, sorted by name or a time column, searched by prefix and paged.
// Only objects the caller may list appear (see CanList in storage/access.h).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/caller.h"
#include "common/result.h"
#include "storage/storage_store.h"

namespace calamo::backend::storage {

struct ListQuery {
  std::string folder;   // "" or "a/b/" (the prefix without leading or trailing slashes, plus '/')
  std::string search;   // entries starting with this
  int64_t limit = 100;  // 1..1000
  int64_t offset = 0;
  std::string column = "name";  // or created_at, updated_at, last_accessed_at
  bool descending = false;
};

// Reads the body of POST /object/list/BUCKET (400 when it is not an object; bad fields fall back
// to their defaults).
Result<ListQuery> ParseListQuery(const nlohmann::json& body);

// The page of entries; `objects` are those whose names start with the query's folder.
nlohmann::json ListPage(const Bucket& bucket, const std::vector<Object>& objects,
                        const Caller& caller, const ListQuery& query);

}  // namespace calamo::backend::storage
