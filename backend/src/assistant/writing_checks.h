// "Writing Checks": rule-based suggestions on the text of a section's HTML, computed here without
// any language model. Replacements (repeated words, double spaces, dialogue punctuation) lie
// inside one text node, as the editor applies them; notes (long sentences, -ly adverbs, passive
// voice) carry no replacement.
//
// Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calamo::backend::assistant {

// The text of one block of the HTML (a paragraph, heading, list item...): its text nodes as
// decoded text, in order, and their concatenation.
struct TextBlock {
  std::vector<std::string> nodes;
  std::string text;
};

// The blocks of a section's HTML, in document order; blocks without letters are left out.
// Script, style and template content is not text.
std::vector<TextBlock> ExtractText(std::string_view html);

// The blocks' texts joined by blank lines: what a reader sees, as plain text.
std::string PlainText(const std::vector<TextBlock>& blocks);

// Where a passage lies whole inside one text node: the first such node in document order, and
// the first occurrence in it. This is where the editor applies an accepted suggestion (it
// matches within one text node, never across tags), so a suggestion is kept only when its
// passage is found here.
struct TextNodeMatch {
  size_t block = 0;
  size_t node = 0;
  size_t offset = 0;  // in bytes, within the node's text
};
std::optional<TextNodeMatch> FindInOneTextNode(const std::vector<TextBlock>& blocks,
                                               std::string_view passage);

// Whether `passage` occurs inside one text node of the blocks (where the editor can replace it).
bool OccursInOneTextNode(const std::vector<TextBlock>& blocks, std::string_view passage);

// The text of that node once the passage's first occurrence is replaced by `replacement` (taken
// as text, as the editor inserts it); none when the passage is in no single text node.
std::optional<std::string> ReplaceInOneTextNode(const std::vector<TextBlock>& blocks,
                                                std::string_view passage,
                                                std::string_view replacement);

struct Finding {
  std::string category;  // a review category key: "grammar", "dialogue", "clarity", "style"
  std::string original_text;
  std::optional<std::string> suggested_text;  // none for a note
  std::string reason;
};

// Every finding of the checks, block by block in document order.
std::vector<Finding> RunWritingChecks(const std::vector<TextBlock>& blocks);

}  // namespace calamo::backend::assistant
