// The administration endpoints under /auth/v1/admin/users (the service role only): list users
// by page, create, read, change (password, address, confirmation, metadata, bans) and delete.
#pragma once

#include <string>

#include "auth/auth_context.h"
#include "common/http_types.h"
#include "common/result.h"

namespace calamo::backend::auth {

class AdminApi {
 public:
  explicit AdminApi(const AuthContext& ctx) : ctx_(ctx) {}

  Result<HttpResponse> AdminList(const HttpRequest& request);
  Result<HttpResponse> AdminCreate(const HttpRequest& request);
  Result<HttpResponse> AdminGet(const std::string& id);
  Result<HttpResponse> AdminUpdate(const HttpRequest& request, const std::string& id);
  Result<HttpResponse> AdminDelete(const std::string& id);

 private:
  const AuthContext& ctx_;
};

}  // namespace calamo::backend::auth
