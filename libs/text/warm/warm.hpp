// A value built once, normally by a background worker thread, with a non-blocking and a
// blocking way in.
//
// The cell is empty until a build completes and never changes once filled. One builder
// runs at a time: a blocking request that arrives while another thread builds waits for
// that build and takes its value. A build that throws leaves the cell empty, and the next
// request builds again.
//
// `try_get` starts the worker on its first call: a detached thread of the given name whose
// whole body is the build, catching everything (an exception escaping a thread would end
// the process). Its handle stays in the slot after it ends, so a second worker is never
// started; when it ended without a value, the next `try_get` builds on its caller. When
// the thread cannot be started, the caller builds.
//
// The slot lock is taken only inside `try_get` and never while a build runs, and the cell
// lock is never held while the builder runs, so neither lock nests with a caller's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/thread.hpp"

namespace brevanto::text::warm {

// Starts a detached thread running `body`; the system's error text when it cannot.
using Spawner = std::function<std::expected<void, std::string>(std::string_view name, std::function<void()> body)>;

inline Spawner detached_spawner() {
  return [](std::string_view name, std::function<void()> body) -> std::expected<void, std::string> {
    auto t = spawn(name, 0, std::move(body));
    if (!t) return std::unexpected(t.error());
    t->detach();
    return {};
  };
}

template <class T>
class Warm {
 public:
  using Builder = std::function<std::unique_ptr<T>()>;

  explicit Warm(std::string thread_name, Spawner spawner = detached_spawner())
      : name_(std::move(thread_name)), spawner_(std::move(spawner)) {}
  Warm(const Warm&) = delete;
  Warm& operator=(const Warm&) = delete;

  // The value when it is ready, else null; never waits and never builds.
  T* ready() {
    std::lock_guard lock(m_);
    return value_.get();
  }

  // The blocking way in: the value, waiting for a running build, or built on this thread
  // when none has completed. A builder's exception reaches the caller and leaves the cell
  // empty.
  T& get(const Builder& builder) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return !building_; });
    if (value_) return *value_;
    building_ = true;
    lock.unlock();
    std::unique_ptr<T> v;
    try {
      v = builder();
    } catch (...) {
      lock.lock();
      building_ = false;
      cv_.notify_all();
      throw;
    }
    lock.lock();
    building_ = false;
    value_ = std::move(v);
    cv_.notify_all();
    if (!value_) throw std::runtime_error("the builder gave no value");
    return *value_;
  }

  // The non-blocking way in: the value when ready; else starts the worker (once) and gives
  // null while it runs; builds on the caller when the worker ended without a value or
  // could not be started.
  T* try_get(const Builder& builder) {
    if (T* v = ready()) return v;
    std::unique_lock slot(slot_m_);
    if (finished_) {
      const bool done = finished_->load(std::memory_order_acquire);
      slot.unlock();
      if (!done) return nullptr;
      if (T* v = ready()) return v;
      return &get(builder);
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto started = spawner_(name_, [this, builder, finished] {
      try {
        if (!ready()) (void)get(builder);
      } catch (...) {
        // The cell stays empty; the next request builds on its own thread.
      }
      finished->store(true, std::memory_order_release);
    });
    if (!started) {
      slot.unlock();
      return &get(builder);
    }
    finished_ = std::move(finished);
    slot.unlock();
    return ready();
  }

  // Whether a worker was started (for tests).
  bool worker_started() {
    std::lock_guard slot(slot_m_);
    return finished_ != nullptr;
  }

 private:
  std::string name_;
  Spawner spawner_;
  std::mutex m_;
  std::condition_variable cv_;
  bool building_ = false;
  std::unique_ptr<T> value_;
  std::mutex slot_m_;
  std::shared_ptr<std::atomic<bool>> finished_;  // the worker's handle: set when its body ended
};

}  // namespace brevanto::text::warm
