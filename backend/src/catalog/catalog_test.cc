/*
 * Checks how JSON schema documents become a catalog, how foreign keys are found as relationships,
 * how a catalog is turned into SQLite tables, and how outside text becomes stored values. The
 * catalog tests pass small documents through AddDocument and then Finish, and which of the two
 * refuses a fault is part of what they pin down: what one document shows by itself fails in the
 * first, what may depend on another document fails in the second. The migration tests carry a
 * finished catalog on to a database file and read the rows back. The value tests need neither a
 * catalog nor a database.
 */
#include "catalog/catalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "catalog/migrations.h"
#include "catalog/values.h"
#include "db/database.h"
#include "schema/builtin_schema.h"

namespace calamo::backend::catalog {
namespace {

using nlohmann::json;

// Wraps a list of tables as a document of component "c", the same name the migration fixture
// passes to Migrate.
json Doc(json tables) { return json{{"component", "c"}, {"tables", std::move(tables)}}; }

// The valid table that the faulty cases start from. Each use gets a fresh copy, so a test can
// change it without touching the others. It has to stay acceptable to AddDocument and Finish, or
// the tests that break one thing in it would fail for another reason.
json Notes() {
  return json::parse(R"json({"name": "notes", "columns": [
      {"name": "id", "type": "uuid", "primary_key": true, "default": "gen_random_uuid()"},
      {"name": "user_id", "type": "uuid", "nullable": false, "default": "auth.uid()"},
      {"name": "title", "type": "text"}],
    "policies": [{"operations": ["select"], "roles": ["authenticated"],
                  "using": "user_id = auth.uid()"}]})json");
}

