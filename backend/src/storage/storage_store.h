// The storage component's rows: buckets and object metadata in the tables storage_buckets and
// storage_objects (declared in backend/schema/storage.json.inc), read and written with the SQL
// kept here. Every function runs on a connection inside the caller's transaction.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::storage {

struct Bucket {
  std::string id;
  std::string name;
  bool is_public = false;
  std::optional<int64_t> file_size_limit;
  std::optional<std::vector<std::string>> allowed_mime_types;
  // Folders a signed-in user may write below, "{uid}" standing for their id.
  std::vector<std::string> owner_prefixes;
  std::string created_at, updated_at;

  nlohmann::json ToJson() const;
};

struct Object {
  std::string id;  // also the name of its file; a new one for each version
  std::string name;
  std::optional<std::string> owner;
  std::string mimetype;
  int64_t size = 0;
  std::string cache_control;
  std::string etag;
  std::string user_metadata;
  std::string created_at, updated_at, last_accessed_at;

  // The "metadata" object of the object's JSON.
  nlohmann::json Metadata() const;
  nlohmann::json ToJson(const std::string& bucket_id) const;
};

// Buckets.
Result<std::optional<Bucket>> FindBucket(db::Connection& c, const std::string& id);
// The bucket, or 404 "Bucket not found".
Result<Bucket> RequireBucket(db::Connection& c, const std::string& id);
Result<std::vector<std::string>> BucketIds(db::Connection& c);
// Inserts a new bucket; 409 Duplicate when the id is taken.
Result<void> InsertBucket(db::Connection& c, const Bucket& b, const std::string& now);
// Writes public, file_size_limit and allowed_mime_types.
Result<void> UpdateBucket(db::Connection& c, const Bucket& b, const std::string& now);
// Deletes an empty bucket; 409 when it still holds objects.
Result<void> DeleteBucket(db::Connection& c, const std::string& id);

// Objects.
Result<std::optional<Object>> FindObject(db::Connection& c, const std::string& bucket,
                                         const std::string& name);
// The objects of a bucket whose names start with `prefix`, by name.
Result<std::vector<Object>> ObjectsUnder(db::Connection& c, const std::string& bucket,
                                         const std::string& prefix);
// Inserts a new object row in `bucket`.
Result<void> InsertObject(db::Connection& c, const std::string& bucket, const Object& o);
// Points the row `old_id` at a new version: its id, type, size, cache control, etag, metadata.
Result<void> ReplaceObject(db::Connection& c, const std::string& old_id, const Object& o);
// Renames an object; 409 Duplicate when the new name is taken.
Result<void> RenameObject(db::Connection& c, const std::string& id, const std::string& name,
                          const std::string& now);
Result<void> DeleteObject(db::Connection& c, const std::string& id);
// Deletes every object of a bucket and returns their ids (the names of their files).
Result<std::vector<std::string>> DeleteAllObjects(db::Connection& c, const std::string& bucket);

}  // namespace calamo::backend::storage
