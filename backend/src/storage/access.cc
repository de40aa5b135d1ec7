/*
 * Decides storage access from the caller's role, the object's owner and the folders a bucket
 * grants, and checks bucket ids and uploads against their limits. The service role passes each
 * role check; for a signed-in user UnderOwnFolder is the base on which CanWrite and CanList build,
 * and CanRead adds public buckets to CanList. The functions keep no state between calls apart from
 * constant patterns.
 */
#include "storage/access.h"

#include <fmt/format.h>

#include <array>
#include <regex>

#include "storage/media_type.h"

namespace calamo::backend::storage {

bool UnderOwnFolder(const Bucket& b, std::string_view name, const Caller& caller) {
  // An empty id would turn "{uid}/" into "/", a folder that belongs to nobody.
  if (caller.role != Role::kAuthenticated || caller.user_id.empty()) return false;
  for (const auto& pattern : b.owner_prefixes) {
    std::string prefix = pattern;
    const size_t at = prefix.find("{uid}");
    // 5 is the length of "{uid}". Only the first occurrence is replaced, and a pattern without it
    // is compared as it stands.
    if (at != std::string::npos) prefix.replace(at, 5, caller.user_id);
    // For u1 the prefix is "u1/": "u1/a.png" passes, "u10/a.png" differs at the slash, and "u1/"
    // itself fails the length test.
    if (name.starts_with(prefix) && name.size() > prefix.size()) return true;
  }
  return false;
}

bool CanWrite(const Bucket& b, std::string_view name, const Caller& caller) {
  return caller.role == Role::kServiceRole || UnderOwnFolder(b, name, caller);
}

// Looks at ownership alone and not at the folder, which is CanWrite's part. An object without an
// owner counts as replaceable.
bool MayReplace(const Object& o, const Caller& caller) {
  return caller.role == Role::kServiceRole || !o.owner || *o.owner == caller.user_id;
}

bool CanList(const Bucket& b, const Object& o, const Caller& caller) {
  if (caller.role == Role::kServiceRole) return true;
  if (caller.role != Role::kAuthenticated) return false;
  // Ownership counts even outside the user's folders, as for an object the service role placed
  // elsewhere on their behalf.
  return (o.owner && *o.owner == caller.user_id) || UnderOwnFolder(b, o.name, caller);
}

bool CanRead(const Bucket& b, const Object& o, const Caller& caller) {
  return b.is_public || CanList(b, o, caller);
}

Result<void> RequireService(const Caller& caller) {
  if (caller.role != Role::kServiceRole) {
    return Fail(errors::storage::kForbidden, std::string(kRlsMessage));
  }
  return {};
}

bool IsValidBucketId(std::string_view id) {
  // One leading character plus up to 62 more gives the 63-byte limit.
  static const std::regex kPattern(R"(^[a-z0-9][a-z0-9._-]{0,62}$)");
  static constexpr std::array<std::string_view, 10> kReserved = {
      "list", "sign", "public", "authenticated", "info",
      "move", "copy", "upload", "empty",         "render"};
  return std::regex_match(id.begin(), id.end(), kPattern) &&
         std::find(kReserved.begin(), kReserved.end(), id) == kReserved.end();
}

Result<void> CheckUploadFits(const Bucket& b, int64_t size, std::string_view content_type) {
  // A size equal to the limit is accepted, and an unset limit skips its check.
  if (b.file_size_limit && size > *b.file_size_limit) {
    return Fail(errors::storage::kPayloadTooLarge, "The object exceeded the maximum allowed size");
  }
  if (b.allowed_mime_types) {
    const auto media = ParseMediaType(content_type);
    if (!media || !MediaTypeAllowed(*media, *b.allowed_mime_types)) {
      // The type is the client's text, so the message repeats at most 100 bytes of it.
      return Fail(errors::storage::kInvalidMimeType,
                  fmt::format("mime type {} is not supported", content_type.substr(0, 100)));
    }
  }
  return {};
}

}  // namespace calamo::backend::storage
