/*
 * Tests a keyed cache that computes a missing value on request, shares one running computation
 * among the threads that ask for its key, and leaves keeping and evicting to a policy type. Each
 * small policy redefines only what it needs of KeepAll and, where it evicts or admits, works
 * through the handle the cache passes to it. Semaphores hold a computation open where a test must
 * act while it runs, so no test relies on sleeping. The last tests read and purge caches through
 * the registry that lists them.
 */
#include "base/cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/cache_registry.hpp"

namespace brevanto {
namespace cache_test {

using Value = std::shared_ptr<const int>;

// The byte count is whatever the test states, not the size of an int, so budgets and totals can be
// checked with round numbers.
Computed<Value> make(int v, std::uint64_t bytes = 1, bool keep = true) {
  return {std::make_shared<const int>(v), bytes, keep};
}

// Least recently used first out while over a byte budget, the entry just kept staying.
struct Lru : KeepAll {
  std::uint64_t budget = 100;
  void hit(auto& l, const int& key) { l.to_back(key); }
  // The check for more than one entry ends the loop when the stored entry alone exceeds the
  // budget, since no other one is left to evict.
  void stored(auto& l, const int& key) {
    while (l.bytes() > budget && l.entries() > 1) l.evict(*l.oldest(&key));
  }
};

// Creation order, running computations included; one entry at most.
struct OneListed : KeepAll {
  static constexpr bool kListPending = true;
  // Running computations are listed too, so a lookup of a second key pushes out the first even
  // before it has a value.
  void looked_up(auto& l, const int& key) {
    while (l.listed() > 1) l.evict(*l.oldest(&key));
  }
};

// Admits while the reserved bytes fit 100.
struct Reserving : KeepAll {
  bool admit(auto& l, std::uint64_t reserve) { return l.bytes() + reserve <= 100; }
};

// Values below zero are stale.
struct DropNegative : KeepAll {
  bool fresh(const Value& v) { return *v >= 0; }
};

// Sorted because the tests ask which keys are kept and should not depend on the order in which
// for_each visits them.
std::vector<int> keys_of(const auto& cache) {
  std::vector<int> keys;
  cache.for_each([&](int k, const Value&) { keys.push_back(k); });
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(KeyedCache, ConcurrentRequestsForOneKeyComputeOnce) {
  KeyedCache<int, Value> cache("single flight");
  constexpr int kThreads = 16;
  std::atomic<int> computed{0};
  // Sized before the threads start, so each thread writes only its own element.
  std::vector<Value> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Lines the threads up so that their requests can overlap; otherwise early ones could finish
      // before later ones ask, and only hits on a kept value would be tested.
      start.arrive_and_wait();
      got[i] = cache.get(i % 2, [&] {
        computed.fetch_add(1);
        return make(100 + i % 2, 8);
      });
    });
  for (auto& t : threads) t.join();
  // Sixteen threads use two keys, hence two computations, and two kept values of 8 bytes make the
  // 16 below.
  EXPECT_EQ(computed.load(), 2);
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(got[i]);
    EXPECT_EQ(got[i], got[i % 2]) << i;  // the one computed value, shared
    EXPECT_EQ(*got[i], 100 + i % 2);
  }
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.bytes(), 16u);
  EXPECT_EQ(cache.computing(), 0u);
}

TEST(KeyedCache, WaitersGetTheRunningComputationsValue) {
  KeyedCache<int, Value> cache("waiters");
  std::binary_semaphore started(0), release(0);
  Value first;
  std::thread owner([&] {
    first = cache.get(1, [&] {
      started.release();
      release.acquire();
      return make(7, 4, /*keep=*/false);
    });
  });
  // Once this returns the computation is under way, so the two checks below see a pending entry,
  // which contains already reports as present.
  started.acquire();
  EXPECT_EQ(cache.computing(), 1u);
  EXPECT_TRUE(cache.contains(1));
  std::atomic<int> others{0};
  std::vector<Value> got(4);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&, i] {
      got[i] = cache.get(1, [&] {
        others.fetch_add(1);
        return make(8);
      });
    });
  release.release();
  owner.join();
  for (auto& t : waiters) t.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 7);
  // A waiter either shared the running computation or, arriving after it ended without
  // being kept, computed again (and that value was kept for the rest).
  for (const Value& v : got) EXPECT_TRUE(v == first || *v == 8);
  // At most one, because make(8) is kept by default and serves whoever asks later.
  EXPECT_LE(others.load(), 1);
  EXPECT_EQ(cache.computing(), 0u);
}

