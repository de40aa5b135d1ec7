/*
 * Parses version text and orders the results by semantic version precedence. The parser takes the
 * text apart from the back: build metadata, then the pre-release, then exactly three numbers. The
 * comparison depends on a rule the parser enforces, that numeric identifiers have no leading
 * zeros, so a SemanticVersion filled in by hand must keep to it as well.
 */
#include "updater/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace calamo::updater {
namespace {

using host::Error;
using host::Result;

bool IsDigits(std::string_view s) {
  // Empty text is not a number, and the explicit range keeps the answer independent of the locale.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsIdentifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

Result<std::uint64_t> ParseNumber(std::string_view part, std::string_view what) {
  if (!IsDigits(part)) return Error(fmt::format("the {} version is not a number", what));
  // A lone "0" is fine, "01" is not.
  if (part.size() > 1 && part[0] == '0') {
    return Error(fmt::format("the {} version has a leading zero", what));
  }
  std::uint64_t value = 0;
  // Only digits arrive here, so a failure means overflow: 18446744073709551615 still fits, one
  // more does not.
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) {
    return Error(fmt::format("the {} version is too large", what));
  }
  return value;
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and empty text gives one empty part. The
// callers count on this to refuse doubled or trailing separators. The parts are views into `s`.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::strong_ordering CompareIdentifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = IsDigits(a);
  const bool b_numeric = IsDigits(b);
  if (a_numeric && b_numeric) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // `compare` returns an int of any size, and `<=> 0` turns its sign into an ordering.
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // The release itself ranks above any of its pre-releases.
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto n = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = CompareIdentifiers(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  // Reached when all shared identifiers are equal, so the longer list wins: "alpha" has one and
  // ranks below "alpha.1" with two.
  return pre_release.size() <=> other.pre_release.size();
}

Result<SemanticVersion> ParseSemanticVersion(std::string_view text) {
  // `text` shrinks as parts are taken off, while errors should quote the full input.
  const std::string_view original = text;
  auto fail = [&](std::string_view why) {
    return Error(fmt::format("`{}` is not a semantic version: {}", original, why));
  };
  if (text.size() > 256) return fail("it is too long");
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);

  SemanticVersion version;
  // The build goes first because it may contain hyphens: in "1.2.3+a-b" the "-" must not start a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    for (auto id : Split(build, '.')) {
      if (!IsIdentifier(id)) return fail("the build metadata is malformed");
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to identifiers, so "1.0.0-rc-1.2" yields
  // "rc-1" and "2". For "-1.2.3" the core is left empty and the count below refuses it.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : Split(text.substr(dash + 1), '.')) {
      if (!IsIdentifier(id)) return fail("the pre-release part is malformed");
      // Applies to pure digits only: "01" is refused, "0" and "0a" are allowed.
      if (IsDigits(id) && id.size() > 1 && id[0] == '0') {
        return fail("a numeric pre-release identifier has a leading zero");
      }
      version.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = Split(text, '.');
  if (core.size() != 3) return fail("expected MAJOR.MINOR.PATCH");
  auto major = ParseNumber(core[0], "major");
  if (!major) return fail(major.error());
  auto minor = ParseNumber(core[1], "minor");
  if (!minor) return fail(minor.error());
  auto patch = ParseNumber(core[2], "patch");
  if (!patch) return fail(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace calamo::updater
