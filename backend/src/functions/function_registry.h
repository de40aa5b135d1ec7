// Server functions under /functions/v1/{name}: C++ handlers registered by name. Each declares
// which callers it accepts; the registry checks that before the handler runs.
//
// Threads: register every function before the service starts; Handle() is then called from
// many threads at once.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/caller.h"
#include "common/http_types.h"
#include "common/result.h"

namespace calamo::backend::functions {

enum class Access {
  kSignedIn,        // a valid access token of a user (or the service role)
  kPublishableKey,  // at least the publishable key, as apikey or bearer (anonymous callers)
  kNone,            // no credentials at all (links followed from e-mails, public site forms)
};

struct FunctionRequest {
  const HttpRequest& http;
  const Caller& caller;        // anon when the function accepts callers without credentials
  const nlohmann::json& body;  // the parsed JSON body ({} when empty)
};

// A handler answers a JSON value (sent with status 200) or an Error, sent as
// {"error": message} with the error's status.
using Function = std::function<Result<nlohmann::json>(const FunctionRequest&)>;

// A file answered as the response body itself (status 200), e.g. a document download.
struct BinaryAnswer {
  std::string bytes;
  std::string content_type;  // e.g. "application/vnd.openxmlformats-...document"
  std::string filename;      // optional: offered in Content-Disposition when not empty
};
// A handler that answers a file or, on failure, the same JSON error body as a Function.
using BinaryFunction = std::function<Result<BinaryAnswer>(const FunctionRequest&)>;

class FunctionRegistry {
 public:
  // `answers_get`: the function also answers GET (with an empty body), for downloads.
  void Register(std::string name, Access access, Function function, bool answers_get = false);
  void RegisterBinary(std::string name, Access access, BinaryFunction function);
  bool Contains(std::string_view name) const;

  // Answers POST (and, where registered so, GET) /functions/v1/{name}. `caller` is the resolved
  // credentials of the request (an error when they were invalid); `has_credentials` tells whether
  // any apikey or bearer came with it.
  HttpResponse Handle(const HttpRequest& request, std::string_view name,
                      const Result<Caller>& caller, bool has_credentials) const;

 private:
  struct Entry {
    Access access;
    Function function;  // one of the two is set
    BinaryFunction binary;
    bool answers_get = false;
  };
  std::map<std::string, Entry, std::less<>> functions_;
};

// The functions area's error body: {"error": message} with the error's status (the code is only
// logged) and a JSON content type.
HttpResponse FunctionErrorResponse(const Error& error);

}  // namespace calamo::backend::functions
