/*
 * Turns an upload request into an Upload in one of two ways, chosen by its content type. A form
 * body is cut into parts, which ReadUpload sorts into option fields and one file; any other body
 * is taken whole, with its options read from headers. Both ways end in the same defaults and the
 * same check of content type and cache control. Parts stay views into the request body until the
 * chosen file is copied out. CheckObjectName stands apart: ReadUpload doesn't call it.
 */
#include "storage/upload_body.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "auth/crypto.h"
#include "http/header_rules.h"
#include "storage/media_type.h"

namespace calamo::backend::storage {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of a parameter such as boundary="x" or name="file" in a header value.
std::optional<std::string> HeaderParam(std::string_view value, std::string_view name) {
  // The search starts after the first ';', so the leading media type or "form-data" is never taken
  // for a parameter. Looking for filename in form-data; name="a"; filename="b" passes over name in
  // the first round and returns b in the second. Only the header's side is lower-cased, so callers
  // must pass name in lower case.
  size_t pos = 0;
  while ((pos = value.find(';', pos)) != std::string_view::npos) {
    ++pos;
    std::string_view rest = Trim(value.substr(pos));
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) continue;
    if (Lower(Trim(rest.substr(0, eq))) != name) continue;
    std::string_view v = rest.substr(eq + 1);
    if (!v.empty() && v.front() == '"') {
      const size_t end = v.find('"', 1);
      if (end == std::string_view::npos) return std::nullopt;
      return std::string(v.substr(1, end - 1));
    }
    return std::string(Trim(v.substr(0, v.find(';'))));
  }
  // An absent parameter is nullopt, but name="" is an empty string. ParseMultipart relies on the
  // difference: filename="" still marks a part as a file.
  return std::nullopt;
}

struct Part {
  std::string name;
  bool has_filename = false;
  std::string content_type;
  // Points into the body given to ParseMultipart, which must outlive the part.
  std::string_view data;
};

