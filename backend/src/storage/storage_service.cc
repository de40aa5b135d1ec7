#include "storage/storage_service.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "auth/crypto.h"
#include "auth/jwt.h"
#include "common/json_input.h"
#include "server/query_params.h"
#include "settings/settings.h"
#include "storage/media_type.h"
#include "storage/upload_body.h"

namespace calamo::backend::storage {
namespace {

using db::Value;
using nlohmann::json;

// The buckets the program uses exist from the start; all hold images shown by public address.
const db::Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE storage_buckets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  public INTEGER NOT NULL DEFAULT 0,
  file_size_limit INTEGER,
  allowed_mime_types TEXT,
  owner_prefixes TEXT NOT NULL DEFAULT '["{uid}/"]',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE storage_objects (
  id TEXT PRIMARY KEY,
  bucket_id TEXT NOT NULL REFERENCES storage_buckets(id),
  name TEXT NOT NULL,
  owner TEXT,
  mimetype TEXT NOT NULL,
  size INTEGER NOT NULL,
  cache_control TEXT NOT NULL,
  etag TEXT NOT NULL,
  user_metadata TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_accessed_at TEXT NOT NULL,
  UNIQUE (bucket_id, name)
);
INSERT INTO storage_buckets (id, name, public, file_size_limit, allowed_mime_types,
                             owner_prefixes, created_at, updated_at) VALUES
  ('avatars', 'avatars', 1, 5242880, '["image/*"]', '["{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('planner-images', 'planner-images', 1, 10485760, '["image/*"]', '["{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('world-maps', 'world-maps', 1, 10485760, '["image/*"]', '["{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('imprint-media', 'imprint-media', 1, 10485760, '["image/*"]',
   '["{uid}/", "imprint-media/{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('marketing-assets', 'marketing-assets', 1, 10485760, '["image/*"]', '["{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
)sql",
     // PostgreSQL: its own clock function and 64-bit integers.
     R"sql(
CREATE TABLE storage_buckets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  public BIGINT NOT NULL DEFAULT 0,
  file_size_limit BIGINT,
  allowed_mime_types TEXT,
  owner_prefixes TEXT NOT NULL DEFAULT '["{uid}/"]',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE storage_objects (
  id TEXT PRIMARY KEY,
  bucket_id TEXT NOT NULL REFERENCES storage_buckets(id),
  name TEXT NOT NULL,
  owner TEXT,
  mimetype TEXT NOT NULL,
  size BIGINT NOT NULL,
  cache_control TEXT NOT NULL,
  etag TEXT NOT NULL,
  user_metadata TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_accessed_at TEXT NOT NULL,
  UNIQUE (bucket_id, name)
);
INSERT INTO storage_buckets (id, name, public, file_size_limit, allowed_mime_types,
                             owner_prefixes, created_at, updated_at) VALUES
  ('avatars', 'avatars', 1, 5242880, '["image/*"]', '["{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
  ('planner-images', 'planner-images', 1, 10485760, '["image/*"]', '["{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
  ('world-maps', 'world-maps', 1, 10485760, '["image/*"]', '["{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
  ('imprint-media', 'imprint-media', 1, 10485760, '["image/*"]',
   '["{uid}/", "imprint-media/{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
  ('marketing-assets', 'marketing-assets', 1, 10485760, '["image/*"]', '["{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
)sql"},
};

// Drops the row count of an Execute() result.
Result<void> Done(const Result<int64_t>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

constexpr std::string_view kRls = "new row violates row-level security policy";

Error StorageError(const ErrorKind& kind, std::string_view message) {
  return MakeError(kind, std::string(message));
}

HttpResponse JsonResponse(int status, const json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  r.SetHeader("Content-Type", "application/json");
  return r;
}

std::optional<std::string> OptText(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}
std::string Text(const Value& v) { return OptText(v).value_or(""); }

struct Bucket {
  std::string id;
  std::string name;
  bool is_public = false;
  std::optional<int64_t> file_size_limit;
  std::optional<std::vector<std::string>> allowed_mime_types;
  std::vector<std::string> owner_prefixes;
  std::string created_at, updated_at;

  json ToJson() const {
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
};

struct Object {
  std::string id;
  std::string name;
  std::optional<std::string> owner;
  std::string mimetype;
  int64_t size = 0;
  std::string cache_control;
  std::string etag;
  std::string user_metadata;
  std::string created_at, updated_at, last_accessed_at;

  json Metadata() const {
    return {{"eTag", etag},
            {"size", size},
            {"mimetype", mimetype},
            {"cacheControl", cache_control},
            {"lastModified", updated_at},
            {"contentLength", size},
            {"httpStatusCode", 200}};
  }
  json ToJson(const std::string& bucket_id) const {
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
};

constexpr std::string_view kObjectColumns =
    "id, name, owner, mimetype, size, cache_control, etag, user_metadata, created_at, "
    "updated_at, last_accessed_at";

Object ObjectFromRow(const std::vector<Value>& r) {
  Object o;
  o.id = Text(r[0]);
  o.name = Text(r[1]);
  o.owner = OptText(r[2]);
  o.mimetype = Text(r[3]);
  o.size = std::holds_alternative<int64_t>(r[4]) ? std::get<int64_t>(r[4]) : 0;
  o.cache_control = Text(r[5]);
  o.etag = Text(r[6]);
  o.user_metadata = Text(r[7]);
  o.created_at = Text(r[8]);
  o.updated_at = Text(r[9]);
  o.last_accessed_at = Text(r[10]);
  return o;
}

bool IsValidBucketId(const std::string& id) {
  static const std::regex kPattern(R"(^[a-z0-9][a-z0-9._-]{0,62}$)");
  static const std::set<std::string> kReserved = {"list",  "sign",  "public", "authenticated",
                                                  "info",  "move",  "copy",   "upload",
                                                  "empty", "render"};
  return std::regex_match(id, kPattern) && !kReserved.contains(id);
}

bool MimeAllowed(const Bucket& b, const std::string& content_type) {
  if (!b.allowed_mime_types) return true;
  const auto media = ParseMediaType(content_type);
  return media && MediaTypeAllowed(*media, *b.allowed_mime_types);
}

// The longest download name written into Content-Disposition, in bytes.
constexpr size_t kMaxDownloadName = 255;

// The value of Content-Disposition for a download: the name cut to kMaxDownloadName bytes (at a
// character boundary), as a plain ASCII fallback (anything else, quotes and backslashes become
// '_') and percent-encoded UTF-8. It never carries a control character, whatever the name.
std::string AttachmentDisposition(std::string_view name) {
  if (name.size() > kMaxDownloadName) {
    size_t cut = kMaxDownloadName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  std::string ascii;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    ascii.push_back(u < 0x20 || u >= 0x7f || c == '"' || c == '\\' ? '_' : c);
  }
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", ascii,
                     server::PercentEncode(name));
}

class StorageServiceImpl final : public StorageService {
 public:
  explicit StorageServiceImpl(StorageOptions o) : o_(std::move(o)) {
    if (!o_.clock) o_.clock = [] { return std::chrono::system_clock::now(); };
  }

  HttpResponse Handle(const HttpRequest& request, const Result<Caller>& caller,
                      std::string_view path) override {
    auto r = Route(request, caller, path);
    if (!r) return StorageErrorResponse(r.error());
    return std::move(*r);
  }

 private:
  int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(o_.clock().time_since_epoch()).count();
  }

  std::string NowIso() const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(o_.clock().time_since_epoch());
    const std::time_t t = static_cast<std::time_t>(ms.count() / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return fmt::format("{}.{:03d}Z", buf, static_cast<int>(ms.count() % 1000));
  }

  // Splits "bucket/name..." into its bucket and object name.
  static std::pair<std::string, std::string> SplitBucket(std::string_view rest) {
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {std::string(rest), ""};
    return {std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
  }

  Result<HttpResponse> Route(const HttpRequest& request, const Result<Caller>& caller_result,
                             std::string_view path) {
    const std::string& m = request.method;
    // Public and signed downloads need no caller at all.
    if (path.starts_with("object/public/") && (m == "GET" || m == "HEAD")) {
      auto [bucket, name] = SplitBucket(path.substr(14));
      return Download(request, bucket, name, std::nullopt, /*public_only=*/true);
    }
    if (path.starts_with("object/sign/") && (m == "GET" || m == "HEAD")) {
      auto [bucket, name] = SplitBucket(path.substr(12));
      return SignedDownload(request, bucket, name);
    }
    if (!caller_result) {
      return std::unexpected(StorageError(caller_result.error().http_status == 401
                                              ? errors::storage::kInvalidJwt
                                              : errors::storage::kInvalidJwtRefused,
                                          caller_result.error().message));
    }
    const Caller& caller = *caller_result;
    if (path == "bucket" || path == "bucket/") {
      if (m == "GET") return ListBuckets();
      if (m == "POST") return CreateBucket(request, caller);
    }
    if (path.starts_with("bucket/")) {
      std::string_view rest = path.substr(7);
      if (rest.ends_with("/empty") && m == "POST") {
        return EmptyBucket(std::string(rest.substr(0, rest.size() - 6)), caller);
      }
      if (rest.find('/') == std::string_view::npos) {
        if (m == "GET") return GetBucket(std::string(rest));
        if (m == "PUT") return UpdateBucket(request, std::string(rest), caller);
        if (m == "DELETE") return DeleteBucket(std::string(rest), caller);
      }
    }
    if (path.starts_with("object/list/") && m == "POST") {
      return List(request, std::string(path.substr(12)), caller);
    }
    if (path.starts_with("object/sign/") && m == "POST") {
      auto [bucket, name] = SplitBucket(path.substr(12));
      if (name.empty()) return SignMany(request, bucket, caller);
      return SignOne(request, bucket, name, caller);
    }
    if (path.starts_with("object/authenticated/") && (m == "GET" || m == "HEAD")) {
      auto [bucket, name] = SplitBucket(path.substr(21));
      return Download(request, bucket, name, caller, false);
    }
    if (path.starts_with("object/info/") && m == "GET") {
      std::string_view rest = path.substr(12);
      if (rest.starts_with("public/")) rest.remove_prefix(7);
      if (rest.starts_with("authenticated/")) rest.remove_prefix(14);
      auto [bucket, name] = SplitBucket(rest);
      return Info(bucket, name, caller);
    }
    if (path == "object/move" && m == "POST") return Move(request, caller);
    if (path.starts_with("object/")) {
      auto [bucket, name] = SplitBucket(path.substr(7));
      if (name.empty() && m == "DELETE") return Remove(request, bucket, caller);
      if (!name.empty()) {
        if (m == "POST" || m == "PUT") return UploadObject(request, bucket, name, caller);
        if (m == "GET" || m == "HEAD") return Download(request, bucket, name, caller, false);
        if (m == "DELETE") return RemoveOne(bucket, name, caller);
      }
    }
    return Fail(errors::storage::kNotFound, "Not found");
  }

