/*
 * Runs ServeStatic against a small site in a temporary folder and checks which file answers each
 * path. SetUp writes the site plus one file beside it that must stay out of reach, and TearDown
 * removes the whole folder. A separate test covers the choice of content type by extension.
 */
#include "server/static_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace calamo::backend::server {
namespace {

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("calamo-static-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(root_ / "site" / "docs");
    Write("site/index.html", "INDEX");
    Write("site/about.html", "ABOUT");
    Write("site/docs/index.html", "DOCS");
    Write("site/logo.svg", "<svg/>");
    Write("secret.txt", "SECRET");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Write(const std::string& rel, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test reads it.
    std::ofstream(root_ / rel) << text;
  }
  std::optional<HttpResponse> Get(std::string path) {
    HttpRequest r;
    r.method = "GET";
    r.path = std::move(path);
    // The served root is the site folder, one level below root_, which leaves secret.txt outside
    // it.
    return ServeStatic(root_ / "site", r);
  }
  std::filesystem::path root_;
};

TEST_F(StaticFilesTest, FallbackOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "INDEX"},     {"/about", "ABOUT"},       {"/about.html", "ABOUT"}, {"/docs", "DOCS"},
      {"/docs/", "DOCS"}, {"/app/books/1", "INDEX"}, {"/logo.svg", "<svg/>"},
  };
  for (const auto& [path, body] : cases) {
    auto r = Get(path);
    ASSERT_TRUE(r.has_value()) << path;
    EXPECT_EQ(r->body, body) << path;
  }
  // Relies on Content-Type being the first header ServeStatic sets.
  EXPECT_EQ(Get("/logo.svg")->headers.front().second, "image/svg+xml");
}

TEST_F(StaticFilesTest, TraversalNeverLeavesTheRoot) {
  for (const char* path : {"/../secret.txt", "/docs/../../secret.txt", "/./index.html",
                           "/a\\..\\secret.txt", "//etc/passwd", "relative"}) {
    auto r = Get(path);
    EXPECT_FALSE(r.has_value() && r->body == "SECRET") << path;
    // A refused path must not fall back to the index either, so no response at all is expected.
    EXPECT_FALSE(r.has_value()) << path;
  }
}

TEST(ContentTypeTest, ByExtension) {
  EXPECT_EQ(ContentTypeFor("a/b.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("font.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("dir.v1/file"), "application/octet-stream");
}

}  // namespace
}  // namespace calamo::backend::server
