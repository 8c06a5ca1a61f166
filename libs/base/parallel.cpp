#include "base/parallel.hpp"

#include <array>
#include <atomic>
#include <mutex>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/assert.hpp"
#include "base/sanitizers.hpp"

#if defined(BREVANTO_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace brevanto::parallel {

namespace {

// ---- The registry of carried settings ---------------------------------------------------
// Slots are filled once and never change; the count is published after its slot, so a
// loop that reads the count sees every slot below it. Registration is rare (static
// initialisation), loops are frequent: loops take no lock.
struct SettingRegistry {
  std::mutex add_lock;
  std::array<ThreadSetting, kMaxThreadSettings> slots{};
  std::atomic<std::size_t> count{0};
};

SettingRegistry& setting_registry() {
  static SettingRegistry r;
  return r;
}

// The calling thread's values of every registered setting, read when a loop starts.
class CapturedSettings {
 public:
  CapturedSettings() {
    SettingRegistry& r = setting_registry();
    count_ = r.count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count_; ++i) {
      settings_[i] = r.slots[i];
      values_[i] = settings_[i].read();
    }
  }

  std::size_t count() const { return count_; }
  const ThreadSetting& setting(std::size_t i) const { return settings_[i]; }
  const CarriedValue& value(std::size_t i) const { return values_[i]; }

 private:
  std::size_t count_ = 0;
  std::array<ThreadSetting, kMaxThreadSettings> settings_{};
  std::array<CarriedValue, kMaxThreadSettings> values_{};
};

// Installs captured values on the thread that runs a task and puts that thread's own
// values back, in reverse order, when the task ends (also when its body throws).
class [[nodiscard]] InstalledSettings {
 public:
  explicit InstalledSettings(const CapturedSettings& c) : captured_(c) {
    for (std::size_t i = 0; i < c.count(); ++i) {
      previous_[i] = c.setting(i).read();
      c.setting(i).write(c.value(i));
    }
  }
  ~InstalledSettings() {
    for (std::size_t i = captured_.count(); i-- > 0;) captured_.setting(i).write(previous_[i]);
  }
  InstalledSettings(const InstalledSettings&) = delete;
  InstalledSettings& operator=(const InstalledSettings&) = delete;

 private:
  const CapturedSettings& captured_;
  std::array<CarriedValue, kMaxThreadSettings> previous_{};
};

// ---- ThreadSanitizer hand-off -----------------------------------------------------------
// The caller releases before the loop and acquires after it; each task acquires when it
// starts and releases when it ends. Release joins the clocks, so the caller's final
// acquire orders it after every task.
inline void announce_release([[maybe_unused]] void* sync) {
#if defined(BREVANTO_THREAD_SANITIZER)
  __tsan_release(sync);
#endif
}
inline void announce_acquire([[maybe_unused]] void* sync) {
#if defined(BREVANTO_THREAD_SANITIZER)
  __tsan_acquire(sync);
#endif
}

class [[nodiscard]] TaskHandOff {
 public:
  explicit TaskHandOff(void* sync) : sync_(sync) { announce_acquire(sync_); }
  ~TaskHandOff() { announce_release(sync_); }
  TaskHandOff(const TaskHandOff&) = delete;
  TaskHandOff& operator=(const TaskHandOff&) = delete;

 private:
  void* sync_;
};

}  // namespace

void for_ranges(std::size_t n, std::size_t grain,
                FunctionRef<void(std::size_t, std::size_t)> body) {
  if (n == 0) return;
  if (grain == 0) grain = 1;
  if (n <= grain) {
    body(0, n);
    return;
  }
  const CapturedSettings captured;
  int sync = 0;
  announce_release(&sync);
  struct AcquireAtEnd {
    int* sync;
    ~AcquireAtEnd() { announce_acquire(sync); }
  } const at_end{&sync};
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        const TaskHandOff hand_off(&sync);
                        const InstalledSettings installed(captured);
                        body(r.begin(), r.end());
                      });
  });
}

std::size_t concurrency() {
  const int n = tbb::this_task_arena::max_concurrency();
  return n > 1 ? static_cast<std::size_t>(n) : 1;
}

bool carry_thread_setting(ThreadSetting setting) {
  BREVANTO_ASSERT(setting.read != nullptr && setting.write != nullptr,
                  "a carried thread setting needs both read and write");
  SettingRegistry& r = setting_registry();
  std::lock_guard guard(r.add_lock);
  const std::size_t n = r.count.load(std::memory_order_relaxed);
  BREVANTO_ASSERT(n < kMaxThreadSettings, "too many carried thread settings");
  r.slots[n] = setting;
  r.count.store(n + 1, std::memory_order_release);
  return true;
}

}  // namespace brevanto::parallel
