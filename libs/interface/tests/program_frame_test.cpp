// The built program under a virtual X server: its window shows the application's frame,
// the title-bar band and the options bar above, the status bar below and the empty document area between,
// each in its theme colour. The capture (xwd through ImageMagick) is the independent view
// of what the window shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"
#include "interface/theme/theme.hpp"

namespace brevanto {
namespace program_frame_test {

namespace fs = std::filesystem;

// The program under test (the sanitizer pass starts the sanitizer build of it).
const char* program() { return testing::program_under_test(BREVANTO_PROGRAM); }

struct Rgb {
  int r, g, b;
};

struct Region {
  const char* name;
  int x0, y0, x1, y1;  // window coordinates, half-open
  Rgb want;
};

// The program with a clean environment, stopped with SIGTERM (killed if it hangs).
struct Program {
  pid_t pid = 0;
  Program(const fs::path& home, const std::string& display) {
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                 "BREVANTO_CONFIG_DIR=" + (home / "cfg").string(),
                                 "BREVANTO_LOG=info", "DISPLAY=" + display};
    std::vector<char*> a{const_cast<char*>(program()), nullptr}, e;
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// The window's position on the root window from xwininfo's tree, e.g.
// `"Brevanto": ("brevanto" "brevanto")  1440x900+80+50  +80+50`.
std::optional<std::array<int, 4>> window_geometry(const std::string& display) {
  const auto r = testing::run_tool({"/usr/bin/xwininfo", "-root", "-tree", "-display", display});
  std::smatch m;
  static const std::regex line("\"Brevanto\": \\([^)]*\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)");
  if (!std::regex_search(r.out, m, line)) return std::nullopt;
  return std::array<int, 4>{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
}

// The pixels of the region that differ from the wanted colour by more than 2 in a channel.
std::size_t off_pixels(const std::vector<std::uint8_t>& shot, std::uint32_t stride,
                       std::array<int, 4> win, const Region& g) {
  std::size_t off = 0;
  for (int y = g.y0; y < g.y1; ++y)
    for (int x = g.x0; x < g.x1; ++x) {
      const std::size_t i = (std::size_t(win[1] + y) * stride + std::size_t(win[0] + x)) * 3;
      off += std::abs(shot[i] - g.want.r) > 2 || std::abs(shot[i + 1] - g.want.g) > 2 ||
             std::abs(shot[i + 2] - g.want.b) > 2;
    }
  return off;
}

// The brand mark's square at the title bar's left margin, the 6 points after it, and where
// the menu titles (File … Help) that follow end, with room to spare.
constexpr int kBrandMarkStart = 10;
constexpr int kMenuTitlesStart = 10 + 20 + 6;
constexpr int kMenuTitlesEnd = 656;
// The cluster at the title bar's right end (the workspace switcher, the search, appearance
// and Contact buttons and the margin) lies within this many points of it.
constexpr int kClusterRoom = 320;

// Starts the program with `home` as its home and data folder and checks the window's
// regions until a capture shows them, for at most 30 seconds.
void check_frame(const testing::VirtualX& x, const fs::path& home, Rgb canvas,
                 interface::ThemeKind theme) {
  Program p(home, x.display());
  ASSERT_GT(p.pid, 0);
  std::optional<std::array<int, 4>> win;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(win = window_geometry(x.display())) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(win.has_value());
  const int w = (*win)[2], h = (*win)[3];
  ASSERT_GE(w, 760);
  ASSERT_GE(h, 480);
  // The bands are drawn in the theme's window colour with its window border.
  const interface::Tokens tk = interface::Tokens::of(theme);
  const Rgb raised{tk.window.r, tk.window.g, tk.window.b};
  const Rgb border{tk.window_border.r, tk.window_border.g, tk.window_border.b};
  // The right dock with its icon rail takes the right edge between the bars: the dock
  // outermost in the Pro look (290 points and a 36-point rail), the rail outermost
  // otherwise (44 points and a 300-point dock).
  const int dock = tk.pro ? 290 + 36 : 44 + 300;
  const int rail_x = tk.pro ? w - dock : w - 44;
  // The tools bar takes the left edge: 40 points in the Pro look, 50 otherwise; the
  // options bar is 36 points high in the Pro look, 42 otherwise.
  const int tools = tk.pro ? 40 : 50;
  const int bar = tk.pro ? 36 : 42;
  // The status bar is 24 points high in the Pro look and 30 otherwise; without a document
  // its left end says so.
  const int status = tk.pro ? 24 : 30;
  // The title bar is 32 points high in the Pro look and 38 otherwise; "Brevanto" is centred
  // in it (within 60 points of its middle) while no document is open.
  const int title = tk.pro ? 32 : 38;
  const int middle = (10 + (w - 10)) / 2;
  const Region regions[] = {
      // The menu titles take the title bar's left part (checked below).
      {"title bar beside the menus", kMenuTitlesEnd, 0, middle - 60, title - 1, raised},
      {"title bar after the title", middle + 60, 0, w - kClusterRoom, title - 1, raised},
      {"title bar edge", 0, title - 1, w, title, border},
      // The options bar under it, in the window colour beyond the current tool's controls.
      {"options bar beyond its controls", w - 160, title, w, title + bar, raised},
      {"document area", tools, title + bar, w - dock - 4, h - status, canvas},
      // The rail's fill below its last button.
      {"icon rail", rail_x + 2, h - 60, rail_x + 34, h - status, raised},
      {"status bar edge", 0, h - status, w, h - status + 1, border},
      {"status bar beyond \"No document\"", 200, h - status + 1, w, h, raised},
  };
  // The frame is drawn from the second pass on; wait until a capture shows it.
  std::vector<std::size_t> off(std::size(regions));
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < end) {
    const auto shot = x.capture_root(home);
    ASSERT_TRUE(shot.has_value());
    shown = true;
    for (std::size_t i = 0; i < std::size(regions); ++i) {
      off[i] = off_pixels(*shot, x.width(), *win, regions[i]);
      shown = shown && off[i] == 0;
    }
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::size_t i = 0; i < std::size(regions); ++i)
    EXPECT_EQ(off[i], 0u) << regions[i].name << " in a " << w << " x " << h << " window";
  // The menu titles: grey text (light or dark with the theme) on the raised fill, and
  // nothing else.
  const auto shot = x.capture_root(home);
  ASSERT_TRUE(shot.has_value());
  std::size_t text = 0, other = 0, mark = 0;
  for (int y = 0; y < title - 1; ++y)
    for (int px = kBrandMarkStart; px < kMenuTitlesStart - 6; ++px) {
      const std::size_t i = (std::size_t((*win)[1] + y) * x.width() + std::size_t((*win)[0] + px)) * 3;
      const std::uint8_t* c = shot->data() + i;
      mark += std::abs(c[0] - raised.r) > 2 || std::abs(c[1] - raised.g) > 2 || std::abs(c[2] - raised.b) > 2;
    }
  EXPECT_GE(mark, 100u) << "no brand mark at the title bar's left end";
  for (int y = 0; y < title - 1; ++y)
    for (int px = kMenuTitlesStart; px < kMenuTitlesEnd; ++px) {
      const std::size_t i = (std::size_t((*win)[1] + y) * x.width() + std::size_t((*win)[0] + px)) * 3;
      const std::uint8_t* c = shot->data() + i;
      const bool is_raised = std::abs(c[0] - raised.r) <= 2 && std::abs(c[1] - raised.g) <= 2 &&
                             std::abs(c[2] - raised.b) <= 2;
      const bool grey = std::abs(c[0] - c[1]) <= 12 && std::abs(c[1] - c[2]) <= 12;
      text += !is_raised && grey;
      other += !is_raised && !grey;
    }
  EXPECT_GE(text, 300u) << "no menu titles in the title bar";
  EXPECT_EQ(other, 0u);
}

TEST(ProgramFrame, TheWindowShowsTitleBarDocumentAreaAndStatusBar) {
  if (!testing::VirtualX::available() || !fs::exists("/usr/bin/xwininfo"))
    GTEST_SKIP() << "Xvfb, xwd, convert or xwininfo missing";
  testing::VirtualX x(1600, 1000);
  if (x.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  struct Case {
    const char* prefs;  // the preferences file; null: none
    Rgb canvas;         // the empty document area
    interface::ThemeKind theme = interface::ThemeKind::ProMedium;  // the preference's default
  };
  // Every case turns off the start screen and the dots behind it, so that the empty
  // document area is its plain colour. The cases after the first choose the CPU canvas,
  // which is what this machine's start falls back to: without the fallback's notice over
  // the document area they need not wait the notice's seconds out. The first keeps the
  // default and waits for the notice to go.
  const Case cases[] = {
      {R"({"general": {"autoShowHomeScreen": false}, "interface": {"showCanvasDots": false}})", {0x28, 0x28, 0x28}},
      {R"({"general": {"autoShowHomeScreen": false},
           "interface": {"canvasColor": "lightGray", "showCanvasDots": false}, "performance": {"renderingMode": "cpu"}})",
       {0xB8, 0xB8, 0xB8}},
      {R"({"general": {"autoShowHomeScreen": false},
           "interface": {"canvasColor": "custom", "canvasCustomColor": "#3366cc", "showCanvasDots": false},
           "performance": {"renderingMode": "cpu"}})",
       {0x33, 0x66, 0xCC}},
      // The theme of the preferences, with its backdrop as the default canvas colour.
      {R"({"general": {"autoShowHomeScreen": false}, "interface": {"theme": "classic", "showCanvasDots": false},
           "performance": {"renderingMode": "cpu"}})",
       {0x80, 0x80, 0x80}, interface::ThemeKind::Classic},
      {R"({"general": {"autoShowHomeScreen": false}, "interface": {"theme": "breezeLight", "showCanvasDots": false},
           "performance": {"renderingMode": "cpu"}})",
       {0xDB, 0xDE, 0xE2}, interface::ThemeKind::BreezeLight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs != nullptr ? c.prefs : "no preferences");
    testing::TempDir dir;
    if (c.prefs != nullptr) {
      fs::create_directories(dir.path / "cfg");
      std::FILE* f = std::fopen((dir.path / "cfg" / "preferences.json").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(c.prefs, f);
      std::fclose(f);
    }
    check_frame(x, dir.path, c.canvas, c.theme);
    // The log holds the start-up's lines and, for a start that draws its frame, no
    // warning or error.
    std::ifstream log(dir.path / "cfg" / "logs" / "brevanto.log");
    ASSERT_TRUE(log.is_open());
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
      EXPECT_EQ(line.find("WARN"), std::string::npos) << line;
      EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    }
    EXPECT_GT(lines, 0);
  }
}

}  // namespace program_frame_test
}  // namespace brevanto

