// Typesets a Document as a book in PDF (Pango and Cairo): a cover page when there is a cover,
// a title page, a table of contents with page numbers (and links), each part and chapter on a
// new page, justified and hyphenated text without widows or orphans, running heads (the author
// on left-hand pages, the chapter on right-hand ones) and page numbers, a bookmark for each
// part and chapter. The fonts ship with the program (EB Garamond for the text, DejaVu Sans Mono
// for code), are registered for the writer alone (never from the user's or system's font
// setup) and embedded; the text extracts in reading order.
#pragma once

#include <string>

#include "common/result.h"
#include "export/document.h"

namespace calamo::backend::document {

struct PdfOptions {
  double page_width_in = 6;
  double page_height_in = 9;
  double font_size_pt = 11;
};

// The PDF file's bytes. Thread-safe: each call has its own font map and surface.
Result<std::string> WritePdf(const Document& document, const PdfOptions& options = {});

}  // namespace calamo::backend::document
