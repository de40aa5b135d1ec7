// Reading the query string of a request and percent-encoding values for URLs we build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calamo::backend {

// The decoded value of the first parameter called `name` ('+' reads as a space), or nullopt.
std::optional<std::string> QueryParam(std::string_view raw_query, std::string_view name);

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string PercentEncode(std::string_view text);

// Decodes %XX escapes; nullopt for a malformed escape.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace calamo::backend
