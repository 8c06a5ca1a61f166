// One keyed cache with single-flight computation, byte accounting and a pluggable
// eviction policy; every cache of the editor is one of these.
//
// get(key, compute) returns the value held under `key`, or runs `compute` once for it:
// requests for a key that is being computed wait for that computation and get its value
// (single flight). A computation that throws is not kept; its waiters try again, and the
// exception goes to the request that ran it. A request made by the thread that is itself
// computing the same key (a computation that reaches back into its own key) computes on
// its own, uncached, rather than wait for itself.
//
// compute returns a Computed: the value, the bytes it is accounted for, and whether it
// may be kept at all (a value that is not what the inputs ask for serves the waiting
// requests and is dropped). Values are handed out by copy, so they are cheap handles
// (shared pointers, surfaces sharing their tiles); evicted and purged values live on
// wherever they are held, and are released after the lock.
//
// The policy decides admission and eviction through hooks that run under the cache's
// lock on a Ledger: kept entries in an order (front first out), their bytes, and the
// operations to evict and reorder. Entries whose computation is still running are in the
// order only when the policy says so (kListPending); evicting or purging one lets the
// computation finish for its requests without keeping its value. Every cache enrolls in
// the process's cache registry (base/cache_registry.hpp) under its name.
//
// Include this header only from the .cpp files that define a cache.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cache_registry.hpp"

namespace brevanto {

template <class V>
struct Computed {
  V value;
  std::uint64_t bytes = 0;  // what the entry is accounted for
  bool keep = true;         // false: handed to the waiting requests, never kept
};

// The default policy: every computed value is kept, nothing is ever evicted. Policies
// derive from it and hide the hooks they need; each hook gets the cache's Ledger.
struct KeepAll {
  // Whether entries still being computed stand in the eviction order (from the request
  // that starts them) and count in listed().
  static constexpr bool kListPending = false;
  // At the start of every request.
  void before(auto& /*ledger*/) {}
  // Whether a held value may still be served; a stale one is dropped and computed again.
  template <class V>
  bool fresh(const V& /*value*/) {
    return true;
  }
  // On a miss, before a computation is started: false computes without the cache (no
  // single flight, nothing kept). `reserve` is what the caller promised the entry takes;
  // admitted bytes are accounted until the value replaces them.
  bool admit(auto& /*ledger*/, std::uint64_t /*reserve*/) { return true; }
  // On a hit.
  template <class K>
  void hit(auto& /*ledger*/, const K& /*key*/) {}
  // Before a computed value of `bytes` is kept (room can be made here); false drops it.
  template <class K>
  bool store(auto& /*ledger*/, const K& /*key*/, std::uint64_t /*bytes*/) {
    return true;
  }
  // After a value was kept under `key` (at the back of the order).
  template <class K>
  void stored(auto& /*ledger*/, const K& /*key*/) {}
  // At the end of every request that got a value, hit or miss.
  template <class K>
  void looked_up(auto& /*ledger*/, const K& /*key*/) {}
};

// Least recently used first out, under an entry limit and a byte limit: a hit makes the
// entry the newest; before a value of b bytes is kept, the oldest entries go while there
// are any and keeping it would exceed the entry limit or the byte limit. The new value
// itself is never evicted, so one entry larger than the byte limit stays alone until the
// next store, unless the policy refuses such values outright (RefuseOversized), in which
// case a store of one keeps nothing and leaves the cache as it was.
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

template <class K, class V, class Policy = KeepAll, class Hash = std::hash<K>>
class KeyedCache {
  struct Flight;
  struct Slot;

 public:
  // Policy hooks see the cache through this, under its lock.
  class Ledger {
   public:
    // Entries holding a value; entries in the eviction order; bytes accounted.
    std::size_t entries() const { return c_.kept_; }
    std::size_t listed() const { return c_.order_.size(); }
    std::size_t slots() const { return c_.slots_.size(); }  // kept or computing
    std::uint64_t bytes() const { return c_.bytes_; }
    // The first key in the eviction order other than `skip`; null when there is none.
    const K* oldest(const K* skip = nullptr) const {
      for (const K& k : c_.order_)
        if (skip == nullptr || !(k == *skip)) return &k;
      return nullptr;
    }
    // Removes the entry under `key` (kept or computing) and its bytes.
    void evict(const K& key) { c_.evict_locked(key, dropped_); }
    // Moves `key` to the back of the eviction order (last out).
    void to_back(const K& key) {
      auto it = c_.slots_.find(key);
      if (it == c_.slots_.end() || !it->second.listed) return;
      c_.order_.splice(c_.order_.end(), c_.order_, it->second.pos);
    }
    // Removes every kept entry whose value satisfies `pred`.
    template <class P>
    void evict_if(P pred) {
      std::vector<K> gone;
      for (const auto& [k, s] : c_.slots_)
        if (s.value && pred(*s.value)) gone.push_back(k);
      for (const K& k : gone) evict(k);
    }
   private:
    friend class KeyedCache;
    Ledger(KeyedCache& c, std::vector<V>& dropped) : c_(c), dropped_(dropped) {}
    KeyedCache& c_;
    std::vector<V>& dropped_;
  };

