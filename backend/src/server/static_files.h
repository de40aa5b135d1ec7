// Serving the built interface from a folder, with the single-page fallback: the path itself,
// then path + ".html", then path + "/index.html", then "/index.html".
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/http_types.h"

namespace calamo::backend::server {

// The content type for a file name's extension ("application/octet-stream" when unknown).
std::string_view ContentTypeFor(std::string_view file_name);

// Answers a GET or HEAD for `path` from `root`, or nullopt when nothing matches (not even the
// index). Paths with "..", "." or empty segments, backslashes or control characters never reach
// the file system.
std::optional<HttpResponse> ServeStatic(const std::filesystem::path& root,
                                        const HttpRequest& request);

}  // namespace calamo::backend::server
