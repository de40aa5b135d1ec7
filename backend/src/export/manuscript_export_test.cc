/*
 * Checks the manuscript export from reading a book to answering a request, with no database or
 * storage behind it: FakeService plays both through the ExportReaders callbacks. ReadManuscript is
 * tried for access, ordering and cover handling, the registered function for its HTTP answers, and
 * ExportFileName on its own. Tests that read a book build their own FakeService, because the
 * callbacks point into it and the names of requested storage objects pile up there.
 */
#include "export/manuscript_export.h"

#include <gtest/gtest.h>

#include "export/test_package.h"

namespace calamo::backend::document {
namespace {

using nlohmann::json;

constexpr char kBook[] = "11111111-2222-3333-4444-555555555555";

// A book as the REST API would answer it to each caller: its owner is "owner"; "co", "ed" and
// "view" collaborate; anyone else sees nothing (as the access policies do).
struct FakeService {
  std::string cover_url = "http://127.0.0.1:5/storage/v1/object/public/covers/owner/cover.png";
  std::vector<std::string> objects_read;

  // The callbacks capture this, so the service must outlive the readers and whatever the readers
  // are handed to.
  ExportReaders Readers() {
    ExportReaders r;
    r.read_rows = [this](const Caller& caller, std::string_view table,
                         std::string_view) -> Result<json> {
      static const std::map<std::string, std::string> roles = {
          {"co", "co_author"}, {"ed", "editor"}, {"view", "viewer"}};
      const bool sees = caller.user_id == "owner" || roles.contains(caller.user_id);
      if (!sees) return json::array();
      if (table == "books") {
        return json::array({{{"id", kBook},
                             {"title", "The Salt Road"},
                             {"author", "Ada"},
                             {"user_id", "owner"},
                             {"cover_image_url", cover_url}}});
      }
      // The owner is not in the roles map, so at() would throw for that caller; this answer is
      // only for collaborators.
      if (table == "book_collaborators") return json::array({{{"role", roles.at(caller.user_id)}}});
      if (table == "parts")
        return json::array({{{"id", "p1"}, {"title", "Part One"}, {"order_index", 0}}});
      // Rows come back out of reading order on purpose: the loose chapter precedes the one in a
      // part, and s2 precedes s1. The three sections also carry the three content shapes under
      // test: a plain HTML string, an object with "html" and an object with "text".
      if (table == "chapters") {
        return json::array(
            {{{"id", "c2"},
              {"title", "Loose"},
              {"part_id", nullptr},
              {"order_index", 0},
              {"sections",
               json::array(
                   {{{"id", "s3"}, {"content", "<p>loose text</p>"}, {"order_index", 0}}})}},
             {{"id", "c1"},
              {"title", "In Part"},
              {"part_id", "p1"},
              {"order_index", 1},
              {"sections",
               json::array(
                   {{{"id", "s2"}, {"content", {{"html", "<p>second</p>"}}}, {"order_index", 2}},
                    {{"id", "s1"}, {"content", {{"text", "first"}}}, {"order_index", 1}}})}}});
      }
      return json::array();
    };
    // Notes the request and then fails, so a test can see which object was asked for while the
    // cover itself stays empty.
    r.read_object = [this](const Caller&, std::string_view bucket, std::string_view name,
                           bool) -> Result<std::string> {
      objects_read.push_back(std::string(bucket) + "/" + std::string(name));
      return Fail(errors::functions::kNotFound, "missing");
    };
    return r;
  }
};

Caller User(std::string id) { return Caller{Role::kAuthenticated, std::move(id), {}}; }

TEST(ManuscriptExportTest, WhoMayExport) {
  FakeService service;
  const auto readers = service.Readers();
  // The viewer can see the book's rows and is still refused, while the stranger gets empty rows;
  // both must end in 403.
  const std::pair<const char*, int> cases[] = {
      {"owner", 200}, {"co", 200}, {"ed", 200}, {"view", 403}, {"stranger", 403}};
  for (const auto& [who, status] : cases) {
    auto result = ReadManuscript(readers, User(who), kBook);
    EXPECT_EQ(result ? 200 : result.error().http_status, status) << who;
  }
  // An id with query syntax in it has to be refused as a bad request, even for the owner.
  auto bad = ReadManuscript(readers, User("owner"), "x&select=*");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().http_status, 400);
}

TEST(ManuscriptExportTest, EditorOrderAndSceneBreaks) {
  FakeService service;
  auto document = ReadManuscript(service.Readers(), User("owner"), kBook);
  ASSERT_TRUE(document);
  ASSERT_EQ(document->divisions.size(), 3u);
  EXPECT_EQ(document->divisions[0].title, "Part One");
  EXPECT_EQ(document->divisions[0].kind, DivisionKind::kPart);
  EXPECT_EQ(document->divisions[1].title, "In Part");
  EXPECT_EQ(document->divisions[2].title, "Loose") << "chapters outside parts come last";
  const auto& body = document->divisions[1].body;
  // Two sections of one paragraph each give three blocks, since a scene break is put between them.
  // "first" leads because order_index 1 comes before 2, whatever the row order.
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0].runs.at(0).text, "first");
  EXPECT_EQ(body[1].kind, BlockKind::kSceneBreak);
  EXPECT_EQ(body[2].runs.at(0).text, "second");
}

