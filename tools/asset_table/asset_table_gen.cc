// Turns the interface build folder into the asset table compiled into calamo-desktop.
//
// Usage: calamo-asset-table-gen DIST_DIR OUT_SOURCE OUT_BLOB
//
// Every regular file under DIST_DIR becomes one entry keyed by its absolute URL path ("/" plus
// the path relative to DIST_DIR). Each file is Brotli-compressed into OUT_BLOB; OUT_SOURCE defines
// calamo::host::kEmbeddedAssets (see host/core/asset_table_data.h) with the records in perfect-hash
// slot order and pulls OUT_BLOB into the program image with the assembler's .incbin, which keeps
// compile time flat however large the interface grows.
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "perfect_hash.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  std::string compressed;
  size_t original_size = 0;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Formats that are compressed already gain next to nothing from the slowest setting; a fast one
// keeps the build quick for the fonts and images.
bool IsPrecompressed(const fs::path& path) {
  static constexpr std::string_view kExtensions[] = {".woff2", ".woff", ".png",  ".jpg", ".jpeg",
                                                     ".gif",   ".webp", ".avif", ".mp4", ".webm",
                                                     ".mp3",   ".zip",  ".gz",   ".br"};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

std::string Compress(const std::string& input, const fs::path& path) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()), '\0');
  size_t out_size = out.size();
  const int quality = IsPrecompressed(path) ? 4 : BROTLI_MAX_QUALITY;
  const std::string ext = path.extension().string();
  const auto mode = (ext == ".ttf" || ext == ".otf") ? BROTLI_MODE_FONT
                    : IsPrecompressed(path)          ? BROTLI_MODE_GENERIC
                                                     : BROTLI_MODE_TEXT;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed for " + path.string());
  }
  out.resize(out_size);
  return out;
}

// A C++ string literal for `text`, safe for any bytes.
std::string CppString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The same text as an assembler string operand (inside the C++ string of the asm statement).
std::string AsmPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '"' || c == '\\') out += "\\\\";
    out += c;
  }
  return out;
}

void WriteIfChanged(const fs::path& path, const std::string& content) {
  if (fs::exists(path)) {
    try {
      if (ReadFile(path) == content) return;
    } catch (const std::exception&) {
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

int Run(const fs::path& dist, const fs::path& out_source, const fs::path& out_blob) {
  if (!fs::is_directory(dist)) {
    std::cerr << "calamo-asset-table-gen: " << dist << " is not a folder\n";
    return 1;
  }
  std::vector<Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    Entry entry;
    entry.key = "/" + fs::relative(item.path(), dist).generic_string();
    const std::string data = ReadFile(item.path());
    entry.original_size = data.size();
    entry.compressed = Compress(data, item.path());
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });

  std::vector<std::string> keys;
  for (const auto& entry : entries) keys.push_back(entry.key);
  const auto table = calamo::perfect_hash::Build(keys);
  if (!table) {
    std::cerr << "calamo-asset-table-gen: no perfect hash found for " << keys.size() << " keys\n";
    return 1;
  }

  std::string blob;
  std::vector<size_t> offsets(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    offsets[i] = blob.size();
    blob += entries[i].compressed;
  }
  if (blob.size() > UINT32_MAX) {
    std::cerr << "calamo-asset-table-gen: interface too large for a 32-bit table\n";
    return 1;
  }
  WriteIfChanged(out_blob, blob);

  std::ostringstream src;
  src << "// Generated by calamo-asset-table-gen from the interface build folder. Do not edit.\n"
      << "// " << entries.size() << " entries, " << blob.size() << " compressed bytes, blob digest "
      << std::hex << calamo::perfect_hash::Hash(blob, 0) << std::dec << ".\n"
      << "// The digest makes this file change whenever the blob does, so no build cache reuses a\n"
      << "// stale object.\n"
      << "#include \"core/asset_table_data.h\"\n\n"
      << "extern \"C\" const unsigned char calamo_asset_blob[];\n"
      << "__asm__(\".section .rodata.calamo_assets,\\\"a\\\",@progbits\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl calamo_asset_blob\\n\"\n"
      << "        \".hidden calamo_asset_blob\\n\"\n"
      << "        \"calamo_asset_blob:\\n\"\n"
      << "        \".incbin \\\"" << AsmPath(fs::absolute(out_blob).string()) << "\\\"\\n\"\n"
      << "        \".byte 0\\n\"\n"
      << "        \".previous\\n\");\n\n"
      << "namespace calamo::host {\nnamespace {\n\n"
      << "constexpr AssetRecord kRecords[] = {\n";
  for (uint32_t slot = 0; slot < table->slot_to_key.size(); ++slot) {
    const size_t i = table->slot_to_key[slot];
    src << "    {" << CppString(entries[i].key) << ", " << offsets[i] << "u, "
        << entries[i].compressed.size() << "u, " << entries[i].original_size << "u},\n";
  }
  if (entries.empty()) src << "    {\"\", 0u, 0u, 0u},\n";
  src << "};\n\nconstexpr uint32_t kDisplacements[] = {";
  for (size_t b = 0; b < table->displacements.size(); ++b) {
    src << (b % 12 == 0 ? "\n    " : " ") << table->displacements[b] << "u,";
  }
  src << "\n};\n\n}  // namespace\n\n"
      << "const AssetTableData kEmbeddedAssets = {" << table->seed << "u, std::span(kRecords, "
      << entries.size() << "), kDisplacements, calamo_asset_blob};\n\n"
      << "}  // namespace calamo::host\n";
  WriteIfChanged(out_source, src.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: calamo-asset-table-gen DIST_DIR OUT_SOURCE OUT_BLOB\n";
    return 2;
  }
  try {
    return Run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "calamo-asset-table-gen: " << error.what() << "\n";
    return 1;
  }
}
