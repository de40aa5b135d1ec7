#include "db/database.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "db/engine_test_fixture.h"
#include "db/postgres_database.h"
#include "db/row.h"

namespace calamo::backend::db {
namespace {

// On SQLite and on the scratch PostgreSQL (engine_test_fixture.h).
class DatabaseTest : public EngineTest {
 protected:
  DatabaseTest() : EngineTest("db") {}

  // The base call may skip the test or fail before db_ is set, so Stopped() has to be asked before
  // db_ is used.
  void SetUp() override {
    EngineTest::SetUp();
    if (Stopped()) return;
    // Each test uses its own component and tables; drop leftovers of an earlier run.
    ASSERT_TRUE(db_->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
      // The record table is created here as well because the DELETE after it would fail on a
      // database where Migrate has not run yet.
      return c.ExecuteScript(
          "DROP TABLE IF EXISTS dbt_t; DROP TABLE IF EXISTS dbt_a; DROP TABLE IF EXISTS dbt_c;"
          "CREATE TABLE IF NOT EXISTS calamo_migrations (component TEXT NOT NULL, version "
          "INTEGER NOT NULL, applied_at TEXT NOT NULL, PRIMARY KEY (component, version));"
          "DELETE FROM calamo_migrations WHERE component LIKE 'dbtest%'");
    }));
  }
  // Reads the first cell of the first row, so the SQL must give at least one row whose first
  // column is an integer; std::get throws for another type.
  Result<int64_t> Count(const std::string& sql) {
    return db_->TransactValue<int64_t>(Access::kRead, [&](Connection& c) -> Result<int64_t> {
      auto q = c.Query(sql);
      if (!q) return std::unexpected(q.error());
      return std::get<int64_t>(q->rows[0][0]);
    });
  }
};

// A statement past the timeout is stopped with SQLSTATE 57014 and its connection stays usable.
TEST_P(DatabaseTest, StatementTimeoutStopsSlowStatements) {
  // A second Database on the same target carries the 200 ms limit, since the fixture opens db_
  // without one.
  auto db = Database::Open(target_, OpenOptions{.statement_timeout_ms = 200});
  ASSERT_TRUE(db.has_value()) << db.error().message;
  // Endless unless stopped: counts the rows of an unbounded recursive series.
  const std::string endless =
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";
  for (const Access access : {Access::kRead, Access::kWrite}) {
    auto slow = (*db)->Transact(access, [&](Connection& c) -> Result<void> {
      auto q = c.Query(endless);
      if (!q) return std::unexpected(q.error());
      return {};
    });
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().code, "57014");
    EXPECT_EQ(slow.error().http_status, 500);
  }
  // Runs after two stopped statements, so a connection left inside a failed transaction would show
  // up as an error here.
  auto quick = (*db)->TransactValue<int64_t>(Access::kRead, [](Connection& c) -> Result<int64_t> {
    auto q = c.Query("SELECT 1 + 1");
    if (!q) return std::unexpected(q.error());
    return std::get<int64_t>(q->rows[0][0]);
  });
  ASSERT_TRUE(quick) << quick.error().message;
  EXPECT_EQ(*quick, 2);
}

// QueryEach hands over the rows Query answers, cell for cell, and fails as Query fails.
TEST_P(DatabaseTest, QueryEachHandsOverTheRowsQueryAnswers) {
  auto db = Database::Open(target_);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  const std::string sql =
      "SELECT n, CAST(n AS TEXT) || 'x', CASE WHEN n = 2 THEN NULL ELSE n + 0.5 END FROM (SELECT 1 "
      "AS n UNION ALL SELECT 2 UNION ALL SELECT 3) AS t ORDER BY n";
  auto done = (*db)->Transact(Access::kRead, [&](Connection& c) -> Result<void> {
    auto all = c.Query(sql);
    if (!all) return std::unexpected(all.error());
    size_t seen = 0;
    auto each = c.QueryEach(sql, {}, [&](std::span<const Connection::CellView> row) {
      ASSERT_LT(seen, all->rows.size());
      const auto& want = all->rows[seen++];
      ASSERT_EQ(row.size(), want.size());
      EXPECT_EQ(std::get<int64_t>(row[0]), std::get<int64_t>(want[0]));
      EXPECT_EQ(std::get<std::string_view>(row[1]), std::get<std::string>(want[1]));
      if (std::holds_alternative<Null>(want[2])) {
        EXPECT_TRUE(std::holds_alternative<Null>(row[2]));
      } else if (const auto* d = std::get_if<double>(&want[2])) {
        EXPECT_EQ(std::get<double>(row[2]), *d);
      } else {
        EXPECT_EQ(std::get<std::string_view>(row[2]), std::get<std::string>(want[2]));
      }
    });
    if (!each) return std::unexpected(each.error());
    EXPECT_EQ(seen, 3u);
    auto bad = c.QueryEach("SELECT * FROM no_such_table", {}, [](auto) { ADD_FAILURE(); });
    EXPECT_FALSE(bad.has_value());
    return {};
  });
  ASSERT_TRUE(done) << done.error().message;
}

