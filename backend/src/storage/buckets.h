// The bucket endpoints of the storage API: list and read (any caller with a key), create,
// change, empty and delete (the service role only).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "common/caller.h"
#include "common/http_types.h"
#include "common/result.h"
#include "db/database.h"
#include "storage/file_store.h"
#include "storage/storage_store.h"

namespace calamo::backend::storage {

// Reads public, file_size_limit and allowed_mime_types from a create or update body (400 for a
// value of the wrong shape).
Result<void> ApplyBucketFields(const nlohmann::json& body, Bucket& b);

Result<HttpResponse> ListBuckets(db::Database& db);
Result<HttpResponse> GetBucket(db::Database& db, const std::string& id);
// `now` is the time stamp written into the rows.
Result<HttpResponse> CreateBucket(db::Database& db, const HttpRequest& request,
                                  const Caller& caller, const std::string& now);
Result<HttpResponse> ChangeBucket(db::Database& db, const HttpRequest& request,
                                  const std::string& id, const Caller& caller,
                                  const std::string& now);
// Deletes every object of the bucket, then their files.
Result<HttpResponse> EmptyBucket(db::Database& db, const FileStore& files, const std::string& id,
                                 const Caller& caller);
Result<HttpResponse> RemoveBucket(db::Database& db, const std::string& id, const Caller& caller);

}  // namespace calamo::backend::storage
