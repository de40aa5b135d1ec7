// The planner's documents, as server functions:
// - export-outline: the book's outline (parts, chapters, scenes or sections with their summaries
//   and scene details);
// - export-planner-data: every piece of the book's plan (overview and goals, outline,
//   characters, arcs and promises, world, timeline, the non-fiction plan, milestones, notes).
// POST {"bookId": uuid, "format": "docx" | "pdf"} answers JSON {"content": Base64, "filename":
// "..."}; failures answer {"error": "..."}.
//
// Both fill the export's one document model and hand it to its DOCX and PDF writers.
//
// Access: those who may plan the book, its owner and its co-authors. Every row is read with the
// caller's identity through the REST API's access policies. A missing book and one the caller
// cannot see answer the same 403; an editor or a viewer gets a 403 that names the rule.
#pragma once

#include <string_view>

#include "common/caller.h"
#include "common/result.h"
#include "export/document.h"
#include "export/manuscript_export.h"
#include "functions/function_registry.h"

namespace calamo::backend::planner {

// Errors: 400 for a malformed id; 403 when the caller may not plan the book.
Result<document::Document> ReadOutlineDocument(const document::ExportReaders& readers,
                                               const Caller& caller, std::string_view book_id);
Result<document::Document> ReadPlannerDocument(const document::ExportReaders& readers,
                                               const Caller& caller, std::string_view book_id);

void RegisterPlannerExports(functions::FunctionRegistry& registry, document::ExportReaders readers);

}  // namespace calamo::backend::planner
