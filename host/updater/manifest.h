// The release manifest the server publishes, and the choice of this program's package in it.
//
//   {"version": "1.90.0", "notes": "...", "pub_date": "2026-01-02T03:04:05Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64>"}}}
//
// Without "platforms", "url" and "signature" sit at the top level.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "updater/semver.h"
#include "updater/updater.h"

namespace calamo::updater {

struct PlatformEntry {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct ReleaseManifest {
  std::string version_text;
  SemanticVersion version;
  std::string notes;
  std::optional<std::string> pub_date;
  // Present when the manifest has a "platforms" object; otherwise `top_level` holds the entry.
  std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
  PlatformEntry top_level;
};

// Fails with "failed to deserialize update response: ..." for anything that is not a manifest, and
// with "invalid value for `pub_date`: ..." for a publication time that is not RFC 3339.
[[nodiscard]] host::Result<ReleaseManifest> ParseManifest(std::string_view body);

// The update the manifest offers this program: nothing when its version is not above `current`
// (downgrades and reinstalls are refused); otherwise the entry of the first platform key that
// exists, or the fallback-platforms error; an entry without `url` or `signature` is an error.
[[nodiscard]] host::Result<std::optional<Update>> SelectUpdate(const ReleaseManifest& manifest,
                                                               std::string_view current_version,
                                                               const Platform& platform);

// Checks an RFC 3339 date-time ("2026-01-02T03:04:05.5+01:00"); the reason when it is not one.
[[nodiscard]] host::Result<void> CheckRfc3339(std::string_view text);

}  // namespace calamo::updater
