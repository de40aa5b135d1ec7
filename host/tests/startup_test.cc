/*
 * Checks the steps between the program's start and its window: reading the command line, deciding
 * on automation, building the context from the embedded assets and running work on a thread with a
 * chosen stack size. Failures come back as results, except in BuildContextOrExit, which ends the
 * process. The fixed window settings and version are pinned at the end.
 */
#include "core/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "core/asset_table_data.h"

namespace calamo::host {
namespace {

TEST(StartupTest, ContextNeedsTheEntryPageUnlessTheDevServerServes) {
  const auto built = BuildContext(AssetTable(kEmbeddedAssets), false, false, "/tmp/data");
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->config->main_window.title, "Calamo");

  const uint32_t displacements[] = {0};
  const AssetTableData empty{0, {}, displacements, nullptr};
  // The same table is used twice: it fails here for want of an entry page and passes below, where
  // the second argument says that the development server supplies the pages.
  const auto missing = BuildContext(AssetTable(empty), false, false, "/tmp/data");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("entry page"), std::string::npos);
  EXPECT_TRUE(BuildContext(AssetTable(empty), true, false, "/tmp/data"));
}

TEST(StartupTest, CommandLineOptionsAndLinks) {
  // Unlike the calamo link, the https address must not turn up among the deep links.
  const auto line = ParseCommandLine(
      {"--automation", "calamo:///app/settings", "--verbose", "https://example.com/"});
  EXPECT_TRUE(line.automation);
  EXPECT_FALSE(line.help);
  EXPECT_EQ(line.deep_links, std::vector<std::string>{"calamo:///app/settings"});
  EXPECT_TRUE(ParseCommandLine({"-h"}).help);
  EXPECT_TRUE(ParseCommandLine({"calamo:///x", "--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).version);
  // A link is never read as an option.
  EXPECT_FALSE(ParseCommandLine({"calamo:///--automation"}).automation);
  EXPECT_NE(UsageText("1.2.3").find("--help"), std::string::npos);
}

TEST(StartupTest, BackupAndRestoreTakeAFile) {
  const auto backup = ParseCommandLine({"--backup", "/tmp/lib.calamo-backup", "--include-keys"});
  // The argument after --backup is consumed as its value, and the option behind it is still read.
  EXPECT_EQ(backup.backup_file, "/tmp/lib.calamo-backup");
  EXPECT_TRUE(backup.include_keys);
  EXPECT_TRUE(backup.deep_links.empty());
  const auto restore = ParseCommandLine({"--restore", "lib.calamo-backup", "--yes"});
  EXPECT_EQ(restore.restore_file, "lib.calamo-backup");
  EXPECT_TRUE(restore.yes);
  // An option in place of the file is not taken as the file.
  EXPECT_EQ(ParseCommandLine({"--backup"}).missing_value, "--backup");
  EXPECT_EQ(ParseCommandLine({"--restore", "--yes"}).missing_value, "--restore");
  EXPECT_NE(UsageText("1.2.3").find("--restore FILE"), std::string::npos);
}

TEST(StartupTest, AutomationNeedsTheOptionAndTheDriversVariable) {
  const auto asked = ParseCommandLine({"--automation"});
  const auto plain = ParseCommandLine({});
  // Both conditions must hold. The null pointer below stands for an unset variable, as getenv
  // reports it.
  EXPECT_TRUE(AutomationAllowed(asked, "127.0.0.1:4444"));
  // The driver's variable alone, set in the environment of a plain run, changes nothing.
  EXPECT_FALSE(AutomationAllowed(plain, "127.0.0.1:4444"));
  EXPECT_FALSE(AutomationAllowed(asked, nullptr));
  EXPECT_FALSE(AutomationAllowed(asked, ""));
}

TEST(StartupTest, ContextThreadHasAnEightMebibyteStack) {
  // Starts at 0 so that the size check fails if the body never gets as far as measuring.
  size_t stack = 0;
  // The lambda writes to a local by reference and the result is read right after, so the call must
  // not return before the thread is done.
  const auto ran = RunOnThreadWithStack(kContextStackBytes, [&] {
    pthread_attr_t attr;
    // An ASSERT in a lambda leaves only the lambda, not the test; stack then stays 0 and the last
    // check fails. This call also initialises attr, which is why it is destroyed below.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(ran);
  // 8u << 20 is 8,388,608 bytes. At least that much is asked for, since the system may round a
  // stack up.
  EXPECT_GE(stack, 8u << 20);
}

TEST(StartupTest, ThreadThatCannotBeCreatedIsAnError) {
  // Smaller than PTHREAD_STACK_MIN: refused by pthread_attr_setstacksize.
  EXPECT_FALSE(RunOnThreadWithStack(1, [] {}));
}

TEST(StartupDeathTest, FailedContextBuildExitsWith101) {
  // The build step is passed as a function, so a failing one can be put in its place. The exit
  // happens in the death test's child process, whose error output is matched.
  EXPECT_EXIT(BuildContextOrExit([]() -> Result<Context> { return Error("broken table"); }),
              testing::ExitedWithCode(101), "generated context: broken table");
}

TEST(StartupTest, ConfiguredWindow) {
  const auto& window = kHostConfig.main_window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(window.min_width, 800);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_TRUE(window.centered && window.resizable && window.decorated && window.file_drop_enabled);
  EXPECT_EQ(kHostConfig.identifier.size(), 26u);
  EXPECT_EQ(kHostConfig.version, "1.88.2");
}

}  // namespace
}  // namespace calamo::host
