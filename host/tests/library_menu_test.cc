#include "core/library_menu.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "core/library_backup.h"

namespace calamo::host {
namespace {

namespace fs = std::filesystem;

// The menu's library work when the program ends: what is under way stops and leaves nothing, and
// a checked restore is put in place only by the restart it was checked for.
class LibraryMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("calamo-library-menu-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    library_ = root_ / "calamo-desktop";
    fs::create_directories(library_);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((library_ / "calamo.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE sections(body TEXT);"
                 "INSERT INTO sections VALUES ('It was a dark and stormy night.');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    backup_ = root_ / "library.calamo-backup";
    auto made = BackUpLibrary(library_, backup_, {.program_version = "1.88.2"});
    ASSERT_TRUE(made) << made.error();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Starts a restore of the backup and waits for its outcome.
  static LibraryMenu::Outcome Restore(LibraryMenu& menu, const fs::path& file) {
    std::promise<LibraryMenu::Outcome> outcome;
    auto answer = outcome.get_future();
    EXPECT_TRUE(menu.StartRestore(
        file, [&outcome](LibraryMenu::Outcome o) { outcome.set_value(std::move(o)); }));
    return answer.get();
  }

  // Anything the work made beside the library: a waiting restore, an unpacked one, a backup.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      if (name != "calamo-desktop" && name != "library.calamo-backup") found.push_back(name);
    }
    return found;
  }

  fs::path root_, library_, backup_;
};

TEST_F(LibraryMenuTest, ACheckedRestoreIsDroppedWhenTheProgramEndsBeforeItsRestart) {
  {
    LibraryMenu menu(library_, "1.88.2");
    const auto outcome = Restore(menu, backup_);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(fs::is_directory(PendingRestoreFolder(library_)));
    // The window closed (or SIGTERM came) before the restart.
    menu.Stop();
    EXPECT_FALSE(menu.TakeStagedRestore());
    EXPECT_TRUE(Leftovers().empty());
    // Nothing starts once the program is ending.
    EXPECT_FALSE(menu.StartBackup(root_ / "late.calamo-backup", nullptr));
  }
  {
    // The outcome never reached the window: the end drops it all the same.
    LibraryMenu menu(library_, "1.88.2");
    ASSERT_TRUE(Restore(menu, backup_).ok);
  }
  EXPECT_TRUE(Leftovers().empty());
  {
    // Taken for the restart: the end that the restart makes keeps it for the next start.
    LibraryMenu menu(library_, "1.88.2");
    ASSERT_TRUE(Restore(menu, backup_).ok);
    EXPECT_TRUE(menu.TakeStagedRestore());
    menu.Stop();
  }
  EXPECT_TRUE(fs::is_directory(PendingRestoreFolder(library_)));
}

TEST_F(LibraryMenuTest, EndingDuringTheWorkStopsItAndLeavesNothing) {
  // Big enough that checking it takes a while: incompressible stored files.
  std::string noise(8 << 20, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  fs::create_directories(library_ / "storage/manuscripts/u1");
  for (int i = 0; i < 4; ++i) {
    std::ofstream(library_ / "storage/manuscripts/u1" / ("scan-" + std::to_string(i)),
                  std::ios::binary)
        << noise;
  }
  ASSERT_TRUE(BackUpLibrary(library_, backup_, {.program_version = "1.88.2"}));
  for (const bool restore : {true, false}) {
    LibraryMenu menu(library_, "1.88.2");
    std::promise<LibraryMenu::Outcome> outcome;
    auto answer = outcome.get_future();
    auto done = [&outcome](LibraryMenu::Outcome o) { outcome.set_value(std::move(o)); };
    ASSERT_TRUE(restore ? menu.StartRestore(backup_, done)
                        : menu.StartBackup(root_ / "new.calamo-backup", done));
    menu.Stop();
    const auto ended = answer.get();
    EXPECT_FALSE(ended.ok) << restore;
    EXPECT_NE(ended.message.find("stopped because Calamo is ending"), std::string::npos)
        << ended.message;
    EXPECT_TRUE(Leftovers().empty()) << restore;
  }
}

}  // namespace
}  // namespace calamo::host
