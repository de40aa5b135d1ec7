#include "planner/planner_export.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <pugixml.hpp>

#include "export/test_package.h"

namespace calamo::backend::planner {
namespace {

using document::BlockKind;
using document::Division;
using document::DivisionKind;
using document::Document;
using nlohmann::json;

// Has the shape of a uuid, because a malformed id is refused with 400 before access matters.
constexpr char kBook[] = "11111111-2222-3333-4444-555555555555";

// A book's plan as the REST API answers it: the owner is "owner"; "co", "ed" and "view"
// collaborate. Planning rows reach only the owner and the co-author, as the policies rule.
struct FakeService {
  // Rows are stored out of tree order: the chapter precedes its part, and scene s2 precedes s1.
  // The expected outline can therefore come only from parent_id and order_index, not from the
  // order of arrival.
  std::map<std::string, json> tables = {
      {"book_outline_items",
       json::array({
           {{"id", "c1"},
            {"item_type", "chapter"},
            {"title", "Arrival"},
            {"parent_id", "p1"},
            {"order_index", 0},
            {"summary", "She comes to the port.\n\nNobody waits."},
            {"book_scene_characters", json::array()}},
           {{"id", "s2"},
            {"item_type", "scene"},
            {"title", "The Customs House"},
            {"parent_id", "c1"},
            {"order_index", 1},
            {"scene_status", nullptr},
            {"book_scene_characters", json::array()}},
           {{"id", "s1"},
            {"item_type", "scene"},
            {"title", "Landfall"},
            {"parent_id", "c1"},
            {"order_index", 0},
            {"scene_status", "drafting"},
            {"pov_character_id", "ch1"},
            {"location_id", "l1"},
            {"scene_goal", "Find her brother"},
            {"scene_conflict", nullptr},
            {"emotional_shift_from", "hope"},
            {"emotional_shift_to", "dread"},
            {"book_scene_characters",
             json::array({{{"character_id", "ch1"}}, {{"character_id", "ch2"}}})}},
           {{"id", "p1"},
            {"item_type", "part"},
            {"title", "Part One: Salt"},
            {"parent_id", nullptr},
            {"order_index", 0},
            {"book_scene_characters", json::array()}},
           {{"id", "o1"},
            {"item_type", "scene"},
            {"title", "Orphan"},
            {"parent_id", "gone"},
            {"order_index", 3},
            {"book_scene_characters", json::array()}},
       })},
      {"book_characters", json::array({{{"id", "ch1"}, {"name", "Mara"}, {"role", "Protagonist"}},
                                       {{"id", "ch2"}, {"name", "Tomas"}}})},
      {"book_locations", json::array({{{"id", "l1"}, {"name", "Port Sel"}}})},
      {"book_notes", json::array({{{"id", "n1"},
                                   {"title", "Tide tables"},
                                   {"pinned", true},
                                   {"tags", {"research", "sea"}},
                                   {"outline_item_id", "s1"},
                                   {"body", "High tide at dawn."}}})},
  };
  // Grows with each read, including reads that answer no rows, until a test clears it.
  std::vector<std::string> tables_read;

