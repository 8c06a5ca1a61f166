#include "base/thread.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/assert.hpp"
#include "base/channel.hpp"

namespace brevanto {
namespace thread_test {
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    if (std::getline(in, name)) names.push_back(name);
  }
  return names;
}

bool has_thread_named(const std::string& name) {
  for (const auto& n : thread_names())
    if (n == name) return true;
  return false;
}

// Runs a thread under `name`, and returns the names of this process's threads seen
// while it was running.
std::vector<std::string> names_while_running(std::string_view name) {
  auto started = std::make_shared<std::latch>(1);
  auto release = std::make_shared<std::latch>(1);
  auto t = spawn(name, 0, [started, release] {
    started->count_down();
    release->wait();
  });
  EXPECT_TRUE(t.has_value());
  if (!t) return {};
  started->wait();
  auto names = thread_names();
  release->count_down();
  t->join();
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& n) {
  for (const auto& x : names)
    if (x == n) return true;
  return false;
}

TEST(Thread, NameIsVisibleWhileRunning) {
  auto names = names_while_running("brevanto-test");
  EXPECT_TRUE(contains(names, "brevanto-test"));
  // Gone after the join. The kernel may list the task for a moment after the join has
  // returned (the join wakes when the thread clears its id, before the task is released),
  // so the check waits up to a second for it to go.
  bool listed = has_thread_named("brevanto-test");
  for (int i = 0; i < 100 && listed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    listed = has_thread_named("brevanto-test");
  }
  EXPECT_FALSE(listed);
}

TEST(Thread, LongNamesAreCutTo15Bytes) {
  struct Case {
    std::string in, shown;
  };
  const Case cases[] = {
      {"brevanto-job-123456", "brevanto-job-12"},
      {"exactly15bytes!", "exactly15bytes!"},
      // "é" is two bytes; the 15-byte cut would split the third one, so it stops at 14.
      {"brevanto-x\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "brevanto-x\xc3\xa9\xc3\xa9"},
  };
  for (const auto& c : cases) {
    auto names = names_while_running(c.in);
    EXPECT_TRUE(contains(names, c.shown)) << c.in;
  }
}

TEST(Thread, SetCurrentThreadNameRenamesTheCaller) {
  auto started = std::make_shared<std::latch>(1);
  auto release = std::make_shared<std::latch>(1);
  auto t = spawn("before", 0, [started, release] {
    set_current_thread_name("after-renaming-it");
    started->count_down();
    release->wait();
  });
  ASSERT_TRUE(t.has_value());
  started->wait();
  EXPECT_TRUE(has_thread_named("after-renaming-"));
  EXPECT_FALSE(has_thread_named("before"));
  release->count_down();
  t->join();
}

TEST(Thread, JoinWaitsForTheBodyAndStackSizeIsApplied) {
  // Larger than the usual 8 MiB default (and than any stack the C library may have cached
  // for reuse), so a stack at least this big proves the request was used.
  constexpr std::size_t kStack = std::size_t{64} << 20;
  std::size_t seen = 0;
  auto t = spawn("worker", kStack, [&seen] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &seen);
      pthread_attr_destroy(&attr);
    }
  });
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_TRUE(t->joinable());
  t->join();
  EXPECT_FALSE(t->joinable());
  EXPECT_GE(seen, kStack);
}

// Threads started without a stack size of their own share the platform default, which the
// first start reads from BREVANTO_MIN_STACK once. Runs in a fresh process, where no thread
// has started yet; prints the two stacks seen and exits 0.
std::size_t stack_of_default_thread() {
  std::size_t seen = 0;
  auto t = spawn("default-stack", 0, [&seen] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &seen);
      pthread_attr_destroy(&attr);
    }
  });
  if (!t) return 0;
  t->join();
  return seen;
}

void two_starts_with_the_stack_setting() {
  ::setenv("BREVANTO_MIN_STACK", "+50331648", 1);  // 48 MiB
  const std::size_t first = stack_of_default_thread();
  ::setenv("BREVANTO_MIN_STACK", "65536", 1);  // read once: no effect now
  const std::size_t second = stack_of_default_thread();
  const bool ok = first >= (std::size_t{48} << 20) && second >= (std::size_t{48} << 20);
  std::fprintf(stderr, "%s\n", ok ? "setting applied once" : "wrong");
  std::exit(0);
}

TEST(ThreadDeathTest, ThreadsWithoutAStackSizeShareTheStackSetting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(two_starts_with_the_stack_setting(), ::testing::ExitedWithCode(0),
              "setting applied once");
}

TEST(Thread, DetachedThreadRunsToCompletion) {
  auto done = std::make_shared<std::latch>(1);
  auto t = spawn("detached", 0, [done] { done->count_down(); });
  ASSERT_TRUE(t.has_value());
  t->detach();
  EXPECT_FALSE(t->joinable());
  done->wait();
}

TEST(Thread, MoveTransfersOwnership) {
  auto t = spawn("moved", 0, [] {});
  ASSERT_TRUE(t.has_value());
  Thread a = std::move(*t);
  EXPECT_FALSE(t->joinable());
  EXPECT_TRUE(a.joinable());
  Thread b;
  b = std::move(a);
  EXPECT_FALSE(a.joinable());
  b.join();
}

