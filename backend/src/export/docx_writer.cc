/*
 * Turns a Document into the bytes of a Word .docx file, a zip of XML parts. Build writes the title
 * page, then walks the divisions, appending paragraphs to one w:body tree; after that it produces
 * the other parts and packs them all. The body has to come first, because writing it collects the
 * ordered-list numbers and link addresses that the numbering and relationships parts list
 * afterwards. Parts refer to one another by plain strings (style ids, numbering ids, rId names,
 * part paths), so a change to one on either side needs the same change on the other.
 */
#include "export/docx_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <pugixml.hpp>
#include <sstream>

#include "export/zip_package.h"

namespace calamo::backend::document {
namespace {

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Namespace of the .rels files themselves. kOfficeRel below is different: it is a prefix, with its
// closing slash, to which a relationship type such as "styles" is appended.
constexpr const char* kRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kOfficeRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// DrawingML measures in EMU, 914400 to the inch. The rest of the body and the styles use
// twentieths of a point, 1440 to the inch.
constexpr int kEmuPerInch = 914400;

// Writes the tree with no indentation or added line breaks, so no stray whitespace gets into the
// parts. The no_escapes flag is multiplied by 0 and adds nothing, so pugixml still escapes
// characters such as & and < in text and attributes.
std::string Serialize(const pugi::xml_document& xml) {
  std::ostringstream out;
  xml.save(out, "", pugi::format_raw | pugi::format_no_escapes * 0, pugi::encoding_utf8);
  return out.str();
}

// Starts a part with its XML declaration; the caller then appends the single root element after
// it.
pugi::xml_document NewXml() {
  pugi::xml_document xml;
  auto declaration = xml.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  declaration.append_attribute("standalone") = "yes";
  return xml;
}

// Appends <name w:val="value"/>.
pugi::xml_node Val(pugi::xml_node parent, const char* name, std::string_view value) {
  auto node = parent.append_child(name);
  // The string_view need not end in a null, which pugixml's setter requires, hence the temporary
  // std::string. pugixml copies the value, so the temporary may die at the end of the line.
  node.append_attribute("w:val") = std::string(value).c_str();
  return node;
}

// Holds the state of one export: where to append, whether the next paragraph opens a passage, and
// the numbers and links handed out so far. That state only grows and Build does not reset it, so
// one builder serves one document.
class DocxBuilder {
 public:
  // Keeps a reference, not a copy, so the Document must outlive the builder.
  explicit DocxBuilder(const Document& document) : document_(document) {}

  // The package is filled only once the body tree is complete: Numbering reads ordered_nums_ and
  // DocumentRelationships reads links_, and both grow while blocks are written.
  Result<std::string> Build() {
    pugi::xml_document xml = NewXml();
    auto root = xml.append_child("w:document");
    root.append_attribute("xmlns:w") = kW;
    root.append_attribute("xmlns:r") = kR;
    root.append_attribute("xmlns:wp") =
        "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
    root.append_attribute("xmlns:a") = "http://schemas.openxmlformats.org/drawingml/2006/main";
    root.append_attribute("xmlns:pic") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    body_ = root.append_child("w:body");

    TitlePage();
    for (const Division& division : document_.divisions) {
      // No page break is written here: the PartTitle and Heading1 styles both carry
      // pageBreakBefore and centre their text, which is why kStart is passed. A division with an
      // empty title still gets its paragraph, and so still starts a page.
      Paragraph(division.kind == DivisionKind::kPart ? "PartTitle" : "Heading1", Align::kStart,
                {Run{.text = division.title, .style = {}, .line_break = false}});
      first_after_break_ = true;
      for (const Block& block : division.body) WriteBlock(block, 0);
    }
    // The section properties have to be the last child of w:body, so nothing may be appended to
    // the body after this call.
    SectionProperties();

    ZipPackage package;
    package.Add("[Content_Types].xml", ContentTypes());
    package.Add("_rels/.rels", PackageRelationships());
    package.Add("docProps/core.xml", CoreProperties());
    package.Add("docProps/app.xml", AppProperties());
    package.Add("word/document.xml", Serialize(xml));
    package.Add("word/styles.xml", Styles());
    package.Add("word/settings.xml", Settings());
    package.Add("word/numbering.xml", Numbering());
    package.Add("word/_rels/document.xml.rels", DocumentRelationships());
    // The condition must be the same HasCover test that guards the drawing, the content type and
    // the rIdCover relationship. If they disagreed, the document would point at a part that is not
    // in the package.
    if (HasCover()) package.Add("word/media/" + CoverName(), document_.cover.bytes);
    return package.Finish();
  }

