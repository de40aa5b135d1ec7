/*
 * Exercises making, restoring, staging and daily running of library backups against real files: a
 * small SQLite database, stored files, settings and keys under a scratch folder. The fixture
 * builds the library, and a test typically backs it up, changes the sentence in its database and
 * then restores, so the sentence found afterwards tells which state is in place. Small helpers
 * read and write tar archives directly, which lets tests craft damaged, foreign and older backups.
 * Refusals are checked by a part of their error text, and leftovers by looking at the folder that
 * holds the library. The locking tests depend on order: the lock has to be held while the refused
 * call is made.
 */
#include "core/library_backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

namespace calamo::host {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string rather than a failure, so comparing with
// expected non-empty bytes also catches a missing file.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the file if it exists. The stream is a temporary that closes at the end of its
// statement, so the bytes are written out before the caller goes on.
void Spit(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A failed ASSERT here returns from this helper alone: the test is marked as failed, but its next
// line still runs.
void Exec(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  // When the last connection to a WAL database closes, SQLite moves the log into the main file.
  // Tests that compare the bytes of calamo.sqlite3 alone rely on that.
  sqlite3_close(h);
}

// Gives the first column of the first row as text. An absent table or an empty result gives an
// empty string, which then fails the caller's comparison instead of stopping here.
std::string QueryOne(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    // The text belongs to the statement, so it is copied into the string before the statement is
    // finalized.
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

using Members = std::vector<std::pair<std::string, std::string>>;

// Every member of a backup file, in order, with its bytes.
Members ReadMembers(const fs::path& file) {
  Members members;
  archive* in = archive_read_new();
  archive_read_support_filter_all(in);
  archive_read_support_format_tar(in);
  EXPECT_EQ(archive_read_open_filename(in, file.c_str(), 1 << 16), ARCHIVE_OK);
  archive_entry* e = nullptr;
  // The end of the archive and a read error both end this loop, so an unreadable rest shows up as
  // members that are absent from the list.
  while (archive_read_next_header(in, &e) == ARCHIVE_OK) {
    std::string bytes;
    char buffer[4096];
    la_ssize_t got = 0;
    // A member longer than the 4096-byte buffer arrives in several pieces; 10,000 bytes take at
    // least three reads. Zero means the end of the member and a negative count an error.
    while ((got = archive_read_data(in, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
    }
    members.emplace_back(archive_entry_pathname(e), bytes);
  }
  archive_read_free(in);
  return members;
}

// The filter is the libarchive function that adds the compression, so one writer serves gzip and
// Zstandard. Members are written in the order given, which lets callers keep the manifest in the
// last place.
void WriteMembers(const fs::path& file, int (*filter)(archive*), const Members& members) {
  archive* out = archive_write_new();
  filter(out);
  archive_write_set_format_pax_restricted(out);
  EXPECT_EQ(archive_write_open_filename(out, file.c_str()), ARCHIVE_OK);
  for (const auto& [name, bytes] : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    // A tar header precedes its data and states the length, so the size must be set before the
    // header is written.
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0600);
    archive_write_header(out, e);
    archive_write_data(out, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  archive_write_close(out);
  archive_write_free(out);
}

// Lowercase hex with the high half of each byte first: a byte 0xa7 becomes "a" (10) and then "7".
// The 32 bytes of a SHA-256 thus give 64 characters.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += "0123456789abcdef"[digest[i] >> 4];
    hex += "0123456789abcdef"[digest[i] & 15];
  }
  return hex;
}

// Gives each test a library of its own. The library lies one level below the scratch root, so that
// whatever a restore or backup puts beside it can be seen by listing the root.
class LibraryBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run in parallel out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("calamo-backup-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that was killed may have left a folder of this very name.
    fs::remove_all(root_);
    library_ = root_ / "calamo-desktop";
    fs::create_directories(library_);
    // WAL mode is recorded in the database file, so connections opened later use it without asking
    // for it again.
    Exec(library_ / "calamo.sqlite3",
         "PRAGMA journal_mode=WAL; CREATE TABLE sections(id INTEGER PRIMARY KEY, body TEXT);"
         "INSERT INTO sections(body) VALUES ('It was a dark and stormy night.');");
    // The files below stand for the different treatments the tests expect: storage and settings
    // travel in a backup, keys travel on request, and webview and outbox stay out of it.
    Spit(library_ / "storage/covers/u1/cover.png", "PNG bytes");
    Spit(library_ / "settings.json", R"({"automatic_backups": true})");
    Spit(library_ / "keys.json", R"({"jwt_secret": "old secret"})");
    Spit(library_ / "webview/data/localstorage", "page state");
    Spit(library_ / "outbox/1.eml", "a mail with a sign-in link");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes to the same name on each call, so a second backup in one test replaces the first. The
  // check is an EXPECT because an ASSERT cannot return from a function that has a result.
  fs::path BackUp(bool keys = false) {
    const fs::path file = root_ / "library.calamo-backup";
    auto done = BackUpLibrary(library_, file, {.program_version = "1.88.2", .include_keys = keys});
    EXPECT_TRUE(done) << done.error();
    return file;
  }

  fs::path root_, library_;
};

TEST_F(LibraryBackupTest, RestoreBringsBackTheWholeLibraryAndKeepsTheReplacedOne) {
  const fs::path file = BackUp();
  // Afterwards the author writes on, then the library is lost.
  Exec(library_ / "calamo.sqlite3", "UPDATE sections SET body = 'Changed later.'");
  // With the stored files gone, the cover found after the restore can have come from the backup
  // alone.
  fs::remove_all(library_ / "storage");

  auto restored = RestoreLibrary(library_, file, "1.88.2");
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(QueryOne(library_ / "calamo.sqlite3", "SELECT body FROM sections"),
            "It was a dark and stormy night.");
  EXPECT_EQ(Slurp(library_ / "storage/covers/u1/cover.png"), "PNG bytes");
  EXPECT_EQ(Slurp(library_ / "settings.json"), R"({"automatic_backups": true})");
  // What belongs to this computer stays: the page's storage and (absent from the file) the keys.
  EXPECT_EQ(Slurp(library_ / "webview/data/localstorage"), "page state");
  EXPECT_EQ(Slurp(library_ / "keys.json"), R"({"jwt_secret": "old secret"})");
  // The outbox is neither in the backup nor carried over from the replaced library, so mail
  // written before the restore is not waiting in the restored one.
  EXPECT_FALSE(fs::exists(library_ / "outbox"));
  ASSERT_FALSE(restored->replaced.empty());
  // The replaced library is kept as a usable folder: its database still opens and holds the later
  // text.
  EXPECT_EQ(QueryOne(restored->replaced / "calamo.sqlite3", "SELECT body FROM sections"),
            "Changed later.");
  EXPECT_EQ(restored->replaced.parent_path(), root_);
}

TEST_F(LibraryBackupTest, SecretKeysGoInOnlyWhenAsked) {
  // Joins the member names with semicolons, so searching for "webview" finds the folder as well as
  // any file below it.
  const auto members = [](const fs::path& file) {
    std::string names;
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_tar(a);
    archive_read_open_filename(a, file.c_str(), 1 << 16);
    archive_entry* e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
      names += std::string(archive_entry_pathname(e)) + ";";
    }
    archive_read_free(a);
    return names;
  };
  EXPECT_EQ(members(BackUp(false)).find("keys.json"), std::string::npos);
  EXPECT_NE(members(BackUp(true)).find("keys.json"), std::string::npos);
  EXPECT_EQ(members(BackUp(false)).find("webview"), std::string::npos);
  EXPECT_EQ(members(BackUp(false)).find("outbox"), std::string::npos);
}

// Each bad file is refused with its own message, and the library stays exactly as it was.
TEST_F(LibraryBackupTest, BadFilesAreRefusedAndChangeNothing) {
  // This call also leaves library.calamo-backup in the root, which the altered archive further
  // down is made from.
  const std::string good = Slurp(BackUp());
  // Builds an archive whose single member is the given manifest, so that a refusal depends on the
  // manifest's text and not on any library content.
  const auto archive_with = [&](const std::string& manifest) {
    const fs::path file = root_ / "crafted.calamo-backup";
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, file.c_str());
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "calamo-backup.json");
    archive_entry_set_size(e, static_cast<la_int64_t>(manifest.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0600);
    archive_write_header(a, e);
    archive_write_data(a, manifest.data(), manifest.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return Slurp(file);
  };
  // From an unpacking folder directly under the root, "storage/.." leads back to that folder and
  // the next ".." leaves it, so the member would land at root_/evil. The loop below looks for
  // exactly that file.
  const auto escaping = [&] {
    const fs::path file = root_ / "escape.calamo-backup";
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, file.c_str());
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "storage/../../evil");
    archive_entry_set_size(e, 1);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0600);
    archive_write_header(a, e);
    archive_write_data(a, "x", 1);
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return Slurp(file);
  }();
  // The name identifies the case in failure messages; says is a part of the error text that has to
  // appear.
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // A whole, well-formed archive whose database differs by one byte from what its manifest lists.
  const std::string altered = [&] {
    Members members = ReadMembers(root_ / "library.calamo-backup");
    // The manifest is copied unchanged and "s" becomes "S", so length and member names still agree
    // with it. What remains to give the change away is a check of the content.
    for (auto& [name, bytes] : members) {
      // In the text, where the database's own checks cannot see it.
      if (name == "calamo.sqlite3") bytes[bytes.find("stormy")] = 'S';
    }
    const fs::path file = root_ / "altered.calamo-backup";
    WriteMembers(file, archive_write_add_filter_zstd, members);
    return Slurp(file);
  }();
  // The two newer cases separate two reasons. Format 2 from program 9.0.0 is refused because 9.0.0
  // is above the running 1.88.2, and the message names it. Format 3 from program 1.0.0 is refused
  // for its format although that program is older.
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "damaged or incomplete"},
      {"a member that is not the one listed", altered, "damaged or incomplete"},
      {"another program's file", "PK\x03\x04 a zip of something else", "not a Calamo library"},
      {"empty", "", "not a Calamo library"},
      {"a newer version",
       archive_with(R"({"format":"calamo-library-backup","format_version":2,)"
                    R"("program_version":"9.0.0","files":[]})"),
       "newer version of Calamo (9.0.0)"},
      {"a newer format",
       archive_with(R"({"format":"calamo-library-backup","format_version":3,)"
                    R"("program_version":"1.0.0","files":[]})"),
       "newer version of Calamo"},
      {"a foreign manifest", archive_with(R"({"format":"something-else"})"),
       "not a Calamo library"},
      // Fields missing or of another type are refused, not trusted (nor do they end the program).
      {"a format that is a number", archive_with(R"({"format":5})"), "not a Calamo library"},
      {"no format version", archive_with(R"({"format":"calamo-library-backup","files":[]})"),
       "not a Calamo library"},
      {"a program version that is a number",
       archive_with(R"({"format":"calamo-library-backup","format_version":2,)"
                    R"("program_version":5,"files":[]})"),
       "damaged or incomplete"},
      {"a listed file without its hash",
       archive_with(R"({"format":"calamo-library-backup","format_version":2,)"
                    R"("program_version":"1.0.0","files":[{"path":"calamo.sqlite3","size":1}]})"),
       "damaged or incomplete"},
      {"a path out of the library", escaping, "not a Calamo library"},
  };
  // Taken after the good backup, so the comparison in the loop covers the refused restores and
  // nothing done earlier.
  const std::string before = Slurp(library_ / "calamo.sqlite3");
  for (const Case& c : cases) {
    const fs::path file = root_ / "bad.calamo-backup";
    Spit(file, c.bytes);
    auto restored = RestoreLibrary(library_, file, "1.88.2");
    ASSERT_FALSE(restored) << c.name;
    EXPECT_NE(restored.error().find(c.says), std::string::npos)
        << c.name << ": " << restored.error();
    EXPECT_EQ(Slurp(library_ / "calamo.sqlite3"), before) << c.name;
    EXPECT_FALSE(fs::exists(root_ / "evil")) << c.name;
    // No half-restored folder or set-aside library is left beside it.
    for (const auto& entry : fs::directory_iterator(root_)) {
      // The dot at the end matters: the library itself is named calamo-desktop and must not match,
      // while a sibling with a suffix after a dot does.
      EXPECT_EQ(entry.path().filename().string().find("calamo-desktop."), std::string::npos)
          << c.name << ": " << entry.path();
    }
  }
}