  // The returned reader holds a pointer to this object, so the service must outlive the readers
  // and whatever they are handed to.
  document::ExportReaders Readers() {
    document::ExportReaders r;
    // The unnamed third argument is ignored: a table comes back whole, with no filter or sorting
    // applied.
    r.read_rows = [this](const Caller& caller, std::string_view table,
                         std::string_view) -> Result<json> {
      tables_read.emplace_back(table);
      static const std::map<std::string, std::string> roles = {
          {"co", "co_author"}, {"ed", "editor"}, {"view", "viewer"}};
      const bool sees = caller.user_id == "owner" || roles.contains(caller.user_id);
      // A stranger gets an empty array even for the book itself, just as if it did not exist.
      if (!sees) return json::array();
      if (table == "books") {
        return json::array({{{"id", kBook},
                             {"title", "The Salt Road"},
                             {"author", "Ada"},
                             {"user_id", "owner"},
                             {"book_type", "fiction"},
                             {"status", "planning"},
                             {"book_overview", "A sister looks for her brother."},
                             {"target_word_count", 90000}}});
      }
      // The owner has no entry in roles, so at() would throw here. The tests rely on this table
      // being read for collaborators only.
      if (table == "book_collaborators") return json::array({{{"role", roles.at(caller.user_id)}}});
      const bool plans = caller.user_id == "owner" || caller.user_id == "co";
      auto it = tables.find(std::string(table));
      // A table with no entry answers an empty array, not an error, and so does a planning table
      // read by the editor or the viewer.
      return plans && it != tables.end() ? it->second : json::array();
    };
    return r;
  }
};

// Even the stranger is an authenticated user, so the refusals come from the rows a caller can see,
// not from a missing sign-in.
Caller User(std::string id) { return Caller{Role::kAuthenticated, std::move(id), {}}; }

// Every paragraph's and heading's text of a division, one entry per block.
std::vector<std::string> Lines(const Division& division) {
  std::vector<std::string> lines;
  for (const auto& block : division.body) {
    // The "# " mark keeps a heading from matching a paragraph with the same words. Runs are joined
    // without a separator, so a label and its value compare as one line however they are split
    // into runs.
    std::string line = block.kind == BlockKind::kHeading ? "# " : "";
    for (const auto& run : block.runs) line += run.text;
    lines.push_back(line);
  }
  return lines;
}

// Matches a whole line, not a part of one, and says nothing about order or about other lines.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(PlannerExportTest, OnlyThoseWhoMayPlanExport) {
  FakeService service;
  const auto readers = service.Readers();
  const std::pair<const char*, int> cases[] = {
      {"owner", 200}, {"co", 200}, {"ed", 403}, {"view", 403}, {"stranger", 403}};
  for (auto read : {&ReadOutlineDocument, &ReadPlannerDocument}) {
    for (const auto& [who, status] : cases) {
      // One service is shared by all cases, so the count has to start again for each caller.
      service.tables_read.clear();
      auto result = read(readers, User(who), kBook);
      EXPECT_EQ(result ? 200 : result.error().http_status, status) << who;
      // Two reads leave room for the book's row and the caller's role, and no more.
      if (status == 403) {
        // Refused before any planning row is asked for.
        EXPECT_LE(service.tables_read.size(), 2u) << who;
        // The editor and the viewer can see the book, so their message may name the rule. The
        // stranger's must not, or it would tell them that the book exists.
        const bool collaborator = std::string(who) != "stranger";
        EXPECT_EQ(result.error().message.find("co-authors") != std::string::npos, collaborator)
            << who << ": " << result.error().message;
      }
    }
    // Pasted into a REST query, this id would add a parameter of its own. The owner sends it, so
    // the refusal rests on the id alone.
    auto bad = read(readers, User("owner"), "x&select=*");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().http_status, 400);
  }
}

TEST(PlannerExportTest, OutlineFollowsTheTree) {
  FakeService service;
  auto document = ReadOutlineDocument(service.Readers(), User("co"), kBook);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->title, "The Salt Road");
  EXPECT_EQ(document->subtitle, "Outline");
  // Five rows give three divisions: the part, the chapter and the orphan. The two scenes become
  // headings inside the chapter's body.
  ASSERT_EQ(document->divisions.size(), 3u);
  EXPECT_EQ(document->divisions[0].kind, DivisionKind::kPart);
  EXPECT_EQ(document->divisions[0].title, "Part One: Salt");
  const Division& chapter = document->divisions[1];
  EXPECT_EQ(chapter.kind, DivisionKind::kChapter);
  EXPECT_TRUE(chapter.in_part);
  EXPECT_EQ(chapter.title, "Arrival");
  EXPECT_EQ(document->divisions[2].title, "Orphan") << "an item whose parent is gone sits at root";
  EXPECT_FALSE(document->divisions[2].in_part);

  const auto lines = Lines(chapter);
  // The blank line in the summary splits it into two paragraphs, and ids are shown as names, such
  // as ch1 as Mara. The null scene_conflict gives no line, while the null scene_status reads
  // "Idea". The escaped bytes are a right arrow in UTF-8; the space after them also ends the last
  // escape, which would otherwise take in the "d" of "dread".
  const std::vector<std::string> expected = {
      "She comes to the port.",
      "Nobody waits.",
      "# Landfall",
      "Status: Drafting",
      "POV Character: Mara",
      "Location: Port Sel",
      "Characters in Scene: Mara, Tomas",
      "Scene Goal: Find her brother",
      "Emotional Shift: hope \xE2\x86\x92 dread",
      "# The Customs House",
      "Status: Idea",
  };
  EXPECT_EQ(lines, expected) << "scenes by order_index; blank fields left out";
}

