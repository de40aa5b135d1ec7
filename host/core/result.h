// Expected failures as values.
#pragma once

#include <expected>
#include <string>

namespace calamo::host {

// A failure the user or the interface may see: a sentence saying what went wrong.
template <typename T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> Error(std::string message) {
  return std::unexpected(std::move(message));
}

}  // namespace calamo::host