 private:
  // Bytes alone are not enough: Drawing divides by the width and the height, so a zero or negative
  // size counts as no cover.
  bool HasCover() const {
    return !document_.cover.bytes.empty() && document_.cover.width > 0 &&
           document_.cover.height > 0;
  }
  // The extension chosen here must agree with the Default entry in ContentTypes, which makes the
  // same test on media_type.
  std::string CoverName() const {
    return document_.cover.media_type == "image/png" ? "cover.png" : "cover.jpeg";
  }

  // Writes the optional cover, then the title, then subtitle and author when they are not empty.
  // The title paragraph is written even for an empty title. No break follows, since the first
  // division's style opens a new page.
  void TitlePage() {
    if (HasCover()) {
      auto p = body_.append_child("w:p");
      auto ppr = p.append_child("w:pPr");
      Val(ppr, "w:pStyle", "CoverImage");
      Drawing(p.append_child("w:r"));
    }
    Paragraph("Title", Align::kCenter, {Run{.text = document_.title, .style = {}}});
    if (!document_.subtitle.empty())
      Paragraph("Subtitle", Align::kCenter, {Run{.text = document_.subtitle, .style = {}}});
    if (!document_.author.empty())
      Paragraph("Author", Align::kCenter, {Run{.text = document_.author, .style = {}}});
  }

  void Drawing(pugi::xml_node run) {
    // The cover fits a 4 x 6 inch box on the title page, keeping its proportions.
    const double scale = std::min(4.0 * kEmuPerInch / document_.cover.width,
                                  6.0 * kEmuPerInch / document_.cover.height);
    const auto cx = static_cast<long long>(document_.cover.width * scale);
    const auto cy = static_cast<long long>(document_.cover.height * scale);
    auto inline_node = run.append_child("w:drawing").append_child("wp:inline");
    for (const char* a : {"distT", "distB", "distL", "distR"})
      inline_node.append_attribute(a) = "0";
    // The size is given twice, here for the space kept in the line and in a:ext below for the
    // picture itself; both must hold the same cx and cy.
    auto extent = inline_node.append_child("wp:extent");
    extent.append_attribute("cx") = cx;
    extent.append_attribute("cy") = cy;
    auto doc_pr = inline_node.append_child("wp:docPr");
    doc_pr.append_attribute("id") = 1;
    doc_pr.append_attribute("name") = "Cover";
    // The book's title serves as the image's alternative text.
    doc_pr.append_attribute("descr") = XmlSafeText(document_.title).c_str();
    auto graphic = inline_node.append_child("a:graphic");
    auto data = graphic.append_child("a:graphicData");
    data.append_attribute("uri") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    auto pic = data.append_child("pic:pic");
    auto nv = pic.append_child("pic:nvPicPr");
    auto c_nv = nv.append_child("pic:cNvPr");
    c_nv.append_attribute("id") = 0;
    c_nv.append_attribute("name") = CoverName().c_str();
    nv.append_child("pic:cNvPicPr");
    auto fill = pic.append_child("pic:blipFill");
    // Must match the id that DocumentRelationships gives the cover image.
    fill.append_child("a:blip").append_attribute("r:embed") = "rIdCover";
    fill.append_child("a:stretch").append_child("a:fillRect");
    auto sp = pic.append_child("pic:spPr");
    auto xfrm = sp.append_child("a:xfrm");
    auto off = xfrm.append_child("a:off");
    off.append_attribute("x") = 0;
    off.append_attribute("y") = 0;
    auto ext = xfrm.append_child("a:ext");
    ext.append_attribute("cx") = cx;
    ext.append_attribute("cy") = cy;
    auto geometry = sp.append_child("a:prstGeom");
    geometry.append_attribute("prst") = "rect";
    geometry.append_child("a:avLst");
  }

