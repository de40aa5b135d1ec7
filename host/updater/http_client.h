// HTTPS GET requests for the updater, through libcurl with certificate and host verification.
// Only https is spoken, also when following redirects.
//
// libcurl and what it brings are the module calamo-updater-net.so (curl_network.cc, see
// calamo/base/module.h), loaded by the first request or address check, so the program's start
// does not load them. When it cannot be loaded, both fail with a message saying so.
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

// The scheme of `url` as libcurl reads an absolute address (lower case); nullopt when it cannot
// read it.
[[nodiscard]] host::Result<std::optional<std::string>> UrlScheme(const std::string& url);

// What the module calamo-updater-net.so implements: the two functions above.
class NetworkModule {
 public:
  static constexpr char kModuleName[] = "calamo-updater-net";
  static constexpr char kInterface[] = "calamo.updater.NetworkModule/1";
  virtual host::Result<HttpResponse> HttpsGet(const std::string& url,
                                              const HttpGetOptions& options) const = 0;
  virtual std::optional<std::string> UrlScheme(const std::string& url) const = 0;

 protected:
  ~NetworkModule() = default;
};

}  // namespace calamo::updater
