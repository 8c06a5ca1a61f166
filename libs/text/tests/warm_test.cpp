// The once-built value with its worker: one worker for quick repeated requests, a blocking
// request waiting for the worker's build, a build that throws leaving the cell empty, a
// failed start building on the caller, the worker's thread name; and the shared engine's
// environment switch. Synchronised with latches only.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

#include "base/thread.hpp"
#include "text/engine.hpp"
#include "text/warm/warm.hpp"

namespace brevanto::text::warm {
namespace warm_test {

struct Value {
  int n = 0;
  std::thread::id built_on;
  std::string thread_name;
};

std::string current_name() {
  char buf[32] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

// A spawner that starts real detached threads, counts the starts and counts `ended` down
// when a body has returned (the thread holds the latch, so it outlives the count-down).
struct CountingSpawner {
  std::atomic<int> starts{0};
  std::shared_ptr<std::latch> ended = std::make_shared<std::latch>(1);
  Spawner get() {
    return [this](std::string_view name, std::function<void()> body) -> std::expected<void, std::string> {
      ++starts;
      auto t = spawn(name, 0, [body = std::move(body), ended = ended] {
        body();
        ended->count_down();
      });
      if (!t) return std::unexpected(t.error());
      t->detach();
      return {};
    };
  }
};

TEST(Warm, QuickRequestsStartOneWorkerAndBlockingWaitsForIt) {
  CountingSpawner spawner;
  Warm<Value> cell("brevanto-font-scan", spawner.get());
  std::latch release(1), building(1);
  std::atomic<int> builds{0};
  auto builder = [&] {
    ++builds;
    building.count_down();
    release.wait();
    auto v = std::make_unique<Value>();
    v->n = 7;
    v->built_on = std::this_thread::get_id();
    v->thread_name = current_name();
    return v;
  };
  EXPECT_EQ(cell.try_get(builder), nullptr);
  building.wait();
  EXPECT_EQ(cell.try_get(builder), nullptr);  // the worker still builds
  EXPECT_EQ(spawner.starts.load(), 1);
  // A blocking request during the build waits for the worker's value.
  Value* waited = nullptr;
  std::thread blocking([&] { waited = &cell.get(builder); });
  release.count_down();
  blocking.join();
  spawner.ended->wait();
  ASSERT_NE(waited, nullptr);
  EXPECT_EQ(waited->n, 7);
  EXPECT_EQ(builds.load(), 1);
  EXPECT_NE(waited->built_on, std::this_thread::get_id());
  EXPECT_EQ(waited->thread_name, "brevanto-font-s");  // Linux keeps 15 bytes of the name
  EXPECT_EQ(cell.try_get(builder), waited);
  EXPECT_EQ(spawner.starts.load(), 1);
}

TEST(Warm, ThrowingBuildLeavesCellEmptyAndNextRequestBuildsOnCaller) {
  CountingSpawner spawner;
  Warm<Value> cell("brevanto-font-scan", spawner.get());
  std::atomic<int> builds{0};
  auto builder = [&]() -> std::unique_ptr<Value> {
    if (builds++ == 0) throw std::runtime_error("scan failed");
    auto v = std::make_unique<Value>();
    v->built_on = std::this_thread::get_id();
    return v;
  };
  EXPECT_EQ(cell.try_get(builder), nullptr);
  spawner.ended->wait();  // the worker's body caught the exception and returned
  EXPECT_EQ(cell.ready(), nullptr);
  Value* v = cell.try_get(builder);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->built_on, std::this_thread::get_id());
  EXPECT_EQ(builds.load(), 2);
  EXPECT_EQ(spawner.starts.load(), 1);  // never a second worker
}

TEST(Warm, FailedStartBuildsOnCaller) {
  int starts = 0;
  Warm<Value> cell("brevanto-font-scan", [&](std::string_view, std::function<void()>) -> std::expected<void, std::string> {
    ++starts;
    return std::unexpected(std::string("Resource temporarily unavailable"));
  });
  auto builder = [] {
    auto v = std::make_unique<Value>();
    v->built_on = std::this_thread::get_id();
    return v;
  };
  Value* v = cell.try_get(builder);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->built_on, std::this_thread::get_id());
  EXPECT_EQ(starts, 1);
}

TEST(Warm, BlockingFirstBuildsOnCallerAndStartsNoWorker) {
  CountingSpawner spawner;
  Warm<Value> cell("brevanto-font-scan", spawner.get());
  auto builder = [] {
    auto v = std::make_unique<Value>();
    v->built_on = std::this_thread::get_id();
    return v;
  };
  Value& v = cell.get(builder);
  EXPECT_EQ(v.built_on, std::this_thread::get_id());
  EXPECT_EQ(cell.try_get(builder), &v);
  EXPECT_EQ(spawner.starts.load(), 0);
  EXPECT_FALSE(cell.worker_started());
}

// BREVANTO_NO_SYSTEM_FONTS present with an empty value turns the system fonts off, and the
// shared engine is then built at once on the caller without a worker.
TEST(Warm, SharedEngineWithoutSystemFonts) {
  setenv("BREVANTO_NO_SYSTEM_FONTS", "", 1);
  const auto engine = new_shared();
  EXPECT_FALSE(engine->engine.fonts.system_loaded());
  SharedEngine* s = try_shared();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(SHARED.worker_started());
  EXPECT_EQ(&shared(), s);
  {
    std::lock_guard lock(s->mutex);
    EXPECT_FALSE(s->engine.fonts.system_loaded());
    EXPECT_FALSE(s->engine.fonts.families().empty());
  }
  unsetenv("BREVANTO_NO_SYSTEM_FONTS");
}

}  // namespace warm_test
}  // namespace brevanto::text::warm
