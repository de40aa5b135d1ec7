/*
 * Forwards the updater's requests and address checks to the network module, which both functions
 * obtain through one helper; a load failure becomes their error.
 */
#include "updater/http_client.h"

#include <iostream>

#include "calamo/base/module.h"

namespace calamo::updater {
namespace {

// The loader's own reason goes to standard error; callers get a fixed sentence fit for users.
host::Result<const NetworkModule*> Network() {
  auto network = LoadModule<NetworkModule>();
  if (!network) {
    std::cerr << "[Updater] the network module could not be loaded: " << network.error() << "\n";
    return host::Error(
        "the updater's network module (calamo-updater-net.so) is missing or does not fit this "
        "program; reinstall Calamo");
  }
  return *network;
}

}  // namespace

host::Result<HttpResponse> HttpsGet(const std::string& url, const HttpGetOptions& options) {
  auto network = Network();
  if (!network) return std::unexpected(std::move(network).error());
  return (*network)->HttpsGet(url, options);
}

host::Result<std::optional<std::string>> UrlScheme(const std::string& url) {
  auto network = Network();
  if (!network) return std::unexpected(std::move(network).error());
  // An unreadable address stays a successful nullopt, distinct from a load failure.
  return (*network)->UrlScheme(url);
}

}  // namespace calamo::updater
