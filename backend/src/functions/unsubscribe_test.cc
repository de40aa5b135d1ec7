/*
 * Runs the handler through a registry against a temporary SQLite file, so token check, SQL and
 * response are tested together. The test goes from refused requests to a first and then a repeated
 * unsubscribe, and each stage relies on the table as the one before left it.
 */
#include "functions/unsubscribe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace calamo::backend::functions {
namespace {

class UnsubscribeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("calamo-unsubscribe-test-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto db = db::Database::Open((dir_ / "t.sqlite3").string());
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    // Has to follow the assignment of db_, because the handler keeps a reference to the database.
    ASSERT_TRUE(RegisterUnsubscribe(registry_, *db_, "server-secret"));
  }
  void TearDown() override {
    // Closes the database before its files are deleted.
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  HttpResponse Post(const nlohmann::json& body) {
    HttpRequest r;
    r.method = "POST";
    r.body = body.dump();
    // Sent without credentials, as when a link is followed from a mail.
    return registry_.Handle(r, "unsubscribe", Caller{}, false);
  }

  std::filesystem::path dir_;
  std::unique_ptr<db::Database> db_;
  FunctionRegistry registry_;
};

TEST_F(UnsubscribeTest, OnlyATokenIssuedForTheAddressUnsubscribesIt) {
  // Issued for a mixed-case address and used below with other spellings of it.
  const std::string token = UnsubscribeToken("server-secret", "Reader@Example.com");
  struct Case {
    nlohmann::json body;
    int status;
  };
  // Each row spoils one thing in an otherwise valid request. The last one has no '@', so it is
  // refused before any SQL runs.
  const Case refused[] = {
      {{{"email", "reader@example.com"}}, 400},                          // address alone
      {{{"email", "other@example.com"}, {"token", token}}, 400},         // another address
      {{{"email", "reader@example.com"}, {"token", token + "0"}}, 400},  // altered token
      {{{"email", "reader@example.com"},
        {"token", UnsubscribeToken("other-secret", "reader@example.com")}},
       400},                                                // another server
      {{{"email", 42}, {"token", token}}, 400},             // wrong type
      {{{"email", "' OR 1=1 --"}, {"token", token}}, 400},  // not an address
  };
  for (const auto& c : refused) {
    auto r = Post(c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_TRUE(nlohmann::json::parse(r.body)["error"].is_string());
  }
  // None of the refused requests may have left a row behind.
  auto before = IsUnsubscribed(*db_, "reader@example.com");
  ASSERT_TRUE(before);
  EXPECT_FALSE(*before);

  auto first = Post({{"email", "READER@example.com"}, {"token", token}});
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(nlohmann::json::parse(first.body)["success"], true);
  auto after = IsUnsubscribed(*db_, "reader@example.com");
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after);

  // The token is not used up: a second visit is accepted and reported as a repeat.
  auto again = Post({{"email", "reader@example.com"}, {"token", token}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(nlohmann::json::parse(again.body)["already_unsubscribed"], true);
}

}  // namespace
}  // namespace calamo::backend::functions
