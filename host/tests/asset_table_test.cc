/*
 * Checks the asset table generated from the fixture directory: exact lookup by key, the fallback
 * order for request paths, the refusal of malformed paths, and decompression. The first test
 * compares the embedded data with the files on disk, so both must come from the same state of that
 * directory. The last two work on an empty table and on a damaged copy of one entry, which leaves
 * the shared embedded data unchanged.
 */
#include "core/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/asset_table_data.h"

namespace calamo::host {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// The test binary embeds tests/fixture-dist through the same generator as the program.
TEST(AssetTableTest, EveryFileIsFoundUnderItsUrlPathWithItsBytes) {
  const AssetTable table(kEmbeddedAssets);
  size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(CALAMO_FIXTURE_DIST)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Appended in place: GCC 12 at -O3 reports a false -Wrestrict for "/" + std::string.
    std::string key = "/";
    key += fs::relative(item.path(), CALAMO_FIXTURE_DIST).generic_string();
    const auto asset = table.Find(key);
    ASSERT_TRUE(asset) << key;
    EXPECT_EQ(asset->path, key);
    const auto bytes = AssetTable::Decompress(*asset);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, ReadFile(item.path())) << key;
  }
  // Equal counts catch the reverse mistake, an embedded entry with no file on disk, which the loop
  // alone would miss.
  EXPECT_EQ(table.size(), files);
}

TEST(AssetTableTest, FindRefusesNonKeys) {
  const AssetTable table(kEmbeddedAssets);
  // Find takes the key literally, with no case folding, directory index or decoding of escapes.
  // The "%20" name fails here, while Resolve decodes it and finds the file.
  for (const char* key : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/index.html/",
                          "/assets", "/assets/", "/missing.js", "/assets/naïve%20name.txt"}) {
    EXPECT_FALSE(table.Find(key)) << key;
  }
}

TEST(AssetTableTest, ResolveFollowsTheFallbackOrder) {
  const AssetTable table(kEmbeddedAssets);
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/favicon.svg", "/favicon.svg"},
      {"/assets/index-8d2e9b.js", "/assets/index-8d2e9b.js"},
      {"/about", "/about.html"},      // P + ".html"
      {"/docs", "/docs/index.html"},  // P + "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/app/settings", "/index.html"},  // a client route: the entry page
      {"/assets/x.js", "/index.html"},   // a missing script: the entry page too
      {"/assets/naïve%20name.txt", "/assets/naïve name.txt"},  // escapes are decoded
      {"/_redirects", "/_redirects"},
  };
  for (const auto& [request, expected] : cases) {
    const auto asset = table.Resolve(request);
    ASSERT_TRUE(asset) << request;
    EXPECT_EQ(asset->path, expected) << request;
  }
}

TEST(AssetTableTest, ResolveRefusesMalformedPaths) {
  const AssetTable table(kEmbeddedAssets);
  // "%zz" is not hexadecimal, "%4" lacks a digit and "%00" decodes to a null byte. These must fail
  // outright and not fall back to "/index.html" as an unknown route does.
  for (const char* request : {"", "index.html", "/bad%zzescape", "/cut%4", "/nul%00byte"}) {
    EXPECT_FALSE(table.Resolve(request)) << request;
  }
}

TEST(AssetTableTest, WithoutAnEntryPageUnknownPathsAreNotFound) {
  const uint32_t displacements[] = {0};
  const AssetTableData empty{0, {}, displacements, nullptr};
  const AssetTable table(empty);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.Resolve("/"));
  EXPECT_FALSE(table.Resolve("/app/settings"));
}

TEST(AssetTableTest, DamagedEntryIsAnErrorNotACrash) {
  const auto asset = AssetTable(kEmbeddedAssets).Find("/index.html");
  ASSERT_TRUE(asset);
  std::vector<uint8_t> damaged(asset->compressed.begin(), asset->compressed.end());
  damaged[damaged.size() / 2] ^= 0x5a;
  // The entry must hold at least three bytes, or the unsigned subtraction would wrap around to a
  // huge size.
  damaged.resize(damaged.size() - 3);
  const Asset broken{asset->path, damaged, asset->original_size};
  const auto bytes = AssetTable::Decompress(broken);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("/index.html"), std::string::npos);
}

}  // namespace
}  // namespace calamo::host
