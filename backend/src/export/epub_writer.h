// Writes a Document as an EPUB 3 e-book: one XHTML file per part and chapter, a navigation
// document (the table of contents), the cover as the cover image and a cover page, a title
// page, and one style sheet with the same named styles as the other exports (title, subtitle,
// author, part title, chapter heading, first paragraph, scene break, quote, code).
#pragma once

#include <string>

#include "common/result.h"
#include "export/document.h"

namespace calamo::backend::document {

// The EPUB file's bytes. `modified` is the package's modification time, as
// "YYYY-MM-DDThh:mm:ssZ"; empty means now. Thread-safe.
Result<std::string> WriteEpub(const Document& document, std::string modified = {});

}  // namespace calamo::backend::document
