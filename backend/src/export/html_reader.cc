/*
 * Turns the editor's HTML into the blocks and styled runs of an export document, and stored
 * section content into such HTML. Gumbo parses the markup into a tree; Reader walks it from the
 * body, starting a block at each block tag and collecting other content as runs. Inline elements
 * change a TextStyle that is handed down the tree. Text has its white space collapsed as it is
 * added and its edges trimmed when its block ends. SectionHtml picks the stored HTML or has
 * TextToHtml build it from plain text. No state is kept between calls.
 */
#include "export/html_reader.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "common/word_count.h"

namespace calamo::backend::document {
namespace {

// Goes through unsigned char because std::tolower is undefined for negative values, which UTF-8
// bytes can be in a signed char.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The result is a view into the caller's text, so it must not outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// A missing attribute and an empty one both come back as an empty view. The view points into the
// parse tree and is valid as long as the tree is.
std::string_view Attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
  return a ? std::string_view(a->value) : std::string_view();
}

// The value of one property in a style attribute ("color: red; text-align: center").
std::string StyleProperty(const GumboElement& element, std::string_view property) {
  // Lowering the whole attribute makes names and values case-insensitive, so property has to be
  // passed in lower case. Since this string is local, the value found is returned as a copy.
  const std::string style = Lower(Attribute(element, "style"));
  size_t start = 0;
  while (start < style.size()) {
    size_t end = style.find(';', start);
    if (end == std::string::npos) end = style.size();
    std::string_view declaration(style.data() + start, end - start);
    const size_t colon = declaration.find(':');
    // The whole name is compared, so asking for color doesn't match background-color.
    if (colon != std::string_view::npos && Trim(declaration.substr(0, colon)) == property) {
      std::string_view value = Trim(declaration.substr(colon + 1));
      // Cuts a trailing !important, so "center !important" gives "center".
      if (const size_t bang = value.find('!'); bang != std::string_view::npos)
        value = Trim(value.substr(0, bang));
      return std::string(value);
    }
    start = end + 1;
  }
  return {};
}

// Takes lower-case letters only, which is enough because StyleProperty has already lowered the
// value.
std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// "#rgb", "#rrggbb" or "rgb(r, g, b)" as "RRGGBB"; anything else (names, variables) is empty.
std::string ParseColor(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (!value.empty() && value.front() == '#') {
    value.remove_prefix(1);
    if (value.size() != 3 && value.size() != 6) return {};
    for (char c : value) {
      auto d = HexDigit(c);
      if (!d) return {};
      out += kHex[*d];
      // Short form: each digit counts twice, so "#1af" becomes "11AAFF".
      if (value.size() == 3) out += kHex[*d];
    }
    return out;
  }
  if (value.starts_with("rgb(") || value.starts_with("rgba(")) {
    value.remove_prefix(value.find('(') + 1);
    // Reads three whole numbers with a comma after the first two. What follows the third, such as
    // an alpha value, isn't read. "rgb(255, 0, 16)" gives "FF0010"; "rgb(50%, 0, 0)" gives
    // nothing, as a percent sign stands where the comma is needed.
    for (int i = 0; i < 3; ++i) {
      value = Trim(value);
      int number = 0;
      size_t digits = 0;
      while (digits < value.size() && std::isdigit(static_cast<unsigned char>(value[digits]))) {
        number = number * 10 + (value[digits] - '0');
        // Checked after every digit, so number is at most 255 before the next step and can't pass
        // 2559, however long the digit string is.
        if (number > 255) return {};
        ++digits;
      }
      if (digits == 0) return {};
      value.remove_prefix(digits);
      value = Trim(value);
      if (i < 2) {
        if (value.empty() || value.front() != ',') return {};
        value.remove_prefix(1);
      }
      // Two hex digits per channel: 16 / 16 = 1 and 16 % 16 = 0 write 16 as "10".
      out += kHex[number / 16];
      out += kHex[number % 16];
    }
    return out;
  }
  return {};
}

// A missing or unknown value, and "left" or "start", fall through to kStart.
Align ParseAlign(const GumboElement& element) {
  const std::string value = StyleProperty(element, "text-align");
  if (value == "center") return Align::kCenter;
  if (value == "right" || value == "end") return Align::kEnd;
  if (value == "justify") return Align::kJustify;
  return Align::kStart;
}

// Decides where ReadBlocks ends a run of inline content and hands over to ReadBlock. A tag not
// listed is read as inline, so a new case in ReadBlock is reached from there only if its tag is
// here too. Listed tags without a case of their own are unwrapped by ReadBlock's default.
bool IsBlockTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HTML:
      return true;
    default:
      return false;
  }
}

