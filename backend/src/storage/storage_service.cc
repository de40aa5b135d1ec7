// The storage API: routes each request under /storage/v1 to its endpoint, which reads the body,
// checks access (storage/access.h), works on rows (storage/storage_store.h) and files
// (storage/file_store.h) and shapes the answer storage-js expects.
#include "storage/storage_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "auth/crypto.h"
#include "common/json_input.h"
#include "common/json_response.h"
#include "common/query_params.h"
#include "schema/builtin_schema.h"
#include "storage/access.h"
#include "storage/buckets.h"
#include "storage/file_store.h"
#include "storage/listing.h"
#include "storage/signed_url.h"
#include "storage/storage_store.h"
#include "storage/upload_body.h"

namespace calamo::backend::storage {
namespace {

using nlohmann::json;

// The longest download name written into Content-Disposition, in bytes.
constexpr size_t kMaxDownloadName = 255;

// The value of Content-Disposition for a download: the name cut to kMaxDownloadName bytes (at a
// character boundary), as a plain ASCII fallback (anything else, quotes and backslashes become
// '_') and percent-encoded UTF-8. It never carries a control character, whatever the name.
std::string AttachmentDisposition(std::string_view name) {
  // The limit counts bytes, so a cut can land inside a multi-byte character. If the byte at the
  // cut is a continuation byte (10xxxxxx), the cut moves back to that character's lead byte and
  // drops it whole. A three-byte character at bytes 254 to 256 makes byte 255 a continuation, so
  // the cut goes to 254.
  if (name.size() > kMaxDownloadName) {
    size_t cut = kMaxDownloadName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  // The fallback is built byte by byte, so a two-byte UTF-8 character turns into two underscores.
  // Replacing quotes and backslashes keeps the name from ending the quoted string early, and
  // replacing control bytes keeps line breaks out of the header.
  std::string ascii;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    ascii.push_back(u < 0x20 || u >= 0x7f || c == '"' || c == '\\' ? '_' : c);
  }
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", ascii,
                     PercentEncode(name));
}

// Splits "bucket/name..." into its bucket and object name.
std::pair<std::string, std::string> SplitBucket(std::string_view rest) {
  // Only the first slash splits: "b/a/c.txt" gives "b" and "a/c.txt". Both "b" and "b/" give an
  // empty name, which Route uses to tell a request on a whole bucket from one on an object.
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {std::string(rest), ""};
  return {std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

// Parses the body and insists on an object, because the value() and contains() lookups that
// SignOne and Move make afterwards need one.
Result<json> ObjectBody(const HttpRequest& request) {
  json body = ParseJsonInput(request.body);
  if (!body.is_object())
    return Fail(errors::storage::kInvalidRequest, "Body must be a JSON object");
  return body;
}

// A missing field and one of another type both come back as "", so callers have one case to
// refuse; Move does so through CheckObjectName. The body must already be an object, since value()
// throws on other JSON types.
std::string StringField(const json& body, const char* name) {
  return body.value(name, json("")).is_string() ? body.value(name, "") : "";
}

// Handler threads share one instance, so the members are set up in the constructor and request
// state stays in locals and parameters. The usual pattern is to touch rows inside a Read or Write
// transaction and files outside it.
class StorageServiceImpl final : public StorageService {
 public:
  explicit StorageServiceImpl(StorageOptions o) : o_(std::move(o)), files_(o_.root) {
    // Filling in the default here lets Now() and NowIso() call the clock without testing for an
    // empty function.
    if (!o_.clock) o_.clock = [] { return std::chrono::system_clock::now(); };
  }

  HttpResponse Handle(const HttpRequest& request, const Result<Caller>& caller,
                      std::string_view path) override {
    // Endpoints report failure as an Error value; this is the one place that turns it into the
    // JSON error answer, so they need not build error responses themselves.
    auto r = Route(request, caller, path);
    if (!r) return StorageErrorResponse(r.error());
    return std::move(*r);
  }

 private:
  // Whole seconds since the epoch, the unit in which signed tokens are issued and checked.
  int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(o_.clock().time_since_epoch()).count();
  }

  // UTC time with milliseconds as text for the row timestamps: 1500 ms after the epoch gives
  // "1970-01-01T00:00:01.500Z". strftime has no milliseconds, so they are appended separately,
  // padded to three digits.
  std::string NowIso() const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(o_.clock().time_since_epoch());
    const std::time_t t = static_cast<std::time_t>(ms.count() / 1000);
    std::tm tm{};
    // gmtime_r fills the local tm; plain gmtime shares a static buffer, which concurrent handlers
    // would overwrite for one another.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return fmt::format("{}.{:03d}Z", buf, static_cast<int>(ms.count() % 1000));
  }

  // Runs fn in one transaction with read access and passes its result on. Lookups that must agree
  // with one another, such as a bucket and its object, belong in a single call.
  template <typename T>
  Result<T> Read(const std::function<Result<T>(db::Connection&)>& fn) {
    return o_.db->TransactValue<T>(db::Access::kRead, fn);
  }
  // The same with write access. File changes do not belong to the transaction, so callers order
  // them around this call: new files before it, removals after it has succeeded.
  template <typename T>
  Result<T> Write(const std::function<Result<T>(db::Connection&)>& fn) {
    return o_.db->TransactValue<T>(db::Access::kWrite, fn);
  }

  // The order of the tests matters. Downloads that need no caller come first, then the caller
  // check, then the specific object/ paths, and last the general object/BUCKET/NAME form, which
  // would otherwise take "list", "sign" or "info" for a bucket.
  Result<HttpResponse> Route(const HttpRequest& request, const Result<Caller>& caller_result,
                             std::string_view path) {
    const std::string& m = request.method;
    const bool get = m == "GET" || m == "HEAD";
    // Public and signed downloads need no caller at all.
    if (path.starts_with("object/public/") && get) {
      // The number passed to substr is the length of the prefix just matched, here 14 for
      // "object/public/". The two must change together, as in the branches below.
      auto [bucket, name] = SplitBucket(path.substr(14));
      return Download(request, bucket, name, std::nullopt);
    }
    if (path.starts_with("object/sign/") && get) {
      auto [bucket, name] = SplitBucket(path.substr(12));
      return SignedDownload(request, bucket, name);
    }
    // From here on a caller is required. A 401 from authentication keeps its own storage error
    // code, any other failure gets the refused one, and the message is passed on unchanged.
    if (!caller_result) {
      return Fail(caller_result.error().http_status == 401 ? errors::storage::kInvalidJwt
                                                           : errors::storage::kInvalidJwtRefused,
                  caller_result.error().message);
    }
    const Caller& caller = *caller_result;
    if (path == "bucket" || path == "bucket/") {
      if (m == "GET") return ListBuckets(*o_.db);
      if (m == "POST") return CreateBucket(*o_.db, request, caller, NowIso());
    }
    if (path.starts_with("bucket/")) {
      std::string_view rest = path.substr(7);
      // "/empty" is tested before the single-segment case: "photos/empty" loses its last 6
      // characters and leaves the bucket "photos". Any other rest with a slash in it matches no
      // bucket endpoint and ends in the 404 below.
      if (rest.ends_with("/empty") && m == "POST") {
        return EmptyBucket(*o_.db, files_, std::string(rest.substr(0, rest.size() - 6)), caller);
      }
      if (rest.find('/') == std::string_view::npos) {
        if (m == "GET") return GetBucket(*o_.db, std::string(rest));
        if (m == "PUT") return ChangeBucket(*o_.db, request, std::string(rest), caller, NowIso());
        if (m == "DELETE") return RemoveBucket(*o_.db, std::string(rest), caller);
      }
    }
    if (path.starts_with("object/list/") && m == "POST") {
      return List(request, std::string(path.substr(12)), caller);
    }
    if (path.starts_with("object/sign/") && m == "POST") {
      auto [bucket, name] = SplitBucket(path.substr(12));
      // With no object name in the path, the names come from the body's "paths" list instead.
      if (name.empty()) return SignMany(request, bucket, caller);
      return SignOne(request, bucket, name, caller);
    }
    if (path.starts_with("object/authenticated/") && get) {
      auto [bucket, name] = SplitBucket(path.substr(21));
      return Download(request, bucket, name, caller);
    }
    if (path.starts_with("object/info/") && m == "GET") {
      std::string_view rest = path.substr(12);
      // The optional access word is dropped, so "public/b/x" and "b/x" both ask about object x in
      // bucket b. It does not alter the check: Info applies the caller's read access either way.
      if (rest.starts_with("public/")) rest.remove_prefix(7);
      if (rest.starts_with("authenticated/")) rest.remove_prefix(14);
      auto [bucket, name] = SplitBucket(rest);
      return Info(bucket, name, caller);
    }
    if (path == "object/move" && m == "POST") return Move(request, caller);
    if (path.starts_with("object/")) {
      auto [bucket, name] = SplitBucket(path.substr(7));
      // A DELETE on the bare bucket takes its names from the body, while one with a name in the
      // path deletes just that object. Other methods without a name fall through to the 404.
      if (name.empty() && m == "DELETE") return Remove(request, bucket, caller);
      if (!name.empty()) {
        if (m == "POST" || m == "PUT") return Upload(request, bucket, name, caller);
        if (get) return Download(request, bucket, name, caller);
        if (m == "DELETE") return RemoveOne(bucket, name, caller);
      }
    }
    return Fail(errors::storage::kNotFound, "Not found");
  }

  // ---- objects ------------------------------------------------------------------------------

  Result<HttpResponse> Upload(const HttpRequest& request, const std::string& bucket_id,
                              const std::string& name, const Caller& caller) {
    // The name, body, access and limits are checked before anything is written, so a refusal up to
    // that point leaves no file to clean up.
    CALAMO_TRY(CheckObjectName(name));
    auto upload = ReadUpload(request);
    if (!upload) return std::unexpected(upload.error());
    // PUT replaces an existing object without further ado; POST does so only when x-upsert is
    // exactly "true". Otherwise a taken name ends in the Duplicate error inside the transaction.
    const bool upsert =
        request.method == "PUT" || request.Header("x-upsert").value_or("false") == "true";
    auto bucket = Read<Bucket>([&](db::Connection& c) { return RequireBucket(c, bucket_id); });
    if (!bucket) return std::unexpected(bucket.error());
    if (!CanWrite(*bucket, name, caller)) {
      return Fail(errors::storage::kForbidden, std::string(kRlsMessage));
    }
    CALAMO_TRY(
        CheckUploadFits(*bucket, static_cast<int64_t>(upload->data.size()), upload->content_type));
    // The metadata is parsed just to check its shape; the row stores the text as it was sent.
    // Empty text means none was given and is accepted.
    if (!upload->user_metadata.empty() && !ParseJsonInput(upload->user_metadata).is_object()) {
      return Fail(errors::storage::kInvalidRequest, "metadata must be a JSON object");
    }
    Object o;
    // Each upload gets a fresh id, which also names its file, so a new version is written beside
    // the old one and does not overwrite bytes that a download may be reading.
    o.id = auth::RandomUuid();
    o.name = name;
    if (!caller.user_id.empty()) o.owner = caller.user_id;
    o.mimetype = upload->content_type;
    o.size = static_cast<int64_t>(upload->data.size());
    o.cache_control = upload->cache_control;
    // The tag is the first 32 hex digits of the content's SHA-256, stored with its quotes. Equal
    // bytes therefore give equal tags even across separate uploads.
    o.etag = "\"" + auth::Sha256Hex(upload->data).substr(0, 32) + "\"";
    o.user_metadata = upload->user_metadata;
    o.created_at = o.updated_at = o.last_accessed_at = NowIso();
    // The file goes in before the row. In the other order a download could find a row whose bytes
    // are not there yet.
    CALAMO_TRY(files_.Write(bucket_id, o.id, upload->data));
    // Looks the name up and inserts or replaces its row in one transaction. The result is the
    // replaced version's id, or nullopt for a new object, which tells the code below which old
    // file to remove.
    auto old_id = Write<std::optional<std::string>>(
        [&](db::Connection& c) -> Result<std::optional<std::string>> {
          auto existing = FindObject(c, bucket_id, name);
          if (!existing) return std::unexpected(existing.error());
          if (!*existing) {
            CALAMO_TRY(InsertObject(c, bucket_id, o));
            return std::nullopt;
          }
          if (!upsert) return Fail(errors::storage::kDuplicate, "The resource already exists");
          // CanWrite above judged the name; this also judges the object already stored there,
          // which can only be done once its row has been found.
          if (!MayReplace(**existing, caller)) {
            return Fail(errors::storage::kForbidden, std::string(kRlsMessage));
          }
          CALAMO_TRY(ReplaceObject(c, (*existing)->id, o));
          return (*existing)->id;
        });
    // No row points at the new file when the transaction fails, so it is removed here, for
    // instance after a Duplicate error.
    if (!old_id) {
      files_.Remove(bucket_id, o.id);
      return std::unexpected(old_id.error());
    }
    // The old file goes only after the row has been switched to the new version. Removing it
    // sooner would leave the row without its bytes if the transaction then failed.
    if (*old_id) files_.Remove(bucket_id, **old_id);
    return JsonResponse(200, {{"Id", o.id}, {"Key", bucket_id + "/" + name}});
  }

  // Builds the answer for an object already cleared for reading. It makes no access check of its
  // own, so Download and SignedDownload must do theirs first.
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
    // The presence of the parameter asks for an attachment, and its value is the file name. An
    // empty value takes the object's last segment: "a/b/c.png" gives "c.png". Without a slash,
    // rfind returns npos, and adding 1 wraps to 0, which keeps the whole name.
    if (auto download = QueryParam(request.query, "download")) {
      const std::string file = download->empty() ? o.name.substr(o.name.rfind('/') + 1) : *download;
      r.SetHeader("Content-Disposition", AttachmentDisposition(file));
    }
    // The stored tag includes its quotes, so the header is compared as it stands. A match answers
    // 304 before the file is opened.
    if (request.Header("if-none-match").value_or("") == o.etag) {
      r.status = 304;
      return r;
    }
    if (request.method == "HEAD") {
      // A HEAD answer has no body, so the length comes from the row and the file is not read.
      r.SetHeader("Content-Length", std::to_string(o.size));
      return r;
    }
    // The row was read in a transaction that has already ended, so a replacement or removal may
    // have deleted this file since. That case answers like a missing object.
    auto bytes = files_.Read(bucket_id, o.id);
    if (!bytes) return Fail(errors::storage::kNotFound, "Object not found");
    r.body = std::move(*bytes);
    return r;
  }

