#include "db/packed_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "db/sqlite_database.h"

namespace calamo::backend::db {
namespace {

std::string Prose(size_t bytes) {
  static const char* kWords[] = {"the", "harbour", "lay",   "quiet",   "under", "a",     "grey",
                                 "sky", "while",   "gulls", "wheeled", "above", "masts", "é"};
  std::string out = "{\"html\":\"<p>";
  for (size_t i = 0; out.size() < bytes; ++i) {
    out += kWords[(i * 7 + i / 13) % 14];
    out += ' ';
  }
  return out + "</p>\"}";
}

TEST(PackedText, RoundTripsLongTextAndKeepsShortTextPlain) {
  const std::string text = Prose(20000);
  auto packed = PackText(text);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(IsPacked(*packed));
  EXPECT_LT(packed->size(), text.size() / 2);
  auto back = UnpackText(*packed);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, text);

  EXPECT_FALSE(PackText(std::string(kMinPackedBytes - 1, 'a')));
  EXPECT_FALSE(PackText(""));
}

// A damaged frame is an error, never other text: a flipped byte (the content checksum), a cut
// frame, bytes after the frame, a frame's start alone and plain text.
TEST(PackedText, DamagedFramesAreRefused) {
  const std::string text = Prose(5000);
  const std::string packed = *PackText(text);
  struct Case {
    const char* name;
    std::string frame;
  };
  std::string flipped = packed;
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x40);
  const Case cases[] = {
      {"flipped byte", flipped},
      {"cut", packed.substr(0, packed.size() - 3)},
      {"trailing bytes", packed + "xx"},
      {"not a frame", "(\xb5/"},
      {"plain text", text},
  };
  for (const auto& c : cases) {
    auto r = UnpackText(c.frame);
    EXPECT_FALSE(r) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().code, "XX001") << c.name;
    }
  }
}

// The SQL functions on a real SQLite connection: what calamo_pack stores, that calamo_unpack
// reads both forms (rows written before a column was compressed are plain text), and that a
// damaged stored value fails the statement.
TEST(PackedText, SqliteFunctionsReadBothForms) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("calamo-packed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto db = OpenSqlite((dir / "t.sqlite3").string());
  ASSERT_TRUE(db);
  const std::string text = Prose(3000);
  auto r = (*db)->Transact(Access::kWrite, [&](Connection& c) -> Result<void> {
    CALAMO_TRY(c.ExecuteScript("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    const std::vector<Value> params = {text, std::string("short")};
    CALAMO_TRY(c.Execute(
        "INSERT INTO t (id, v) VALUES (1, calamo_pack(?1)), (2, calamo_pack(?2)), (3, ?1), "
        "(4, calamo_pack(NULL)), (5, calamo_pack(calamo_pack(?1)))",
        params));
    auto q = c.Query("SELECT id, typeof(v), calamo_unpack(v) FROM t ORDER BY id");
    if (!q) return std::unexpected(q.error());
    const std::vector<std::pair<std::string, Value>> want = {{"blob", text},
                                                             {"text", std::string("short")},
                                                             {"text", text},
                                                             {"null", Null{}},
                                                             {"blob", text}};
    EXPECT_EQ(q->rows.size(), want.size());
    for (size_t i = 0; i < q->rows.size() && i < want.size(); ++i) {
      EXPECT_EQ(q->rows[i][1], Value(want[i].first)) << "row " << i + 1;
      EXPECT_EQ(q->rows[i][2], want[i].second) << "row " << i + 1;
    }
    auto size = c.Query("SELECT length(v) FROM t WHERE id = 1");
    if (!size) return std::unexpected(size.error());
    EXPECT_LT(std::get<int64_t>(size->rows[0][0]), static_cast<int64_t>(text.size() / 2));
    // A damaged frame: the checksum catches it.
    auto hex = c.Query("SELECT hex(v) FROM t WHERE id = 1");
    if (!hex) return std::unexpected(hex.error());
    std::string bytes = std::get<std::string>(hex->rows[0][0]);
    bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == '0' ? '1' : '0';
    CALAMO_TRY(c.Execute("UPDATE t SET v = X'" + bytes + "' WHERE id = 1"));
    auto damaged = c.Query("SELECT calamo_unpack(v) FROM t WHERE id = 1");
    EXPECT_FALSE(damaged);
    if (!damaged) {
      // Answered as damaged data, with a message fit to show, not as an internal failure.
      EXPECT_EQ(damaged.error().code, "XX001");
      EXPECT_EQ(damaged.error().message, "A stored text is damaged and cannot be read");
    }
    return {};
  });
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  db->reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace calamo::backend::db