  // Writes one block and keeps first_after_break_ up to date for the next one. Quotes and lists
  // recurse; quote_depth counts the quotes around the block and is 0 at the top of a division.
  void WriteBlock(const Block& block, int quote_depth) {
    switch (block.kind) {
      case BlockKind::kParagraph:
        // The opening paragraph of a passage is set flush left through FirstParagraph; later ones
        // pass an empty style and fall back to Normal, which indents the first line by 720 (half
        // an inch).
        Paragraph(first_after_break_ ? "FirstParagraph" : "", block.align, block.runs, quote_depth);
        first_after_break_ = false;
        return;
      case BlockKind::kHeading:
        // The chapter's own title is Heading 1; headings inside its text sit one level below.
        Paragraph(fmt::format("Heading{}", std::clamp(block.level + 1, 2, 6)), block.align,
                  block.runs, quote_depth);
        first_after_break_ = true;
        return;
      case BlockKind::kSceneBreak:
        Paragraph("SceneBreak", Align::kCenter, {Run{.text = "* * *", .style = {}}});
        first_after_break_ = true;
        return;
      case BlockKind::kCode:
        Paragraph("Code", Align::kStart, block.runs, quote_depth);
        // The flag is left as it was, so code right after a chapter title does not use up the
        // flush-left paragraph that follows.
        return;
      case BlockKind::kQuote:
        for (const Block& child : block.children) WriteBlock(child, quote_depth + 1);
        // Text after a quote, and after a list below, counts as a continuation and gets the normal
        // first-line indent.
        first_after_break_ = false;
        return;
      case BlockKind::kList:
        List(block, 0, quote_depth);
        first_after_break_ = false;
        return;
    }
  }

  // Writes a list as flat paragraphs, since WordprocessingML has no list element: membership is
  // only a numbering id and a level on the paragraph. Nested lists recurse one level deeper;
  // blocks other than lists and quotes come out as ListParagraph, whatever their kind.
  void List(const Block& list, int level, int quote_depth) {
    // All bulleted lists share number 1, as bullets have no count to restart. Ordered lists take
    // 2, 3 and so on from next_num_id_.
    int num_id = 1;  // bullets
    if (list.ordered) {
      // Each numbered list counts from 1 on its own.
      num_id = next_num_id_++;
      // Numbering later writes one w:num for each id recorded here; an id used in the body but not
      // recorded would have no definition.
      ordered_nums_.push_back(num_id);
    }
    for (const auto& item : list.items) {
      bool first = true;
      for (const Block& block : item) {
        if (block.kind == BlockKind::kList) {
          // Numbering defines levels 0 to 8, so deeper nesting stays at 8. The flag first is not
          // touched: a paragraph after a nested list that opens the item still gets the marker.
          List(block, std::min(level + 1, 8), quote_depth);
          continue;
        }
        if (block.kind == BlockKind::kQuote) {
          WriteBlock(block, quote_depth + 1);
          continue;
        }
        auto p = Paragraph("ListParagraph", block.align, block.runs, quote_depth);
        // Only the first paragraph of an item carries the marker. Numbering the later ones too
        // would make an item of two paragraphs show as two items.
        if (first) {
          auto ppr = p.child("w:pPr");
          // The schema fixes the order inside w:pPr: w:numPr comes after w:pStyle but before w:ind
          // and w:jc, which Paragraph may have added already. Appending it at the end would break
          // that order. The w:pStyle is sure to be there, as the style passed is not empty.
          auto num = ppr.insert_child_after("w:numPr", ppr.child("w:pStyle"));
          Val(num, "w:ilvl", std::to_string(level));
          Val(num, "w:numId", std::to_string(num_id));
          first = false;
        }
      }
    }
  }

  // Appends a paragraph to the body and returns its node, a handle into the tree, so that List can
  // still add numbering to it. Properties are written in schema order: style, indent, alignment.
  pugi::xml_node Paragraph(std::string_view style, Align align, const std::vector<Run>& runs,
                           int quote_depth = 0) {
    auto p = body_.append_child("w:p");
    auto ppr = p.append_child("w:pPr");
    // Only plain paragraphs turn into Quote; a heading, code or list paragraph inside a quote
    // keeps its own style.
    if (quote_depth > 0 && (style.empty() || style == "FirstParagraph")) style = "Quote";
    if (!style.empty()) Val(ppr, "w:pStyle", style);
    // The Quote style itself indents by 720, so only deeper levels need a direct indent: depth 2
    // gives 1440, depth 3 gives 2160.
    if (quote_depth > 1) {
      auto ind = ppr.append_child("w:ind");
      ind.append_attribute("w:left") = 720 * quote_depth;
    }
    // Start alignment is left to the style, which is how titles stay centred. The four styles
    // named here are centred by definition, so a direct w:jc would be redundant.
    if (align != Align::kStart && style != "SceneBreak" && style != "Title" &&
        style != "Subtitle" && style != "Author") {
      Val(ppr, "w:jc",
          align == Align::kCenter ? "center"
          : align == Align::kEnd  ? "right"
                                  : "both");
    }
    for (const Run& run : runs) WriteRun(p, run);
    return p;
  }

