/*
 * Feeds small HTML strings to ReadEditorHtml and checks the blocks and runs that come back, then
 * covers the steps before it: SectionHtml, which picks the HTML out of a section's JSON, and
 * TextToHtml, which turns plain text into HTML. The last test chains SectionHtml and
 * ReadEditorHtml as the export does. Expected values for plain text come from a JSON table on
 * disk, so that test needs the source tree at run time.
 */
#include "export/html_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace calamo::backend::document {
namespace {

// A line-break run becomes "\n", so a single string comparison checks both the words and where the
// breaks fall.
std::string TextOf(const std::vector<Run>& runs) {
  std::string out;
  for (const Run& r : runs) out += r.line_break ? "\n" : r.text;
  return out;
}

TEST(HtmlReaderTest, EveryElementOfTheEditorBecomesItsBlock) {
  const auto blocks = ReadEditorHtml(
      "<h2>Heading</h2><p style=\"text-align: center\">Centred</p>"
      "<blockquote><p>Quoted</p></blockquote>"
      "<ul><li><p>One</p><ol><li>Inner</li></ol></li><li>Two</li></ul>"
      "<pre><code>let a = 1;\nlet b = 2;\n</code></pre><hr><p>After</p>");
  // Seven top-level blocks: the quote's paragraph and the inner list count inside their parents.
  // ASSERT stops the test here, before a wrong count would make the indexing below run past the
  // end.
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks[0].kind, BlockKind::kHeading);
  EXPECT_EQ(blocks[0].level, 2);
  EXPECT_EQ(blocks[1].align, Align::kCenter);
  EXPECT_EQ(blocks[2].kind, BlockKind::kQuote);
  EXPECT_EQ(TextOf(blocks[2].children.at(0).runs), "Quoted");
  ASSERT_EQ(blocks[3].kind, BlockKind::kList);
  EXPECT_FALSE(blocks[3].ordered);
  ASSERT_EQ(blocks[3].items.size(), 2u);
  // The first item holds the paragraph "One" and the nested ordered list as two sibling blocks.
  ASSERT_EQ(blocks[3].items[0].size(), 2u);
  EXPECT_TRUE(blocks[3].items[0][1].ordered);
  EXPECT_EQ(TextOf(blocks[3].items[1][0].runs), "Two");
  EXPECT_EQ(blocks[4].kind, BlockKind::kCode);
  // The newline between the code lines stays, while the one just before the closing tag is
  // dropped.
  EXPECT_EQ(TextOf(blocks[4].runs), "let a = 1;\nlet b = 2;");
  EXPECT_EQ(blocks[5].kind, BlockKind::kSceneBreak);
  EXPECT_EQ(TextOf(blocks[6].runs), "After");
}

TEST(HtmlReaderTest, InlineStylesColoursAndLinks) {
  const auto blocks = ReadEditorHtml(
      "<p><strong>b</strong><em>i</em><u>u</u><s>s</s><sub>2</sub><sup>3</sup><code>c</code>"
      "<span style=\"color: rgb(255, 0, 16)\">red</span><span style=\"color:#0a0\">green</span>"
      "<a href=\"https://example.org/x\">web</a><a href=\"javascript:alert(1)\">js</a>"
      "<a href=\"mailto:a@b.c\">mail</a><a href=\"data:text/html,x\">data</a></p>");
  ASSERT_EQ(blocks.size(), 1u);
  const auto& runs = blocks[0].runs;
  // Looks a run up by its exact text, so it also fails when neighbouring styles are merged into
  // one run. The static fallback gives the reference something to refer to after a failure is
  // recorded.
  auto find = [&](std::string_view text) -> const TextStyle& {
    for (const document::Run& r : runs)
      if (r.text == text) return r.style;
    ADD_FAILURE() << "no run " << text;
    static const TextStyle none;
    return none;
  };
  EXPECT_TRUE(find("b").bold);
  EXPECT_TRUE(find("i").italic);
  EXPECT_TRUE(find("u").underline);
  EXPECT_TRUE(find("s").strike);
  EXPECT_EQ(find("2").script, Script::kSub);
  EXPECT_EQ(find("3").script, Script::kSuper);
  EXPECT_TRUE(find("c").code);
  // Both CSS forms end as six upper-case hex digits: 255, 0, 16 gives FF 00 10, and the short #0a0
  // doubles each digit to 00AA00.
  EXPECT_EQ(find("red").color, "FF0010");
  EXPECT_EQ(find("green").color, "00AA00");
  EXPECT_EQ(find("web").link, "https://example.org/x");
  EXPECT_EQ(find("mail").link, "mailto:a@b.c");
  // Other schemes keep their words and lose the link.
  EXPECT_EQ(find("js").link, "");
  EXPECT_EQ(find("data").link, "");
}

