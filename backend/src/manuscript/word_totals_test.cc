// The word totals the manuscript schema keeps (chapters.word_count, parts.word_count,
// books.current_word_count) against a fresh sum of the sections, on both engines: after a long
// mixed run of writes through the REST layer, and after a database made by version 1 of the
// manuscript document migrates.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "catalog/catalog.h"
#include "catalog/migrations.h"
#include "db/database.h"
#include "rest/rest_api.h"
#include "schema/builtin_schema.h"

namespace calamo::backend {
namespace {

using nlohmann::json;

constexpr const char* kOwner = "a1111111-1111-4111-8111-111111111111";

// Carries no user id, so the tests name the owner of a book themselves in user_id.
Caller Service() { return Caller{Role::kServiceRole, "", json::object()}; }

// Runs each test once for each engine, the parameter being the engine's name. SetUp only opens an
// empty database; a test then calls CreateApi for the full schema, or MigrateUpTo first to start
// from an older one and fill it with Sql. Call, Write and BookTotal need the API, while Sql and
// WrongTotals work on the database directly.
class WordTotalsTest : public ::testing::TestWithParam<std::string> {
 protected:
  // A fresh database (a schema of its own on PostgreSQL) with nothing applied yet.
  void SetUp() override {
    // A parameterized name contains a slash, as in "StayExactThroughAMixedRunOfWrites/sqlite".
    // Folding it to lower-case letters, digits and underscores makes it usable both as an unquoted
    // schema name and as part of a directory name.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      c = std::isalnum(static_cast<unsigned char>(c))
              ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
              : '_';
    }
    std::string target;
    if (GetParam() == "postgres") {
      const char* url = std::getenv("CALAMO_TEST_POSTGRES_URL");
      // Skipping leaves SetUp with db_ null and dir_ empty, which TearDown accepts.
      if (!url || !*url) GTEST_SKIP() << "CALAMO_TEST_POSTGRES_URL is not set";
      // PostgreSQL cuts identifiers at 63 bytes. The version 1 test reaches 66 with the prefix and
      // "_postgres", so cutting here keeps one spelling for the schema and the search path.
      const std::string schema = ("totals_" + name).substr(0, 63);
      auto admin = db::Database::Open(url);
      ASSERT_TRUE(admin.has_value()) << admin.error().message;
      auto fresh = (*admin)->Transact(db::Access::kWrite, [&](db::Connection& c) {
        // TearDown leaves the schema standing, so a rerun has to drop the tables of the run
        // before.
        return c.ExecuteScript(
            fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}", schema));
      });
      ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
      // %3D is an encoded equals sign: the session starts with search_path set to the test's
      // schema, so unqualified table names resolve there. A URL that already has a query gets the
      // option after "&".
      target = fmt::format("{}{}options=-csearch_path%3D{}", url,
                           std::string_view(url).find('?') == std::string_view::npos ? "?" : "&",
                           schema);
    } else {
      // Process id and test name together keep test processes running side by side out of each
      // other's files.
      dir_ = std::filesystem::temp_directory_path() /
             ("calamo-totals-test-" + std::to_string(::getpid()) + "-" + name);
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
      target = (dir_ / "t.sqlite3").string();
    }
    auto db = db::Database::Open(target);
    ASSERT_TRUE(db.has_value()) << db.error().message << " " << db.error().details;
    db_ = std::move(*db);
  }
  void TearDown() override {
    // The API was built over *db_, so it goes first; the files are removed only once the database
    // is closed.
    api_.reset();
    db_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Creating the API also brings the schema up to date: from nothing in the mixed run, from
  // version 1 or 4 in the migration tests.
  void CreateApi() {
    auto api = rest::RestApi::Create(*db_, rest::RestOptions{}, {"app", "manuscript"});
    ASSERT_TRUE(api.has_value()) << api.error().message << " " << api.error().details;
    api_ = std::move(*api);
  }

  // Applies the built-in documents as a database made before `manuscript_version` + 1 has them.
  void MigrateUpTo(int manuscript_version) {
    // Builds the catalog from the same two documents CreateApi names and runs their migrations
    // without the REST layer, which would apply every version.
    catalog::Catalog catalog;
    for (const auto& [name, text] : schema::BuiltinSchemaDocuments()) {
      if (name != "app" && name != "manuscript") continue;
      // The last argument lets the parser accept comments in the schema documents.
      ASSERT_TRUE(catalog.AddDocument(json::parse(text, nullptr, true, true), name).has_value());
    }
    ASSERT_TRUE(catalog.Finish().has_value());
    for (const auto& component : catalog.components()) {
      auto all = catalog::ComponentMigrations(catalog, component, db_->dialect());
      ASSERT_TRUE(all.has_value()) << all.error().message;
      std::vector<db::Migration> some;
      for (auto& m : *all) {
        // Only the manuscript is held back; the app component gets all its migrations. A number
        // above the newest version therefore applies everything.
        if (component.name != "manuscript" || m.version <= manuscript_version) some.push_back(m);
      }
      auto done = db_->Migrate(component.name, some);
      ASSERT_TRUE(done.has_value()) << done.error().message << " " << done.error().details;
    }
  }

  // Hands a request straight to the API, with no server between. The target is split at the first
  // "?": "books?id=eq.X" gives the path "books" and the query "id=eq.X". Without a "?", substr
  // keeps the whole target as the path.
  HttpResponse Call(const std::string& method, const std::string& target, const json& body = {},
                    const std::string& prefer = "return=representation") {
    HttpRequest req;
    req.method = method;
    const auto q = target.find('?');
    const std::string path = target.substr(0, q);
    req.path = "/rest/v1/" + path;
    if (q != std::string::npos) req.query = target.substr(q + 1);
    // The default argument {} is a JSON null, which sends no body at all.
    if (!body.is_null()) req.body = body.dump();
    req.headers = {{"prefer", prefer}, {"content-type", "application/json"}};
    return api_->Handle(req, Service(), path);
  }

  // Call for writes and reads that must succeed. A bad status is recorded without stopping the
  // test, so the mixed run looks at HasFailure after each step.
  json Write(const std::string& method, const std::string& target, const json& body = {},
             const std::string& prefer = "return=representation") {
    HttpResponse r = Call(method, target, body, prefer);
    EXPECT_LT(r.status, 300) << method << " " << target << " " << body.dump() << " -> " << r.body;
    // Parsing without exceptions turns an unreadable body into a discarded value; an empty body
    // reads as no rows.
    return r.body.empty() ? json::array() : json::parse(r.body, nullptr, false);
  }

  // Runs the script in one write transaction past the REST layer, so only what the database itself
  // enforces applies.
  void Sql(const std::string& script) {
    auto done = db_->Transact(db::Access::kWrite,
                              [&](db::Connection& c) { return c.ExecuteScript(script); });
    ASSERT_TRUE(done.has_value()) << done.error().message << " " << done.error().details;
  }

  // Every chapter, part and book whose total differs from a fresh sum of its sections.
  std::vector<std::string> WrongTotals() {
    // Parts and books are summed from the sections, not from the chapter totals, so a wrong
    // chapter cannot hide a wrong part or book. coalesce matters for a chapter without sections:
    // its sum is NULL, and comparing with NULL would never report the row.
    std::vector<std::string> wrong;
    auto read = db_->Transact(db::Access::kRead, [&](db::Connection& c) -> Result<void> {
      auto rows = c.Query(
          "SELECT 'chapter ' || c.id FROM chapters AS c WHERE c.word_count <> "
          "(SELECT coalesce(sum(s.word_count), 0) FROM sections AS s WHERE s.chapter_id = c.id) "
          "UNION ALL SELECT 'part ' || p.id FROM parts AS p WHERE p.word_count <> "
          "(SELECT coalesce(sum(s.word_count), 0) FROM sections AS s JOIN chapters AS c "
          "ON c.id = s.chapter_id WHERE c.part_id = p.id) "
          "UNION ALL SELECT 'book ' || b.id FROM books AS b WHERE b.current_word_count <> "
          "(SELECT coalesce(sum(s.word_count), 0) FROM sections AS s JOIN chapters AS c "
          "ON c.id = s.chapter_id WHERE c.book_id = b.id)");
      if (!rows) return std::unexpected(rows.error());
      for (const auto& row : rows->rows) wrong.push_back(std::get<std::string>(row[0]));
      return {};
    });
    EXPECT_TRUE(read.has_value()) << read.error().message;
    return wrong;
  }

  // Answers -1 when the id does not match exactly one book, so a missing book shows up as a wrong
  // number and not as a read past an empty array.
  int64_t BookTotal(const std::string& id) {
    json rows = Write("GET", "books?select=current_word_count&id=eq." + id);
    return rows.size() == 1 ? rows[0]["current_word_count"].get<int64_t>() : -1;
  }

  std::filesystem::path dir_;
  std::unique_ptr<db::Database> db_;
  // Declared after db_, so it is destroyed before the database it was built over.
  std::unique_ptr<rest::RestApi> api_;
};

// Ids from the REST answers, kept in step with what the run creates and deletes.
struct Tree {
  // Sections have no entry in book_of, since their chapter decides their book.
  std::vector<std::string> books, parts, chapters, sections;
  std::map<std::string, std::string> book_of;  // part or chapter -> book
};

// `from` must not be empty: size() - 1 would wrap around to the largest size_t.
std::string Pick(std::mt19937& rng, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

void Erase(std::vector<std::string>& from, const std::string& id) {
  from.erase(std::remove(from.begin(), from.end(), id), from.end());
}

// Applies 400 random writes and compares all totals after each one, so a failure names the very
// write that broke them. The Tree mirrors the ids that exist, because the writes need live
// targets; every branch that creates or deletes rows has to update it.
TEST_P(WordTotalsTest, StayExactThroughAMixedRunOfWrites) {
  CreateApi();
  // The fixed seed repeats the same run with the same standard library. A draw added or removed
  // anywhere changes all later steps.
  std::mt19937 rng(20261215);
  auto words = [&] { return std::uniform_int_distribution<int>(0, 900)(rng); };
  Tree t;
  auto add_chapter = [&](const std::string& book) {
    // A made-up total on insert, as an import may send: it starts at 0 all the same.
    std::vector<std::string> parts;
    // Only parts of the chapter's own book are candidates.
    for (const auto& p : t.parts) {
      if (t.book_of[p] == book) parts.push_back(p);
    }
    json row = {{"book_id", book}, {"title", "Chapter"}, {"word_count", words()}};
    // Two chapters in three go into a part when the book has one, so both loose and grouped
    // chapters occur.
    if (!parts.empty() && rng() % 3 != 0) row["part_id"] = Pick(rng, parts);
    const std::string id = Write("POST", "chapters", row)[0]["id"];
    t.chapters.push_back(id);
    t.book_of[id] = book;
  };
  auto add_part = [&](const std::string& book) {
    // The 77 is a made-up total too; a new part has no sections, so its true total is 0.
    const std::string id =
        Write("POST", "parts", {{"book_id", book}, {"title", "Part"}, {"word_count", 77}})[0]["id"];
    t.parts.push_back(id);
    t.book_of[id] = book;
  };
  // Leaves 2 books, 4 parts and 10 chapters but no section, so the first step has to insert some.
  for (int b = 0; b < 2; ++b) {
    t.books.push_back(Write("POST", "books", {{"title", "Book"}, {"user_id", kOwner}})[0]["id"]);
    for (int p = 0; p < 2; ++p) add_part(t.books.back());
    for (int c = 0; c < 5; ++c) add_chapter(t.books.back());
  }

  for (int step = 0; step < 400; ++step) {
    // The operation is one of 0 to 13: inserts take three of the 14 values, single updates two,
    // and each other kind one.
    const int op = static_cast<int>(rng() % 14);
    // This and the next condition keep the lists long enough for Pick. With fewer than 4 sections
    // the step inserts, whatever operation was drawn.
    if (t.chapters.size() < 3) add_chapter(Pick(rng, t.books));
    if (t.sections.size() < 4 || op <= 2) {
      // Bulk insert over several chapters in one statement.
      json rows = json::array();
      // From 1 to 6 rows, whose chapters may repeat or lie in both books.
      const int n = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < n; ++i) {
        rows.push_back(
            {{"chapter_id", Pick(rng, t.chapters)}, {"title", "S"}, {"word_count", words()}});
      }
      for (const auto& r : Write("POST", "sections", rows)) t.sections.push_back(r["id"]);
    } else if (op <= 4) {
      Write("PATCH", "sections?id=eq." + Pick(rng, t.sections), {{"word_count", words()}});
    } else if (op == 5) {
      // Several sections of one chapter in one statement.
      Write("PATCH", "sections?chapter_id=eq." + Pick(rng, t.chapters), {{"word_count", words()}});
    } else if (op == 6) {
      // A move between chapters, possibly into the other book, with or without new words.
      json change = {{"chapter_id", Pick(rng, t.chapters)}};
      // Half the moves keep the count, so the old and new chapters change by the same amount; the
      // others change it in the same statement.
      if (rng() % 2) change["word_count"] = words();
      Write("PATCH", "sections?id=eq." + Pick(rng, t.sections), change);
    } else if (op == 7) {
      // An upsert that rewrites an existing section's count and adds a new one.
      json rows = json::array(
          {{{"id", Pick(rng, t.sections)},
            {"chapter_id", Pick(rng, t.chapters)},
            {"title", "U"},
            {"word_count", words()}},
           {{"chapter_id", Pick(rng, t.chapters)}, {"title", "U"}, {"word_count", words()}}});
      // The second row has no id, and missing=default lets the column's default supply it. The
      // first row may also change chapter, so the upsert can be a move as well.
      for (const auto& r :
           Write("POST", "sections?on_conflict=id", rows,
                 "return=representation,resolution=merge-duplicates,missing=default")) {
        // The answer holds the updated row too, whose id is already listed; adding it twice would
        // leave a stale id after a delete.
        if (std::find(t.sections.begin(), t.sections.end(), r["id"]) == t.sections.end()) {
          t.sections.push_back(r["id"]);
        }
      }
    } else if (op == 8) {
      const std::string id = Pick(rng, t.sections);
      Write("DELETE", "sections?id=eq." + id);
      Erase(t.sections, id);
    } else if (op == 9) {
      // A chapter into another part of its book, out of its part, or into the other book.
      const std::string chapter = Pick(rng, t.chapters);
      // The book is picked first and the part from that book, so the two agree. part_id starts as
      // null so that a chapter changing books does not keep a part of the old one.
      const std::string book = Pick(rng, t.books);
      std::vector<std::string> parts;
      for (const auto& p : t.parts) {
        if (t.book_of[p] == book) parts.push_back(p);
      }
      json change = {{"book_id", book}, {"part_id", nullptr}};
      if (!parts.empty() && rng() % 3 != 0) change["part_id"] = Pick(rng, parts);
      Write("PATCH", "chapters?id=eq." + chapter, change);
      t.book_of[chapter] = book;
    } else if (op == 10) {
      const std::string chapter = Pick(rng, t.chapters);
      Write("DELETE", "chapters?id=eq." + chapter);
      Erase(t.chapters, chapter);
      // The chapter's sections go with it, so the list is read back from the database.
      json left = Write("GET", "sections?select=id");
      t.sections.clear();
      for (const auto& r : left) t.sections.push_back(r["id"]);
      // Replaces the deleted chapter, so the run does not use up its chapters.
      add_chapter(Pick(rng, t.books));
    } else if (op == 11 && !t.parts.empty()) {
      // A part goes (its chapters stay in the book); another comes.
      const std::string part = Pick(rng, t.parts);
      Write("DELETE", "parts?id=eq." + part);
      Erase(t.parts, part);
      // The new part may go to the other book, so the number of parts stays at 4 but one book can
      // be left with none.
      add_part(Pick(rng, t.books));
    } else if (op == 12) {
      // Totals written by a client are put back.
      Write("PATCH", "books?id=eq." + Pick(rng, t.books), {{"current_word_count", 123456}});
      // Pairs a made-up total with an ordinary column, so the total has to be put back within an
      // update that also has a real change to make.
      Write("PATCH", "chapters?id=eq." + Pick(rng, t.chapters),
            {{"word_count", 5}, {"title", "Renamed"}});
      if (!t.parts.empty())
        Write("PATCH", "parts?id=eq." + Pick(rng, t.parts), {{"word_count", 9}});
    } else {
      // Empties a whole chapter in one statement; its total has to fall to 0 while the chapter
      // stays.
      Write("DELETE", "sections?chapter_id=eq." + Pick(rng, t.chapters));
      json left = Write("GET", "sections?select=id");
      t.sections.clear();
      for (const auto& r : left) t.sections.push_back(r["id"]);
    }
    // Stops at the first refused request, before the totals are compared, since the Tree may no
    // longer match the database.
    if (HasFailure()) FAIL() << "at step " << step;
    const auto wrong = WrongTotals();
    ASSERT_TRUE(wrong.empty()) << "after step " << step << " (op " << op << "): " << wrong.front();
  }

  // A book deleted takes its tree; the other book's totals are untouched.
  const int64_t kept = BookTotal(t.books[1]);
  Write("DELETE", "books?id=eq." + t.books[0]);
  EXPECT_EQ(BookTotal(t.books[1]), kept);
  EXPECT_TRUE(WrongTotals().empty());
  if (db_->dialect() == db::Dialect::kSqlite) {
    // One running total for each chapter, part and book left, none for what was deleted.
    auto read = db_->Transact(db::Access::kRead, [&](db::Connection& c) -> Result<void> {
      // The first number counts running totals that match no chapter, part or book with the same
      // words; the second is the surplus of totals over those rows. Both are needed: the first
      // cannot see a missing total, and in the second a stray one and a missing one would cancel
      // out.
      auto rows = c.Query(
          "SELECT (SELECT count(*) FROM manuscript_word_totals AS t WHERE NOT EXISTS (SELECT 1 "
          "FROM "
          "chapters AS c WHERE t.kind = 'chapter' AND c.id = t.id AND c.word_count = t.words "
          "UNION ALL SELECT 1 FROM parts AS p WHERE t.kind = 'part' AND p.id = t.id AND "
          "p.word_count = t.words UNION ALL SELECT 1 FROM books AS b WHERE t.kind = 'book' AND "
          "b.id = t.id AND b.current_word_count = t.words)), (SELECT count(*) FROM "
          "manuscript_word_totals) - (SELECT count(*) FROM chapters) - (SELECT count(*) FROM "
          "parts) - (SELECT count(*) FROM books)");
      if (!rows) return std::unexpected(rows.error());
      EXPECT_EQ(std::get<int64_t>(rows->rows.at(0).at(0)), 0) << "running totals off their rows";
      EXPECT_EQ(std::get<int64_t>(rows->rows.at(0).at(1)), 0) << "running totals left over";
      return {};
    });
    EXPECT_TRUE(read.has_value()) << read.error().message << " " << read.error().details;
  }
  // The running totals SQLite keeps are nobody's to read or write through the API.
  EXPECT_EQ(Call("GET", "manuscript_word_totals?select=*").status, 404);
  EXPECT_EQ(Call("PATCH", "manuscript_word_totals?kind=eq.book", {{"words", 1}}).status, 404);
}

// Fills a version 1 database, spoils its totals on purpose, then lets the remaining migrations
// run. The totals must come out right and must keep following later writes.
TEST_P(WordTotalsTest, AVersionOneDatabaseMigratesWithItsTotalsRecomputed) {
  MigrateUpTo(1);
  // The chapter in the part holds 100 + 20 = 120 words and the loose one 3, so the book has 123.
  Sql(fmt::format(
      "INSERT INTO books (id, user_id, title) VALUES ('b0000000-0000-4000-8000-000000000001', "
      "'{0}', 'Old');"
      "INSERT INTO parts (id, book_id, title) VALUES ('c0000000-0000-4000-8000-000000000001', "
      "'b0000000-0000-4000-8000-000000000001', 'P');"
      "INSERT INTO chapters (id, book_id, part_id, title) VALUES "
      "('d0000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-000000000001', "
      "'c0000000-0000-4000-8000-000000000001', 'In the part'),"
      "('d0000000-0000-4000-8000-000000000002', 'b0000000-0000-4000-8000-000000000001', NULL, "
      "'Loose');"
      "INSERT INTO sections (id, chapter_id, title, word_count) VALUES "
      "('e0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000001', 'a', 100),"
      "('e0000000-0000-4000-8000-000000000002', 'd0000000-0000-4000-8000-000000000001', 'b', 20),"
      "('e0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000002', 'c', 3);",
      kOwner));
  // Version 1 already keeps totals on insert, so the fixture starts out exact.
  ASSERT_TRUE(WrongTotals().empty());
  // Totals that drifted (as a database restored from pieces may have): the migration recomputes.
  if (db_->dialect() == db::Dialect::kPostgres) {
    // With the triggers on, the made-up totals would be put back at once. USER leaves the internal
    // foreign key triggers alone.
    Sql("ALTER TABLE books DISABLE TRIGGER USER; ALTER TABLE parts DISABLE TRIGGER USER;"
        " ALTER TABLE chapters DISABLE TRIGGER USER;"
        " UPDATE books SET current_word_count = 999999; UPDATE parts SET word_count = 1;"
        " UPDATE chapters SET word_count = 7;"
        " ALTER TABLE books ENABLE TRIGGER USER; ALTER TABLE parts ENABLE TRIGGER USER;"
        " ALTER TABLE chapters ENABLE TRIGGER USER;");
  } else {
    // SQLite cannot disable a trigger, so these are dropped by name; the script fails if one of
    // the names no longer exists.
    Sql("DROP TRIGGER manuscript_books_total_guard; DROP TRIGGER manuscript_parts_total_guard;"
        " DROP TRIGGER manuscript_chapters_total_guard; DROP TRIGGER "
        "manuscript_chapters_parent_totals;"
        " UPDATE books SET current_word_count = 999999; UPDATE parts SET word_count = 1;"
        " UPDATE chapters SET word_count = 7;");
  }
  // One book, one part and two chapters: 999999 against 123, 1 against 120, and 7 against 120 and
  // against 3. This proves the damage took hold, without which the check after the migration would
  // show nothing.
  ASSERT_EQ(WrongTotals().size(), 4u);

  CreateApi();  // applies the later versions
  EXPECT_TRUE(WrongTotals().empty());
  EXPECT_EQ(BookTotal("b0000000-0000-4000-8000-000000000001"), 123);
  // And the totals go on from there.
  Write("PATCH", "sections?id=eq.e0000000-0000-4000-8000-000000000001", {{"word_count", 150}});
  Write("PATCH", "sections?id=eq.e0000000-0000-4000-8000-000000000003",
        {{"chapter_id", "d0000000-0000-4000-8000-000000000001"}});
  // The loose chapter is empty by now, its only section having moved away, so deleting it takes no
  // words along.
  Write("DELETE", "chapters?id=eq.d0000000-0000-4000-8000-000000000002");
  EXPECT_TRUE(WrongTotals().empty());
  // 150 + 20 + 3, all in the chapter that belongs to the part.
  EXPECT_EQ(BookTotal("b0000000-0000-4000-8000-000000000001"), 173);
}

// Ids for the fixtures below: one book with a part, a chapter in it and a loose chapter.
constexpr const char* kBook = "b0000000-0000-4000-8000-000000000001";
constexpr const char* kPart = "c0000000-0000-4000-8000-000000000001";
constexpr const char* kInPart = "d0000000-0000-4000-8000-000000000001";
constexpr const char* kLoose = "d0000000-0000-4000-8000-000000000002";

// Gives the chapter in the part 100 + 20 words and the loose chapter 3, so the part starts at 120
// and the book at 123. It is plain SQL for Sql, so it works on any version of the schema that has
// these columns.
std::string SmallBook() {
  return fmt::format(
      "INSERT INTO books (id, user_id, title) VALUES ('{0}', '{4}', 'Book');"
      "INSERT INTO parts (id, book_id, title) VALUES ('{1}', '{0}', 'P');"
      "INSERT INTO chapters (id, book_id, part_id, title) VALUES ('{2}', '{0}', '{1}', 'A'),"
      " ('{3}', '{0}', NULL, 'B');"
      "INSERT INTO sections (id, chapter_id, title, word_count) VALUES"
      " ('e0000000-0000-4000-8000-000000000001', '{2}', 'a', 100),"
      " ('e0000000-0000-4000-8000-000000000002', '{2}', 'b', 20),"
      " ('e0000000-0000-4000-8000-000000000003', '{3}', 'c', 3);",
      kBook, kPart, kInPart, kLoose, kOwner);
}

// Version 5 (PostgreSQL: the differences added at commit) over a database of version 4 with
// its totals kept: they stay exact from there.
TEST_P(WordTotalsTest, AVersionFourDatabaseMigratesAndKeepsItsTotals) {
  MigrateUpTo(4);
  Sql(SmallBook());
  // One statement sets both sections of the chapter: 50 + 50, plus the loose 3, makes the 103
  // expected after the migration.
  Sql(fmt::format("UPDATE sections SET word_count = 50 WHERE chapter_id = '{}'", kInPart));
  ASSERT_TRUE(WrongTotals().empty());
  CreateApi();  // applies version 5
  EXPECT_TRUE(WrongTotals().empty());
  EXPECT_EQ(BookTotal(kBook), 103);
  Write("PATCH", fmt::format("sections?chapter_id=eq.{}", kInPart), {{"word_count", 10}});
  Write("PATCH", "sections?id=eq.e0000000-0000-4000-8000-000000000003",
        {{"chapter_id", kInPart}, {"word_count", 7}});
  // One insert touching two chapters. The book ends at 10 + 10 from the update, 7 moved in, and 5
  // + 1 from here: 33.
  Write("POST", "sections",
        json::array({{{"chapter_id", kLoose}, {"title", "d"}, {"word_count", 5}},
                     {{"chapter_id", kInPart}, {"title", "e"}, {"word_count", 1}}}));
  EXPECT_TRUE(WrongTotals().empty());
  EXPECT_EQ(BookTotal(kBook), 33);
}

// Several statements in one transaction: each section write, a chapter moved out of its part
// and one deleted in between; a statement rolled back to its savepoint and a failed
// transaction leave nothing behind, also for the next transaction on the same connection.
TEST_P(WordTotalsTest, TransactionsOfSeveralStatementsEndExact) {
  // 1000 stands above every manuscript version, so the whole schema is applied; the API is created
  // only at the end, for reading the results.
  MigrateUpTo(1000);
  Sql(SmallBook());
  const bool postgres = db_->dialect() == db::Dialect::kPostgres;
  // On PostgreSQL this runs the checks and triggers deferred so far, and makes those of the later
  // statements run at once. One transaction thus covers work left to the commit and work done at
  // each statement. SQLite has no such command.
  const std::string immediate = postgres ? "SET CONSTRAINTS ALL IMMEDIATE;" : "";
  auto script = [&](db::Access access, const std::string& sql) {
    return db_->Transact(access, [&](db::Connection& c) { return c.ExecuteScript(sql); });
  };
  // First a, b and c become 101, 21 and 4, and x (40) and y (60) arrive; the 9999 is undone. Then
  // a moves to the loose chapter, the two chapters trade places in and out of the part, and y
  // goes. That leaves 21 + 40 outside the part and 101 + 4 inside: 166.
  auto done = script(
      db::Access::kWriteRowLocks,
      fmt::format("UPDATE sections SET word_count = word_count + 1;"
                  "INSERT INTO sections (chapter_id, title, word_count) VALUES ('{0}', 'x', 40),"
                  " ('{1}', 'y', 60);"
                  "SAVEPOINT s; UPDATE sections SET word_count = 9999; ROLLBACK TO SAVEPOINT s;"
                  "UPDATE chapters SET part_id = NULL WHERE id = '{0}';"
                  "{2}"
                  "UPDATE sections SET chapter_id = '{1}' WHERE title = 'a';"
                  "UPDATE chapters SET part_id = '{3}' WHERE id = '{1}';"
                  "DELETE FROM sections WHERE title = 'y';",
                  kInPart, kLoose, immediate, kPart));
  ASSERT_TRUE(done.has_value()) << done.error().message << " " << done.error().details;
  EXPECT_TRUE(WrongTotals().empty());
  // The first update succeeds and the negative count is refused, so the added 5 must vanish with
  // the transaction, from the sections and from any total still pending.
  auto failed = script(db::Access::kWriteRowLocks,
                       "UPDATE sections SET word_count = word_count + 5;"
                       "UPDATE sections SET word_count = -1 WHERE title = 'c';");
  EXPECT_FALSE(failed.has_value());
  // Raises x from 40 to 43, one transaction at a time, to show that nothing pending leaks into the
  // next. The second update changes a title and no words; after the first round it finds no row
  // named b.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(
        script(db::Access::kWriteRowLocks,
               fmt::format("UPDATE sections SET word_count = word_count + 1 WHERE "
                           "title = 'x';{}UPDATE sections SET title = 'z' WHERE title = 'b';",
                           immediate))
            .has_value());
  }
  EXPECT_TRUE(WrongTotals().empty());
  // 101 + 21 + 4 + 43: the failed and rolled back changes are in no total.
  CreateApi();
  EXPECT_EQ(BookTotal(kBook), 169);
  json parts = Write("GET", fmt::format("parts?select=word_count&id=eq.{}", kPart));
  ASSERT_EQ(parts.size(), 1u);
  // The other chapter, 21 + 43 = 64 words, is outside the part; 105 + 64 gives the book's 169.
  EXPECT_EQ(parts[0]["word_count"], 101 + 4);  // the loose chapter, now in the part
}

// The values double as test name suffixes, and SetUp takes any value other than "postgres" as
// SQLite.
INSTANTIATE_TEST_SUITE_P(Engines, WordTotalsTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           return param_info.param;
                         });

}  // namespace
}  // namespace calamo::backend
