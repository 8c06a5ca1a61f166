// Splitting effect-map work (per column, per row, per edge) over a few short-lived threads
// made for one call and joined before it returns. The shared data-parallel pool is not
// used: these calls run inside pool tasks and must not wait on the pool.
//
// A call writes up to two output lists A and B in units of fixed length (ua, ub >= 1): unit
// u owns A[u*ua, (u+1)*ua) and B[u*ub, (u+1)*ub), each cut at the list's end. Consecutive
// units form work items, which a queue hands out front to back; each worker makes its own
// scratch once and reuses it. Every unit writes only its own slices, so the result does
// not depend on the number of workers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/assert.hpp"
#include "compose/effects/effect_map.hpp"

namespace brevanto::effects {

// Work at or below these measures runs on the calling thread.
inline constexpr std::size_t kPixelThreadThreshold = 65'535;
inline constexpr std::size_t kEdgeThreadThreshold = 2'047;
// Never more workers than this, whatever the machine.
inline constexpr std::size_t kMaxWorkers = 16;

// The number of processors available to the process (its affinity set), or 1 when the
// platform cannot tell or reports 0.
std::size_t processors_available();
// The number of online processors, or 0 when it cannot be read.
std::size_t processors_online();

// 1 when `work` is at or below `threshold`, otherwise min(16, processors_available()).
std::size_t thread_budget(std::size_t work, std::size_t threshold);

// Makes the calling thread see a different processor count for as long as it lives, so
// that the threaded paths can be run and compared on any machine. 0 means "cannot tell".
class ScopedProcessorCount {
 public:
  explicit ScopedProcessorCount(std::size_t count);
  ~ScopedProcessorCount();
  ScopedProcessorCount(const ScopedProcessorCount&) = delete;
  ScopedProcessorCount& operator=(const ScopedProcessorCount&) = delete;

 private:
  std::optional<std::size_t> previous_;
};

// Scratch of callers that need none.
struct NoScratch {};

namespace detail {

std::optional<std::size_t> processor_override();

// The work items of one call behind one lock. A worker that fails records its exception
// and empties the queue, so that the others stop after their current item.
class ItemQueue {
 public:
  explicit ItemQueue(std::size_t items) : items_(items) {}
  std::optional<std::size_t> take();
  void fail(std::exception_ptr e);
  void rethrow_if_failed();

 private:
  std::mutex lock_;
  std::size_t next_ = 0;
  std::size_t items_;
  std::exception_ptr failure_;
};

// Runs `worker` on the calling thread and on threads - 1 scoped threads, and returns once
// all of them have finished. A thread that cannot be started leaves its share of the queue
// to the others.
void run_workers(std::size_t threads, const std::function<void()>& worker);

inline std::size_t unit_count(std::size_t len, std::size_t unit) {
  return len / unit + (len % unit != 0 ? 1 : 0);
}

// The slice of `list` that units [first, first + count) own.
template <class T>
std::span<T> units_slice(std::span<T> list, std::size_t unit, std::size_t first,
                         std::size_t count) {
  const std::size_t begin = first > list.size() / unit ? list.size() : first * unit;
  const std::size_t rest = list.size() - begin;
  const std::size_t len = count > rest / unit ? rest : count * unit;
  return list.subspan(begin, len);
}

}  // namespace detail

// Runs body(scratch, unit, A slice, B slice) for each unit of one work item in increasing
// order; unit numbers are global (first + position in the item).
template <class Scratch, class A, class B, class Body>
void run_units(Scratch& scratch, std::size_t first, std::span<A> a, std::size_t ua,
               std::span<B> b, std::size_t ub, Body& body) {
  const std::size_t units = detail::unit_count(a.size(), ua);
  for (std::size_t j = 0; j < units; ++j)
    body(scratch, first + j, detail::units_slice(a, ua, j, 1), detail::units_slice(b, ub, j, 1));
}

// Runs body(scratch, unit, A slice, B slice) once for every unit of A over at most
// `budget` workers (the calling thread included); init() makes each worker's scratch.
template <class A, class B, class Init, class Body>
void par_units(std::span<A> a, std::size_t ua, std::span<B> b, std::size_t ub,
               std::size_t budget, Init init, Body body) {
  BREVANTO_ASSERT(ua >= 1 && ub >= 1, "work unit lengths must be at least 1");
  const std::size_t units = detail::unit_count(a.size(), ua);
  if (units == 0) return;
  const std::size_t t = std::min(budget, units);
  if (t <= 1) {
    auto scratch = init();
    run_units(scratch, 0, a, ua, b, ub, body);
    return;
  }
  // About eight items per worker, so that uneven units balance out.
  const std::size_t chunk = std::max<std::size_t>(1, detail::unit_count(units, 8 * t));
  detail::ItemQueue queue(detail::unit_count(units, chunk));
  detail::run_workers(t, [&] {
    try {
      auto scratch = init();
      while (auto k = queue.take()) {
        const std::size_t first = *k * chunk;
        run_units(scratch, first, detail::units_slice(a, ua, first, chunk), ua,
                  detail::units_slice(b, ub, first, chunk), ub, body);
      }
    } catch (...) {
      queue.fail(std::current_exception());
    }
  });
  queue.rethrow_if_failed();
}

// A list of `len` values, zero-initialised, in which element i is f(i); the units are rows
// of max(row_length, 1) elements and the pixel count decides the thread count.
template <class T, class F>
std::vector<T> par_fill(std::size_t len, std::size_t row_length, F f) {
  std::vector<T> out(len, T{});
  const std::size_t ua = std::max<std::size_t>(row_length, 1);
  par_units(std::span<T>(out), ua, std::span<std::uint8_t>(), 1,
            thread_budget(len, kPixelThreadThreshold), [] { return NoScratch{}; },
            [&f, ua](NoScratch&, std::size_t unit, std::span<T> row, std::span<std::uint8_t>) {
              const std::size_t base = unit * ua;
              for (std::size_t j = 0; j < row.size(); ++j) row[j] = f(base + j);
            });
  return out;
}

// One byte per pixel of the coverage map: 1 where pred(coverage) holds, else 0.
template <class Pred>
std::vector<std::uint8_t> covered(const Map& map, Pred pred) {
  return par_fill<std::uint8_t>(map.values.size(), map.width, [&](std::size_t i) {
    return static_cast<std::uint8_t>(pred(map.values[i]) ? 1 : 0);
  });
}

}  // namespace brevanto::effects