TEST_P(DatabaseTest, FailedTransactionLeavesNothingBehind) {
  const Migration m[] = {{1, "CREATE TABLE dbt_t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"}};
  ASSERT_TRUE(db_->Migrate("dbtest-a", m));
  const auto p = [&](int n) { return Placeholder(db_->dialect(), n); };
  auto r = db_->Transact(Access::kWrite, [&](Connection& c) -> Result<void> {
    // The ids differ and the names are equal, so the second insert can break only the UNIQUE rule
    // on name.
    const Value a[] = {int64_t{1}, std::string("x")};
    const Value b[] = {int64_t{2}, std::string("x")};
    const std::string sql = "INSERT INTO dbt_t (id, name) VALUES (" + p(1) + ", " + p(2) + ")";
    CALAMO_TRY(c.Execute(sql, a));
    CALAMO_TRY(c.Execute(sql, b));  // duplicate name
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "23505");
  EXPECT_EQ(r.error().http_status, 409);
  // The first insert had succeeded inside the transaction; a count of 0 shows that it was undone
  // together with the failed one.
  auto n = Count("SELECT count(*) FROM dbt_t");
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 0);
}

TEST_P(DatabaseTest, MigrationsApplyOnceInOrder) {
  const Migration m[] = {{1, "CREATE TABLE dbt_a (x INTEGER)"},
                         {2, "ALTER TABLE dbt_a ADD COLUMN y TEXT"}};
  ASSERT_TRUE(db_->Migrate("dbtest-b", m));
  ASSERT_TRUE(db_->Migrate("dbtest-b", m));  // second start: nothing re-applied
  // Versions 1 and 2 are already recorded and are skipped, so version 3 is the first to run. Its
  // error reads "migration dbtest-b version 3: ...", which is what the search below relies on.
  const Migration bad[] = {{1, "CREATE TABLE dbt_a (x INTEGER)"},
                           {2, "ALTER TABLE dbt_a ADD COLUMN y TEXT"},
                           {3, "CREATE TABLE dbt_b (; nonsense"}};
  auto r = db_->Migrate("dbtest-b", bad);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("version 3"), std::string::npos);
}

// Instances starting together on a new database: every start succeeds, also one that waited for
// the migration lock while the other applied a version (its snapshot predates the record).
TEST_P(DatabaseTest, InstancesStartingTogetherOnANewDatabaseAllSucceed) {
  for (int round = 0; round < 6; ++round) {
    // Each round needs a target without any migration record, because the race exists only while
    // version 1 is still unapplied. SQLite gets a new file; PostgreSQL gets a schema that is
    // dropped and created again.
    std::string target = (dir_ / fmt::format("race{}.sqlite3", round)).string();
    if (GetParam() == "postgres") {
      const std::string schema = fmt::format("dbt_race_{}", round);
      ASSERT_TRUE(db_->Transact(Access::kWrite, [&](Connection& c) {
        return c.ExecuteScript(
            fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}", schema));
      }));
      target = fmt::format("{}{}options=-csearch_path%3D{}", target_,
                           target_.find('?') == std::string::npos ? "?" : "&", schema);
    }
    // Opening applies the engine's own migrations (PostgreSQL's compatibility functions).
    Result<std::unique_ptr<Database>> first = std::unexpected(Error{});
    // Both results start as errors, so that the thread has an object to assign to and a start that
    // never happened would fail the assertions.
    Result<std::unique_ptr<Database>> second = std::unexpected(Error{});
    std::thread t([&] { first = Database::Open(target); });
    second = Database::Open(target);
    // The join must precede the assertions: until then the other thread may still be writing to
    // `first`.
    t.join();
    ASSERT_TRUE(first) << round << ": " << first.error().message;
    ASSERT_TRUE(second) << round << ": " << second.error().message;
  }
}

