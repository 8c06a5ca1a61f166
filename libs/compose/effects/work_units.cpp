/*
 * Picks a thread count for a piece of work and runs one worker function on that many threads,
 * which draw item numbers from a shared queue. The count comes from the calling thread's override
 * if set, otherwise from the affinity mask.
 */
#include "compose/effects/work_units.hpp"

#include <sched.h>
#include <unistd.h>

#include "base/thread.hpp"

namespace brevanto::effects {

namespace {

// Per thread, so threads started by run_workers do not inherit the caller's override.
thread_local std::optional<std::size_t> t_processor_override;

// Worker threads keep their buffers on the heap; a small stack suffices.
constexpr std::size_t kWorkerStack = 2u << 20;

}  // namespace

std::optional<std::size_t> detail::processor_override() { return t_processor_override; }

ScopedProcessorCount::ScopedProcessorCount(std::size_t count)
    : previous_(t_processor_override) {
  t_processor_override = count;
}

// Restoring the saved value lets scopes nest, provided they end in reverse order on the same
// thread.
ScopedProcessorCount::~ScopedProcessorCount() { t_processor_override = previous_; }

std::size_t processors_available() {
  std::size_t n = 0;
  if (auto o = detail::processor_override()) {
    n = *o;
  } else {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      const int c = CPU_COUNT(&set);
      n = c > 0 ? static_cast<std::size_t>(c) : 0;
    }
  }
  return n == 0 ? 1 : n;
}

std::size_t processors_online() {
  if (auto o = detail::processor_override()) return *o;
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t thread_budget(std::size_t work, std::size_t threshold) {
  if (work <= threshold) return 1;
  return std::min(kMaxWorkers, processors_available());
}

std::optional<std::size_t> detail::ItemQueue::take() {
  std::lock_guard guard(lock_);
  if (next_ >= items_) return std::nullopt;
  return next_++;
}

void detail::ItemQueue::fail(std::exception_ptr e) {
  std::lock_guard guard(lock_);
  // Only the first failure is kept; later ones are dropped.
  if (!failure_) failure_ = e;
  next_ = items_;
}

// Reads failure_ without the lock, so call it only after run_workers has joined the threads.
void detail::ItemQueue::rethrow_if_failed() {
  if (failure_) std::rethrow_exception(failure_);
}

void detail::run_workers(std::size_t threads, const std::function<void()>& worker) {
  std::vector<Thread> started;
  // Guards against threads - 1 wrapping around at 0.
  started.reserve(threads > 0 ? threads - 1 : 0);
  for (std::size_t i = 1; i < threads; ++i) {
    auto t = spawn("brevanto-fx", kWorkerStack, [&worker] { worker(); });
    if (t) started.push_back(std::move(*t));
  }
  worker();
  for (auto& t : started) t.join();
}

}  // namespace brevanto::effects
