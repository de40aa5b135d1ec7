// Test helpers: a ZIP package read back with libzip, its XML parts parsed with pugixml.
#pragma once

#include <zip.h>

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace calamo::backend::document::testing {

struct UnpackedFile {
  std::string data;
  bool stored = false;  // kept uncompressed
};

// The package's files in their order; empty when it is not a ZIP file.
inline std::vector<std::pair<std::string, UnpackedFile>> Unzip(const std::string& bytes) {
  std::vector<std::pair<std::string, UnpackedFile>> files;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return files;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    zip_source_free(source);
    return files;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    std::string data(stat.size, '\0');
    if (file) {
      zip_fread(file, data.data(), stat.size);
      zip_fclose(file);
    }
    files.emplace_back(stat.name, UnpackedFile{std::move(data), stat.comp_method == ZIP_CM_STORE});
  }
  zip_close(archive);
  return files;
}

inline std::map<std::string, std::string> UnzipMap(const std::string& bytes) {
  std::map<std::string, std::string> out;
  for (auto& [name, file] : Unzip(bytes)) out[name] = std::move(file.data);
  return out;
}

// All text of the elements named `name` below `node`, in document order, joined by `separator`.
inline std::string TextOf(const pugi::xml_node& node, const char* name, const char* separator) {
  std::string out;
  for (const auto& found : node.select_nodes((std::string(".//") + name).c_str())) {
    if (!out.empty()) out += separator;
    out += found.node().text().get();
  }
  return out;
}

}  // namespace calamo::backend::document::testing
