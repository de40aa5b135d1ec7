// The raw shape of an asset table as the build-time generator writes it (tools/asset_table).
// Only core/asset_table.cc and the generated source use this header.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace calamo::host {

struct AssetRecord {
  std::string_view path;  // absolute URL path, e.g. "/assets/index-3f2a.js"
  uint32_t offset;        // of the Brotli stream in the blob
  uint32_t compressed_size;
  uint32_t original_size;
};

struct AssetTableData {
  uint64_t seed;                            // perfect-hash seed
  std::span<const AssetRecord> records;     // in slot order
  std::span<const uint32_t> displacements;  // one per bucket, never empty
  const unsigned char* blob;                // all Brotli streams, back to back
};

// Defined by the generated source that the build links into calamo-desktop.
extern const AssetTableData kEmbeddedAssets;

}  // namespace calamo::host
