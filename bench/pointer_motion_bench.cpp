// The program's frame pass for pointer motion, on Mesa's software rasteriser under a
// virtual X server: the CPU time the process spends per motion event while the pointer
// moves over the canvas of an idle 2000 x 1500 document (the brush outline follows it),
// beside the same moves over the Layers panel, where nothing changes on screen. Each
// iteration is a run of 100 moves of a few pixels, paced 10 ms apart by xdotool; its time
// is the program's CPU time (user and system, from /proc) per event, and the summary gives
// the canvas's figure over the panel's, on the CPU road and on the GPU tile road. The
// "outline" runs make the brush too large for the system cursor first ("]" until a move of
// the pointer redraws part of the window), so that its outline is painted over the canvas
// and follows the pointer there. The program is the one built beside the benchmark, or the
// one BREVANTO_TEST_PROGRAM names.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using brevanto::testing::run_tool;

constexpr int kMoves = 100;
constexpr int kWidth = 1440, kHeight = 900;  // the window's default size

// The virtual X server of the run, stopped as the benchmark exits (after the program, made
// later, has gone).
brevanto::testing::VirtualX* display() {
  static const std::unique_ptr<brevanto::testing::VirtualX> x =
      brevanto::testing::VirtualX::available() ? std::make_unique<brevanto::testing::VirtualX>(1600, 1000) : nullptr;
  return x.get();
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double cpu_ms(pid_t pid) {
  std::istringstream fields([&] {
    const std::string s = read_all("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = s.rfind(')');
    return close == std::string::npos ? std::string() : s.substr(close + 2);
  }());
  std::string f;
  double ticks = 0.0;
  for (int k = 3; fields >> f; ++k)
    if (k == 14 || k == 15) ticks += std::stod(f);
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program with a document open, its window found, its redraw log at debug level.
class Program {
 public:
  explicit Program(bool gpu_road) {
    const fs::path png = dir_.path / "doc.png";
    run_tool({"/usr/bin/convert", "-size", "2000x1500", "xc:", "-seed", "3", "+noise", "Random", "-alpha", "off",
              "PNG24:" + png.string()});
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + dir_.path.string(),
                                 "DISPLAY=" + display()->display(),
                                 "BREVANTO_CONFIG_DIR=" + (dir_.path / "cfg").string(),
                                 "BREVANTO_LOG=info,brevanto::redraw=debug"};
    if (gpu_road) env.emplace_back(std::string("BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"));
    std::vector<char*> e;
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    std::string prog = brevanto::testing::program_under_test(BREVANTO_PROGRAM), doc = png.string();
    char* argv[] = {prog.data(), doc.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, argv[0], &actions, nullptr, argv, e.data());
    posix_spawn_file_actions_destroy(&actions);
    ok_ = wait_for("opened ", 60.0);
    if (!ok_) return;
    for (int i = 0; i < 600 && window_.empty(); ++i) {
      const auto r = xdotool({"search", "--onlyvisible", "--class", "Brevanto"});
      if (r.status == 0 && !r.out.empty()) window_ = r.out.substr(0, r.out.find('\n'));
      else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ok_ = !window_.empty();
  }
  ~Program() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

  // "]" until moves of a pixel over the canvas at (x, y) make each pass redraw part of the
  // window: the brush's outline is then painted, not the system cursor's picture. (The
  // first moves after a key also show what the key changed elsewhere: they are not counted.)
  bool outline_painted() const { return outline_; }
  bool paint_outline(int x, int y) {
    xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
    xdotool({"windowfocus", "--sync", window_});
    for (int i = 0; i < 40; ++i) {
      xdotool({"key", "bracketright"});
      int drawn = 0;
      for (int dx : {1, 0, 1, 0}) {
        xdotool({"mousemove", "--window", window_, std::to_string(x + dx), std::to_string(y)});
        const std::size_t from = seen_;
        if (!wait_for(pointer_line(x + dx, y), 10.0)) return false;
        const std::string s = read_all(dir_.path / "cfg" / "logs" / "brevanto.log");
        const std::size_t drew = s.find("; drew ", s.find(pointer_line(x + dx, y), from));
        drawn += drew != std::string::npos && s.compare(drew, 9, "; drew 0 ") != 0;
      }
      if (drawn == 4) return outline_ = true;
    }
    return false;
  }

  // The program's CPU milliseconds per event for a run of moves from (x0, y0), in window
  // coordinates; negative when the program did not see the run's last position.
  double run(int x0, int y0) {
    xdotool({"mousemove", "--window", window_, std::to_string(x0), std::to_string(y0)});
    if (!wait_for(pointer_line(x0, y0), 10.0)) return -1.0;
    const double before = cpu_ms(pid_);
    std::vector<std::string> args{"mousemove", "--window", window_};
    int x = x0, y = y0;
    for (int i = 1; i <= kMoves; ++i) {
      x = x0 + (i % 20) * 3, y = y0 + i / 20 * 4;
      if (i > 1)
        for (const std::string& a : {std::string("sleep"), std::string("0.01"), std::string("mousemove"),
                                     std::string("--window"), window_})
          args.push_back(a);
      args.push_back(std::to_string(x));
      args.push_back(std::to_string(y));
    }
    xdotool(args);
    if (!wait_for(pointer_line(x, y), 10.0)) return -1.0;
    return (cpu_ms(pid_) - before) / kMoves;
  }

 private:
  static std::string pointer_line(int x, int y) {
    return "pointer " + std::to_string(x) + "," + std::to_string(y) + ";";
  }
  // Polls the log (a benchmark may poll) until it holds `text` after what it held before.
  bool wait_for(const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const fs::path log = dir_.path / "cfg" / "logs" / "brevanto.log";
    while (std::chrono::steady_clock::now() < end) {
      const std::string s = read_all(log);
      if (s.find(text, seen_) != std::string::npos) {
        seen_ = s.size();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  brevanto::testing::ToolRun xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> command{std::string("/usr/bin/xdotool")};
    command.reserve(args.size() + 1);
    for (const std::string& a : args) command.push_back(a);
    return run_tool(command, {.errors = brevanto::testing::ToolErrors::Discarded,
                           .env = std::vector<std::string>{"DISPLAY=" + display()->display()}});
  }

  brevanto::testing::TempDir dir_;
  pid_t pid_ = 0;
  bool ok_ = false;
  std::string window_;
  std::size_t seen_ = 0;
  bool outline_ = false;
};

enum class Over { Canvas, Panel, Outline };

// One program runs at a time: the moves reach the window on top, and another program's
// window would take them while the one measured sat idle.
Program* program(bool gpu_road, bool outline) {
  static std::pair<bool, bool> running;
  static std::unique_ptr<Program> p;
  if (p && running != std::pair{gpu_road, outline}) p.reset();
  if (!p) p = std::make_unique<Program>(gpu_road);
  running = {gpu_road, outline};
  return p.get();
}

void BM_PointerMotion(benchmark::State& state, bool gpu_road, Over over) {
  if (display() == nullptr || display()->display().empty() || !fs::exists("/usr/bin/xdotool")) {
    state.SkipWithError("Xvfb or xdotool missing");
    return;
  }
  const bool over_canvas = over != Over::Panel;
  Program* p = program(gpu_road, over == Over::Outline);
  if (!p->ok()) {
    state.SkipWithError("the program did not open the document");
    return;
  }
  // Over the canvas left of the middle; over the empty part of the Layers panel.
  const int x0 = over_canvas ? kWidth * 2 / 5 : kWidth - 150, y0 = over_canvas ? kHeight / 2 : kHeight * 7 / 10;
  if (over == Over::Outline && !p->outline_painted() && !p->paint_outline(x0, y0)) {
    state.SkipWithError("the brush outline was never painted over the canvas");
    return;
  }
  for (auto _ : state) {
    const double ms = p->run(x0, y0);
    if (ms < 0.0) {
      state.SkipWithError("the program did not see the moves");
      return;
    }
    state.SetIterationTime(ms / 1000.0);
  }
}
BENCHMARK_CAPTURE(BM_PointerMotion, cpu_canvas, false, Over::Canvas)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PointerMotion, cpu_panel, false, Over::Panel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PointerMotion, cpu_outline, false, Over::Outline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PointerMotion, gpu_canvas, true, Over::Canvas)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PointerMotion, gpu_panel, true, Over::Panel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PointerMotion, gpu_outline, true, Over::Outline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* road : {"cpu", "gpu"}) {
    const std::string base = std::string("BM_PointerMotion/") + road;
    const double canvas = reporter.time(base + "_canvas/"), panel = reporter.time(base + "_panel/");
    const double outline = reporter.time(base + "_outline/");
    if (canvas > 0.0 && panel > 0.0)
      std::printf("%s road: %.2f ms CPU per motion event over the canvas, %.2f ms over a panel: %.2fx\n", road,
                  canvas, panel, canvas / panel);
    if (outline > 0.0 && panel > 0.0)
      std::printf("%s road: %.2f ms CPU per motion event with the painted brush outline: %.2fx the panel's\n", road,
                  outline, outline / panel);
  }
  benchmark::Shutdown();
  return 0;
}
