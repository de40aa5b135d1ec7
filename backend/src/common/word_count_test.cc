#include "common/word_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace calamo::backend {
namespace {

// The cases are shared with the interface's counter, so both count every one of them alike. The
// source tree comes from the test environment (set by CMake), because __FILE__ may be relative
// when ccache rewrites paths.
std::filesystem::path CasesFile() {
  const char* root = std::getenv("CALAMO_SOURCE_DIR");
  const std::filesystem::path dir = root && *root
                                        ? std::filesystem::path(root) / "backend" / "src" / "common"
                                        : std::filesystem::path(__FILE__).parent_path();
  return dir / "testdata" / "word_count_cases.json";
}

TEST(CountWordsTest, CountsEverySharedCase) {
  std::ifstream in(CasesFile());
  ASSERT_TRUE(in) << CasesFile();
  const auto cases = nlohmann::json::parse(in);
  ASSERT_TRUE(cases.is_array());
  ASSERT_GT(cases.size(), 10u);
  for (const auto& c : cases) {
    const auto html = c.at("html").get<std::string>();
    EXPECT_EQ(CountWords(html), c.at("words").get<std::size_t>())
        << c.at("why").get<std::string>() << ": " << html;
  }
}

TEST(CountWordsTest, MalformedUtf8CountsAsLetters) {
  EXPECT_EQ(CountWords("\xff\xfe"), 1u);
  EXPECT_EQ(CountWords("a \xe2\x80"), 2u);   // a cut-off sequence at the end
  EXPECT_EQ(CountWords("a\xe2\x80 b"), 2u);  // a cut-off sequence before a space
  EXPECT_EQ(CountWords("a\xc2 \xa0"), 2u);   // a lone lead byte, then a stray continuation
}

TEST(CountWordsTest, LongInputIsCountedInOnePass) {
  std::string html;
  for (int i = 0; i < 200000; ++i) html += "<p>word</p>";
  EXPECT_EQ(CountWords(html), 200000u);
  EXPECT_EQ(CountWords(std::string(1000000, '<')), 1u);
}

}  // namespace
}  // namespace calamo::backend
