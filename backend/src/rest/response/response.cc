/*
 * Shapes answers from values already computed: a Content-Range text, a JSON response around an
 * array the database wrote, and two ready errors. RowsResponse uses NotExactlyOneRow when a single
 * object was asked for and the row count is not one.
 */
#include "rest/response/response.h"

#include <fmt/format.h>

namespace calamo::backend::rest::response {

std::string ContentRange(int64_t offset, int64_t rows, std::optional<int64_t> total) {
  const std::string t = total ? std::to_string(*total) : "*";
  if (rows <= 0) return "*/" + t;
  return fmt::format("{}-{}/{}", offset, offset + rows - 1, t);
}

Result<HttpResponse> RowsResponse(int status, std::string array_body, int64_t rows, bool single,
                                  bool head) {
  HttpResponse r;
  r.status = status;
  if (single) {
    // Must come before the brackets are cut: two rows without them would not be valid JSON.
    if (rows != 1) return std::unexpected(NotExactlyOneRow(rows));
    // The database wrote "[{...}]": the one element is the body.
    array_body = array_body.substr(1, array_body.size() - 2);
    r.SetHeader("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
  } else {
    r.SetHeader("Content-Type", "application/json; charset=utf-8");
  }
  // A HEAD answer keeps its status and headers.
  if (!head) r.body = std::move(array_body);
  return r;
}

Error NotExactlyOneRow(int64_t rows) {
  return MakeError(errors::rest::kNotOneRow,
                   "JSON object requested, multiple (or no) rows returned",
                   fmt::format("The result contains {} rows", rows), "");
}

Error PolicyViolation(std::string_view table, bool using_expression) {
  return MakeError(errors::sqlstate::kPolicyViolation,
                   fmt::format("new row violates row-level security policy {}for table \"{}\"",
                               using_expression ? "(USING expression) " : "", table),
                   "", "");
}

}  // namespace calamo::backend::rest::response