  // Writes one run of uniformly styled text, or a line break. Word attaches a link to an element
  // around the run, so a linked run goes inside its own w:hyperlink.
  void WriteRun(pugi::xml_node paragraph, const Run& run) {
    pugi::xml_node parent = paragraph;
    if (!run.style.link.empty()) {
      parent = paragraph.append_child("w:hyperlink");
      parent.append_attribute("r:id") = LinkId(run.style.link).c_str();
      parent.append_attribute("w:history") = "1";
    }
    auto r = parent.append_child("w:r");
    const TextStyle& s = run.style;
    // A run can name one character style, and the link's wins over the code one. The properties
    // below follow the order the schema asks for (b, i, strike, color, u, vertAlign), so a new one
    // has to go in at its proper place.
    auto rpr = r.append_child("w:rPr");
    if (!s.link.empty())
      Val(rpr, "w:rStyle", "Hyperlink");
    else if (s.code)
      Val(rpr, "w:rStyle", "CodeChar");
    if (s.bold) rpr.append_child("w:b");
    if (s.italic) rpr.append_child("w:i");
    if (s.strike) rpr.append_child("w:strike");
    if (!s.color.empty()) Val(rpr, "w:color", s.color);
    if (s.underline) Val(rpr, "w:u", "single");
    if (s.script != Script::kNormal)
      Val(rpr, "w:vertAlign", s.script == Script::kSuper ? "superscript" : "subscript");
    // Drops the properties element again when no formatting was added to it.
    if (!rpr.first_child()) r.remove_child(rpr);
    if (run.line_break) {
      r.append_child("w:br");
      return;
    }
    std::string text = XmlSafeText(run.text);
    // A tab or line end inside a run is a space here (the reader keeps line breaks as runs).
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    auto t = r.append_child("w:t");
    // Without this Word drops spaces at the ends of the text, and words would run together where
    // the style changes, as in "a " followed by a bold "b".
    t.append_attribute("xml:space") = "preserve";
    t.text().set(text.c_str());
  }

  // Returns the relationship id of an address, adding it on first use. Ids count from 1 by
  // position: the first address is rIdLink1, and using it again returns rIdLink1.
  // DocumentRelationships rebuilds the ids from the same positions, so links_ must not be
  // reordered or trimmed.
  std::string LinkId(const std::string& address) {
    for (size_t i = 0; i < links_.size(); ++i)
      if (links_[i] == address) return fmt::format("rIdLink{}", i + 1);
    links_.push_back(address);
    return fmt::format("rIdLink{}", links_.size());
  }

  void SectionProperties() {
    auto sect = body_.append_child("w:sectPr");
    auto size = sect.append_child("w:pgSz");
    size.append_attribute("w:w") = 12240;  // 8.5 x 11 in, in twentieths of a point
    size.append_attribute("w:h") = 15840;
    auto margin = sect.append_child("w:pgMar");
    // 1440 is one inch on each side; the header and footer distances below are half an inch.
    for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"})
      margin.append_attribute(side) = 1440;
    margin.append_attribute("w:header") = 720;
    margin.append_attribute("w:footer") = 720;
    margin.append_attribute("w:gutter") = 0;
    sect.append_child("w:titlePg");
  }

