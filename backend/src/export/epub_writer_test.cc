/*
 * Checks WriteEpub by unzipping its bytes and querying the XML inside with XPath. Both tests build
 * the same fixture book, so the expected file names, ids and counts follow from the order and
 * nesting of its three divisions. The first test starts at the mimetype entry, follows the
 * container to the package document, and goes on from there to the manifest, spine and navigation.
 * The second looks inside one chapter page, and so also exercises ReadEditorHtml, which builds
 * that chapter's body.
 */
#include "export/epub_writer.h"

#include <gtest/gtest.h>

#include <set>

#include "export/html_reader.h"
#include "export/test_package.h"

namespace calamo::backend::document {
namespace {

// Division order sets the names the tests look for: the part becomes division-1, the chapter
// inside it division-2 and the loose chapter division-3. The title holds a control character that
// XML 1.0 forbids, so it has to be gone from the written title.
Document FixtureBook() {
  Document d;
  d.title = "The Salt\x02 Road";
  d.author = "Ada Quill";
  d.identifier = "11111111-2222-3333-4444-555555555555";
  Division part;
  part.kind = DivisionKind::kPart;
  part.title = "Part One";
  d.divisions.push_back(part);
  Division chapter;
  chapter.title = "Chapter <1> & more";
  chapter.in_part = true;
  // ChapterContent queries for what this markup holds, so a change here has to be matched there.
  chapter.body = ReadEditorHtml(
      "<p>First <strong>bold</strong> <a href=\"https://example.org\">link</a>"
      " <a href=\"javascript:x\">js</a></p><hr><p style=\"text-align:right\">Right</p>"
      "<ol><li>one</li></ol><pre><code>a &lt; b</code></pre>");
  d.divisions.push_back(chapter);
  Division loose;
  loose.title = "Chapter 2";
  d.divisions.push_back(loose);
  return d;
}

// Reports a parse error with EXPECT because gtest's ASSERT macros need a function that returns
// void. A failed parse therefore doesn't end the test, and later queries run on whatever was read.
pugi::xml_document Parse(const std::string& xml) {
  pugi::xml_document doc;
  const auto result = doc.load_buffer(xml.data(), xml.size());
  EXPECT_TRUE(result) << result.description();
  return doc;
}

// What an EPUB checker looks at first: the mimetype file, the container, the package document
// (identifier, modified time, manifest that lists every file and nothing missing, spine), the
// navigation document, and well-formed XHTML content documents.
TEST(EpubWriterTest, PackageStructureIsValid) {
  auto bytes = WriteEpub(FixtureBook(), "2026-12-15T05:00:00Z");
  ASSERT_TRUE(bytes) << bytes.error().message;
  const auto files = testing::Unzip(*bytes);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files[0].first, "mimetype");
  EXPECT_EQ(files[0].second.data, "application/epub+zip");
  EXPECT_TRUE(files[0].second.stored);
  // The mimetype's bytes sit right after its 30-byte local header and its name.
  EXPECT_EQ(bytes->substr(30, 8), "mimetype");
  // The offset is 30 + 8 = 38, which holds only if the entry has no extra field. The 20 bytes are
  // readable here because the entry is stored, not compressed.
  EXPECT_EQ(bytes->substr(38, 20), "application/epub+zip");

  auto map = testing::UnzipMap(*bytes);
  auto container = Parse(map["META-INF/container.xml"]);
  const std::string opf_path =
      container.select_node("//rootfile").node().attribute("full-path").value();
  ASSERT_EQ(opf_path, "OEBPS/content.opf");
  auto opf = Parse(map[opf_path]);
  auto package = opf.child("package");
  EXPECT_STREQ(package.attribute("version").value(), "3.0");
  const std::string id_ref = package.attribute("unique-identifier").value();
  // The package names its identifier element by id, so the lookup follows that reference.
  auto identifier = opf.select_node(("//*[@id='" + id_ref + "']").c_str()).node();
  EXPECT_STREQ(identifier.text().get(), "urn:uuid:11111111-2222-3333-4444-555555555555");
  EXPECT_STREQ(opf.select_node("//meta[@property='dcterms:modified']").node().text().get(),
               "2026-12-15T05:00:00Z");
  // pugixml's XPath compares prefixed names as plain text, so the prefix must be spelled as the
  // writer spells it.
  EXPECT_STREQ(opf.select_node("//dc:title").node().text().get(), "The Salt Road");

