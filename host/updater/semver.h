// Semantic versions (MAJOR.MINOR.PATCH[-pre-release][+build]) and their precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace calamo::updater {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;                     // ignored by comparisons

  // Precedence: build metadata does not count; a pre-release ranks below its release; numeric
  // identifiers compare as numbers and below alphanumeric ones; more identifiers rank higher.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const {
    return (*this <=> other) == std::strong_ordering::equal;
  }
};

// Accepts an optional leading "v". Errors name what is wrong with the text.
[[nodiscard]] host::Result<SemanticVersion> ParseSemanticVersion(std::string_view text);

}  // namespace calamo::updater