// The backups of the first versions (format 1: members listed with their SHA-256, compressed
// with gzip, later with Zstandard) still restore, and their hashes are still checked.
TEST_F(LibraryBackupTest, BackupsOfTheFirstFormatStillRestore) {
  // The members of a current backup, rewritten as the first versions wrote them.
  Members members = ReadMembers(BackUp());
  // The manifest is expected as the last member. It is dropped here because first_format appends
  // one of its own, and a second manifest would confuse the test.
  ASSERT_EQ(members.back().first, "calamo-backup.json");
  members.pop_back();
  // Lists the path, size and hash of each member in a version 1 manifest and packs it behind the
  // members with the chosen compression. Both variants use the same file name, so a call replaces
  // the file of the call before.
  const auto first_format = [&](int (*filter)(archive*), bool damage_a_hash) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [name, bytes] : members) {
      std::string hash = Sha256Hex(bytes);
      // Swaps the first digit for another valid one: "0" becomes "1" and anything else becomes
      // "0". The hash stays well-formed but is sure to differ.
      if (damage_a_hash && name == "calamo.sqlite3") hash[0] = hash[0] == '0' ? '1' : '0';
      files.push_back({{"path", name}, {"size", bytes.size()}, {"sha256", hash}});
    }
    // Works on a copy, since the lambda runs four times and the manifest must not pile up in the
    // shared list.
    Members old = members;
    old.emplace_back("calamo-backup.json", nlohmann::json{{"format", "calamo-library-backup"},
                                                          {"format_version", 1},
                                                          {"program_version", "1.88.1"},
                                                          {"files", files}}
                                               .dump());
    const fs::path file = root_ / "first-format.calamo-backup";
    WriteMembers(file, filter, old);
    return file;
  };
  const struct {
    const char* name;
    int (*filter)(archive*);
  } compressions[] = {{"gzip", archive_write_add_filter_gzip},
                      {"zstd", archive_write_add_filter_zstd}};
  for (const auto& c : compressions) {
    // The previous round ended with the old sentence restored, so it is changed again; otherwise a
    // restore that did nothing would pass.
    Exec(library_ / "calamo.sqlite3", "UPDATE sections SET body = 'Changed later.'");
    auto refused = RestoreLibrary(library_, first_format(c.filter, true), "1.88.2");
    ASSERT_FALSE(refused) << c.name;
    EXPECT_NE(refused.error().find("damaged"), std::string::npos) << c.name << refused.error();
    EXPECT_EQ(QueryOne(library_ / "calamo.sqlite3", "SELECT body FROM sections"), "Changed later.");
    auto restored = RestoreLibrary(library_, first_format(c.filter, false), "1.88.2");
    ASSERT_TRUE(restored) << c.name << ": " << restored.error();
    EXPECT_EQ(QueryOne(library_ / "calamo.sqlite3", "SELECT body FROM sections"),
              "It was a dark and stormy night.")
        << c.name;
    EXPECT_EQ(Slurp(library_ / "storage/covers/u1/cover.png"), "PNG bytes") << c.name;
  }
}

