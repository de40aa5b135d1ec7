/*
 * Exercises the storage access rules with small in-memory buckets, objects and callers; no
 * database or file is involved. The helpers build the values, and tables of cases run them through
 * CanWrite, IsValidBucketId and CheckUploadFits. Reading, listing and replacing are checked one by
 * one, because each has its own mix of owner, folder and role.
 */
#include "storage/access.h"

#include <gtest/gtest.h>

namespace calamo::backend::storage {
namespace {

Caller User(const char* id) { return Caller{Role::kAuthenticated, id, nlohmann::json::object()}; }
// The service caller has no user id, so what it is allowed rests on the role alone.
Caller Service() { return Caller{Role::kServiceRole, "", nlohmann::json::object()}; }

// A private bucket with two granted folders, so the tests also show that patterns after the first
// are tried.
Bucket Imprint() {
  Bucket b;
  b.id = "imprint-media";
  b.is_public = false;
  b.owner_prefixes = {"{uid}/", "imprint-media/{uid}/"};
  return b;
}

// Passing std::nullopt makes an object without an owner, which differs from one owned by an empty
// id.
Object Owned(const char* name, std::optional<std::string> owner) {
  Object o;
  o.name = name;
  o.owner = std::move(owner);
  return o;
}

TEST(StorageAccessTest, UsersWriteOnlyStrictlyBelowTheirOwnFolders) {
  const Bucket b = Imprint();
  struct Case {
    Caller caller;
    const char* name;
    bool may_write;
  };
  const Case cases[] = {
      {User("u1"), "u1/a.png", true},
      {User("u1"), "u1/deep/er/a.png", true},
      {User("u1"), "imprint-media/u1/a.png", true},  // the bucket's second folder
      {User("u1"), "u1/", false},                    // the folder itself is no object
      {User("u1"), "u1", false},
      {User("u1"), "u10/a.png", false},  // another user whose id starts with ours
      {User("u1"), "u2/a.png", false},
      {User("u1"), "imprint-media/u2/a.png", false},
      {User("u1"), "a.png", false},
      {User(""), "/a.png", false},  // no id: "{uid}/" must not become "/"
      {Caller{}, "u1/a.png", false},
      {Service(), "anything/at/all.png", true},
  };
  for (const auto& c : cases) {
    // The role, id and name are printed on failure, since the line number is the same for all
    // cases in the table.
    EXPECT_EQ(CanWrite(b, c.name, c.caller), c.may_write)
        << c.caller.role_name() << " " << c.caller.user_id << " " << c.name;
  }
}

TEST(StorageAccessTest, ReadingListingAndReplacingFollowTheOwner) {
  Bucket priv = Imprint();
  Bucket pub = Imprint();
  pub.is_public = true;
  // The names and owners vary separately: mine_elsewhere is owned but outside the user's folders,
  // and nobodys is inside one but has no owner.
  const Object mine = Owned("u1/a.png", "u1");
  const Object theirs = Owned("u2/a.png", "u2");
  const Object mine_elsewhere = Owned("shared/a.png", "u1");  // placed by the service role
  const Object nobodys = Owned("u1/b.png", std::nullopt);

  EXPECT_TRUE(CanRead(priv, mine, User("u1")));
  // Here only the owner can grant access, as "shared/" matches neither granted folder.
  EXPECT_TRUE(CanRead(priv, mine_elsewhere, User("u1")));
  EXPECT_FALSE(CanRead(priv, theirs, User("u1")));
  EXPECT_FALSE(CanRead(priv, mine, Caller{}));
  EXPECT_TRUE(CanRead(pub, theirs, User("u1")));
  EXPECT_TRUE(CanRead(pub, theirs, Caller{}));
  // A public bucket is readable by name, not listable: folders are named by user ids.
  EXPECT_FALSE(CanList(pub, theirs, User("u1")));
  EXPECT_FALSE(CanList(pub, mine, Caller{}));
  EXPECT_TRUE(CanList(pub, theirs, Service()));

  EXPECT_TRUE(MayReplace(mine, User("u1")));
  EXPECT_FALSE(MayReplace(theirs, User("u1")));
  EXPECT_TRUE(MayReplace(nobodys, User("u1")));
  EXPECT_TRUE(MayReplace(theirs, Service()));

  EXPECT_TRUE(RequireService(Service()));
  auto refused = RequireService(User("u1"));
  ASSERT_FALSE(refused);
  // Callers see the HTTP status, so the test pins it as well as the refusal.
  EXPECT_EQ(refused.error().http_status, 403);
}

TEST(StorageAccessTest, BucketIdsArePlainNamesAndNotWordsOfThePaths) {
  // Includes both ends of the length range, 1 and 63 characters.
  for (const std::string& ok :
       std::vector<std::string>{"avatars", "a", "world-maps", "v1.2_x", std::string(63, 'b')}) {
    EXPECT_TRUE(IsValidBucketId(ok)) << ok;
  }
  // Covers the empty id, a wrong first character, path separators, escapes, a trailing newline, 64
  // characters and each of the ten reserved words.
  for (const std::string& bad :
       std::vector<std::string>{"",      "Avatars", "-x",     ".x",
                                "..",    "a/b",     "a\\b",   "a b",
                                "a%2fb", "ünï",     "a\n",    std::string(64, 'b'),
                                "list",  "sign",    "public", "authenticated",
                                "info",  "move",    "copy",   "upload",
                                "empty", "render"}) {
    EXPECT_FALSE(IsValidBucketId(bad)) << bad;
  }
}

TEST(StorageAccessTest, UploadsMustFitTheBucketsSizeAndTypes) {
  Bucket b;
  b.file_size_limit = 100;
  b.allowed_mime_types = std::vector<std::string>{"image/*", "application/pdf"};
  struct Case {
    int64_t size;
    const char* type;
    int status;  // 0: accepted
  };
  // The last case breaks both limits and expects 413, which fixes the order of the checks. Types
  // that are malformed or empty must be refused, not treated as unrestricted.
  const Case cases[] = {
      {100, "image/png", 0},
      {0, "IMAGE/PNG; charset=x", 0},
      {100, "application/pdf", 0},
      {101, "image/png", 413},  // one byte over
      {1, "text/html", 415},
      {1, "image/../text/html", 415},
      {1, "image/png\r\nX-Evil: 1", 415},
      {1, "", 415},
      {101, "text/html", 413},  // size is judged first
  };
  for (const auto& c : cases) {
    auto r = CheckUploadFits(b, c.size, c.type);
    EXPECT_EQ(r ? 0 : r.error().http_status, c.status) << c.size << " " << c.type;
  }
  const Bucket open;  // no limits at all
  // int64_t{1} << 40 is 1 TiB; the 64-bit operand is needed because shifting a plain int that far
  // is undefined.
  EXPECT_TRUE(CheckUploadFits(open, int64_t{1} << 40, "text/html"));
}

}  // namespace
}  // namespace calamo::backend::storage