TEST(HtmlReaderTest, WhitespaceScriptsAndLooseText) {
  const auto blocks =
      ReadEditorHtml("Loose  text\n here<script>alert(1)</script><p>  a <br> b  </p><p> </p>");
  // Text outside any element forms a block of its own, and the paragraph holding only a space
  // gives none.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(TextOf(blocks[0].runs), "Loose text here");
  EXPECT_EQ(TextOf(blocks[1].runs), "a\nb");
}

TEST(HtmlReaderTest, SectionContentForms) {
  EXPECT_EQ(SectionHtml(nlohmann::json("<p>x</p>")), "<p>x</p>");
  EXPECT_EQ(SectionHtml(nlohmann::json{{"html", "<p>y</p>"}}), "<p>y</p>");
  EXPECT_EQ(SectionHtml(nlohmann::json{{"text", "one <two>\n\nthree"}}),
            "<p>one &lt;two&gt;</p><p>three</p>");
  // An "html" that is not a string is passed over, and "text" is used instead.
  EXPECT_EQ(SectionHtml(nlohmann::json{{"html", 3}, {"text", "t"}}), "<p>t</p>");
  EXPECT_EQ(SectionHtml(nlohmann::json::object()), "");
  EXPECT_EQ(SectionHtml(nlohmann::json()), "");
}

// The interface converts {text} with the same table of cases, so an export shows a text
// section with the paragraphs the editor shows.
std::filesystem::path TextCasesFile() {
  // An unset or empty variable falls back to the folder of this source file as the compiler
  // recorded it.
  const char* root = std::getenv("CALAMO_SOURCE_DIR");
  const std::filesystem::path dir = root && *root
                                        ? std::filesystem::path(root) / "backend" / "src" / "export"
                                        : std::filesystem::path(__FILE__).parent_path();
  return dir / "testdata" / "text_to_html_cases.json";
}

TEST(HtmlReaderTest, TextBecomesParagraphsAsInTheEditor) {
  std::ifstream in(TextCasesFile());
  ASSERT_TRUE(in) << TextCasesFile();
  const auto cases = nlohmann::json::parse(in);
  // Keeps the loop below from passing without testing anything if the table is emptied or cut
  // short.
  ASSERT_GT(cases.size(), 5u);
  for (const auto& c : cases) {
    EXPECT_EQ(TextToHtml(c.at("text").get<std::string>()), c.at("html").get<std::string>())
        << c.at("why").get<std::string>();
  }
}

TEST(HtmlReaderTest, TextSectionKeepsLinesOfAParagraphTogether) {
  // Regression: each line of a {text} section used to become a paragraph of its own.
  const auto blocks =
      ReadEditorHtml(SectionHtml(nlohmann::json{{"text", "Roses are red,\nviolets blue.\n\nEnd"}}));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(TextOf(blocks[0].runs), "Roses are red,\nviolets blue.");
  EXPECT_EQ(TextOf(blocks[1].runs), "End");
}

}  // namespace
}  // namespace calamo::backend::document