Result<std::vector<Part>> ParseMultipart(std::string_view body, const std::string& boundary) {
  // An empty boundary would make the delimiter a bare "--", which ordinary content can easily
  // contain.
  if (boundary.empty() || boundary.size() > 200) {
    return Fail(errors::storage::kInvalidRequest, "The multipart boundary is missing or too long");
  }
  const std::string delimiter = "--" + boundary;
  std::vector<Part> parts;
  size_t pos = body.find(delimiter);
  if (pos == std::string_view::npos)
    return Fail(errors::storage::kInvalidRequest, "Malformed multipart body");
  // At the top of each round pos stands on a delimiter. The loop ends well only at the closing
  // one; running out of input anywhere else is an error.
  for (;;) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") break;  // closing delimiter
    // Near the end of the body substr gives fewer than two characters, which match neither ending,
    // so a cut-off delimiter line is refused here.
    if (body.substr(pos, 2) != "\r\n") {
      return Fail(errors::storage::kInvalidRequest, "Malformed multipart body");
    }
    pos += 2;
    const size_t headers_end = body.find("\r\n\r\n", pos);
    if (headers_end == std::string_view::npos) {
      return Fail(errors::storage::kInvalidRequest, "Malformed multipart body");
    }
    Part part;
    std::string_view headers = body.substr(pos, headers_end - pos);
    while (!headers.empty()) {
      const size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      const size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        const std::string key = Lower(Trim(line.substr(0, colon)));
        std::string_view value = Trim(line.substr(colon + 1));
        if (key == "content-disposition") {
          part.name = HeaderParam(value, "name").value_or("");
          part.has_filename = HeaderParam(value, "filename").has_value();
        } else if (key == "content-type") {
          part.content_type = std::string(value);
        }
      }
      if (eol == std::string_view::npos) break;
      headers.remove_prefix(eol + 2);
    }
    const size_t data_start = headers_end + 4;
    // The line break before a delimiter belongs to the delimiter, not to the data, so a part
    // holding 3600 yields exactly four bytes. Requiring it also lets file content contain the
    // boundary text in mid-line.
    const size_t next = body.find("\r\n" + delimiter, data_start);
    if (next == std::string_view::npos) {
      return Fail(errors::storage::kInvalidRequest, "Malformed multipart body");
    }
    part.data = body.substr(data_start, next - data_start);
    parts.push_back(std::move(part));
    // Skips the line break only, leaving pos on the delimiter as the next round expects.
    pos = next + 2;
  }
  return parts;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // The high bits of the first byte tell how many continuation bytes follow: 0xC3 >> 5 is 6, so
    // one more byte is needed, and it must have the form 10xxxxxx. A sequence cut off by the end
    // of the text fails too.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if ((c >> 5) == 6) {
      extra = 1;
    } else if ((c >> 4) == 14) {
      extra = 2;
    } else if ((c >> 3) == 30) {
      extra = 3;
    } else {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

Result<Upload> ReadUpload(const HttpRequest& request) {
  Upload up;
  // Kept in its original case, since the boundary taken from it must match the body exactly; only
  // the comparison below ignores case.
  const std::string content_type(request.Header("content-type").value_or(""));
  if (Lower(content_type).starts_with("multipart/form-data")) {
    auto parts = ParseMultipart(request.body, HeaderParam(content_type, "boundary").value_or(""));
    if (!parts) return std::unexpected(parts.error());
    // Points into *parts, which isn't changed after this.
    const Part* file = nullptr;
    for (const auto& p : *parts) {
      if (p.name == "cacheControl" && !p.has_filename) {
        std::string v(p.data);
        up.cache_control = v.find('=') == std::string::npos ? "max-age=" + v : v;
      } else if (p.name == "metadata" && !p.has_filename) {
        up.user_metadata = std::string(p.data);
      } else if (p.has_filename || p.name.empty() || file == nullptr) {
        // A part with a file name or an empty name replaces an earlier choice; a plain named field
        // is taken only while nothing has been chosen.
        if (p.name != "contentEncoding") file = &p;
      }
    }
    if (file == nullptr) return Fail(errors::storage::kInvalidRequest, "The upload has no file");
    up.data = std::string(file->data);
    up.content_type = file->content_type;
  } else {
    up.data = request.body;
    up.content_type = content_type;
    up.cache_control = std::string(request.Header("cache-control").value_or(""));
    if (auto meta = request.Header("x-metadata")) {
      // supabase-js sends the metadata header as Base64 of the JSON text.
      std::string b64(*meta);
      // Base64UrlDecode gets the URL-safe alphabet without padding. Text it can't decode leaves
      // the metadata empty instead of failing the upload.
      std::replace(b64.begin(), b64.end(), '+', '-');
      std::replace(b64.begin(), b64.end(), '/', '_');
      while (!b64.empty() && b64.back() == '=') b64.pop_back();
      up.user_metadata = auth::Base64UrlDecode(b64).value_or("");
    }
  }
  if (up.content_type.empty()) up.content_type = "application/octet-stream";
  if (up.cache_control.empty()) up.cache_control = "no-cache";
  // Both are written back as header fields when the object is served.
  if (!ParseMediaType(up.content_type) || !http::IsHeaderValue(up.cache_control) ||
      up.cache_control.size() > 200) {
    return Fail(errors::storage::kInvalidRequest, "Invalid content type or cache control");
  }
  return up;
}

Result<void> CheckObjectName(std::string_view name) {
  auto invalid = [&] {
    return Fail(errors::storage::kInvalidKey, "Invalid key: " + std::string(name.substr(0, 200)));
  };
  if (name.empty() || name.size() > 1024 || !IsValidUtf8(name)) return invalid();
  if (name.front() == '/' || name.back() == '/') return invalid();
  // The unsigned type matters: as a signed char, the bytes of non-ASCII letters would be negative
  // and fail the test for control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\') return invalid();
  }
  // Walks the segments between slashes: "u/../x" gives "u", then "..", and is refused there. Only
  // whole segments are compared, so "u/.hidden" passes.
  size_t start = 0;
  while (start <= name.size()) {
    const size_t slash = name.find('/', start);
    std::string_view seg = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return invalid();
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

}  // namespace calamo::backend::storage
