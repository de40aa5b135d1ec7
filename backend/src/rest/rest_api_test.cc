#include "rest/rest_api.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "db/database.h"
#include "db/engine_test_fixture.h"
#include "rest/rest_api_internal.h"

namespace calamo::backend::rest {
namespace {

using nlohmann::json;

constexpr const char* kAlice = "a1111111-1111-4111-8111-111111111111";
constexpr const char* kBob = "b2222222-2222-4222-8222-222222222222";

Caller User(const char* id) { return Caller{Role::kAuthenticated, id, json::object()}; }
// A default-constructed Caller has no user id. The tests expect it to see published books only and
// to be refused on insert.
Caller Anon() { return Caller{}; }
// The user id is empty because this role is not held to the policies: it reads all four seeded
// books and the table that has no policy.
Caller Service() { return Caller{Role::kServiceRole, "", json::object()}; }

// The source tree comes from the test environment (set by CMake), because __FILE__ may be a
// relative path when ccache rewrites paths under its base directory.
std::filesystem::path TestSchema() {
  // A variable that is unset or set to empty text falls back to the directory of this source file.
  // The null test must come before the dereference.
  const char* root = std::getenv("CALAMO_SOURCE_DIR");
  const std::filesystem::path dir = root && *root
                                        ? std::filesystem::path(root) / "backend" / "src" / "rest"
                                        : std::filesystem::path(__FILE__).parent_path();
  return dir / "testdata" / "library_schema.json";
}

// Names are compared exactly, case included, and the first match wins. A missing header and an
// empty one both give "", so a check against a non-empty value fails for either.
std::string Header(const HttpResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "";
}

// A RestApi with the test schema: people, books (owned, some published), chapters and
// comments (owned), drafts (owned; an update cannot seal one), and secrets (no policy at all).
// Runs on a fresh SQLite database and on the scratch PostgreSQL, each test in a schema of its own
// (db/engine_test_fixture.h).
class RestApiTest : public db::EngineTest {
 protected:
  RestApiTest() : db::EngineTest("rest") {}

  // The base set-up has to run first because db_ comes from it, and Stopped() is asked before db_
  // is dereferenced.
  void SetUp() override {
    db::EngineTest::SetUp();
    if (Stopped()) return;
    // Only extra_schema_files is filled, so max_rows stays 0 and reads here are not capped.
    auto api = RestApi::Create(*db_, RestOptions{{TestSchema()}}, {"app"});
    ASSERT_TRUE(api.has_value()) << api.error().message << " " << api.error().details;
    api_ = std::move(*api);
  }
  void TearDown() override {
    // The API goes before the fixture's database does, since Create() requires db to outlive the
    // RestApi.
    api_.reset();
    db::EngineTest::TearDown();
  }

  // Splits the target at its first '?': "books?select=title" becomes path "books" and query
  // "select=title". Nothing is percent-decoded here, so a test controls exactly which text reaches
  // Handle(). Header names are passed as given, and the tests write them in lower case.
  HttpResponse Call(const std::string& method, const std::string& target, const Caller& caller,
                    const std::string& body = "", std::map<std::string, std::string> headers = {}) {
    HttpRequest req;
    req.method = method;
    const auto q = target.find('?');
    // Without a '?', q is npos and substr(0, npos) yields the whole target, leaving the query
    // empty.
    const std::string path = target.substr(0, q);
    req.path = "/rest/v1/" + path;
    if (q != std::string::npos) req.query = target.substr(q + 1);
    req.body = body;
    req.headers = std::move(headers);
    return api_->Handle(req, caller, path);
  }

  json Get(const std::string& target, const Caller& caller, int expect_status = 200) {
    // A status mismatch is recorded without ending the test. Parsing is told not to throw, so a
    // body that is not JSON becomes a discarded value and the failure message still shows the raw
    // text.
    auto r = Call("GET", target, caller);
    EXPECT_EQ(r.status, expect_status) << target << " -> " << r.body;
    return json::parse(r.body, nullptr, false);
  }

  // The default preference asks for the written rows, which lets callers compare or read generated
  // ids directly. With a return=minimal style answer the empty body is turned into a null value
  // instead of being parsed.
  json Post(const std::string& target, const Caller& caller, const json& body,
            const std::string& prefer = "return=representation", int expect_status = 201) {
    auto r = Call("POST", target, caller, body.dump(), {{"prefer", prefer}});
    EXPECT_EQ(r.status, expect_status) << target << " -> " << r.body;
    return r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  }

  // Keeps the order of the rows, so comparing the result checks order as well as membership. A row
  // lacking a title shows as "?" in the failure output.
  static std::vector<std::string> Titles(const json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.value("title", "?"));
    return out;
  }

  // Alice: "Alpha" (published), "Beta", "Gamma"; Bob: "Delta".
  void SeedBooks() {
    // People go in first, by the service role, because the books below refer to ids 1 and 2
    // through author_id and editor_id.
    ASSERT_TRUE(Call("POST", "people", Service(), R"([{"id":1,"name":"Ann"},{"id":2,"name":"Ed"}])")
                    .status == 201);
    // The rows differ in which members they carry. missing=default makes the absent published
    // false, where a null would be refused with 23502. Gamma ends up with a null position, which
    // the null filters and null ordering depend on. No row names an owner: user_id is filled in
    // from the caller, as later tests confirm.
    Post("books", User(kAlice),
         json::array({{{"title", "Alpha"},
                       {"position", 2},
                       {"published", true},
                       {"tags", {"sf", "space"}},
                       {"data", {{"genre", "sf"}, {"pages", 300}}},
                       {"author_id", 1},
                       {"editor_id", 2},
                       {"rating", 4.5}},
                      {{"title", "Beta"},
                       {"position", 1},
                       {"tags", {"fantasy"}},
                       {"data", {{"genre", "fantasy"}, {"pages", 120}}},
                       {"author_id", 1}},
                      {{"title", "Gamma"}, {"tags", json::array()}}}),
         "return=representation,missing=default");
    // Delta needs a request of its own because ownership follows the caller. It shares position 1
    // with Beta, so a policy leak would show in position filters too.
    Post("books", User(kBob), {{"title", "Delta"}, {"position", 1}});
  }

  // Looks the book up as the given caller and gives "" unless exactly one visible row matches, so
  // it can also prove that a row still exists. The title is pasted into the query unencoded and
  // must therefore hold no reserved characters.
  std::string BookId(const std::string& title, const Caller& caller) {
    auto rows = Get("books?select=id&title=eq." + title, caller);
    return rows.size() == 1 ? rows[0]["id"].get<std::string>() : "";
  }