// The table of cases holds faults that AddDocument must report; the blocks after it hold faults
// that pass AddDocument in part or whole and must stop a later call.
TEST(Catalog, RefusesFaultyDocuments) {
  struct Case {
    std::string what;
    json patch;  // merged into the notes table
    std::string message_part;
  };
  // In these nested braces, a list whose elements are all pairs starting with a string becomes a
  // JSON object, and other lists become arrays. A brace too few or too many therefore changes the
  // shape of the document, not just its layout.
  const std::vector<Case> cases = {
      {"unknown type",
       {{"columns", {{{"name", "id"}, {"type", "varchar"}, {"primary_key", true}}}}},
       "unknown or missing type"},
      {"no primary key", {{"columns", {{{"name", "id"}, {"type", "text"}}}}}, "primary key"},
      {"bad name", {{"name", "Notes; drop"}}, "invalid table name"},
      {"reserved column",
       {{"columns", {{{"name", "rowid"}, {"type", "integer"}}}}},
       "invalid column name"},
      {"statement in policy",
       {{"policies", {{{"operations", {"select"}}, {"using", "true; DROP TABLE notes"}}}}},
       "not allowed"},
      {"comment in policy",
       {{"policies", {{{"operations", {"select"}}, {"using", "1 -- x"}}}}},
       "comments"},
      {"unknown auth function",
       {{"policies", {{{"operations", {"select"}}, {"using", "auth.jwt() is null"}}}}},
       "unknown auth function"},
      {"unknown operation",
       {{"policies", {{{"operations", {"upsert"}}, {"using", "true"}}}}},
       "unknown policy operation"},
      {"bad default",
       {{"columns",
         {{{"name", "id"}, {"type", "integer"}, {"primary_key", true}, {"default", "many"}}}}},
       "bad default"},
      {"unique on unknown column", {{"unique", {{"nope"}}}}, "unknown column nope"},
      {"unknown write isolation", {{"writes", "read committed"}}, "writes must be"},
      {"columns on a write policy",
       {{"policies",
         {{{"operations", {"select", "update"}}, {"using", "true"}, {"columns", {"id"}}}}}},
       "select-only"},
      {"empty columns",
       {{"policies",
         {{{"operations", {"select"}}, {"using", "true"}, {"columns", json::array()}}}}},
       "non-empty"},
      {"compressed number",
       {{"columns",
         {{{"name", "id"}, {"type", "uuid"}, {"primary_key", true}},
          {{"name", "n"}, {"type", "integer"}, {"compressed", true}}}}},
       "can be compressed"},
      {"compressed key",
       {{"columns",
         {{{"name", "id"}, {"type", "text"}, {"primary_key", true}, {"compressed", true}}}}},
       "can be compressed"},
  };
  for (const auto& c : cases) {
    json table = Notes();
    // A merge patch replaces arrays whole and merges only objects. The "no primary key" patch
    // therefore leaves id as the single column, without user_id and title, while the policies of
    // the notes table stay as they were.
    table.merge_patch(c.patch);
    Catalog catalog;
    auto r = catalog.AddDocument(Doc(json::array({table})), "test.json");
    // Stops the test here when a document is accepted, because reading error() from a result that
    // holds no error is undefined.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().code, "PGRST000");
    // Matches a part of the message, enough to prove that the intended fault was found and not
    // some other one in the same patched table.
    EXPECT_NE(r.error().message.find(c.message_part), std::string::npos)
        << c.what << ": " << r.error().message;
  }
  // Table names are shared by all components: once "c" has brought notes, component "d" cannot
  // bring it again.
  Catalog twice;
  ASSERT_TRUE(twice.AddDocument(Doc(json::array({Notes()})), "a"));
  EXPECT_FALSE(twice.AddDocument(json{{"component", "d"}, {"tables", {Notes()}}}, "b"));

  json dangling = Notes();
  // The foreign key points to a table that no document defines. AddDocument has to let this pass,
  // since a later document could still bring books; Finish is the first moment at which the
  // absence is certain.
  dangling["columns"].push_back(
      {{"name", "book_id"}, {"type", "uuid"}, {"references", {{"table", "books"}}}});
  Catalog missing;
  ASSERT_TRUE(missing.AddDocument(Doc(json::array({dangling})), "a"));
  auto finish = missing.Finish();
  ASSERT_FALSE(finish);
  EXPECT_NE(finish.error().message.find("unknown table books"), std::string::npos);

  // A compressed column (an opaque value on SQLite) keys nothing.
  for (const auto& keyed :
       {json{{"unique", {{"body"}}}}, json{{"indexes", {{{"columns", {"title", "body"}}}}}}}) {
    json table = Notes();
    table["columns"].push_back({{"name", "body"}, {"type", "jsonb"}, {"compressed", true}});
    // The first case makes body a unique key by itself, the second puts it behind title in an
    // index, so the rule must look at every position and not just the leading column.
    table.merge_patch(keyed);
    Catalog c;
    // The column alone is legal, as jsonb may be compressed. The clash with the key is reported by
    // Finish, so this call must succeed.
    ASSERT_TRUE(c.AddDocument(Doc(json::array({table})), "a"));
    auto done = c.Finish();
    ASSERT_FALSE(done) << keyed.dump();
    EXPECT_NE(done.error().message.find("cannot be in a key"), std::string::npos)
        << done.error().message;
  }

  // A policy that reveals only some columns names real ones, and always the key.
  const std::vector<std::pair<json, std::string>> partial_cases = {
      {json::array({"id", "nope"}), "unknown column nope"},
      {json::array({"title"}), "key column id"}};
  for (const auto& [columns, message] : partial_cases) {
    json partial = Notes();
    // Added beside the table's own policy, which lists no columns. The first case names a column
    // that does not exist; the second names a real one but leaves out id, the primary key.
    partial["policies"].push_back(
        {{"operations", {"select"}}, {"using", "true"}, {"columns", columns}});
    Catalog c;
    ASSERT_TRUE(c.AddDocument(Doc(json::array({partial})), "a"));
    auto done = c.Finish();
    ASSERT_FALSE(done) << message;
    EXPECT_NE(done.error().message.find(message), std::string::npos) << done.error().message;
  }
}

// A document may add policies to another document's table; they join that table's own policies
// when the catalog is finished, and an unknown table is refused then.
TEST(Catalog, AddsPoliciesToTablesOfOtherDocuments) {
  const json extra = json::parse(R"json({"component": "sharing", "policies_for": {"notes": [
      {"operations": ["select"], "roles": ["authenticated"], "using": "title = 'shared'"}]}})json");
  Catalog catalog;
  // Added before the document that defines notes, on purpose: the order of documents must not
  // matter, so the policies wait until Finish.
  ASSERT_TRUE(catalog.AddDocument(extra, "sharing.json"));
  ASSERT_TRUE(catalog.AddDocument(Doc(json::array({Notes()})), "notes.json"));
  ASSERT_TRUE(catalog.Finish());
  const Table& notes = *catalog.FindTable("notes");
  // The table's own policy keeps index 0 and the added one follows it, although the added one was
  // read first.
  ASSERT_EQ(notes.policies.size(), 2u);
  EXPECT_EQ(notes.policies[1].using_expr->text, "title = 'shared'");

  Catalog unknown;
  ASSERT_TRUE(unknown.AddDocument(extra, "sharing.json"));
  auto finish = unknown.Finish();
  ASSERT_FALSE(finish);
  EXPECT_NE(finish.error().message.find("policies_for unknown table notes"), std::string::npos);

  Catalog faulty;
  // The text of an added policy is checked as soon as its document is read, even though the table
  // it is meant for is not known yet.
  auto r = faulty.AddDocument(json::parse(R"({"component": "x", "policies_for": {"notes": [
      {"operations": ["select"], "using": "1; DROP TABLE notes"}]}})"),
                              "x.json");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("not allowed"), std::string::npos) << r.error().message;
}