  explicit KeyedCache(std::string name) {
    enrollment_ = caches::Enrollment(caches::Hooks{
        std::move(name), [this] { return bytes(); }, [this] { return size(); },
        [this] { return purge(); }});
  }
  KeyedCache(const KeyedCache&) = delete;
  KeyedCache& operator=(const KeyedCache&) = delete;
  ~KeyedCache() { enrollment_.reset(); }

  // The value under `key`, computed by `compute` (returning Computed<V>) when absent.
  template <class F>
  V get(const K& key, F&& compute, std::uint64_t reserve = 0) {
    for (;;) {
      std::vector<V> dropped;  // destroyed after the lock is released
      std::unique_lock lock(mu_);
      Ledger l(*this, dropped);
      policy_.before(l);
      auto it = slots_.find(key);
      if (it != slots_.end() && it->second.value && !policy_.fresh(*it->second.value)) {
        l.evict(key);
        it = slots_.end();
      }
      if (it != slots_.end()) {
        if (it->second.value) {
          V v = *it->second.value;
          policy_.hit(l, key);
          policy_.looked_up(l, key);
          return v;
        }
        const std::shared_ptr<Flight> f = it->second.flight;
        if (f->owner == std::this_thread::get_id()) {
          lock.unlock();
          return std::forward<F>(compute)().value;
        }
        f->done.wait(lock, [&] { return f->state != Flight::Running; });
        if (f->state == Flight::Failed) continue;
        V v = *f->value;
        policy_.looked_up(l, key);
        return v;
      }
      if (!policy_.admit(l, reserve)) {
        lock.unlock();
        return std::forward<F>(compute)().value;
      }
      auto f = std::make_shared<Flight>();
      f->owner = std::this_thread::get_id();
      Slot& s = slots_[key];
      s.flight = f;
      s.bytes = reserve;
      bytes_ = sat_add(bytes_, reserve);
      if constexpr (Policy::kListPending) list_back(key, s);
      lock.unlock();
      // What the policy evicted to make room goes before the computation starts, so that
      // its memory can serve the computation.
      dropped.clear();

      std::optional<Computed<V>> c;
      try {
        c.emplace(std::forward<F>(compute)());
      } catch (...) {
        lock.lock();
        if (auto j = slots_.find(key); j != slots_.end() && j->second.flight == f) l.evict(key);
        f->state = Flight::Failed;
        f->done.notify_all();
        throw;
      }
      lock.lock();
      if (auto j = slots_.find(key); j != slots_.end() && j->second.flight == f) {
        // Still ours: not purged or evicted while it ran.
        take_bytes(j->second.bytes);
        j->second.bytes = 0;
        auto k = c->keep && policy_.store(l, key, c->bytes) ? slots_.find(key) : slots_.end();
        if (k != slots_.end()) {
          Slot& kept = k->second;
          kept.flight.reset();
          kept.value = c->value;
          kept.bytes = c->bytes;
          bytes_ = sat_add(bytes_, c->bytes);
          ++kept_;
          if (!kept.listed) list_back(key, kept);
          policy_.stored(l, key);
        } else {
          l.evict(key);
        }
      }
      policy_.looked_up(l, key);
      f->value = c->value;
      f->state = Flight::Done;
      f->done.notify_all();
      return std::move(c->value);
    }
  }