  std::unique_ptr<RestApi> api_;
};

// Runs the schema's migrations a second time over a database that already has them, and expects
// both success and surviving rows. The old instance is released first.
TEST_P(RestApiTest, CreateIsRepeatableOnTheSameDatabase) {
  SeedBooks();
  api_.reset();
  auto again = RestApi::Create(*db_, RestOptions{{TestSchema()}}, {"app"});
  ASSERT_TRUE(again.has_value()) << again.error().message;
  api_ = std::move(*again);
  EXPECT_EQ(Get("books?select=title", User(kAlice)).size(), 3u);
}

// Of the four books, Alice reads her three, Bob reads Delta plus the published Alpha, an anonymous
// caller reads Alpha, and the service role reads them all.
TEST_P(RestApiTest, PoliciesLimitWhatEachCallerSees) {
  SeedBooks();
  EXPECT_EQ(Titles(Get("books?select=title&order=title", User(kAlice))),
            (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  // Bob sees his own book and the published one.
  EXPECT_EQ(Titles(Get("books?select=title&order=title", User(kBob))),
            (std::vector<std::string>{"Alpha", "Delta"}));
  EXPECT_EQ(Titles(Get("books?select=title", Anon())), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(Get("books?select=title", Service()).size(), 4u);
  // A table without policies is unreachable, but not for the service role.
  ASSERT_EQ(Call("POST", "secrets", Service(), R"({"id":1,"value":"x"})").status, 201);
  // A read without a permitting policy is a filter that matches nothing, so it answers 200 with an
  // empty array, while the insert below is an outright 403. That insert uses id 2 because id 1 is
  // taken, which rules out a duplicate key as the cause.
  EXPECT_EQ(Get("secrets", User(kAlice)), json::array());
  EXPECT_EQ(Get("secrets", Service()).size(), 1u);
  auto denied = Call("POST", "secrets", User(kAlice), R"({"id":2,"value":"y"})");
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(json::parse(denied.body)["code"], "42501");
}

TEST_P(RestApiTest, WritesOnlyTouchRowsThePolicyAllows) {
  SeedBooks();
  // Looked up as Alice, because Bob cannot see Beta and would get an empty id here.
  const std::string beta = BookId("Beta", User(kAlice));
  // Bob's update and delete of Alice's row match nothing.
  auto upd = Call("PATCH", "books?id=eq." + beta, User(kBob), R"({"title":"Hacked"})",
                  {{"prefer", "return=representation"}});
  EXPECT_EQ(upd.status, 200);
  EXPECT_EQ(upd.body, "[]");
  // A delete that matches no row still answers 204, so the status proves nothing by itself. The
  // lookup on the next line shows that the row is still there.
  EXPECT_EQ(Call("DELETE", "books?id=eq." + beta, User(kBob)).status, 204);
  EXPECT_EQ(BookId("Beta", User(kAlice)), beta);
  // Inserting a row for someone else, or moving one's own row to them, fails the check.
  auto forged =
      Call("POST", "books", User(kBob), json{{"title", "Forged"}, {"user_id", kAlice}}.dump());
  EXPECT_EQ(forged.status, 403);
  EXPECT_EQ(json::parse(forged.body)["message"],
            "new row violates row-level security policy for table \"books\"");
  // Here the filter does find Bob's own row, and it is the new owner that is refused. The earlier
  // update differs: it found no row to change and so answered 200 with an empty array.
  auto moved = Call("PATCH", "books?title=eq.Delta", User(kBob), json{{"user_id", kAlice}}.dump());
  EXPECT_EQ(moved.status, 403);
  // An upsert that collides with Alice's row cannot take it over.
  auto hijack = Call("POST", "books", User(kBob),
                     json{{"id", beta}, {"title", "Mine"}, {"user_id", kBob}}.dump(),
                     {{"prefer", "resolution=merge-duplicates"}});
  // The proposed row names Bob as owner and would be a valid insert of his. The refusal comes from
  // the existing row behind the id, and it is an error, not a silent skip.
  EXPECT_EQ(hijack.status, 403) << hijack.body;
  EXPECT_EQ(Get("books?select=title&id=eq." + beta, User(kAlice))[0]["title"], "Beta");
  // The failed writes changed nothing.
  EXPECT_EQ(Get("books?select=title", Service()).size(), 4u);
  // Anonymous callers cannot write at all.
  EXPECT_EQ(Call("POST", "books", Anon(), R"({"title":"Anon"})").status, 403);
  // Even the published Alpha, which an anonymous caller can read, is not removed by this
  // unfiltered delete. Being able to select a row does not make it deletable.
  EXPECT_EQ(Call("DELETE", "books", Anon()).status, 204);
  EXPECT_EQ(Get("books?select=title", Service()).size(), 4u);
}

TEST_P(RestApiTest, FiltersSelectTheExpectedRows) {
  SeedBooks();
  // Each filter is paired with the titles Alice should get. Gamma's null position drops out of
  // every comparison, so gte.1 gives only Alpha and Beta. An empty tag list is contained in any
  // list, which is why cd also returns Gamma, while cs needs all the named tags in one row. The
  // quoted "Al,pha" checks that a comma inside quotes does not split the list. Pages of 300 and
  // 120 have equal length, so gt.200 gives the same answer whether compared as text or as numbers.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"title=eq.Beta", {"Beta"}},
      {"title=neq.Beta", {"Alpha", "Gamma"}},
      {"position=gt.1", {"Alpha"}},
      {"position=gte.1", {"Alpha", "Beta"}},
      {"position=lt.2", {"Beta"}},
      {"position=is.null", {"Gamma"}},
      {"position=not.is.null", {"Alpha", "Beta"}},
      {"published=is.true", {"Alpha"}},
      {"published=eq.false", {"Beta", "Gamma"}},
      {"title=in.(Alpha,Gamma,Nope)", {"Alpha", "Gamma"}},
      {"title=not.in.(Alpha,Gamma)", {"Beta"}},
      {"title=like.*a", {"Alpha", "Beta", "Gamma"}},
      {"title=like.a*", {}},  // like is case-sensitive
      {"title=ilike.a*", {"Alpha"}},
      {"title=like.B_ta", {"Beta"}},
      {"tags=cs.{sf}", {"Alpha"}},
      {"tags=cs.{sf,fantasy}", {}},
      {"tags=cd.{sf,space,fantasy}", {"Alpha", "Beta", "Gamma"}},
      {"tags=ov.{fantasy,space}", {"Alpha", "Beta"}},
      {"data->>genre=eq.sf", {"Alpha"}},
      {"data->>pages=gt.200", {"Alpha"}},
      {"data=cs.{\"genre\":\"fantasy\"}", {"Beta"}},
      {"rating=gte.4.5", {"Alpha"}},
      {"or=(position.eq.2,title.eq.Gamma)", {"Alpha", "Gamma"}},
      {"or=(title.eq.Beta,and(position.gt.1,published.is.true))", {"Alpha", "Beta"}},
      {"not.or=(title.eq.Alpha,title.eq.Beta)", {"Gamma"}},
      {"and=(position.gte.1,or(title.eq.Beta,title.eq.Gamma))", {"Beta"}},
      {"or=(title.eq.\"Al,pha\",title.in.(\"Beta\",x))", {"Beta"}},
      {"title=fts.alpha", {"Alpha"}},
  };
  for (const auto& [filter, want] : cases) {
    // The fixed order makes the exact vector comparison below independent of how an engine happens
    // to return rows.
    auto rows = Get("books?select=title&order=title&" + filter, User(kAlice));
    EXPECT_EQ(Titles(rows), want) << filter;
  }
}

// The positions are Beta 1, Alpha 2 and Gamma null, and each expected order follows from these.
TEST_P(RestApiTest, OrderLimitRangeAndCount) {
  SeedBooks();
  // Nulls last by default ascending, first descending; ties keep insertion order.
  EXPECT_EQ(Titles(Get("books?select=title&order=position", User(kAlice))),
            (std::vector<std::string>{"Beta", "Alpha", "Gamma"}));
  EXPECT_EQ(Titles(Get("books?select=title&order=position.desc", User(kAlice))),
            (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));
  EXPECT_EQ(Titles(Get("books?select=title&order=position.desc.nullslast", User(kAlice))),
            (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  // Alpha comes first as the only published book. Beta and Gamma tie on false, so the second key
  // decides: Gamma has no pages and its null sorts first, then Beta with 120.
  EXPECT_EQ(Titles(Get("books?select=title&order=published.desc,data->>pages.asc.nullsfirst",
                       User(kAlice))),
            (std::vector<std::string>{"Alpha", "Gamma", "Beta"}));
  EXPECT_EQ(Titles(Get("books?select=title&order=published", User(kAlice))),
            (std::vector<std::string>{"Beta", "Gamma", "Alpha"}));
  // Sorted by title the rows are Alpha, Beta, Gamma. Skipping one and taking one leaves Beta.
  EXPECT_EQ(Titles(Get("books?select=title&order=title&limit=1&offset=1", User(kAlice))),
            (std::vector<std::string>{"Beta"}));

  // The range is zero-based and inclusive. Asking for 1-5 of three rows yields rows 1 and 2, so
  // the header reads 1-2/3, and 206 says that this is only part of the result.
  auto r = Call("GET", "books?select=title&order=title", User(kAlice), "",
                {{"range", "1-5"}, {"prefer", "count=exact"}});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(Header(r, "Content-Range"), "1-2/3");
  EXPECT_EQ(Titles(json::parse(r.body)), (std::vector<std::string>{"Beta", "Gamma"}));
  // HEAD carries the count in the header alone. With no rows there is no range to name, so a star
  // takes its place, and the status stays 200.
  auto head = Call("HEAD", "books?title=eq.none", User(kAlice), "", {{"prefer", "count=exact"}});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(Header(head, "Content-Range"), "*/0");
  // The aggregate counts after the policies have been applied: three for Alice, although the table
  // holds four.
  EXPECT_EQ(Get("books?select=count()", User(kAlice)), json::parse(R"([{"count":3}])"));
}

TEST_P(RestApiTest, TypesComeBackAsJson) {
  SeedBooks();
  // at(0) throws on an empty result, so a missing row stops the test here instead of being
  // indexed.
  auto row = Get("books?select=*&title=eq.Alpha", User(kAlice)).at(0);
  // The comparison is by JSON type as well as value. SQLite has no boolean type of its own, so a
  // stored 1 that leaked through as a number would not equal true.
  EXPECT_EQ(row["published"], true);
  EXPECT_EQ(row["tags"], json::parse(R"(["sf","space"])"));
  EXPECT_EQ(row["data"], json::parse(R"({"genre":"sf","pages":300})"));
  EXPECT_EQ(row["position"], 2);
  EXPECT_EQ(row["rating"], 4.5);
  EXPECT_EQ(row["user_id"], kAlice);
  // A UUID is 36 characters of text, and index 14 is its version digit: eight digits, a dash, four
  // digits and another dash come before it. A generated id must therefore be version 4.
  EXPECT_EQ(row["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(row["id"].get<std::string>()[14], '4');
  const std::string created = row["created_at"];
  // The fixed shape is 32 characters: 10 for the date, 1 for the T, 8 for the time, 7 for the
  // microseconds with their point, and 6 for the offset.
  EXPECT_EQ(created.size(), 32u) << created;
  EXPECT_TRUE(created.ends_with("+00:00")) << created;
  // JSON paths and casts in the select list.
  auto picked = Get("books?select=genre:data->>genre,data->pages,position::text&title=eq.Alpha",
                    User(kAlice));
  // The double arrow gives text and the single arrow keeps the JSON value, so pages stays the
  // number 300. Without an alias a path is named after its last key. The cast turns position into
  // the string "2".
  EXPECT_EQ(picked, json::parse(R"([{"genre":"sf","pages":300,"position":"2"}])"));
  // Time stamps are stored in UTC whatever offset they came with, so they compare as times.
  auto moved =
      Call("PATCH", "books?title=eq.Gamma", User(kAlice),
           R"({"created_at":"2024-03-01T01:30:00+02:00"})", {{"prefer", "return=representation"}});
  // 01:30 at +02:00 is 23:30 UTC on the day before, which is 29 February in a leap year. The
  // lt.2024-03-01 filter that follows therefore finds Gamma, whereas comparing the text as sent
  // would have put it on 1 March.
  EXPECT_EQ(json::parse(moved.body)[0]["created_at"], "2024-02-29T23:30:00.000000+00:00");
  EXPECT_EQ(Titles(Get("books?select=title&created_at=lt.2024-03-01", User(kAlice))),
            (std::vector<std::string>{"Gamma"}));
}

TEST_P(RestApiTest, EmbeddingFollowsForeignKeys) {
  SeedBooks();
  const std::string alpha = BookId("Alpha", User(kAlice));
  auto chapters = Post("chapters", User(kAlice),
                       json::array({{{"book_id", alpha}, {"title", "One"}, {"position", 2}},
                                    {{"book_id", alpha}, {"title", "Two"}, {"position", 1}},
                                    {{"book_id", alpha}, {"title", "Three"}, {"position", 3}}}));
  // The comments below take their chapter_id from chapters[0], so the test stops here if the rows
  // did not come back.
  ASSERT_EQ(chapters.size(), 3u);
  // Bulk insert answers in the order given.
  EXPECT_EQ(Titles(chapters), (std::vector<std::string>{"One", "Two", "Three"}));
  Post("comments", User(kAlice),
       json::array({{{"chapter_id", chapters[0]["id"]}, {"body", "a"}},
                    {{"chapter_id", chapters[0]["id"]}, {"body", "b"}}}));

  // To-many with order and limit on the embedding, nested to-many count, aliases.
  auto tree =
      Get("books?select=title,parts:chapters(title,comments(count))&title=eq.Alpha"
          "&parts.order=position.desc&parts.limit=2",
          User(kAlice));
  // By descending position the chapters are Three (3), One (2), Two (1), and the limit of 2 drops
  // Two. Both comments belong to One. Three still gets a count row of 0, not an empty array. The
  // order and limit parameters address the embedding by its alias, parts.
  EXPECT_EQ(tree, json::parse(R"([{"title":"Alpha","parts":[
      {"title":"Three","comments":[{"count":0}]},{"title":"One","comments":[{"count":2}]}]}])"));
  // To-one, through a column name and through a foreign key hint.
  auto up =
      Get("chapters?select=title,books(title),author:books(writer:author_id(name))"
          "&title=eq.Two",
          User(kAlice));
  // A to-one embedding is a plain object, not an array. The same table is embedded twice in this
  // request under different names, and the writer is reached by naming the column author_id.
  EXPECT_EQ(
      up, json::parse(
              R"([{"title":"Two","books":{"title":"Alpha"},"author":{"writer":{"name":"Ann"}}}])"));
  // Books refer to people through two keys, so the hint is needed to choose one. Id 2, the editor,
  // is Ed. Leaving the hint out is the 300 case in EmbeddingErrors.
  auto editor =
      Get("books?select=title,people!books_editor_id_fkey(name)&title=eq.Alpha", User(kAlice));
  EXPECT_EQ(editor[0]["people"]["name"], "Ed");
  // !inner drops parents without a match; filters on the embedding apply inside it.
  EXPECT_EQ(
      Titles(Get("books?select=title,chapters!inner(title)&chapters.title=eq.Two", User(kAlice))),
      (std::vector<std::string>{"Alpha"}));
  auto filtered =
      Get("books?select=title,chapters(title)&chapters.title=eq.Two&order=title", User(kAlice));
  // Without !inner the filter narrows only the embedded rows: Beta stays in the result with an
  // empty list, and Alpha keeps just the chapter that matches.
  EXPECT_EQ(filtered[1]["chapters"], json::array());
  EXPECT_EQ(filtered[0]["chapters"], json::parse(R"([{"title":"Two"}])"));
  // Testing the embedding itself for null picks the parents that have no embedded row, so Alpha,
  // which has chapters, is left out.
  EXPECT_EQ(
      Titles(Get("books?select=title,chapters(id)&chapters=is.null&order=title", User(kAlice))),
      (std::vector<std::string>{"Beta", "Gamma"}));
  // Embedded rows obey their own policies: Bob sees the published book but not its chapters.
  EXPECT_EQ(Get("books?select=title,chapters(title)&title=eq.Alpha", User(kBob))[0]["chapters"],
            json::array());
  // Writes return embeddings too.
  auto renamed = Call("PATCH", "chapters?title=eq.Two&select=title,books(title)", User(kAlice),
                      R"({"title":"Zwei"})", {{"prefer", "return=representation"}});
  // The filter asks for title Two, which the update has just changed to Zwei. The row still comes
  // back, so the representation follows the rows written and does not run the filter again.
  EXPECT_EQ(json::parse(renamed.body),
            json::parse(R"([{"title":"Zwei","books":{"title":"Alpha"}}])"));
}

TEST_P(RestApiTest, EmbeddingErrors) {
  SeedBooks();
  // An ambiguous relation answers 300, since several choices exist. The secrets table exists but
  // gets the same code as a name that does not. In the last case a limit addresses an embedding
  // that select does not contain.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"books?select=*,people(*)", 300, "PGRST201"},
      {"books?select=*,nothing(*)", 400, "PGRST200"},
      {"books?select=*,secrets(*)", 400, "PGRST200"},
      {"books?select=title&chapters.limit=1", 400, "PGRST108"},
  };
  for (const auto& [target, status, code] : cases) {
    auto r = Call("GET", target, User(kAlice));
    EXPECT_EQ(r.status, status) << target << " " << r.body;
    EXPECT_EQ(json::parse(r.body)["code"], code) << target;
  }
}

TEST_P(RestApiTest, InsertsUpsertsAndRepresentation) {
  SeedBooks();
  // Upsert by a unique key other than the primary key, merging.
  auto merged = Post(
      "books?on_conflict=user_id,title&columns=title,position", User(kAlice),
      json::array({{{"title", "Beta"}, {"position", 7}}, {{"title", "Epsilon"}, {"position", 8}}}),
      "return=representation,resolution=merge-duplicates");
  // The conflict key includes user_id, which neither the rows nor the columns list supply: it
  // comes from the caller. Beta is updated from 1 to 7 and Epsilon is inserted, so Alice goes from
  // three books to four. The status is 201 although one row was only updated.
  EXPECT_EQ(Titles(merged), (std::vector<std::string>{"Beta", "Epsilon"}));
  EXPECT_EQ(merged[0]["position"], 7);
  EXPECT_EQ(Get("books?select=title", User(kAlice)).size(), 4u);
  auto ignored = Post("books?on_conflict=user_id,title", User(kAlice),
                      json::array({{{"title", "Beta"}, {"position", 9}}}),
                      "return=representation,resolution=ignore-duplicates");
  // A skipped duplicate is not part of the representation. The status is still 201, and the
  // position stays 7 instead of becoming 9.
  EXPECT_EQ(ignored, json::array());
  EXPECT_EQ(Get("books?select=position&title=eq.Beta", User(kAlice))[0]["position"], 7);
  // Without a resolution a duplicate is a unique violation.
  auto dup = Call("POST", "books", User(kAlice), R"({"title":"Beta"})");
  EXPECT_EQ(dup.status, 409);
  EXPECT_EQ(json::parse(dup.body)["code"], "23505");
  // Rows missing a member get null, or the default with missing=default.
  auto mixed = Post("books?columns=title,published", User(kAlice),
                    json::array({{{"title", "M1"}, {"published", true}}, {{"title", "M2"}}}),
                    "return=representation,missing=default");
  // The second row has no published member, and the preference fills in the column default, false.
  // The same shape without the preference, sent next, puts a null into the column and fails as a
  // not-null violation.
  EXPECT_EQ(mixed[1]["published"], false);
  auto nulls =
      Call("POST", "books?columns=title,published", User(kAlice),
           json::array({{{"title", "N1"}, {"published", true}}, {{"title", "N2"}}}).dump());
  EXPECT_EQ(nulls.status, 400);
  EXPECT_EQ(json::parse(nulls.body)["code"], "23502");
  // return=minimal answers 201 without a body; select= shapes the representation.
  auto minimal = Call("POST", "books", User(kAlice), R"({"title":"Quiet"})");
  EXPECT_EQ(minimal.status, 201);
  EXPECT_EQ(minimal.body, "");
  auto shaped = Post("books?select=title,published", User(kAlice), {{"title", "Shaped"}});
  EXPECT_EQ(shaped, json::parse(R"([{"title":"Shaped","published":false}])"));
}

// This Accept value demands exactly one row. Zero rows and several rows are both answered with
// 406.
TEST_P(RestApiTest, SingleObjectAccept) {
  SeedBooks();
  const std::map<std::string, std::string> single = {
      {"accept", "application/vnd.pgrst.object+json"}};
  auto one = Call("GET", "books?select=title&title=eq.Beta", User(kAlice), "", single);
  EXPECT_EQ(one.status, 200);
  // The object itself, not an array of one (PostgreSQL spaces its JSON differently).
  EXPECT_EQ(json::parse(one.body), json::parse(R"({"title":"Beta"})"));
  auto none = Call("GET", "books?select=title&title=eq.Nope", User(kAlice), "", single);
  EXPECT_EQ(none.status, 406);
  EXPECT_EQ(json::parse(none.body)["code"], "PGRST116");
  EXPECT_EQ(json::parse(none.body)["details"], "The result contains 0 rows");
  auto many = Call("GET", "books?select=title", User(kAlice), "", single);
  EXPECT_EQ(many.status, 406);
  // A write asked for one object that touches two rows is undone.
  auto both =
      Call("PATCH", "books?title=in.(Alpha,Beta)", User(kAlice), R"({"position":0})",
           {{"accept", "application/vnd.pgrst.object+json"}, {"prefer", "return=representation"}});
  EXPECT_EQ(both.status, 406);
  // The position was 2 for Alpha and 1 for Beta before the refused write. Finding no row at 0
  // shows that the update was rolled back, which the 406 alone would not prove.
  EXPECT_EQ(Get("books?select=title&position=eq.0", User(kAlice)), json::array());
}

// The select and order parameters shape the deleted rows even though they are gone afterwards.
// Asking for them changes the answer from 204 to 200 with a body.
TEST_P(RestApiTest, DeleteReturnsWhatWasRemoved) {
  SeedBooks();
  auto gone = Call("DELETE", "books?title=in.(Beta,Gamma)&select=title&order=title", User(kAlice),
                   "", {{"prefer", "return=representation"}});
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(Titles(json::parse(gone.body)), (std::vector<std::string>{"Beta", "Gamma"}));
  EXPECT_EQ(Titles(Get("books?select=title", User(kAlice))), (std::vector<std::string>{"Alpha"}));
}

// The tables of auth (with its rate limits and used challenges) and storage are internal: even the
// service role meets them as unknown tables, reading or writing, with the very answer an unknown
// table gets.
TEST_P(RestApiTest, InternalTablesAnswerAsUnknownTables) {
  // A second instance over the same database, with only the named built-in documents loaded. The
  // tables really exist here, so a 404 means that they are not exposed.
  auto api =
      RestApi::Create(*db_, RestOptions{}, {"auth", "rate_limits", "human_check", "storage"});
  ASSERT_TRUE(api.has_value()) << api.error().message;
  // Always calls as the service role. Policies do not restrict that role, so a refusal cannot be
  // explained by a policy that filters rows.
  auto call = [&](const std::string& method, const std::string& table, const std::string& body) {
    HttpRequest req;
    req.method = method;
    req.path = "/rest/v1/" + table;
    req.body = body;
    return (*api)->Handle(req, Service(), table);
  };
  for (const std::string method : {"GET", "POST", "PATCH", "DELETE"}) {
    const auto unknown = call(method, "no_such_table", "{}");
    for (const std::string table :
         {"auth_users", "auth_sessions", "auth_refresh_tokens", "auth_one_time_tokens",
          "auth_rate_limits", "auth_human_checks_used", "storage_buckets", "storage_objects"}) {
      const auto r = call(method, table, "{}");
      EXPECT_EQ(r.status, 404) << method << " " << table;
      EXPECT_EQ(json::parse(r.body)["code"], "PGRST205") << method << " " << table;
      // The text must be the ordinary unknown-table message with just the name filled in, so that
      // it gives away nothing about the table being real.
      EXPECT_EQ(json::parse(r.body)["message"],
                "Could not find the table 'public." + table + "' in the schema cache");
      EXPECT_EQ(r.status, unknown.status);
    }
  }
}

TEST_P(RestApiTest, BadInputIsRefusedWithPostgrestCodes) {
  SeedBooks();
  struct Case {
    std::string method, target, body;
    int status;
    std::string code;
  };
  // Codes starting with PGRST come from the request layer, and the five-character ones are
  // SQLSTATE values as PostgreSQL would report them. The same mistake can differ by place: an
  // unknown column is 42703 in a select, filter or order, but PGRST204 in a request body.
  const std::vector<Case> cases = {
      {"GET", "nothing", "", 404, "PGRST205"},
      {"GET", "books?select=nope", "", 400, "42703"},
      {"GET", "books?nope=eq.1", "", 400, "42703"},
      {"GET", "books?order=nope", "", 400, "42703"},
      {"GET", "books?title=eqx.1", "", 400, "PGRST100"},
      {"GET", "books?select=title,chapters(title", "", 400, "PGRST100"},
      {"GET", "books?or=(title.eq.a", "", 400, "PGRST100"},
      {"GET", "books?limit=-1", "", 400, "PGRST100"},
      {"GET", "books?id=eq.not-a-uuid", "", 400, "22P02"},
      {"GET", "books?position=eq.abc", "", 400, "22P02"},
      {"GET", "books?title=cs.{a}", "", 400, "42883"},
      {"GET", "books?title->x=eq.1", "", 400, "42883"},
      {"POST", "books", "{not json", 400, "PGRST102"},
      {"POST", "books", "[1,2]", 400, "PGRST102"},
      {"POST", "books", R"({"title":"x","nope":1})", 400, "PGRST204"},
      {"POST", "books", R"({"title":"x","position":"many"})", 400, "22P02"},
      {"POST", "books", R"({"title":"x","created_at":"yesterday"})", 400, "22007"},
      {"POST", "books?on_conflict=position", R"({"title":"x"})", 400, "42P10"},
      {"PATCH", "books?title=eq.Beta", R"({"nope":1})", 400, "PGRST204"},
      {"PUT", "books", "{}", 405, "PGRST117"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers;
    // The conflict target matters when duplicates are to be merged, so that case asks for it. No
    // unique key covers position, hence 42P10.
    if (c.target.find("on_conflict") != std::string::npos) {
      headers["prefer"] = "resolution=merge-duplicates";
    }
    auto r = Call(c.method, c.target, User(kAlice), c.body, headers);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << r.body;
    auto body = json::parse(r.body, nullptr, false);
    EXPECT_EQ(body.value("code", ""), c.code) << c.method << " " << c.target << " " << r.body;
    // Clients may read these members without testing for them, so they must be present even when
    // there is nothing to say.
    for (const char* key : {"message", "details", "hint"}) EXPECT_TRUE(body.contains(key));
  }
  auto parse = json::parse(Call("GET", "books?title=eqx.1", User(kAlice)).body);
  // The quoted text is the part after "title=", that is the operator with its value, and not the
  // whole parameter.
  EXPECT_EQ(parse["message"], "failed to parse filter (eqx.1)");
  EXPECT_NE(parse["details"].get<std::string>().find("position 1"), std::string::npos)
      << parse["details"];
  // Nothing was written by the failed requests.
  EXPECT_EQ(Get("books?select=title", Service()).size(), 4u);
}

TEST_P(RestApiTest, SqlLikeTextIsOnlyData) {
  SeedBooks();
  const std::string evil = "x'); DROP TABLE books; --";
  // The text is stored as a title and also as both key and value of the JSON column, so the later
  // reads can try it in each of these places.
  auto made = Post("books", User(kAlice), {{"title", evil}, {"data", {{evil, evil}}}});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["title"], evil);
  // In filter values, JSON keys, logic trees and orders the text is compared, never run.
  const std::string enc = "x%27)%3B%20DROP%20TABLE%20books%3B%20--";
  // Exactly one match shows that the decoded text equals the stored text, with its quote and
  // semicolons unchanged.
  EXPECT_EQ(Get("books?select=title&title=eq." + enc, User(kAlice)).size(), 1u);
  // The double quotes are needed inside a logic tree, because the text contains a closing
  // parenthesis that would otherwise end the expression.
  EXPECT_EQ(Get("books?select=title&or=(title.eq.\"" + enc + "\")", User(kAlice)).size(), 1u);
  EXPECT_EQ(Get("books?select=title&data->>%22" + enc + "%22=eq." + enc, User(kAlice)).size(), 1u);
  auto r = Call("GET", "books?select=title&order=title;DROP%20TABLE%20books", User(kAlice));
  EXPECT_EQ(r.status, 400);
  // Call() passes the path on undecoded, so this is simply a table name that the catalog does not
  // know.
  r = Call("GET", "books%3B%20DROP%20TABLE%20books", User(kAlice));
  EXPECT_EQ(r.status, 404);
  // A doubled quote inside a quoted name stands for one quote character. The request therefore
  // names a column that does not exist, and nothing follows the name.
  r = Call("GET", "books?select=\"title\"\"%3B--\"", User(kAlice));
  EXPECT_EQ(r.status, 400);
  // The four seeded books and the one added here. The count also shows that the table itself
  // survived.
  EXPECT_EQ(Get("books?select=title", Service()).size(), 5u);
}

TEST_P(RestApiTest, OneStatementWithBoundValuesMakesTheBody) {
  SeedBooks();
  HttpRequest req;
  req.method = "GET";
  req.query =
      "select=title,chapters(title,comments(count))&title=in.(Alpha,%27x%27)&or=(data-%3E%3E"
      "genre.eq.sf,position.gt.100)&order=position.desc&limit=3";
  auto st = RestApiInternal::CompileRead(*api_, req, User(kAlice), "books");
  ASSERT_TRUE(st.has_value()) << st.error().message;
  // Values and member names travel as parameters; the text holds only quoted identifiers.
  for (const char* value : {"Alpha", "'x'", "sf", "genre", "100", kAlice}) {
    EXPECT_EQ(st->sql.find(value), std::string::npos) << value << " in " << st->sql;
  }
  auto direct = db_->TransactValue<db::QueryResult>(
      db::Access::kRead, [&](db::Connection& c) { return c.Query(st->sql, st->params); });
  ASSERT_TRUE(direct.has_value()) << direct.error().message;
  auto via_handle = Call("GET", "books?" + req.query, User(kAlice));
  if (st->fields) {
    // SQLite answers the rows as they are; their JSON is written outside the database.
    EXPECT_EQ(sql::WriteRowsJson(*direct, *st->fields), via_handle.body);
  } else {
    ASSERT_EQ(direct->rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(direct->rows[0][0]), via_handle.body);
  }
  EXPECT_EQ(Titles(json::parse(via_handle.body)), (std::vector<std::string>{"Alpha"}));
}

// The JSON written outside the database reads value for value, byte for byte, as SQLite's
// json_object() writes the same values.
TEST_P(RestApiTest, RowsWrittenAsJsonMatchTheDatabasesJson) {
  // What a read hands the writer as it is: on SQLite every value, on PostgreSQL text and
  // integers (the rest arrives as JSON text made by to_json). Each must come out as the
  // engine's own JSON functions write it.
  const bool pg = db_->dialect() == db::Dialect::kPostgres;
  std::vector<db::Value> values = {
      db::Null{},
      int64_t{0},
      int64_t{-9223372036854775807LL},
      std::string(),
      std::string("plain"),
      std::string("quote \" and \\"),
      std::string("\b\t\n\f\r\x01\x1f\x7f"),
      std::string("caf\xc3\xa9 \xe2\x80\xa8 </script>"),
  };
  if (!pg) {
    for (const double d : {0.1, 1.0, -2.5, 1e20, 1.5e-7, 123456789012345678.0}) {
      values.emplace_back(d);
    }
  }
  for (const auto& v : values) {
    const std::array<db::Value, 1> params = {v};
    const char* type = std::holds_alternative<int64_t>(v) ? "BIGINT" : "TEXT";
    const std::string expected_sql =
        pg ? fmt::format("SELECT CAST(json_build_object('k', CAST($1 AS {})) AS TEXT)", type)
           : "SELECT json_array(json_object('k', ?1))";
    const std::string row_sql = pg ? fmt::format("SELECT CAST($1 AS {})", type) : "SELECT ?1";
    auto r = db_->TransactValue<std::pair<db::QueryResult, db::QueryResult>>(
        db::Access::kRead,
        [&](db::Connection& c) -> Result<std::pair<db::QueryResult, db::QueryResult>> {
          auto expected = c.Query(expected_sql, params);
          if (!expected) return std::unexpected(expected.error());
          auto row = c.Query(row_sql, params);
          if (!row) return std::unexpected(row.error());
          return std::pair{std::move(*expected), std::move(*row)};
        });
    ASSERT_TRUE(r.has_value()) << r.error().message;
    const sql::RowFields fields{{"k"}, {false}};
    const std::string written = sql::WriteRowsJson(r->second, fields);
    std::string expected = std::get<std::string>(r->first.rows[0][0]);
    if (pg) {
      // json_build_object writes {"k" : value}; the writer has no spaces and an array.
      ASSERT_TRUE(expected.starts_with(R"({"k" : )")) << expected;
      expected = R"([{"k":)" + expected.substr(7) + "]";
    }
    EXPECT_EQ(written, expected);
  }
}

TEST_P(RestApiTest, ProceduresRunWithTheCaller) {
  // Echoes the caller and its arguments, so the checks below can see what the dispatcher handed
  // over. It is registered as read-only, which is what lets GET reach it.
  api_->RegisterProcedure(
      "whoami",
      [](db::Connection&, const Caller& caller, const json& args) -> Result<json> {
        return json{{"user", caller.user_id}, {"args", args}};
      },
      true);
  api_->RegisterProcedure(
      "touch", [](db::Connection&, const Caller&, const json&) -> Result<json> { return 1; },
      false);
  auto post = Call("POST", "rpc/whoami", User(kAlice), R"({"n":1})");
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(json::parse(post.body),
            json::parse(std::string(R"({"user":")") + kAlice + R"(","args":{"n":1}})"));
  auto get = Call("GET", "rpc/whoami?book_id=abc&limit=5", Anon());
  // Arguments from a query string arrive as strings, so limit is "5" and not 5. It is also passed
  // on as an argument and is not taken for a row limit.
  EXPECT_EQ(json::parse(get.body)["args"], json::parse(R"({"book_id":"abc","limit":"5"})"));
  EXPECT_EQ(Call("GET", "rpc/touch", User(kAlice)).status, 405);
  // A POST without a body is accepted, and the procedure's result is the whole body: a bare 1 with
  // no wrapper.
  EXPECT_EQ(Call("POST", "rpc/touch", User(kAlice)).body, "1");
  auto missing = Call("POST", "rpc/nothing", User(kAlice), R"({"a":1})");
  EXPECT_EQ(missing.status, 404);
  // An unknown procedure has its own code, distinct from the PGRST205 of an unknown table.
  EXPECT_EQ(json::parse(missing.body)["code"], "PGRST202");
}

TEST_P(RestApiTest, NewUsersGetTheirOwnProfileAndOnboardingRows) {
  for (const char* id : {kAlice, kBob}) {
    // The hook takes a connection, not a Caller, and is run inside a write transaction as sign-up
    // would do. Both users are created before any read, so the reads below can show that one does
    // not see the other.
    auto done = db_->Transact(db::Access::kWrite, [&](db::Connection& c) {
      return api_->OnUserCreated(c, id, std::string(id).substr(0, 1) + "@example.com",
                                 json{{"full_name", "Full"}});
    });
    ASSERT_TRUE(done.has_value()) << done.error().message;
  }
  // No filter is sent and two profiles exist, so the single row is the work of the select policy.
  auto mine = Get("profiles?select=id,email,full_name,metadata", User(kAlice));
  EXPECT_EQ(mine, json::parse(std::string(R"([{"id":")") + kAlice +
                              R"(","email":"a@example.com","full_name":"Full","metadata":{}}])"));
  EXPECT_EQ(Get("profiles", Anon()), json::array());
  auto onboarding =
      Call("GET", "user_onboarding?select=onboarding_complete&user_id=eq." + std::string(kBob),
           User(kBob), "", {{"accept", "application/vnd.pgrst.object+json"}});
  EXPECT_EQ(json::parse(onboarding.body), json::parse(R"({"onboarding_complete":false})"));
  // A user updates their own row only.
  auto other = Call("PATCH", "user_onboarding?user_id=eq." + std::string(kBob), User(kAlice),
                    R"({"onboarding_complete":true})", {{"prefer", "return=representation"}});
  // Alice's update names Bob's row and finds nothing to change, which is an empty list and not an
  // error. The same request from Bob below succeeds.
  EXPECT_EQ(other.body, "[]");
  auto own = Call("PATCH", "user_onboarding?user_id=eq." + std::string(kBob), User(kBob),
                  R"({"onboarding_complete":true})", {{"prefer", "return=representation"}});
  EXPECT_EQ(json::parse(own.body)[0]["onboarding_complete"], true);
  // Alice already has a profile with this id, yet the answer is 403 and not a 409 for the
  // duplicate. The insert policy refuses before the key is considered.
  EXPECT_EQ(Call("POST", "profiles", User(kAlice), json{{"id", kAlice}}.dump()).status, 403);
}

// As in PostgreSQL, a write's policy check runs before the database's key checks: whether a
// row the caller may not see exists (here Alice's book, or no book at all) never changes the
// answer. Where the policy allows the row, the foreign key error still answers.
TEST_P(RestApiTest, PolicyCheckAnswersBeforeForeignKeyErrors) {
  SeedBooks();
  const std::string alpha = BookId("Alpha", User(kAlice));
  const std::string delta = BookId("Delta", User(kBob));
  // A well-formed id that belongs to no book. Malformed text would be refused earlier as 22P02 and
  // would not reach the checks compared here.
  const std::string nowhere = "c3333333-3333-4333-8333-333333333333";
  // A draft on Bob's own book is accepted, which shows that the refusals below depend on the book
  // named and not on the table.
  auto mine = Post("drafts", User(kBob), {{"book_id", delta}});
  ASSERT_EQ(mine.size(), 1u);
  const std::string draft = mine[0]["id"];
  struct Case {
    std::string method, target, body, prefer;
  };
  // The first four cases pair Alice's book with a missing one, for insert and for update, and must
  // be answered alike. The fifth reaches the same check through an upsert of the existing draft.
  // The last mixes a permitted row with a refused one, to show that a batch fails as a whole.
  const std::vector<Case> cases = {
      {"POST", "drafts", json{{"book_id", alpha}}.dump(), ""},
      {"POST", "drafts", json{{"book_id", nowhere}}.dump(), ""},
      {"PATCH", "drafts?id=eq." + draft, json{{"book_id", alpha}}.dump(), ""},
      {"PATCH", "drafts?id=eq." + draft, json{{"book_id", nowhere}}.dump(), ""},
      {"POST", "drafts", json{{"id", draft}, {"book_id", nowhere}}.dump(),
       "resolution=merge-duplicates"},
      {"POST", "drafts", json::array({{{"book_id", delta}}, {{"book_id", nowhere}}}).dump(), ""},
  };
  for (const auto& c : cases) {
    auto r = Call(c.method, c.target, User(kBob), c.body, {{"prefer", c.prefer}});
    EXPECT_EQ(r.status, 403) << c.method << " " << c.target << " " << c.body << " " << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false).value("code", ""), "42501") << c.body;
  }
  // Still the one draft on Delta: no update took hold, and the permitted row of the mixed batch
  // was not kept either.
  EXPECT_EQ(Get("drafts?select=book_id", User(kBob)),
            json::parse("[{\"book_id\":\"" + delta + "\"}]"));
  // The chapters policy does not look at the book: the database's own check answers.
  auto dangling = Call("POST", "chapters", User(kBob), json{{"book_id", nowhere}}.dump());
  // The same missing book now gives a foreign key violation, because nothing in the policy has
  // refused the row first.
  EXPECT_EQ(dangling.status, 409) << dangling.body;
  EXPECT_EQ(json::parse(dangling.body)["code"], "23503");
}

// An update whose policies have no check of their own and name none of the columns it sets
// skips the check before the write (the rows it changes keep every value the policies look
// at); one that sets a column a policy names is still checked first. Either way a row the
// caller may not see is never reached, and the answers do not tell whether it exists.
TEST_P(RestApiTest, UpdateCheckSkippedOnlyWhereItCannotFail) {
  SeedBooks();
  const std::string alpha = BookId("Alpha", User(kAlice));
  const std::string delta = BookId("Delta", User(kBob));
  const std::string nowhere = "c3333333-3333-4333-8333-333333333333";
  const std::string alices = Post("chapters", User(kAlice), {{"book_id", alpha}})[0]["id"];
  const std::string bobs = Post("chapters", User(kBob), {{"book_id", delta}})[0]["id"];
  struct Case {
    std::string target, body;
    int status;
    std::string code;  // "" for a 200 answer
    size_t rows;
  };
  const std::vector<Case> cases = {
      // Not named by the policy (user_id = auth.uid()): no check before.
      {"chapters?id=eq." + bobs, json{{"title", "Renamed"}}.dump(), 200, "", 1},
      {"chapters?id=eq." + bobs, json{{"book_id", nowhere}}.dump(), 409, "23503", 0},
      {"chapters?id=eq." + alices, json{{"book_id", nowhere}}.dump(), 200, "", 0},
      {"chapters?id=eq." + nowhere, json{{"book_id", nowhere}}.dump(), 200, "", 0},
      // The policy's own column: checked before the write.
      {"chapters?id=eq." + bobs, json{{"user_id", kAlice}}.dump(), 403, "42501", 0},
      {"chapters?id=eq." + bobs, json{{"user_id", kAlice}, {"book_id", nowhere}}.dump(), 403,
       "42501", 0},
  };
  for (const auto& c : cases) {
    auto r = Call("PATCH", c.target, User(kBob), c.body, {{"prefer", "return=representation"}});
    const json body = json::parse(r.body, nullptr, false);
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.body << " " << r.body;
    if (c.code.empty()) {
      EXPECT_EQ(body.size(), c.rows) << c.target << " " << c.body << " " << r.body;
    } else {
      EXPECT_EQ(body.value("code", ""), c.code) << c.body;
    }
  }
  EXPECT_EQ(Get("chapters?select=title,user_id&id=eq." + bobs, User(kBob)),
            json::parse(R"([{"title":"Renamed","user_id":")" + std::string(kBob) + R"("}])"));
  EXPECT_EQ(Get("chapters?select=book_id&id=eq." + alices, User(kAlice))[0]["book_id"], alpha);
}

// An upsert that updates an existing row answers to the update policy (which here forbids
// sealing a draft), and one that inserts to the insert policy (which allows it).
TEST_P(RestApiTest, UpsertUpdatePathAnswersToTheUpdatePolicy) {
  const std::string draft = Post("drafts", User(kBob), {{"body", "one"}})[0]["id"];
  const std::string fresh = "d4444444-4444-4444-8444-444444444444";
  const std::string merge = "return=representation,resolution=merge-duplicates";
  struct Case {
    std::string what, method, target;
    json body;
    std::string prefer;
    int status;
  };
  // The cases share one draft and run in order. Sealing it is refused both as a plain update and
  // through an upsert, while editing its body passes. Sealing a row under the unused id is an
  // insert and passes. The last case would seal the existing draft but is told to ignore
  // duplicates, so it succeeds without changing anything.
  const std::vector<Case> cases = {
      {"update seals", "PATCH", "drafts?id=eq." + draft, {{"sealed", true}}, "", 403},
      {"upsert seals the existing row",
       "POST",
       "drafts",
       {{"id", draft}, {"sealed", true}},
       merge,
       403},
      {"upsert edits the existing row",
       "POST",
       "drafts",
       {{"id", draft}, {"body", "two"}},
       merge,
       201},
      {"upsert inserts a sealed row",
       "POST",
       "drafts",
       {{"id", fresh}, {"sealed", true}},
       merge,
       201},
      {"ignored duplicate",
       "POST",
       "drafts",
       {{"id", draft}, {"sealed", true}},
       "resolution=ignore-duplicates",
       201},
  };
  for (const auto& c : cases) {
    auto r = Call(c.method, c.target, User(kBob), c.body.dump(), {{"prefer", c.prefer}});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  // The body is from the third case and sealed is still false, so neither the refused writes nor
  // the ignored one left a trace.
  EXPECT_EQ(Get("drafts?select=body,sealed&id=eq." + draft, User(kBob)),
            json::parse(R"([{"body":"two","sealed":false}])"));
  EXPECT_EQ(Get("drafts?select=sealed&id=eq." + fresh, User(kBob)),
            json::parse(R"([{"sealed":true}])"));
  // Someone else's row cannot be taken over through the update path.
  auto hijack = Call("POST", "drafts", User(kAlice),
                     json{{"id", draft}, {"user_id", kAlice}}.dump(), {{"prefer", merge}});
  // The row as sent names Alice as its owner, so its new values are hers to write. The refusal has
  // to come from Bob's existing row, and the USING in the message says so, as opposed to a check
  // of the new values.
  EXPECT_EQ(hijack.status, 403) << hijack.body;
  EXPECT_NE(json::parse(hijack.body)["message"].get<std::string>().find("USING"),
            std::string::npos);
}

// A policy that reveals only some columns: everyone reads people's names, only the person
// their contact. A hidden value is null wherever it is read (output, filters, order,
// embeddings), so it can be neither shown nor probed.
TEST_P(RestApiTest, ColumnPoliciesHideValuesPerRow) {
  SeedBooks();
  // The seeded people have no user yet. The service role links Ann to Alice and Ed to Bob and
  // gives each a contact, which creates one visible and one hidden value for either user.
  for (const auto& [id, user, contact] :
       {std::tuple{1, kAlice, "ann@example.com"}, std::tuple{2, kBob, "ed@example.com"}}) {
    ASSERT_EQ(Call("PATCH", "people?id=eq." + std::to_string(id), Service(),
                   json{{"user_id", user}, {"contact", contact}}.dump())
                  .status,
              204);
  }
  const std::vector<std::tuple<std::string, Caller, std::string>> cases = {
      {"people?select=id,contact&order=id", User(kAlice),
       R"([{"id":1,"contact":"ann@example.com"},{"id":2,"contact":null}])"},
      {"people?select=id,contact&order=id", Anon(),
       R"([{"id":1,"contact":null},{"id":2,"contact":null}])"},
      {"people?select=id,contact&order=id", Service(),
       R"([{"id":1,"contact":"ann@example.com"},{"id":2,"contact":"ed@example.com"}])"},
      {"people?select=id&contact=eq.ed@example.com", User(kAlice), "[]"},
      {"people?select=id&contact=like.ed*", User(kAlice), "[]"},
      {"people?select=id&contact=not.is.null", User(kAlice), R"([{"id":1}])"},
      {"people?select=id&or=(contact.eq.ed@example.com,id.eq.0)", User(kAlice), "[]"},
      {"people?select=id&order=contact.asc.nullslast,id.desc", User(kBob),
       R"([{"id":2},{"id":1}])"},
      {"people?select=*&id=eq.2", User(kBob),
       std::string(R"([{"id":2,"name":"Ed","user_id":")") + kBob +
           R"(","contact":"ed@example.com"}])"},
      {"books?select=author:author_id(name,contact),editor:editor_id(name,contact)&title=eq.Alpha",
       User(kBob),
       R"([{"author":{"name":"Ann","contact":null},"editor":{"name":"Ed","contact":"ed@example.com"}}])"},
  };
  for (const auto& [target, caller, want] : cases) {
    EXPECT_EQ(Get(target, caller), json::parse(want)) << target;
  }
}

// Parameterized tests run only through an instantiation. This one repeats the whole suite for each
// value of db::Engines(), with db::EngineName naming the runs.
INSTANTIATE_TEST_SUITE_P(Engines, RestApiTest, db::Engines(), db::EngineName);

}  // namespace
}  // namespace calamo::backend::rest
