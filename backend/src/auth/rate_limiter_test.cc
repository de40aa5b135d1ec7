#include "auth/rate_limiter.h"

#include <gtest/gtest.h>

namespace calamo::backend::auth {
namespace {

TEST(RateLimiterTest, CountsPerKeyAndWindow) {
  RateLimiter limiter(2, 60);
  EXPECT_TRUE(limiter.Allow("a", 100));
  EXPECT_TRUE(limiter.Allow("a", 110));
  EXPECT_FALSE(limiter.Allow("a", 120));
  EXPECT_TRUE(limiter.Allow("b", 120)) << "another key has its own count";
  EXPECT_TRUE(limiter.Allow("a", 160)) << "a new window starts";
}

}  // namespace
}  // namespace calamo::backend::auth
