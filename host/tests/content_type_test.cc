/*
 * Checks ContentTypeForPath row by row against a table of paths and expected types. The ending is
 * matched in any letter case, as .PNG shows.
 */
#include "core/content_type.h"

#include <gtest/gtest.h>

namespace calamo::host {
namespace {

TEST(ContentTypeTest, ComesFromTheExtension) {
  // Only a dot in the last segment starts an extension, and the last such dot wins:
  // /assets/index.js.map goes by .map, while /folder.d/file has none. No ending, an empty one or
  // an unknown one gives application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-8d2e9b.js", "text/javascript; charset=utf-8"},
      {"/assets/index-4f1c2a.css", "text/css; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/inter-latin-400-normal.woff2", "font/woff2"},
      {"/assets/merriweather-latin-700-normal.woff", "font/woff"},
      {"/blog/cover.PNG", "image/png"},
      {"/blog/photo.jpeg", "image/jpeg"},
      {"/robots.txt", "text/plain; charset=utf-8"},
      {"/sitemap.xml", "application/xml"},
      {"/llms.txt", "text/plain; charset=utf-8"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/assets/index.js.map", "application/json"},
      {"/_headers", "application/octet-stream"},
      {"/_redirects", "application/octet-stream"},
      {"/folder.d/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
      {"/archive.unknownext", "application/octet-stream"},
  };
  // The path is streamed because every row shares this assertion.
  for (const auto& [path, type] : cases) EXPECT_EQ(ContentTypeForPath(path), type) << path;
}

}  // namespace
}  // namespace calamo::host