TEST(ManuscriptExportTest, CoverIsReadOnlyFromOwnStorage) {
  struct Case {
    const char* url;
    const char* read;  // the object read, or "" when nothing may be read
  };
  // The object name is expected percent-decoded and without its query, so "a%20b.png?t=1" is read
  // as "a b.png". A storage path counts only as the URL's own path, not inside another URL's
  // query, and the "sign" form is not read.
  const Case cases[] = {
      {"http://127.0.0.1:5/storage/v1/object/public/covers/owner/cover.png",
       "covers/owner/cover.png"},
      {"/storage/v1/object/authenticated/covers/a%20b.png?t=1", "covers/a b.png"},
      {"https://evil.example/x.png", ""},
      {"http://169.254.169.254/latest/meta-data", ""},
      {"file:///etc/passwd", ""},
      {"https://evil.example/redirect?to=/storage/v1/object/public/covers/x.png", ""},
      {"http://user@host/storage/v1/object/public/covers/x.png", ""},
      {"/storage/v1/object/sign/covers/x.png?token=abc", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    FakeService service;
    service.cover_url = c.url;
    auto document = ReadManuscript(service.Readers(), User("owner"), kBook);
    // A cover that is refused or cannot be read must not fail the export; the book comes back
    // without one.
    ASSERT_TRUE(document) << c.url;
    EXPECT_TRUE(document->cover.bytes.empty());
    if (*c.read) {
      // Comparing the whole list also proves that the object was asked for just once.
      EXPECT_EQ(service.objects_read, std::vector<std::string>{c.read}) << c.url;
    } else {
      EXPECT_TRUE(service.objects_read.empty()) << c.url;
    }
  }
}

TEST(ManuscriptExportTest, FunctionAnswersDocxOrJsonErrors) {
  FakeService service;
  functions::FunctionRegistry registry;
  RegisterExportManuscript(registry, service.Readers());
  auto call = [&](const std::string& who, const json& body) {
    HttpRequest request;
    request.method = "POST";
    request.body = body.dump();
    return registry.Handle(request, "export-manuscript", User(who), true);
  };
  auto docx = call("ed", {{"bookId", kBook}, {"format", "docx"}});
  ASSERT_EQ(docx.status, 200) << docx.body;
  // A docx file is a ZIP package, and those begin with the bytes "PK".
  EXPECT_TRUE(docx.body.starts_with("PK"));
  EXPECT_TRUE(testing::UnzipMap(docx.body).contains("word/document.xml"));

  // In turn: a role that may not export, an unknown format, and a missing book id.
  for (const auto& [who, body, status] : std::vector<std::tuple<std::string, json, int>>{
           {"view", {{"bookId", kBook}, {"format", "docx"}}, 403},
           {"owner", {{"bookId", kBook}, {"format", "odt"}}, 400},
           {"owner", {{"format", "docx"}}, 400}}) {
    auto r = call(who, body);
    EXPECT_EQ(r.status, status) << body.dump();
    EXPECT_TRUE(json::parse(r.body)["error"].is_string());
  }
}

TEST(ManuscriptExportTest, FileNames) {
  EXPECT_EQ(ExportFileName("The Salt Road", "pdf"), "The Salt Road.pdf");
  // Separators, the colon, quotes and line ends are dropped rather than replaced, which leaves
  // "abcd". A title with nothing usable left, such as "..", falls back to "manuscript".
  EXPECT_EQ(ExportFileName("a/b\\c:\"d\"\r\n", "docx"), "abcd.docx");
  EXPECT_EQ(ExportFileName("..", "epub"), "manuscript.epub");
}

}  // namespace
}  // namespace calamo::backend::document
