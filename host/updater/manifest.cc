/*
 * Turns a JSON answer into a ReleaseManifest and picks the package that fits the running program.
 * ParseManifest checks the type of each field it reads and stops at the first problem, so
 * SelectUpdate works on typed data only. A missing `url` or `signature` passes the parser and is
 * refused only in the chosen entry, so an incomplete entry for another platform does not block an
 * update. Errors travel as text in Result, and exceptions from the JSON parser are caught and
 * converted.
 */
#include "updater/manifest.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

namespace calamo::updater {
namespace {

using host::Error;
using host::Result;
using nlohmann::json;

constexpr std::string_view kDeserializeError = "failed to deserialize update response: ";

// Returns the bare unexpected value, which converts to a Result of any value type, so all the
// parsing helpers can share it.
std::unexpected<std::string> Malformed(std::string_view why) {
  return Error(fmt::format("{}{}", kDeserializeError, why));
}

// nlohmann's messages start with an internal tag ("[json.exception.parse_error.101] "); the rest
// says where the text went wrong.
std::string JsonReason(const json::exception& e) {
  std::string_view what = e.what();
  // Cuts up to and including the first "] ", and only when the text begins with a bracket; a
  // message without a tag is kept whole.
  if (auto end = what.find("] "); !what.empty() && what[0] == '[' && end != std::string::npos) {
    what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// An optional text field: absent and null are both "not set".
Result<std::optional<std::string>> OptionalString(const json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  // A value of another type, such as a number, is an error and is not treated as unset.
  if (!it->is_string()) {
    return Malformed(fmt::format("invalid type for `{}`: expected a string", name));
  }
  return std::optional<std::string>(it->get<std::string>());
}

// Serves both layouts: it gets one member of `platforms`, or the whole document when the fields
// sit at the top level. Either field may be unset in the result.
Result<PlatformEntry> ParseEntry(const json& object) {
  auto url = OptionalString(object, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = OptionalString(object, "signature");
  if (!signature) return std::unexpected(signature.error());
  return PlatformEntry{*std::move(url), *std::move(signature)};
}

// Reads exactly `digits` decimal digits at `at` and checks the range.
bool ReadField(std::string_view text, std::size_t at, std::size_t digits, int low, int high,
               int& out) {
  // The bounds check lets callers ask for a field beyond the end of the text and simply get false.
  if (at + digits > text.size()) return false;
  for (std::size_t i = at; i < at + digits; ++i) {
    // Digits are checked by hand because from_chars would accept a minus sign and would stop
    // quietly at the `x` in `1x`.
    if (text[i] < '0' || text[i] > '9') return false;
  }
  std::from_chars(text.data() + at, text.data() + at + digits, out);
  return out >= low && out <= high;
}

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 and 2024 are leap years, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month indexes the table, so it must already be known to lie between 1 and 12.
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

Result<void> CheckRfc3339(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The shortest valid form, `2026-01-02T03:04:05Z`, has 20 characters. This check keeps the fixed
  // positions below, up to index 19, inside the text.
  if (t.size() < 20) return Error("the text is too short for a date-time");
  if (!ReadField(t, 0, 4, 0, 9999, year) || t[4] != '-' || !ReadField(t, 5, 2, 1, 12, month) ||
      t[7] != '-' || !ReadField(t, 8, 2, 1, 31, day)) {
    return Error("the date is not a valid YYYY-MM-DD");
  }
  // Has to follow the range check of the month. 2024-02-29 passes and 2026-02-29 is refused.
  if (day > DaysInMonth(year, month)) return Error("the day is out of range for the month");
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') {
    return Error("expected `T` between the date and the time");
  }
  // Second 60 is a leap second.
  if (!ReadField(t, 11, 2, 0, 23, hour) || t[13] != ':' || !ReadField(t, 14, 2, 0, 59, minute) ||
      t[16] != ':' || !ReadField(t, 17, 2, 0, 60, second)) {
    return Error("the time is not a valid hh:mm:ss");
  }
  // From here the position varies. In `2026-01-02T03:04:05.5+01:00` it moves from the dot at 19
  // past the digit to the sign at 21, and the offset takes it to 27, the length of the text.
  std::size_t at = 19;
  if (t[at] == '.') {
    const std::size_t digits_start = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == digits_start) return Error("the fraction of a second has no digits");
  }
  // Reached at the end of the text when the digits of the fraction were the last characters.
  if (at >= t.size()) return Error("the time zone offset is missing");
  if (t[at] == 'Z' || t[at] == 'z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    int offset_hour = 0, offset_minute = 0;
    // ReadField proves only that the two hour digits exist, so the colon after them needs its own
    // bounds check before it is read.
    if (!ReadField(t, at + 1, 2, 0, 23, offset_hour) || at + 3 >= t.size() || t[at + 3] != ':' ||
        !ReadField(t, at + 4, 2, 0, 59, offset_minute)) {
      return Error("the time zone offset is not a valid +hh:mm");
    }
    at += 6;
  } else {
    return Error("the time zone offset is missing");
  }
  if (at != t.size()) return Error("unexpected text after the time zone offset");
  return {};
}

Result<ReleaseManifest> ParseManifest(std::string_view body) {
  json document;
  try {
    // Only the parse needs the try block; the later reads check the type of a value before getting
    // it.
    document = json::parse(body);
  } catch (const json::exception& e) {
    return Malformed(JsonReason(e));
  }
  if (!document.is_object()) return Malformed("expected a JSON object");

  ReleaseManifest manifest;
  auto version = document.find("version");
  if (version == document.end()) return Malformed("missing field `version`");
  if (!version->is_string()) return Malformed("invalid type for `version`: expected a string");
  // The text is kept beside the parsed version, because the update reports the version as the
  // server wrote it.
  manifest.version_text = version->get<std::string>();
  auto parsed = ParseSemanticVersion(manifest.version_text);
  if (!parsed) return Malformed(parsed.error());
  manifest.version = *std::move(parsed);

  auto notes = OptionalString(document, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = notes->value_or("");

  auto pub_date = OptionalString(document, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // The outer layer is the Result and the inner one the optional, so the text itself takes two
  // dereferences.
  if (*pub_date) {
    if (auto valid = CheckRfc3339(**pub_date); !valid) {
      return Error(fmt::format("invalid value for `pub_date`: {}", valid.error()));
    }
    manifest.pub_date = *std::move(*pub_date);
  }

  // A null `platforms` counts as absent and leads to the top-level fields.
  if (auto platforms = document.find("platforms");
      platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) {
      return Malformed("invalid type for `platforms`: expected an object");
    }
    // Created even for an empty object, so that `{}` ends in the fallback-platforms error and not
    // in a look at the top level.
    manifest.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      if (!value.is_object()) {
        return Malformed(fmt::format("invalid type for platform `{}`: expected an object", key));
      }
      auto entry = ParseEntry(value);
      if (!entry) return std::unexpected(entry.error());
      manifest.platforms->emplace(key, *std::move(entry));
    }
  } else {
    auto entry = ParseEntry(document);
    if (!entry) return std::unexpected(entry.error());
    manifest.top_level = *std::move(entry);
  }
  return manifest;
}

Result<std::optional<Update>> SelectUpdate(const ReleaseManifest& manifest,
                                           std::string_view current_version,
                                           const Platform& platform) {
  auto current = ParseSemanticVersion(current_version);
  if (!current) return Error(fmt::format("the running version is unusable: {}", current.error()));
  // An equal version is not an update either: 1.88.2 offered to 1.88.2 gives an empty optional,
  // which is a success. This comes before the platform lookup, so a missing platform is an error
  // only when the release is newer.
  if (!(manifest.version > *current)) return std::optional<Update>();

  const PlatformEntry* entry = &manifest.top_level;
  if (manifest.platforms) {
    // The more specific key goes first: for darwin, x86_64 and app, `darwin-x86_64-app` is tried
    // before `darwin-x86_64`.
    const std::vector<std::string> keys = {
        fmt::format("{}-{}-{}", platform.target, platform.arch, platform.bundle_type),
        fmt::format("{}-{}", platform.target, platform.arch),
    };
    // Cleared so that a manifest with platforms but no matching key cannot fall back to its
    // top-level entry.
    entry = nullptr;
    for (const auto& key : keys) {
      if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
        entry = &it->second;
        break;
      }
    }
    if (entry == nullptr) {
      // Printing the whole list of keys relies on fmt/ranges.h.
      return Error(fmt::format(
          "None of the fallback platforms `{}` were found in the response `platforms` object",
          keys));
    }
  }
  // Both checks apply to the chosen entry, whichever layout it came from, and make the
  // dereferences below valid.
  if (!entry->url) return Error("the `url` field was not set on the updater response");
  if (!entry->signature) return Error("the `signature` field was not set on the updater response");

  return Update{
      .version = manifest.version_text,
      .current_version = std::string(current_version),
      .body = manifest.notes,
      .date = manifest.pub_date,
      .download_url = *entry->url,
      .signature = *entry->signature,
  };
}

}  // namespace calamo::updater
