/*
 * Turns the text of three request headers into small values. The Prefer reader never fails and
 * falls back to defaults, the Range reader gives an offset with an optional limit or a 416 error,
 * and the Accept reader is a plain substring test. All three read the caller's text through views
 * and keep no state between calls.
 */
#include "rest/parse/headers.h"

#include <charconv>
#include <string>

namespace calamo::backend::rest::parse {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Preferences ParsePrefer(std::string_view header) {
  Preferences p;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = Trim(header.substr(0, comma));
    // The rest is taken before the item is examined, so the continue below still moves on and the
    // loop ends after the last item.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = Trim(item.substr(0, eq));
    const std::string_view value = Trim(item.substr(eq + 1));
    if (name == "return") {
      if (value == "representation") p.return_kind = Preferences::Return::kRepresentation;
      if (value == "minimal") p.return_kind = Preferences::Return::kMinimal;
      if (value == "headers-only") p.return_kind = Preferences::Return::kHeadersOnly;
    } else if (name == "count") {
      // An unlisted value turns counting off again, whereas an unlisted return or resolution value
      // leaves the earlier one in place.
      p.count = value == "exact" || value == "planned" || value == "estimated";
    } else if (name == "resolution") {
      if (value == "merge-duplicates") {
        p.resolution = Preferences::Resolution::kMergeDuplicates;
      } else if (value == "ignore-duplicates") {
        p.resolution = Preferences::Resolution::kIgnoreDuplicates;
      }
    } else if (name == "missing") {
      p.missing_default = value == "default";
    }
  }
  return p;
}

Parsed<RowRange> ParseRange(std::string_view header) {
  auto bad = [&] {
    ParseError e;
    e.http_status = 416;
    e.code = "PGRST103";
    e.message = "Requested range not satisfiable";
    e.details = "The Range header must look like 0-9 or 10-";
    return e;
  };
  std::string_view h = Trim(header);
  if (h.starts_with("items=")) h.remove_prefix(6);
  const size_t dash = h.find('-');
  if (dash == std::string_view::npos) return bad();
  int64_t from = 0;
  std::string_view a = h.substr(0, dash);
  auto [p1, e1] = std::from_chars(a.data(), a.data() + a.size(), from);
  // from_chars may stop early, so the end pointer is checked too: 1x-5 is refused rather than read
  // as 1.
  if (e1 != std::errc() || p1 != a.data() + a.size() || from < 0) return bad();
  RowRange r;
  r.offset = from;
  std::string_view b = h.substr(dash + 1);
  if (!b.empty()) {
    int64_t to = 0;
    auto [p2, e2] = std::from_chars(b.data(), b.data() + b.size(), to);
    if (e2 != std::errc() || p2 != b.data() + b.size() || to < from) return bad();
    // 10-19 gives offset 10 and limit 19 - 10 + 1 = 10, while 10- leaves the limit unset.
    r.limit = to - from + 1;
  }
  return r;
}

bool WantsSingleObject(std::string_view accept) {
  return accept.find("application/vnd.pgrst.object") != std::string_view::npos;
}

}  // namespace calamo::backend::rest::parse
