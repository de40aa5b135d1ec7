/*
 * Exercises the storage service through its request handler, looking at the replies and at the
 * files it leaves on disk. Each test runs once per engine, and a fresh folder and database are set
 * up before its body. The service isn't built there: a test calls Start() itself, so it can first
 * put old tables, rows or files in place. Requests then go through Call() or its shorthand
 * Upload(), straight to Handle() with no HTTP server between them. Teardown undoes this in
 * reverse, service before database before folder.
 */
#include "storage/storage_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace calamo::backend::storage {
namespace {

using nlohmann::json;

// The storage tables as the service wrote them itself before they were declared in a schema
// document: a database made then must open and work unchanged.
const db::Migration kOldMigrations[] = {
    {1, R"sql(
CREATE TABLE storage_buckets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  public INTEGER NOT NULL DEFAULT 0,
  file_size_limit INTEGER,
  allowed_mime_types TEXT,
  owner_prefixes TEXT NOT NULL DEFAULT '["{uid}/"]',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE storage_objects (
  id TEXT PRIMARY KEY,
  bucket_id TEXT NOT NULL REFERENCES storage_buckets(id),
  name TEXT NOT NULL,
  owner TEXT,
  mimetype TEXT NOT NULL,
  size INTEGER NOT NULL,
  cache_control TEXT NOT NULL,
  etag TEXT NOT NULL,
  user_metadata TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_accessed_at TEXT NOT NULL,
  UNIQUE (bucket_id, name)
);
INSERT INTO storage_buckets (id, name, public, file_size_limit, allowed_mime_types,
                             owner_prefixes, created_at, updated_at) VALUES
  ('avatars', 'avatars', 1, 5242880, '["image/*"]', '["{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('planner-images', 'planner-images', 1, 10485760, '["image/*"]', '["{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('world-maps', 'world-maps', 1, 10485760, '["image/*"]', '["{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('imprint-media', 'imprint-media', 1, 10485760, '["image/*"]',
   '["{uid}/", "imprint-media/{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('marketing-assets', 'marketing-assets', 1, 10485760, '["image/*"]', '["{uid}/"]',
   strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
)sql",
     // PostgreSQL: its own clock function and 64-bit integers.
     R"sql(
CREATE TABLE storage_buckets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  public BIGINT NOT NULL DEFAULT 0,
  file_size_limit BIGINT,
  allowed_mime_types TEXT,
  owner_prefixes TEXT NOT NULL DEFAULT '["{uid}/"]',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE storage_objects (
  id TEXT PRIMARY KEY,
  bucket_id TEXT NOT NULL REFERENCES storage_buckets(id),
  name TEXT NOT NULL,
  owner TEXT,
  mimetype TEXT NOT NULL,
  size BIGINT NOT NULL,
  cache_control TEXT NOT NULL,
  etag TEXT NOT NULL,
  user_metadata TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_accessed_at TEXT NOT NULL,
  UNIQUE (bucket_id, name)
);
INSERT INTO storage_buckets (id, name, public, file_size_limit, allowed_mime_types,
                             owner_prefixes, created_at, updated_at) VALUES
  ('avatars', 'avatars', 1, 5242880, '["image/*"]', '["{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
  ('planner-images', 'planner-images', 1, 10485760, '["image/*"]', '["{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
  ('world-maps', 'world-maps', 1, 10485760, '["image/*"]', '["{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
  ('imprint-media', 'imprint-media', 1, 10485760, '["image/*"]',
   '["{uid}/", "imprint-media/{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
  ('marketing-assets', 'marketing-assets', 1, 10485760, '["image/*"]', '["{uid}/"]',
   to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
)sql"},
};

// The id is what the {uid} in a bucket's owner prefixes stands for, so User("u1") may write below
// "u1/" in avatars. The tests use a plain Caller{} for a visitor who isn't signed in.
Caller User(const char* id) { return Caller{Role::kAuthenticated, id, json::object()}; }
Caller Service() { return Caller{Role::kServiceRole, "", json::object()}; }

// The service on a fresh SQLite database always, and on PostgreSQL when CALAMO_TEST_POSTGRES_URL
// names a scratch database (the test command starts one), each test in a schema of its own.
class StorageServiceTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Leaves db_ open on an empty database but service_ null. The ASSERT and SKIP macros return from
  // here at once, and GoogleTest then leaves out the test body but still runs TearDown(), which
  // copes with null pointers.
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterized test's name ends in "/sqlite" or "/postgres", and the slash would split the
    // folder name and break the schema name. "ANewDatabaseGetsTheProgramsBuckets/postgres" becomes
    // "anewdatabasegetstheprogramsbuckets_postgres". The casts matter because isalnum() and
    // tolower() are undefined for negative char values.
    for (char& c : name) {
      c = std::isalnum(static_cast<unsigned char>(c))
              ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
              : '_';
    }
    // The process id keeps test runs going on at the same time out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("calamo-storage-test-" + std::to_string(::getpid()) + "-" + name);
    // A run that crashed may have left a folder under the same process id, so it is emptied before
    // use.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::string target = (dir_ / "t.sqlite3").string();
    if (GetParam() == "postgres") {
      const char* url = std::getenv("CALAMO_TEST_POSTGRES_URL");
      if (!url || !*url) GTEST_SKIP() << "CALAMO_TEST_POSTGRES_URL is not set";
      // PostgreSQL names hold at most 63 bytes, so the cut is made here and the same name serves
      // DROP, CREATE and search_path. The signed address test would need 8 + 59 = 67 bytes and
      // loses the last four, ending in "_post". Test names must therefore differ within their
      // first 55 characters, or two tests would share a schema.
      const std::string schema = ("storage_" + name).substr(0, 63);
      auto admin = db::Database::Open(url);
      ASSERT_TRUE(admin.has_value()) << admin.error().message;
      // TearDown() leaves the schema in place, so dropping it here is what gives a repeated run
      // empty tables. The name can go into the SQL unquoted because it holds just lower-case
      // letters, digits and underscores.
      ASSERT_TRUE((*admin)->Transact(db::Access::kWrite, [&](db::Connection& c) {
        return c.ExecuteScript(
            fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}", schema));
      }));
      // Makes the schema the search path of connections opened from this URL, so unqualified table
      // names resolve inside it. %3D is an encoded "=", needed because the setting is itself the
      // value of a query parameter; the separator depends on whether the URL already has a query.
      target = fmt::format("{}{}options=-csearch_path%3D{}", url,
                           std::string_view(url).find('?') == std::string_view::npos ? "?" : "&",
                           schema);
    }
    auto db = db::Database::Open(target);
    ASSERT_TRUE(db.has_value()) << db.error().message << " " << db.error().details;
    db_ = std::move(*db);
    keys_.jwt_secret = "storage-test-secret-storage-test-secret";
  }
  // The service holds a plain pointer to the database, so it goes first; the database is closed
  // before the folder with its SQLite file is deleted.
  void TearDown() override {
    service_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // May be called again after service_.reset() to imitate a restart on the same data. A failed
  // ASSERT in a helper returns from the helper alone, which is why the tests check service_ for
  // null after the first call.
  void Start() {
    // The last, empty member is the clock, so these tests run on system time.
    auto s = StorageService::Create(StorageOptions{db_.get(), &keys_, dir_ / "storage", {}});
    ASSERT_TRUE(s.has_value()) << s.error().message << " " << s.error().details;
    service_ = std::move(*s);
  }

  // Takes a path relative to /storage/v1/ and splits it at the first "?": "object/x?token=t" gives
  // the path "object/x" and the query "token=t". Nothing is percent-decoded, so "%2e%2e" reaches
  // the service as written.
  HttpResponse Call(const std::string& method, const std::string& path, const Caller& caller,
                    const std::string& body = "", std::map<std::string, std::string> headers = {}) {
    HttpRequest req;
    req.method = method;
    // With no "?" this is npos, and substr(0, npos) below yields the whole path.
    const auto q = path.find('?');
    req.path = "/storage/v1/" + path.substr(0, q);
    if (q != std::string::npos) req.query = path.substr(q + 1);
    req.body = body;
    req.headers = std::move(headers);
    return service_->Handle(req, caller, path.substr(0, q));
  }

  // Creates with POST, which refuses a name already taken; replacing an object needs PUT through
  // Call().
  HttpResponse Upload(const std::string& path, const Caller& caller, const std::string& data,
                      const std::string& type = "image/png") {
    return Call("POST", "object/" + path, caller, data, {{"content-type", type}});
  }

  std::filesystem::path dir_;
  // The service is given the addresses of keys_ and *db_. Both are declared before service_ and so
  // are destroyed after it, even without TearDown().
  settings::Keys keys_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<StorageService> service_;
};

// Builds the old tables under the component name "storage", adds an object by hand, and then
// starts the service on them. The row and its file have to agree: the id "old-version" is the
// file's name inside the bucket's folder, and the size 3 is the length of "old".
TEST_P(StorageServiceTest, ADatabaseMadeByTheOldTablesOpensAndWorks) {
  ASSERT_TRUE(db_->Migrate("storage", kOldMigrations));
  ASSERT_TRUE(db_->Transact(db::Access::kWrite, [](db::Connection& c) -> Result<void> {
    return c.ExecuteScript(
        "INSERT INTO storage_objects (id, bucket_id, name, owner, mimetype, size, cache_control, "
        "etag, user_metadata, created_at, updated_at, last_accessed_at) VALUES ('old-version', "
        "'avatars', 'u1/old.png', 'u1', 'image/png', 3, 'max-age=3600', '\"e\"', NULL, "
        "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')");
  }));
  std::filesystem::create_directories(dir_ / "storage" / "avatars");
  { std::ofstream(dir_ / "storage" / "avatars" / "old-version") << "old"; }
  Start();
  ASSERT_NE(service_, nullptr);
  auto old = Call("GET", "object/public/avatars/u1/old.png", Caller{});
  EXPECT_EQ(old.status, 200);
  EXPECT_EQ(old.body, "old");
  // The old object can be replaced, and new ones written beside it.
  EXPECT_EQ(
      Call("PUT", "object/avatars/u1/old.png", User("u1"), "new", {{"content-type", "image/png"}})
          .status,
      200);
  EXPECT_EQ(Call("GET", "object/public/avatars/u1/old.png", Caller{}).body, "new");
  // A replacement is stored under a new id and so in a new file; the previous version's file must
  // not stay behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "storage" / "avatars" / "old-version"));
  EXPECT_EQ(Upload("avatars/u1/more.png", User("u1"), "more").status, 200);
  auto listed =
      json::parse(Call("POST", "object/list/avatars", User("u1"), R"({"prefix": "u1"})").body);
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  // The old script already inserted five buckets, so a sixth or a duplicate would mean that
  // starting added them again.
  EXPECT_EQ(json::parse(Call("GET", "bucket", Service()).body).size(), 5u);
}

TEST_P(StorageServiceTest, ANewDatabaseGetsTheProgramsBuckets) {
  Start();
  ASSERT_NE(service_, nullptr);
  auto buckets = json::parse(Call("GET", "bucket", User("u1")).body);
  std::vector<std::string> ids;
  for (const auto& b : buckets) ids.push_back(b["id"]);
  // The comparison includes the order, which is by id and not the order of insertion.
  EXPECT_EQ(ids, (std::vector<std::string>{"avatars", "imprint-media", "marketing-assets",
                                           "planner-images", "world-maps"}));
  // 5 MiB, 5 * 1024 * 1024 bytes. The upload test goes one byte beyond it.
  EXPECT_EQ(buckets[0]["file_size_limit"], 5242880);
  // The column holds the integer 1, but clients must see a JSON boolean.
  EXPECT_EQ(buckets[0]["public"], true);
  // Starting again changes nothing.
  service_.reset();
  Start();
  EXPECT_EQ(json::parse(Call("GET", "bucket", User("u1")).body).size(), 5u);
}

// Runs a table of uploads against one stored object, avatars/u1/a.png. The PUT and Duplicate rows
// need that object to exist, and the checks at the end need its content unchanged.
TEST_P(StorageServiceTest, UploadsKeepToNamesOwnersAndLimits) {
  Start();
  ASSERT_NE(service_, nullptr);
  ASSERT_EQ(Upload("avatars/u1/a.png", User("u1"), "a").status, 200);
  struct Case {
    std::string method, path;
    Caller caller;
    std::string data, type;
    int status;
    std::string error;
  };
  // One byte over the 5242880 that avatars allows.
  const std::string big(5242881, 'x');
  const std::vector<Case> cases = {
      {"POST", "avatars/u1/../u2/a.png", User("u1"), "x", "image/png", 400, "InvalidKey"},
      {"POST", "avatars/u1/%2e%2e/a.png", User("u1"), "x", "image/png", 200, ""},  // a plain name
      {"POST", "avatars/u1//a.png", User("u1"), "x", "image/png", 400, "InvalidKey"},
      {"POST", "avatars/u1/a\\..\\b.png", User("u1"), "x", "image/png", 400, "InvalidKey"},
      {"POST", std::string("avatars/u1/a\x01.png"), User("u1"), "x", "image/png", 400,
       "InvalidKey"},
      {"POST", "avatars/u1/ünï cödé (1).png", User("u1"), "x", "image/png", 200, ""},
      {"POST", "avatars/u2/a.png", User("u1"), "x", "image/png", 403, "Unauthorized"},
      {"PUT", "avatars/u1/a.png", User("u2"), "x", "image/png", 403, "Unauthorized"},
      {"POST", "avatars/u1/a.png", User("u1"), "x", "image/png", 409, "Duplicate"},
      {"POST", "avatars/u1/big.png", User("u1"), big, "image/png", 413, "Payload too large"},
      {"POST", "avatars/u1/page.html", User("u1"), "x", "text/html", 415, "invalid_mime_type"},
      {"POST", "nope/u1/a.png", User("u1"), "x", "image/png", 404, "Bucket not found"},
      {"POST", "avatars/u1/any.png", Caller{}, "x", "image/png", 403, "Unauthorized"},
  };
  for (const auto& c : cases) {
    auto r = Call(c.method, "object/" + c.path, c.caller, c.data, {{"content-type", c.type}});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
    // Rows that expect success have an empty error, and their reply body isn't looked at.
    if (!c.error.empty()) {
      EXPECT_EQ(json::parse(r.body, nullptr, false).value("error", ""), c.error) << c.path;
    }
  }
  // Only u1's first upload and the two odd-but-valid names were stored, nothing else.
  size_t files = 0;
  // Counts files instead of rows, so a refused upload that left bytes on disk would show: 1 first
  // upload + 2 accepted of the 13 cases = 3.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "storage")) {
    files += e.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 3u);
  // Still "a", not the "x" that the refused PUT and the duplicate POST carried.
  EXPECT_EQ(Call("GET", "object/public/avatars/u1/a.png", Caller{}).body, "a");
}

TEST_P(StorageServiceTest, SignedAddressesServeOnlyTheirObjectUntilTheyExpire) {
  Start();
  ASSERT_NE(service_, nullptr);
  ASSERT_EQ(Upload("avatars/u1/a.png", User("u1"), "a").status, 200);
  ASSERT_EQ(Upload("avatars/u1/b.png", User("u1"), "b").status, 200);
  auto signed_a = Call("POST", "object/sign/avatars/u1/a.png", User("u1"), R"({"expiresIn": 60})");
  ASSERT_EQ(signed_a.status, 200) << signed_a.body;
  const std::string url = json::parse(signed_a.body)["signedURL"];
  ASSERT_TRUE(url.starts_with("/object/sign/avatars/u1/a.png?token="));
  // The signed URL is relative to /storage/v1 and starts with a slash, which Call() adds itself.
  // The signature alone grants access here, as the caller is not signed in.
  EXPECT_EQ(Call("GET", url.substr(1), Caller{}).body, "a");
  const std::string token = url.substr(url.find("token="));
  // A genuine token on another object's path is told apart from a malformed one: InvalidSignature
  // here, InvalidJWT below.
  auto other = Call("GET", "object/sign/avatars/u1/b.png?" + token, Caller{});
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(json::parse(other.body)["error"], "InvalidSignature");
  auto forged = Call("GET", "object/sign/avatars/u1/a.png?token=x.y.z", Caller{});
  EXPECT_EQ(forged.status, 400);
  EXPECT_EQ(json::parse(forged.body)["error"], "InvalidJWT");
  // A lifetime that is missing, zero, a string or far too large must be refused, even to the
  // object's owner.
  for (const char* bad :
       {R"({})", R"({"expiresIn": 0})", R"({"expiresIn": "60"})", R"({"expiresIn": 1e12})"}) {
    EXPECT_EQ(Call("POST", "object/sign/avatars/u1/a.png", User("u1"), bad).status, 400) << bad;
  }
}

// The generator turns the parameter itself into the test name's suffix. Without it GoogleTest
// would number the tests, and the folder and schema names built in SetUp() would end in 0 or 1.
INSTANTIATE_TEST_SUITE_P(Engines, StorageServiceTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           return param_info.param;
                         });

}  // namespace
}  // namespace calamo::backend::storage
