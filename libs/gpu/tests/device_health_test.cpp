// The device-health watch: which fault wins, the loss and error texts, first_line, waits
// after a fault, and faults marked from other threads.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "gpu/health/device_health.hpp"
#include "headless_gpu.hpp"

namespace brevanto {
namespace {

using gpu::DeviceHealth;
using gpu::Fault;

gpu::GpuError error(gpu::ErrorKind kind, std::string text) { return gpu::GpuError{kind, std::move(text)}; }

// Each case replays its events in order on a fresh DeviceHealth. A loss outranks an error
// whichever comes first, and otherwise the first fault stays.
TEST(DeviceHealth, WhichFaultIsKept) {
  struct Case {
    const char* name;
    std::vector<std::function<void(DeviceHealth&)>> events;
    std::string display;
  };
  // The returned events copy their text, because they run after the arguments of this call are
  // gone.
  auto validation = [](std::string t) {
    return [t](DeviceHealth& h) { h.on_uncaptured(error(gpu::ErrorKind::Validation, t)); };
  };
  auto lost = [](gpu::LostReason r, std::string m) { return [r, m](DeviceHealth& h) { h.on_lost(r, m); }; };
  // An error counts as a loss when its text mentions a lost device, regardless of letter case; its
  // full message, prefix included, then becomes the loss text. An empty loss message is replaced
  // by a phrase for the reason.
  const std::vector<Case> cases{
      {"an error then a loss gives the loss", {validation("bad bind"), lost(gpu::LostReason::Unknown, "reset")},
       "GPU device lost: reset"},
      {"a loss then an error keeps the loss", {lost(gpu::LostReason::Unknown, "first"), validation("later")},
       "GPU device lost: first"},
      {"two errors keep the first", {validation("one"), validation("two")}, "GPU error: validation error: one"},
      {"an error mentioning Device LOST is a loss", {validation("the Device LOST its context")},
       "GPU device lost: validation error: the Device LOST its context"},
      {"destroyed with an empty message", {lost(gpu::LostReason::Destroyed, "")}, "GPU device lost: device destroyed"},
      {"lost by the driver", {lost(gpu::LostReason::Unknown, "")}, "GPU device lost: lost by the driver"},
      {"out of memory", {[](DeviceHealth& h) { h.on_uncaptured(error(gpu::ErrorKind::OutOfMemory, "x")); }},
       "GPU error: Out of Memory"},
  };
  for (const Case& c : cases) {
    DeviceHealth h([](gpu::HealthLogLevel, std::string_view, std::string_view) {});
    EXPECT_FALSE(h.fault()) << c.name;
    for (const auto& e : c.events) e(h);
    ASSERT_TRUE(h.fault()) << c.name;
    EXPECT_EQ(h.fault()->display(), c.display) << c.name;
    EXPECT_TRUE(h.faulted()) << c.name;
  }
  // Without text, or with empty text, the colon is left out.
  EXPECT_EQ((Fault{Fault::Kind::Lost, std::nullopt}).display(), "GPU device lost");
  EXPECT_EQ((Fault{Fault::Kind::Lost, ""}).display(), "GPU device lost");
}

TEST(DeviceHealth, FirstLine) {
  const std::string s200(200, 'a');
  const std::string s300(300, 'b');
  // Two bytes a character show that the limit counts characters: 200 of these take 400 bytes, and
  // a cut by bytes would keep 100.
  std::string e300;  // 300 two-byte characters
  for (int i = 0; i < 300; ++i) e300 += "\u00e9";
  std::string e200;
  for (int i = 0; i < 200; ++i) e200 += "\u00e9";
  // The first line that is not blank is taken and trimmed, Unicode spaces included. Exactly 200
  // characters pass unchanged, while 300 become 200 and an ellipsis.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"\n  \r\n\t\n", ""},
      {"\n   \r\n  second line  \r\nthird", "second line"},
      {"\u3000wide space\u00a0", "wide space"},
      {s200, s200},
      {s300, std::string(200, 'b') + "\u2026"},
      {e300 + "\nnext", e200 + "\u2026"},
      {"one\r\ntwo", "one"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(gpu::first_line(in), want) << in;
}

TEST(DeviceHealth, LongErrorTextsBecomeTheirFirstLine) {
  DeviceHealth h([](gpu::HealthLogLevel, std::string_view, std::string_view) {});
  h.on_uncaptured(error(gpu::ErrorKind::Internal, std::string(300, 'x') + "\ndetails"));
  ASSERT_TRUE(h.fault());
  const std::string msg = *h.fault()->text;
  EXPECT_EQ(msg.size(), 200u + 3u);  // 200 characters and "…" (three bytes)
  EXPECT_EQ(h.uncaptured(), 1u);
}

TEST(DeviceHealth, WaitAndPollOnARealDevice) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  std::vector<std::string> logged;
  // logged is declared before h and so outlives the watch whose sink refers to it.
  auto h = DeviceHealth::watch(g.device, [&](gpu::HealthLogLevel, std::string_view target, std::string_view text) {
    EXPECT_EQ(target, "brevanto_gpu::health");
    logged.emplace_back(text);
  });
  EXPECT_TRUE(h->wait(g.device));
  h->poll(g.device);
  g.device.simulate_loss("");
  (void)g.device.poll(gpu::Maintain::Poll);
  ASSERT_TRUE(h->fault());
  EXPECT_EQ(h->fault()->display(), "GPU device lost: lost by the driver");
  // After a fault the wait answers false without touching the device.
  EXPECT_FALSE(h->wait(g.device, 12345));
  // The loss was logged once, and the refused wait added nothing.
  EXPECT_EQ(logged.size(), 1u);
}

TEST(DeviceHealth, FaultsMarkedFromOtherThreads) {
  DeviceHealth h([](gpu::HealthLogLevel, std::string_view, std::string_view) {});
  constexpr int kThreads = 8;
  // The extra count is the main thread, so the reader and the eight writers start together.
  std::latch go(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      for (int i = 0; i < 200; ++i) {
        // One call out of 1600 is the loss, in the middle of thread 3's run, with errors before
        // and after it.
        if (t == 3 && i == 100)
          h.on_lost(gpu::LostReason::Unknown, "the loss");
        else
          h.on_uncaptured(error(gpu::ErrorKind::Validation, "e"));
      }
    });
  go.arrive_and_wait();
  // The reader runs while the writers do.
  for (int i = 0; i < 1000; ++i)
    if (auto f = h.fault()) EXPECT_TRUE(f->kind == Fault::Kind::Error || f->text == "the loss");
  // The joins come before the final checks, since the loss and the full count are certain just
  // once the writers are done.
  for (auto& t : threads) t.join();
  ASSERT_TRUE(h.fault());
  EXPECT_EQ(h.fault()->display(), "GPU device lost: the loss");
  // 8 × 200 − 1 = 1599: the loss is not counted among the uncaptured errors.
  EXPECT_EQ(h.uncaptured(), kThreads * 200u - 1u);
}

TEST(DeviceHealth, FxTraceIsReadOnce) {
  // The first read fixes the answer. The variable is then switched to the opposite state, and the
  // second read must not notice; this works whichever way the variable was set at the start.
  const bool first = gpu::fx_trace_enabled();
  if (first)
    ::unsetenv("BREVANTO_FX_TRACE");
  else
    ::setenv("BREVANTO_FX_TRACE", "", 1);
  EXPECT_EQ(gpu::fx_trace_enabled(), first);
  ::unsetenv("BREVANTO_FX_TRACE");
}

}  // namespace
}  // namespace brevanto