TEST(KeyedCache, FailedAndUnkeptComputationsAreNotCached) {
  KeyedCache<int, Value> cache("failures");
  // Key 1 is used throughout, so an entry left behind by the exception or by the unkept value
  // would be returned in place of the next computation.
  EXPECT_THROW(cache.get(1, []() -> Computed<Value> { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_EQ(cache.computing(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);

  const Value unkept = cache.get(1, [] { return make(5, 10, /*keep=*/false); });
  EXPECT_EQ(*unkept, 5);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_EQ(cache.bytes(), 0u);

  int runs = 0;
  const auto counted = [&] {
    ++runs;
    return make(6, 10);
  };
  const Value a = cache.get(1, counted);
  const Value b = cache.get(1, counted);
  // Compares pointers: both requests hold the same object, not merely equal numbers.
  EXPECT_EQ(a, b);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cache.bytes(), 10u);
}

TEST(KeyedCache, ARequestFromInsideItsOwnComputationDoesNotWait) {
  KeyedCache<int, Value> cache("reentrant");
  Value inner;
  const Value outer = cache.get(1, [&] {
    // This thread already owns the computation of key 1, so waiting for it here would never end.
    inner = cache.get(1, [] { return make(2); });
    return make(1);
  });
  EXPECT_EQ(*inner, 2);  // computed on its own, not kept
  EXPECT_EQ(*outer, 1);
  EXPECT_EQ(*cache.get(1, [] { return make(3); }), 1);
}

TEST(KeyedCache, LeastRecentlyUsedWithinBytes) {
  KeyedCache<int, Value, Lru> cache("lru");
  for (int k = 1; k <= 4; ++k) cache.get(k, [&] { return make(k, 25); });
  EXPECT_EQ(cache.bytes(), 100u);
  cache.get(1, [] { return make(-1); });  // a hit: 1 becomes the most recent
  // Brings the total to 150 with the order 2, 3, 4, 1, 5; dropping 2 gives 125 and dropping 3
  // gives 100, which is no longer over the budget.
  cache.get(5, [] { return make(5, 50); });
  EXPECT_EQ(keys_of(cache), (std::vector<int>{1, 4, 5}));  // 2 and 3, the oldest, went
  EXPECT_EQ(cache.bytes(), 100u);
  // An entry over the whole budget stays alone.
  cache.get(6, [] { return make(6, 500); });
  EXPECT_EQ(keys_of(cache), std::vector<int>{6});
  EXPECT_EQ(cache.bytes(), 500u);
}

TEST(KeyedCache, EvictedWhileRunningServesItsRequestButIsNotKept) {
  KeyedCache<int, Value, OneListed> cache("pending");
  std::binary_semaphore started(0), release(0);
  Value slow;
  std::thread worker([&] {
    slow = cache.get(1, [&] {
      started.release();
      release.acquire();
      return make(1, 40);
    });
  });
  started.acquire();
  cache.get(2, [] { return make(2, 30); });  // listed behind 1: 1 (still running) goes
  EXPECT_FALSE(cache.contains(1));
  release.release();
  worker.join();
  EXPECT_EQ(*slow, 1);
  EXPECT_EQ(keys_of(cache), std::vector<int>{2});
  // Only key 2 is counted; the 40 bytes of the evicted computation never enter the total.
  EXPECT_EQ(cache.bytes(), 30u);
}

TEST(KeyedCache, ReservedBytesDecideAdmission) {
  KeyedCache<int, Value, Reserving> cache("reserve");
  int runs = 0;
  const auto build = [&](int v) {
    return [&runs, v] {
      ++runs;
      return make(v, 60);
    };
  };
  const Value a = cache.get(1, build(1), 60);
  EXPECT_EQ(cache.bytes(), 60u);
  // 60 more do not fit: built on every request, never kept.
  const Value b1 = cache.get(2, build(2), 60);
  const Value b2 = cache.get(2, build(2), 60);
  EXPECT_NE(b1, b2);
  EXPECT_FALSE(cache.contains(2));
  EXPECT_EQ(cache.get(1, build(1), 60), a);
  // One run for key 1, whose second request is a hit, and two for key 2, since 60 + 60 exceeds
  // 100.
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(cache.bytes(), 60u);
}

TEST(KeyedCache, StaleValuesAreComputedAgain) {
  KeyedCache<int, Value, DropNegative> cache("stale");
  cache.get(1, [] { return make(-5, 3); });
  // The stale -5 is refused and its 3 bytes go with it: the total afterwards is 4, not 7.
  EXPECT_EQ(*cache.get(1, [] { return make(9, 4); }), 9);
  EXPECT_EQ(cache.bytes(), 4u);
  EXPECT_EQ(*cache.get(1, [] { return make(10, 4); }), 9);
}

TEST(KeyedCache, PurgeEmptiesAndARunningComputationIsNotKept) {
  KeyedCache<int, Value> cache("purge");
  const Value held = cache.get(1, [] { return make(1, 11); });
  cache.get(2, [] { return make(2, 22); });
  std::binary_semaphore started(0), release(0);
  Value slow;
  std::thread worker([&] {
    slow = cache.get(3, [&] {
      started.release();
      release.acquire();
      return make(3, 33);
    });
  });
  started.acquire();
  // The 33 is 11 + 22 from the two kept entries; the running computation has no value yet and adds
  // nothing, although it will state 33 bytes as well.
  EXPECT_EQ(cache.purge(), 33u);
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_EQ(cache.size(), 0u);
  release.release();
  worker.join();
  EXPECT_EQ(*slow, 3);
  EXPECT_EQ(*held, 1);  // handed out before: lives on
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.purge(), 0u);
}

// Searches by name because the registry may list other caches of the process too; an unknown name
// gives an empty result.
std::optional<caches::Usage> usage(const std::string& name) {
  for (const caches::Usage& u : caches::report())
    if (u.name == name) return u;
  return std::nullopt;
}

TEST(CacheRegistry, ReportsAndPurgesEveryCache) {
  // Held by pointer so that the test can destroy this cache while the other stays listed.
  auto a = std::make_unique<KeyedCache<int, Value>>("registry a");
  KeyedCache<int, Value, Lru> b("registry b");
  a->get(1, [] { return make(1, 5); });
  a->get(2, [] { return make(2, 6); });
  b.get(1, [] { return make(1, 70); });
  EXPECT_EQ(usage("registry a"), (caches::Usage{"registry a", 11, 2}));
  EXPECT_EQ(usage("registry b"), (caches::Usage{"registry b", 70, 1}));
  // Listed in the order they were made.
  const auto r = caches::report();
  const auto pos = [&](const std::string& n) {
    return std::find_if(r.begin(), r.end(), [&](const caches::Usage& u) { return u.name == n; });
  };
  EXPECT_LT(pos("registry a"), pos("registry b"));

  // At least 5 + 6 + 70 = 81, and not exactly that, as any other listed cache would add its own
  // bytes.
  EXPECT_GE(caches::purge_all(), 81u);
  EXPECT_EQ(a->bytes(), 0u);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(usage("registry b"), (caches::Usage{"registry b", 0, 0}));

  a.reset();  // a cache that is gone is no longer listed
  EXPECT_FALSE(usage("registry a"));
  EXPECT_TRUE(usage("registry b"));
}

TEST(CacheRegistry, EnrollmentsMoveAndWithdraw) {
  // Declared before the enrollment, whose purge hook refers to it, so it outlives the hook.
  std::atomic<int> purged{0};
  caches::Enrollment e(caches::Hooks{
      "moved", [] { return std::uint64_t{3}; }, [] { return std::size_t{1}; },
      [&] {
        ++purged;
        return std::uint64_t{3};
      }});
  caches::Enrollment moved = std::move(e);
  EXPECT_EQ(usage("moved"), (caches::Usage{"moved", 3, 1}));
  caches::purge_all();
  // One call, not two: after the move the source no longer takes part.
  EXPECT_EQ(purged.load(), 1);
  moved.reset();
  EXPECT_FALSE(usage("moved"));
}

}  // namespace cache_test
}  // namespace brevanto
