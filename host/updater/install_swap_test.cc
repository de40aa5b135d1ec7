/*
 * Runs the swap on real folders in a scratch directory and replaces single operations to force
 * each path through it. Both versions use the same file name with different text, so reading the
 * installed file shows which one is in place. Covered are the normal swap, the fallback to two
 * moves, the rollback after a failed move and an exchange refused outright.
 */
#include "updater/install_swap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "updater/test_support.h"

namespace calamo::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

class SwapInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(installed_ / "calamo-desktop", "old");
    WriteFile(staged_ / "calamo-desktop", "new");
  }
  // The returned function captures the fixture, so it must not outlive the test.
  std::function<void(std::string_view)> logger() {
    return [this](std::string_view line) { log_.emplace_back(line); };
  }
  // Entries left in the parent folder besides the installed program and the staging folder.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_.path() / "opt")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declared before the paths because their initialisers use it, and members are initialised in
  // order of declaration.
  ScratchDir scratch_;
  fs::path installed_ = scratch_.path() / "opt/calamo";
  // The staged folder lies one level inside the staging folder, so the copy set aside as
  // `calamo.previous` lands there too and not directly in `opt`.
  fs::path staged_ = scratch_.path() / "opt/.calamo.update-1/calamo";
  std::vector<std::string> log_;
};

// Uses the real system calls. The expectations also hold for the fallback, so the test can pass
// where the scratch file system has no exchange.
TEST_F(SwapInstallationTest, ExchangesInOneStepAndRemovesTheOldVersion) {
  auto swapped = SwapInstallation(staged_, installed_, SystemSwapOperations(), logger());
  ASSERT_TRUE(swapped.has_value()) << swapped.error();
  EXPECT_EQ(ReadFile(installed_ / "calamo-desktop"), "new");
  EXPECT_FALSE(fs::exists(staged_));
}

TEST_F(SwapInstallationTest, FallsBackToTwoMovesWhereExchangeIsUnsupported) {
  SwapOperations operations = SystemSwapOperations();
  // EINVAL is one of the codes that start the fallback; the renames stay real.
  operations.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  auto swapped = SwapInstallation(staged_, installed_, operations, logger());
  ASSERT_TRUE(swapped.has_value()) << swapped.error();
  EXPECT_EQ(ReadFile(installed_ / "calamo-desktop"), "new");
  // Directory iteration has no fixed order, so the names are compared as a set.
  EXPECT_THAT(Leftovers(), ::testing::UnorderedElementsAre("calamo", ".calamo.update-1"));
  // An empty staging folder proves both that the new version was moved out and that the set-aside
  // old one was deleted.
  EXPECT_TRUE(fs::is_empty(staged_.parent_path()));
}

TEST_F(SwapInstallationTest, FailureHalfwayPutsTheOldVersionBack) {
  SwapOperations operations = SystemSwapOperations();
  operations.exchange = [](const fs::path&, const fs::path&) { return ENOSYS; };
  int moves = 0;
  // A copy taken before the member is replaced; calling `operations.rename` from inside the new
  // function would make it call itself.
  const auto system_rename = operations.rename;
  operations.rename = [&](const fs::path& from, const fs::path& to) {
    // The old version has been moved aside; the new one fails to move in.
    if (++moves == 2) return EIO;
    return system_rename(from, to);
  };
  auto swapped = SwapInstallation(staged_, installed_, operations, logger());
  ASSERT_FALSE(swapped.has_value());
  EXPECT_THAT(swapped.error(), HasSubstr("previous version was restored"));
  EXPECT_EQ(ReadFile(installed_ / "calamo-desktop"), "old");
  // The first move sets the old version aside, the second fails with EIO, and the third puts the
  // old version back.
  EXPECT_EQ(moves, 3);
}

TEST_F(SwapInstallationTest, RefusedExchangeChangesNothing) {
  SwapOperations operations = SystemSwapOperations();
  // EACCES is not among the codes for a missing exchange, so the swap must stop without trying a
  // rename.
  operations.exchange = [](const fs::path&, const fs::path&) { return EACCES; };
  operations.rename = [](const fs::path&, const fs::path&) -> int {
    ADD_FAILURE() << "no move may follow a refused exchange";
    return EIO;
  };
  auto swapped = SwapInstallation(staged_, installed_, operations, logger());
  ASSERT_FALSE(swapped.has_value());
  EXPECT_THAT(swapped.error(), HasSubstr("Permission denied"));
  EXPECT_EQ(ReadFile(installed_ / "calamo-desktop"), "old");
}

}  // namespace
}  // namespace calamo::updater