// A restore chosen while the program runs is checked and unpacked beside the library, which
// stays as it is until the next start puts it in place.
TEST_F(LibraryBackupTest, AStagedRestoreWaitsForTheNextStart) {
  const fs::path file = BackUp();
  Exec(library_ / "calamo.sqlite3", "UPDATE sections SET body = 'Written since.'");
  // The lock stands for the running program and has to live until the end of the test, because the
  // later start uses the same one.
  auto running = LockLibrary(library_);
  ASSERT_TRUE(running && running->held());

  // A damaged file is refused at once and leaves nothing waiting.
  const fs::path damaged = root_ / "damaged.calamo-backup";
  const std::string bytes = Slurp(file);
  // Half of the bytes is enough to begin like a real backup and end too early.
  Spit(damaged, bytes.substr(0, bytes.size() / 2));
  auto refused = StageRestore(library_, damaged, "1.88.2");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("damaged or incomplete"), std::string::npos) << refused.error();
  EXPECT_FALSE(fs::exists(PendingRestoreFolder(library_)));

  auto staged = StageRestore(library_, file, "1.88.2");
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_TRUE(fs::is_directory(PendingRestoreFolder(library_)));
  EXPECT_EQ(QueryOne(library_ / "calamo.sqlite3", "SELECT body FROM sections"), "Written since.");
  // Another process (the --restore command) cannot put it in place while the program holds the
  // library.
  auto other = LockLibrary(library_);
  // A library held elsewhere is not an error: the call succeeds and held() tells that the lock was
  // not obtained. Hence both checks, here and wherever a lock is taken.
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->held());
  EXPECT_FALSE(ApplyPendingRestore(library_, *other));
  EXPECT_EQ(QueryOne(library_ / "calamo.sqlite3", "SELECT body FROM sections"), "Written since.");

  // The next start, holding the library, puts it in place and keeps the replaced one.
  auto applied = ApplyPendingRestore(library_, *running);
  ASSERT_TRUE(applied) << applied.error();
  // The result has three outcomes: an error, an empty optional when nothing was waiting, and a
  // value when a restore was put in place.
  ASSERT_TRUE(applied->has_value());
  EXPECT_EQ(QueryOne(library_ / "calamo.sqlite3", "SELECT body FROM sections"),
            "It was a dark and stormy night.");
  EXPECT_EQ(QueryOne((*applied)->replaced / "calamo.sqlite3", "SELECT body FROM sections"),
            "Written since.");
  EXPECT_EQ(Slurp(library_ / "webview/data/localstorage"), "page state");
  EXPECT_FALSE(fs::exists(PendingRestoreFolder(library_)));
  // With nothing waiting, a start changes nothing.
  auto again = ApplyPendingRestore(library_, *running);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
}

