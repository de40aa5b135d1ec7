/*
 * Packs named files into a ZIP archive in memory with libzip, and filters text down to what XML
 * may contain. Add only queues a file; Finish builds the whole archive from the queue and leaves
 * the queue as it was. Most of the care in Finish goes to ownership: libzip takes over a source
 * only when the call it is passed to succeeds.
 */
#include "export/zip_package.h"

#include <zip.h>

#include <memory>

#include "common/error_catalog.h"

namespace calamo::backend::document {
namespace {

Error PackageError(std::string_view what) {
  return MakeError(errors::functions::kUnexpectedFailure,
                   std::string("The document could not be packed: ") + std::string(what));
}

}  // namespace

// Names must be unique: a repeated one is accepted here, but zip_file_add refuses it and Finish
// then fails.
void ZipPackage::Add(std::string name, std::string data, bool store) {
  files_.push_back(File{std::move(name), std::move(data), store});
}

Result<std::string> ZipPackage::Finish() const {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) return std::unexpected(PackageError("no buffer"));
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(buffer);
    return std::unexpected(PackageError("cannot open"));
  }
  // The buffer outlives the archive: its bytes are read after zip_close.
  zip_source_keep(buffer);
  // zip_source_keep added a second reference. The archive drops its own when closed or discarded,
  // and this owner drops ours on every return below.
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> owned(buffer, zip_source_free);
  for (const File& f : files_) {
    // The final 0 tells libzip not to free the data. It isn't copied either, and is read only in
    // zip_close, so files_ must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, f.data.data(), f.data.size(), 0);
    if (!source) {
      zip_discard(archive);
      return std::unexpected(PackageError(f.name));
    }
    const zip_int64_t index = zip_file_add(archive, f.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // Only a failed add leaves the source with us; after a successful one the archive frees it.
      zip_source_free(source);
      zip_discard(archive);
      return std::unexpected(PackageError(f.name));
    }
    // Deflate's fastest level: a novel's document.xml packs about a quarter larger than at the
    // default level 6, in a quarter of the time, and the package is made while the author waits.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             f.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, f.store ? 0 : 1);
  }
  // Compression and writing happen here. A failed close leaves the archive open, so it still has
  // to be discarded.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return std::unexpected(PackageError("cannot write"));
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer, &stat) != 0 || zip_source_open(buffer) != 0)
    return std::unexpected(PackageError("cannot read back"));
  std::string out(stat.size, '\0');
  const zip_int64_t read = zip_source_read(buffer, out.data(), stat.size);
  zip_source_close(buffer);
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
    return std::unexpected(PackageError("short read"));
  return out;
}

// Decodes one UTF-8 sequence at a time and copies its original bytes when the code point is
// permitted.
std::string XmlSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t code = 0;
    // The lead byte gives the length and the top bits, and each continuation byte adds six more:
    // C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    if (c < 0x80) {
      length = 1;
      code = c;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      ++i;  // a stray continuation byte or an invalid lead byte
      continue;
    }
    if (i + length > text.size()) break;
    bool valid = true;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: C3
      // followed by "A" keeps the "A".
      ++i;
      continue;
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                          (length == 4 && code < 0x10000);
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                         (code >= 0x10000 && code <= 0x10FFFF);
    // A well-formed but refused sequence is dropped whole: C0 80 decodes to 0 in two bytes, is
    // overlong, and both bytes go.
    if (!overlong && allowed) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace calamo::backend::document