  // The value kept under `key` (a hit, reordered as get's hits are); nothing when there is
  // none, and nothing is computed.
  std::optional<V> find(const K& key) {
    std::vector<V> dropped;  // destroyed after the lock is released
    std::lock_guard lock(mu_);
    Ledger l(*this, dropped);
    policy_.before(l);
    auto it = slots_.find(key);
    if (it == slots_.end() || !it->second.value) return std::nullopt;
    if (!policy_.fresh(*it->second.value)) {
      l.evict(key);
      return std::nullopt;
    }
    V v = *it->second.value;
    policy_.hit(l, key);
    policy_.looked_up(l, key);
    return v;
  }

  // Keeps make(previous) under `key` in place of what it held (previous: a pointer to the
  // replaced value, or null), accounted for `bytes`, as a computed value is kept. The
  // policy's admit (given `bytes`) may refuse first, and then nothing changes; its store
  // may make room or refuse, and then nothing is kept under the key.
  // A computation running for the key finishes for its requests without being kept.
  template <class F>
  void put(const K& key, F&& make, std::uint64_t bytes) {
    std::vector<V> dropped;
    std::lock_guard lock(mu_);
    Ledger l(*this, dropped);
    policy_.before(l);
    if (!policy_.admit(l, bytes)) return;
    std::optional<V> previous;
    if (auto it = slots_.find(key); it != slots_.end() && it->second.value) previous = *it->second.value;
    l.evict(key);
    if (!policy_.store(l, key, bytes)) return;
    Slot& s = slots_[key];
    s.value = std::forward<F>(make)(previous ? &*previous : nullptr);
    s.bytes = bytes;
    bytes_ = sat_add(bytes_, bytes);
    ++kept_;
    list_back(key, s);
    policy_.stored(l, key);
    if (previous) dropped.push_back(std::move(*previous));
  }

  // The policy, for settings it keeps itself (which must then be safe to change while
  // the hooks run, such as atomics).
  Policy& policy() { return policy_; }

  // Bytes accounted, entries (kept or computing), whether `key` has one, and the
  // computations running for the cache.
  std::uint64_t bytes() const {
    std::lock_guard guard(mu_);
    return bytes_;
  }
  std::size_t size() const {
    std::lock_guard guard(mu_);
    return slots_.size();
  }
  bool contains(const K& key) const {
    std::lock_guard guard(mu_);
    return slots_.contains(key);
  }
  std::size_t computing() const {
    std::lock_guard guard(mu_);
    return slots_.size() - kept_;
  }
  // Calls fn(key, value) for every kept entry, under the lock.
  template <class Fn>
  void for_each(Fn fn) const {
    std::lock_guard guard(mu_);
    for (const auto& [k, s] : slots_)
      if (s.value) fn(k, *s.value);
  }
  // Empties the cache; returns the bytes it accounted for. Running computations finish
  // for their requests without being kept.
  std::uint64_t purge() {
    std::unordered_map<K, Slot, Hash> dropped;  // released after the lock
    std::lock_guard guard(mu_);
    dropped.swap(slots_);
    order_.clear();
    kept_ = 0;
    return std::exchange(bytes_, 0);
  }

 private:
  struct Flight {
    enum State { Running, Done, Failed };
    std::condition_variable done;  // waited on with the cache's lock
    State state = Running;
    std::optional<V> value;
    std::thread::id owner;
  };
  struct Slot {
    std::optional<V> value;          // kept value
    std::shared_ptr<Flight> flight;  // while the computation runs
    std::uint64_t bytes = 0;         // accounted in bytes_
    bool listed = false;
    typename std::list<K>::iterator pos{};
  };

  static std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
  }
  void take_bytes(std::uint64_t n) { bytes_ -= n < bytes_ ? n : bytes_; }
  void list_back(const K& key, Slot& s) {
    s.pos = order_.insert(order_.end(), key);
    s.listed = true;
  }
  void evict_locked(const K& key, std::vector<V>& dropped) {
    auto it = slots_.find(key);
    if (it == slots_.end()) return;
    Slot& s = it->second;
    take_bytes(s.bytes);
    if (s.listed) order_.erase(s.pos);
    if (s.value) {
      --kept_;
      dropped.push_back(std::move(*s.value));
    }
    slots_.erase(it);
  }

  mutable std::mutex mu_;
  std::unordered_map<K, Slot, Hash> slots_;
  std::list<K> order_;  // eviction order, front first out
  std::uint64_t bytes_ = 0;
  std::size_t kept_ = 0;
  Policy policy_;
  caches::Enrollment enrollment_;  // last: withdrawn before anything else goes
};

}  // namespace brevanto