TEST_P(DatabaseTest, ConcurrentWritersLoseNoUpdate) {
  const Migration m[] = {{1, "CREATE TABLE dbt_c (n INTEGER)"}};
  ASSERT_TRUE(db_->Migrate("dbtest-c", m));
  ASSERT_TRUE(db_->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
    CALAMO_TRY(c.Execute("INSERT INTO dbt_c VALUES (0)"));
    return {};
  }));
  // The new value is computed here and not in SQL (n = n + 1). Two transactions that both read 7
  // would both write 8 and lose one increment unless the engine keeps them apart or one is run
  // again.
  const std::string update = "UPDATE dbt_c SET n = " + Placeholder(db_->dialect(), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto r = db_->Transact(Access::kWrite, [&](Connection& c) -> Result<void> {
          auto q = c.Query("SELECT n FROM dbt_c");
          if (!q) return std::unexpected(q.error());
          const Value v[] = {std::get<int64_t>(q->rows[0][0]) + 1};
          CALAMO_TRY(c.Execute(update, v));
          return {};
        });
        // A conflict between writers is expected to be settled inside Transact, by waiting or
        // repeating, and not to reach the caller as an error.
        EXPECT_TRUE(r) << r.error().message;
      }
    });
  }
  for (auto& t : threads) t.join();
  auto n = Count("SELECT n FROM dbt_c");
  ASSERT_TRUE(n);
  // 8 threads of 25 increments each give 200; a smaller number means that an update was
  // overwritten.
  EXPECT_EQ(*n, 200);
}

// Many more writers than connections, all on one row, each holding its transaction open a
// little: on PostgreSQL most attempts fail to serialize, and every writer must still get through
// (none may answer "could not serialize" however often it loses).
TEST_P(DatabaseTest, EveryWriterGetsThroughHeavyContention) {
  const Migration m[] = {{1, "CREATE TABLE dbt_c (n INTEGER)"}};
  ASSERT_TRUE(db_->Migrate("dbtest-c", m));
  ASSERT_TRUE(db_->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
    CALAMO_TRY(c.Execute("INSERT INTO dbt_c VALUES (0)"));
    return {};
  }));
  const std::string update = "UPDATE dbt_c SET n = " + Placeholder(db_->dialect(), 1);
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < 64; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        auto r = db_->Transact(Access::kWrite, [&](Connection& c) -> Result<void> {
          auto q = c.Query("SELECT n FROM dbt_c");
          if (!q) return std::unexpected(q.error());
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          const Value v[] = {std::get<int64_t>(q->rows[0][0]) + 1};
          CALAMO_TRY(c.Execute(update, v));
          return {};
        });
        if (!r) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto n = Count("SELECT n FROM dbt_c");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 256);
}

// SQL written once with ?N runs on PostgreSQL: only parameters outside quotes, comments and
// dollar-quoted bodies change; jsonb's ? operators stay.
// The writer's log is copied into the database file beside the writes, not inside the commit
// that makes it long (which held every other write back), and not only when the last
// connection closes.
TEST(SqliteLogTest, TheLogIsFoldedIntoTheDatabaseWhileTheServiceRuns) {
  char dir_template[] = "/tmp/calamo-db-test-XXXXXX";
  const std::filesystem::path dir = mkdtemp(dir_template);
  const std::string path = (dir / "log.sqlite3").string();
  {
    auto db = Database::Open(path);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE((*db)->Transact(Access::kWrite, [](Connection& c) {
      return c.ExecuteScript("CREATE TABLE big (id INTEGER PRIMARY KEY, body TEXT)");
    }));
    // About 6 MB in 60 commits: past the 1,000 pages (4 MB) that start a checkpoint.
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE((*db)->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
        const Value row[] = {std::string(100000, 'x')};
        auto done = c.Execute("INSERT INTO big (body) VALUES (?1)", row);
        if (!done) return std::unexpected(done.error());
        return {};
      }));
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::file_size(path) < 4'000'000 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(std::filesystem::file_size(path), 4'000'000u);
    // An explicit checkpoint (at the service's stop) waits for a running one instead of
    // failing as busy.
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE((*db)->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
        const Value row[] = {std::string(100000, 'y')};
        auto done = c.Execute("INSERT INTO big (body) VALUES (?1)", row);
        if (!done) return std::unexpected(done.error());
        return {};
      }));
      auto folded = (*db)->Checkpoint();
      EXPECT_TRUE(folded) << folded.error().message;
    }
  }
  std::filesystem::remove_all(dir);
}

