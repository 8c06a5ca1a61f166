// The eviction rule both smart-object render caches share, as a KeyedCache policy
// (base/cache.hpp): a hit makes the entry the newest; before a value of b bytes is kept,
// the oldest entries go while there are any and keeping it would exceed the entry limit
// or the byte limit. The new value itself is never evicted, so one entry larger than the
// byte limit stays alone until the next store, unless the policy refuses such values
// outright (kRefuseOversized), in which case a store of one keeps nothing and leaves the
// cache as it was.
//
// Include this header only from the .cpp files that define a cache (and their tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cache.hpp"

namespace brevanto::smart_cmds {

template <std::size_t MaxEntries, std::uint64_t MaxBytes, bool RefuseOversized>
struct LruLimits : KeepAll {
  static constexpr std::size_t kMaxEntries = MaxEntries;
  static constexpr std::uint64_t kMaxBytes = MaxBytes;
  static constexpr bool kRefuseOversized = RefuseOversized;

  static bool over(std::uint64_t held, std::uint64_t more) {
    return held > UINT64_MAX - more || held + more > MaxBytes;
  }
  bool admit(auto& /*ledger*/, std::uint64_t bytes) { return !(RefuseOversized && bytes > MaxBytes); }
  template <class K>
  void hit(auto& l, const K& key) {
    l.to_back(key);
  }
  template <class K>
  bool store(auto& l, const K& /*key*/, std::uint64_t bytes) {
    while (l.entries() > 0 && (l.entries() + 1 > MaxEntries || over(l.bytes(), bytes))) {
      const K* oldest = l.oldest();
      if (oldest == nullptr) break;
      const K gone = *oldest;
      l.evict(gone);
    }
    return true;
  }
};

}  // namespace brevanto::smart_cmds
