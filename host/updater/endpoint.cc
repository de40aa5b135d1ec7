/*
 * Prepares the configured address of the release server. SubstituteEndpointVariables fills in the
 * placeholders for version and platform, and RequireHttps lets only an https address through.
 * Neither makes a request; the scheme is read by the network module's own URL parser, not by a
 * second one here.
 */
#include "updater/endpoint.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <memory>
#include <utility>

#include "updater/http_client.h"

namespace calamo::updater {
namespace {

using host::Error;
using host::Result;

// RFC 3986 unreserved characters stay as they are; everything else becomes %XX.
std::string PercentEncode(std::string_view value) {
  std::string out;
  // Works on bytes, so "1.0+a" becomes "1.0%2Ba" and a two-byte UTF-8 letter becomes two escapes.
  // The unsigned type matters: isalnum is undefined for negative values.
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Replaces every occurrence of `needle` (ASCII case-insensitive, so %7b and %7B both match).
void ReplaceAll(std::string& text, std::string_view needle, std::string_view value) {
  auto equal_nocase = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  // The result is built apart from the input, so an inserted value is not searched again in this
  // pass.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // The length test must come first, since std::equal reads needle.size() characters from
    // position i.
    if (text.size() - i >= needle.size() &&
        std::equal(needle.begin(), needle.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                   equal_nocase)) {
      out += value;
      i += needle.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  text = std::move(out);
}

}  // namespace

std::string SubstituteEndpointVariables(std::string_view endpoint, std::string_view current_version,
                                        const Platform& platform) {
  const std::array<std::pair<std::string_view, std::string_view>, 4> variables = {{
      {"current_version", current_version},
      {"target", platform.target},
      {"arch", platform.arch},
      {"bundle_type", platform.bundle_type},
  }};
  std::string url(endpoint);
  for (const auto& [name, value] : variables) {
    const std::string encoded = PercentEncode(value);
    // Doubled braces are fmt's escape for single ones, so for target this searches for {{target}}.
    // The next line finds the same placeholder in an address whose braces are already
    // percent-encoded.
    ReplaceAll(url, fmt::format("{{{{{}}}}}", name), encoded);
    ReplaceAll(url, fmt::format("%7B%7B{}%7D%7D", name), encoded);
  }
  return url;
}

Result<std::string> RequireHttps(std::string_view url) {
  const std::string text(url);
  auto scheme = UrlScheme(text);
  // There are two levels of failure: an error means the scheme could not be looked up and is
  // passed on, while an empty value means the address could not be read.
  if (!scheme) return std::unexpected(std::move(scheme).error());
  if (!*scheme) {
    // Without a scheme libcurl cannot read it at all; that is still an insecure endpoint.
    if (text.find("://") == std::string::npos) return Error(std::string(kInsecureEndpointMessage));
    return Error("The configured updater endpoint is not a valid address.");
  }
  if (**scheme != "https") return Error(std::string(kInsecureEndpointMessage));
  return text;
}

}  // namespace calamo::updater
