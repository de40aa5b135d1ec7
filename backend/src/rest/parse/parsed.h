// The parse layer's result: a value or a ParseError that points at the offending part. A small
// stand-in for Result<T>, because the fuzz build (clang with this standard library) has no
// std::expected; the plan layer turns a ParseError into the PGRST error.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace calamo::backend::rest::parse {

struct ParseError {
  int http_status = 400;
  std::string code = "PGRST100";
  std::string message;  // e.g. failed to parse filter (eqx.1)
  std::string details;  // e.g. unexpected "x" at position 3, expecting "."
};

template <typename T>
class [[nodiscard]] Parsed {
 public:
  Parsed(T value) : value_(std::move(value)) {}           // NOLINT: implicit like std::expected
  Parsed(ParseError error) : error_(std::move(error)) {}  // NOLINT

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const ParseError& error() const { return error_; }

 private:
  std::optional<T> value_;
  ParseError error_;
};

}  // namespace calamo::backend::rest::parse
