/*
 * Typesets small generated books with WritePdf and reads the PDF back through poppler's command
 * line tools. Book builds the source document, and BodyWords flattens its bodies into a plain list
 * of words. On the other side Save writes the bytes to disk, Poppler extracts the text, and
 * WithoutFurniture and Words reduce it to the same lower-case form. The two lists can then be
 * compared without regard to line breaks, hyphenation or punctuation.
 */
#include "export/pdf_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "export/html_reader.h"

namespace calamo::backend::document {
namespace {

// Runs a poppler tool on `file` and answers what it printed.
std::string Poppler(const std::string& tool, const std::string& file) {
  // pdftotext needs the trailing "-" to print to standard output rather than write a .txt file.
  // The path is quoted for the shell, so it must not contain a single quote.
  const std::string command =
      "/usr/bin/" + tool + " '" + file + "'" + (tool == "pdftotext" ? " -" : "") + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The page furniture (running heads, page numbers, page breaks) taken out of extracted text, so a
// word hyphenated across a page reads whole again.
std::string WithoutFurniture(const std::string& text, const std::set<std::string>& heads) {
  // Blank lines go as well: with them and the heads removed, the two halves of a word split across
  // a page lie on adjacent lines, which Words needs to join them.
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // pdftotext marks a page break with a form feed that sticks to the next page's first line;
    // left in place, it would keep that line from matching a running head.
    line.erase(std::remove(line.begin(), line.end(), '\f'), line.end());
    if (line.empty() || heads.contains(line)) continue;
    if (std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    out += line + "\n";
  }
  return out;
}

// Works in two passes: the first undoes hyphenation, the second splits at whatever is not a letter
// or digit and lowers the case.
std::vector<std::string> Words(std::string text) {
  // A word broken at a line end by hyphenation is joined again ("extra-\nordinary").
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    // A hyphen Pango drew at a soft hyphen extracts as U+00AD, a typed one as '-'.
    if (text.compare(i, 3, "\xC2\xAD\n") == 0) {
      // Together with the loop's own step this skips three bytes: the two of the soft hyphen and
      // the newline.
      i += 2;
      continue;
    }
    // The letter before the hyphen is required, so a dash standing alone at a line end stays. A
    // typed hyphen at a line end is joined too: "well-\nknown" becomes "wellknown".
    if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '\n' && i > 0 &&
        std::isalpha(static_cast<unsigned char>(text[i - 1]))) {
      ++i;
      continue;
    }
    joined += text[i];
  }
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= joined.size(); ++i) {
    // The pass runs one step beyond the text and reads a space there, so the last word is pushed
    // like the others.
    const unsigned char c = i < joined.size() ? joined[i] : ' ';
    if (std::isalnum(c)) {
      word += static_cast<char>(std::tolower(c));
    } else if (c == 0xC2 && i + 1 < joined.size() &&
               static_cast<unsigned char>(joined[i + 1]) == 0xAD) {
      ++i;  // a soft hyphen left in the text is no break between words
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// The long words give the typesetter something to hyphenate; the list's length of 15 matters to
// the stepping in Paragraph.
const char* kWords[] = {
    "the",           "extraordinary", "lighthouse", "keeper", "remembered", "unquestionably",
    "communication", "and",           "silence",    "of",     "wandering",  "constellations",
    "beneath",       "impossible",    "weather"};

// Gives the same text for the same arguments. Stepping by 3 through 15 words visits five of them,
// and the seed picks which: seed 0 takes indices 0, 3, 6, 9, 12 ("the keeper communication of
// beneath"), seed 1 starts at 7 and goes on with 10, 13, 1, 4.
std::string Paragraph(int seed, int length) {
  std::string out = "<p>";
  for (int i = 0; i < length; ++i) {
    if (i) out += ' ';
    out += kWords[(seed * 7 + i * 3) % std::size(kWords)];
  }
  return out + ".</p>";
}

// The part comes first and has no body, so the document holds one division more than `chapters`.
Document Book(int chapters, int paragraphs) {
  Document d;
  d.title = "Salt and Starlight";
  d.subtitle = "A Novel";
  d.author = "Ada Quill";
  Division part;
  part.kind = DivisionKind::kPart;
  part.title = "Part One";
  d.divisions.push_back(part);
  for (int c = 0; c < chapters; ++c) {
    Division chapter;
    chapter.title = "Chapter " + std::to_string(c + 1);
    std::string html;
    // Lengths cycle through 40, 60, 80, 100 and 120 words, so paragraphs meet the page ends at
    // varying places.
    for (int p = 0; p < paragraphs; ++p) html += Paragraph(c * 100 + p, 40 + (p % 5) * 20);
    html +=
        "<blockquote><p>quoted words</p></blockquote><ul><li>listed item</li></ul>"
        "<pre><code>code line</code></pre><h2>inner heading</h2>";
    chapter.body = ReadEditorHtml(html);
    // The scene break is added as a block of its own, with more text after it, so the comparison
    // also covers what follows a break.
    Block scene_break;
    scene_break.kind = BlockKind::kSceneBreak;
    chapter.body.push_back(scene_break);
    for (auto& b : ReadEditorHtml(Paragraph(c, 30))) chapter.body.push_back(b);
    d.divisions.push_back(chapter);
  }
  return d;
}

// Titles are left out: the test strips them from the extracted side too.
std::vector<std::string> BodyWords(const Document& d) {
  std::string text;
  // A std::function, because the lambda calls itself for nested blocks and list items.
  std::function<void(const Block&)> add = [&](const Block& b) {
    // Runs are joined without a space, so a word whose formatting changes midway stays whole; a
    // line break or the end of a block does separate words.
    for (const Run& r : b.runs) text += r.line_break ? " " : r.text;
    text += ' ';
    for (const Block& c : b.children) add(c);
    for (const auto& item : b.items)
      for (const Block& c : item) add(c);
  };
  for (const Division& division : d.divisions)
    for (const Block& b : division.body) add(b);
  return Words(text);
}

class PdfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/pdftotext") ||
        !std::filesystem::exists("/usr/bin/pdffonts"))
      GTEST_SKIP() << "poppler-utils is not installed";
  }
  // The temporary stream is closed at the end of its statement, so the file is complete before a
  // tool opens it. Each call overwrites the same path.
  std::string Save(const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "/calamo-export-test.pdf";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(PdfWriterTest, TypesetBookReadsBackWhole) {
  const Document book = Book(3, 40);
  auto pdf = WritePdf(book);
  ASSERT_TRUE(pdf) << pdf.error().message;
  const std::string file = Save(*pdf);

  const std::string info = Poppler("pdfinfo", file);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")));
  const int pages = std::stoi(m[1]);
  EXPECT_GT(pages, 3 * 4) << "three chapters of forty paragraphs";
  // A PDF point is 1/72 inch: 6 * 72 = 432 and 9 * 72 = 648.
  EXPECT_NE(info.find("432 x 648 pts"), std::string::npos) << "6 x 9 inches";
  EXPECT_NE(info.find("Salt and Starlight"), std::string::npos);

  // Every font is embedded, and the text face is the one we ship.
  const std::string fonts = Poppler("pdffonts", file);
  std::istringstream rows(fonts);
  std::string row;
  int listed = 0;
  bool garamond = false;
  while (std::getline(rows, row)) {
    if (row.starts_with("name") || row.starts_with("----") || row.empty()) continue;
    ++listed;
    garamond = garamond || row.find("EBGaramond") != std::string::npos;
    // The font type may itself contain spaces ("CID TrueType"), so columns can't be counted from
    // the left. From the right the object ID takes two fields, then come uni, sub and emb.
    std::istringstream columns(row.substr(row.find(' ')));
    std::vector<std::string> cells{std::istream_iterator<std::string>(columns), {}};
    // name type [encoding...] emb sub uni object ID: "emb" is the fifth field from the end.
    ASSERT_GE(cells.size(), 5u) << row;
    EXPECT_EQ(cells[cells.size() - 5], "yes") << "not embedded: " << row;
  }
  EXPECT_GT(listed, 0);
  EXPECT_TRUE(garamond) << fonts;

  // The text extracts in reading order: the book's words in order, with nothing lost.
  std::set<std::string> heads = {"Ada Quill", "Salt and Starlight", "Part One", "Contents"};
  for (const Division& division : book.divisions) heads.insert(division.title);
  const auto extracted = Words(WithoutFurniture(Poppler("pdftotext", file), heads));
  const auto expected = BodyWords(book);
  // Checks for a subsequence: extra extracted words, such as contents entries, are passed over,
  // while lost or reordered ones leave `at` short of the end. Expected "the keeper of" against
  // "contents the one keeper of" brings `at` to 3.
  size_t at = 0;
  for (const auto& word : extracted)
    if (at < expected.size() && word == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "missing from word " << at << ": "
                                 << (at < expected.size() ? expected[at] : "");
  // Contents and running heads are there too.
  const std::string text = Poppler("pdftotext", file);
  EXPECT_NE(text.find("Contents"), std::string::npos);
  EXPECT_NE(text.find("Ada Quill"), std::string::npos);
}

TEST_F(PdfWriterTest, LongWordsAreHyphenatedAtLineEnds) {
  Document d;
  d.title = "Hyphens";
  Division chapter;
  chapter.title = "One";
  std::string html;
  for (int p = 0; p < 10; ++p) html += Paragraph(p, 80);
  chapter.body = ReadEditorHtml(html);
  d.divisions.push_back(chapter);
  auto pdf = WritePdf(d);
  ASSERT_TRUE(pdf);
  const std::string text = Poppler("pdftotext", Save(*pdf));
  EXPECT_NE(text.find("\xC2\xAD\n"), std::string::npos) << "no word was hyphenated";
  // Only a lower bound: this text still holds titles, heads and page numbers, which add words.
  EXPECT_EQ(Words(text).size() >= BodyWords(d).size(), true);
}

TEST_F(PdfWriterTest, ControlCharactersAndEmptyBooks) {
  Document d;
  // The title holds a control character and a byte that is not valid UTF-8; neither may make the
  // writer fail.
  d.title = "Odd\x01 \xFF title";
  Division chapter;
  chapter.title = "Empty";
  d.divisions.push_back(chapter);
  auto pdf = WritePdf(d);
  ASSERT_TRUE(pdf);
  EXPECT_TRUE(pdf->starts_with("%PDF-"));
  // No title, author or divisions at all must still give a PDF.
  EXPECT_TRUE(WritePdf(Document{}).has_value());
}

}  // namespace
}  // namespace calamo::backend::document