// An internal table is kept by a service's own SQL: REST lookups and embeddings do not see it,
// and it can have no policies, neither its own nor another document's.
// The built-in tables whose REST writes run READ COMMITTED on PostgreSQL, and only those: a
// table added here must have triggers that lock every row they change.
TEST(Catalog, OnlyTheRowLockedTablesWriteOutsideSerializable) {
  Catalog catalog;
  for (const auto& [name, text] : calamo::backend::schema::BuiltinSchemaDocuments()) {
    // The last two arguments keep parse errors as exceptions and let the built-in documents
    // contain comments, which plain JSON forbids.
    ASSERT_TRUE(catalog.AddDocument(json::parse(text, nullptr, true, true), name));
  }
  ASSERT_TRUE(catalog.Finish());
  std::vector<std::string> row_locked;
  for (const auto& component : catalog.components()) {
    for (const auto& name : component.tables) {
      // FindTable also returns internal tables, so a row-lock mark on one of those would show up
      // here too. The names come from the catalog itself, hence the lookup without a null check.
      if (catalog.FindTable(name)->row_lock_writes) row_locked.push_back(name);
    }
  }
  // Sorted so that the comparison does not depend on the order of documents or of tables within
  // them.
  std::sort(row_locked.begin(), row_locked.end());
  EXPECT_EQ(row_locked, (std::vector<std::string>{"daily_word_counts", "sections"}));
}

TEST(Catalog, InternalTablesAreHiddenFromRest) {
  const json doc = json::parse(R"json({"component": "c", "tables": [
      {"name": "keys", "internal": true, "columns": [
        {"name": "id", "type": "text", "primary_key": true}]},
      {"name": "uses", "columns": [
        {"name": "id", "type": "text", "primary_key": true},
        {"name": "key_id", "type": "text", "references": {"table": "keys"}}]}]})json");
  Catalog catalog;
  ASSERT_TRUE(catalog.AddDocument(doc, "doc"));
  // A foreign key to an internal table is legal. Hiding concerns lookups for REST, not the schema
  // itself.
  ASSERT_TRUE(catalog.Finish());
  ASSERT_NE(catalog.FindTable("keys"), nullptr);
  EXPECT_TRUE(catalog.FindTable("keys")->internal);
  EXPECT_EQ(catalog.FindExposedTable("keys"), nullptr);
  const Table* uses = catalog.FindExposedTable("uses");
  ASSERT_NE(uses, nullptr);
  // The foreign key from uses to keys exists, yet neither the table name nor the column name may
  // lead to it, or an embedding would expose the hidden rows.
  EXPECT_TRUE(catalog.FindRelationships(*uses, "keys", "").empty());
  EXPECT_TRUE(catalog.FindRelationships(*uses, "key_id", "").empty());

  json with_policy = doc;
  with_policy["tables"][0]["policies"] =
      json::parse(R"([{"operations": ["select"], "using": "true"}])");
  Catalog faulty;
  // A table's own policies stand in the same document as its internal mark, so this is refused at
  // once. Policies from another document, tried next, are refused by Finish.
  auto r = faulty.AddDocument(with_policy, "doc");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("internal table has no policies"), std::string::npos);

  Catalog added;
  ASSERT_TRUE(added.AddDocument(doc, "doc"));
  ASSERT_TRUE(added.AddDocument(json::parse(R"({"component": "x", "policies_for": {"keys": [
      {"operations": ["select"], "using": "true"}]}})"),
                                "x.json"));
  EXPECT_FALSE(added.Finish());
}

