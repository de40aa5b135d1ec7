// Narrow access to the table API's compiler for benchmarks and tests in the backend: the SQL a
// read request compiles to, so its cost can be measured without HTTP around it.
#pragma once

#include <string_view>

#include "common/caller.h"
#include "common/http_types.h"
#include "common/result.h"
#include "rest/rest_api.h"
#include "rest/sql/render.h"

namespace calamo::backend::rest {

class RestApiInternal {
 public:
  // The one statement a GET of `table` with the request's query string and headers runs for
  // `caller`. Its single row holds (body, row count, total or NULL). Errors as Handle() answers
  // them.
  static Result<sql::Statement> CompileRead(const RestApi& api, const HttpRequest& request,
                                            const Caller& caller, std::string_view table);
};

}  // namespace calamo::backend::rest
