// The built program run as a user runs it: its command line, standard error and exit
// status, its data folder and log files, and under a virtual X server its window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/testing/bound_child.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"

namespace brevanto {
namespace program_test {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolErrors;
using testing::ToolSetup;

// The program under test (the sanitizer pass starts the sanitizer build of it).
const char* program() { return testing::program_under_test(BREVANTO_PROGRAM); }

// A clean environment: only what the program needs, plus `extra`.
std::vector<std::string> clean_env(const fs::path& data, std::vector<std::string> extra = {}) {
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + data.string(),
                               "BREVANTO_CONFIG_DIR=" + (data / "cfg").string()};
  if (const char* d = std::getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + d);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProgramCommandLine, ErrorsVersionAndExitStatus) {
  testing::TempDir dir;
  const std::string version_line = [] {
    const auto r = run_tool({program(), "--version"});
    return r.out;
  }();
  ASSERT_TRUE(version_line.starts_with("brevanto 0.")) << version_line;
  ASSERT_TRUE(version_line.ends_with("\n"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string output;  // standard output and error together
    int status;
  };
  const std::string bad = "` is not a valid port (expected a number from 0 to 65535)\n";
  const Case cases[] = {
      {{"--version"}, {}, version_line, 0},
      {{"--version", "--control", "x"}, {}, version_line, 0},
      {{"--control", "x", "--version"}, {}, version_line, 0},
      {{"--control"}, {}, "brevanto: --control: missing port value (expected `--control <port>`)\n", 2},
      {{"--control", "70000"}, {}, "brevanto: --control: `70000" + bad, 2},
      {{"--control", "-1", "--control", ""}, {},
       "brevanto: --control: `-1" + bad + "brevanto: --control: `" + bad, 2},
      {{"--control", "9000"}, {"BREVANTO_CONTROL_PORT=abc"},
       "brevanto: BREVANTO_CONTROL_PORT: `abc" + bad, 2},
      {{"--control-token", "a\xff", "--control", "1"}, {},
       "brevanto: --control-token: value is not valid Unicode (`a\xEF\xBF\xBD`)\n", 2},
      {{"--control", "0", "--control-token", std::string(64, 'a'), "--automation-read-root",
        (dir.path / "missing").string()},
       {},
       // The workspace's own text: the root is opened as a folder handle.
       "brevanto: using supplied control token\nbrevanto: cannot configure automation "
       "workspace: I/O: cannot open automation read root `" + (dir.path / "missing").string() +
           "`: No such file or directory\n",
       2},
      {{"--control", "0", "--control-token", ""}, {},
       "brevanto: cannot configure control authentication: control token must contain exactly 64 "
       "hexadecimal characters\n", 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ToolSetup setup{.errors = ToolErrors::WithOutput, .env = clean_env(dir.path, c.env)};
    // The log filter keeps the program's own info lines off standard error here.
    setup.env->push_back("BREVANTO_LOG=off");
    const auto r = run_tool(argv, setup);
    EXPECT_EQ(r.out, c.output) << argv.back();
    EXPECT_EQ(r.status, c.status) << argv.back();
    // Nothing that ends at the command line touches the data folder; control set-up comes
    // after the log file opened.
    const bool control_setup = std::find(c.args.begin(), c.args.end(), "--control-token") !=
                                   c.args.end() && c.args.size() >= 4 && c.args[1] == "0";
    EXPECT_EQ(fs::exists(dir.path / "cfg"), control_setup) << argv.back();
    fs::remove_all(dir.path / "cfg");
  }
}

TEST(ProgramCommandLine, HelpPrintsTheUsageAndEndsWithSuccess) {
  testing::TempDir dir;
  ToolSetup setup{.errors = ToolErrors::Discarded, .env = clean_env(dir.path)};
  const auto r = run_tool({program(), "--help", "--control", "x", "a.png"}, setup);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Usage: brevanto [option ...] [file ...]\n")) << r.out;
  EXPECT_NE(r.out.find("\n  --safe-gpu "), std::string::npos) << r.out;
  // Nothing is opened, no data folder made.
  EXPECT_FALSE(fs::exists(dir.path / "cfg"));
}

TEST(ProgramDataFolder, PortableFolderBesideTheProgramAndItsNote) {
  testing::TempDir dir;
  const fs::path bin = dir.path / "bin";
  fs::create_directories(bin);
  fs::copy_file(program(), bin / "brevanto");
  std::ofstream(bin / "portable.txt") << "";
  // Control set-up fails right after the data folder and the log file: a quick way out.
  const std::vector<std::string> argv{(bin / "brevanto").string(), "--control", "0",
                                      "--control-token", ""};
  const std::string refused =
      "brevanto: cannot configure control authentication: control token must contain exactly 64 "
      "hexadecimal characters\n";
  {
    const auto r = run_tool(argv, {.errors = ToolErrors::WithOutput,
                                   .env = std::vector<std::string>{"BREVANTO_LOG=off"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, refused);
    EXPECT_TRUE(fs::is_regular_file(bin / "BrevantoData" / "logs" / "brevanto.log"));
    const std::string log = read_file(bin / "BrevantoData" / "logs" / "brevanto.log");
    EXPECT_EQ(log, "");  // the filter let nothing through
  }
  // The portable folder blocked and no home folder: the note on standard error although
  // the filter is off, and no data folder at all.
  fs::remove_all(bin / "BrevantoData");
  std::ofstream(bin / "BrevantoData") << "";
  const auto r = run_tool(argv, {.errors = ToolErrors::WithOutput,
                                 .env = std::vector<std::string>{"BREVANTO_LOG=off"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "brevanto: portable mode (" + (bin / "portable.txt").string() + " found) but " +
                       (bin / "BrevantoData").string() +
                       " isn't writable (Not a directory); settings are kept in nowhere (no user "
                       "folder found) instead\n" + refused);
  // With the default filter the folder's info line appears too.
  const auto info = run_tool(argv, {.errors = ToolErrors::WithOutput,
                                    .env = std::vector<std::string>{}});
  EXPECT_NE(info.out.find("INFO  [main] brevanto::app_dirs: settings directory (Platform): None\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("WARN  [main] brevanto::app_dirs: portable mode ("), std::string::npos);
}

TEST(ProgramWindowSystem, NoDisplayEndsWithAnErrorAndLeavesNoMarker) {
  testing::TempDir dir;
  const auto r = run_tool({program()},
                          {.errors = ToolErrors::WithOutput,
                           .env = std::vector<std::string>{
                               "PATH=/usr/bin:/bin", "BREVANTO_LOG=off",
                               "BREVANTO_CONFIG_DIR=" + (dir.path / "cfg").string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: "), std::string::npos) << r.out;
  // Not a GPU failure: no relaunch, and the marker of this start is gone.
  EXPECT_EQ(r.out.find("--safe-gpu"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path / "cfg" / "gpu-starting.json"));
  EXPECT_TRUE(fs::exists(dir.path / "cfg" / "logs" / "brevanto.log"));
}

TEST(ProgramControlToken, PrintedOnStandardErrorOnlyAndNeverLogged) {
  testing::TempDir dir;
  const fs::path token_file = dir.path / "token";
  struct Case {
    std::vector<std::string> args, env;
    std::string line;  // the token line; "*" stands for a generated token
  };
  const Case cases[] = {
      {{"--control", "0"}, {}, "brevanto: control token: *"},
      {{"--control", "0"}, {"BREVANTO_CONTROL_TOKEN=" + std::string(64, 'e')},
       "brevanto: using supplied control token"},
      {{"--control", "0", "--control-token-file", token_file.string()}, {},
       "brevanto: control token file: " + token_file.string()},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // No display: the program ends right after control set-up with the window error.
    std::vector<std::string> env{"PATH=/usr/bin:/bin",
                                 "BREVANTO_CONFIG_DIR=" + (dir.path / "cfg").string(),
                                 "BREVANTO_LOG=trace"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const auto r = run_tool(argv, {.errors = ToolErrors::WithOutput, .env = env});
    EXPECT_EQ(r.status, 1) << r.out;
    std::string token;
    if (c.line.ends_with("*")) {
      const std::string prefix = c.line.substr(0, c.line.size() - 1);
      const std::size_t at = r.out.find(prefix);
      ASSERT_NE(at, std::string::npos) << r.out;
      token = r.out.substr(at + prefix.size(), r.out.find('\n', at) - at - prefix.size());
      EXPECT_EQ(token.size(), 64u);
    } else {
      EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
      token = c.env.empty() ? read_file(token_file) : std::string(64, 'e');
      while (!token.empty() && token.back() == '\n') token.pop_back();
      EXPECT_FALSE(token.empty());
    }
    const std::string log = read_file(dir.path / "cfg" / "logs" / "brevanto.log");
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find(token), std::string::npos) << log;
    // Standard error carries the token only where the generated-token line names it.
    const std::size_t first = r.out.find(token);
    if (first != std::string::npos) {
      EXPECT_EQ(r.out.find(token, first + 1), std::string::npos);
    }
    if (!c.line.ends_with("*")) {
      EXPECT_EQ(first, std::string::npos) << r.out;
    }
  }
}

// A program started in the background, stopped by SIGTERM (which the window turns into
// an ordinary close) or killed when the test goes.
struct Running {
  pid_t pid = 0;
  Running(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const fs::path& err_file) {
    // Bound to the test's thread: a test killed before its stop or destructor runs (by
    // ctest's timeout) takes the program with it.
    testing::ChildSetup setup;
    setup.out = testing::ChildStream::null_out();
    setup.err = testing::ChildStream::write_to(err_file.string(), O_WRONLY | O_CREAT | O_TRUNC);
    setup.env = &env;
    int error = 0;
    pid = testing::spawn_bound_child(argv, setup, error);
    if (pid < 0) pid = 0;
  }
  // The exit status after SIGTERM; -1 when it did not end normally.
  int stop() {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Running() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

template <class F>
bool wait_for(F&& done, double seconds = 30.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}


// xwininfo's report of the program's window, found by its class: its title follows the
// active document ("… — Brevanto"), so it is not found by name once a document is open.
testing::ToolRun program_window_info(const std::string& display) {
  const auto found = run_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "Brevanto"},
                              {.errors = testing::ToolErrors::Discarded,
                               .env = std::vector<std::string>{"DISPLAY=" + display}});
  const std::string id = found.out.substr(0, found.out.find('\n'));
  if (found.status != 0 || id.empty()) return run_tool({"/usr/bin/xwininfo", "-name", "Brevanto", "-display", display});
  return run_tool({"/usr/bin/xwininfo", "-id", id, "-display", display});
}

class ProgramWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testing::VirtualX::available()) x_ = new testing::VirtualX(1600, 1000);
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    if (x_ == nullptr || x_->display().empty()) BREVANTO_TOOL_MISSING() << "Xvfb, xwd or convert missing";
  }
  // The top 30 rows of the program's window (its menu bar) from a capture of the root, RGB;
  // nothing when the window or a tool is missing. The rows hold the menu titles' text, so
  // the capture is not plain either.
  static std::optional<std::vector<std::uint8_t>> menu_bar_pixels(const fs::path& dir) {
    if (!fs::exists("/usr/bin/xwininfo")) return std::nullopt;
    const auto info = program_window_info(x_->display());
    const auto number = [&](const std::string& key) {
      const std::size_t at = info.out.find(key);
      return at == std::string::npos ? -1 : std::atoi(info.out.c_str() + at + key.size());
    };
    const int left = number("Absolute upper-left X:"), top = number("Absolute upper-left Y:");
    const int width = number("Width:");
    const std::uint32_t w = x_->width(), h = x_->height();
    if (left < 0 || top < 0 || width <= 0 || std::uint32_t(left + width) > w || std::uint32_t(top + 30) > h) {
      ADD_FAILURE() << info.out;
      return std::nullopt;
    }
    // Three captures in a row that agree: the window has settled (a loaded machine can take
    // more than one capture's interval to draw the frame after a document opened).
    std::optional<std::vector<std::uint8_t>> last;
    int agreeing = 0;
    for (int attempt = 0; attempt < 30; ++attempt) {
      const auto shot = x_->capture_root(dir);
      if (!shot) {
        ADD_FAILURE() << "no capture of the root";
        return std::nullopt;
      }
      std::vector<std::uint8_t> strip;
      for (int y = top; y < top + 30; ++y) {
        const auto row = shot->begin() + (std::ptrdiff_t(y) * w + left) * 3;
        strip.insert(strip.end(), row, row + std::ptrdiff_t(width) * 3);
      }
      const bool plain = std::adjacent_find(strip.begin(), strip.end(), std::not_equal_to<>()) == strip.end();
      agreeing = !plain && last && *last == strip ? agreeing + 1 : 0;
      if (agreeing == 2) return strip;
      last = plain ? std::nullopt : std::optional(std::move(strip));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
  }
  static testing::VirtualX* x_;
};
testing::VirtualX* ProgramWindow::x_ = nullptr;

TEST_F(ProgramWindow, OpensTheTitledWindowDrawsAndRemovesTheMarker) {
  testing::TempDir dir;
  const fs::path cfg = dir.path / "cfg";
  // A log left by an earlier start moves aside.
  fs::create_directories(cfg / "logs");
  std::ofstream(cfg / "logs" / "brevanto.log") << "earlier\n";
  Running p({program()}, clean_env(dir.path), dir.path / "err.txt");
  ASSERT_GT(p.pid, 0) << "could not start " << program();
  // The marker is written before the window and gone by the third frame.
  EXPECT_TRUE(wait_for([&] { return fs::exists(cfg / "logs" / "brevanto.1.log"); }));
  EXPECT_TRUE(wait_for([&] {
    return fs::exists(cfg / "logs" / "brevanto.log") && !fs::exists(cfg / "gpu-starting.json") &&
           read_file(cfg / "logs" / "brevanto.log").find("GPU startup: Plan") != std::string::npos;
  }));
  EXPECT_EQ(read_file(cfg / "logs" / "brevanto.1.log"), "earlier\n");

  if (fs::exists("/usr/bin/xwininfo")) {
    const auto tree = run_tool({"/usr/bin/xwininfo", "-root", "-tree", "-display", x_->display()});
    EXPECT_NE(tree.out.find("\"Brevanto\": (\"brevanto\""), std::string::npos) << tree.out;
  }
  const auto shot = x_->capture_root(dir.path);
  ASSERT_TRUE(shot.has_value());
  // The window's clear colour differs from the empty root; not every pixel is the same.
  std::size_t differing = 0;
  for (std::size_t i = 3; i < shot->size(); i += 3)
    differing += (*shot)[i] != (*shot)[0] || (*shot)[i + 1] != (*shot)[1] ||
                 (*shot)[i + 2] != (*shot)[2];
  EXPECT_GT(differing, std::size_t{1440} * 900 / 2);
  // A sanitizer report or an error on the way out shows on standard error.
  EXPECT_EQ(p.stop(), 0) << read_file(dir.path / "err.txt");

  const std::string log = read_file(cfg / "logs" / "brevanto.log");
  EXPECT_NE(log.find("INFO  [main] brevanto::app_dirs: settings directory (Override): Some(\"" +
                     cfg.string() + "\")"),
            std::string::npos)
      << log;
}

TEST_F(ProgramWindow, GpuFailureRelaunchesOnceInSafeModeAndASecondFailureReports) {
  testing::TempDir dir;
  const fs::path cfg = dir.path / "cfg";
  // The backend override names a back end this build cannot serve: the window's GPU set-up
  // fails before the window exists, and the program starts itself again without it.
  {
    Running p({program(), "keep.png"},
              clean_env(dir.path, {"BREVANTO_GPU_BACKEND=vulkan", "BREVANTO_CONTROL_TOKEN=t0k"}),
              dir.path / "err1.txt");
    // Without a started program, waitpid(0) would wait for any child of the test (its Xvfb).
    ASSERT_GT(p.pid, 0) << "could not start " << program();
    int status = 0;
    ASSERT_EQ(::waitpid(p.pid, &status, 0), p.pid);
    p.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)))
        << "\n" << read_file(dir.path / "err1.txt") << read_file(cfg / "logs" / "brevanto.log");
  }
  // The relaunched process: same arguments plus --safe-gpu, the failure in its environment.
  pid_t child = 0;
  ASSERT_TRUE(wait_for([&] {
    const auto r = run_tool({"/usr/bin/pgrep", "-f", "-n", std::string(program()) +
                                                            " keep.png --safe-gpu"});
    child = r.status == 0 ? static_cast<pid_t>(std::atoi(r.out.c_str())) : 0;
    return child > 0;
  }));
  const std::string environ_text = read_file("/proc/" + std::to_string(child) + "/environ");
  EXPECT_NE(environ_text.find("BREVANTO_GPU_STARTUP_FAILURE=no graphics adapter found for the "
                              "backend `vulkan`"),
            std::string::npos);
  EXPECT_EQ(environ_text.find("BREVANTO_GPU_BACKEND="), std::string::npos);
  EXPECT_EQ(environ_text.find("BREVANTO_CONTROL_TOKEN"), std::string::npos);
  EXPECT_TRUE(wait_for([&] {
    return read_file(cfg / "logs" / "brevanto.log").find("reason: Some(\"--safe-gpu: CPU renderer "
                                                         "for this launch\")") != std::string::npos &&
           !fs::exists(cfg / "gpu-starting.json");
  }));
  ::kill(child, SIGTERM);
  EXPECT_TRUE(wait_for([&] { return ::kill(child, 0) != 0; }));

  // A failure that stays in safe mode too: Mesa offers no OpenGL 4.5 with this override.
  const auto r = run_tool({program(), "--safe-gpu"},
                          {.errors = ToolErrors::WithOutput,
                           .env = clean_env(dir.path, {"MESA_GL_VERSION_OVERRIDE=3.3",
                                                       "BREVANTO_LOG=off"})});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("Error: ")) << r.out;
  EXPECT_FALSE(fs::exists(cfg / "gpu-starting.json"));
}

// The start-up check deletes a saved window state with an absurd interface zoom, the
// window opens at its default size, both files named on the command line open, and SIGHUP
// quits through the window's quit request with status 0.
TEST_F(ProgramWindow, AbsurdSavedStateGoesFilesOpenAndHangUpQuits) {
  testing::TempDir dir;
  const fs::path cfg = dir.path / "cfg";
  fs::create_directories(cfg);
  const fs::path state = cfg / "interface_memory.json";
  std::ofstream(state) << R"({"brevanto_ui":{"options":{"zoom_factor":50.0}}})";
  const fs::path a = dir.path / "first.png", b = dir.path / "second.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "8x6", "xc:red", a.string()}).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "5x4", "xc:blue", b.string()}).status, 0);
  Running p({program(), a.string(), b.string()}, clean_env(dir.path), dir.path / "err.txt");
  ASSERT_GT(p.pid, 0);
  const fs::path log = cfg / "logs" / "brevanto.log";
  EXPECT_TRUE(wait_for([&] {
    const std::string text = read_file(log);
    // The two open as background jobs: either may land first.
    return text.find("opened " + a.string() + " as document ") != std::string::npos &&
           text.find("opened " + b.string() + " as document ") != std::string::npos &&
           text.find(" of 2") != std::string::npos;
  })) << read_file(log);
  EXPECT_FALSE(fs::exists(state));
  EXPECT_NE(read_file(log).find("WARN  [main] brevanto::ui_state: ignoring saved window layout " +
                                state.string() + ": brevanto_ui: brevanto_ui: zoom factor 50"),
            std::string::npos)
      << read_file(log);
  if (fs::exists("/usr/bin/xwininfo")) {
    const auto info = program_window_info(x_->display());
    EXPECT_NE(info.out.find("Width: 1440\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 900\n"), std::string::npos) << info.out;
  }
  // The window opens as a start without any saved state draws it (below): the same menu
  // bar pixels.
  // Taken once the menu bar has stayed the same for 300 ms: on a busy machine the opened
  // documents' first frames may still be coming.
  std::optional<std::vector<std::uint8_t>> kept_out;
  auto kept_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_for([&] {
    std::optional<std::vector<std::uint8_t>> now = menu_bar_pixels(dir.path);
    if (!now) return false;
    if (!kept_out || *now != *kept_out) {
      kept_out = std::move(now);
      kept_since = std::chrono::steady_clock::now();
      return false;
    }
    return std::chrono::steady_clock::now() - kept_since >= std::chrono::milliseconds(300);
  }, 60));
  ::kill(p.pid, SIGHUP);
  int status = 0;
  ASSERT_EQ(::waitpid(p.pid, &status, 0), p.pid);
  p.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir.path / "err.txt");
  EXPECT_NE(read_file(log).find("quit requested by signal 1"), std::string::npos);
  // The first display reading: the virtual server's one monitor, without a profile.
  EXPECT_NE(read_file(log).find("brevanto::monitor_profile: display "), std::string::npos);
  EXPECT_NE(read_file(log).find(" at 0,0 1600x1000, no ICC profile"), std::string::npos)
      << read_file(log);

  // The reference: the same files in a fresh data folder, no saved state at all.
  testing::TempDir fresh;
  Running q({program(), a.string(), b.string()}, clean_env(fresh.path), fresh.path / "err.txt");
  ASSERT_GT(q.pid, 0);
  const fs::path fresh_log = fresh.path / "cfg" / "logs" / "brevanto.log";
  ASSERT_TRUE(wait_for([&] {
    const std::string text = read_file(fresh_log);
    return text.find("opened " + a.string() + " as document ") != std::string::npos &&
           text.find("opened " + b.string() + " as document ") != std::string::npos;
  })) << read_file(fresh_log);
  // Compared until they agree: the fresh start may still be drawing its documents' first
  // frames (given up after a minute, a hang).
  EXPECT_TRUE(wait_for([&] {
    const std::optional<std::vector<std::uint8_t>> reference = menu_bar_pixels(fresh.path);
    return reference && *kept_out == *reference;
  }, 60));
  ::kill(q.pid, SIGHUP);
  ASSERT_EQ(::waitpid(q.pid, &status, 0), q.pid);
  q.pid = 0;
}

}  // namespace program_test
}  // namespace brevanto
