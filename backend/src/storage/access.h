// Who may do what in storage, and what a bucket accepts. The service role may do anything;
// anyone may read objects of a public bucket; a signed-in user may write (and list) only below
// the folders a bucket grants them (`owner_prefixes`, by default a first folder named by their
// user id), and may replace or remove only objects they own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/caller.h"
#include "common/result.h"
#include "storage/storage_store.h"

namespace calamo::backend::storage {

// What a refused write answers, as row security does.
inline constexpr std::string_view kRlsMessage = "new row violates row-level security policy";

// Whether `name` lies strictly below one of the folders the bucket grants the caller.
bool UnderOwnFolder(const Bucket& b, std::string_view name, const Caller& caller);
// Whether the caller may write an object called `name` in the bucket.
bool CanWrite(const Bucket& b, std::string_view name, const Caller& caller);
// Whether the caller may replace or remove the existing object (written by someone else, it is
// left alone).
bool MayReplace(const Object& o, const Caller& caller);
// Whether the caller may see the object in a listing. Unlike CanRead this does not follow from a
// public bucket: a public object is fetched by a name already known, and listing would reveal
// every owner's folder (named by user id).
bool CanList(const Bucket& b, const Object& o, const Caller& caller);
bool CanRead(const Bucket& b, const Object& o, const Caller& caller);
// Bucket administration: the service role only (403 otherwise).
Result<void> RequireService(const Caller& caller);

// A bucket id: lower-case letters, digits, '.', '_' and '-' (not first), at most 63 bytes, and
// not a word of the API's paths.
bool IsValidBucketId(std::string_view id);

// Whether an upload of `size` bytes of `content_type` fits the bucket's limits: 413 over its
// size limit, 415 for a type it does not allow.
Result<void> CheckUploadFits(const Bucket& b, int64_t size, std::string_view content_type);

}  // namespace calamo::backend::storage
