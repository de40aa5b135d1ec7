// libFuzzer entry for JSON taken from requests: any bytes either are refused (malformed or
// nested past kMaxJsonDepth) or give a value no deeper than that, which serialises without
// overflowing the stack; accepted input wrapped past the limit is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_input.h"

using calamo::backend::kMaxJsonDepth;
using calamo::backend::ParseJsonInput;
using nlohmann::json;

namespace {

// The nesting of a parsed value, counted without recursion.
int Depth(const json& root) {
  int deepest = 0;
  std::vector<std::pair<const json*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [j, d] = stack.back();
    stack.pop_back();
    if (!j->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *j) stack.emplace_back(&child, d + 1);
  }
  return deepest;
}

void Check(std::string_view text) {
  const json j = ParseJsonInput(text);
  if (j.is_discarded()) return;
  if (Depth(j) > kMaxJsonDepth) std::abort();
  (void)j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text);
  // Accepted input wrapped in kMaxJsonDepth + 1 arrays is too deep, and refused.
  std::string deep(static_cast<size_t>(kMaxJsonDepth) + 1, '[');
  deep += text;
  deep += std::string(static_cast<size_t>(kMaxJsonDepth) + 1, ']');
  if (!ParseJsonInput(text).is_discarded() && !ParseJsonInput(deep).is_discarded()) std::abort();
  Check(deep);
  return 0;
}
