/*
 * Builds small archives in memory with MakeTarGz, unpacks them into scratch folders and inspects
 * either the files or the error text. One test covers a package that must succeed, one covers
 * entries that try to leave the folder, and one covers input that is not a complete archive.
 */
#include "updater/archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/test_support.h"

namespace calamo::updater {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using ::testing::HasSubstr;
using testing::MakeTarGz;
using testing::ReadFile;
using testing::ScratchDir;
using Type = ArchiveEntry::Type;

TEST(UnpackPackageTest, UnpacksFilesFoldersAndInnerLinks) {
  ScratchDir scratch;
  // app/lib and app/bin have no entries of their own, so their folders must be created on the way.
  // The symbolic links are relative to their own folder, while the hard link names its target from
  // the archive's root.
  const std::string archive = MakeTarGz({
      {"app/", Type::kDirectory, "", 0755},
      {"app/calamo-desktop", Type::kFile, "#!/bin/sh\n", 04777},
      {"app/lib/libx.so.1", Type::kFile, "lib", 0644},
      {"app/lib/libx.so", Type::kSymlink, "libx.so.1"},
      {"app/bin/tool", Type::kSymlink, "../calamo-desktop"},
      {"app/lib/libx-copy.so.1", Type::kHardlink, "app/lib/libx.so.1"},
      {"./app/./notes.txt", Type::kFile, "notes"},
  });
  auto unpacked = UnpackPackage(archive, scratch.path());
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error();

  const fs::path app = scratch.path() / "app";
  // Reading through the link shows that it leads to the unpacked file.
  EXPECT_EQ(ReadFile(app / "lib/libx.so"), "lib");
  EXPECT_EQ(ReadFile(app / "lib/libx-copy.so.1"), "lib");
  EXPECT_EQ(ReadFile(app / "bin/tool"), "#!/bin/sh\n");
  EXPECT_EQ(ReadFile(app / "notes.txt"), "notes");
  // Executable stays executable; set-id and world-write bits are dropped.
  EXPECT_EQ(fs::status(app / "calamo-desktop").permissions(), fs::perms(0755));
}

TEST(UnpackPackageTest, RefusesEntriesThatLeaveTheFolder) {
  struct Case {
    std::string_view name;
    std::vector<ArchiveEntry> entries;
    std::string_view error;
  };
  // The error text tells which check refused the entry. "write through link" passes every text
  // check, as "." stays inside app, and fails only when the disk writer meets the link, hence
  // "cannot unpack".
  const Case cases[] = {
      {"absolute path", {{"/tmp/calamo-escape", Type::kFile, "x"}}, "unsafe path"},
      {"dot-dot", {{"app/../../calamo-escape", Type::kFile, "x"}}, "unsafe path"},
      {"absolute link", {{"app/passwd", Type::kSymlink, "/etc/passwd"}}, "outside itself"},
      {"climbing link", {{"app/up", Type::kSymlink, "../../.."}}, "outside itself"},
      // ".." after a name could climb out of a folder that is itself a link.
      {"link through link",
       {{"app/", Type::kDirectory, "", 0755},
        {"app/here", Type::kSymlink, "."},
        {"app/out", Type::kSymlink, "here/../.."}},
       "outside itself"},
      {"hard link outside", {{"app/shadow", Type::kHardlink, "../../etc/shadow"}}, "outside"},
      {"write through link",
       {{"app/", Type::kDirectory, "", 0755},
        {"app/dir", Type::kSymlink, "."},
        {"app/dir/evil", Type::kFile, "x"}},
       "cannot unpack"},
      {"fifo", {{"app/pipe", Type::kFifo}}, "special file"},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    // The root lies one level below the scratch folder, so app/../../calamo-escape would land in
    // the scratch folder itself, where the last check looks for it.
    const fs::path root = scratch.path() / "root";
    fs::create_directories(root);
    auto unpacked = UnpackPackage(MakeTarGz(c.entries), root);
    ASSERT_FALSE(unpacked.has_value()) << c.name;
    EXPECT_THAT(unpacked.error(), HasSubstr(c.error)) << c.name;
    EXPECT_FALSE(fs::exists(scratch.path() / "calamo-escape")) << c.name;
  }
}

TEST(UnpackPackageTest, RefusesWhatIsNotAGzipTar) {
  ScratchDir scratch;
  const std::string archive = MakeTarGz({{"app/file", Type::kFile, std::string(5000, 'x')}});
  // The halved archive begins as valid gzip and then breaks off, unlike the empty and plain text
  // inputs.
  for (const std::string& bad : {std::string(), std::string("plain text, not an archive"),
                                 archive.substr(0, archive.size() / 2)}) {
    auto unpacked = UnpackPackage(bad, scratch.path());
    ASSERT_FALSE(unpacked.has_value());
    // Either wording will do, since it depends on whether reading fails or simply finds no
    // entries.
    EXPECT_THAT(unpacked.error(), ::testing::AnyOf(HasSubstr("damaged"), HasSubstr("empty")));
  }
}

}  // namespace
}  // namespace calamo::updater
