/*
 * Checks the caches behind smart object rendering in two ways. Random gets, puts and purges drive
 * a KeyedCache under the source and stage limits side by side with a plain list that follows the
 * same eviction rule, and the two must agree after each step. Further tests pin the limits, follow
 * single entries through eviction, and call the shared source and stage caches directly. Those
 * shared caches outlive a test, so the stage test purges before it compares exact byte totals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <random>
#include <set>
#include <utility>

#include "base/cache.hpp"
#include "base/testing/scale.hpp"
#include "engine/commands/smart_objects/render_cache.hpp"

namespace brevanto {
namespace {

using smart_cmds::Hash;

// The rule written from its statement: a list, oldest first.
struct ReferenceLru {
  std::size_t max_entries;
  std::uint64_t max_bytes;
  bool refuse_oversized;
  std::list<std::pair<int, std::uint64_t>> list;

  std::uint64_t sum() const {
    std::uint64_t s = 0;
    for (const auto& e : list) s += e.second;
    return s;
  }
  bool get(int key) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->first == key) {
        // A hit moves the node to the newest end, so reads as well as writes put off an entry's
        // eviction.
        list.splice(list.end(), list, it);
        return true;
      }
    return false;
  }
  // The byte limit evicts only while two or more entries are held, so the newest one stays even
  // when it alone is larger than max_bytes.
  void put(int key, std::uint64_t bytes) {
    // A refused put returns before the removal below, so an older entry under the same key stays.
    if (refuse_oversized && bytes > max_bytes) return;
    list.remove_if([&](const auto& e) { return e.first == key; });
    list.emplace_back(key, bytes);
    while (list.size() > max_entries || (list.size() >= 2 && sum() > max_bytes)) list.pop_front();
  }
};

// The refuse flag has to agree with the third argument of Policy, or the model and the cache part
// at the first oversized put.
template <class Policy>
void run_model(std::uint64_t seed, bool refuse) {
  KeyedCache<int, int, Policy> cache("smart cache model");
  ReferenceLru ref{Policy::kMaxEntries, Policy::kMaxBytes, refuse, {}};
  std::mt19937_64 rng(seed);
  const std::size_t steps = testing::scaled(4000, 400);
  // For the stages this is 805306368 / 24 = 33554432 bytes. Medium entries take one to eight
  // units, at most a third of the budget.
  const std::uint64_t unit = Policy::kMaxBytes / 24;
  for (std::size_t step = 0; step < steps; ++step) {
    // 90 keys exceed both entry limits, 32 and 64, so eviction by count happens too.
    const int key = static_cast<int>(rng() % 90);
    const unsigned op = rng() % 100;
    if (op < 45) {
      const bool want = ref.get(key);
      const auto got = cache.find(key);
      ASSERT_EQ(got.has_value(), want) << "step " << step << " get " << key;
      if (got) EXPECT_EQ(*got, key);
    } else if (op < 98) {
      // Mostly small entries, some filling a good part of the budget, a few larger than it.
      const unsigned size_pick = rng() % 20;
      const std::uint64_t bytes = size_pick == 0   ? Policy::kMaxBytes + 1 + rng() % unit
                                  : size_pick < 4  ? unit * (1 + rng() % 8)
                                                   : rng() % (unit / 16 + 1);
      ref.put(key, bytes);
      cache.put(key, [&](const int*) { return key; }, bytes);
    } else {
      // The sum is taken before the list is cleared, because purge returns the bytes it released.
      const std::uint64_t want = ref.sum();
      ref.list.clear();
      EXPECT_EQ(cache.purge(), want);
    }
    ASSERT_EQ(cache.size(), ref.list.size()) << "step " << step;
    ASSERT_EQ(cache.bytes(), ref.sum()) << "step " << step;
    // The sets leave order out; a wrong order shows later, when an eviction drops the wrong key.
    std::set<int> held;
    cache.for_each([&](const int& k, const int&) { held.insert(k); });
    std::set<int> want;
    for (const auto& e : ref.list) want.insert(e.first);
    ASSERT_EQ(held, want) << "step " << step;
  }
}

TEST(SmartRenderCache, SourcePolicyMatchesAReferenceLruList) {
  run_model<LruLimits<smart_cmds::kSourceEntries, smart_cmds::kSourceBytes, false>>(1, false);
  run_model<LruLimits<smart_cmds::kSourceEntries, smart_cmds::kSourceBytes, false>>(2, false);
}

TEST(SmartRenderCache, StagePolicyMatchesAReferenceLruList) {
  run_model<LruLimits<smart_cmds::kStageEntries, smart_cmds::kStageBytes, true>>(3, true);
  run_model<LruLimits<smart_cmds::kStageEntries, smart_cmds::kStageBytes, true>>(4, true);
}

TEST(SmartRenderCache, LimitsAreThoseOfTheRenderer) {
  EXPECT_EQ(smart_cmds::kSourceEntries, 32u);
  EXPECT_EQ(smart_cmds::kSourceBytes, 1073741824u);
  EXPECT_EQ(smart_cmds::kStageEntries, 64u);
  EXPECT_EQ(smart_cmds::kStageBytes, 805306368u);
}

TEST(SmartRenderCache, AnEntryLargerThanTheBudgetStaysUntilTheNextPut) {
  using Policy = LruLimits<smart_cmds::kSourceEntries, smart_cmds::kSourceBytes, false>;
  KeyedCache<int, int, Policy> cache("smart cache oversized");
  cache.put(1, [](const int*) { return 1; }, 10);
  // The total is now the budget plus 15, so key 1 goes and key 2 stays alone. The put of key 3
  // makes two entries again, and key 2 goes.
  cache.put(2, [](const int*) { return 2; }, smart_cmds::kSourceBytes + 5);
  EXPECT_FALSE(cache.find(1));
  EXPECT_TRUE(cache.find(2));
  cache.put(3, [](const int*) { return 3; }, 10);
  EXPECT_FALSE(cache.find(2));
  EXPECT_TRUE(cache.find(3));
}

Hash key_of(std::uint8_t b) {
  Hash h{};
  h.fill(b);
  return h;
}

Surface solid(std::int32_t tiles_per_side) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const float px[4] = {0.5f, 0.25f, 0.75f, 1.0f};
  s.fill_rect(Rect{0, 0, 256 * tiles_per_side, 256 * tiles_per_side}, px);
  return s;
}

TEST(SmartRenderCache, StagesAreCopiesSharingTilesAndOversizedOnesAreNeverStored) {
  smart_cmds::purge_stack_cache();
  const Surface small = solid(2);
  // Four tiles of 256 x 256 x 4 bytes make 1048576, and the count adds 4.
  EXPECT_EQ(smart_cmds::stack_cache::stage_bytes(small), 4u + 4u * 256 * 256 * 4);
  smart_cmds::stack_cache::put(key_of(1), {Rect{0, 0, 9, 9}, small});
  smart_cmds::stack_cache::put(key_of(1), {Rect{0, 0, 5, 5}, small});
  auto got = smart_cmds::stack_cache::get(key_of(1));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bounds, (Rect{0, 0, 5, 5}));
  EXPECT_EQ(got->surface, small);
  EXPECT_EQ(smart_cmds::stack_cache_bytes(), smart_cmds::stack_cache::stage_bytes(small));
  // 56 x 56 shared tiles count in full: more than 768 MiB.
  const Surface huge = solid(56);
  // 3136 tiles of 262144 bytes make 822083584; 55 x 55 tiles would make 792985600 and still fit.
  EXPECT_GT(smart_cmds::stack_cache::stage_bytes(huge), smart_cmds::kStageBytes);
  smart_cmds::stack_cache::put(key_of(2), {Rect{}, huge});
  EXPECT_FALSE(smart_cmds::stack_cache::get(key_of(2)));
  EXPECT_TRUE(smart_cmds::stack_cache::get(key_of(1)));
  EXPECT_EQ(smart_cmds::purge_stack_cache(), smart_cmds::stack_cache::stage_bytes(small));
  EXPECT_EQ(smart_cmds::stack_cache_bytes(), 0u);
  EXPECT_FALSE(smart_cmds::stack_cache::get(key_of(1)));
}

TEST(SmartRenderCache, SourcesCountTheirStoresAndKeepFormatsApart) {
  const smart_cmds::SourceKey rgb{key_of(7), PixelFormat{ColorMode::Rgb, SampleType::U8, true}};
  const smart_cmds::SourceKey cmyk{key_of(7), PixelFormat{ColorMode::Cmyk, SampleType::U16, true}};
  auto surface = std::make_shared<const Surface>(solid(1));
  smart_cmds::cache_put(rgb, {surface, Rect{0, 0, 3, 2}});
  smart_cmds::cache_put(rgb, {surface, Rect{0, 0, 3, 2}});
  smart_cmds::cache_put(cmyk, {surface, Rect{0, 0, 3, 2}});
  // The count is of stores under a key, so putting the same key twice gives 2.
  EXPECT_EQ(smart_cmds::cache_count(rgb), 2u);
  EXPECT_EQ(smart_cmds::cache_count(cmyk), 1u);
  const auto hit = smart_cmds::cache_get(cmyk);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->surface.get(), surface.get());  // by reference
  // Samples per pixel times width, height and 4: 96 for RGB with alpha and 120 for CMYK with
  // alpha, with the same factor for 8-bit and 16-bit samples.
  EXPECT_EQ(smart_cmds::source_estimate(rgb.format, Rect{0, 0, 3, 2}), 4u * 3 * 2 * 4);
  EXPECT_EQ(smart_cmds::source_estimate(cmyk.format, Rect{0, 0, 3, 2}), 5u * 3 * 2 * 4);
  // Purging the stages leaves the sources.
  smart_cmds::purge_stack_cache();
  EXPECT_TRUE(smart_cmds::cache_get(rgb));
}

}  // namespace
}  // namespace brevanto
