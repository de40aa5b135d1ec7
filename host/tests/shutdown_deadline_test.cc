/*
 * Checks the time limit on ending the program. ArmShutdownDeadline starts the clock, and
 * ShutdownStage sets the step name and exit status used if it runs out. The hanging cases would
 * exit with 99 after 30 seconds, so that status means the deadline did not fire.
 */
#include "core/shutdown_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace calamo::host {
namespace {

using std::chrono::milliseconds;

// Each case runs in a child process of its own, since the deadline ends the process it is armed
// in.
TEST(ShutdownDeadlineDeathTest, AStepThatHangsIsNamedAndTheProcessEndsWithItsStatus) {
  EXPECT_EXIT(
      {
        ArmShutdownDeadline(milliseconds(100));
        ShutdownStage("stopping the data service", 3);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::exit(99);
      },
      testing::ExitedWithCode(3), "longer than 100 ms \\(still stopping the data service\\)");
}

TEST(ShutdownDeadlineDeathTest, OnlyTheFirstClockCounts) {
  // Had the second call replaced the first, the child would exit with 99. No stage is set, so this
  // also checks the initial name and status 0.
  EXPECT_EXIT(
      {
        ArmShutdownDeadline(milliseconds(100));
        ArmShutdownDeadline(std::chrono::hours(1));
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::exit(99);
      },
      testing::ExitedWithCode(0), "still closing the window");
}

TEST(ShutdownDeadlineDeathTest, AnEndInTimeIsNotInterrupted) {
  EXPECT_EXIT(
      {
        ArmShutdownDeadline(std::chrono::seconds(30));
        ShutdownStage("ending", 0);
        std::exit(7);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace calamo::host
