// The test fixture for code that runs on both database engines (test code only): each test runs
// once on SQLite and once on PostgreSQL.
//
// On SQLite a test gets a fresh database file in a folder of its own. On PostgreSQL it uses the
// scratch server that CALAMO_TEST_POSTGRES_URL names (the test command starts one), in a fresh
// schema of its own, so tests can run side by side on one server; without that variable the
// PostgreSQL cases are skipped.
//
// Use: derive, name the fixture in the constructor, start SetUp with EngineTest::SetUp() and
// return when Stopped(), and instantiate with
//   INSTANTIATE_TEST_SUITE_P(Engines, MyTest, db::Engines(), db::EngineName);
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "db/database.h"

namespace calamo::backend::db {

// The engines' names, the test parameter.
inline auto Engines() { return ::testing::Values("sqlite", "postgres"); }
inline std::string EngineName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

class EngineTest : public ::testing::TestWithParam<std::string> {
 protected:
  // `prefix` (lower case letters, digits and '_') keeps apart the schemas and folders of
  // different fixtures whose tests share a name.
  explicit EngineTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      c = std::isalnum(static_cast<unsigned char>(c))
              ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
              : '_';
    }
    if (GetParam() == "postgres") {
      const char* url = std::getenv("CALAMO_TEST_POSTGRES_URL");
      if (!url || !*url) GTEST_SKIP() << "CALAMO_TEST_POSTGRES_URL is not set";
      const std::string schema = (prefix_ + "_" + name).substr(0, 63);
      auto admin = Database::Open(url);
      ASSERT_TRUE(admin.has_value()) << admin.error().message << " " << admin.error().details;
      auto fresh = (*admin)->Transact(Access::kWrite, [&](Connection& c) {
        return c.ExecuteScript(
            fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}", schema));
      });
      ASSERT_TRUE(fresh.has_value()) << fresh.error().message << " " << fresh.error().details;
      target_ = fmt::format("{}{}options=-csearch_path%3D{}", url,
                            std::string_view(url).find('?') == std::string_view::npos ? "?" : "&",
                            schema);
    } else {
      dir_ = std::filesystem::temp_directory_path() /
             fmt::format("calamo-{}-test-{}-{}", prefix_, ::getpid(), name);
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
      target_ = (dir_ / "t.sqlite3").string();
    }
    auto db = Database::Open(target_);
    ASSERT_TRUE(db.has_value()) << db.error().message << " " << db.error().details;
    db_ = std::move(*db);
  }

  void TearDown() override {
    db_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Whether EngineTest::SetUp stopped the test (skipped it, or an assertion failed).
  static bool Stopped() { return IsSkipped() || HasFatalFailure(); }

  std::string target_;  // what Database::Open takes to open the test's database once more
  std::unique_ptr<Database> db_;
  std::filesystem::path dir_;  // the SQLite test's own folder (empty on PostgreSQL)

 private:
  std::string prefix_;
};

}  // namespace calamo::backend::db
