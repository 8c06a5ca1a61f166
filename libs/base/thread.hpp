// Named long-lived threads over pthreads.
//
// spawn() starts a thread with a name (visible in /proc/self/task/*/comm; Linux keeps at
// most 15 bytes, so longer names are cut) and an optional stack size, and reports a
// failed start with the system's error text. The returned Thread must be joined or
// detached before it is destroyed; destroying a joinable Thread aborts.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace brevanto {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& o) noexcept;
  Thread& operator=(Thread&& o) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return joinable_; }
  void join();
  void detach();

 private:
  friend std::expected<Thread, std::string> spawn(std::string_view, std::size_t,
                                                  std::function<void()>);
  unsigned long handle_ = 0;  // pthread_t
  bool joinable_ = false;
};

// stack_size 0 takes the platform default stack: BREVANTO_MIN_STACK when it holds a
// decimal byte count (an optional leading '+'; below the system's minimum it asks for the
// smallest stack there is), else 2 MiB; the setting is read once, at the first start.
std::expected<Thread, std::string> spawn(std::string_view name, std::size_t stack_size,
                                         std::function<void()> body);

// The system's text for the error number `err` (strerror_r, in whichever form the C
// library declares).
std::string system_error_text(int err);

// Sets the calling thread's name (cut to 15 bytes).
void set_current_thread_name(std::string_view name);

}  // namespace brevanto
