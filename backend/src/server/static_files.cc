/*
 * Maps a request path to a file under the interface folder and builds the response with its type
 * and cache rules. ServeStatic first has IsSafePath judge the path, then tries a short list of
 * candidates through ReadRegularFile and answers with the first one that can be read. A missing
 * result leaves the answer to the caller, so a refused path and an absent index look the same from
 * outside.
 */
#include "server/static_files.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace calamo::backend::server {
namespace {

bool IsSafePath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // Reading bytes as unsigned keeps UTF-8 bytes from 0x80 up out of the control character test.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  size_t start = 1;
  while (start < path.size()) {
    const size_t slash = path.find('/', start);
    std::string_view seg = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg == "." || seg == "..") return false;
    // Only the last segment may be empty, so "/docs/" passes while "//etc/passwd" fails at its
    // first segment.
    if (seg.empty() && slash != std::string_view::npos) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// The error_code form does not throw on a missing path. A directory is not a regular file, so it
// yields nullopt and the next candidate gets its turn. An empty file gives an empty string, not
// nullopt.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& p) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string_view ContentTypeFor(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
  };
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder: "dir.v1/file" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // A copy, so that lowering the case for the lookup leaves the name alone; ".JS" then finds
  // ".js".
  std::string ext(name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<HttpResponse> ServeStatic(const std::filesystem::path& root,
                                        const HttpRequest& request) {
  if (root.empty() || !IsSafePath(request.path)) return std::nullopt;
  std::string path = request.path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string relative = path.substr(1);
  // For "/docs/" the candidates are "docs", which is a folder and is skipped, then "docs.html",
  // "docs/index.html" and "index.html".
  const std::string candidates[] = {relative, relative + ".html", relative + "/index.html",
                                    "index.html"};
  for (const auto& c : candidates) {
    // For "/" the relative path is empty, so the first candidate is empty and the third is
    // "/index.html". Joining an absolute path would replace the root altogether, so both are
    // passed over.
    if (c.empty() || c.front() == '/') continue;
    const std::filesystem::path file = root / c;
    auto body = ReadRegularFile(file);
    if (!body) continue;
    HttpResponse r;
    // The type follows the file found, not the request: "/about" served from about.html is HTML.
    r.SetHeader("Content-Type", std::string(ContentTypeFor(c)));
    // Hashed build assets never change; everything else is checked on each load.
    r.SetHeader("Cache-Control",
                c.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache");
    r.SetHeader("X-Content-Type-Options", "nosniff");
    if (request.method == "HEAD") {
      // A HEAD answer has no body, so the length that GET would send is stated explicitly.
      r.SetHeader("Content-Length", std::to_string(body->size()));
    } else {
      r.body = std::move(*body);
    }
    return r;
  }
  return std::nullopt;
}

}  // namespace calamo::backend::server
