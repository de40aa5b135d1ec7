/*
 * Maps request paths to Brotli-compressed files through the table's perfect hash. Resolve decodes
 * a path and tries it and its fallbacks with Find, whose Asset holds views into the table, and
 * Decompress turns that Asset into the file's bytes.
 */
#include "core/asset_table.h"

#include <brotli/decode.h>

#include "core/asset_table_data.h"
#include "perfect_hash.h"

namespace calamo::host {

size_t AssetTable::size() const { return data_->records.size(); }

std::optional<Asset> AssetTable::Find(std::string_view key) const {
  if (data_->records.empty()) return std::nullopt;
  const auto slot = perfect_hash::Slot(key, data_->seed, data_->displacements,
                                       static_cast<uint32_t>(data_->records.size()));
  const AssetRecord& record = data_->records[slot];
  // The hash is collision-free only for the table's own keys; an unknown key still lands on some
  // record, so the stored path decides.
  if (record.path != key) return std::nullopt;
  return Asset{
      record.path, {data_->blob + record.offset, record.compressed_size}, record.original_size};
}

std::optional<Asset> AssetTable::Resolve(std::string_view request_path) const {
  auto decoded = PercentDecodePath(request_path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;
  std::string path = std::move(*decoded);
  if (auto asset = Find(path)) return asset;
  // For "/notes/" the tries are "/notes/", "/notes.html", "/notes/index.html", then "/index.html";
  // the size check keeps "/" from becoming empty.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (auto asset = Find(path + ".html")) return asset;
  if (auto asset = Find(path == "/" ? "/index.html" : path + "/index.html")) return asset;
  return Find("/index.html");
}

Result<std::string> AssetTable::Decompress(const Asset& asset) {
  std::string out(asset.original_size, '\0');
  size_t out_size = out.size();
  const auto status = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(),
                                              &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // out_size goes in as the capacity and comes back as the bytes written, so too long a stream
  // fails by status and too short a one by size.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.original_size) {
    return Error("the embedded file " + std::string(asset.path) + " is damaged");
  }
  return out;
}

std::optional<std::string> PercentDecodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    if (i + 2 >= path.size()) return std::nullopt;
    int value = 0;
    for (size_t k = i + 1; k <= i + 2; ++k) {
      const char c = path[k];
      // Each digit shifts the last one up four bits: "%2F" gives 2, then 2 * 16 + 15 = 47, a '/'.
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return std::nullopt;
      }
    }
    if (value == 0) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

}  // namespace calamo::host
