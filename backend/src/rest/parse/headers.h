// The request headers that steer PostgREST: Prefer, Range and the single-object Accept.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "rest/parse/parsed.h"

namespace calamo::backend::rest::parse {

struct Preferences {
  enum class Return { kMinimal, kRepresentation, kHeadersOnly };
  enum class Resolution { kNone, kMergeDuplicates, kIgnoreDuplicates };
  std::optional<Return> return_kind;  // absent: the method's default (minimal)
  bool count = false;                 // count=exact (planned and estimated count exactly too)
  Resolution resolution = Resolution::kNone;
  bool missing_default = false;  // missing=default
};

// Unknown preferences are ignored, as PostgREST does in its default lenient handling.
Preferences ParsePrefer(std::string_view header);

struct RowRange {
  int64_t offset = 0;
  std::optional<int64_t> limit;
};

// "Range: 0-9" (items, both ends inclusive) or "10-". Errors: 416 PGRST103.
Parsed<RowRange> ParseRange(std::string_view header);

// True when the Accept header asks for application/vnd.pgrst.object+json.
bool WantsSingleObject(std::string_view accept);

}  // namespace calamo::backend::rest::parse