TEST(Catalog, FindsRelationshipsBothWays) {
  Catalog catalog;
  ASSERT_TRUE(catalog.AddDocument(json::parse(R"({"component": "c", "tables": [
      {"name": "people", "columns": [{"name": "id", "type": "bigint", "primary_key": true}]},
      {"name": "books", "columns": [
        {"name": "id", "type": "bigint", "primary_key": true},
        {"name": "author_id", "type": "bigint", "references": {"table": "people"}},
        {"name": "editor_id", "type": "bigint", "references": {"table": "people"}}]}]})"),
                                  "doc"));
  ASSERT_TRUE(catalog.Finish());
  const Table& books = *catalog.FindTable("books");
  const Table& people = *catalog.FindTable("people");
  // Two foreign keys lead from books to people, so the table name alone gives two candidates. The
  // hint in the next lookup narrows them to one.
  EXPECT_EQ(catalog.FindRelationships(books, "people", "").size(), 2u);
  auto hinted = catalog.FindRelationships(books, "people", "editor_id");
  ASSERT_EQ(hinted.size(), 1u);
  EXPECT_TRUE(hinted[0].to_one);
  EXPECT_EQ(hinted[0].from_columns, (std::vector<std::string>{"editor_id"}));
  auto by_column = catalog.FindRelationships(books, "author_id", "");
  ASSERT_EQ(by_column.size(), 1u);
  // Compares addresses: a relationship points at the catalog's own table, not at a copy.
  EXPECT_EQ(by_column[0].target, &people);
  // The same foreign key seen from the other side. It lies on books, now the target, so to_one is
  // false and author_id moves from from_columns to target_columns.
  auto back = catalog.FindRelationships(people, "books", "books_author_id_fkey");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back[0].to_one);
  EXPECT_EQ(back[0].target_columns, (std::vector<std::string>{"author_id"}));
  EXPECT_TRUE(catalog.FindRelationships(people, "nothing", "").empty());
}

// Gives each test an empty SQLite file and a way to apply a document to it, as a start of the
// backend would.
class MigrationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share the path, so the file is removed before and after each.
    path_ = std::filesystem::temp_directory_path() /
            ("calamo-migrations-" + std::to_string(::getpid()) + ".sqlite3");
    std::filesystem::remove(path_);
    auto db = db::Database::Open(path_.string());
    ASSERT_TRUE(db.has_value());
    db_ = std::move(*db);
  }
  void TearDown() override {
    // The database must be let go before its files are deleted. SQLite in WAL mode keeps the two
    // side files next to the main one.
    db_.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(path_.string() + suffix);
    }
  }
  // Builds a new catalog on every call, so what carries over from one call to the next is the
  // database alone. A fault at any stage, from the document to the SQL, comes back as the error.
  Result<void> Apply(const json& doc) {
    Catalog catalog;
    CALAMO_TRY(catalog.AddDocument(doc, "doc"));
    CALAMO_TRY(catalog.Finish());
    // Index 0 is enough because a document describes one component and this catalog holds one
    // document.
    auto m = ComponentMigrations(catalog, catalog.components()[0], db::Dialect::kSqlite);
    if (!m) return std::unexpected(m.error());
    return db_->Migrate("c", *m);
  }
  std::filesystem::path path_;
  std::unique_ptr<db::Database> db_;
};

TEST_F(MigrationsTest, LaterVersionsAddColumnsAndKeepRows) {
  json v1 = Doc(json::array({Notes()}));
  ASSERT_TRUE(Apply(v1));
  ASSERT_TRUE(db_->Transact(db::Access::kWrite, [](db::Connection& c) -> Result<void> {
    // Leaves out id so that the column's SQL default has to fill it. The value 'u' is no UUID, but
    // plain SQL does not pass through the conversion in ValueFromText.
    CALAMO_TRY(c.Execute("INSERT INTO notes (user_id, title) VALUES ('u', 'kept')"));
    return {};
  }));
  json v2 = v1;
  // Marked since 2, so it belongs to a second migration. The row inserted above already exists
  // then, and being not nullable the column can only be added because false can fill it.
  v2["tables"][0]["columns"].push_back({{"name", "pinned"},
                                        {"type", "boolean"},
                                        {"nullable", false},
                                        {"default", false},
                                        {"since", 2}});
  ASSERT_TRUE(Apply(v2));
  ASSERT_TRUE(Apply(v2));  // applied versions are skipped
  auto rows = db_->TransactValue<db::QueryResult>(db::Access::kRead, [](db::Connection& c) {
    return c.Query("SELECT title, pinned, length(id) FROM notes");
  });
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(rows->rows[0][0]), "kept");
  EXPECT_EQ(std::get<int64_t>(rows->rows[0][1]), 0);
  EXPECT_EQ(std::get<int64_t>(rows->rows[0][2]), 36);  // the SQL default made a UUID
  // A column added later must be nullable or have a default.
  json bad = v2;
  // Existing rows would have no value for rank, which is neither nullable nor given a default, so
  // the document must be refused.
  bad["tables"][0]["columns"].push_back(
      {{"name", "rank"}, {"type", "integer"}, {"nullable", false}, {"since", 3}});
  EXPECT_FALSE(Apply(bad));
}

