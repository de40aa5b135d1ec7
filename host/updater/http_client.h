// HTTPS GET requests for the updater, through libcurl with certificate and host verification.
// Only https is spoken, also when following redirects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace calamo::updater {

// What the updater calls itself in requests.
inline constexpr std::string_view kUpdaterUserAgent = "calamo-updater/1.0";

struct HttpGetOptions {
  std::filesystem::path ca_file{};  // extra trusted authorities; empty for the system store
  std::string accept{};             // Accept header, when not empty
  std::uint64_t max_body_size = 0;
  // Called once when a successful (2xx) answer's body starts, with the announced length.
  std::function<void(std::optional<std::uint64_t>)> on_body_start{};
  // Called for each piece of a successful answer's body.
  std::function<void(std::uint64_t)> on_chunk{};
};

struct HttpResponse {
  long status = 0;
  std::string body;  // only kept for 2xx answers
};

// Fails only when no answer arrived (network, certificate or size trouble); any status counts as
// an answer.
[[nodiscard]] host::Result<HttpResponse> HttpsGet(const std::string& url,
                                                  const HttpGetOptions& options);

}  // namespace calamo::updater