  // ---- buckets ------------------------------------------------------------------------------

  static Result<std::optional<Bucket>> FindBucket(db::Connection& c, const std::string& id) {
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
    b.is_public = std::holds_alternative<int64_t>(r[2]) && std::get<int64_t>(r[2]) != 0;
    if (std::holds_alternative<int64_t>(r[3])) b.file_size_limit = std::get<int64_t>(r[3]);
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

  Result<Bucket> RequireBucket(db::Connection& c, const std::string& id) {
    auto b = FindBucket(c, id);
    if (!b) return std::unexpected(b.error());
    if (!*b)
      return std::unexpected(StorageError(errors::storage::kBucketNotFound, "Bucket not found"));
    return std::move(**b);
  }

  static Result<void> RequireService(const Caller& caller) {
    if (caller.role != Role::kServiceRole) {
      return std::unexpected(StorageError(errors::storage::kForbidden, kRls));
    }
    return {};
  }

  Result<HttpResponse> ListBuckets() {
    auto rows = o_.db->TransactValue<std::vector<json>>(
        db::Access::kRead, [&](db::Connection& c) -> Result<std::vector<json>> {
          auto ids = c.Query("SELECT id FROM storage_buckets ORDER BY id");
          if (!ids) return std::unexpected(ids.error());
          std::vector<json> out;
          for (const auto& r : ids->rows) {
            auto b = RequireBucket(c, Text(r[0]));
            if (!b) return std::unexpected(b.error());
            out.push_back(b->ToJson());
          }
          return out;
        });
    if (!rows) return std::unexpected(rows.error());
    return JsonResponse(200, *rows);
  }

  Result<HttpResponse> GetBucket(const std::string& id) {
    auto b = o_.db->TransactValue<Bucket>(db::Access::kRead,
                                          [&](db::Connection& c) { return RequireBucket(c, id); });
    if (!b) return std::unexpected(b.error());
    return JsonResponse(200, b->ToJson());
  }

  // Reads public, file_size_limit and allowed_mime_types from a create or update body.
  static Result<void> ApplyBucketFields(const json& body, Bucket& b) {
    if (body.contains("public")) b.is_public = body.value("public", false) == true;
    if (body.contains("file_size_limit")) {
      const json& v = body["file_size_limit"];
      if (v.is_null()) {
        b.file_size_limit.reset();
      } else if (v.is_number_integer() && v.get<int64_t>() > 0) {
        b.file_size_limit = v.get<int64_t>();
      } else {
        return std::unexpected(StorageError(errors::storage::kInvalidRequest,
                                            "file_size_limit must be a positive number"));
      }
    }
    if (body.contains("allowed_mime_types")) {
      const json& v = body["allowed_mime_types"];
      if (v.is_null()) {
        b.allowed_mime_types.reset();
      } else if (v.is_array() && std::all_of(v.begin(), v.end(), [](const json& t) {
                   return t.is_string() &&
                          t.get<std::string>().find_first_of("\r\n\"") == std::string::npos;
                 })) {
        b.allowed_mime_types = v.get<std::vector<std::string>>();
      } else {
        return std::unexpected(StorageError(errors::storage::kInvalidRequest,
                                            "allowed_mime_types must be a list of types"));
      }
    }
    return {};
  }

  Result<HttpResponse> CreateBucket(const HttpRequest& request, const Caller& caller) {
    CALAMO_TRY(RequireService(caller));
    json body = ParseJsonInput(request.body);
    if (!body.is_object())
      return Fail(errors::storage::kInvalidRequest, "Body must be a JSON object");
    Bucket b;
    b.id = body.value("id", body.value("name", ""));
    b.name = body.value("name", b.id);
    if (!IsValidBucketId(b.id) || b.name != b.id) {
      return Fail(errors::storage::kInvalidBucketName, "The bucket name is invalid");
    }
    CALAMO_TRY(ApplyBucketFields(body, b));
    const std::string now = NowIso();
    auto done = o_.db->Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
      json types = b.allowed_mime_types ? json(*b.allowed_mime_types) : json(nullptr);
      const Value p[] = {b.id,
                         b.name,
                         int64_t{b.is_public ? 1 : 0},
                         b.file_size_limit ? Value(*b.file_size_limit) : Value(db::Null{}),
                         b.allowed_mime_types ? Value(types.dump()) : Value(db::Null{}),
                         now};
      auto ins = c.Execute(
          "INSERT INTO storage_buckets (id, name, public, file_size_limit, allowed_mime_types, "
          "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
          p);
      if (!ins && ins.error().code == "23505") {
        return std::unexpected(
            StorageError(errors::storage::kDuplicate, "The resource already exists"));
      }
      if (!ins) return std::unexpected(ins.error());
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return JsonResponse(200, {{"name", b.id}});
  }

  Result<HttpResponse> UpdateBucket(const HttpRequest& request, const std::string& id,
                                    const Caller& caller) {
    CALAMO_TRY(RequireService(caller));
    json body = ParseJsonInput(request.body);
    if (!body.is_object())
      return Fail(errors::storage::kInvalidRequest, "Body must be a JSON object");
    auto done = o_.db->Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
      auto b = RequireBucket(c, id);
      if (!b) return std::unexpected(b.error());
      CALAMO_TRY(ApplyBucketFields(body, *b));
      json types = b->allowed_mime_types ? json(*b->allowed_mime_types) : json(nullptr);
      const Value p[] = {int64_t{b->is_public ? 1 : 0},
                         b->file_size_limit ? Value(*b->file_size_limit) : Value(db::Null{}),
                         b->allowed_mime_types ? Value(types.dump()) : Value(db::Null{}), NowIso(),
                         id};
      return Done(
          c.Execute("UPDATE storage_buckets SET public = ?1, file_size_limit = ?2, "
                    "allowed_mime_types = ?3, updated_at = ?4 WHERE id = ?5",
                    p));
    });
    if (!done) return std::unexpected(done.error());
    return JsonResponse(200, {{"message", "Successfully updated"}});
  }

  Result<HttpResponse> EmptyBucket(const std::string& id, const Caller& caller) {
    CALAMO_TRY(RequireService(caller));
    std::vector<std::string> files;
    auto done = o_.db->Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
      CALAMO_TRY(RequireBucket(c, id));
      const Value p[] = {id};
      auto rows = c.Query("SELECT id FROM storage_objects WHERE bucket_id = ?1", p);
      if (!rows) return std::unexpected(rows.error());
      for (const auto& r : rows->rows) files.push_back(Text(r[0]));
      return Done(c.Execute("DELETE FROM storage_objects WHERE bucket_id = ?1", p));
    });
    if (!done) return std::unexpected(done.error());
    for (const auto& f : files) RemoveFile(id, f);
    return JsonResponse(200, {{"message", "Successfully emptied"}});
  }

  Result<HttpResponse> DeleteBucket(const std::string& id, const Caller& caller) {
    CALAMO_TRY(RequireService(caller));
    auto done = o_.db->Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
      CALAMO_TRY(RequireBucket(c, id));
      const Value p[] = {id};
      auto n = c.Query("SELECT COUNT(*) FROM storage_objects WHERE bucket_id = ?1", p);
      if (!n) return std::unexpected(n.error());
      if (std::get<int64_t>(n->rows[0][0]) > 0) {
        return std::unexpected(StorageError(errors::storage::kBucketNotEmpty,
                                            "The bucket you tried to delete is not empty"));
      }
      return Done(c.Execute("DELETE FROM storage_buckets WHERE id = ?1", p));
    });
    if (!done) return std::unexpected(done.error());
    return JsonResponse(200, {{"message", "Successfully deleted"}});
  }

  // ---- access -------------------------------------------------------------------------------

  static bool UnderOwnFolder(const Bucket& b, const std::string& name, const Caller& caller) {
    if (caller.role != Role::kAuthenticated || caller.user_id.empty()) return false;
    for (const auto& pattern : b.owner_prefixes) {
      std::string prefix = pattern;
      const size_t at = prefix.find("{uid}");
      if (at != std::string::npos) prefix.replace(at, 5, caller.user_id);
      if (name.starts_with(prefix) && name.size() > prefix.size()) return true;
    }
    return false;
  }

  static bool CanWrite(const Bucket& b, const std::string& name, const Caller& caller) {
    return caller.role == Role::kServiceRole || UnderOwnFolder(b, name, caller);
  }

  // Whether the caller may see the object in a listing. Unlike CanRead this does not follow
  // from a public bucket: a public object is fetched by a name already known, and listing
  // would reveal every owner's folder (named by user id).
  static bool CanList(const Bucket& b, const Object& o, const Caller& caller) {
    if (caller.role == Role::kServiceRole) return true;
    if (caller.role != Role::kAuthenticated) return false;
    return (o.owner && *o.owner == caller.user_id) || UnderOwnFolder(b, o.name, caller);
  }

  static bool CanRead(const Bucket& b, const Object& o, const Caller& caller) {
    return b.is_public || CanList(b, o, caller);
  }

  // ---- objects ------------------------------------------------------------------------------

  static Result<std::optional<Object>> FindObject(db::Connection& c, const std::string& bucket,
                                                  const std::string& name) {
    const Value p[] = {bucket, name};
    auto rows = c.Query(fmt::format("SELECT {} FROM storage_objects WHERE bucket_id = ?1 AND "
                                    "name = ?2",
                                    kObjectColumns),
                        p);
    if (!rows) return std::unexpected(rows.error());
    if (rows->rows.empty()) return std::optional<Object>();
    return std::optional<Object>(ObjectFromRow(rows->rows[0]));
  }

  std::filesystem::path FilePath(const std::string& bucket, const std::string& object_id) const {
    return o_.root / bucket / object_id;
  }

  void RemoveFile(const std::string& bucket, const std::string& object_id) const {
    std::error_code ec;
    std::filesystem::remove(FilePath(bucket, object_id), ec);
  }

  // Writes the bytes durably under a new id; the row is switched to it afterwards.
  Result<void> WriteFile(const std::string& bucket, const std::string& object_id,
                         const std::string& data) {
    CALAMO_TRY(settings::EnsurePrivateDir(o_.root / bucket));
    const auto path = FilePath(bucket, object_id);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(errors::storage::kInternalError, "The object could not be stored");
    size_t written = 0;
    while (written < data.size()) {
      const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    const bool ok = written == data.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
      RemoveFile(bucket, object_id);
      return Fail(errors::storage::kInternalError, "The object could not be stored");
    }
    return {};
  }

  Result<HttpResponse> UploadObject(const HttpRequest& request, const std::string& bucket_id,
                                    const std::string& name, const Caller& caller) {
    CALAMO_TRY(CheckObjectName(name));
    auto upload = ReadUpload(request);
    if (!upload) return std::unexpected(upload.error());
    const bool upsert =
        request.method == "PUT" || request.Header("x-upsert").value_or("false") == "true";
    auto bucket = o_.db->TransactValue<Bucket>(
        db::Access::kRead, [&](db::Connection& c) { return RequireBucket(c, bucket_id); });
    if (!bucket) return std::unexpected(bucket.error());
    if (!CanWrite(*bucket, name, caller)) {
      return std::unexpected(StorageError(errors::storage::kForbidden, kRls));
    }
    if (bucket->file_size_limit &&
        static_cast<int64_t>(upload->data.size()) > *bucket->file_size_limit) {
      return std::unexpected(StorageError(errors::storage::kPayloadTooLarge,
                                          "The object exceeded the maximum allowed size"));
    }
    if (!MimeAllowed(*bucket, upload->content_type)) {
      return std::unexpected(StorageError(
          errors::storage::kInvalidMimeType,
          fmt::format("mime type {} is not supported", upload->content_type.substr(0, 100))));
    }
    if (!upload->user_metadata.empty() && !ParseJsonInput(upload->user_metadata).is_object()) {
      return Fail(errors::storage::kInvalidRequest, "metadata must be a JSON object");
    }
    const std::string new_id = auth::RandomUuid();
    CALAMO_TRY(WriteFile(bucket_id, new_id, upload->data));
    std::optional<std::string> old_id;
    const std::string now = NowIso();
    auto done = o_.db->Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
      auto existing = FindObject(c, bucket_id, name);
      if (!existing) return std::unexpected(existing.error());
      const std::string etag = "\"" + auth::Sha256Hex(upload->data).substr(0, 32) + "\"";
      const Value owner = caller.user_id.empty() ? Value(db::Null{}) : Value(caller.user_id);
      if (*existing) {
        if (!upsert) {
          return std::unexpected(
              StorageError(errors::storage::kDuplicate, "The resource already exists"));
        }
        if (caller.role != Role::kServiceRole && (*existing)->owner &&
            *(*existing)->owner != caller.user_id) {
          return std::unexpected(StorageError(errors::storage::kForbidden, kRls));
        }
        old_id = (*existing)->id;
        const Value p[] = {
            new_id,
            upload->content_type,
            static_cast<int64_t>(upload->data.size()),
            upload->cache_control,
            etag,
            upload->user_metadata.empty() ? Value(db::Null{}) : Value(upload->user_metadata),
            now,
            *old_id};
        return Done(
            c.Execute("UPDATE storage_objects SET id = ?1, mimetype = ?2, size = ?3, "
                      "cache_control = ?4, etag = ?5, user_metadata = ?6, updated_at = ?7, "
                      "last_accessed_at = ?7 WHERE id = ?8",
                      p));
      }
      const Value p[] = {
          new_id,
          bucket_id,
          name,
          owner,
          upload->content_type,
          static_cast<int64_t>(upload->data.size()),
          upload->cache_control,
          etag,
          upload->user_metadata.empty() ? Value(db::Null{}) : Value(upload->user_metadata),
          now};
      return Done(
          c.Execute("INSERT INTO storage_objects (id, bucket_id, name, owner, mimetype, size, "
                    "cache_control, etag, user_metadata, created_at, updated_at, last_accessed_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, ?10)",
                    p));
    });
    if (!done) {
      RemoveFile(bucket_id, new_id);
      return std::unexpected(done.error());
    }
    if (old_id) RemoveFile(bucket_id, *old_id);
    return JsonResponse(200, {{"Id", new_id}, {"Key", bucket_id + "/" + name}});
  }

  Result<HttpResponse> Serve(const HttpRequest& request, const std::string& bucket_id,
                             const Object& o) {
    HttpResponse r;
    r.SetHeader("Content-Type", o.mimetype);
    r.SetHeader("Cache-Control", o.cache_control);
    r.SetHeader("ETag", o.etag);
    r.SetHeader("Last-Modified", o.updated_at);
    // Uploaded bytes are never run as a page of our origin.
    r.SetHeader("X-Content-Type-Options", "nosniff");
    r.SetHeader("Content-Security-Policy", "default-src 'none'; img-src 'self'; sandbox");
    if (auto download = server::QueryParam(request.query, "download")) {
      const std::string file = download->empty() ? o.name.substr(o.name.rfind('/') + 1) : *download;
      r.SetHeader("Content-Disposition", AttachmentDisposition(file));
    }
    if (request.Header("if-none-match").value_or("") == o.etag) {
      r.status = 304;
      return r;
    }
    if (request.method == "HEAD") {
      r.SetHeader("Content-Length", std::to_string(o.size));
      return r;
    }
    std::ifstream in(FilePath(bucket_id, o.id), std::ios::binary);
    if (!in) return std::unexpected(StorageError(errors::storage::kNotFound, "Object not found"));
    std::ostringstream ss;
    ss << in.rdbuf();
    r.body = ss.str();
    return r;
  }

  Result<HttpResponse> Download(const HttpRequest& request, const std::string& bucket_id,
                                const std::string& name, const std::optional<Caller>& caller,
                                bool public_only) {
    CALAMO_TRY(CheckObjectName(name));
    struct Found {
      Bucket bucket;
      std::optional<Object> object;
    };
    auto found =
        o_.db->TransactValue<Found>(db::Access::kRead, [&](db::Connection& c) -> Result<Found> {
          auto b = RequireBucket(c, bucket_id);
          if (!b) return std::unexpected(b.error());
          auto o = FindObject(c, bucket_id, name);
          if (!o) return std::unexpected(o.error());
          return Found{std::move(*b), std::move(*o)};
        });
    if (!found) return std::unexpected(found.error());
    const bool allowed = public_only
                             ? found->bucket.is_public
                             : (found->object && CanRead(found->bucket, *found->object, *caller));
    // A private object and a missing one answer alike, so names cannot be probed.
    if (!found->object || !allowed) {
      return std::unexpected(StorageError(errors::storage::kNotFound, "Object not found"));
    }
    return Serve(request, bucket_id, *found->object);
  }

  std::string SignedPath(const std::string& bucket, const std::string& name, int64_t expires) {
    const int64_t now = Now();
    json claims = {{"url", bucket + "/" + name}, {"iat", now}, {"exp", now + expires}};
    // The client passes this through encodeURI itself, so the name goes in unencoded.
    return fmt::format("/object/sign/{}/{}?token={}", bucket, name,
                       auth::SignJwt(claims, o_.keys->jwt_secret));
  }

  static Result<int64_t> ExpiresIn(const json& body) {
    auto it = body.find("expiresIn");
    if (it == body.end() || !it->is_number() || it->get<double>() < 1 ||
        it->get<double>() > 60.0 * 60 * 24 * 365 * 10) {
      return Fail(errors::storage::kInvalidRequest,
                  "expiresIn must be a positive number of seconds");
    }
    return static_cast<int64_t>(it->get<double>());
  }

  Result<HttpResponse> SignOne(const HttpRequest& request, const std::string& bucket_id,
                               const std::string& name, const Caller& caller) {
    CALAMO_TRY(CheckObjectName(name));
    json body = ParseJsonInput(request.body);
    if (!body.is_object())
      return Fail(errors::storage::kInvalidRequest, "Body must be a JSON object");
    auto expires = ExpiresIn(body);
    if (!expires) return std::unexpected(expires.error());
    auto ok = o_.db->TransactValue<bool>(db::Access::kRead, [&](db::Connection& c) -> Result<bool> {
      auto b = RequireBucket(c, bucket_id);
      if (!b) return std::unexpected(b.error());
      auto o = FindObject(c, bucket_id, name);
      if (!o) return std::unexpected(o.error());
      return *o && CanRead(*b, **o, caller);
    });
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) return std::unexpected(StorageError(errors::storage::kNotFound, "Object not found"));
    return JsonResponse(200, {{"signedURL", SignedPath(bucket_id, name, *expires)}});
  }

  Result<HttpResponse> SignMany(const HttpRequest& request, const std::string& bucket_id,
                                const Caller& caller) {
    json body = ParseJsonInput(request.body);
    if (!body.is_object() || !body.value("paths", json()).is_array()) {
      return Fail(errors::storage::kInvalidRequest, "paths must be a list");
    }
    auto expires = ExpiresIn(body);
    if (!expires) return std::unexpected(expires.error());
    auto out =
        o_.db->TransactValue<json>(db::Access::kRead, [&](db::Connection& c) -> Result<json> {
          auto b = RequireBucket(c, bucket_id);
          if (!b) return std::unexpected(b.error());
          json list = json::array();
          for (const auto& p : body["paths"]) {
            const std::string name = p.is_string() ? p.get<std::string>() : "";
            bool ok = false;
            if (CheckObjectName(name)) {
              auto o = FindObject(c, bucket_id, name);
              if (!o) return std::unexpected(o.error());
              ok = *o && CanRead(*b, **o, caller);
            }
            if (ok) {
              list.push_back({{"error", nullptr},
                              {"path", name},
                              {"signedURL", SignedPath(bucket_id, name, *expires)}});
            } else {
              list.push_back(
                  {{"error", "Either the object does not exist or you do not have access to it"},
                   {"path", name},
                   {"signedURL", nullptr}});
            }
          }
          return list;
        });
    if (!out) return std::unexpected(out.error());
    return JsonResponse(200, *out);
  }

  Result<HttpResponse> SignedDownload(const HttpRequest& request, const std::string& bucket_id,
                                      const std::string& name) {
    const std::string token = server::QueryParam(request.query, "token").value_or("");
    auto claims = auth::VerifyJwt(token, o_.keys->jwt_secret, "", Now());
    if (!claims) {
      return std::unexpected(StorageError(errors::storage::kInvalidJwt, claims.error().message));
    }
    if (claims->value("url", "") != bucket_id + "/" + name) {
      return std::unexpected(
          StorageError(errors::storage::kInvalidSignature, "The signature is not valid"));
    }
    CALAMO_TRY(CheckObjectName(name));
    auto object = o_.db->TransactValue<std::optional<Object>>(
        db::Access::kRead, [&](db::Connection& c) { return FindObject(c, bucket_id, name); });
    if (!object) return std::unexpected(object.error());
    if (!*object)
      return std::unexpected(StorageError(errors::storage::kNotFound, "Object not found"));
    return Serve(request, bucket_id, **object);
  }

  Result<HttpResponse> Info(const std::string& bucket_id, const std::string& name,
                            const Caller& caller) {
    CALAMO_TRY(CheckObjectName(name));
    auto out =
        o_.db->TransactValue<json>(db::Access::kRead, [&](db::Connection& c) -> Result<json> {
          auto b = RequireBucket(c, bucket_id);
          if (!b) return std::unexpected(b.error());
          auto o = FindObject(c, bucket_id, name);
          if (!o) return std::unexpected(o.error());
          if (!*o || !CanRead(*b, **o, caller)) {
            return std::unexpected(StorageError(errors::storage::kNotFound, "Object not found"));
          }
          json j = (*o)->ToJson(bucket_id);
          j["version"] = (*o)->id;
          j["size"] = (*o)->size;
          j["content_type"] = (*o)->mimetype;
          j["cache_control"] = (*o)->cache_control;
          j["etag"] = (*o)->etag;
          j["last_modified"] = (*o)->updated_at;
          return j;
        });
    if (!out) return std::unexpected(out.error());
    return JsonResponse(200, *out);
  }

  Result<HttpResponse> List(const HttpRequest& request, const std::string& bucket_id,
                            const Caller& caller) {
    json body = request.body.empty() ? json::object() : ParseJsonInput(request.body);
    if (!body.is_object())
      return Fail(errors::storage::kInvalidRequest, "Body must be a JSON object");
    std::string prefix = body.value("prefix", json("")).is_string() ? body.value("prefix", "") : "";
    while (!prefix.empty() && prefix.front() == '/') prefix.erase(0, 1);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    const std::string folder = prefix.empty() ? "" : prefix + "/";
    const std::string search =
        body.value("search", json("")).is_string() ? body.value("search", "") : "";
    const int64_t limit = std::clamp<int64_t>(
        body.value("limit", json(100)).is_number() ? body.value("limit", 100) : 100, 1, 1000);
    const int64_t offset = std::max<int64_t>(
        0, body.value("offset", json(0)).is_number() ? body.value("offset", 0) : 0);
    std::string column = "name";
    bool descending = false;
    if (auto sort = body.find("sortBy"); sort != body.end() && sort->is_object()) {
      const std::string c = sort->value("column", "name");
      if (c == "created_at" || c == "updated_at" || c == "last_accessed_at") column = c;
      descending = sort->value("order", "asc") == "desc";
    }
    auto entries =
        o_.db->TransactValue<json>(db::Access::kRead, [&](db::Connection& c) -> Result<json> {
          auto b = RequireBucket(c, bucket_id);
          if (!b) return std::unexpected(b.error());
          const Value p[] = {bucket_id, folder};
          // substr() rather than LIKE, so that % and _ in names are plain characters.
          auto rows = c.Query(fmt::format("SELECT {} FROM storage_objects WHERE bucket_id = ?1 AND "
                                          "substr(name, 1, length(?2)) = ?2 ORDER BY name",
                                          kObjectColumns),
                              p);
          if (!rows) return std::unexpected(rows.error());
          std::vector<json> folders, files;
          std::set<std::string> seen;
          for (const auto& r : rows->rows) {
            Object o = ObjectFromRow(r);
            if (!CanList(*b, o, caller)) continue;
            const std::string rest = o.name.substr(folder.size());
            const size_t slash = rest.find('/');
            const std::string entry = rest.substr(0, slash);
            if (!search.empty() && !entry.starts_with(search)) continue;
            if (slash != std::string::npos) {
              if (seen.insert(entry).second) {
                folders.push_back({{"name", entry},
                                   {"id", nullptr},
                                   {"updated_at", nullptr},
                                   {"created_at", nullptr},
                                   {"last_accessed_at", nullptr},
                                   {"metadata", nullptr}});
              }
              continue;
            }
            json j = o.ToJson(bucket_id);
            j["name"] = entry;
            files.push_back(std::move(j));
          }
          auto by = [&](const json& a, const json& z) {
            const auto& x = a[column].is_string() ? a[column] : a["name"];
            const auto& y = z[column].is_string() ? z[column] : z["name"];
            return descending ? y < x : x < y;
          };
          std::stable_sort(files.begin(), files.end(), by);
          if (descending) std::reverse(folders.begin(), folders.end());
          json all = json::array();
          for (auto& f : folders) all.push_back(std::move(f));
          for (auto& f : files) all.push_back(std::move(f));
          json page = json::array();
          for (int64_t i = offset; i < static_cast<int64_t>(all.size()) && i < offset + limit;
               ++i) {
            page.push_back(all[static_cast<size_t>(i)]);
          }
          return page;
        });
    if (!entries) return std::unexpected(entries.error());
    return JsonResponse(200, *entries);
  }

  // Deletes the named objects the caller may write; others are skipped silently, as row
  // security would. Returns the deleted ones.
  Result<json> RemoveNames(const std::string& bucket_id, const std::vector<std::string>& names,
                           const Caller& caller) {
    std::vector<std::string> files;
    auto out =
        o_.db->TransactValue<json>(db::Access::kWrite, [&](db::Connection& c) -> Result<json> {
          auto b = RequireBucket(c, bucket_id);
          if (!b) return std::unexpected(b.error());
          json removed = json::array();
          for (const auto& name : names) {
            if (!CheckObjectName(name) || !CanWrite(*b, name, caller)) continue;
            auto o = FindObject(c, bucket_id, name);
            if (!o) return std::unexpected(o.error());
            if (!*o) continue;
            if (caller.role != Role::kServiceRole && (*o)->owner &&
                *(*o)->owner != caller.user_id) {
              continue;
            }
            const Value p[] = {(*o)->id};
            CALAMO_TRY(c.Execute("DELETE FROM storage_objects WHERE id = ?1", p));
            files.push_back((*o)->id);
            removed.push_back((*o)->ToJson(bucket_id));
          }
          return removed;
        });
    if (!out) return std::unexpected(out.error());
    for (const auto& f : files) RemoveFile(bucket_id, f);
    return out;
  }

  Result<HttpResponse> Remove(const HttpRequest& request, const std::string& bucket_id,
                              const Caller& caller) {
    json body = ParseJsonInput(request.body);
    if (!body.is_object() || !body.value("prefixes", json()).is_array()) {
      return Fail(errors::storage::kInvalidRequest, "prefixes must be a list of object names");
    }
    std::vector<std::string> names;
    for (const auto& p : body["prefixes"]) {
      if (p.is_string()) names.push_back(p.get<std::string>());
    }
    if (names.size() > 1000)
      return Fail(errors::storage::kInvalidRequest, "At most 1000 objects at once");
    auto removed = RemoveNames(bucket_id, names, caller);
    if (!removed) return std::unexpected(removed.error());
    return JsonResponse(200, *removed);
  }

  Result<HttpResponse> RemoveOne(const std::string& bucket_id, const std::string& name,
                                 const Caller& caller) {
    CALAMO_TRY(CheckObjectName(name));
    auto removed = RemoveNames(bucket_id, {name}, caller);
    if (!removed) return std::unexpected(removed.error());
    if (removed->empty())
      return std::unexpected(StorageError(errors::storage::kNotFound, "Object not found"));
    return JsonResponse(200, {{"message", "Successfully deleted"}});
  }

  Result<HttpResponse> Move(const HttpRequest& request, const Caller& caller) {
    json body = ParseJsonInput(request.body);
    if (!body.is_object())
      return Fail(errors::storage::kInvalidRequest, "Body must be a JSON object");
    const std::string bucket_id =
        body.value("bucketId", json("")).is_string() ? body.value("bucketId", "") : "";
    const std::string from =
        body.value("sourceKey", json("")).is_string() ? body.value("sourceKey", "") : "";
    const std::string to =
        body.value("destinationKey", json("")).is_string() ? body.value("destinationKey", "") : "";
    if (body.contains("destinationBucket") &&
        body.value("destinationBucket", json()) != bucket_id) {
      return Fail(errors::storage::kInvalidRequest,
                  "Objects can only be moved within their bucket");
    }
    CALAMO_TRY(CheckObjectName(from));
    CALAMO_TRY(CheckObjectName(to));
    auto done = o_.db->Transact(db::Access::kWrite, [&](db::Connection& c) -> Result<void> {
      auto b = RequireBucket(c, bucket_id);
      if (!b) return std::unexpected(b.error());
      if (!CanWrite(*b, from, caller) || !CanWrite(*b, to, caller)) {
        return std::unexpected(StorageError(errors::storage::kForbidden, kRls));
      }
      auto o = FindObject(c, bucket_id, from);
      if (!o) return std::unexpected(o.error());
      if (!*o) return std::unexpected(StorageError(errors::storage::kNotFound, "Object not found"));
      const Value p[] = {to, NowIso(), (*o)->id};
      auto moved =
          c.Execute("UPDATE storage_objects SET name = ?1, updated_at = ?2 WHERE id = ?3", p);
      if (!moved && moved.error().code == "23505") {
        return std::unexpected(
            StorageError(errors::storage::kDuplicate, "The resource already exists"));
      }
      if (!moved) return std::unexpected(moved.error());
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return JsonResponse(200, {{"message", "Successfully moved"}});
  }

  StorageOptions o_;
};

}  // namespace

HttpResponse StorageErrorResponse(const Error& error) {
  return JsonResponse(error.http_status, {{"statusCode", std::to_string(error.http_status)},
                                          {"error", error.code},
                                          {"message", error.message}});
}

bool IsOpenStoragePath(std::string_view method, std::string_view path) {
  if (method != "GET" && method != "HEAD") return false;
  return path.starts_with("object/public/") || path.starts_with("object/sign/");
}

Result<std::unique_ptr<StorageService>> StorageService::Create(StorageOptions options) {
  if (options.db == nullptr || options.keys == nullptr) {
    return Fail(errors::storage::kInternalError,
                "The storage service is missing its database or keys");
  }
  CALAMO_TRY(options.db->Migrate("storage", kMigrations));
  CALAMO_TRY(settings::EnsurePrivateDir(options.root));
  return std::unique_ptr<StorageService>(new StorageServiceImpl(std::move(options)));
}

}  // namespace calamo::backend::storage
