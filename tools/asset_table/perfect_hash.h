// Minimal perfect hashing for a fixed set of string keys (hash and displace).
//
// The asset-table generator calls Build() at build time and writes the displacement table into
// the program; at run time Slot() maps a key to the only slot it can live in with two hashes and no
// allocation, and the caller compares the key stored there. Both sides include this one header, so
// the hash function cannot drift between the generator and the lookup.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calamo::perfect_hash {

// FNV-1a over the bytes, seeded, finished with the SplitMix64 mixer so that small seed changes
// move every bit.
constexpr uint64_t Hash(std::string_view key, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

// The slot of `key` in a table of `slot_count` slots. Precondition: displacements is not empty.
constexpr uint32_t Slot(std::string_view key, uint64_t seed,
                        std::span<const uint32_t> displacements, uint32_t slot_count) {
  const uint64_t bucket = Hash(key, seed) % displacements.size();
  return static_cast<uint32_t>(Hash(key, seed + 1 + displacements[bucket]) % slot_count);
}

struct Table {
  uint64_t seed = 0;
  std::vector<uint32_t> displacements;  // one per bucket
  std::vector<uint32_t> slot_to_key;    // slot -> index into the keys given to Build()
};

// Builds a minimal perfect hash (as many slots as keys) for distinct keys. Returns nothing only
// if the keys are not distinct or no table was found, which for distinct keys does not happen in
// practice: every seed gets a generous search budget and several seeds are tried.
inline std::optional<Table> Build(const std::vector<std::string>& keys) {
  const auto n = static_cast<uint32_t>(keys.size());
  if (n == 0) return Table{0, {0}, {}};
  {
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
  }
  const uint32_t bucket_count = std::max<uint32_t>(1, (n + 3) / 4);
  for (uint64_t seed = 0; seed < 64; ++seed) {
    std::vector<std::vector<uint32_t>> buckets(bucket_count);
    for (uint32_t i = 0; i < n; ++i) buckets[Hash(keys[i], seed) % bucket_count].push_back(i);
    std::vector<uint32_t> order(bucket_count);
    for (uint32_t b = 0; b < bucket_count; ++b) order[b] = b;
    // Big buckets first, while most slots are still free.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return buckets[a].size() > buckets[b].size(); });

    Table table{seed, std::vector<uint32_t>(bucket_count, 0), std::vector<uint32_t>(n, UINT32_MAX)};
    bool ok = true;
    std::vector<uint32_t> tried;
    for (uint32_t b : order) {
      if (buckets[b].empty()) continue;
      bool placed = false;
      for (uint32_t d = 0; d < (1u << 20) && !placed; ++d) {
        tried.clear();
        placed = true;
        for (uint32_t key : buckets[b]) {
          const auto slot = static_cast<uint32_t>(Hash(keys[key], seed + 1 + d) % n);
          if (table.slot_to_key[slot] != UINT32_MAX ||
              std::find(tried.begin(), tried.end(), slot) != tried.end()) {
            placed = false;
            break;
          }
          tried.push_back(slot);
        }
        if (placed) {
          table.displacements[b] = d;
          for (size_t k = 0; k < tried.size(); ++k) table.slot_to_key[tried[k]] = buckets[b][k];
        }
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) return table;
  }
  return std::nullopt;
}

}  // namespace calamo::perfect_hash