  // Declares the media type of the parts: by file extension for relationships and the cover, by
  // full path for the named XML parts. A new part in Build needs an entry here as well, or Word
  // may report the file as damaged.
  std::string ContentTypes() const {
    pugi::xml_document xml = NewXml();
    auto types = xml.append_child("Types");
    types.append_attribute("xmlns") =
        "http://schemas.openxmlformats.org/package/2006/content-types";
    auto add_default = [&](const char* ext, const char* type) {
      auto d = types.append_child("Default");
      d.append_attribute("Extension") = ext;
      d.append_attribute("ContentType") = type;
    };
    add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
    add_default("xml", "application/xml");
    if (HasCover()) {
      add_default(document_.cover.media_type == "image/png" ? "png" : "jpeg",
                  document_.cover.media_type.c_str());
    }
    auto add_override = [&](const char* part, const char* type) {
      auto o = types.append_child("Override");
      o.append_attribute("PartName") = part;
      o.append_attribute("ContentType") = type;
    };
    constexpr const char* kWml = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    add_override("/word/document.xml", (std::string(kWml) + "document.main+xml").c_str());
    add_override("/word/styles.xml", (std::string(kWml) + "styles+xml").c_str());
    add_override("/word/settings.xml", (std::string(kWml) + "settings+xml").c_str());
    add_override("/word/numbering.xml", (std::string(kWml) + "numbering+xml").c_str());
    add_override("/docProps/core.xml",
                 "application/vnd.openxmlformats-package.core-properties+xml");
    add_override("/docProps/app.xml",
                 "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    return Serialize(xml);
  }

  // The package's entry point: a reader finds the main document through the officeDocument
  // relationship, not by its path.
  static std::string PackageRelationships() {
    pugi::xml_document xml = NewXml();
    auto rels = xml.append_child("Relationships");
    rels.append_attribute("xmlns") = kRelationships;
    auto add = [&](const char* id, std::string type, const char* target) {
      auto r = rels.append_child("Relationship");
      r.append_attribute("Id") = id;
      r.append_attribute("Type") = type.c_str();
      r.append_attribute("Target") = target;
    };
    add("rId1", std::string(kOfficeRel) + "officeDocument", "word/document.xml");
    // Core properties belong to the packaging standard, so the type is spelt out in full instead
    // of being built from kOfficeRel.
    add("rId2",
        "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
        "docProps/core.xml");
    add("rId3", std::string(kOfficeRel) + "extended-properties", "docProps/app.xml");
    return Serialize(xml);
  }

  std::string DocumentRelationships() const {
    pugi::xml_document xml = NewXml();
    auto rels = xml.append_child("Relationships");
    rels.append_attribute("xmlns") = kRelationships;
    // Targets are relative to word/, so "media/cover.png" means word/media/cover.png. Links are
    // marked External; without that a reader would look for the address as a part inside the
    // package.
    auto add = [&](const std::string& id, const std::string& type, const std::string& target,
                   bool external) {
      auto r = rels.append_child("Relationship");
      r.append_attribute("Id") = id.c_str();
      r.append_attribute("Type") = (std::string(kOfficeRel) + type).c_str();
      r.append_attribute("Target") = XmlSafeText(target).c_str();
      if (external) r.append_attribute("TargetMode") = "External";
    };
    add("rIdStyles", "styles", "styles.xml", false);
    add("rIdSettings", "settings", "settings.xml", false);
    add("rIdNumbering", "numbering", "numbering.xml", false);
    if (HasCover()) add("rIdCover", "image", "media/" + CoverName(), false);
    for (size_t i = 0; i < links_.size(); ++i)
      add(fmt::format("rIdLink{}", i + 1), "hyperlink", links_[i], true);
    return Serialize(xml);
  }

  std::string CoreProperties() const {
    pugi::xml_document xml = NewXml();
    auto core = xml.append_child("cp:coreProperties");
    core.append_attribute("xmlns:cp") =
        "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
    core.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
    core.append_attribute("xmlns:dcterms") = "http://purl.org/dc/terms/";
    core.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    core.append_child("dc:title").text().set(XmlSafeText(document_.title).c_str());
    // An unknown author leaves the element out instead of writing an empty one.
    if (!document_.author.empty())
      core.append_child("dc:creator").text().set(XmlSafeText(document_.author).c_str());
    core.append_child("dc:language").text().set(XmlSafeText(document_.language).c_str());
    return Serialize(xml);
  }

  static std::string AppProperties() {
    pugi::xml_document xml = NewXml();
    auto props = xml.append_child("Properties");
    props.append_attribute("xmlns") =
        "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
    props.append_child("Application").text().set("Calamo");
    return Serialize(xml);
  }

  static std::string Settings() {
    pugi::xml_document xml = NewXml();
    auto settings = xml.append_child("w:settings");
    settings.append_attribute("xmlns:w") = kW;
    Val(settings, "w:defaultTabStop", "720");
    Val(settings, "w:characterSpacingControl", "doNotCompress");
    auto compat = settings.append_child("w:compat");
    auto setting = compat.append_child("w:compatSetting");
    // Mode 15 selects the layout rules of Word 2013 and later; without the setting Word opens the
    // file in compatibility mode.
    setting.append_attribute("w:name") = "compatibilityMode";
    setting.append_attribute("w:uri") = "http://schemas.microsoft.com/office/word";
    setting.append_attribute("w:val") = "15";
    return Serialize(xml);
  }

  // Defines two templates, 0 for bullets and 1 for decimals, and then the concrete numbers that
  // paragraphs refer to. The schema wants all w:abstractNum elements before the first w:num.
  std::string Numbering() const {
    pugi::xml_document xml = NewXml();
    auto numbering = xml.append_child("w:numbering");
    numbering.append_attribute("xmlns:w") = kW;
    static constexpr const char* kBullets[] = {"\u2022", "\u25E6", "\u25AA"};
    for (int abstract = 0; abstract < 2; ++abstract) {
      auto a = numbering.append_child("w:abstractNum");
      a.append_attribute("w:abstractNumId") = abstract;
      Val(a, "w:multiLevelType", "hybridMultilevel");
      for (int level = 0; level < 9; ++level) {
        auto lvl = a.append_child("w:lvl");
        lvl.append_attribute("w:ilvl") = level;
        Val(lvl, "w:start", "1");
        Val(lvl, "w:numFmt", abstract == 0 ? "bullet" : "decimal");
        // Bullets repeat every three levels. For decimals "%1." stands for the counter of level 0,
        // so level 1 gets "%2." and shows only its own count, not "1.1.".
        Val(lvl, "w:lvlText",
            abstract == 0 ? std::string(kBullets[level % 3]) : fmt::format("%{}.", level + 1));
        Val(lvl, "w:lvlJc", "left");
        auto ind = lvl.append_child("w:pPr").append_child("w:ind");
        // Level 0 puts its text at 720 and level 2 at 2160; the hanging 360 sets the marker a
        // quarter inch to the left of the text.
        ind.append_attribute("w:left") = 720 * (level + 1);
        ind.append_attribute("w:hanging") = 360;
      }
    }
    auto num = [&](int id, int abstract, bool restart) {
      auto n = numbering.append_child("w:num");
      n.append_attribute("w:numId") = id;
      Val(n, "w:abstractNumId", std::to_string(abstract));
      // The ordered lists share template 1, and Word would carry the count on from one to the
      // next. Overriding the start on all nine levels makes a list begin at 1 at whatever depth it
      // sits.
      if (restart) {
        for (int level = 0; level < 9; ++level) {
          auto o = n.append_child("w:lvlOverride");
          o.append_attribute("w:ilvl") = level;
          Val(o, "w:startOverride", "1");
        }
      }
    };
    num(1, 0, false);
    for (int id : ordered_nums_) num(id, 1, true);
    return Serialize(xml);
  }

  // The style ids here are the strings that Paragraph and WriteRun pass, so renaming one means
  // changing both. The text goes into the package as it stands, without pugixml, so edits must
  // keep it well formed. Font sizes are in half-points: 24 is 12 pt.
  static std::string Styles() {
    // Manuscript layout: Times New Roman 12 pt (LibreOffice shows a metric twin), double spaced
    // (line 480 = 2 x 240), half-inch first-line indent; headings and breaks unindented.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
           R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="Times New Roman" w:cs="Times New Roman"/><w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="en-US"/></w:rPr></w:rPrDefault>)"
           R"(<w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="480" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
           R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/><w:pPr><w:widowControl/><w:ind w:firstLine="720"/></w:pPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="FirstParagraph"><w:name w:val="First Paragraph"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:firstLine="0"/></w:pPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Subtitle"/><w:qFormat/><w:pPr><w:spacing w:before="2880" w:after="240"/><w:ind w:firstLine="0"/><w:jc w:val="center"/><w:outlineLvl w:val="9"/></w:pPr><w:rPr><w:b/><w:sz w:val="48"/><w:szCs w:val="48"/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Subtitle"><w:name w:val="Subtitle"/><w:basedOn w:val="Normal"/><w:next w:val="Author"/><w:qFormat/><w:pPr><w:spacing w:after="240"/><w:ind w:firstLine="0"/><w:jc w:val="center"/></w:pPr><w:rPr><w:i/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:customStyle="1" w:styleId="Author"><w:name w:val="Author"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:before="480"/><w:ind w:firstLine="0"/><w:jc w:val="center"/></w:pPr><w:rPr><w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:customStyle="1" w:styleId="CoverImage"><w:name w:val="Cover Image"/><w:basedOn w:val="Normal"/><w:pPr><w:spacing w:line="240" w:lineRule="auto" w:after="240"/><w:ind w:firstLine="0"/><w:jc w:val="center"/></w:pPr></w:style>)"
           R"(<w:style w:type="paragraph" w:customStyle="1" w:styleId="PartTitle"><w:name w:val="Part Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:pageBreakBefore/><w:spacing w:before="2880" w:after="480"/><w:ind w:firstLine="0"/><w:jc w:val="center"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:caps/><w:sz w:val="36"/><w:szCs w:val="36"/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:pageBreakBefore/><w:spacing w:before="1440" w:after="480"/><w:ind w:firstLine="0"/><w:jc w:val="center"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before="240"/><w:ind w:firstLine="0"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before="240"/><w:ind w:firstLine="0"/><w:outlineLvl w:val="2"/></w:pPr><w:rPr><w:b/><w:sz w:val="26"/><w:szCs w:val="26"/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Heading4"><w:name w:val="heading 4"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:ind w:firstLine="0"/><w:outlineLvl w:val="3"/></w:pPr><w:rPr><w:b/><w:i/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Heading5"><w:name w:val="heading 5"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:ind w:firstLine="0"/><w:outlineLvl w:val="4"/></w:pPr><w:rPr><w:i/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Heading6"><w:name w:val="heading 6"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:ind w:firstLine="0"/><w:outlineLvl w:val="5"/></w:pPr><w:rPr><w:smallCaps/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:customStyle="1" w:styleId="SceneBreak"><w:name w:val="Scene Break"/><w:basedOn w:val="Normal"/><w:next w:val="FirstParagraph"/><w:qFormat/><w:pPr><w:keepNext/><w:ind w:firstLine="0"/><w:jc w:val="center"/></w:pPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="Quote"><w:name w:val="Quote"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:left="720" w:right="720" w:firstLine="0"/></w:pPr><w:rPr><w:i/></w:rPr></w:style>)"
           R"(<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:left="720" w:firstLine="0"/></w:pPr></w:style>)"
           R"(<w:style w:type="paragraph" w:customStyle="1" w:styleId="Code"><w:name w:val="Code"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:line="240" w:lineRule="auto" w:before="120" w:after="120"/><w:ind w:left="360" w:firstLine="0"/></w:pPr><w:rPr><w:rFonts w:ascii="Courier New" w:hAnsi="Courier New" w:cs="Courier New"/><w:sz w:val="20"/><w:szCs w:val="20"/></w:rPr></w:style>)"
           R"(<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont"><w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/></w:style>)"
           R"(<w:style w:type="character" w:customStyle="1" w:styleId="CodeChar"><w:name w:val="Code Char"/><w:basedOn w:val="DefaultParagraphFont"/><w:rPr><w:rFonts w:ascii="Courier New" w:hAnsi="Courier New" w:cs="Courier New"/><w:sz w:val="20"/></w:rPr></w:style>)"
           R"(<w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/><w:basedOn w:val="DefaultParagraphFont"/><w:rPr><w:color w:val="0563C1"/><w:u w:val="single"/></w:rPr></w:style>)"
           R"(</w:styles>)";
  }

  const Document& document_;
  // A handle into the tree that is local to Build, so it is valid only while Build runs.
  pugi::xml_node body_;
  // True when the next plain paragraph opens a passage: after a division title, a heading or a
  // scene break.
  bool first_after_break_ = true;
  // Starts at 2 because 1 is the shared bullet number.
  int next_num_id_ = 2;
  std::vector<int> ordered_nums_;
  // Distinct link addresses in order of first use; the position plus one is the number in the id.
  std::vector<std::string> links_;
};

}  // namespace

// A new builder for each call, so list numbers and link ids start afresh. The Document is only
// read, and only until the call returns.
Result<std::string> WriteDocx(const Document& document) { return DocxBuilder(document).Build(); }

}  // namespace calamo::backend::document