  // Two sets for two checks: listed is compared with the archive's entries, ids with the spine's
  // references.
  std::set<std::string> ids, listed;
  int navs = 0;
  for (auto item : package.child("manifest").children("item")) {
    ids.insert(item.attribute("id").value());
    const std::string href = std::string("OEBPS/") + item.attribute("href").value();
    listed.insert(href);
    EXPECT_TRUE(map.contains(href)) << href;
    if (std::string(item.attribute("properties").value()) == "nav") ++navs;
    if (std::string(item.attribute("media-type").value()) == "application/xhtml+xml") {
      auto page = Parse(map[href]);
      EXPECT_STREQ(page.child("html").attribute("xmlns").value(), "http://www.w3.org/1999/xhtml");
    }
  }
  EXPECT_EQ(navs, 1);
  for (const auto& [name, data] : map) {
    // These entries belong to the container or are the package document itself, so the manifest
    // isn't expected to list them.
    if (name == "mimetype" || name.starts_with("META-INF/") || name == opf_path) continue;
    EXPECT_TRUE(listed.contains(name)) << name << " is not in the manifest";
  }
  std::vector<std::string> spine;
  for (auto ref : package.child("spine").children("itemref")) {
    EXPECT_TRUE(ids.contains(ref.attribute("idref").value()));
    spine.push_back(ref.attribute("idref").value());
  }
  EXPECT_EQ(spine,
            (std::vector<std::string>{"title-page", "division-1", "division-2", "division-3"}));

  // The navigation lists the chapters under their part, each link to a file of the book.
  auto nav = Parse(map["OEBPS/nav.xhtml"]);
  auto toc = nav.select_node("//nav[@epub:type='toc']").node();
  ASSERT_TRUE(toc);
  EXPECT_EQ(toc.select_nodes("./ol/li").size(), 2u) << "the part and the chapter outside it";
  EXPECT_EQ(toc.select_nodes("./ol/li/ol/li").size(), 1u) << "the part's chapter";
  for (auto a : toc.select_nodes(".//a"))
    EXPECT_TRUE(map.contains(std::string("OEBPS/") + a.node().attribute("href").value()));
}

TEST(EpubWriterTest, ChapterContent) {
  auto bytes = WriteEpub(FixtureBook());
  ASSERT_TRUE(bytes);
  auto map = testing::UnzipMap(*bytes);
  auto chapter = Parse(map["OEBPS/text/division-2.xhtml"]);
  // The fixture's title has raw angle brackets and an ampersand; getting them back after parsing
  // shows that they were escaped in the page.
  EXPECT_STREQ(chapter.select_node("//h1").node().text().get(), "Chapter <1> & more");
  EXPECT_EQ(chapter.select_nodes("//a").size(), 1u) << "only the https link";
  EXPECT_STREQ(chapter.select_node("//a").node().attribute("href").value(), "https://example.org");
  EXPECT_TRUE(chapter.select_node("//p[@class='scene-break']"));
  EXPECT_TRUE(chapter.select_node("//p[@class='first']/strong"));
  EXPECT_STREQ(chapter.select_node("//p[@style]").node().attribute("style").value(),
               "text-align: right");
  EXPECT_TRUE(chapter.select_node("//ol/li"));
  // The entity is decoded by ReadEditorHtml, escaped again by the writer and decoded here by
  // pugixml.
  EXPECT_STREQ(chapter.select_node("//pre/code").node().text().get(), "a < b");
}

}  // namespace
}  // namespace calamo::backend::document
