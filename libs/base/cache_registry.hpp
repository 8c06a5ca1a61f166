// The list of every cache in the process, for reporting what they hold and emptying them.
//
// Each cache enrolls itself when it is created (process-wide caches on first use, per-render
// caches with their render) with a name and three functions: the bytes it holds, its entry
// count, and a purge that empties it and returns the bytes it held. report() lists the
// enrolled caches in enrollment order; purge_all() empties every one of them.
//
// The registry's lock is held while these functions run, so that a cache cannot withdraw
// while it is being asked: they must not enroll or withdraw a cache themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brevanto::caches {

struct Usage {
  std::string name;
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
  bool operator==(const Usage&) const = default;
};

struct Hooks {
  std::string name;
  std::function<std::uint64_t()> bytes;
  std::function<std::size_t()> entries;
  std::function<std::uint64_t()> purge;  // empties the cache; returns the bytes it held
};

// Keeps a cache on the list while it lives; destroying (or reset) withdraws it.
class Enrollment {
 public:
  Enrollment() = default;
  explicit Enrollment(Hooks hooks);
  Enrollment(Enrollment&& o) noexcept;
  Enrollment& operator=(Enrollment&& o) noexcept;
  Enrollment(const Enrollment&) = delete;
  Enrollment& operator=(const Enrollment&) = delete;
  ~Enrollment();

  void reset();

 private:
  std::uint64_t id_ = 0;  // 0: not enrolled
};

// Every enrolled cache with its bytes and entries, in enrollment order.
std::vector<Usage> report();

// Empties every enrolled cache; returns the bytes they held (saturating). Values that
// callers still hold live on.
std::uint64_t purge_all();

// True while purge_all runs on some thread. A cache that takes in what others release (the
// tile-block pool) keeps nothing then, so that memory freed by a cache purged after it is
// given back rather than kept.
bool purge_running() noexcept;

}  // namespace brevanto::caches
