// The answers of the table API: JSON bodies made by the database, with PostgREST's headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/http_types.h"
#include "common/result.h"

namespace calamo::backend::rest::response {

// "0-9/100", "0-9/*", "*/0" or "*/*".
std::string ContentRange(int64_t offset, int64_t rows, std::optional<int64_t> total);

// A JSON answer. With `single`, `array_body` must hold exactly one row, which becomes the body
// as an object (else 406 PGRST116, as the single-object Accept asks).
Result<HttpResponse> RowsResponse(int status, std::string array_body, int64_t rows, bool single,
                                  bool head);

// The 406 PGRST116 answer when the single-object Accept meets `rows` rows instead of one.
Error NotExactlyOneRow(int64_t rows);

// The 42501 answer for a row that fails an access policy's check.
Error PolicyViolation(std::string_view table, bool using_expression = false);

}  // namespace calamo::backend::rest::response
