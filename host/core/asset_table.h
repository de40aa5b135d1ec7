// The interface's files, compiled into the program: lookup by URL path through a perfect hash,
// with the fallback order that lets every interface route load the entry page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace calamo::host {

struct AssetTableData;

struct Asset {
  std::string_view path;  // the key that matched
  std::span<const uint8_t> compressed;
  size_t original_size;
};

// A view over generated table data; cheap to copy, never owns anything. Thread-safe: all methods
// are const and touch only read-only data.
class AssetTable {
 public:
  explicit AssetTable(const AssetTableData& data) : data_(&data) {}

  // The table compiled into this program.
  static AssetTable Embedded();

  size_t size() const;

  // The entry stored under exactly `key`, if any.
  std::optional<Asset> Find(std::string_view key) const;

  // The first entry that exists among: P, P + ".html", P + "/index.html", "/index.html", where P
  // is the request path with percent-escapes decoded. A trailing "/" on P is dropped before the
  // suffixes are added. Nothing when none exists (or P is not an absolute path).
  std::optional<Asset> Resolve(std::string_view request_path) const;

  // The file's bytes.
  static Result<std::string> Decompress(const Asset& asset);

 private:
  const AssetTableData* data_;
};

// Decodes %XX escapes; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> PercentDecodePath(std::string_view path);

}  // namespace calamo::host
