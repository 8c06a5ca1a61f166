// The built program under a virtual X server: its window shows the application's frame,
// the title-bar band and the options bar above, the status bar below and the empty document area between,
// each in its theme colour. The capture (the X server's own pixels) is the independent view
// of what the window shows. The program is started and watched with the end-to-end
// sessions' harness, whose waits block on what each stands for: the window mapped, a frame
// drawn, the process's end.
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_frame_test {

namespace fs = std::filesystem;
using program_session_test::FrameWatch;
using program_session_test::read_file;
using program_session_test::UserSession;
using program_session_test::WindowGeometry;

// How long a wait of this test goes on before it gives up: a bound on a hang (a window
// that never maps, a frame that never shows, a program that does not end), not a timing
// assertion. It is generous for a machine loaded far past its cores, and the harness's
// waits stretch it further while the program still makes progress (wait_on_program_log).
constexpr double kHangBound = 120;

struct Rgb {
  int r, g, b;
};

struct Region {
  const char* name;
  int x0, y0, x1, y1;  // window coordinates, half-open
  Rgb want;
};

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

// Starts the program with `home` as its home and data folder, waits for its window and
// then for the frame that shows its regions, the brand mark and the menu titles (looked at
// again at each frame the program draws), checks them, and stops the program with SIGTERM.
void check_frame(const testing::VirtualX& x, const fs::path& home, Rgb canvas,
                 interface::ThemeKind theme) {
  UserSession p(x, home, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> window = p.window(kHangBound);
  ASSERT_TRUE(window.has_value()) << "no window\n" << p.log() << read_file(p.stderr_path());
  // Where the window stands on the screen and its size.
  const WindowGeometry g = p.geometry(std::to_string(*window));
  ASSERT_TRUE(g.x >= 0 && g.y >= 0 && g.x + g.width <= int(x.width()) && g.y + g.height <= int(x.height()))
      << "the window is not within the screen: " << g.out;
  const std::array<int, 4> win{g.x, g.y, g.width, g.height};
  const int w = win[2], h = win[3];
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
  // The frame is drawn from the second pass on (the first case's also waits for the
  // fallback's notice over the document area to go): each capture is judged whole, and one
  // that does not show all of it waits for the program's next frame (the X server's damage
  // events) before the next capture.
  FrameWatch frames(p.display(), *window);
  std::vector<std::size_t> off(std::size(regions));
  std::size_t text = 0, other = 0, mark = 0;
  bool captured = true;
  const auto judge = [&] {
    const auto shot = x.capture_root(home);
    if (!shot) {
      captured = false;
      return true;  // nothing more to wait for
    }
    bool shown = true;
    for (std::size_t i = 0; i < std::size(regions); ++i) {
      off[i] = off_pixels(*shot, x.width(), win, regions[i]);
      shown = shown && off[i] == 0;
    }
    // The brand mark, and the menu titles: grey text (light or dark with the theme) on the
    // raised fill, and nothing else.
    text = other = mark = 0;
    for (int y = 0; y < title - 1; ++y)
      for (int px = kBrandMarkStart; px < kMenuTitlesStart - 6; ++px) {
        const std::size_t i = (std::size_t(win[1] + y) * x.width() + std::size_t(win[0] + px)) * 3;
        const std::uint8_t* c = shot->data() + i;
        mark += std::abs(c[0] - raised.r) > 2 || std::abs(c[1] - raised.g) > 2 || std::abs(c[2] - raised.b) > 2;
      }
    for (int y = 0; y < title - 1; ++y)
      for (int px = kMenuTitlesStart; px < kMenuTitlesEnd; ++px) {
        const std::size_t i = (std::size_t(win[1] + y) * x.width() + std::size_t(win[0] + px)) * 3;
        const std::uint8_t* c = shot->data() + i;
        const bool is_raised = std::abs(c[0] - raised.r) <= 2 && std::abs(c[1] - raised.g) <= 2 &&
                               std::abs(c[2] - raised.b) <= 2;
        const bool grey = std::abs(c[0] - c[1]) <= 12 && std::abs(c[1] - c[2]) <= 12;
        text += !is_raised && grey;
        other += !is_raised && !grey;
      }
    shown = shown && mark >= 100 && text >= 300 && other == 0;
    // Until the next frame, or a second at most: the harness's wait looks at its bound and
    // at the program's progress in between.
    if (!shown) (void)frames.next(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    return shown;
  };
  (void)p.poll_until(judge, kHangBound, std::chrono::milliseconds(1));
  ASSERT_TRUE(captured) << "the screen could not be captured";
  for (std::size_t i = 0; i < std::size(regions); ++i)
    EXPECT_EQ(off[i], 0u) << regions[i].name << " in a " << w << " x " << h << " window";
  EXPECT_GE(mark, 100u) << "no brand mark at the title bar's left end";
  EXPECT_GE(text, 300u) << "no menu titles in the title bar";
  EXPECT_EQ(other, 0u);
  // Stopped as a desktop session stops it at logout; it ends normally, its log written.
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait_exit(kHangBound), std::optional<int>(0));
}

TEST(ProgramFrame, TheWindowShowsTitleBarDocumentAreaAndStatusBar) {
  if (!testing::VirtualX::available() || !fs::exists("/usr/bin/xdotool"))
    BREVANTO_TOOL_MISSING() << "Xvfb or xdotool missing";
  testing::VirtualX x(1600, 1000);
  if (x.display().empty()) BREVANTO_TOOL_MISSING() << "Xvfb did not start";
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

