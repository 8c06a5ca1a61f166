// Start-up time of the program on Mesa's software rasteriser under a virtual X server:
// from process start until the window has presented its first frames (the GPU start-up
// marker is removed in the third frame), with a fresh data folder (cold) and with the
// folder an earlier start left (warm). The reference is the same program's start and end
// with --version in the same run, so the figure reads as a ratio of a bare process start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"

namespace {

namespace fs = std::filesystem;

// The virtual X server of the run, stopped as the benchmark exits (after the programs it
// started have been closed).
brevanto::testing::VirtualX* display() {
  static const std::unique_ptr<brevanto::testing::VirtualX> x =
      brevanto::testing::VirtualX::available() ? std::make_unique<brevanto::testing::VirtualX>(1600, 1000) : nullptr;
  return x.get();
}

// Seconds from spawning the program until its marker is gone; it is then closed.
double start_to_frames(const fs::path& cfg) {
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "DISPLAY=" + display()->display(),
                               "BREVANTO_CONFIG_DIR=" + cfg.string(), "BREVANTO_LOG=off",
                               "LIBGL_ALWAYS_SOFTWARE=1"};
  std::vector<char*> e;
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  std::string prog = BREVANTO_PROGRAM;
  char* argv[] = {prog.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const fs::path marker = cfg / "gpu-starting.json";
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv, e.data());
  posix_spawn_file_actions_destroy(&actions);
  // The marker appears before the window and goes in its third frame.
  while (!fs::exists(marker)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  while (fs::exists(marker)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return s;
}

void BM_StartToFirstFrames(benchmark::State& state, bool warm) {
  if (display() == nullptr || display()->display().empty()) {
    state.SkipWithError("Xvfb missing");
    return;
  }
  brevanto::testing::TempDir dir;
  int n = 0;
  for (auto _ : state) {
    const fs::path cfg = dir.path / (warm ? std::string("warm") : "cold" + std::to_string(n++));
    if (warm && !fs::exists(cfg)) start_to_frames(cfg);  // leaves the folder behind
    state.SetIterationTime(start_to_frames(cfg));
  }
}
BENCHMARK_CAPTURE(BM_StartToFirstFrames, cold, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK_CAPTURE(BM_StartToFirstFrames, warm, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The reference: the same executable started and ended without a window.
void BM_VersionProcess(benchmark::State& state) {
  for (auto _ : state)
    brevanto::testing::run_tool({BREVANTO_PROGRAM, "--version"}, {.collect = false});
}
BENCHMARK(BM_VersionProcess)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
