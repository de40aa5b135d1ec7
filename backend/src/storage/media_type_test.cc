/*
 * Checks the two halves of the media type code with tables of cases: which texts parse and into
 * what, and which parsed types a bucket's list lets through. The refused texts cover broken
 * syntax, control characters and excess length. Each failure prints its text, so the case can be
 * found without a number.
 */
#include "storage/media_type.h"

#include <gtest/gtest.h>

namespace calamo::backend::storage {
namespace {

TEST(MediaTypeTest, ParsesTypesAndRefusesTricks) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::string>> parsed;
  };
  // A parsed value of nullopt means the text must be refused. The explicit length of 10 keeps the
  // NUL after "image/png" in the string, and 200 letters after "image/" make 206 bytes, over the
  // limit of 200.
  const std::vector<Case> cases = {
      {"image/png", std::pair{"image", "png"}},
      {"IMAGE/PNG", std::pair{"image", "png"}},
      {"text/plain; charset=UTF-8", std::pair{"text", "plain"}},
      {"text/plain;charset=\"utf-8\";format=flowed", std::pair{"text", "plain"}},
      {"image/svg+xml", std::pair{"image", "svg+xml"}},
      {"application/vnd.oasis.opendocument.text",
       std::pair{"application", "vnd.oasis.opendocument.text"}},
      {"image/png;", std::pair{"image", "png"}},
      {"image/../text/html", std::nullopt},
      {"image/png/x", std::nullopt},
      {"image/", std::nullopt},
      {"/png", std::nullopt},
      {"image", std::nullopt},
      {"", std::nullopt},
      {" image/png", std::nullopt},
      {"image/png, text/html", std::nullopt},
      {"image/png\r\nSet-Cookie: x=1", std::nullopt},
      {"image/png; x", std::nullopt},
      {"image/png; x=", std::nullopt},
      {"image/png; x=\"open", std::nullopt},
      {"image/png; x=\"a\nb\"", std::nullopt},
      {std::string("image/png\0", 10), std::nullopt},
      {"image/" + std::string(200, 'p'), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto m = ParseMediaType(c.text);
    // Stopping here on a mismatch keeps the code below from reading an expected pair that is not
    // there.
    ASSERT_EQ(m.has_value(), c.parsed.has_value()) << c.text;
    if (m) {
      EXPECT_EQ(m->type, c.parsed->first) << c.text;
      EXPECT_EQ(m->subtype, c.parsed->second) << c.text;
    }
  }
}

TEST(MediaTypeTest, MatchesWholeTypesAndWildcards) {
  // The last entry has no slash and must match nothing, which the case "not-a-type/x" confirms.
  const std::vector<std::string> allowed = {"image/*", "text/plain", "not-a-type"};
  struct Case {
    std::string text;
    bool allowed;
  };
  for (const Case& c : std::vector<Case>{{"image/png", true},
                                         {"Image/JPEG; q=1", true},
                                         {"text/plain;charset=utf-8", true},
                                         {"text/html", false},
                                         {"imagex/png", false},
                                         {"text/plainx", false},
                                         {"not-a-type/x", false}}) {
    const auto m = ParseMediaType(c.text);
    // Every text here is well formed, so a false answer below comes from the matching and not from
    // the parser.
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(MediaTypeAllowed(*m, allowed), c.allowed) << c.text;
  }
}

}  // namespace
}  // namespace calamo::backend::storage