// Elements whose whole subtree is left out, text included. None of them is a block tag, so they
// arrive at ReadInline, where this is checked.
bool IsDropped(GumboTag tag) {
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_HEAD ||
         tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_NOSCRIPT || tag == GUMBO_TAG_IFRAME ||
         tag == GUMBO_TAG_OBJECT || tag == GUMBO_TAG_TITLE;
}

// Has no fields: results travel through return values and the vectors passed in. ReadBlocks and
// ReadBlock call each other for nested blocks, and ReadInline and ReadChildrenInline do the same
// for nested inline elements.
class Reader {
 public:
  // The container must be an element node, as its children are read without a check. A div holding
  // the text a, a paragraph b and the text c gives three paragraphs in that order.
  std::vector<Block> ReadBlocks(const GumboNode& container) {
    std::vector<Block> blocks;
    Block loose;  // inline content met between blocks becomes a paragraph of its own
    // Trimming comes before the emptiness test, so white space between two block tags makes no
    // paragraph. The reset gives the next stretch of inline content a fresh block after the move.
    auto flush = [&] {
      TrimRuns(loose.runs);
      if (!loose.runs.empty()) blocks.push_back(std::move(loose));
      loose = Block{};
    };
    const GumboVector& children = container.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const GumboNode& node = *static_cast<const GumboNode*>(children.data[i]);
      if (node.type == GUMBO_NODE_ELEMENT && IsBlockTag(node.v.element.tag)) {
        // Has to come before ReadBlock, or the text in front of this block would land after it.
        flush();
        ReadBlock(node, blocks);
      } else {
        ReadInline(node, TextStyle{}, loose.runs);
      }
    }
    // Inline content after the last block has no later block to flush it.
    flush();
    return blocks;
  }

 private:
  // Appends to out whatever the element yields: nothing, one block, or several when the element is
  // only a wrapper.
  void ReadBlock(const GumboNode& node, std::vector<Block>& out) {
    const GumboElement& e = node.v.element;
    Block block;
    block.align = ParseAlign(e);
    switch (e.tag) {
      case GUMBO_TAG_P:
      case GUMBO_TAG_DT:
      case GUMBO_TAG_DD:
      case GUMBO_TAG_FIGCAPTION:
        block.kind = BlockKind::kParagraph;
        ReadChildrenInline(node, TextStyle{}, block.runs);
        TrimRuns(block.runs);
        // A paragraph that holds block elements (invalid, but pasted HTML has them) is read
        // as the blocks it holds.
        if (HasBlockChild(node)) {
          for (auto& b : ReadBlocks(node)) out.push_back(std::move(b));
          return;
        }
        // An empty paragraph is the editor's blank line; the layouts space paragraphs.
        if (!block.runs.empty()) out.push_back(std::move(block));
        return;
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6:
        block.kind = BlockKind::kHeading;
        // Relies on Gumbo numbering H1 to H6 in sequence: for H3 the difference is 2 and the level
        // 3.
        block.level = 1 + static_cast<int>(e.tag - GUMBO_TAG_H1);
        ReadChildrenInline(node, TextStyle{}, block.runs);
        TrimRuns(block.runs);
        if (!block.runs.empty()) out.push_back(std::move(block));
        return;
      case GUMBO_TAG_BLOCKQUOTE:
        block.kind = BlockKind::kQuote;
        // Read as blocks, so a quote can hold paragraphs, lists and further quotes.
        block.children = ReadBlocks(node);
        if (!block.children.empty()) out.push_back(std::move(block));
        return;
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL: {
        block.kind = BlockKind::kList;
        block.ordered = e.tag == GUMBO_TAG_OL;
        const GumboVector& children = e.children;
        for (unsigned i = 0; i < children.length; ++i) {
          const GumboNode& child = *static_cast<const GumboNode*>(children.data[i]);
          // Skips the white space text between items.
          if (child.type != GUMBO_NODE_ELEMENT) continue;
          if (child.v.element.tag == GUMBO_TAG_LI) {
            // An item without content is still added, so it keeps its place in the list.
            block.items.push_back(ReadBlocks(child));
          } else if (child.v.element.tag == GUMBO_TAG_UL || child.v.element.tag == GUMBO_TAG_OL) {
            // A list directly inside a list belongs to the item before it.
            if (block.items.empty()) block.items.emplace_back();
            // A list holding item a and then, directly, a list with b gives one item made of the
            // paragraph a and the inner list.
            ReadBlock(child, block.items.back());
          }
        }
        if (!block.items.empty()) out.push_back(std::move(block));
        return;
      }
      case GUMBO_TAG_PRE: {
        block.kind = BlockKind::kCode;
        TextStyle code;
        // Set here so that text in a pre without an inner code element is marked as code too.
        code.code = true;
        ReadChildrenInline(node, code, block.runs, /*keep_whitespace=*/true);
        // The parser drops a newline right after <pre>; a trailing one ends the last line.
        while (!block.runs.empty() && block.runs.back().line_break) block.runs.pop_back();
        // Added even when it has no runs, unlike paragraphs, headings, quotes and lists.
        out.push_back(std::move(block));
        return;
      }
      case GUMBO_TAG_HR:
        block.kind = BlockKind::kSceneBreak;
        // Replaces whatever alignment the element's own style gave.
        block.align = Align::kCenter;
        out.push_back(std::move(block));
        return;
      // Wrappers such as div, section and the table tags leave no block of their own; what they
      // hold is added in document order.
      default:
        for (auto& b : ReadBlocks(node)) out.push_back(std::move(b));
        return;
    }
  }

  // Looks at direct children only. A block deeper down, inside a span for example, doesn't count
  // and is read for its text.
  static bool HasBlockChild(const GumboNode& node) {
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const GumboNode& child = *static_cast<const GumboNode*>(children.data[i]);
      if (child.type == GUMBO_NODE_ELEMENT && IsBlockTag(child.v.element.tag)) return true;
    }
    return false;
  }

  void ReadChildrenInline(const GumboNode& node, const TextStyle& style, std::vector<Run>& runs,
                          bool keep_whitespace = false) {
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      ReadInline(*static_cast<const GumboNode*>(children.data[i]), style, runs, keep_whitespace);
    }
  }

  // The style is taken by value, so what an element adds reaches its descendants but not its
  // siblings. The runs are shared by the whole block, which lets AddText see the text that came
  // before.
  void ReadInline(const GumboNode& node, TextStyle style, std::vector<Run>& runs,
                  bool keep_whitespace = false) {
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        AddText(node.v.text.text, style, runs, keep_whitespace);
        return;
      case GUMBO_NODE_ELEMENT:
      // Gumbo gives template elements a node type of their own; they go on to the IsDropped check
      // below.
      case GUMBO_NODE_TEMPLATE:
        break;
      default:
        return;
    }
    const GumboElement& e = node.v.element;
    // Returning before the children are visited drops the subtree.
    if (IsDropped(e.tag)) return;
    switch (e.tag) {
      case GUMBO_TAG_BR:
        runs.push_back(Run{.text = {}, .style = style, .line_break = true});
        return;
      case GUMBO_TAG_STRONG:
      case GUMBO_TAG_B:
        style.bold = true;
        break;
      case GUMBO_TAG_EM:
      case GUMBO_TAG_I:
      case GUMBO_TAG_CITE:
        style.italic = true;
        break;
      case GUMBO_TAG_U:
      case GUMBO_TAG_INS:
        style.underline = true;
        break;
      case GUMBO_TAG_S:
      case GUMBO_TAG_STRIKE:
      case GUMBO_TAG_DEL:
        style.strike = true;
        break;
      case GUMBO_TAG_SUB:
        style.script = Script::kSub;
        break;
      case GUMBO_TAG_SUP:
        style.script = Script::kSuper;
        break;
      case GUMBO_TAG_CODE:
      case GUMBO_TAG_KBD:
      case GUMBO_TAG_SAMP:
        style.code = true;
        break;
      case GUMBO_TAG_A: {
        const std::string_view href = Trim(Attribute(e, "href"));
        // A refused address leaves the style as it was, so the link's text is still read.
        if (IsExportableLink(href)) style.link = std::string(href);
        break;
      }
      default:
        break;
    }
    // A color that ParseColor can't read leaves the one inherited from the parent in place.
    if (const std::string color = ParseColor(StyleProperty(e, "color")); !color.empty())
      style.color = color;
    if (StyleProperty(e, "font-weight") == "bold") style.bold = true;
    if (StyleProperty(e, "font-style") == "italic") style.italic = true;
    // A block met inside inline content (a list inside a span) is read for its text.
    ReadChildrenInline(node, style, runs, keep_whitespace || e.tag == GUMBO_TAG_PRE);
  }

  // HTML's whitespace rule: runs of spaces, tabs and newlines are one space (outside <pre>).
  static void AddText(std::string_view text, const TextStyle& style, std::vector<Run>& runs,
                      bool keep_whitespace) {
    if (keep_whitespace) {
      size_t start = 0;
      // The bound includes size() so that text ending in a newline gets a last pass with an empty
      // line. For "a\n" the runs are a and a line break; the pass at start 2 finds no newline and
      // ends the loop.
      while (start <= text.size()) {
        size_t end = text.find('\n', start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty()) Append(runs, style, line);
        if (end == std::string_view::npos) break;
        runs.push_back(Run{.text = {}, .style = style, .line_break = true});
        start = end + 1;
      }
      return;
    }
    std::string collapsed;
    // Starts from the end of the previous run so that white space collapses across elements too:
    // after a run "a ", the text " b" adds just "b".
    bool space = !runs.empty() && !runs.back().line_break && !runs.back().text.empty() &&
                 runs.back().text.back() == ' ';
    for (char c : text) {
      // Only these ASCII characters collapse; a non-breaking space is copied like any other
      // character.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        if (!space) collapsed += ' ';
        space = true;
      } else {
        collapsed += c;
        space = false;
      }
    }
    if (collapsed.empty()) return;
    // White space alone doesn't start a block's runs.
    if (runs.empty() && collapsed == " ") return;
    Append(runs, style, collapsed);
  }

  // Extends the last run when the style is the same, so text split by elements that change no
  // style stays in one run. A line break is never extended.
  static void Append(std::vector<Run>& runs, const TextStyle& style, std::string_view text) {
    if (!runs.empty() && !runs.back().line_break && runs.back().style == style) {
      runs.back().text += text;
    } else {
      runs.push_back(Run{.text = std::string(text), .style = style, .line_break = false});
    }
  }

  // Leading and trailing spaces of a block go, and so does a leading space after a line break.
  static void TrimRuns(std::vector<Run>& runs) {
    // Stops at a line break, so breaks at the start of a block stay while those at the end are
    // removed below. A paragraph holding nothing but a br thus ends up empty, and ReadBlock leaves
    // it out.
    while (!runs.empty() && !runs.front().line_break) {
      std::string& t = runs.front().text;
      const size_t first = t.find_first_not_of(' ');
      if (first == std::string::npos) {
        runs.erase(runs.begin());
        continue;
      }
      t.erase(0, first);
      break;
    }
    // Breaks and spaces are removed in one loop because either can uncover the other: for "a ", a
    // break and a space run, it ends with "a".
    while (!runs.empty()) {
      if (runs.back().line_break) {
        runs.pop_back();
        continue;
      }
      std::string& t = runs.back().text;
      const size_t last = t.find_last_not_of(' ');
      if (last == std::string::npos) {
        runs.pop_back();
        continue;
      }
      t.erase(last + 1);
      break;
    }
    // Removes the space on either side of each remaining break. One character is enough, since
    // AddText doesn't leave two spaces in a row.
    for (size_t i = 1; i < runs.size(); ++i) {
      if (runs[i - 1].line_break && !runs[i].line_break && runs[i].text.starts_with(' '))
        runs[i].text.erase(0, 1);
      if (runs[i].line_break && !runs[i - 1].line_break && runs[i - 1].text.ends_with(' '))
        runs[i - 1].text.pop_back();
    }
  }
};

}  // namespace