// SQL written once with ?N runs on PostgreSQL: only parameters outside quotes, comments and
// dollar-quoted bodies change; jsonb's ? operators stay.
TEST(PostgresParametersTest, RewritesOnlyParameters) {
  // Each pair holds the input and the wanted output. The cases also cover a number of two digits,
  // a doubled quote inside a literal, an existing $1 that must stay, and a literal without its
  // closing quote, which is copied up to the end.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"SELECT * FROM t WHERE a = ?1 AND b = ?12", "SELECT * FROM t WHERE a = $1 AND b = $12"},
      {"SELECT '?1', \"?2\", 'it''s ?3' FROM t WHERE x = ?4",
       "SELECT '?1', \"?2\", 'it''s ?3' FROM t WHERE x = $4"},
      {"SELECT 1 -- ?1\nFROM t /* ?2 */ WHERE y = ?3",
       "SELECT 1 -- ?1\nFROM t /* ?2 */ WHERE y = $3"},
      {"CREATE FUNCTION f() AS $body$ SELECT ?1 $body$; SELECT ?2",
       "CREATE FUNCTION f() AS $body$ SELECT ?1 $body$; SELECT $2"},
      {"SELECT data ? 'k', data ?| array['a'] FROM t WHERE id = $1",
       "SELECT data ? 'k', data ?| array['a'] FROM t WHERE id = $1"},
      {"SELECT 'unterminated ?1", "SELECT 'unterminated ?1"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PostgresParameters(in), want) << in;
}

// What SetLocal gives a transaction (who makes a write, for triggers) is read back by
// calamo_setting() in that transaction only: not after a commit, not after a rollback, and never
// by the next transaction on the same (pooled) connection.
TEST_P(DatabaseTest, SetLocalLastsOneTransaction) {
  const auto setting = [&](Access access) {
    return db_->TransactValue<Value>(access, [](Connection& c) -> Result<Value> {
      auto q = c.Query("SELECT calamo_setting('user_id')");
      if (!q) return std::unexpected(q.error());
      return q->rows.at(0).at(0);
    });
  };
  auto seen = db_->TransactValue<Value>(Access::kWrite, [](Connection& c) -> Result<Value> {
    CALAMO_TRY(c.SetLocal("user_id", "author-1"));
    auto q = c.Query("SELECT calamo_setting('user_id'), calamo_setting('unset')");
    if (!q) return std::unexpected(q.error());
    EXPECT_EQ(q->rows.at(0).at(1), Value(Null{}));
    return q->rows.at(0).at(0);
  });
  ASSERT_TRUE(seen.has_value()) << seen.error().message << " " << seen.error().details;
  EXPECT_EQ(*seen, Value(std::string("author-1")));
  for (const Access access : {Access::kRead, Access::kWrite}) {
    auto after = setting(access);
    ASSERT_TRUE(after.has_value()) << after.error().message;
    EXPECT_EQ(*after, Value(Null{}));
  }

  auto failed = db_->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
    CALAMO_TRY(c.SetLocal("user_id", "author-2"));
    return Fail(errors::sqlstate::kInvalidParameter, "the write fails");
  });
  ASSERT_FALSE(failed.has_value());
  auto after_rollback = setting(Access::kWrite);
  ASSERT_TRUE(after_rollback.has_value());
  EXPECT_EQ(*after_rollback, Value(Null{}));

  // A value travels as it is, quotes included, whether set before the transaction's first
  // statement or after one.
  const std::string odd = "o'brien\\'; SELECT 1 --";
  for (const bool after_a_statement : {false, true}) {
    auto read = db_->TransactValue<Value>(Access::kWrite, [&](Connection& c) -> Result<Value> {
      if (after_a_statement) CALAMO_TRY(c.Query("SELECT 1"));
      CALAMO_TRY(c.SetLocal("user_id", odd));
      auto q = c.Query("SELECT calamo_setting('user_id')");
      if (!q) return std::unexpected(q.error());
      return q->rows.at(0).at(0);
    });
    ASSERT_TRUE(read.has_value()) << read.error().message << " " << read.error().details;
    EXPECT_EQ(*read, Value(odd)) << after_a_statement;
  }

  // An empty value reads as NULL (nobody signed in); a name outside [a-z0-9_] is refused.
  auto checks = db_->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
    CALAMO_TRY(c.SetLocal("user_id", ""));
    auto q = c.Query("SELECT calamo_setting('user_id')");
    if (!q) return std::unexpected(q.error());
    EXPECT_EQ(q->rows.at(0).at(0), Value(Null{}));
    for (const char* bad : {"", "User", "a.b", "x'--"}) {
      auto r = c.SetLocal(bad, "v");
      EXPECT_FALSE(r.has_value()) << bad;
      if (!r) {
        EXPECT_EQ(r.error().code, "22023");
      }
    }
    return {};
  });
  ASSERT_TRUE(checks.has_value()) << checks.error().message << " " << checks.error().details;
}