  // A download by an authenticated caller, or of a public bucket's object when `caller` is
  // empty. A private object and a missing one answer alike, so names cannot be probed.
  Result<HttpResponse> Download(const HttpRequest& request, const std::string& bucket_id,
                                const std::string& name, const std::optional<Caller>& caller) {
    CALAMO_TRY(CheckObjectName(name));
    struct Found {
      Bucket bucket;
      std::optional<Object> object;
    };
    // Bucket and object are read in one transaction, so the access decision rests on a matching
    // pair.
    auto found = Read<Found>([&](db::Connection& c) -> Result<Found> {
      auto b = RequireBucket(c, bucket_id);
      if (!b) return std::unexpected(b.error());
      auto o = FindObject(c, bucket_id, name);
      if (!o) return std::unexpected(o.error());
      return Found{std::move(*b), std::move(*o)};
    });
    if (!found) return std::unexpected(found.error());
    // Without a caller only the bucket's public flag counts. With one, CanRead decides, and it
    // needs the object's row, hence the test for the object first.
    const bool allowed = !caller
                             ? found->bucket.is_public
                             : (found->object && CanRead(found->bucket, *found->object, *caller));
    if (!found->object || !allowed) return Fail(errors::storage::kNotFound, "Object not found");
    return Serve(request, bucket_id, *found->object);
  }

