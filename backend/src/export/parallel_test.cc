/*
 * Checks that ParallelFor covers its whole index range, an empty one included, and that one
 * throwing call neither stops the others nor goes unreported.
 */
#include "export/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace calamo::backend::document {
namespace {

TEST(ParallelForTest, CallsEveryIndexExactlyOnce) {
  for (size_t count : {0u, 1u, 3u, 1000u}) {
    std::vector<std::atomic<int>> calls(count);
    ParallelFor(count, [&](size_t i) { ++calls[i]; });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i], 1) << count << " " << i;
  }
}

TEST(ParallelForTest, AFailedCallIsRethrownAfterTheOthersFinish) {
  std::atomic<int> done{0};
  EXPECT_THROW(ParallelFor(100,
                           [&](size_t i) {
                             if (i == 7) throw std::runtime_error("seven");
                             ++done;
                           }),
               std::runtime_error);
  // The call for 7 throws before it counts, so 99 of 100 remain.
  EXPECT_EQ(done, 99);
}

}  // namespace
}  // namespace calamo::backend::document