TEST(Thread, FailedStartReportsTheSystemErrorText) {
  bool ran = false;
  // A stack of one byte is below the system minimum.
  auto t = spawn("tiny", 1, [&ran] { ran = true; });
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), std::strerror(EINVAL));
  EXPECT_FALSE(ran);
}

TEST(ThreadDeathTest, AssertionPrintsMessageExpressionAndPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(BREVANTO_ASSERT(1 + 1 == 3, "arithmetic broke"),
               "assertion failed: arithmetic broke \\(1 \\+ 1 == 3\\) at "
               ".*thread_test\\.cpp:[0-9]+");
}

TEST(ThreadDeathTest, DestroyingAJoinableThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto t = spawn("doomed", 0, [] {});
        (void)t;
      },
      "assertion failed: a joinable thread was destroyed");
}

// ---- Channel ----

template <class T>
bool is_error(const std::variant<T, RecvError>& r, RecvError e) {
  return std::holds_alternative<RecvError>(r) && std::get<RecvError>(r) == e;
}

TEST(Channel, MessagesTellEmptyFromSenderGone) {
  EXPECT_STREQ(message(RecvError::Empty), "empty");
  EXPECT_STREQ(message(RecvError::Disconnected), "sender gone");
}

TEST(Channel, DeliversInOrderThenEmptyWhileASenderLives) {
  auto [tx, rx] = channel<int>();
  EXPECT_TRUE(is_error(rx.try_recv(), RecvError::Empty));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(tx.send(i));
  for (int i = 0; i < 5; ++i) {
    auto r = rx.try_recv();
    ASSERT_TRUE(std::holds_alternative<int>(r));
    EXPECT_EQ(std::get<int>(r), i);
  }
  EXPECT_TRUE(is_error(rx.try_recv(), RecvError::Empty));
}

TEST(Channel, ValuesSentBeforeTheLastSenderLeavesStillArrive) {
  auto [tx, rx] = channel<std::string>();
  Sender<std::string> tx2 = tx;
  tx.send("a");
  tx2.send("b");
  tx.reset();
  EXPECT_TRUE(tx2.send("c"));  // one sender is left
  tx2.reset();
  for (const char* want : {"a", "b", "c"}) {
    auto r = rx.try_recv();
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), want);
  }
  EXPECT_TRUE(is_error(rx.try_recv(), RecvError::Disconnected));
  EXPECT_TRUE(is_error(rx.recv(), RecvError::Disconnected));
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = channel<int>();
  { Receiver<int> gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

// A queued value that, when destroyed, asks another thread whether the channel's lock is
// free; the receiver must destroy what it drops after unlocking.
struct LockProbe {
  detail::ChannelState<LockProbe>* state = nullptr;
  int* destroyed_under_lock = nullptr;
  LockProbe(detail::ChannelState<LockProbe>* st, int* out) : state(st), destroyed_under_lock(out) {}
  LockProbe(LockProbe&& o) noexcept
      : state(std::exchange(o.state, nullptr)), destroyed_under_lock(o.destroyed_under_lock) {}
  LockProbe& operator=(LockProbe&&) = delete;
  ~LockProbe() {
    if (state == nullptr) return;
    bool free = false;
    std::thread([&] {
      free = state->mu.try_lock();
      if (free) state->mu.unlock();
    }).join();
    if (!free) ++*destroyed_under_lock;
  }
};

TEST(Channel, AGoneReceiverDestroysQueuedValuesOutsideTheLock) {
  auto state = std::make_shared<detail::ChannelState<LockProbe>>();
  Sender<LockProbe> tx(state);
  int under_lock = 0;
  {
    Receiver<LockProbe> rx(state);
    ASSERT_TRUE(tx.send(LockProbe(state.get(), &under_lock)));
    ASSERT_TRUE(tx.send(LockProbe(state.get(), &under_lock)));
  }
  EXPECT_EQ(under_lock, 0);
  EXPECT_FALSE(tx.send(LockProbe(nullptr, &under_lock)));
}

TEST(Channel, ManyProducersKeepTheirOwnOrder) {
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  auto [tx, rx] = channel<std::pair<int, int>>();
  std::vector<Thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    auto t = spawn("producer", 0, [p, tx = tx]() mutable {
      for (int i = 0; i < kEach; ++i) tx.send({p, i});
    });
    ASSERT_TRUE(t.has_value()) << t.error();
    threads.push_back(std::move(*t));
  }
  tx.reset();  // only the producers hold senders now

  std::vector<int> next(kProducers, 0);
  int total = 0;
  for (;;) {
    auto r = rx.recv();
    if (is_error(r, RecvError::Disconnected)) break;
    // Keep draining on a mismatch: the producers must be able to finish before the joins.
    if (!std::holds_alternative<std::pair<int, int>>(r)) {
      ADD_FAILURE() << "recv reported empty";
      continue;
    }
    auto [p, i] = std::get<std::pair<int, int>>(r);
    EXPECT_EQ(i, next[p]) << "producer " << p;
    next[p] = i + 1;
    ++total;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, kProducers * kEach);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kEach);
}

}  // namespace
}  // namespace brevanto
