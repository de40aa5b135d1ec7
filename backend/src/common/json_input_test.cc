#include "common/json_input.h"

#include <gtest/gtest.h>

#include <string>

namespace calamo::backend {
namespace {

std::string Nested(int n, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(n), '[') + inner +
         std::string(static_cast<size_t>(n), ']');
}

TEST(JsonInputTest, RefusesNestingPastTheLimit) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {Nested(kMaxJsonDepth), true},
      {Nested(kMaxJsonDepth + 1), false},
      {Nested(100000), false},
      {"{\"a\":" + Nested(kMaxJsonDepth - 1) + "}", true},
      {"{\"a\":" + Nested(kMaxJsonDepth) + "}", false},
      // Brackets in strings, also after escaped quotes, do not count.
      {"[\"" + std::string(10000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(10000, '{') + "\"]", true},
      // Siblings do not add up.
      {"[" + Nested(300) + "," + Nested(300) + "]", true},
      // Malformed text is refused either way, without reading past its end.
      {std::string(100000, '['), false},
      {"[\"\\", false},
  };
  for (const auto& c : cases) {
    const auto j = ParseJsonInput(c.text);
    EXPECT_EQ(!j.is_discarded(), c.accepted) << c.text.substr(0, 40);
    if (!j.is_discarded()) {
      EXPECT_FALSE(j.dump().empty());
    }
  }
}

}  // namespace
}  // namespace calamo::backend
