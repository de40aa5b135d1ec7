// A JSON answer: the body written out (invalid UTF-8 replaced, never thrown on) with its status
// and content type. Error bodies have their own function per surface (common/error_catalog.h).
#pragma once

#include <nlohmann/json.hpp>

#include "common/http_types.h"

namespace calamo::backend {

inline HttpResponse JsonResponse(int status, const nlohmann::json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  r.SetHeader("Content-Type", "application/json");
  return r;
}

}  // namespace calamo::backend
