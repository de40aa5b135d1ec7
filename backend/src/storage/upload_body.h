// Reading an upload: the object's bytes and options from a raw body or a multipart/form-data
// body (what supabase-js sends for a Blob or File), and checking object names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/http_types.h"
#include "common/result.h"

namespace calamo::backend::storage {

struct Upload {
  std::string data;
  std::string content_type;   // as sent; "application/octet-stream" when none
  std::string cache_control;  // e.g. "max-age=3600"
  std::string user_metadata;  // JSON text or empty
};

// The file of a multipart/form-data body (the part that has a file name, or the last non-field
// part) with the form fields cacheControl and metadata; or the raw body with the content-type,
// cache-control and x-metadata headers.
Result<Upload> ReadUpload(const HttpRequest& request);

// An object name is one or more non-empty segments joined by '/', none of them "." or "..",
// without control characters or backslashes, at most 1024 bytes of valid UTF-8.
Result<void> CheckObjectName(std::string_view name);

}  // namespace calamo::backend::storage
