#include "base/thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/assert.hpp"

namespace brevanto {

static_assert(std::is_same_v<pthread_t, unsigned long>, "Thread keeps a pthread_t as unsigned long");

namespace {

// Linux keeps at most 15 bytes of a thread name (16 with the terminator).
constexpr std::size_t kMaxNameBytes = 15;

// The name as the kernel will hold it: at most 15 bytes, never ending inside a UTF-8
// sequence, stopping at an embedded NUL.
struct ThreadName {
  char text[kMaxNameBytes + 1] = {};
};

ThreadName cut_name(std::string_view name) {
  if (auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
  std::size_t n = name.size();
  if (n > kMaxNameBytes) {
    n = kMaxNameBytes;
    // Back off over continuation bytes (10xxxxxx) so the cut falls before a lead byte.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  ThreadName out;
  std::memcpy(out.text, name.data(), n);
  return out;
}

// strerror_r comes in a GNU form (returns the text) and an XSI form (returns a status and
// fills the buffer); accept whichever the C library declares.
[[maybe_unused]] const char* error_text_of(const char* r, const char*) { return r; }
[[maybe_unused]] const char* error_text_of(int r, const char* buf) {
  return r == 0 ? buf : "unknown error";
}

constexpr std::size_t kDefaultStack = 2 * 1024 * 1024;

// The stack of threads started without a size of their own; see spawn.
std::size_t default_stack_size() {
  static const std::size_t size = [] {
    const char* text = std::getenv("BREVANTO_MIN_STACK");
    if (text == nullptr) return kDefaultStack;
    std::string_view v(text);
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty() || v.size() > 19) return kDefaultStack;
    std::size_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return kDefaultStack;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    // Below the system's minimum a thread can't start at all.
    return std::max<std::size_t>(n, PTHREAD_STACK_MIN);
  }();
  return size;
}

struct Start {
  ThreadName name;
  std::function<void()> body;
};

void run_start(Start* raw) noexcept {
  std::unique_ptr<Start> start(raw);
  pthread_setname_np(pthread_self(), start->name.text);
  start->body();
}

extern "C" void* thread_entry(void* arg) {
  run_start(static_cast<Start*>(arg));
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& o) noexcept
    : handle_(std::exchange(o.handle_, 0)), joinable_(std::exchange(o.joinable_, false)) {}

Thread& Thread::operator=(Thread&& o) noexcept {
  if (this != &o) {
    BREVANTO_ASSERT(!joinable_, "a joinable thread was overwritten; join or detach it first");
    handle_ = std::exchange(o.handle_, 0);
    joinable_ = std::exchange(o.joinable_, false);
  }
  return *this;
}

Thread::~Thread() {
  BREVANTO_ASSERT(!joinable_, "a joinable thread was destroyed; join or detach it first");
}

void Thread::join() {
  BREVANTO_ASSERT(joinable_, "join on a thread that is not joinable");
  int err = pthread_join(static_cast<pthread_t>(handle_), nullptr);
  BREVANTO_ASSERT(err == 0, "pthread_join failed");
  joinable_ = false;
  handle_ = 0;
}

void Thread::detach() {
  BREVANTO_ASSERT(joinable_, "detach on a thread that is not joinable");
  int err = pthread_detach(static_cast<pthread_t>(handle_));
  BREVANTO_ASSERT(err == 0, "pthread_detach failed");
  joinable_ = false;
  handle_ = 0;
}

std::string system_error_text(int err) {
  char buf[256] = {};
  return error_text_of(strerror_r(err, buf, sizeof buf), buf);
}

std::expected<Thread, std::string> spawn(std::string_view name, std::size_t stack_size,
                                         std::function<void()> body) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0)
    return std::unexpected(system_error_text(err));
  if (stack_size == 0) stack_size = default_stack_size();
  if (int err = pthread_attr_setstacksize(&attr, stack_size); err != 0) {
    pthread_attr_destroy(&attr);
    return std::unexpected(system_error_text(err));
  }
  auto start = std::make_unique<Start>(Start{cut_name(name), std::move(body)});
  pthread_t handle;
  int err = pthread_create(&handle, &attr, thread_entry, start.get());
  pthread_attr_destroy(&attr);
  if (err != 0) return std::unexpected(system_error_text(err));
  start.release();  // the new thread owns it now
  Thread t;
  t.handle_ = handle;
  t.joinable_ = true;
  return t;
}

void set_current_thread_name(std::string_view name) {
  pthread_setname_np(pthread_self(), cut_name(name).text);
}

}  // namespace brevanto