TEST_F(LibraryBackupTest, RestoreIsRefusedWhileTheProgramHoldsTheLibrary) {
  const fs::path file = BackUp();
  // The lock must stay in scope across the restore; the refusal tested here depends on it.
  auto held = LockLibrary(library_);
  ASSERT_TRUE(held && held->held());
  auto restored = RestoreLibrary(library_, file, "1.88.2");
  ASSERT_FALSE(restored);
  EXPECT_NE(restored.error().find("Calamo is running"), std::string::npos);
}

// The two refusals have different causes, first a target folder that is missing and then a source
// without a library, and each has its own message.
TEST_F(LibraryBackupTest, BackupRefusesAMissingFolderOrLibraryAndLeavesNoFile) {
  auto no_folder = BackUpLibrary(library_, root_ / "missing/x.calamo-backup", {});
  ASSERT_FALSE(no_folder);
  EXPECT_NE(no_folder.error().find("does not exist"), std::string::npos);
  auto no_library = BackUpLibrary(root_ / "nothing", root_ / "x.calamo-backup", {});
  ASSERT_FALSE(no_library);
  EXPECT_NE(no_library.error().find("no library"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "x.calamo-backup"));
}

// The copy is one state of the database although the program keeps writing during it.
TEST_F(LibraryBackupTest, TheSnapshotIsConsistentWhileWritesGoOn) {
  // The total counts the rows whose body is "more". The 20,000 filler rows of 128 hex characters,
  // about 2.5 MB of text, make the copy long enough for writes to fall into it; being hex, none of
  // them can read "more".
  Exec(library_ / "calamo.sqlite3",
       "CREATE TABLE totals(n INTEGER); INSERT INTO totals VALUES (0);"
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 20000) "
       "INSERT INTO sections(body) SELECT hex(randomblob(64)) FROM c;");
  std::atomic<bool> stop{false};
  // Row and counter change in one transaction, so in any committed state the number of "more" rows
  // equals n. A copy that mixed two states could hold 120 rows and a counter of 119.
  std::thread writer([&] {
    sqlite3* h = nullptr;
    sqlite3_open((library_ / "calamo.sqlite3").c_str(), &h);
    sqlite3_busy_timeout(h, 5000);
    while (!stop) {
      sqlite3_exec(h,
                   "BEGIN; INSERT INTO sections(body) VALUES ('more'); "
                   "UPDATE totals SET n = n + 1; COMMIT;",
                   nullptr, nullptr, nullptr);
    }
    sqlite3_close(h);
  });
  // Small steps, WAL mode's default steps, and a copy through a file instead of memory; all in
  // one read transaction, so that writes between the steps change nothing of the copy.
  const BackupOptions ways[] = {
      {.program_version = "1.88.2", .pages_per_step = 8},
      {.program_version = "1.88.2"},
      {.program_version = "1.88.2", .in_memory_limit = 0},
  };
  std::vector<std::string> files;
  for (const auto& way : ways) {
    // The number is the count of files made so far, taken before this one is added, which gives
    // live-0, live-1 and live-2.
    files.push_back((root_ / ("live-" + std::to_string(files.size()) + ".calamo-backup")).string());
    auto done = BackUpLibrary(library_, files.back(), way);
    ASSERT_TRUE(done) << done.error();
  }
  // The writer is finished before the restores begin; they work on the backup files and need no
  // live library.
  stop = true;
  writer.join();
  for (size_t i = 0; i < files.size(); ++i) {
    // The target does not exist yet, so this also shows that a restore can create a library where
    // there was none.
    const fs::path into = root_ / ("restored-" + std::to_string(i));
    auto restored = RestoreLibrary(into, files[i], "1.88.2");
    ASSERT_TRUE(restored) << files[i] << ": " << restored.error();
    // SQLite gives a comparison as 1 or 0, so "1" means that rows and counter agree. A failed
    // query would give an empty string and not pass either.
    EXPECT_EQ(QueryOne(into / "calamo.sqlite3",
                       "SELECT (SELECT count(*) FROM sections WHERE body = 'more') = "
                       "(SELECT n FROM totals)"),
              "1")
        << files[i];
  }
}

