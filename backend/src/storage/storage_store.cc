/*
 * Reads and writes the bucket and object rows and turns them into structs and reply JSON. Each
 * function works on the connection it is handed and begins no transaction, so the caller decides
 * which steps succeed or fail together. Lookups tell a missing row (an empty optional) from a
 * database failure (an error). The object files are not touched here: the caller has to keep them
 * in step, using the ids that name them.
 */
#include "storage/storage_store.h"

#include <fmt/format.h>

#include "db/row.h"

namespace calamo::backend::storage {
namespace {

using db::Value;
using nlohmann::json;

// ObjectFromRow() reads these by position, so a column added or moved here must change there too.
constexpr std::string_view kObjectColumns =
    "id, name, owner, mimetype, size, cache_control, etag, user_metadata, created_at, "
    "updated_at, last_accessed_at";

// The row must come from a SELECT of kObjectColumns. The bucket's id isn't among them, which is
// why ToJson() has to be given it.
Object ObjectFromRow(const std::vector<Value>& r) {
  Object o;
  o.id = Text(r[0]);
  o.name = Text(r[1]);
  o.owner = OptText(r[2]);
  o.mimetype = Text(r[3]);
  o.size = OptInt(r[4]).value_or(0);
  o.cache_control = Text(r[5]);
  o.etag = Text(r[6]);
  o.user_metadata = Text(r[7]);
  o.created_at = Text(r[8]);
  o.updated_at = Text(r[9]);
  o.last_accessed_at = Text(r[10]);
  return o;
}

// A unique violation as 409 Duplicate; other failures as they are.
Result<void> DuplicateAsConflict(const Result<int64_t>& r) {
  // 23505 is the SQLSTATE for unique_violation. It covers a clash on the primary key as well as on
  // a unique name.
  if (!r && r.error().code == "23505") {
    return Fail(errors::storage::kDuplicate, "The resource already exists");
  }
  return db::Done(r);
}

Value OptionalMetadata(const std::string& text) {
  return text.empty() ? Value(db::Null{}) : Value(text);
}

// Keeps "no restriction list" (NULL) apart from an empty list, which is stored as "[]" and read
// back by FindBucket() as an empty list, not as unset.
Value MimeTypesValue(const Bucket& b) {
  if (!b.allowed_mime_types) return db::Null{};
  return json(*b.allowed_mime_types).dump();
}

}  // namespace

// The owner prefixes are left out of the reply, and an unset size limit or type list appears as
// null, not as a missing key.
json Bucket::ToJson() const {
  json types = nullptr;
  if (allowed_mime_types) types = *allowed_mime_types;
  return {{"id", id},
          {"name", name},
          {"owner", ""},
          {"public", is_public},
          {"file_size_limit", file_size_limit ? json(*file_size_limit) : json(nullptr)},
          {"allowed_mime_types", types},
          {"created_at", created_at},
          {"updated_at", updated_at}};
}

json Object::Metadata() const {
  return {{"eTag", etag},
          {"size", size},
          {"mimetype", mimetype},
          {"cacheControl", cache_control},
          {"lastModified", updated_at},
          {"contentLength", size},
          {"httpStatusCode", 200}};
}

json Object::ToJson(const std::string& bucket_id) const {
  // Parsing without exceptions gives a discarded value for broken text, which is not an object. So
  // {"a":1} is passed on, while [1] or unparsable text is reported as null.
  json meta = json::parse(user_metadata, nullptr, false);
  return {{"name", name},
          {"bucket_id", bucket_id},
          {"owner", owner ? json(*owner) : json(nullptr)},
          {"id", id},
          {"updated_at", updated_at},
          {"created_at", created_at},
          {"last_accessed_at", last_accessed_at},
          {"metadata", Metadata()},
          {"user_metadata", meta.is_object() ? meta : json(nullptr)}};
}

// The lists are stored as JSON text. Text that isn't an array leaves the field as a new Bucket has
// it; inside an array each entry must be a string, since get() throws on others.
Result<std::optional<Bucket>> FindBucket(db::Connection& c, const std::string& id) {
  const Value p[] = {id};
  auto rows = c.Query(
      "SELECT id, name, public, file_size_limit, allowed_mime_types, owner_prefixes, "
      "created_at, updated_at FROM storage_buckets WHERE id = ?1",
      p);
  if (!rows) return std::unexpected(rows.error());
  if (rows->rows.empty()) return std::optional<Bucket>();
  const auto& r = rows->rows[0];
  Bucket b;
  b.id = Text(r[0]);
  b.name = Text(r[1]);
  b.is_public = OptInt(r[2]).value_or(0) != 0;
  b.file_size_limit = OptInt(r[3]);
  if (auto types = OptText(r[4])) {
    json j = json::parse(*types, nullptr, false);
    if (j.is_array()) b.allowed_mime_types = j.get<std::vector<std::string>>();
  }
  json prefixes = json::parse(Text(r[5]), nullptr, false);
  if (prefixes.is_array()) b.owner_prefixes = prefixes.get<std::vector<std::string>>();
  b.created_at = Text(r[6]);
  b.updated_at = Text(r[7]);
  return std::optional<Bucket>(std::move(b));
}

// For callers that can't go on without the bucket: a missing row becomes an error here. The two
// checks look at different layers, first the Result and then the optional inside it.
Result<Bucket> RequireBucket(db::Connection& c, const std::string& id) {
  auto b = FindBucket(c, id);
  if (!b) return std::unexpected(b.error());
  if (!*b) return Fail(errors::storage::kBucketNotFound, "Bucket not found");
  return std::move(**b);
}

Result<std::vector<std::string>> BucketIds(db::Connection& c) {
  auto rows = c.Query("SELECT id FROM storage_buckets ORDER BY id");
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  for (const auto& r : rows->rows) out.push_back(Text(r[0]));
  return out;
}

// Doesn't write b.owner_prefixes, so a new bucket gets the column's default. The time comes from
// now, used for both timestamps, and not from b.
Result<void> InsertBucket(db::Connection& c, const Bucket& b, const std::string& now) {
  const Value p[] = {b.id,
                     b.name,
                     int64_t{b.is_public ? 1 : 0},
                     b.file_size_limit ? Value(*b.file_size_limit) : Value(db::Null{}),
                     MimeTypesValue(b),
                     now};
  return DuplicateAsConflict(c.Execute(
      "INSERT INTO storage_buckets (id, name, public, file_size_limit, allowed_mime_types, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      p));
}

// Changes just the settings and updated_at; b.name and b.owner_prefixes are ignored. An UPDATE
// that matches no row is no error in SQL, so the bucket's existence has to be checked beforehand,
// for instance with RequireBucket().
Result<void> UpdateBucket(db::Connection& c, const Bucket& b, const std::string& now) {
  const Value p[] = {int64_t{b.is_public ? 1 : 0},
                     b.file_size_limit ? Value(*b.file_size_limit) : Value(db::Null{}),
                     MimeTypesValue(b), now, b.id};
  return db::Done(
      c.Execute("UPDATE storage_buckets SET public = ?1, file_size_limit = ?2, "
                "allowed_mime_types = ?3, updated_at = ?4 WHERE id = ?5",
                p));
}

// The count and the DELETE are separate statements, so they belong in one write transaction;
// otherwise an object could be added between them.
Result<void> DeleteBucket(db::Connection& c, const std::string& id) {
  const Value p[] = {id};
  auto n = c.Query("SELECT COUNT(*) FROM storage_objects WHERE bucket_id = ?1", p);
  if (!n) return std::unexpected(n.error());
  // COUNT(*) without GROUP BY returns one row even for an empty table, so rows[0] exists.
  if (OptInt(n->rows[0][0]).value_or(0) > 0) {
    return Fail(errors::storage::kBucketNotEmpty, "The bucket you tried to delete is not empty");
  }
  return db::Done(c.Execute("DELETE FROM storage_buckets WHERE id = ?1", p));
}

Result<std::optional<Object>> FindObject(db::Connection& c, const std::string& bucket,
                                         const std::string& name) {
  const Value p[] = {bucket, name};
  auto rows =
      c.Query(fmt::format("SELECT {} FROM storage_objects WHERE bucket_id = ?1 AND name = ?2",
                          kObjectColumns),
              p);
  if (!rows) return std::unexpected(rows.error());
  if (rows->rows.empty()) return std::optional<Object>();
  return std::optional<Object>(ObjectFromRow(rows->rows[0]));
}

// Compares plain text, not folders: "u1" also finds "u10/a.png", while "u1/" stays inside the
// folder. An empty prefix finds the whole bucket. Both length() and substr() count characters, so
// names beyond ASCII compare correctly.
Result<std::vector<Object>> ObjectsUnder(db::Connection& c, const std::string& bucket,
                                         const std::string& prefix) {
  const Value p[] = {bucket, prefix};
  // substr() rather than LIKE, so that % and _ in names are plain characters.
  auto rows = c.Query(fmt::format("SELECT {} FROM storage_objects WHERE bucket_id = ?1 AND "
                                  "substr(name, 1, length(?2)) = ?2 ORDER BY name",
                                  kObjectColumns),
                      p);
  if (!rows) return std::unexpected(rows.error());
  std::vector<Object> out;
  for (const auto& r : rows->rows) out.push_back(ObjectFromRow(r));
  return out;
}

// Fills all three timestamps from o.created_at and ignores o.updated_at. A name already taken
// comes back as the database's own error, not as the Duplicate that InsertBucket() and
// RenameObject() give.
Result<void> InsertObject(db::Connection& c, const std::string& bucket, const Object& o) {
  const Value owner = o.owner ? Value(*o.owner) : Value(db::Null{});
  const Value p[] = {o.id,
                     bucket,
                     o.name,
                     owner,
                     o.mimetype,
                     o.size,
                     o.cache_control,
                     o.etag,
                     OptionalMetadata(o.user_metadata),
                     o.created_at};
  return db::Done(
      c.Execute("INSERT INTO storage_objects (id, bucket_id, name, owner, mimetype, size, "
                "cache_control, etag, user_metadata, created_at, updated_at, last_accessed_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, ?10)",
                p));
}

// Points the existing row at a new version by changing its id, as the id names the file. Name,
// bucket, owner and created_at stay, whatever o holds for them. The file named by old_id is left
// to the caller.
Result<void> ReplaceObject(db::Connection& c, const std::string& old_id, const Object& o) {
  const Value p[] = {
      o.id,         o.mimetype, o.size, o.cache_control, o.etag, OptionalMetadata(o.user_metadata),
      o.updated_at, old_id};
  return db::Done(
      c.Execute("UPDATE storage_objects SET id = ?1, mimetype = ?2, size = ?3, "
                "cache_control = ?4, etag = ?5, user_metadata = ?6, updated_at = ?7, "
                "last_accessed_at = ?7 WHERE id = ?8",
                p));
}

// The id stays the same, so the object's file need not move. The new name applies within the same
// bucket, and one already in use there gives Duplicate.
Result<void> RenameObject(db::Connection& c, const std::string& id, const std::string& name,
                          const std::string& now) {
  const Value p[] = {name, now, id};
  return DuplicateAsConflict(
      c.Execute("UPDATE storage_objects SET name = ?1, updated_at = ?2 WHERE id = ?3", p));
}

Result<void> DeleteObject(db::Connection& c, const std::string& id) {
  const Value p[] = {id};
  return db::Done(c.Execute("DELETE FROM storage_objects WHERE id = ?1", p));
}

// Collects the ids before deleting, because afterwards nothing would tell which files belonged to
// the bucket. Both statements need the same transaction, or an object added between them would
// lose its row without its id being returned.
Result<std::vector<std::string>> DeleteAllObjects(db::Connection& c, const std::string& bucket) {
  const Value p[] = {bucket};
  auto rows = c.Query("SELECT id FROM storage_objects WHERE bucket_id = ?1", p);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> ids;
  for (const auto& r : rows->rows) ids.push_back(Text(r[0]));
  CALAMO_TRY(c.Execute("DELETE FROM storage_objects WHERE bucket_id = ?1", p));
  return ids;
}

}  // namespace calamo::backend::storage
