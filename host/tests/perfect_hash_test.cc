/*
 * Builds perfect hash tables over generated asset paths and looks the keys up again. Build returns
 * a seed, displacements and slot_to_key; Slot needs the first two and the key count to find a
 * slot, and slot_to_key leads back to the key's index.
 */
#include "perfect_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace calamo::perfect_hash {
namespace {

std::vector<std::string> AssetLikeKeys(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> hex(0, 15);
  std::set<std::string> keys;
  // The set drops repeats, so the loop runs until there are count distinct keys.
  while (keys.size() < count) {
    std::string key = "/assets/module-";
    for (int i = 0; i < 8; ++i) key += "0123456789abcdef"[hex(random)];
    key += (random() % 3 == 0) ? ".css" : ".js";
    keys.insert(key);
  }
  return {keys.begin(), keys.end()};
}

TEST(PerfectHashTest, EveryKeyLandsInItsOwnSlot) {
  for (size_t count : {1u, 2u, 3u, 17u, 297u, 5000u}) {
    const auto keys = AssetLikeKeys(count, static_cast<uint32_t>(count));
    const auto table = Build(keys);
    ASSERT_TRUE(table) << count;
    ASSERT_EQ(table->slot_to_key.size(), count);
    // As many distinct values as slots means no key index appears twice.
    std::set<uint32_t> seen(table->slot_to_key.begin(), table->slot_to_key.end());
    EXPECT_EQ(seen.size(), count) << "slots must be a permutation of the keys";
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint32_t slot =
          Slot(keys[i], table->seed, table->displacements, static_cast<uint32_t>(count));
      ASSERT_LT(slot, count);
      EXPECT_EQ(table->slot_to_key[slot], i) << keys[i];
    }
  }
}

TEST(PerfectHashTest, NonKeysMapToSomeoneElsesSlot) {
  const auto keys = AssetLikeKeys(297, 7);
  const auto table = Build(keys);
  ASSERT_TRUE(table);
  for (const std::string probe : {"/", "/index.html", "/assets/module-zzzzzzzz.js", ""}) {
    const uint32_t slot = Slot(probe, table->seed, table->displacements, 297);
    ASSERT_LT(slot, 297u);
    // A string outside the key set still gets a slot in range, so a lookup must compare the stored
    // key before trusting the hit.
    EXPECT_NE(keys[table->slot_to_key[slot]], probe);
  }
}

TEST(PerfectHashTest, EmptyAndDuplicateKeySets) {
  const auto empty = Build({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->slot_to_key.empty());
  EXPECT_FALSE(empty->displacements.empty());
  // Equal keys hash alike under any seed, so they can never get separate slots and Build has to
  // fail.
  EXPECT_FALSE(Build({"/a", "/b", "/a"}));
}

TEST(PerfectHashTest, HashIsUsableAtCompileTime) {
  static_assert(Hash("/index.html", 0) != Hash("/index.html", 1));
  static_assert(Hash("", 0) == Hash("", 0));
}

}  // namespace
}  // namespace calamo::perfect_hash
