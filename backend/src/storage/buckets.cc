/*
 * Implements the bucket endpoints: list, get, create, change, empty and delete. The changing
 * handlers first require the service role, then run their database work in one write transaction
 * and answer with JSON; the two readers take no caller and use read transactions. Create and
 * change share ObjectBody for parsing and ApplyBucketFields for the optional fields. An error
 * inside a transaction's callback is returned from it and passed on as the handler's result.
 */
#include "storage/buckets.h"

#include <algorithm>

#include "common/json_input.h"
#include "common/json_response.h"
#include "storage/access.h"

namespace calamo::backend::storage {

using nlohmann::json;

// Applies only the fields present in the body: an absent key keeps the current value and null
// removes the limit. A failure can leave b partly changed, so callers must not store it
// afterwards; both return before writing.
Result<void> ApplyBucketFields(const json& body, Bucket& b) {
  if (body.contains("public")) b.is_public = body.value("public", false) == true;
  if (body.contains("file_size_limit")) {
    const json& v = body["file_size_limit"];
    if (v.is_null()) {
      b.file_size_limit.reset();
    } else if (v.is_number_integer() && v.get<int64_t>() > 0) {
      b.file_size_limit = v.get<int64_t>();
    } else {
      return Fail(errors::storage::kInvalidRequest, "file_size_limit must be a positive number");
    }
  }
  if (body.contains("allowed_mime_types")) {
    const json& v = body["allowed_mime_types"];
    if (v.is_null()) {
      b.allowed_mime_types.reset();
    } else if (v.is_array() && std::all_of(v.begin(), v.end(), [](const json& t) {
                 // is_string comes first because get would throw on another type. Line breaks and
                 // quotes are refused in each entry; an empty list passes, since all_of is true
                 // for no elements.
                 return t.is_string() &&
                        t.get<std::string>().find_first_of("\r\n\"") == std::string::npos;
               })) {
      b.allowed_mime_types = v.get<std::vector<std::string>>();
    } else {
      return Fail(errors::storage::kInvalidRequest, "allowed_mime_types must be a list of types");
    }
  }
  return {};
}

namespace {

Result<json> ObjectBody(const HttpRequest& request) {
  json body = ParseJsonInput(request.body);
  if (!body.is_object())
    return Fail(errors::storage::kInvalidRequest, "Body must be a JSON object");
  return body;
}

}  // namespace

Result<HttpResponse> ListBuckets(db::Database& db) {
  // The ids and the buckets are read in the same transaction, so the list and the details belong
  // together. One bucket that cannot be read fails the whole listing.
  auto rows = db.TransactValue<json>(db::Access::kRead, [&](db::Connection& c) -> Result<json> {
    auto ids = BucketIds(c);
    if (!ids) return std::unexpected(ids.error());
    json out = json::array();
    for (const auto& id : *ids) {
      auto b = RequireBucket(c, id);
      if (!b) return std::unexpected(b.error());
      out.push_back(b->ToJson());
    }
    return out;
  });
  if (!rows) return std::unexpected(rows.error());
  return JsonResponse(200, *rows);
}

Result<HttpResponse> GetBucket(db::Database& db, const std::string& id) {
  auto b = db.TransactValue<Bucket>(db::Access::kRead,
                                    [&](db::Connection& c) { return RequireBucket(c, id); });
  if (!b) return std::unexpected(b.error());
  return JsonResponse(200, b->ToJson());
}

Result<HttpResponse> CreateBucket(db::Database& db, const HttpRequest& request,
                                  const Caller& caller, const std::string& now) {
  // The role is checked before the body is parsed, so a refused caller gets the same answer
  // whatever was sent.
  CALAMO_TRY(RequireService(caller));
  auto body = ObjectBody(request);
  if (!body) return std::unexpected(body.error());
  Bucket b;
  // Either field is enough: {"name": "maps"} and {"id": "maps"} both give id and name "maps". With
  // neither, the id is empty and fails the check below, as do two different values.
  b.id = body->value("id", body->value("name", ""));
  b.name = body->value("name", b.id);
  if (!IsValidBucketId(b.id) || b.name != b.id) {
    return Fail(errors::storage::kInvalidBucketName, "The bucket name is invalid");
  }
  CALAMO_TRY(ApplyBucketFields(*body, b));
  CALAMO_TRY(
      db.Transact(db::Access::kWrite, [&](db::Connection& c) { return InsertBucket(c, b, now); }));
  return JsonResponse(200, {{"name", b.id}});
}

Result<HttpResponse> ChangeBucket(db::Database& db, const HttpRequest& request,
                                  const std::string& id, const Caller& caller,
                                  const std::string& now) {
  CALAMO_TRY(RequireService(caller));
  auto body = ObjectBody(request);
  if (!body) return std::unexpected(body.error());
  // Reading, changing and storing share one write transaction, so the update starts from the
  // stored bucket and fields not named in the body keep their values.
  CALAMO_TRY(db.Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
    auto b = RequireBucket(c, id);
    if (!b) return std::unexpected(b.error());
    CALAMO_TRY(ApplyBucketFields(*body, *b));
    return UpdateBucket(c, *b, now);
  }));
  return JsonResponse(200, {{"message", "Successfully updated"}});
}

Result<HttpResponse> EmptyBucket(db::Database& db, const FileStore& files, const std::string& id,
                                 const Caller& caller) {
  CALAMO_TRY(RequireService(caller));
  auto removed = db.TransactValue<std::vector<std::string>>(
      db::Access::kWrite, [&](db::Connection& c) -> Result<std::vector<std::string>> {
        // Checked first so that an unknown bucket gives an error instead of a report of success
        // with nothing removed.
        CALAMO_TRY(RequireBucket(c, id));
        return DeleteAllObjects(c, id);
      });
  if (!removed) return std::unexpected(removed.error());
  // The files go only after the transaction has succeeded. In the other order, a failed
  // transaction would leave rows whose files were gone.
  for (const auto& f : *removed) files.Remove(id, f);
  return JsonResponse(200, {{"message", "Successfully emptied"}});
}

// Works on the database alone: no FileStore is passed in, so clearing stored files is
// EmptyBucket's part.
Result<HttpResponse> RemoveBucket(db::Database& db, const std::string& id, const Caller& caller) {
  CALAMO_TRY(RequireService(caller));
  CALAMO_TRY(db.Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
    CALAMO_TRY(RequireBucket(c, id));
    return DeleteBucket(c, id);
  }));
  return JsonResponse(200, {{"message", "Successfully deleted"}});
}

}  // namespace calamo::backend::storage
