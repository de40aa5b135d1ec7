/*
 * Builds an EPUB 3 package in memory from a Document. WriteEpub adds the fixed files first, then
 * the cover, the title page and one XHTML page per division, growing the table of contents in the
 * same loop, and writes the package document last. Page makes the skeleton of an XHTML file,
 * BodyWriter turns blocks into elements, and WriteRuns handles the inline text within them. Files
 * to be listed in the manifest are recorded in one item list, from which both manifest and spine
 * are generated, so the order of insertion is the reading order.
 */
#include "export/epub_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>

#include "export/zip_package.h"

namespace calamo::backend::document {
namespace {

constexpr char kXhtml[] = "http://www.w3.org/1999/xhtml";
constexpr char kOps[] = "http://www.idpf.org/2007/ops";

// The class names here must match those set by BodyWriter and WriteEpub. Paragraphs are indented
// and justified by default; the class "first" removes the indent, and an alignment written as a
// style attribute overrides the sheet.
constexpr char kStyleSheet[] =
    "body { font-family: serif; line-height: 1.5; margin: 0 5%; }\n"
    "p { margin: 0; text-indent: 1.5em; text-align: justify; hyphens: auto; "
    "-epub-hyphens: auto; }\n"
    "p.first, p.scene-break, li p, blockquote p:first-child { text-indent: 0; }\n"
    "p.scene-break { text-align: center; margin: 1em 0; }\n"
    "h1.title { text-align: center; font-size: 2em; margin-top: 30%; }\n"
    "p.subtitle { text-align: center; font-style: italic; font-size: 1.3em; text-indent: 0; }\n"
    "p.author { text-align: center; font-size: 1.2em; margin-top: 3em; text-indent: 0; }\n"
    "h1.part-title { text-align: center; margin-top: 35%; text-transform: uppercase; "
    "letter-spacing: 0.1em; }\n"
    "h1.chapter { text-align: center; margin: 2em 0 1.5em; page-break-before: always; }\n"
    "h2, h3, h4, h5, h6 { margin: 1em 0 0.5em; }\n"
    "blockquote { margin: 1em 2em; font-style: italic; }\n"
    "pre { font-family: monospace; font-size: 0.85em; white-space: pre-wrap; margin: 1em 0; }\n"
    "code { font-family: monospace; }\n"
    "div.cover { text-align: center; }\n"
    "div.cover img { max-width: 100%; max-height: 100%; }\n";

// Raw format matters: indentation added by the serializer would become visible white space between
// inline elements and inside pre. pugixml writes a declaration of its own only if the document has
// none, so the ones added by the callers are not doubled.
std::string Serialize(const pugi::xml_document& xml) {
  std::ostringstream out;
  xml.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// Returns an owned string so that callers can take c_str() within the same expression. The
// temporary lives until the end of that statement, by which time pugixml has copied the text.
std::string Safe(std::string_view text) { return XmlSafeText(text); }

// UTC in whole seconds, the form dcterms:modified requires, such as 2024-01-02T03:04:05Z. That is
// 20 characters and a terminator, well within the buffer. gmtime_r fills a local struct, so
// concurrent exports do not share one.
std::string Now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

// nullptr means that no style attribute is written, so a kStart paragraph keeps the justified
// alignment of the style sheet. The return after the switch covers a value outside the enum.
const char* AlignCss(Align align) {
  switch (align) {
    case Align::kCenter:
      return "text-align: center";
    case Align::kEnd:
      return "text-align: right";
    case Align::kJustify:
      return "text-align: justify";
    case Align::kStart:
      return nullptr;
  }
  return nullptr;
}

// A new XHTML page with its head; answers the body.
pugi::xml_node Page(pugi::xml_document& xml, const Document& document, std::string_view title,
                    const char* css_path) {
  // The declaration has to be the first node and the doctype has to precede the root element, so
  // the order of these appends is the order in the file.
  auto declaration = xml.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  xml.append_child(pugi::node_doctype).set_value("html");
  auto html = xml.append_child("html");
  html.append_attribute("xmlns") = kXhtml;
  // The epub prefix must be bound on the page, because the epub:type attributes set later by
  // WriteEpub use it.
  html.append_attribute("xmlns:epub") = kOps;
  html.append_attribute("lang") = Safe(document.language).c_str();
  html.append_attribute("xml:lang") = Safe(document.language).c_str();
  auto head = html.append_child("head");
  head.append_child("meta").append_attribute("charset") = "utf-8";
  // An empty title becomes "Untitled", so the head's title element is never left empty by a
  // division without a name.
  head.append_child("title").text().set(Safe(title.empty() ? "Untitled" : title).c_str());
  auto link = head.append_child("link");
  link.append_attribute("rel") = "stylesheet";
  link.append_attribute("type") = "text/css";
  // The path is relative to the page being written: pages under text/ pass "../style.css", while
  // the navigation page, which sits beside the sheet, passes "style.css".
  link.append_attribute("href") = css_path;
  return html.append_child("body");
}

// Each text run gets its own chain of nested elements, starting again from the parent. A bold
// italic link becomes a, strong, em and then the text. Neighbouring runs are not merged, so a link
// whose text is split over two runs yields two a elements with the same target.
void WriteRuns(pugi::xml_node parent, const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // A line break run yields just a br; its text and style are ignored.
    if (run.line_break) {
      parent.append_child("br");
      continue;
    }
    const TextStyle& s = run.style;
    // node is a light handle to the innermost element so far. Each style below opens a child and
    // moves the handle into it, so the order of the tests fixes the nesting, with the link
    // outermost.
    pugi::xml_node node = parent;
    if (!s.link.empty()) {
      node = node.append_child("a");
      node.append_attribute("href") = Safe(s.link).c_str();
    }
    if (s.bold) node = node.append_child("strong");
    if (s.italic) node = node.append_child("em");
    if (s.underline) node = node.append_child("u");
    if (s.strike) node = node.append_child("s");
    if (s.script == Script::kSub) node = node.append_child("sub");
    if (s.script == Script::kSuper) node = node.append_child("sup");
    if (s.code) node = node.append_child("code");
    if (!s.color.empty()) {
      node = node.append_child("span");
      // The colour is stored without its leading #, which is added here: "ff0000" gives "color:
      // #ff0000".
      node.append_attribute("style") = ("color: #" + s.color).c_str();
    }
    node.append_child(pugi::node_pcdata).set_value(Safe(run.text).c_str());
  }
}

// Writes the blocks of one division and remembers between calls whether the next paragraph opens a
// passage. Blocks must therefore be written in reading order, with one writer for the whole
// division.
class BodyWriter {
 public:
  void Write(pugi::xml_node parent, const Block& block) {
    switch (block.kind) {
      case BlockKind::kParagraph: {
        auto p = parent.append_child("p");
        if (first_) p.append_attribute("class") = "first";
        if (const char* css = AlignCss(block.align)) p.append_attribute("style") = css;
        WriteRuns(p, block.runs);
        first_ = false;
        return;
      }
      case BlockKind::kHeading: {
        // The h1 belongs to the division title, so levels move down by one and are held within h2
        // to h6: level 1 gives h2, level 2 gives h3, and level 6 would give 7 and stays h6.
        auto h = parent.append_child(fmt::format("h{}", std::clamp(block.level + 1, 2, 6)).c_str());
        if (const char* css = AlignCss(block.align)) h.append_attribute("style") = css;
        WriteRuns(h, block.runs);
        first_ = true;
        return;
      }
      case BlockKind::kSceneBreak: {
        auto p = parent.append_child("p");
        p.append_attribute("class") = "scene-break";
        p.text().set("* * *");
        // The paragraph after a break opens a new scene and so loses its indent, as it does after
        // a heading.
        first_ = true;
        return;
      }
      case BlockKind::kCode: {
        auto pre = parent.append_child("pre");
        std::vector<Run> runs = block.runs;
        // The surrounding code element already marks the text, so the flag is cleared on a copy of
        // the runs; otherwise WriteRuns would nest a second code element around each one.
        for (Run& r : runs) r.style.code = false;
        auto code = pre.append_child("code");
        for (const Run& r : runs) {
          if (r.line_break) {
            // Inside pre a newline character already breaks the line, so breaks become text here
            // instead of br. The other runs go to WriteRuns one at a time to keep their order
            // among the newlines. This case leaves first_ untouched, so a paragraph after a
            // heading and a code block still counts as first.
            code.append_child(pugi::node_pcdata).set_value("\n");
          } else {
            WriteRuns(code, {r});
          }
        }
        return;
      }
      case BlockKind::kQuote: {
        auto quote = parent.append_child("blockquote");
        // Children go through the same writer, so quotes and lists may nest to any depth, and a
        // pending first_ is used up by the first paragraph inside. Clearing it afterwards keeps
        // the paragraph after the quote indented even if the quote held none.
        for (const Block& child : block.children) Write(quote, child);
        first_ = false;
        return;
      }
      case BlockKind::kList: {
        auto list = parent.append_child(block.ordered ? "ol" : "ul");
        for (const auto& item : block.items) {
          auto li = list.append_child("li");
          // An item is a sequence of blocks, so a nested list ends up inside its li, where XHTML
          // requires it.
          for (const Block& child : item) Write(li, child);
        }
        first_ = false;
        return;
      }
    }
  }
  void StartChapter() { first_ = true; }

