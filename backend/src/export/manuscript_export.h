// The server function export-manuscript: POST {"bookId": uuid, "format": "docx" | "pdf" |
// "epub", "fontSize": points (optional, 8 to 16; the PDF's type size, 11 when left out)}
// answers the whole book as a document. DOCX and EPUB come as the response body; PDF
// as JSON {"content": Base64, "filename": "..."}; failures as JSON {"error": "..."}.
//
// Access: the book's owner and its co-authors and editors. Everything is read with the
// caller's identity through the same access policies as the REST API; a book the caller cannot
// see answers 403 exactly like a missing one, and so does a viewer's request.
//
// The cover is read only from this service's own storage, by bucket and object path, with the
// caller's storage access: an address pointing anywhere else is never fetched (it is left out).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/caller.h"
#include "common/result.h"
#include "export/document.h"
#include "functions/function_registry.h"

namespace calamo::backend::document {

struct ExportReaders {
  // The rows a GET of /rest/v1/{table}?{query} answers to `caller` (a JSON array), or its error.
  std::function<Result<nlohmann::json>(const Caller&, std::string_view table,
                                       std::string_view query)>
      read_rows;
  // The bytes of a storage object as `caller` may read it (`public_read` for an object of a
  // public bucket, else an authenticated read), or its error.
  std::function<Result<std::string>(const Caller&, std::string_view bucket, std::string_view name,
                                    bool public_read)>
      read_object;
};

// The storage object a cover address names: the bucket and object path after
// ".../storage/v1/object/public/" or ".../storage/v1/object/authenticated/" (percent-decoded,
// without query or fragment); nullopt for any other address.
struct StorageLocation {
  std::string bucket;
  std::string name;
  bool public_read = false;
};
std::optional<StorageLocation> OwnStorageLocation(std::string_view address);

// Reads the book (title page, parts, chapters and sections in the editor's order) as `caller`.
// Errors: 400 for a malformed id; 403 when the caller cannot see the book or only views it.
Result<Document> ReadManuscript(const ExportReaders& readers, const Caller& caller,
                                std::string_view book_id);

// A file name for the book ("My Book.docx"): the title without characters file systems refuse.
std::string ExportFileName(std::string_view title, std::string_view extension);

void RegisterExportManuscript(functions::FunctionRegistry& registry, ExportReaders readers);

}  // namespace calamo::backend::document
