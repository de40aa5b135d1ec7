// A ZIP package built in memory (libzip): the container of DOCX and EPUB files.
#pragma once

#include <list>
#include <string>
#include <string_view>

#include "common/result.h"

namespace calamo::backend::document {

class ZipPackage {
 public:
  // Adds a file; files keep the order they were added in. `store` keeps it uncompressed (an
  // EPUB's first file, "mimetype", must be).
  void Add(std::string name, std::string data, bool store = false);
  // The package's bytes.
  Result<std::string> Finish() const;

 private:
  struct File {
    std::string name;
    std::string data;
    bool store;
  };
  std::list<File> files_;
};

// The text with what XML 1.0 cannot hold removed: control characters other than tab, newline
// and carriage return, U+FFFE and U+FFFF, lone surrogates and bytes that are not UTF-8.
std::string XmlSafeText(std::string_view text);

}  // namespace calamo::backend::document
