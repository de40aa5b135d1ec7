// Expected failures are values: Result<T> carries either a T or an Error that an entry point
// turns into the standard error response ({code, message, details, hint} with an HTTP status).
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "common/error_catalog.h"

namespace calamo::backend {

struct Error {
  int http_status = 500;
  // A stable code: PostgREST's (PGRSTxxx), PostgreSQL's SQLSTATE ("23505") or GoTrue's error_code.
  std::string code;
  // Safe to show to the user: never SQL text, secrets or file system paths.
  std::string message;
  std::string details;
  std::string hint;
};

template <typename T>
using Result = std::expected<T, Error>;

// An Error of a catalogue entry (common/error_catalog.h): its status and code, with what happened.
inline Error MakeError(const ErrorKind& kind, std::string message, std::string details = {},
                       std::string hint = {}) {
  return Error{kind.status, std::string(kind.code), std::move(message), std::move(details),
               std::move(hint)};
}

// The failed Result of a catalogue entry. There is no overload taking a bare status and code:
// every failure names its entry, so each code keeps its status.
inline std::unexpected<Error> Fail(const ErrorKind& kind, std::string message,
                                   std::string details = {}, std::string hint = {}) {
  return std::unexpected(MakeError(kind, std::move(message), std::move(details), std::move(hint)));
}

// Prefixes the message of an error with what was being done, keeping code and status.
inline Error WithContext(Error error, std::string_view context) {
  error.message = std::string(context) + ": " + error.message;
  return error;
}

}  // namespace calamo::backend

// Evaluates a Result expression; on failure returns its error from the enclosing function,
// otherwise yields nothing. Usage: CALAMO_TRY(conn.Execute(...));
#define CALAMO_TRY(expr) CALAMO_TRY_IMPL_(expr, CALAMO_TRY_CAT_(calamo_try_result_, __COUNTER__))
#define CALAMO_TRY_CAT_(a, b) CALAMO_TRY_CAT2_(a, b)
#define CALAMO_TRY_CAT2_(a, b) a##b
#define CALAMO_TRY_IMPL_(expr, name)                   \
  do {                                                 \
    auto name = (expr);                                \
    if (!name) {                                       \
      return std::unexpected(std::move(name).error()); \
    }                                                  \
  } while (false)
