// The service's one entry point for requests: CORS, the apikey check, the caller, and the
// dispatch to the REST, auth, storage and functions APIs or to the built interface. No socket
// in it, so it is tested directly.
//
// Threads: Handle() is called from many handler threads at once.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/caller.h"
#include "common/http_types.h"
#include "common/result.h"
#include "settings/settings.h"

namespace calamo::backend {
namespace rest {
class RestApi;
}
namespace auth {
class AuthService;
}
namespace storage {
class StorageService;
}
namespace functions {
class FunctionRegistry;
}
namespace support {
class HelpDesk;
}
}  // namespace calamo::backend

namespace calamo::backend::server {

struct RouterParts {
  const settings::Keys* keys = nullptr;
  rest::RestApi* rest = nullptr;
  auth::AuthService* auth = nullptr;
  storage::StorageService* storage = nullptr;
  const functions::FunctionRegistry* functions = nullptr;
  std::filesystem::path interface_dir;           // empty: no interface
  std::string url;                               // this service's address, for /calamo-config.json
  const support::HelpDesk* help_desk = nullptr;  // POST /api/ticket; null: not served
};

class Router {
 public:
  explicit Router(RouterParts parts) : parts_(std::move(parts)) {}

  // `client` identifies the peer (its address) for rate limits.
  HttpResponse Handle(const HttpRequest& request, std::string_view client) const;

 private:
  HttpResponse Dispatch(const HttpRequest& request, std::string_view client) const;
  // The API areas, given the request's key check and caller, resolved once.
  HttpResponse DispatchApi(const HttpRequest& request, std::string_view client,
                           const Result<void>& key, const Result<Caller>& caller,
                           int64_t now) const;
  RouterParts parts_;
};

}  // namespace calamo::backend::server