TEST_F(LibraryBackupTest, DailyBackupsRunOnceADayAndAreKeptAWeek) {
  const auto now = std::chrono::system_clock::now();
  const fs::path folder = library_ / "backups";
  fs::create_directories(folder);
  // Sets the file's time back by whole days and one minute more, so a file aged 8 days is clearly
  // past that mark while the test runs.
  const auto aged = [&](const char* name, int days) {
    Spit(folder / name, "old");
    fs::last_write_time(folder / name, fs::file_time_type::clock::now() -
                                           std::chrono::hours(24) * days - std::chrono::minutes(1));
  };
  // Neither name holds a date, so the age has to come from the file's time: 8 days is past the
  // week and 3 days is within it. The 30-day-old file lacks the calamo-library- prefix and is kept
  // despite its age.
  aged("calamo-library-old.calamo-backup", 8);
  aged("calamo-library-recent.calamo-backup", 3);
  aged("a-file-of-the-author.calamo-backup", 30);
  // Left by backups killed while they wrote (an older program named them ".partial").
  aged("calamo-library-2026-12-01.calamo-backup.partial-x1Y2z3", 1);
  aged("calamo-library-2026-11-30.calamo-backup.partial", 2);
  // Written without ageing, so its time is the present; that is what sets it apart from the two
  // abandoned ones above, whatever date its name carries.
  Spit(folder / "calamo-library-2027-01-02.calamo-backup.partial-a1B2c3", "being written");

  auto first = RunDailyBackup(library_, "1.88.2", now);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->has_value());
  // The first star opens the result and the second the optional, which leaves the path of the new
  // backup.
  EXPECT_TRUE(fs::exists(**first));
  EXPECT_FALSE(fs::exists(folder / "calamo-library-old.calamo-backup"));
  EXPECT_TRUE(fs::exists(folder / "calamo-library-recent.calamo-backup"));
  EXPECT_TRUE(fs::exists(folder / "a-file-of-the-author.calamo-backup"));
  EXPECT_FALSE(fs::exists(folder / "calamo-library-2026-12-01.calamo-backup.partial-x1Y2z3"));
  EXPECT_FALSE(fs::exists(folder / "calamo-library-2026-11-30.calamo-backup.partial"));
  // A recent one may still be being written.
  EXPECT_TRUE(fs::exists(folder / "calamo-library-2027-01-02.calamo-backup.partial-a1B2c3"));

  // The same moment is passed again, so today's backup exists already. Having nothing to do is
  // reported as an empty optional and not as an error.
  auto again = RunDailyBackup(library_, "1.88.2", now);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
}