  // The object if it exists and the caller may read it, else nullopt.
  Result<std::optional<Object>> Readable(db::Connection& c, const Bucket& b,
                                         const std::string& name, const Caller& caller) {
    auto o = FindObject(c, b.id, name);
    if (!o) return std::unexpected(o.error());
    // A missing object and an unreadable one give the same empty result, so SignOne, SignMany and
    // Info cannot tell a caller which it was. Database failures stay errors.
    if (!*o || !CanRead(b, **o, caller)) return std::optional<Object>();
    return o;
  }

  Result<HttpResponse> SignOne(const HttpRequest& request, const std::string& bucket_id,
                               const std::string& name, const Caller& caller) {
    CALAMO_TRY(CheckObjectName(name));
    auto body = ObjectBody(request);
    if (!body) return std::unexpected(body.error());
    auto expires = ExpiresIn(*body);
    if (!expires) return std::unexpected(expires.error());
    // Access is checked now, when the address is made. SignedDownload later relies on the token
    // alone, so an address goes on working until it expires even if the caller loses access.
    auto ok = Read<bool>([&](db::Connection& c) -> Result<bool> {
      auto b = RequireBucket(c, bucket_id);
      if (!b) return std::unexpected(b.error());
      auto o = Readable(c, *b, name, caller);
      if (!o) return std::unexpected(o.error());
      return o->has_value();
    });
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) return Fail(errors::storage::kNotFound, "Object not found");
    return JsonResponse(
        200, {{"signedURL", SignedPath(o_.keys->jwt_secret, Now(), bucket_id, name, *expires)}});
  }

  Result<HttpResponse> SignMany(const HttpRequest& request, const std::string& bucket_id,
                                const Caller& caller) {
    json body = ParseJsonInput(request.body);
    // A missing "paths" reads as null and fails the list test too, so body["paths"] below is known
    // to exist and to be a list.
    if (!body.is_object() || !body.value("paths", json()).is_array()) {
      return Fail(errors::storage::kInvalidRequest, "paths must be a list");
    }
    auto expires = ExpiresIn(body);
    if (!expires) return std::unexpected(expires.error());
    auto out = Read<json>([&](db::Connection& c) -> Result<json> {
      auto b = RequireBucket(c, bucket_id);
      if (!b) return std::unexpected(b.error());
      json list = json::array();
      for (const auto& p : body["paths"]) {
        // An entry that is not a string becomes "", which CheckObjectName refuses. It still gets
        // an error entry, so the answer has one entry per requested path, in the same order.
        const std::string name = p.is_string() ? p.get<std::string>() : "";
        bool ok = false;
        if (CheckObjectName(name)) {
          auto o = Readable(c, *b, name, caller);
          // A database failure ends the whole request, whereas a bad, missing or unreadable name
          // only marks its own entry.
          if (!o) return std::unexpected(o.error());
          ok = o->has_value();
        }
        if (ok) {
          list.push_back(
              {{"error", nullptr},
               {"path", name},
               {"signedURL", SignedPath(o_.keys->jwt_secret, Now(), bucket_id, name, *expires)}});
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
    const std::string token = QueryParam(request.query, "token").value_or("");
    // The token stands in for a caller: it must be valid and name this very bucket and object. It
    // names no version, so after a replacement the same address serves the new bytes.
    CALAMO_TRY(CheckSignedToken(token, o_.keys->jwt_secret, Now(), bucket_id, name));
    CALAMO_TRY(CheckObjectName(name));
    auto object = Read<std::optional<Object>>(
        [&](db::Connection& c) { return FindObject(c, bucket_id, name); });
    if (!object) return std::unexpected(object.error());
    if (!*object) return Fail(errors::storage::kNotFound, "Object not found");
    return Serve(request, bucket_id, **object);
  }

  Result<HttpResponse> Info(const std::string& bucket_id, const std::string& name,
                            const Caller& caller) {
    CALAMO_TRY(CheckObjectName(name));
    auto out = Read<json>([&](db::Connection& c) -> Result<json> {
      auto b = RequireBucket(c, bucket_id);
      if (!b) return std::unexpected(b.error());
      auto o = Readable(c, *b, name, caller);
      if (!o) return std::unexpected(o.error());
      if (!*o) return Fail(errors::storage::kNotFound, "Object not found");
      json j = (*o)->ToJson(bucket_id);
      // The id changes with every upload to the name, so it serves as the version.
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
    // An empty body counts as {}, leaving every option to ParseListQuery's handling of absent
    // fields.
    auto query =
        ParseListQuery(request.body.empty() ? json::object() : ParseJsonInput(request.body));
    if (!query) return std::unexpected(query.error());
    auto page = Read<json>([&](db::Connection& c) -> Result<json> {
      auto b = RequireBucket(c, bucket_id);
      if (!b) return std::unexpected(b.error());
      // Fetches everything below the folder; ListPage then applies the caller's access and the
      // query to shape the page.
      auto objects = ObjectsUnder(c, bucket_id, query->folder);
      if (!objects) return std::unexpected(objects.error());
      return ListPage(*b, *objects, caller, *query);
    });
    if (!page) return std::unexpected(page.error());
    return JsonResponse(200, *page);
  }

  Result<int64_t> RemoveUserFolders(std::string_view user_id) override {
    // With an empty id, a prefix of "{uid}" would become "", which every object name starts with,
    // so nothing is deleted.
    if (user_id.empty()) return int64_t{0};
    std::vector<std::pair<std::string, std::string>> files;  // bucket, object id
    auto done = Write<int64_t>([&](db::Connection& c) -> Result<int64_t> {
      // The list lives outside the function because the files are removed after the transaction.
      // Clearing it first keeps it in step with this run's deletions should the function be run
      // again.
      files.clear();
      auto ids = BucketIds(c);
      if (!ids) return std::unexpected(ids.error());
      for (const auto& id : *ids) {
        auto b = RequireBucket(c, id);
        if (!b) return std::unexpected(b.error());
        // The prefix is copied because the placeholder is replaced in it. Prefixes without "{uid}"
        // are not tied to one user and are skipped. For user "u1", "{uid}/" becomes "u1/"; the 5
        // is the length of "{uid}".
        for (std::string prefix : b->owner_prefixes) {
          const auto at = prefix.find("{uid}");
          if (at == std::string::npos) continue;
          prefix.replace(at, 5, user_id);
          auto objects = ObjectsUnder(c, id, prefix);
          if (!objects) return std::unexpected(objects.error());
          for (const auto& o : *objects) {
            CALAMO_TRY(DeleteObject(c, o.id));
            files.emplace_back(id, o.id);
          }
        }
      }
      return static_cast<int64_t>(files.size());
    });
    if (!done) return std::unexpected(done.error());
    // Files go after the rows are gone, so a failed transaction leaves both rows and files in
    // place.
    for (const auto& [bucket, file] : files) files_.Remove(bucket, file);
    return done;
  }

  // Deletes the named objects the caller may write; others are skipped silently, as row
  // security would. Returns the deleted ones.
  Result<json> RemoveNames(const std::string& bucket_id, const std::vector<std::string>& names,
                           const Caller& caller) {
    std::vector<std::string> files;
    auto out = Write<json>([&](db::Connection& c) -> Result<json> {
      files.clear();
      auto b = RequireBucket(c, bucket_id);
      if (!b) return std::unexpected(b.error());
      json removed = json::array();
      for (const auto& name : names) {
        // CanWrite judges the name against the bucket before the lookup, and MayReplace judges the
        // found row after it. A name listed twice is deleted once, since the second lookup finds
        // no row.
        if (!CheckObjectName(name) || !CanWrite(*b, name, caller)) continue;
        auto o = FindObject(c, bucket_id, name);
        if (!o) return std::unexpected(o.error());
        if (!*o || !MayReplace(**o, caller)) continue;
        CALAMO_TRY(DeleteObject(c, (*o)->id));
        files.push_back((*o)->id);
        removed.push_back((*o)->ToJson(bucket_id));
      }
      return removed;
    });
    if (!out) return std::unexpected(out.error());
    for (const auto& f : files) files_.Remove(bucket_id, f);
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
      // Entries that are not strings are dropped and do not count towards the 1000; duplicates do.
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
    // RemoveNames skips silently, so an empty list here means the object was missing or not the
    // caller's to delete. Both answer 404.
    if (removed->empty()) return Fail(errors::storage::kNotFound, "Object not found");
    return JsonResponse(200, {{"message", "Successfully deleted"}});
  }

  Result<HttpResponse> Move(const HttpRequest& request, const Caller& caller) {
    auto body = ObjectBody(request);
    if (!body) return std::unexpected(body.error());
    const std::string bucket_id = StringField(*body, "bucketId");
    const std::string from = StringField(*body, "sourceKey");
    const std::string to = StringField(*body, "destinationKey");
    // The field may be left out, but if present it must equal bucketId; a null counts as
    // different.
    if (body->contains("destinationBucket") &&
        body->value("destinationBucket", json()) != bucket_id) {
      return Fail(errors::storage::kInvalidRequest,
                  "Objects can only be moved within their bucket");
    }
    CALAMO_TRY(CheckObjectName(from));
    CALAMO_TRY(CheckObjectName(to));
    CALAMO_TRY(Write<bool>([&](db::Connection& c) -> Result<bool> {
      auto b = RequireBucket(c, bucket_id);
      if (!b) return std::unexpected(b.error());
      // A move takes a name away and creates another, so both ends need write access. Checking
      // before the lookup means a caller without access learns nothing about whether the source
      // exists.
      if (!CanWrite(*b, from, caller) || !CanWrite(*b, to, caller)) {
        return Fail(errors::storage::kForbidden, std::string(kRlsMessage));
      }
      auto o = FindObject(c, bucket_id, from);
      if (!o) return std::unexpected(o.error());
      if (!*o) return Fail(errors::storage::kNotFound, "Object not found");
      // Only the row changes. The file is named by the object's id, so the bytes stay where they
      // are and no file step is needed.
      CALAMO_TRY(RenameObject(c, (*o)->id, to, NowIso()));
      return true;
    }));
    return JsonResponse(200, {{"message", "Successfully moved"}});
  }

  // Declared before files_ because members are initialised in this order and files_ is built from
  // o_.root.
  StorageOptions o_;
  FileStore files_;
};

}  // namespace

// The status appears twice: as the HTTP status and, as a string, in the body's "statusCode".
HttpResponse StorageErrorResponse(const Error& error) {
  return JsonResponse(error.http_status, {{"statusCode", std::to_string(error.http_status)},
                                          {"error", error.code},
                                          {"message", error.message}});
}

// Must agree with the first two branches of Route, which serve these paths without a caller. A
// POST to object/sign/ creates addresses and so is not open.
bool IsOpenStoragePath(std::string_view method, std::string_view path) {
  if (method != "GET" && method != "HEAD") return false;
  return path.starts_with("object/public/") || path.starts_with("object/sign/");
}

Result<std::unique_ptr<StorageService>> StorageService::Create(StorageOptions options) {
  // Checked first because the migration below dereferences db, and later requests use both
  // pointers without testing them.
  if (options.db == nullptr || options.keys == nullptr) {
    return Fail(errors::storage::kInternalError,
                "The storage service is missing its database or keys");
  }
  CALAMO_TRY(schema::MigrateBuiltinDocument(*options.db, "storage"));
  // A temporary store prepares the folder, since the constructor cannot report a failure. This has
  // to come before options is moved into the service.
  CALAMO_TRY(FileStore(options.root).Init());
  auto impl = std::make_unique<StorageServiceImpl>(std::move(options));
  return std::unique_ptr<StorageService>(std::move(impl));
}

}  // namespace calamo::backend::storage
