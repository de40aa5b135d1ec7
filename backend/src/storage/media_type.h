// Media types as HTTP defines them (type "/" subtype, then ";" parameters), parsed rather than
// matched by prefix, for the type limits of buckets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calamo::backend::storage {

struct MediaType {
  std::string type;     // lower-case token, e.g. "image"
  std::string subtype;  // lower-case token, e.g. "png"
};

// Parses "type/subtype" with optional parameters (token=token or token="quoted"), at most 200
// bytes; nullopt for anything else ("image/../text/html", "image/png\r\nX: y", "image/").
std::optional<MediaType> ParseMediaType(std::string_view text);

// True when the type matches one of `allowed`: "type/subtype" exactly or "type/*" (case does not
// matter). Entries that are not of this form match nothing.
bool MediaTypeAllowed(const MediaType& media, const std::vector<std::string>& allowed);

}  // namespace calamo::backend::storage
