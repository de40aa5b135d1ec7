/*
 * Checks the limiter's counting against real databases, once per engine. Times are passed in as
 * plain numbers, so windows open and end without waiting, and each test's limiters share the
 * random name made in SetUp.
 */
#include "auth/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "auth/crypto.h"
#include "db/engine_test_fixture.h"

namespace calamo::backend::auth {
namespace {

// On SQLite and on the scratch PostgreSQL (db/engine_test_fixture.h).
class RateLimiterTest : public db::EngineTest {
 protected:
  RateLimiterTest() : db::EngineTest("limits") {}

  void SetUp() override {
    db::EngineTest::SetUp();
    if (Stopped()) return;
    // Keys of earlier runs on the shared PostgreSQL database stay apart.
    name_ = "test-" + RandomAlnum(12);
  }

  std::unique_ptr<RateLimiter> Limiter(int limit, int64_t window) {
    auto l = RateLimiter::Create(*db_, name_, limit, window);
    EXPECT_TRUE(l.has_value()) << l.error().message << " " << l.error().details;
    return std::move(*l);
  }

  std::string name_;
};

TEST_P(RateLimiterTest, CountsPerKeyAndWindow) {
  auto limiter = Limiter(2, 60);
  // A Result equals true or false only when it holds a value, so a database error fails these
  // lines too.
  EXPECT_EQ(limiter->Allow("a", 100), true);
  EXPECT_EQ(limiter->Allow("a", 110), true);
  EXPECT_EQ(limiter->Allow("a", 120), false);
  EXPECT_EQ(limiter->Allow("b", 120), true) << "another key has its own count";
  EXPECT_EQ(limiter->Allow("a", 159), false) << "refused attempts count too";
  // The window opened at 100 and ends at 160; an end equal to now counts as over, so the hits
  // restart at 1.
  EXPECT_EQ(limiter->Allow("a", 160), true) << "a new window starts";
}

TEST_P(RateLimiterTest, InstancesOnOneDatabaseCountTogether) {
  // Two limiters of one name, as two instances behind a load balancer have.
  auto one = Limiter(3, 60);
  // The same name and key give the same bucket, so the four calls count 1, 2, 3, 4 in one row and
  // the last exceeds 3.
  auto two = Limiter(3, 60);
  EXPECT_EQ(one->Allow("shared", 100), true);
  EXPECT_EQ(two->Allow("shared", 101), true);
  EXPECT_EQ(one->Allow("shared", 102), true);
  EXPECT_EQ(two->Allow("shared", 103), false);
  auto other = RateLimiter::Create(*db_, name_ + "-other", 3, 60);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ((*other)->Allow("shared", 103), true) << "another limiter's keys are apart";
}

TEST_P(RateLimiterTest, ConcurrentAttemptsNeverPassTheLimit) {
  auto limiter = Limiter(5, 60);
  std::atomic<int> allowed{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  // 8 threads make 5 attempts each, 40 in all, at the same time 100, so no new window can start
  // and exactly 5 must be allowed.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        auto r = limiter->Allow("busy", 100);
        if (!r)
          ++failed;
        else if (*r)
          ++allowed;
      }
    });
  }
  // Joining first makes the totals final before they are compared.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(allowed.load(), 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, RateLimiterTest, db::Engines(), db::EngineName);

}  // namespace
}  // namespace calamo::backend::auth
