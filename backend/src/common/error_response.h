// The one boundary where an Error becomes the response a PostgREST client expects.
#pragma once

#include <nlohmann/json.hpp>

#include "common/http_types.h"
#include "common/result.h"

namespace calamo::backend {

// {"code", "message", "details", "hint"} with the error's status and a JSON content type.
inline HttpResponse ErrorResponse(const Error& error) {
  HttpResponse r;
  r.status = error.http_status;
  nlohmann::json body = {
      {"code", error.code},
      {"message", error.message},
      {"details", error.details.empty() ? nlohmann::json(nullptr) : nlohmann::json(error.details)},
      {"hint", error.hint.empty() ? nlohmann::json(nullptr) : nlohmann::json(error.hint)},
  };
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  r.SetHeader("Content-Type", "application/json; charset=utf-8");
  return r;
}

}  // namespace calamo::backend