 private:
  bool first_ = true;
};

// One manifest entry. The zip name of the file is "OEBPS/" followed by href, so the two must be
// kept in step wherever an item is added. The id has to be unique, since the spine and the cover
// metadata refer to it.
struct Item {
  std::string id;
  std::string href;  // relative to the package document
  std::string media_type;
  std::string properties;
  bool in_spine;
};

}  // namespace

// An empty modified means the current time. Any other text is written to the metadata as given, so
// the caller must supply it in the form Now produces.
Result<std::string> WriteEpub(const Document& document, std::string modified) {
  if (modified.empty()) modified = Now();
  const std::string title = document.title.empty() ? "Untitled" : document.title;
  ZipPackage package;
  // The first file, stored: readers recognise an EPUB by it.
  package.Add("mimetype", "application/epub+zip", /*store=*/true);
  package.Add(
      "META-INF/container.xml",
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
      R"(<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>)"
      R"(</container>)");
  // The order of this list decides the reading order, since the spine is read from it front to
  // back. Items with in_spine false, such as the style sheet, are listed in the manifest but are
  // not pages to turn to.
  std::vector<Item> items;
  items.push_back({"style", "style.css", "text/css", "", false});
  package.Add("OEBPS/style.css", kStyleSheet);

  // The presence of bytes decides whether there is a cover, not the media type. Any type other
  // than image/png gets the .jpeg extension.
  const bool has_cover = !document.cover.bytes.empty();
  if (has_cover) {
    const std::string ext = document.cover.media_type == "image/png" ? "png" : "jpeg";
    items.push_back(
        {"cover-image", "images/cover." + ext, document.cover.media_type, "cover-image", false});
    package.Add("OEBPS/images/cover." + ext, document.cover.bytes);
    pugi::xml_document xml;
    auto body = Page(xml, document, title, "../style.css");
    auto div = body.append_child("div");
    div.append_attribute("class") = "cover";
    auto img = div.append_child("img");
    // The page lies in text/, so its link must climb one folder to reach the image, while the
    // manifest href of the same file starts at OEBPS/.
    img.append_attribute("src") = ("../images/cover." + ext).c_str();
    img.append_attribute("alt") = Safe(title).c_str();
    items.push_back({"cover", "text/cover.xhtml", "application/xhtml+xml", "", true});
    package.Add("OEBPS/text/cover.xhtml", Serialize(xml));
  }
  {
    pugi::xml_document xml;
    auto body = Page(xml, document, title, "../style.css");
    auto section = body.append_child("section");
    section.append_attribute("epub:type") = "titlepage";
    auto h1 = section.append_child("h1");
    h1.append_attribute("class") = "title";
    h1.text().set(Safe(title).c_str());
    if (!document.subtitle.empty()) {
      auto p = section.append_child("p");
      p.append_attribute("class") = "subtitle";
      p.text().set(Safe(document.subtitle).c_str());
    }
    if (!document.author.empty()) {
      auto p = section.append_child("p");
      p.append_attribute("class") = "author";
      p.text().set(Safe(document.author).c_str());
    }
    items.push_back({"title-page", "text/title.xhtml", "application/xhtml+xml", "", true});
    package.Add("OEBPS/text/title.xhtml", Serialize(xml));
  }

  // Navigation: parts hold the chapters that follow them.
  pugi::xml_document nav_xml;
  // This tree stays open through the division loop, which adds one entry per division, and is
  // serialized after it.
  auto nav_body = Page(nav_xml, document, "Contents", "style.css");
  auto nav = nav_body.append_child("nav");
  nav.append_attribute("epub:type") = "toc";
  nav.append_attribute("id") = "toc";
  nav.append_child("h1").text().set("Contents");
  auto top_list = nav.append_child("ol");
  // A null handle means that no part is open, and chapters then go into the top list.
  pugi::xml_node part_list;
  for (size_t i = 0; i < document.divisions.size(); ++i) {
    const Division& division = document.divisions[i];
    // Numbers start at 1 and count parts and chapters together, so a part followed by two chapters
    // gives division-1 to division-3. The same number goes into the manifest id, and the contents
    // link uses the same file name.
    const std::string name = fmt::format("division-{}.xhtml", i + 1);
    pugi::xml_document xml;
    auto body = Page(xml, document, division.title, "../style.css");
    auto section = body.append_child("section");
    const bool part = division.kind == DivisionKind::kPart;
    section.append_attribute("epub:type") = part ? "part" : "chapter";
    auto h1 = section.append_child("h1");
    h1.append_attribute("class") = part ? "part-title" : "chapter";
    h1.text().set(Safe(division.title).c_str());
    // A new writer for each division, so its first paragraph starts without an indent whatever
    // ended the previous one.
    BodyWriter writer;
    for (const Block& block : division.body) writer.Write(section, block);
    items.push_back(
        {fmt::format("division-{}", i + 1), "text/" + name, "application/xhtml+xml", "", true});
    package.Add("OEBPS/text/" + name, Serialize(xml));

    // A chapter outside any part closes the open one. For Part A, chapter 1 with in_part set and
    // chapter 2 without it, chapter 1 is listed under Part A and chapter 2 at the top level.
    if (!part && !division.in_part) part_list = pugi::xml_node();
    pugi::xml_node list = part || !part_list ? top_list : part_list;
    auto li = list.append_child("li");
    auto a = li.append_child("a");
    a.append_attribute("href") = ("text/" + name).c_str();
    a.text().set(Safe(division.title.empty() ? "Untitled" : division.title).c_str());
    // The part's li receives a nested list at once, before it is known whether chapters will
    // follow.
    if (part) part_list = li.append_child("ol");
  }
  // An ol must hold at least one li: a part without chapters keeps none.
  for (auto found : nav.select_nodes(".//ol[not(li)]"))
    found.node().parent().remove_child(found.node());
  if (!top_list.child("li")) {
    auto a = top_list.append_child("li").append_child("a");
    a.append_attribute("href") = "text/title.xhtml";
    a.text().set(Safe(title).c_str());
  }
  // The "nav" property is how a reading system finds the table of contents. The page stays out of
  // the spine, so it does not appear in the run of the book.
  items.push_back({"nav", "nav.xhtml", "application/xhtml+xml", "nav", false});
  package.Add("OEBPS/nav.xhtml", Serialize(nav_xml));

  // The package document is built last because its manifest needs the finished item list. Its zip
  // name must match the full-path given in container.xml.
  pugi::xml_document opf;
  auto declaration = opf.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto root = opf.append_child("package");
  root.append_attribute("xmlns") = "http://www.idpf.org/2007/opf";
  root.append_attribute("version") = "3.0";
  // This must equal the id of the dc:identifier element below, which is how a reader knows which
  // identifier stands for the book.
  root.append_attribute("unique-identifier") = "book-id";
  root.append_attribute("xml:lang") = Safe(document.language).c_str();
  auto metadata = root.append_child("metadata");
  metadata.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
  auto identifier = metadata.append_child("dc:identifier");
  identifier.append_attribute("id") = "book-id";
  // A document's identifier gets the prefix "urn:uuid:", so it should be a bare UUID. Without one,
  // a fixed name is written, as the element may not be empty.
  identifier.text().set(
      Safe(document.identifier.empty() ? "urn:calamo:untitled" : "urn:uuid:" + document.identifier)
          .c_str());
  metadata.append_child("dc:title").text().set(Safe(title).c_str());
  // The creator is optional in EPUB, so it is left out rather than written empty.
  if (!document.author.empty())
    metadata.append_child("dc:creator").text().set(Safe(document.author).c_str());
  metadata.append_child("dc:language").text().set(Safe(document.language).c_str());
  auto meta = metadata.append_child("meta");
  meta.append_attribute("property") = "dcterms:modified";
  meta.text().set(Safe(modified).c_str());
  if (has_cover) {
    // EPUB 2 readers find the cover by this.
    auto cover = metadata.append_child("meta");
    cover.append_attribute("name") = "cover";
    // This refers to the manifest id of the image, not to "cover", which is the id of the page
    // that shows it.
    cover.append_attribute("content") = "cover-image";
  }
  auto manifest = root.append_child("manifest");
  for (const Item& item : items) {
    auto node = manifest.append_child("item");
    node.append_attribute("id") = item.id.c_str();
    node.append_attribute("href") = item.href.c_str();
    node.append_attribute("media-type") = item.media_type.c_str();
    // An empty properties attribute is not written, as most items have no special role.
    if (!item.properties.empty()) node.append_attribute("properties") = item.properties.c_str();
  }
  auto spine = root.append_child("spine");
  // With a cover and two divisions the order is cover, title-page, division-1, division-2.
  for (const Item& item : items) {
    if (!item.in_spine) continue;
    spine.append_child("itemref").append_attribute("idref") = item.id.c_str();
  }
  package.Add("OEBPS/content.opf", Serialize(opf));
  return package.Finish();
}

}  // namespace calamo::backend::document