// The names in `folder`, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  // With an error code the iterator does not throw for a folder that cannot be opened; the list is
  // then empty. Sorting matters because directories are listed in no fixed order and callers
  // compare whole lists.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Stops at the (n+1)th question: each n is the program ending at another step of the work.
StopAsked StopAt(int n, int& asked) {
  // The counter starts afresh for each attempt. It belongs to the caller and is captured by
  // reference, so it must outlive the returned function.
  asked = 0;
  // For n = 2 the answers are no, no, yes; for n = 0 the very first question stops the work.
  return [n, &asked] { return ++asked > n; };
}

// The program may end at any step of a backup: whichever it is, no file is left under the final
// name nor beside it (nor in the temporary folder), and an earlier backup of that name is kept.
TEST_F(LibraryBackupTest, ABackupStoppedAtAnyStepLeavesNoFile) {
  Exec(library_ / "calamo.sqlite3",
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) "
       "INSERT INTO sections(body) SELECT hex(randomblob(200)) FROM c;");
  Spit(library_ / "storage/manuscripts/u1/draft.docx", std::string(200'000, 'd'));
  const fs::path earlier = BackUp();
  const std::string earlier_bytes = Slurp(earlier);
  // Lies under the root and is created before the names are recorded, so it is part of the
  // expected listing. Pointing TMPDIR at it makes leftovers of the file-based copy visible.
  const fs::path temp = root_ / "temp";
  fs::create_directories(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  const std::vector<std::string> before = Names(root_);
  // In memory, and through a file in the temporary folder.
  for (const uintmax_t in_memory_limit : {uintmax_t{256} << 20, uintmax_t{0}}) {
    int asked = 0;
    int n = 0;
    // Lets the work go one question further each time until it finishes. The loop therefore ends
    // with n at the number of questions a whole backup asks.
    for (;; ++n) {
      auto done = BackUpLibrary(library_, earlier,
                                {.program_version = "1.88.2",
                                 .in_memory_limit = in_memory_limit,
                                 .stop = StopAt(n, asked)});
      if (done) break;
      EXPECT_NE(done.error().find("stopped because Calamo is ending"), std::string::npos)
          << n << ": " << done.error();
      EXPECT_EQ(Names(root_), before) << "stopped at question " << n;
      EXPECT_TRUE(Names(temp).empty()) << "stopped at question " << n;
      // The stopped backup had the earlier one's name as its target, so equal bytes show that the
      // file is not replaced before the new one is complete.
      ASSERT_EQ(Slurp(earlier), earlier_bytes) << "stopped at question " << n;
      // Bounds the loop in case a backup keeps stopping however many questions are allowed.
      ASSERT_LT(n, 10'000);
    }
    // Asked at every step: the database copy, every megabyte and every stored file.
    EXPECT_GT(n, 5) << in_memory_limit;
    // The finished backup took the place of the earlier one under the same name, so the listing is
    // still unchanged.
    EXPECT_EQ(Names(root_), before);
    const fs::path whole = root_ / "whole";
    auto restored = RestoreLibrary(whole, earlier, "1.88.2");
    EXPECT_TRUE(restored) << restored.error();
    // Removed so that the next round, with the other memory limit, finds the same names in the
    // root.
    fs::remove_all(whole);
  }
  ::unsetenv("TMPDIR");
}

// Two backups into one file at once (the menu's and the command line's) each write a file of
// their own: what ends under the name is one whole backup, and nothing is left beside it.
TEST_F(LibraryBackupTest, TwoBackupsIntoOneFileAtOnceLeaveOneWholeFile) {
  Exec(library_ / "calamo.sqlite3",
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 20000) "
       "INSERT INTO sections(body) SELECT hex(randomblob(100)) FROM c;");
  const fs::path file = root_ / "shared.calamo-backup";
  const std::vector<std::string> before = Names(root_);
  // In the first round the target does not exist; in the later ones both writers replace a
  // finished file.
  for (int round = 0; round < 3; ++round) {
    // Both threads wait until the other has started, which makes their backups overlap instead of
    // running one after the other.
    std::atomic<int> ready{0};
    // Sized beforehand so that each thread writes its own slot and the vector does not grow; the
    // slots are read after both threads have joined.
    std::vector<Result<void>> results(2);
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i) {
      writers.emplace_back([&, i] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        results[static_cast<size_t>(i)] =
            BackUpLibrary(library_, file, {.program_version = "1.88.2"});
      });
    }
    for (auto& writer : writers) writer.join();
    for (const auto& result : results) EXPECT_TRUE(result) << result.error();
    // The listing from before the first round plus the shared file: a temporary file left by
    // either writer would make the lists differ.
    std::vector<std::string> expected = before;
    expected.push_back(file.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(root_), expected);
    const fs::path into = root_ / ("restored-" + std::to_string(round));
    auto restored = RestoreLibrary(into, file, "1.88.2");
    ASSERT_TRUE(restored) << restored.error();
    fs::remove_all(into);
  }
}

