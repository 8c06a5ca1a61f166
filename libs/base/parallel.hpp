// The one driver of data-parallel loops (rows, bands, tiles, list elements), over the
// oneTBB pool.
//
// - for_ranges(n, grain, body) calls body(begin, end) on disjoint ranges that together
//   cover [0, n) exactly once; for_each_index does the same one index at a time. A loop
//   of at most `grain` indices runs on the calling thread in one call without touching the
//   pool, so small work costs nothing extra. Ranges are cut wherever the pool finds it
//   useful: a body must give the same result for any cut (scratch made per range is fine;
//   a floating-point sum across a range boundary is not).
// - Every loop is isolated (tbb::this_task_arena::isolate): a thread that waits for a loop
//   to finish only runs that loop's tasks, never unrelated outer work (a tile task running
//   an inner loop of rows must not pick up another tile while it waits).
// - The per-thread settings registered with carry_thread_setting are read on the thread
//   that starts the loop and installed in every task, and each task thread's own values
//   are put back when the task ends, so a loop computes exactly what it would compute on
//   the calling thread alone.
// - The number of threads comes from the oneTBB arena the caller runs in (the process's
//   affinity mask, or a smaller arena a caller set up); nothing here counts processors.
// - The hand-off to and from the pool is announced to ThreadSanitizer: oneTBB is not
//   instrumented, so without it every value a task writes and the caller reads would look
//   like a race.
// - An exception thrown by a body (std::bad_alloc) cancels the loop's remaining ranges and
//   is rethrown on the calling thread once all running ranges have ended.
//
// No oneTBB header is included here: bodies are passed as FunctionRef and the pool is only
// touched in parallel.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace brevanto::parallel {

// A non-owning reference to a callable; valid for as long as the callable lives. Used to
// hand loop bodies to the pool without templates in the driver.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor): passed like a lambda
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(a)...);
        }) {}

  R operator()(Args... a) const { return call_(object_, std::forward<Args>(a)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Calls body(begin, end) for disjoint ranges covering [0, n) (none when n is 0), on the
// pool when n exceeds grain (0 counts as 1), on the calling thread otherwise.
void for_ranges(std::size_t n, std::size_t grain,
                FunctionRef<void(std::size_t, std::size_t)> body);

// Calls body(i) once for every i in [0, n), grain indices or more per task.
template <class F>
void for_each_index(std::size_t n, std::size_t grain, F&& body) {
  for_ranges(n, grain, [&body](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i != end; ++i) body(i);
  });
}

// The number of threads a loop started here may use: the concurrency of the calling
// thread's oneTBB arena, at least 1.
std::size_t concurrency();

// ---- Per-thread settings that follow the work -------------------------------------------

// The value of one carried setting: a word for flags and enumerations, a shared object for
// anything larger. Its meaning is the setting's own.
struct CarriedValue {
  std::uint64_t word = 0;
  std::shared_ptr<const void> object;
};

// A per-thread setting read by code that runs inside loops: read() gives the calling
// thread's value, write() makes a value the calling thread's. Both must not throw.
struct ThreadSetting {
  CarriedValue (*read)() = nullptr;
  void (*write)(const CarriedValue&) = nullptr;
};

// Makes every loop started from now on carry the setting into its tasks. Meant for the
// initialiser of a file-scope constant in the source that defines the thread_local, so
// that the setting is registered whenever code that can read it is linked. Returns true.
// At most kMaxThreadSettings settings; one more is a programming error and aborts.
bool carry_thread_setting(ThreadSetting setting);
inline constexpr std::size_t kMaxThreadSettings = 8;

}  // namespace brevanto::parallel
