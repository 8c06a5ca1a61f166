/*
 * Maps enrollment numbers to cache hooks in one process-wide table, where an Enrollment holds just
 * its number. A single mutex covers enrolling, withdrawing, report and purge_all, so reset waits
 * for a running report or purge, and once it returns the cache's hooks are not called again.
 */
#include "base/cache_registry.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "base/numeric.hpp"

namespace brevanto::caches {

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::uint64_t, Hooks> caches;  // by enrollment number, so in enrollment order
  std::uint64_t next = 1;
};

// purge_all calls in progress, on any thread.
std::atomic<int> g_purges_running{0};

// Never destroyed: process-wide caches withdraw from it during exit.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

Enrollment::Enrollment(Hooks hooks) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  id_ = r.next++;
  r.caches.emplace(id_, std::move(hooks));
}

// The table is keyed by number, so a move leaves it untouched; the source's 0 makes its destructor
// withdraw nothing.
Enrollment::Enrollment(Enrollment&& o) noexcept : id_(std::exchange(o.id_, 0)) {}

Enrollment& Enrollment::operator=(Enrollment&& o) noexcept {
  if (this != &o) {
    // Withdraws the cache held so far; overwriting its number would leave its hooks listed for
    // good.
    reset();
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

Enrollment::~Enrollment() { reset(); }

void Enrollment::reset() {
  if (id_ == 0) return;
  Hooks dropped;  // released after the lock
  {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (auto it = r.caches.find(id_); it != r.caches.end()) {
      dropped = std::move(it->second);
      r.caches.erase(it);
    }
  }
  id_ = 0;
}

std::vector<Usage> report() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  std::vector<Usage> out;
  out.reserve(r.caches.size());
  for (const auto& [id, h] : r.caches) out.push_back(Usage{h.name, h.bytes(), h.entries()});
  return out;
}

std::uint64_t purge_all() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  struct Running {  // counted down on every way out
    Running() { g_purges_running.fetch_add(1, std::memory_order_acq_rel); }
    ~Running() { g_purges_running.fetch_sub(1, std::memory_order_acq_rel); }
  } running;
  std::uint64_t total = 0;
  // KeyedCache's hooks take its own mutex under this lock, so calling in here while holding a
  // cache's mutex could deadlock.
  for (const auto& [id, h] : r.caches) total = sat_add_u64(total, h.purge());
  return total;
}

bool purge_running() noexcept { return g_purges_running.load(std::memory_order_acquire) > 0; }

}  // namespace brevanto::caches