// A restore's check stopped at any step (the program ending) leaves nothing waiting, nothing
// unpacked, and the library as it was.
TEST_F(LibraryBackupTest, ARestoreCheckStoppedAtAnyStepLeavesNothing) {
  // A larger stored file gives the check more work, and so more points at which it can be stopped.
  Spit(library_ / "storage/manuscripts/u1/draft.docx", std::string(300'000, 'd'));
  const fs::path file = BackUp();
  Exec(library_ / "calamo.sqlite3", "UPDATE sections SET body = 'Written since.'");
  const std::vector<std::string> before = Names(root_);
  int asked = 0;
  int n = 0;
  for (;; ++n) {
    // Damage is not involved here: the same good file is staged repeatedly, and the stop function
    // alone ends the attempts before the last.
    auto staged = StageRestore(library_, file, "1.88.2", StopAt(n, asked));
    if (staged) break;
    EXPECT_NE(staged.error().find("stopped because Calamo is ending"), std::string::npos)
        << n << ": " << staged.error();
    EXPECT_EQ(Names(root_), before) << "stopped at question " << n;
    ASSERT_LT(n, 10'000);
  }
  EXPECT_GT(n, 5);
  // The loop was left by the attempt that ran to its end, so now a restore is waiting while the
  // library still holds the later text.
  EXPECT_TRUE(fs::is_directory(PendingRestoreFolder(library_)));
  EXPECT_EQ(QueryOne(library_ / "calamo.sqlite3", "SELECT body FROM sections"), "Written since.");
}

TEST_F(LibraryBackupTest, AutomaticBackupsAreASettingOnByDefault) {
  ::unsetenv("CALAMO_AUTOMATIC_BACKUPS");
  // The variable is cleared first so that the environment of the test run has no say; here the
  // settings file from SetUp says true.
  EXPECT_TRUE(AutomaticBackupsEnabled(library_));
  Spit(library_ / "settings.json", R"({"automatic_backups": false})");
  EXPECT_FALSE(AutomaticBackupsEnabled(library_));
  // A value that is not a boolean does not turn backups off: the string "no" leaves them on,
  // unlike the plain false above.
  Spit(library_ / "settings.json", R"({"automatic_backups": "no"})");
  EXPECT_TRUE(AutomaticBackupsEnabled(library_));
}

}  // namespace
}  // namespace calamo::host
