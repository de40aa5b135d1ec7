// Writes a Document as a Word package (DOCX, Office Open XML): a title page (cover, title,
// subtitle, author), each part and chapter on a new page under its heading, scenes joined by a
// centred "* * *", and named styles ("Title", "Subtitle", "Author", "Part Title", "Heading 1"
// to "Heading 6", "First Paragraph", "Scene Break", "Quote", "List Paragraph", "Code") so the
// author can restyle the whole book in Word. The default layout is a manuscript's: Letter
// paper, 1-inch margins, 12 pt serif, double spacing, indented paragraphs.
#pragma once

#include <string>

#include "common/result.h"
#include "export/document.h"

namespace calamo::backend::document {

// The DOCX file's bytes. Thread-safe (no shared state).
Result<std::string> WriteDocx(const Document& document);

}  // namespace calamo::backend::document