TEST(PlannerExportTest, PlannerDataHoldsEverySectionWithRows) {
  FakeService service;
  auto document = ReadPlannerDocument(service.Readers(), User("owner"), kBook);
  ASSERT_TRUE(document);
  std::vector<std::string> titles;
  for (const auto& d : document->divisions) titles.push_back(d.title);
  // Sections without rows get no division. The indexes used below depend on this exact order.
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Overview", "Outline", "Characters", "World", "Notes"}));
  const auto overview = Lines(document->divisions[0]);
  EXPECT_TRUE(Has(overview, "Target Word Count: 90000"));
  EXPECT_TRUE(Has(overview, "A sister looks for her brother."));
  // Here the whole outline is one division, so the part and the chapter appear as headings instead
  // of divisions of their own.
  const auto outline = Lines(document->divisions[1]);
  EXPECT_TRUE(Has(outline, "# Part One: Salt"));
  EXPECT_TRUE(Has(outline, "# Arrival"));
  EXPECT_TRUE(Has(Lines(document->divisions[2]), "Role: Protagonist"));
  const auto notes = Lines(document->divisions[4]);
  EXPECT_TRUE(Has(notes, "# Tide tables"));
  EXPECT_TRUE(Has(notes, "Pinned: Yes"));
  EXPECT_TRUE(Has(notes, "Tags: research, sea"));
  EXPECT_TRUE(Has(notes, "Linked To: Landfall")) << "an outline link shows the item's title";
}

std::string FromBase64(const std::string& text) {
  // Decoded bytes never outnumber the Base64 characters, four of which give at most three bytes,
  // so this buffer is large enough.
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  // With no characters to ignore and no end pointer, any stray or trailing character makes the
  // decoding fail. The empty result then fails the checks on the content.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  // Drops the unused zero bytes at the end.
  bytes.resize(length);
  return bytes;
}

TEST(PlannerExportTest, FunctionsAnswerBase64Documents) {
  FakeService service;
  functions::FunctionRegistry registry;
  RegisterPlannerExports(registry, service.Readers());
  // The body is sent as text, so the functions' own parsing of the request is tested too.
  auto call = [&](const char* name, const std::string& who, const json& body) {
    HttpRequest request;
    request.method = "POST";
    request.body = body.dump();
    return registry.Handle(request, name, User(who), true);
  };
  for (const auto& [name, what] :
       {std::pair{"export-outline", "Outline"}, std::pair{"export-planner-data", "Planner"}}) {
    auto docx = call(name, "owner", {{"bookId", kBook}, {"format", "docx"}});
    ASSERT_EQ(docx.status, 200) << docx.body;
    const json answer = json::parse(docx.body);
    EXPECT_EQ(answer["filename"], std::string("The Salt Road - ") + what + ".docx");
    const auto files = document::testing::UnzipMap(FromBase64(answer["content"]));
    ASSERT_TRUE(files.contains("word/document.xml")) << name;
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(files.at("word/document.xml").c_str())) << name;
    const std::string text = document::testing::TextOf(xml, "w:t", " ");
    for (const char* words : {"The Salt Road", "Part One: Salt", "Landfall", "Port Sel"})
      EXPECT_NE(text.find(words), std::string::npos) << name << ": " << words;

    // Asked for by the co-author, so both roles that may plan are covered here. Only the PDF's
    // opening signature is checked, not its text.
    auto pdf = call(name, "co", {{"bookId", kBook}, {"format", "pdf"}});
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    const json pdf_answer = json::parse(pdf.body);
    EXPECT_TRUE(FromBase64(pdf_answer["content"]).starts_with("%PDF-")) << name;
    EXPECT_EQ(pdf_answer["filename"], std::string("The Salt Road - ") + what + ".pdf");

    // The 400 cases come from the owner, so access cannot be the cause: one names an unsupported
    // format, the other leaves out the book's id.
    for (const auto& [who, body, status] : std::vector<std::tuple<std::string, json, int>>{
             {"ed", {{"bookId", kBook}, {"format", "docx"}}, 403},
             {"view", {{"bookId", kBook}, {"format", "pdf"}}, 403},
             {"owner", {{"bookId", kBook}, {"format", "epub"}}, 400},
             {"owner", {{"format", "docx"}}, 400}}) {
      auto r = call(name, who, body);
      EXPECT_EQ(r.status, status) << name << " " << body.dump();
      EXPECT_TRUE(json::parse(r.body)["error"].is_string());
    }
  }
}

}  // namespace
}  // namespace calamo::backend::planner