TEST(Values, ConvertOutsideTextToStoredForms) {
  struct Case {
    ColumnType type;
    std::string text;
    db::Value want;  // Null means: refused
  };
  // Some rows worth tracing: 3000000000 is above the 32-bit limit of 2147483647, so integer
  // refuses it and bigint takes it. 03:04:05 at offset -01:30 is 04:34:05 in UTC, and the fraction
  // .1234567 is cut to .123456, not rounded to .123457. February 29 exists in 2024 but not in
  // 2023. Stored JSON has no spaces and its object keys are sorted.
  const std::vector<Case> cases = {
      {ColumnType::kUuid, "A1111111-1111-4111-8111-11111111111F",
       std::string("a1111111-1111-4111-8111-11111111111f")},
      {ColumnType::kUuid, "a1111111111141118111111111111111", db::Null{}},
      {ColumnType::kInteger, "42", int64_t{42}},
      {ColumnType::kInteger, "3000000000", db::Null{}},
      {ColumnType::kBigint, "3000000000", int64_t{3000000000}},
      {ColumnType::kBigint, "1.5", db::Null{}},
      {ColumnType::kNumeric, "1.5", 1.5},
      {ColumnType::kNumeric, "nan", db::Null{}},
      {ColumnType::kBoolean, "TRUE", int64_t{1}},
      {ColumnType::kBoolean, "f", int64_t{0}},
      {ColumnType::kBoolean, "maybe", db::Null{}},
      {ColumnType::kTimestamptz, "2024-01-02T03:04:05Z",
       std::string("2024-01-02T03:04:05.000000+00:00")},
      {ColumnType::kTimestamptz, "2024-01-02 03:04:05.1234567-01:30",
       std::string("2024-01-02T04:34:05.123456+00:00")},
      {ColumnType::kTimestamptz, "2024-01-02", std::string("2024-01-02T00:00:00.000000+00:00")},
      {ColumnType::kTimestamptz, "2024-02-30T00:00:00Z", db::Null{}},
      {ColumnType::kTimestamptz, "2024-01-02T03:04:05Zjunk", db::Null{}},
      {ColumnType::kDate, "2024-02-29", std::string("2024-02-29")},
      {ColumnType::kDate, "2023-02-29", db::Null{}},
      {ColumnType::kTextArray, "{a,\"b c\",\"d\\\"e\"}", std::string(R"(["a","b c","d\"e"])")},
      {ColumnType::kTextArray, "[\"x\"]", std::string(R"(["x"])")},
      {ColumnType::kTextArray, "{a", db::Null{}},
      {ColumnType::kUuidArray, "{not-a-uuid}", db::Null{}},
      {ColumnType::kJsonb, "{\"b\": 1, \"a\": [true]}", std::string(R"({"a":[true],"b":1})")},
      {ColumnType::kJsonb, "{oops", db::Null{}},
  };
  for (const auto& c : cases) {
    auto v = ValueFromText(c.type, c.text);
    if (std::holds_alternative<db::Null>(c.want)) {
      EXPECT_FALSE(v) << c.text;
      if (!v) {
        // Bad text is the caller's mistake and answers 400, unlike faults in schema documents,
        // which are 500.
        EXPECT_EQ(v.error().http_status, 400) << c.text;
      }
    } else {
      ASSERT_TRUE(v) << c.text << ": " << v.error().message;
      // Equality covers the stored type as well as the value: a boolean must arrive as the integer
      // 1 or 0, and numeric 1.5 as a double.
      EXPECT_EQ(*v, c.want) << c.text;
    }
  }
  EXPECT_NE(NewUuid(), NewUuid());
  // The stored form has a fixed width: 19 characters for date and time, 7 for the point and
  // microseconds, 6 for the offset +00:00. Equal width in UTC lets such texts sort by time.
  EXPECT_EQ(NowTimestamp().size(), 32u);
}

}  // namespace
}  // namespace calamo::backend::catalog
