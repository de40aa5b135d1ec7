// A request and a response with no socket in them: every handler is a function from one to the
// other, so handlers are tested directly.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calamo::backend {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // percent-decoded path, without the query, e.g. "/rest/v1/books"
  std::string query;   // raw query string after '?', still percent-encoded
  // Header names are lower-case; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  std::string body;

  std::optional<std::string_view> Header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    if (it == headers.end()) return std::nullopt;
    return std::string_view(it->second);
  }
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void SetHeader(std::string name, std::string value) {
    for (auto& [n, v] : headers) {
      if (n == name) {
        v = std::move(value);
        return;
      }
    }
    headers.emplace_back(std::move(name), std::move(value));
  }
};

}  // namespace calamo::backend
