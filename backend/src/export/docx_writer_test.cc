/*
 * Exports a sample book with WriteDocx, unzips the result and queries the XML parts with pugixml.
 * FixtureBook supplies the book for three of the tests, and their exact counts and expected words
 * depend on its content, so a new link, list, colour or centred paragraph there means updating
 * those numbers. One test follows the references between parts, one checks styles and layout
 * values, one hands the file to LibreOffice if it is installed, and the last exports a book with
 * no content.
 */
#include "export/docx_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "export/html_reader.h"
#include "export/test_package.h"

namespace calamo::backend::document {
namespace {

using testing::UnzipMap;

Document FixtureBook() {
  Document d;
  // A hex escape takes in as many hex digits as follow it, so the space after \x01 is what ends
  // it. With the control character dropped the title reads "The Salt Road", which the tests look
  // for.
  d.title = "The Salt\x01 Road";  // a control character XML cannot hold
  d.subtitle = "A Novel";
  d.author = "Ada Quill";
  Division part;
  part.kind = DivisionKind::kPart;
  part.title = "Part One";
  d.divisions.push_back(part);
  Division chapter;
  chapter.title = "Chapter 1";
  // The bytes EF BF BE are U+FFFE in UTF-8, a code point XML 1.0 forbids. The two adjacent ordered
  // lists are there to show that numbering restarts, and the javascript: link to show that a
  // refused target loses its link but keeps its word.
  chapter.body = ReadEditorHtml(
      "<p>First <strong>bold</strong> <em>words</em>\xEF\xBF\xBE here.</p>"
      "<p style=\"text-align: center\">Centred <span style=\"color: #ff0000\">red</span></p>"
      "<h2>Inner heading</h2><blockquote><p>Quoted line</p></blockquote>"
      "<ol><li>one</li><li>two</li></ol><ol><li>again</li></ol><ul><li>dot</li></ul>"
      "<pre><code>code line</code></pre>"
      "<p><a href=\"https://example.org/?a=1&amp;b=2\">site</a> <a href=\"javascript:x()\">bad</a>"
      " H<sub>2</sub>O x<sup>2</sup> <u>under</u> <s>struck</s></p>");
  // The scene break is put in by hand between two separately read pieces of HTML, so "Second
  // scene." directly follows a break and should be styled as an opening paragraph.
  Block scene_break;
  scene_break.kind = BlockKind::kSceneBreak;
  chapter.body.push_back(scene_break);
  for (auto& b : ReadEditorHtml("<p>Second scene.</p>")) chapter.body.push_back(b);
  d.divisions.push_back(chapter);
  Division loose;
  loose.title = "Chapter 2";
  loose.body = ReadEditorHtml("<p>Last words.</p>");
  d.divisions.push_back(loose);
  return d;
}

// A parse error is recorded with EXPECT, so the calling test carries on with whatever was loaded.
// load_buffer works on its own copy of the text, so the returned document does not depend on the
// string passed in.
pugi::xml_document Parse(const std::string& xml) {
  pugi::xml_document doc;
  const auto result = doc.load_buffer(xml.data(), xml.size());
  EXPECT_TRUE(result) << result.description();
  return doc;
}

// The checks Word makes before it opens a package without repair: every part is typed, every
// relationship points at a part that exists, every part is well-formed XML, and every style,
// list and relationship id the body names is defined.
TEST(DocxWriterTest, PackageIsValidAndComplete) {
  auto bytes = WriteDocx(FixtureBook());
  ASSERT_TRUE(bytes) << bytes.error().message;
  auto files = UnzipMap(*bytes);
  ASSERT_TRUE(files.contains("[Content_Types].xml"));

  // A package types its parts in two ways: Default entries go by file extension, Override entries
  // by full part name with a leading slash. Either is enough for a part, so both sets are gathered
  // before the files are walked.
  auto types = Parse(files["[Content_Types].xml"]);
  std::set<std::string> defaults, overrides;
  for (auto d : types.child("Types").children("Default"))
    defaults.insert(d.attribute("Extension").value());
  for (auto o : types.child("Types").children("Override"))
    overrides.insert(o.attribute("PartName").value());
  for (const auto& [name, data] : files) {
    if (name == "[Content_Types].xml") continue;
    // "word/document.xml" gives "xml" and "_rels/.rels" gives "rels". For a name without a dot,
    // rfind returns npos, adding 1 wraps to 0, and the whole name is taken as the extension.
    const std::string ext = name.substr(name.rfind('.') + 1);
    EXPECT_TRUE(overrides.contains("/" + name) || defaults.contains(ext)) << name << " has no type";
    if (ext == "xml" || ext == "rels") Parse(data);
  }
  // The reverse check: an override must not name a part that is absent. substr(1) drops the
  // leading slash, so "/word/styles.xml" is looked up as "word/styles.xml".
  for (const auto& part : overrides) EXPECT_TRUE(files.contains(part.substr(1))) << part;

  // Package-level targets are compared with the zip names unchanged, so they must be written
  // relative to the package root and without a leading slash.
  auto package_rels = Parse(files["_rels/.rels"]);
  for (auto r : package_rels.child("Relationships").children("Relationship"))
    EXPECT_TRUE(files.contains(r.attribute("Target").value())) << r.attribute("Target").value();

  // Targets here are relative to the folder of document.xml, so "styles.xml" is looked up as
  // "word/styles.xml". External targets name no part and are checked for their scheme instead.
  auto rels = Parse(files["word/_rels/document.xml.rels"]);
  std::set<std::string> ids;
  for (auto r : rels.child("Relationships").children("Relationship")) {
    ids.insert(r.attribute("Id").value());
    if (std::string(r.attribute("TargetMode").value()) == "External") {
      EXPECT_TRUE(std::string(r.attribute("Target").value()).starts_with("https://"));
    } else {
      EXPECT_TRUE(files.contains(std::string("word/") + r.attribute("Target").value()));
    }
  }

  auto document = Parse(files["word/document.xml"]);
  auto styles = Parse(files["word/styles.xml"]);
  std::set<std::string> style_ids;
  for (auto s : styles.child("w:styles").children("w:style"))
    style_ids.insert(s.attribute("w:styleId").value());
  // pugixml matches element names with their prefix as written, so these queries rely on the
  // writer using the literal prefix "w:". pStyle names a paragraph's style and rStyle a run's.
  for (const char* path : {"//w:pStyle", "//w:rStyle"}) {
    for (auto found : document.select_nodes(path))
      EXPECT_TRUE(style_ids.contains(found.node().attribute("w:val").value()))
          << found.node().attribute("w:val").value();
  }
  auto numbering = Parse(files["word/numbering.xml"]);
  std::set<std::string> nums;
  for (auto n : numbering.child("w:numbering").children("w:num"))
    nums.insert(n.attribute("w:numId").value());
  // A set, because items of the same list repeat its id. The fixture's two ordered lists and one
  // bulleted list must leave three distinct ids; two would mean the ordered lists continue one
  // count.
  std::set<std::string> used_nums;
  for (auto found : document.select_nodes("//w:numId")) {
    used_nums.insert(found.node().attribute("w:val").value());
    EXPECT_TRUE(nums.contains(found.node().attribute("w:val").value()));
  }
  // The two numbered lists count on their own; the bulleted one shares the bullet list.
  EXPECT_EQ(used_nums.size(), 3u);
  for (auto found : document.select_nodes("//w:hyperlink"))
    EXPECT_TRUE(ids.contains(found.node().attribute("r:id").value()));
  EXPECT_EQ(document.select_nodes("//w:hyperlink").size(), 1u) << "only the https link";
}

TEST(DocxWriterTest, TextStylesAndLayout) {
  auto bytes = WriteDocx(FixtureBook());
  ASSERT_TRUE(bytes);
  auto files = UnzipMap(*bytes);
  auto document = Parse(files["word/document.xml"]);
  const std::string text = testing::TextOf(document, "w:t", "");
  EXPECT_NE(text.find("The Salt Road"), std::string::npos) << "the control character is gone";
  EXPECT_EQ(text.find("\xEF\xBF\xBE"), std::string::npos) << "U+FFFE is gone";
  EXPECT_EQ(text.find('\x01'), std::string::npos);
  EXPECT_NE(text.find("Part One"), std::string::npos);
  EXPECT_NE(text.find("bad"), std::string::npos) << "a refused link keeps its words";
  const auto paragraphs = document.select_nodes("//w:p");
  // Gives the style id of the first paragraph whose joined text contains the words. An empty
  // answer means the paragraph exists but names no style, while "(missing)" means no paragraph
  // matched, so the two failures can be told apart. Search words must not occur in an earlier
  // paragraph.
  auto style_of = [&](std::string_view words) {
    for (auto p : paragraphs) {
      if (testing::TextOf(p.node(), "w:t", "").find(words) != std::string::npos)
        return std::string(p.node().child("w:pPr").child("w:pStyle").attribute("w:val").value());
    }
    return std::string("(missing)");
  };
  EXPECT_EQ(style_of("The Salt"), "Title");
  EXPECT_EQ(style_of("A Novel"), "Subtitle");
  EXPECT_EQ(style_of("Ada Quill"), "Author");
  EXPECT_EQ(style_of("Part One"), "PartTitle");
  EXPECT_EQ(style_of("Chapter 1"), "Heading1");
  EXPECT_EQ(style_of("Chapter 2"), "Heading1");
  EXPECT_EQ(style_of("First"), "FirstParagraph");
  // An ordinary paragraph after the opening one carries no style id and falls back to the
  // document's default.
  EXPECT_EQ(style_of("Centred"), "");
  // The fixture's h2 comes out one level lower, which leaves Heading1 to the chapter titles.
  EXPECT_EQ(style_of("Inner heading"), "Heading3");
  EXPECT_EQ(style_of("Quoted line"), "Quote");
  EXPECT_EQ(style_of("code line"), "Code");
  EXPECT_EQ(style_of("* * *"), "SceneBreak");
  EXPECT_EQ(style_of("Second scene."), "FirstParagraph");
  // This counts direct formatting in the body. Centring that comes from a named style is not seen
  // here, so centring titles or scene breaks directly would raise the count above 1.
  EXPECT_EQ(document.select_nodes("//w:jc[@w:val='center']").size(), 1u);
  EXPECT_EQ(document.select_nodes("//w:color[@w:val='FF0000']").size(), 1u);
  EXPECT_EQ(document.select_nodes("//w:vertAlign[@w:val='subscript']").size(), 1u);
  EXPECT_EQ(document.select_nodes("//w:vertAlign[@w:val='superscript']").size(), 1u);
  EXPECT_FALSE(document.select_nodes("//w:r[w:rPr/w:b]").empty());
  EXPECT_FALSE(document.select_nodes("//w:r[w:rPr/w:i]").empty());
  EXPECT_FALSE(document.select_nodes("//w:r[w:rPr/w:u]").empty());
  EXPECT_FALSE(document.select_nodes("//w:r[w:rPr/w:strike]").empty());

  // Manuscript layout: 12 pt, double spacing, 1-inch margins; chapters start new pages.
  auto styles = Parse(files["word/styles.xml"]);
  // w:sz is in half-points, so 24 is 12 pt. w:line is in 240ths of a line, so 480 is double
  // spacing, and w:pgMar is in twentieths of a point, so 1440 is 72 pt or one inch.
  EXPECT_STREQ(styles.select_node("//w:rPrDefault//w:sz").node().attribute("w:val").value(), "24");
  EXPECT_STREQ(styles.select_node("//w:pPrDefault//w:spacing").node().attribute("w:line").value(),
               "480");
  EXPECT_FALSE(styles.select_nodes("//w:style[@w:styleId='Heading1']//w:pageBreakBefore").empty());
  EXPECT_STREQ(document.select_node("//w:pgMar").node().attribute("w:left").value(), "1440");
  auto core = Parse(files["docProps/core.xml"]);
  EXPECT_STREQ(core.select_node("//dc:creator").node().text().get(), "Ada Quill");
}

// The program used to read DOCX files, when this machine has one: LibreOffice (not a
// dependency of the program, so the check is skipped without it). A private profile keeps the
// user's own LibreOffice settings out of it, and a time limit keeps a hung converter from
// stalling the suite.
std::string LibreOffice() {
  // The first path that exists wins; an empty string tells the caller to skip.
  for (const char* candidate : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice",
                                "/opt/libreoffice/program/soffice"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return {};
}

TEST(DocxWriterTest, LibreOfficeReadsTheExportAsText) {
  const std::string soffice = LibreOffice();
  if (soffice.empty()) {
    GTEST_SKIP() << "LibreOffice (soffice) is not installed: the optional check that a real "
                    "reader opens the DOCX is skipped; the structural checks above still run";
  }
  auto bytes = WriteDocx(FixtureBook());
  ASSERT_TRUE(bytes) << bytes.error().message;
  // The process id keeps test processes running at the same time out of each other's folder.
  // Whatever an earlier process with the same id left there is removed before use.
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                    ("calamo-docx-libreoffice-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "out");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the converter opens the file.
  std::ofstream(dir / "book.docx", std::ios::binary) << *bytes;
  const std::string command =
      "timeout 180 '" + soffice + "' -env:UserInstallation=file://" + (dir / "profile").string() +
      " --headless --norestore --convert-to txt:Text --outdir '" + (dir / "out").string() + "' '" +
      (dir / "book.docx").string() + "' >'" + (dir / "log").string() + "' 2>&1";
  // system waits for the command. If the time limit runs out, timeout exits with a nonzero code,
  // so a hung converter fails the status check below.
  const int status = std::system(command.c_str());
  std::stringstream log, text;
  log << std::ifstream(dir / "log").rdbuf();
  ASSERT_EQ(status, 0) << log.str();
  // A zero exit status is not enough on its own: an "Error" in the log fails the test too.
  EXPECT_EQ(log.str().find("Error"), std::string::npos) << log.str();
  std::ifstream converted(dir / "out" / "book.txt");
  ASSERT_TRUE(converted) << "LibreOffice wrote no text: " << log.str();
  text << converted.rdbuf();
  const std::string words = text.str();
  // Phrases such as "First bold words" and "H2O x2 under struck" span several differently styled
  // runs, so they also show that no space is lost or added where runs meet.
  for (const char* expected :
       {"The Salt Road", "A Novel", "Ada Quill", "Part One", "Chapter 1", "First bold words",
        " here.", "Centred red", "Inner heading", "Quoted line", "one", "again", "code line",
        "site bad", "H2O x2 under struck", "* * *", "Second scene.", "Chapter 2", "Last words."}) {
    EXPECT_NE(words.find(expected), std::string::npos) << expected << " in:\n" << words;
  }
  // A failed ASSERT returns before this line and leaves the folder, with its log, for inspection;
  // failed EXPECTs do not.
  std::filesystem::remove_all(dir);
}

// No divisions, author or cover and an empty title: the export must still succeed and its main
// part must parse.
TEST(DocxWriterTest, EmptyBookStillMakesAValidPackage) {
  Document d;
  d.title = "";
  auto bytes = WriteDocx(d);
  ASSERT_TRUE(bytes);
  auto files = UnzipMap(*bytes);
  EXPECT_TRUE(files.contains("word/document.xml"));
  Parse(files["word/document.xml"]);
}

}  // namespace
}  // namespace calamo::backend::document
