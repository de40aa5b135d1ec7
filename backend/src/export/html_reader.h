// Reads the editor's HTML (one section's content) into document blocks.
//
// Kept: paragraphs and their alignment (text-align), headings, blockquotes, numbered and
// bulleted lists (nested), code blocks, horizontal rules (as scene breaks), bold, italic,
// underline, strike-through, subscript, superscript, inline code, colour (the color style) and
// links whose address is http, https or mailto (any other link keeps its text only). Everything
// else keeps its text: unknown elements are read as their contents, scripts and styles are
// dropped. Never fails: any input gives some blocks.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "export/document.h"

namespace calamo::backend::document {

std::vector<Block> ReadEditorHtml(std::string_view html);

// A section's stored content as HTML: a string as it is, an object's "html", or an object's
// "text" turned into paragraphs (escaped); anything else is empty.
std::string SectionHtml(const nlohmann::json& content);

// Whether `address` may become a link in an exported document (http, https or mailto).
bool IsExportableLink(std::string_view address);

}  // namespace calamo::backend::document
