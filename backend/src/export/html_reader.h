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
// "text" through TextToHtml; anything else is empty.
std::string SectionHtml(const nlohmann::json& content);

// Plain text as the editor's HTML, by the interface's rule (textToHtml, tested against the same
// table of cases): line ends are "\n" after "\r\n" and "\r" become one; a blank line (a line
// end, white space, another line end) separates paragraphs; pieces that are only white space are
// dropped; each piece is escaped (& < > ") and its remaining line ends become <br>; nothing left
// gives "<p></p>". White space is JavaScript's \s (see WhiteSpaceAt).
std::string TextToHtml(std::string_view text);

// Whether `address` may become a link in an exported document (http, https or mailto).
bool IsExportableLink(std::string_view address);

}  // namespace calamo::backend::document
