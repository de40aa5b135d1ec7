/*
 * Tests the SQLite engine through the general Database interface, against a real file in a
 * temporary directory made afresh for each test. The cases cover rollback after a failed
 * statement, migrations that run again on a later start, and writers on several threads. Tables
 * are created through Migrate, and results are read back in separate read transactions, so the
 * checks see committed data.
 */
#include "db/sqlite_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace calamo::backend::db {
namespace {

class SqliteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; a directory left by an earlier run is
    // removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("calamo-db-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto db = Database::Open((dir_ / "t.sqlite3").string());
    ASSERT_TRUE(db.has_value()) << db.error().message;
    db_ = std::move(*db);
  }
  void TearDown() override {
    // Closes the connections before their files are deleted.
    db_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::unique_ptr<Database> db_;
};

TEST_F(SqliteDatabaseTest, FailedTransactionLeavesNothingBehind) {
  const Migration m[] = {{1, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"}};
  ASSERT_TRUE(db_->Migrate("test", m));
  auto r = db_->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
    const Value a[] = {std::string("x")};
    CALAMO_TRY(c.Execute("INSERT INTO t (name) VALUES (?1)", a));
    // The error leaves the lambda through CALAMO_TRY, so Transact rolls back the first insert too
    // and the count below is 0, not 1.
    CALAMO_TRY(c.Execute("INSERT INTO t (name) VALUES (?1)", a));  // duplicate
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "23505");
  EXPECT_EQ(r.error().http_status, 409);
  auto n = db_->TransactValue<int64_t>(Access::kRead, [](Connection& c) -> Result<int64_t> {
    auto q = c.Query("SELECT count(*) FROM t");
    if (!q) return std::unexpected(q.error());
    return std::get<int64_t>(q->rows[0][0]);
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
}

TEST_F(SqliteDatabaseTest, MigrationsApplyOnceInOrder) {
  const Migration m[] = {{1, "CREATE TABLE a (x INTEGER)"}, {2, "ALTER TABLE a ADD COLUMN y TEXT"}};
  ASSERT_TRUE(db_->Migrate("test", m));
  ASSERT_TRUE(db_->Migrate("test", m));  // second start: nothing re-applied
  // Versions 1 and 2 are already recorded, so only the malformed version 3 runs, and the error has
  // to name it.
  const Migration bad[] = {{1, "CREATE TABLE a (x INTEGER)"},
                           {2, "ALTER TABLE a ADD COLUMN y TEXT"},
                           {3, "CREATE TABLE b (; nonsense"}};
  auto r = db_->Migrate("test", bad);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("version 3"), std::string::npos);
}

TEST_F(SqliteDatabaseTest, ConcurrentWritersAreSerialised) {
  const Migration m[] = {{1, "CREATE TABLE c (n INTEGER)"}};
  ASSERT_TRUE(db_->Migrate("test", m));
  ASSERT_TRUE(db_->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
    CALAMO_TRY(c.Execute("INSERT INTO c VALUES (0)"));
    return {};
  }));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto r = db_->Transact(Access::kWrite, [](Connection& c) -> Result<void> {
          // Reading and then writing n would lose updates if two writers saw the same value. With
          // whole transactions in turn, 8 threads of 25 rounds add exactly 200.
          auto q = c.Query("SELECT n FROM c");
          if (!q) return std::unexpected(q.error());
          const Value v[] = {std::get<int64_t>(q->rows[0][0]) + 1};
          CALAMO_TRY(c.Execute("UPDATE c SET n = ?1", v));
          return {};
        });
        EXPECT_TRUE(r) << r.error().message;
      }
    });
  }
  for (auto& t : threads) t.join();
  auto n = db_->TransactValue<int64_t>(Access::kRead, [](Connection& c) -> Result<int64_t> {
    auto q = c.Query("SELECT n FROM c");
    if (!q) return std::unexpected(q.error());
    return std::get<int64_t>(q->rows[0][0]);
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 200);
}

}  // namespace
}  // namespace calamo::backend::db