// Connections keep their prepared statements: the same text run inside its own row callback,
// again after it failed, and after the table under it changed, still answers what it should.
TEST_P(DatabaseTest, KeptStatementsRunNestedAfterFailuresAndSchemaChanges) {
  const Migration m[] = {{1, "CREATE TABLE dbt_t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"}};
  ASSERT_TRUE(db_->Migrate("dbtest-kept", m));
  const auto p = [&](int n) { return Placeholder(db_->dialect(), n); };
  const std::string insert = "INSERT INTO dbt_t (id, name) VALUES (" + p(1) + ", " + p(2) + ")";
  const std::string names = "SELECT name FROM dbt_t WHERE id <= " + p(1) + " ORDER BY id";
  auto done = db_->Transact(Access::kWrite, [&](Connection& c) -> Result<void> {
    for (int64_t i = 1; i <= 3; ++i) {
      const Value row[] = {i, fmt::format("n{}", i)};
      CALAMO_TRY(c.Execute(insert, row));
    }
    const Value dup[] = {int64_t{4}, std::string("n1")};
    auto refused = c.Savepoint([&](Connection& s) { return Done(s.Execute(insert, dup)); });
    EXPECT_FALSE(refused.has_value());
    const Value fourth[] = {int64_t{4}, std::string("n4")};
    CALAMO_TRY(c.Execute(insert, fourth));
    std::vector<std::string> outer, inner;
    const Value all[] = {int64_t{4}};
    CALAMO_TRY(c.QueryEach(names, all, [&](std::span<const Connection::CellView> r) {
      outer.emplace_back(std::get<std::string_view>(r[0]));
      const Value two[] = {int64_t{2}};
      auto q = c.Query(names, two);
      EXPECT_TRUE(q.has_value());
      if (q) inner.push_back(std::to_string(q->rows.size()));
    }));
    EXPECT_EQ(outer, (std::vector<std::string>{"n1", "n2", "n3", "n4"}));
    EXPECT_EQ(inner, (std::vector<std::string>(4, "2")));
    return {};
  });
  ASSERT_TRUE(done) << done.error().message << " " << done.error().details;
  ASSERT_TRUE(db_->Transact(Access::kWrite, [&](Connection& c) -> Result<void> {
    return c.ExecuteScript("ALTER TABLE dbt_t ADD COLUMN note TEXT");
  }));
  auto after = db_->TransactValue<int64_t>(Access::kWrite, [&](Connection& c) -> Result<int64_t> {
    const Value row[] = {int64_t{5}, std::string("n5")};
    CALAMO_TRY(c.Execute(insert, row));
    const Value upto[] = {int64_t{5}};
    auto q = c.Query(names, upto);
    if (!q) return std::unexpected(q.error());
    return static_cast<int64_t>(q->rows.size());
  });
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(*after, 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseTest, Engines(), EngineName);

}  // namespace
}  // namespace calamo::backend::db