bool IsExportableLink(std::string_view address) {
  const std::string lower = Lower(address.substr(0, 8));
  if (!(lower.starts_with("http://") || lower.starts_with("https://") ||
        lower.starts_with("mailto:"))) {
    return false;
  }
  // Whitespace or control characters inside an address would be read differently by
  // different readers; such a link keeps its text only.
  return std::none_of(address.begin(), address.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// Gumbo's tree points into the input, so html has to stay alive during the call. The blocks hold
// their text as strings of their own and outlive the tree, which the deleter frees on every
// return.
std::vector<Block> ReadEditorHtml(std::string_view html) {
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  const GumboNode* root = output->root;
  const GumboVector& children = root->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const GumboNode* child = static_cast<const GumboNode*>(children.data[i]);
    // The parser supplies html and body elements even for a bare fragment, so the editor's markup
    // is found under body.
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
      return Reader().ReadBlocks(*child);
  }
  return {};
}

std::string TextToHtml(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      text += raw[i];
    } else {
      text += '\n';
      // Skips the second half of a CR LF pair, which would otherwise count as two line ends and
      // split the paragraph.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    }
  }
  // Pieces between separators: a line end, then the longest run of white space that holds
  // another line end, up to and including the last line end in it.
  std::vector<std::string_view> pieces;
  // The pieces are views into text, so it must not change from here on.
  const std::string_view all(text);
  size_t start = 0, i = 0;
  while (i < all.size()) {
    if (all[i] != '\n') {
      ++i;
      continue;
    }
    // WhiteSpaceAt gives the length in bytes of the white space at a position, or 0 to end the
    // scan. In "a\n \nb" the scan from 2 finds the second line end at 3, so the pieces are a and
    // b.
    size_t j = i + 1, last_line_end = std::string_view::npos;
    while (const size_t length = WhiteSpaceAt(all, j)) {
      if (all[j] == '\n') last_line_end = j;
      j += length;
    }
    if (last_line_end != std::string_view::npos) {
      pieces.push_back(all.substr(start, i - start));
      // The next piece starts right after the last line end, so its indentation stays with it:
      // "a\n\n  b" gives a second piece with both spaces.
      start = i = last_line_end + 1;
    } else {
      // A lone line end stays inside the piece and becomes a br below. The white space after it
      // holds no line end, so the scan can jump past it.
      i = j;
    }
  }
  pieces.push_back(all.substr(start));

  std::string out;
  for (std::string_view piece : pieces) {
    // Stays true for an empty piece, such as the one in front of leading blank lines, so no empty
    // paragraph is written for it.
    bool blank = true;
    for (size_t k = 0; k < piece.size() && blank;) {
      const size_t length = WhiteSpaceAt(piece, k);
      blank = length > 0;
      k += length;
    }
    if (blank) continue;
    out += "<p>";
    // Escaping makes the text come back as typed when this HTML is parsed. "a\nb\n\nc" gives two
    // paragraphs, the first with a br between a and b.
    for (char c : piece) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\n':
          out += "<br>";
          break;
        default:
          out += c;
      }
    }
    out += "</p>";
  }
  // Empty or blank text still gives one paragraph element, so the result is never an empty string.
  return out.empty() ? "<p></p>" : out;
}

// A plain string is taken as HTML and returned unchanged. In an object a string under html wins
// over text; if html is missing or not a string, text is converted. Other JSON types, null
// included, give an empty string.
std::string SectionHtml(const nlohmann::json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_object()) return {};
  if (auto html = content.find("html"); html != content.end() && html->is_string())
    return html->get<std::string>();
  if (auto text = content.find("text"); text != content.end() && text->is_string())
    return TextToHtml(text->get_ref<const std::string&>());
  return {};
}

}  // namespace calamo::backend::document
