/*
 * Exercises FileStore on a real folder under the system's temporary directory: which path parts it
 * accepts, and how a file is written, read, protected and removed. The fixture gives each test its
 * own folder and clears it before and after, so leftovers of an earlier run cannot change a
 * result.
 */
#include "storage/file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calamo::backend::storage {
namespace {

class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, the test name keeps the tests of one run apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("calamo-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FileStoreTest, PathsNeverLeaveTheRoot) {
  const FileStore files(dir_ / "storage");
  auto ok = files.PathOf("avatars", "0b7c-id");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, dir_ / "storage" / "avatars" / "0b7c-id");
  // The length in std::string("a\0b", 3) is needed, as the literal would otherwise end at the NUL;
  // 256 bytes is one over the longest segment.
  const std::string bad[] = {"",
                             ".",
                             "..",
                             "../x",
                             "a/b",
                             "/etc",
                             "a\\b",
                             "a\nb",
                             "a\x7f",
                             std::string("a\0b", 3),
                             std::string(256, 'x')};
  for (const auto& part : bad) {
    // Each bad part is tried once as the bucket and once as the id, so both checks in PathOf are
    // covered.
    for (const auto& [bucket, id] : {std::pair{part, std::string("id")}, {"avatars", part}}) {
      auto r = files.PathOf(bucket, id);
      ASSERT_FALSE(r) << bucket << " / " << id;
      EXPECT_EQ(r.error().http_status, 400);
      EXPECT_FALSE(files.Write(bucket, id, "x"));
    }
  }
  // The bucket "../x" below dir_/storage would have ended up here.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
  EXPECT_TRUE(files.PathOf("ünï cödé", "a b"));  // odd but harmless characters pass
}

TEST_F(FileStoreTest, WritesPrivateFilesOnceAndRemovesThem) {
  const FileStore files(dir_ / "storage");
  ASSERT_TRUE(files.Init());
  ASSERT_TRUE(files.Write("b", "v1", std::string("bytes\0more", 10)));
  auto read = files.Read("b", "v1");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::string("bytes\0more", 10));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "storage" / "b" / "v1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "storage" / "b").c_str(), &st), 0);
  // Init made only the root; the bucket's folder was made by Write.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A version is never written over.
  EXPECT_FALSE(files.Write("b", "v1", "other"));
  EXPECT_EQ(*files.Read("b", "v1"), std::string("bytes\0more", 10));
  files.Remove("b", "v1");
  auto gone = files.Read("b", "v1");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().http_status, 404);
  files.Remove("b", "v1");  // removing twice is harmless
}

}  // namespace
}  // namespace calamo::backend::storage
