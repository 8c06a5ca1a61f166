// The program as a user meets it: the built `brevanto` binary started under a virtual X
// server with files named on its command line and a data folder of its own, driven with
// real X events (xdotool), closed the way a window manager closes a window, and judged by
// what it tells the user (its window, its log) and by its exit status.
//
// UserSession is the harness every interface feature extends: start the program, wait
// for what it logs, find its window, send it input, ask it to close.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "base/json.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/color/color_state.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/session/session.hpp"
#include "format/store/reader.hpp"
#include "interface/canvas/cursors.hpp"
#include "interface/canvas/view_xform.hpp"
#include "interface/icons/icons.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/channel_view/channel_view.hpp"
#include "interface/theme/theme.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "psd/tests/psd_fixture.hpp"
#include "vector/shape_render.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/gamut/gamut.hpp"
#include "engine/commands/color/soft_proof.hpp"
#include "engine/tests/lcms_tables.hpp"
#include "cms/cmyk_engine.hpp"
#include "color/convert.hpp"
#include "cms/icc/write.hpp"
// After GoogleTest and the project's headers: Xlib's macros (Bool, Status, None) must not
// reach them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/virtual_x.hpp"

namespace brevanto {
namespace program_session_test {

namespace fs = std::filesystem;
using testing::run_tool;

const char* program() { return testing::program_under_test(BREVANTO_PROGRAM); }

std::string read_file(const fs::path& p) { return testing::read_file_bytes(p); }

// A polling loop of n attempts: it goes on until n attempts are made and at least n × 0.2 s
// have passed, so a loaded machine gets time enough however little an attempt costs.
class Tries {
 public:
  explicit Tries(int n)
      : n_(n), until_(std::chrono::steady_clock::now() + std::chrono::milliseconds(200) * n) {}
  bool more() const { return i_ < n_ || std::chrono::steady_clock::now() < until_; }
  void next() { ++i_; }
  operator int() const { return i_; }

 private:
  int n_, i_ = 0;
  std::chrono::steady_clock::time_point until_;
};

template <class F>
bool wait_for(F&& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Everything a session needs beyond the virtual X server: xdotool for input and the
// tools that make the fixtures.
bool tools_available() {
  for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/convert", "/usr/bin/zip", "/usr/bin/rsvg-convert"})
    if (!fs::exists(tool)) return false;
  return testing::VirtualX::available();
}

// The running program with `home` as its home and its data folder below it; killed when
// the session goes if it is still running.
class UserSession {
 public:
  // `programs`, when given, is searched for programs before the system's folders (the
  // tests' stand-ins for desktop tools).
  // `extra_env` is added to its environment; `log` is the log filter the program runs with.
  UserSession(const testing::VirtualX& x, fs::path home, const std::vector<std::string>& args,
              const fs::path& programs = {}, const std::vector<std::string>& extra_env = {},
              const std::string& log = "info")
      : display_(x.display()), home_(std::move(home)) {
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string path = (programs.empty() ? "" : programs.string() + ":") + "/usr/bin:/bin";
    std::vector<std::string> env{"PATH=" + path, "HOME=" + home_.string(),
                                 "BREVANTO_CONFIG_DIR=" + (home_ / "cfg").string(),
                                 "BREVANTO_LOG=" + log, "DISPLAY=" + display_};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    // The software renderer's compiled shaders, kept where the test command says, so that
    // each session does not compile them again (the sessions' homes start empty).
    if (const char* cache = std::getenv("MESA_SHADER_CACHE_DIR"))
      env.push_back(std::string("MESA_SHADER_CACHE_DIR=") + cache);
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, home_.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~UserSession() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  bool started() const { return pid_ > 0; }
  fs::path stderr_path() const { return home_ / "stderr.txt"; }
  std::string log() const { return read_file(home_ / "cfg" / "logs" / "brevanto.log"); }
  // Waits until the log holds every one of `lines` (as parts of lines).
  bool wait_log(const std::vector<std::string>& lines, double seconds = 60) const {
    return wait_for([&] {
      const std::string text = log();
      for (const auto& l : lines)
        if (text.find(l) == std::string::npos) return false;
      return true;
    }, seconds);
  }

  // The program's main window, found by its class as the desktop finds it.
  std::optional<::Window> window(double seconds = 60) const {
    std::optional<::Window> found;
    wait_for([&] {
      const auto r = xdotool({"search", "--onlyvisible", "--class", "Brevanto"});
      if (r.status != 0 || r.out.empty()) return false;
      found = static_cast<::Window>(std::stoul(r.out.substr(0, r.out.find('\n'))));
      return true;
    }, seconds);
    return found;
  }

  // xdotool with the session's display.
  testing::ToolRun xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return run_tool(args, {.errors = testing::ToolErrors::Discarded,
                           .env = std::vector<std::string>{"DISPLAY=" + display_}});
  }

  // What a window manager sends when the user closes the window: a WM_PROTOCOLS client
  // message carrying WM_DELETE_WINDOW.
  bool close_request(::Window w) const {
    Display* d = XOpenDisplay(display_.c_str());
    if (d == nullptr) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
    XCloseDisplay(d);
    return sent != 0;
  }

  // The exit status once the program ended by itself; nothing when it is still running
  // after `seconds` or did not exit normally.
  std::optional<int> wait_exit(double seconds = 60) {
    int status = 0;
    const bool ended = wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) return std::nullopt;
    pid_ = 0;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Sends the program a signal (a desktop session's SIGTERM at logout).
  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  const std::string& display() const { return display_; }

 private:
  std::string display_;
  fs::path home_;
  pid_t pid_ = 0;
};

// The rows of a menu as the program logged them when the menu's layout settled: label and
// rectangle in window points, from the opening at or after log offset `from`.
struct LoggedRow {
  std::string label;
  int x = 0, y = 0, w = 0, h = 0;
  bool enabled = true;
};
std::vector<LoggedRow> logged_rows(const std::string& log, const std::string& menu, std::size_t from = 0) {
  std::vector<LoggedRow> rows;
  const std::string key = "brevanto_ui::menus: menu \"" + menu + "\" row \"";
  for (std::size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
    const std::size_t label_at = at + key.size();
    const std::size_t label_end = log.find("\" at ", label_at);
    const std::size_t line_end = log.find('\n', label_at);
    if (label_end == std::string::npos || label_end > line_end) continue;
    LoggedRow r;
    r.label = log.substr(label_at, label_end - label_at);
    float x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(log.c_str() + label_end + 5, "%f,%f %fx%f", &x, &y, &w, &h) != 4) continue;
    r.x = int(x), r.y = int(y), r.w = int(w), r.h = int(h);
    r.enabled = log.substr(label_end, line_end - label_end).find(" disabled") == std::string::npos;
    // A second settled layout of the same opening does not occur; a new opening starts over.
    if (!rows.empty() && rows.front().label == r.label && rows.front().y == r.y) rows.clear();
    rows.push_back(r);
  }
  return rows;
}

// The window's WM_CLASS as (instance, class).
std::optional<std::pair<std::string, std::string>> window_class(const std::string& display, ::Window w) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return std::nullopt;
  XClassHint hint{nullptr, nullptr};
  std::optional<std::pair<std::string, std::string>> out;
  if (XGetClassHint(d, w, &hint) != 0) {
    out.emplace(hint.res_name != nullptr ? hint.res_name : "", hint.res_class != nullptr ? hint.res_class : "");
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  XCloseDisplay(d);
  return out;
}

// The window's icon (_NET_WM_ICON): width, height and the pixels as RGBA bytes.
struct Icon {
  unsigned long width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
std::optional<Icon> window_icon(const std::string& display, ::Window w) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Icon> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1L << 24, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data != nullptr && format == 32 && items >= 2) {
    // Format-32 properties come back as one long per item, each pixel 0xAARRGGBB.
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    Icon icon{v[0], v[1], {}};
    if (items == 2 + icon.width * icon.height) {
      for (unsigned long i = 0; i < icon.width * icon.height; ++i) {
        const unsigned long p = v[2 + i];
        icon.rgba.insert(icon.rgba.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p),
                                           std::uint8_t(p >> 24)});
      }
      out = std::move(icon);
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return out;
}

// Fixtures made by independent writers: ImageMagick's PNG and JPEG, and an OpenRaster
// archive put together with Info-ZIP (the mimetype entry first and stored).
struct Fixtures {
  fs::path png, jpeg, ora, damaged;
  explicit Fixtures(const fs::path& dir)
      : png(dir / "sunrise.png"), jpeg(dir / "harbour.jpg"), ora(dir / "layers.ora"),
        damaged(dir / "damaged.png") {
    const auto quiet = testing::ToolSetup{.errors = testing::ToolErrors::Discarded};
    run_tool({"/usr/bin/convert", "-size", "64x48", "gradient:#ff8000-#2040c0", png.string()}, quiet);
    run_tool({"/usr/bin/convert", "-size", "80x60", "gradient:#10a040-#f0f020", jpeg.string()}, quiet);
    const fs::path ora_dir = dir / "ora";
    fs::create_directories(ora_dir / "data");
    std::ofstream(ora_dir / "mimetype", std::ios::binary) << "image/openraster";
    run_tool({"/usr/bin/convert", "-size", "50x40", "xc:#336699", (ora_dir / "data" / "base.png").string()}, quiet);
    run_tool({"/usr/bin/convert", "-size", "20x10", "xc:#ffcc00", (ora_dir / "data" / "top.png").string()}, quiet);
    std::ofstream(ora_dir / "stack.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<image version=\"0.0.3\" w=\"50\" h=\"40\"><stack>"
           "<layer name=\"Top\" src=\"data/top.png\" x=\"5\" y=\"6\"/>"
           "<layer name=\"Base\" src=\"data/base.png\" x=\"0\" y=\"0\"/>"
           "</stack></image>\n";
    run_tool({"/usr/bin/zip", "-q", "-X", "-0", ora.string(), "mimetype"}, {.cwd = ora_dir});
    run_tool({"/usr/bin/zip", "-q", "-X", "-r", ora.string(), "stack.xml", "data"}, {.cwd = ora_dir});
    // A PNG whose data ends right after its signature.
    std::ofstream(damaged, std::ios::binary) << "\x89PNG\r\n\x1a\nIHDR";
  }
  bool made() const {
    return fs::exists(png) && fs::exists(jpeg) && fs::exists(ora) && fs::exists(damaged);
  }
};

class ProgramSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (tools_available()) x_ = new testing::VirtualX(1600, 1000);
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    if (x_ == nullptr || x_->display().empty())
      GTEST_SKIP() << "Xvfb, xdotool, ImageMagick, zip or rsvg-convert missing";
  }
  static testing::VirtualX* x_;
};
testing::VirtualX* ProgramSession::x_ = nullptr;

// A light pixel of a root-window capture (RGB rows `width` pixels wide): the menu text.
bool lit_at(const std::vector<std::uint8_t>& shot, int width, int x, int y) {
  const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
  return shot[i] > 120 && shot[i + 1] > 120 && shot[i + 2] > 120;
}
// Runs of lit columns (or rows) of a rectangle, split where at least `gap` are dark.
struct LitRun {
  int from, to;
};
std::vector<LitRun> lit_runs(const std::vector<std::uint8_t>& shot, int width, bool columns, int x_from, int x_to,
                          int y_from, int y_to, int gap) {
  std::vector<LitRun> out;
  int dark = gap;
  for (int a = columns ? x_from : y_from; a < (columns ? x_to : y_to); ++a) {
    bool any = false;
    for (int b = columns ? y_from : x_from; b < (columns ? y_to : x_to) && !any; ++b)
      any = columns ? lit_at(shot, width, a, b) : lit_at(shot, width, b, a);
    if (!any) {
      ++dark;
      continue;
    }
    if (dark >= gap || out.empty())
      out.push_back({a, a});
    else
      out.back().to = a;
    dark = 0;
  }
  return out;
}

// The program's own command line, before any window: --help lists the control options,
// which are read and checked, and says that this build serves nothing through them; a
// malformed control token given with a port ends the start with the reason and status 2.
// A picture found on the screen: the root-window shot it was found in and where its
// top-left pixel lies.
struct FoundPicture {
  int x = 0, y = 0;
  std::vector<std::uint8_t> shot;
};

// Takes root-window shots for up to ten seconds until a place is found whose top row
// begins with the first `probe` pixels of `want` (a W x H picture of RGB values, row by
// row), every channel within `tol`; none when it never shows.
std::optional<FoundPicture> wait_until_shown(const testing::VirtualX& x, const fs::path& home, int W, int H,
                                             const std::vector<int>& want, int probe, int tol) {
  const int SW = int(x.width()), SH = int(x.height());
  for (Tries attempt(40); attempt.more(); attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto shot = x.capture_root(home);
    if (!shot) continue;
    for (int y = 0; y + H <= SH; ++y)
      for (int x0 = 0; x0 + W <= SW; ++x0) {
        bool ok = true;
        for (int i = 0; i < probe && ok; ++i)
          for (int c = 0; c < 3 && ok; ++c)
            ok = std::abs(int((*shot)[(std::size_t(y) * std::size_t(SW) + std::size_t(x0 + i)) * 3 + std::size_t(c)]) -
                          want[std::size_t(i) * 3 + std::size_t(c)]) <= tol;
        if (ok) return FoundPicture{x0, y, *shot};
      }
  }
  return std::nullopt;
}

// The file read and imported as the program opens it (its name gives the format).
auto import_file(const fs::path& file) {
  const std::string bytes = read_file(file);
  return io::import(file.filename().string(),
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), {});
}

// Channel c of the shot's pixel (x, y).
int shot_px(const testing::VirtualX& x, const std::vector<std::uint8_t>& shot, int px, int py, int c) {
  return int(shot[(std::size_t(py) * std::size_t(x.width()) + std::size_t(px)) * 3 + std::size_t(c)]);
}

// The largest channel difference between the found picture and `want` over the pixels
// `judged` keeps (all of them without it).
int worst_difference(const testing::VirtualX& x, const FoundPicture& f, int W, int H, const std::vector<int>& want,
                     const std::function<bool(int, int)>& judged = {}) {
  int worst = 0;
  for (int y = 0; y < H; ++y)
    for (int x0 = 0; x0 < W; ++x0) {
      if (judged && !judged(x0, y)) continue;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(shot_px(x, f.shot, f.x + x0, f.y + y, c) -
                                         want[(std::size_t(y) * std::size_t(W) + std::size_t(x0)) * 3 + std::size_t(c)]));
    }
  return worst;
}

// The RGB values of an 8-bit RGBA buffer.
std::vector<int> rgb_of(const std::vector<std::uint8_t>& rgba) {
  std::vector<int> out;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c) out.push_back(int(rgba[i + c]));
  return out;
}

// The cursor the X server shows at the pointer, as XFixes reports it.
struct ShownCursor {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::vector<unsigned long> argb;
  bool operator==(const ShownCursor&) const = default;
  // No pixel of it can be seen (the cursor is hidden).
  bool invisible() const {
    return std::all_of(argb.begin(), argb.end(), [](unsigned long p) { return (p >> 24) == 0; });
  }
};

// A connection of the test's own to the virtual X server: the cursor shown, and the
// server's images of cursor-font glyphs on a small window of ours.
class CursorView {
 public:
  explicit CursorView(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    int event_base = 0, error_base = 0;
    if (d_ && !XFixesQueryExtension(d_, &event_base, &error_base)) {
      XCloseDisplay(d_);
      d_ = nullptr;
    }
  }
  ~CursorView() {
    if (d_) XCloseDisplay(d_);
  }
  CursorView(const CursorView&) = delete;
  CursorView& operator=(const CursorView&) = delete;
  bool ok() const { return d_ != nullptr; }
  ShownCursor shown() {
    XSync(d_, False);
    ShownCursor out;
    if (XFixesCursorImage* img = XFixesGetCursorImage(d_)) {
      out.width = img->width;
      out.height = img->height;
      out.xhot = img->xhot;
      out.yhot = img->yhot;
      out.argb.assign(img->pixels, img->pixels + std::size_t{img->width} * img->height);
      XFree(img);
    }
    return out;
  }
  ShownCursor font_cursor(unsigned shape, int x, int y) {
    const ::Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, 40, 40, 0, 0, 0);
    XMapRaised(d_, w);
    XSync(d_, False);
    const Cursor c = XCreateFontCursor(d_, shape);
    XDefineCursor(d_, w, c);
    XWarpPointer(d_, 0, w, 0, 0, 0, 0, 20, 20);
    ShownCursor out = shown();
    XFreeCursor(d_, c);
    XDestroyWindow(d_, w);
    XSync(d_, False);
    return out;
  }

 private:
  Display* d_ = nullptr;
};

// The picture of an icon cursor as the interface renders it for the window system (on the
// headless GPU); nothing without one.
std::optional<ui::CursorPixels> icon_cursor_pixels(const interface::canvas::IconCursor& c) {
  auto runner = ui::FrameRunner::create({});
  if (!runner) return std::nullopt;
  (*runner)->frames(2, [&](ui::Ui& u) { interface::icons::cursor(u.ctx(), c.icon, {100, 100}, c.hot_spot, c.size); });
  return (*runner)->cursor_pixels();
}

// Whether the X server shows that picture: its size and hot spot, and every pixel
// (premultiplied ARGB) within 2 of it, with lit pixels; `why` says what differed.
bool shows_picture(const ShownCursor& c, const ui::CursorPixels& want, std::string* why = nullptr) {
  if (c.width != int(want.width) || c.height != int(want.height) || c.xhot != want.hot_x || c.yhot != want.hot_y) {
    if (why)
      *why = "size " + std::to_string(c.width) + "x" + std::to_string(c.height) + " hot " + std::to_string(c.xhot) +
             "," + std::to_string(c.yhot);
    return false;
  }
  int worst = 0, lit = 0;
  for (std::size_t i = 0; i < c.argb.size(); ++i) {
    const unsigned long px = c.argb[i];
    const int got[4] = {int(px >> 16 & 255), int(px >> 8 & 255), int(px & 255), int(px >> 24 & 255)};
    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(got[k] - int(want.rgba[i * 4 + std::size_t(k)])));
    lit += got[0] > 128;
  }
  if (why) *why = "worst channel difference " + std::to_string(worst) + ", lit pixels " + std::to_string(lit);
  return worst <= 2 && lit > 10;
}

TEST(ProgramCommandLine, HelpSaysTheControlServerIsNotInThisBuild) {
  testing::TempDir dir;
  const std::vector<std::string> env{"HOME=" + dir.path.string(), "BREVANTO_CONFIG_DIR=" + (dir.path / "cfg").string(),
                                     "BREVANTO_LOG=off"};
  const auto help = run_tool({program(), "--help"}, {.errors = testing::ToolErrors::Discarded, .env = env});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("\n  --control <port> "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("The control server is not in this build"), std::string::npos) << help.out;
  const auto bad = run_tool({program(), "--control", "0", "--control-token", "zz"},
                            {.errors = testing::ToolErrors::WithOutput, .env = env});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out,
            "brevanto: cannot configure control authentication: control token must contain exactly 64 "
            "hexadecimal characters\n");
}

namespace program_tabs_e2e {

// The document tabs as the program last logged them after log offset `from`: by document
// index, the name and the rectangle in window points.
struct LoggedTab {
  std::string name;
  float left = 0, right = 0, top = 0, bottom = 0;
  std::pair<float, float> centre() const { return {(left + right) / 2.0f, (top + bottom) / 2.0f}; }
};
std::map<std::size_t, LoggedTab> logged_tabs(const std::string& log, std::size_t from) {
  std::map<std::size_t, LoggedTab> tabs;
  const std::string key = "brevanto_ui::document_area: tab ";
  for (std::size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
    const char* line = log.c_str() + at + key.size();
    char* end = nullptr;
    const unsigned long doc = std::strtoul(line, &end, 10);
    const std::size_t name_at = std::size_t(end - log.c_str()) + 2;
    const std::size_t name_end = log.find("\" at ", name_at);
    if (name_end == std::string::npos) continue;
    LoggedTab t;
    t.name = log.substr(name_at, name_end - name_at);
    float width = 0, height = 0;
    if (std::sscanf(log.c_str() + name_end + 5, "%f,%f %fx%f", &t.left, &t.top, &width, &height) != 4) continue;
    t.right = t.left + width;
    t.bottom = t.top + height;
    // A new block of lines begins with tab 0: what came before is stale.
    if (doc == 0) tabs.clear();
    tabs[doc] = t;
  }
  return tabs;
}

}  // namespace program_tabs_e2e

TEST_F(ProgramSession, OpensTheFilesNamedOnTheCommandLineAndClosesOnTheWindowManagersRequest) {
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  // The desktop's opener is a stand-in that writes down the arguments it was given.
  const fs::path programs = dir.path / "bin";
  const fs::path opened_by = dir.path / "opened.txt";
  fs::create_directories(programs);
  std::ofstream(programs / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << opened_by.string()
                                       << ".part' && mv '" << opened_by.string() << ".part' '"
                                       << opened_by.string() << "'\n";
  fs::permissions(programs / "xdg-open", fs::perms::owner_all);
  // Relative names, as a user types them in the folder that holds the files.
  // The menus write where they drew their rows at debug level.
  UserSession p(*x_, dir.path, {"sunrise.png", "harbour.jpg", "layers.ora", "damaged.png"}, programs,
                {}, "info,brevanto_ui::menus=debug,brevanto_ui::document_area=debug");
  ASSERT_TRUE(p.started());

  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << "no window of class Brevanto" << read_file(p.stderr_path());

  // Under Xvfb the window draws with Mesa's software renderer: the notice saying so shows
  // above the status line for its first seconds (the window's frame is otherwise one
  // colour there), and the log says it too.
  {
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", std::to_string(*w)});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y"), width = field("WIDTH"), height = field("HEIGHT");
    ASSERT_GT(width, 400) << geometry.out;
    bool toast = false;
    for (Tries attempt(10); attempt.more() && !toast; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto shot = x_->capture_root(dir.path);
      ASSERT_TRUE(shot.has_value());
      std::size_t lit = 0;
      for (int y = y0 + height - 24 - 60; y < y0 + height - 24; ++y)
        for (int x = x0 + width - 300; x < x0 + width; ++x) {
          const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
          lit += (*shot)[i] > 100 || (*shot)[i + 1] > 100 || (*shot)[i + 2] > 100;
        }
      toast = lit > 50;
    }
    EXPECT_TRUE(toast) << "no notice above the status line";
  }

  // The three documents are in the session, one log line each, and the damaged file's
  // refusal names it and why; the others still open.
  const std::string opened = "brevanto_ui::file_open: opened ";
  EXPECT_TRUE(p.wait_log({opened + files.png.string() + " as document ",
                          opened + files.jpeg.string() + " as document ",
                          opened + files.ora.string() + " as document ",
                          "WARN  [main] brevanto_ui::file_open: Couldn't open damaged.png: ",
                          "first frame drawn ",
                          "INFO  [main] brevanto: graphics: No compatible hardware graphics adapter; "
                          "using software graphics.",
                          "INFO  [main] brevanto_ui::gpu_canvas: Graphics adapter: llvmpipe",
                          "INFO  [main] brevanto_ui::gpu_canvas: Backend: gl (cpu)",
                          "INFO  [main] brevanto_ui::gpu_canvas: Image compositor: CPU",
                          "INFO  [main] brevanto_ui::gpu_canvas: Window renderer: Software adapter"}))
      << p.log() << read_file(p.stderr_path());
  const std::string log = p.log();
  std::size_t count = 0;
  for (std::size_t at = log.find(opened); at != std::string::npos; at = log.find(opened, at + 1)) ++count;
  EXPECT_EQ(count, 3u) << log;
  EXPECT_NE(log.find("opening 4 files named on the command line"), std::string::npos) << log;

  // The window's class is the one the desktop file names, so launchers group it.
  const std::string desktop = read_file(BREVANTO_DESKTOP_FILE);
  const auto cls = window_class(p.display(), *w);
  ASSERT_TRUE(cls.has_value());
  EXPECT_NE(desktop.find("\nStartupWMClass=" + cls->second + "\n"), std::string::npos) << cls->second;
  EXPECT_EQ(cls->first, "brevanto");

  // The window's icon is the program's icon as rsvg-convert renders it.
  const auto icon = window_icon(p.display(), *w);
  ASSERT_TRUE(icon.has_value()) << "no _NET_WM_ICON";
  const fs::path rendered = dir.path / "icon.rgba";
  ASSERT_EQ(run_tool({"/bin/sh", "-c", "/usr/bin/rsvg-convert -w " + std::to_string(icon->width) + " -h " +
                                           std::to_string(icon->height) + " '" + BREVANTO_ICON_SVG +
                                           "' | /usr/bin/convert png:- -depth 8 rgba:'" + rendered.string() + "'"})
                .status, 0);
  const std::string want = read_file(rendered);
  ASSERT_EQ(want.size(), icon->rgba.size());
  std::size_t off = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    off += std::abs(int(std::uint8_t(want[i])) - int(icon->rgba[i])) > 1;
  EXPECT_EQ(off, 0u) << "icon samples that differ from the rendering";

  // Real pointer and keyboard input reach the window and change nothing that matters here
  // (the Move Tool first: a click of the starting tool, the Brush, would paint a dab).
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "300", "200"}).status, 0);
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(p.running()) << read_file(p.stderr_path());

  // The title bar's menu bar: a click on "File" (the first title) opens its menu below
  // the title bar, lit text on the dark document area, and a second click closes it.
  {
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y");
    // Below the title bar, the options bar (36 points in the default theme) and the
    // document tab strip (at most 36 points high), whose active tab's title is lit, and
    // right of the tools bar (40 points), whose icons are.
    constexpr int kBelowTabs = 106;
    auto lit_below_title = [&] {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return std::size_t{0};
      std::size_t lit = 0;
      for (int y = y0 + kBelowTabs; y < y0 + 300; ++y)
        for (int x = x0 + 52; x < x0 + 260; ++x) {
          const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
          lit += (*shot)[i] > 120 && (*shot)[i + 1] > 120 && (*shot)[i + 2] > 120;
        }
      return lit;
    };
    EXPECT_LT(lit_below_title(), 20u) << "nothing drawn there before the menu opens";
    auto lit_at = [&](const std::vector<std::uint8_t>& shot, int x, int y) {
      const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
      return shot[i] > 120 && shot[i + 1] > 120 && shot[i + 2] > 120;
    };
    // Lit pixels inside a rectangle of window points.
    auto lit_in = [&](const std::vector<std::uint8_t>& shot, int x, int y, int w, int h) {
      std::size_t lit = 0;
      for (int yy = y0 + y; yy < y0 + y + h; ++yy)
        for (int xx = x0 + x; xx < x0 + x + w; ++xx) lit += lit_at(shot, xx, yy);
      return lit;
    };
    std::size_t log_from = p.log().size();
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "30", "16"}).status, 0);
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    std::size_t lit = 0;
    for (Tries attempt(20); attempt.more() && lit < 300; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lit = lit_below_title();
    }
    EXPECT_GE(lit, 300u) << "the File menu did not open";
    // The File level's rows stand where the program says it drew them: each row's text
    // lights its rectangle, the rows go down one under the other below the title bar, and
    // beside the level the document area stays dark.
    {
      std::vector<LoggedRow> rows;
      ASSERT_TRUE(wait_for([&] { return (rows = logged_rows(p.log(), "File", log_from)).size() >= 10; }, 10))
          << p.log().substr(log_from);
      EXPECT_EQ(rows.front().label, "New\u2026");
      const auto shot = x_->capture_root(dir.path);
      ASSERT_TRUE(shot.has_value());
      int right = 0, bottom = 0;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const LoggedRow& r = rows[i];
        EXPECT_GE(r.y, 30) << r.label << " below the title bar";
        if (i > 0) {
          EXPECT_GE(r.y, rows[i - 1].y + rows[i - 1].h - 1) << r.label;
        }
        EXPECT_GE(lit_in(*shot, r.x, r.y, r.w, r.h), r.enabled ? 15u : 0u) << r.label;
        right = std::max(right, r.x + r.w);
        bottom = std::max(bottom, r.y + r.h);
      }
      EXPECT_LT(lit_in(*shot, right + 40, kBelowTabs, 200, bottom - kBelowTabs), 5u) << "beside the level";
    }
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    for (Tries attempt(20); attempt.more() && lit >= 20; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lit = lit_below_title();
    }
    EXPECT_LT(lit, 20u) << "the File menu did not close";

    // The menus are those of the menu item list: the titles, File to Help, stand apart in
    // the title band; Help opens with its search box and, below it, the model's six entries
    // (a separator between them), and its second, "Brevanto Website", opens the product's
    // address through the desktop's opener, given as its one argument.
    const auto band = x_->capture_root(dir.path);
    ASSERT_TRUE(band.has_value());
    const std::vector<LitRun> titles = lit_runs(*band, int(x_->width()), true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
    ASSERT_EQ(titles.size(), 10u) << "the title band holds File, Edit, Image, Layer, Type, Select, Filter, "
                                     "View, Window and Help";
    const LitRun help = titles.back();
    const int help_x = (help.from + help.to) / 2 - x0;
    log_from = p.log().size();
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(help_x), "16"}).status, 0);
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    std::vector<LoggedRow> entries;
    ASSERT_TRUE(wait_for([&] { return (entries = logged_rows(p.log(), "Help", log_from)).size() >= 6; }, 10))
        << p.log().substr(log_from);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].label, "Brevanto Website");
    std::vector<LitRun> rows;
    for (Tries attempt(30); attempt.more() && rows.size() != 6; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto shot = x_->capture_root(dir.path);
      if (!shot) continue;
      rows = lit_runs(*shot, int(x_->width()), false, help.from - 4, help.from + 240, y0 + entries.front().y,
                      y0 + entries.back().y + entries.back().h, 3);
      std::erase_if(rows, [](const LitRun& r) { return r.to - r.from < 4; });  // a separator line
    }
    ASSERT_EQ(rows.size(), 6u) << "the Help menu's entries";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_GE(rows[i].from - y0, entries[i].y) << entries[i].label;
      EXPECT_LE(rows[i].to - y0, entries[i].y + entries[i].h) << entries[i].label;
    }
    const int website_y = entries[1].y + entries[1].h / 2;
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(help_x + 20), std::to_string(website_y)}).status,
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    EXPECT_TRUE(wait_for([&] { return fs::exists(opened_by); }, 10)) << "the opener was not run";
    EXPECT_EQ(read_file(opened_by), "1\nhttps://brevanto.app/\n");
  }

  // The command palette: Ctrl+F opens it over the dimmed window listing the recent
  // commands, here the one command run so far (a lit row in its panel below the search
  // field); typing lists the twelve best matches; Escape closes it.
  {
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y"), width = field("WIDTH");
    auto panel_rows = [&] {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return std::size_t{0};
      // Lit text rows inside the panel's column where its twelve 32-point rows go (the
      // panel's top stands 110 points below the window's top).
      std::size_t rows = 0;
      bool in_row = false;
      for (int y = y0 + 172; y < y0 + 172 + 12 * 32; ++y) {
        bool any = false;
        for (int x = x0 + width / 2 - 270; x < x0 + width / 2 + 270 && !any; ++x) {
          const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
          any = (*shot)[i] > 120 && (*shot)[i + 1] > 120 && (*shot)[i + 2] > 120;
        }
        if (any && !in_row) ++rows;
        in_row = any;
      }
      return rows;
    };
    // The Help menu chosen above may still be on screen for a frame or two on a slow run.
    EXPECT_TRUE(wait_for([&] { return panel_rows() == 0; }, 10)) << "nothing there before the palette opens";
    EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+f"}).status, 0);
    std::size_t rows = 0;
    for (Tries attempt(30); attempt.more() && rows < 2; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      rows = panel_rows();
    }
    EXPECT_EQ(rows, 2u) << "the recent command and the footer's hint";
    // The search field starts with the "search" icon: a lens 16 points across in its 22-point
    // cell at the panel's left edge (the panel is 560 points wide, centred 10 points left of
    // the window's middle, 110 points below its top), clear of the field's hint text.
    {
      const auto shot = x_->capture_root(dir.path);
      ASSERT_TRUE(shot.has_value());
      auto lit = [&](int x, int y) {
        const std::size_t i = (std::size_t(y0 + y) * x_->width() + std::size_t(x0 + x)) * 3;
        return (*shot)[i] > 100 && (*shot)[i + 1] > 100 && (*shot)[i + 2] > 100;
      };
      const int panel_left = width / 2 - 290;
      // The first run of lit columns from the panel's left edge is the icon.
      int first = -1, last = -1, top = 1 << 20, bottom = -1, count = 0;
      for (int x = panel_left; x < panel_left + 60; ++x) {
        bool any = false;
        for (int y = 110; y < 150; ++y)
          if (lit(x, y)) {
            any = true;
            ++count;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
        if (any) {
          if (first < 0) first = x;
          last = x;
        } else if (first >= 0 && x - last > 2) {
          break;
        }
      }
      ASSERT_GE(first, 0) << "no search icon at the panel's left";
      EXPECT_LE(first - panel_left, 26) << "the icon sits in the panel's first cell, inside its margin";
      EXPECT_GE(count, 15) << "lit pixels of the icon";
      EXPECT_GE(last - first + 1, 10) << "its width";
      EXPECT_LE(last - first + 1, 17) << "its width";
      EXPECT_GE(bottom - top + 1, 10) << "its height";
      EXPECT_LE(bottom - top + 1, 17) << "its height";
    }
    EXPECT_EQ(p.xdotool({"type", "--window", id, "tool"}).status, 0);
    for (Tries attempt(30); attempt.more() && rows < 12; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      rows = panel_rows();
    }
    EXPECT_EQ(rows, 12u) << "the palette's twelve rows";

    EXPECT_EQ(p.xdotool({"key", "--window", id, "Escape"}).status, 0);
    for (Tries attempt(30); attempt.more() && rows > 0; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      rows = panel_rows();
    }
    EXPECT_EQ(rows, 0u) << "Escape closes the palette";
  }

  // A tab's close button: under the pointer its "x" lights up (the primary text colour) in
  // the button's square near the tab's right end, and a click on it closes that document
  // and only that one.
  {
    using program_tabs_e2e::logged_tabs;
    std::map<std::size_t, program_tabs_e2e::LoggedTab> tabs;
    ASSERT_TRUE(wait_for([&] { return (tabs = logged_tabs(p.log(), 0)).size() == 3; }, 10)) << p.log();
    const program_tabs_e2e::LoggedTab first = tabs[0];
    const std::string second = tabs[1].name, third = tabs[2].name;
    // The button is centred 12 points (13 in the Pro look) left of the tab's right edge.
    const int bx = int(first.right - 12.5f), by = int(first.centre().second);
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y");
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(bx), std::to_string(by)}).status, 0);
    std::size_t lit = 0;
    int left = 1 << 20, right = -1;
    for (Tries attempt(20); attempt.more() && lit < 4; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto shot = x_->capture_root(dir.path);
      if (!shot) continue;
      lit = 0;
      for (int y = by - 8; y <= by + 8; ++y)
        for (int x = bx - 8; x <= bx + 8; ++x) {
          const std::size_t i = (std::size_t(y0 + y) * x_->width() + std::size_t(x0 + x)) * 3;
          if ((*shot)[i] > 120 && (*shot)[i + 1] > 120 && (*shot)[i + 2] > 120) {
            ++lit;
            left = std::min(left, x);
            right = std::max(right, x);
          }
        }
    }
    EXPECT_GE(lit, 4u) << "the hovered close button's x";
    EXPECT_LE(right - left + 1, 10) << "an x at most 10 or 11 points across";
    const std::size_t from = p.log().size();
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    ASSERT_TRUE(wait_for([&] {
      tabs = logged_tabs(p.log(), from);
      return tabs.size() == 2;
    }, 20)) << p.log().substr(from);
    EXPECT_EQ(tabs[0].name, second);
    EXPECT_EQ(tabs[1].name, third);
  }

  // The window manager's close request ends the program normally.
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());

  const std::string end = p.log();
  EXPECT_NE(end.find("INFO  [main] brevanto: exiting with status 0"), std::string::npos) << end;
  EXPECT_EQ(end.find("ERROR"), std::string::npos) << end;
}

// Closing with unsaved changes: the window manager's close request and SIGTERM (a quit
// signal, posted as the window's close) both show the unsaved-changes prompt and keep the
// program running (Escape cancels); N, No (don't save), ends it with status 0.
TEST_F(ProgramSession, ClosingWithUnsavedChangesAsksFirstAndNoEndsTheProgram) {
  testing::TempDir dir;
  const Fixtures f(dir.path);
  ASSERT_TRUE(f.made());
  UserSession p(*x_, dir.path, {f.png.string()});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn ", "as document 1 of 1"})) << p.log();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  // Image › Adjustments › Invert: the document has unsaved changes.
  EXPECT_EQ(p.xdotool({"key", "ctrl+i"}).status, 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::optional<std::vector<std::uint8_t>> before = x_->capture_root(dir.path);
  ASSERT_TRUE(before.has_value());
  // The pixels that a capture now shows changed from `before`, in a band across the
  // middle of the screen (the software-renderer notice at the bottom fades meanwhile).
  auto changed = [&] {
    const std::optional<std::vector<std::uint8_t>> now = x_->capture_root(dir.path);
    if (!now || now->size() != before->size()) return std::size_t{0};
    std::size_t n = 0;
    const std::size_t row = std::size_t(x_->width()) * 3;
    for (std::size_t i = row * 150; i + 2 < row * 750; i += 3)
      n += std::abs(int((*now)[i]) - int((*before)[i])) + std::abs(int((*now)[i + 1]) - int((*before)[i + 1])) +
               std::abs(int((*now)[i + 2]) - int((*before)[i + 2])) > 24;
    return n;
  };
  const std::string asked = "brevanto_ui::discard_ui: asking about the unsaved changes of sunrise.png (file.exit)";
  auto asks = [&](std::size_t times) {
    return wait_for([&] {
      const std::string log = p.log();
      std::size_t n = 0;
      for (std::size_t at = log.find(asked); at != std::string::npos; at = log.find(asked, at + 1)) ++n;
      return n >= times;
    }, 30);
  };
  // 1. The window manager's close request: the prompt, and the program stays.
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_TRUE(asks(1)) << p.log();
  EXPECT_TRUE(wait_for([&] { return changed() > 20000; }, 10)) << "the prompt and its backdrop are drawn";
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.xdotool({"key", "Escape"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return changed() < 200; }, 10)) << "Escape cancels: the window as before";
  EXPECT_TRUE(p.running());
  // 2. SIGTERM takes the same road; No ends the program normally.
  p.signal(SIGTERM);
  EXPECT_TRUE(asks(2)) << p.log();
  EXPECT_TRUE(wait_for([&] { return changed() > 20000; }, 10));
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  const std::string end = p.log();
  EXPECT_NE(end.find("INFO  [main] brevanto: exiting with status 0"), std::string::npos) << end;
}

// The preferences file chooses the theme the window is drawn in, and its remembered tool
// options are restored; an entry that does not read back and a value that is not an object
// are named in the log, and the program still starts.
// Autosave while nobody touches the window: an edited document gets its crash-recovery
// copy at the interval although no input arrives (the window wakes itself at the due
// time); a run killed after that leaves the copy, and the next start reopens it as an
// unsaved document, logged as recovered. The entry stays until the document is saved or
// closed.
std::vector<fs::path> recovery_sidecars(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json") out.push_back(it->path());
  return out;
}

TEST_F(ProgramSession, AnIdleWindowAutosavesAndTheNextStartRecoversAfterACrash) {
  testing::TempDir dir;
  const Fixtures f(dir.path);
  ASSERT_TRUE(f.made());
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"fileHandling": {"autosaveMinutes": 1}})";
  const fs::path recovery = dir.path / "cfg" / "Recovery";
  {
    UserSession p(*x_, dir.path, {f.png.string()});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
    // The first healthy frames settle the GPU start-up: its marker goes.
    EXPECT_TRUE(wait_for([&] { return !fs::exists(dir.path / "cfg" / "gpu-starting.json"); }, 30));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string id = std::to_string(*w);
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
    EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
    // Image › Adjustments › Invert changes the document; then no more input.
    EXPECT_EQ(p.xdotool({"key", "ctrl+i"}).status, 0);
    EXPECT_TRUE(recovery_sidecars(recovery).empty());
    ASSERT_TRUE(wait_for([&] { return !recovery_sidecars(recovery).empty(); }, 120))
        << p.log();
    // The copy is complete once its sidecar is there; the run ends as a crash would.
  }
  const std::vector<fs::path> left = recovery_sidecars(recovery);
  ASSERT_EQ(left.size(), 1u);
  const auto info = json::parse(read_file(left[0]));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info->find("original_path"), json::Value(f.png.string()));
  // The copy holds the revision that was autosaved: the picture inverted, as ImageMagick's
  // negation of the file gives it, in 8 bits.
  {
    const fs::path negated = dir.path / "negated.png";
    ASSERT_EQ(run_tool({"/usr/bin/convert", f.png.string(), "-negate", negated.string()}).status, 0);
    auto want = import_file(negated);
    ASSERT_TRUE(want.has_value());
    fs::path bundle = left[0];
    auto got = load_path_with(bundle.replace_extension(".qvelt"), LoadLimits{});
    ASSERT_TRUE(got.has_value()) << got.error().message();
    const auto render_of = [](Document d) {
      const std::uint32_t w = d.width, h = d.height;
      auto r = render_tiled(std::make_shared<const Document>(std::move(d)), Rect{0, 0, int(w), int(h)}, 256);
      return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
    };
    const std::vector<std::uint8_t> a = render_of(std::move(*got)), b = render_of(std::move(want->document));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 1);
  }
  {
    UserSession q(*x_, dir.path, {});
    ASSERT_TRUE(q.started());
    ASSERT_TRUE(q.window().has_value()) << read_file(q.stderr_path());
    EXPECT_TRUE(q.wait_log({"brevanto_ui::prefs_ui: crash recovery: 1 documents to reopen",
                            "brevanto_ui::prefs_ui: Recovered sunrise"}))
        << q.log();
    // Reopened and unsaved: its entry is its own now and stays.
    EXPECT_EQ(recovery_sidecars(recovery).size(), 1u);
  }
}

TEST_F(ProgramSession, TakesItsThemeAndRememberedToolOptionsFromThePreferencesFile) {
  struct Case {
    const char* prefs;
    interface::ThemeKind theme;
    const char* warning;
  };
  const Case cases[] = {
      {R"({"interface": {"theme": "studioLight"}, "toolOptions": {"tolerance": "high", "feather": 2}})",
       interface::ThemeKind::StudioLight,
       "WARN  [main] brevanto_ui::tool_memory: Preferences: ignoring the remembered tool option "
       "`tolerance`: \"high\""},
      {R"({"interface": {"theme": "solarizedDark"}, "toolOptions": [1, 2, 3]})",
       interface::ThemeKind::SolarizedDark,
       "WARN  [main] brevanto_ui::tool_memory: Preferences: the remembered tool options are not "
       "an object; using the defaults"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    testing::TempDir dir;
    fs::create_directories(dir.path / "cfg");
    std::ofstream(dir.path / "cfg" / "preferences.json") << c.prefs;
    UserSession p(*x_, dir.path, {});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    EXPECT_TRUE(p.wait_log({c.warning, "first frame drawn "})) << p.log();

    // The title and status bands show the theme's window colour.
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", std::to_string(*w)});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y"), height = field("HEIGHT");
    ASSERT_GT(height, 100) << geometry.out;
    const interface::Tokens tk = interface::Tokens::of(c.theme);
    bool themed = false;
    std::string seen;
    for (Tries attempt(50); attempt.more() && !themed; attempt.next()) {
      const auto shot = x_->capture_root(dir.path);
      ASSERT_TRUE(shot.has_value());
      themed = true;
      seen.clear();
      for (int y : {y0 + 8, y0 + height - 6}) {
        const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x0 + 4)) * 3;
        const int r = (*shot)[i], g = (*shot)[i + 1], b = (*shot)[i + 2];
        seen += std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + " ";
        themed = themed && std::abs(r - tk.window.r) <= 2 && std::abs(g - tk.window.g) <= 2 &&
                 std::abs(b - tk.window.b) <= 2;
      }
      if (!themed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(themed) << "bands " << seen;

    ASSERT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
    // The remembered value is left as it was: nothing changed the options.
    auto stored = json::parse(read_file(dir.path / "cfg" / "preferences.json"));
    ASSERT_TRUE(stored.has_value());
    auto original = json::parse(c.prefs);
    ASSERT_TRUE(original.has_value());
    EXPECT_EQ(*stored->find("toolOptions"), *original->find("toolOptions"));
  }
}

// The interface scale of the preferences file: at "200" on the virtual display (one pixel
// per point) the title band is twice as tall on screen as at "100".
TEST_F(ProgramSession, DrawsTheInterfaceAtTheScaleOfThePreferencesFile) {
  auto band_height = [&](const char* scale) -> int {
    testing::TempDir dir;
    fs::create_directories(dir.path / "cfg");
    std::ofstream(dir.path / "cfg" / "preferences.json")
        << R"({"interface": {"theme": "studioLight", "uiScale": ")" << scale << R"("}})";
    UserSession p(*x_, dir.path, {});
    if (!p.started()) return -1;
    const std::optional<::Window> w = p.window();
    if (!w || !p.wait_log({"first frame drawn "})) return -1;
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", std::to_string(*w)});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y"), height = field("HEIGHT");
    const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::StudioLight);
    int band = -1;
    // The band's rows, from the window's top, in the theme's window colour at the left edge.
    for (Tries attempt(50); attempt.more(); attempt.next()) {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return -1;
      auto window_colour = [&](int y) {
        const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x0 + 4)) * 3;
        return std::abs((*shot)[i] - tk.window.r) <= 2 && std::abs((*shot)[i + 1] - tk.window.g) <= 2 &&
               std::abs((*shot)[i + 2] - tk.window.b) <= 2;
      };
      int rows = 0;
      while (rows < height && window_colour(y0 + rows)) ++rows;
      if (rows > 4 && rows == band) break;  // the same on two captures: settled
      band = rows;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (p.close_request(*w)) (void)p.wait_exit();
    return band;
  };
  const int normal = band_height("100");
  const int doubled = band_height("200");
  ASSERT_GT(normal, 4);
  EXPECT_NEAR(doubled, 2 * normal, 3) << "100%: " << normal << " rows, 200%: " << doubled;
  std::printf("title band: %d rows at 100%%, %d at 200%%\n", normal, doubled);
}

// Window › Theme › Solarized Dark, chosen with the mouse, redraws the window in that theme
// at once, with no further input: the menu closes and the title band takes the theme's
// window colour.
TEST_F(ProgramSession, ChoosesAThemeFromTheWindowMenu) {
  testing::TempDir dir;
  // No start screen: the menu rows are counted by their lit text over the empty area.
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"general": {"autoShowHomeScreen": false}})";
  UserSession p(*x_, dir.path, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  // The software-graphics notice asks for a frame when it expires; past it, nothing but the
  // choice itself can redraw the window.
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  const std::string id = std::to_string(*w);
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t at = geometry.out.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y"), height = field("HEIGHT");
  ASSERT_GT(height, 400) << geometry.out;
  const int width = int(x_->width());
  // The rows of a menu drawn in the columns [from, to) below the options bar: the runs of
  // lit rows that follow the first one without a wider gap than between two entries;
  // separators left out.
  auto menu_rows = [&](int from, int to) {
    std::vector<LitRun> rows;
    for (Tries attempt(30); attempt.more(); attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const auto shot = x_->capture_root(dir.path);
      if (!shot) continue;
      std::vector<LitRun> seen = lit_runs(*shot, width, false, from, to, y0 + 70, y0 + height - 4, 3);
      std::erase_if(seen, [](const LitRun& r) { return r.to - r.from < 4; });
      for (std::size_t i = 1; i < seen.size(); ++i)
        if (seen[i].from - seen[i - 1].to > 30) {
          seen.resize(i);
          break;
        }
      if (!seen.empty() && seen.size() == rows.size()) return rows;  // the same over two frames
      rows = std::move(seen);
    }
    return rows;
  };

  std::vector<LitRun> titles;
  for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const auto band = x_->capture_root(dir.path))
      titles = lit_runs(*band, width, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
  }
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun window = titles[8];
  const int window_x = (window.from + window.to) / 2 - x0;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(window_x), "16"}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  const std::vector<LitRun> entries = menu_rows(window.from - 4, window.from + 180);
  ASSERT_GT(entries.size(), 20u) << "the Window menu did not open";
  // Theme, the Window menu's last entry, opens its sub-menu to the right: Pro, Pro Medium
  // Gray, Pro Light Gray, Pro Light, Studio, Studio Light, Classic, Solarized Dark, … Sync
  // with system.
  const int theme_y = (entries.back().from + entries.back().to) / 2 - y0;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(window.from - x0 + 20), std::to_string(theme_y)})
                .status,
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int sub_x = window.from - x0 + 260;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(sub_x), std::to_string(theme_y)}).status, 0);
  const std::vector<LitRun> themes = menu_rows(window.from + 228, window.from + 400);
  ASSERT_EQ(themes.size(), 13u) << "the Theme sub-menu's entries";
  const int solarized_y = (themes[7].from + themes[7].to) / 2 - y0;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(sub_x), std::to_string(solarized_y)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);

  const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::SolarizedDark);
  bool themed = false;
  std::size_t open_rows = 0;
  std::string seen;
  for (Tries attempt(10); attempt.more() && !(themed && open_rows == 0); attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto shot = x_->capture_root(dir.path);
    ASSERT_TRUE(shot.has_value());
    const std::size_t i = (std::size_t(y0 + 8) * std::size_t(width) + std::size_t(x0 + 4)) * 3;
    const int r = (*shot)[i], g = (*shot)[i + 1], b = (*shot)[i + 2];
    seen = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
    themed = std::abs(r - tk.window.r) <= 2 && std::abs(g - tk.window.g) <= 2 && std::abs(b - tk.window.b) <= 2;
    open_rows = lit_runs(*shot, width, false, window.from - 4, window.from + 180, y0 + 34, y0 + 300, 3).size();
  }
  EXPECT_TRUE(themed) << "title band " << seen;
  EXPECT_EQ(open_rows, 0u) << "the menu stayed on screen after the choice";

  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("unknown command"), std::string::npos) << p.log();
}

// The interface font size of the preferences file is the size the window's text is drawn
// at from the first frame: the menu titles of the title bar cover about (16/12)^2 times the
// pixels at "large" that they cover at "small", and are taller by about 16/12.
TEST_F(ProgramSession, DrawsItsTextAtTheInterfaceFontSizeOfThePreferencesFile) {
  struct Ink {
    std::size_t pixels = 0;
    int rows = 0;
  };
  auto title_ink = [&](const char* size) -> std::optional<Ink> {
    testing::TempDir dir;
    fs::create_directories(dir.path / "cfg");
    std::ofstream(dir.path / "cfg" / "preferences.json")
        << R"({"interface": {"theme": "proMedium", "uiFontSize": ")" << size << R"("}})";
    UserSession p(*x_, dir.path, {});
    if (!p.started()) return std::nullopt;
    const std::optional<::Window> w = p.window();
    if (!w || !p.wait_log({"first frame drawn "})) return std::nullopt;
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", std::to_string(*w)});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y"), width = field("WIDTH");
    if (width < 400) return std::nullopt;
    const int right = x0 + std::min(width - 4, 900);
    // The menu titles are the text colour on the title band; the rest of the band is the
    // theme's window colour. The ink settles once the first frames are drawn.
    const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::ProMedium);
    Ink ink, last;
    for (Tries attempt(30); attempt.more(); attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return std::nullopt;
      ink = {};
      for (int y = y0 + 1; y < y0 + 31; ++y) {
        bool row = false;
        for (int x = x0 + 4; x < right; ++x) {
          const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
          const int lift = int((*shot)[i]) - int(tk.window.r);
          if (lift > (int(tk.text.r) - int(tk.window.r)) / 2) {
            ++ink.pixels;
            row = true;
          }
        }
        ink.rows += row;
      }
      if (ink.pixels > 0 && ink.pixels == last.pixels && ink.rows == last.rows) break;
      last = ink;
    }
    if (!p.close_request(*w) || p.wait_exit() != std::optional<int>(0)) return std::nullopt;
    return ink;
  };
  const std::optional<Ink> small = title_ink("small");
  const std::optional<Ink> large = title_ink("large");
  ASSERT_TRUE(small.has_value() && large.has_value());
  ASSERT_GT(small->pixels, 200u) << "no menu titles in the title bar";
  const double area = double(large->pixels) / double(small->pixels);
  const double height = double(large->rows) / double(small->rows);
  EXPECT_GT(area, 1.45) << small->pixels << " -> " << large->pixels;
  EXPECT_LT(area, 2.2) << small->pixels << " -> " << large->pixels;
  EXPECT_GT(height, 1.15) << small->rows << " -> " << large->rows;
  EXPECT_LT(height, 1.6) << small->rows << " -> " << large->rows;
}

// A document named in Japanese, in a Japanese interface: the interface fonts have no
// glyphs for its name on the status line, so the name first draws without them (stand-in
// glyphs); the CJK fallback then loads the file fontconfig names for :lang=ja (Noto CJK or
// WenQuanYi Micro Hei) and, after repaints the program asks for itself (no input), the
// name has its glyphs. The same start with a fontconfig that knows only the interface
// fonts keeps the stand-ins, so the pictures of the two runs' status lines differ where
// the name is. The status label's box is probed from the window's first picture on: its
// first drawn picture is not the settled one, and an input event afterwards changes
// nothing in it (the glyphs did not wait for input).
TEST_F(ProgramSession, DrawsAJapaneseDocumentNameWithTheSystemsCjkFont) {
  const testing::ToolRun match = run_tool({"/usr/bin/fc-match", "-f", "%{file}", ":lang=ja"}, {});
  ASSERT_EQ(match.status, 0);
  ASSERT_TRUE(match.out.find("NotoSansCJK") != std::string::npos || match.out.find("wqy") != std::string::npos)
      << "fonts-noto-cjk or fonts-wqy-microhei (scripts/setup): " << match.out;
  struct Shot {
    std::vector<std::uint8_t> band;  // the window's bottom 40 rows (the status line), RGB
    std::string log;
    std::vector<std::uint32_t> first_label;  // the status label's box when it first had ink
    std::vector<std::uint32_t> label;        // the box settled without input
    std::vector<std::uint32_t> after_input;  // the box after a pointer move
  };
  auto tab_band = [&](bool cjk_fonts) -> std::optional<Shot> {
    testing::TempDir dir;
    const fs::path png = dir.path / "日本語の画像.png";
    run_tool({"/usr/bin/convert", "-size", "64x48", "xc:#336699", png.string()},
             testing::ToolSetup{.errors = testing::ToolErrors::Discarded});
    // A Japanese interface: Han characters go to the Japanese fonts first.
    fs::create_directories(dir.path / "cfg");
    std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"interface": {"language": "ja"}})";
    std::vector<std::string> env;
    if (!cjk_fonts) {
      std::ofstream(dir.path / "fonts.conf")
          << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
             "<dir>/usr/share/fonts/truetype/dejavu</dir><dir>/usr/share/fonts/opentype/inter</dir>"
             "<cachedir>" << (dir.path / "fc-cache").string() << "</cachedir></fontconfig>";
      env.push_back("FONTCONFIG_FILE=" + (dir.path / "fonts.conf").string());
    }
    UserSession p(*x_, dir.path, {png.filename().string()}, {}, env);
    if (!p.started()) return std::nullopt;
    const std::optional<::Window> w = p.window();
    if (!w) {
      ADD_FAILURE() << "no window: " << read_file(p.stderr_path());
      return std::nullopt;
    }
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", std::to_string(*w)});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y") + field("HEIGHT") - 40, width = std::min(field("WIDTH"), 900);
    if (width < 400 || y0 < 0) {
      ADD_FAILURE() << geometry.out;
      return std::nullopt;
    }
    // The status label's box: the bar's 24 rows from the text's left edge, read straight
    // from the server (a millisecond a read), so that every frame the program shows is seen.
    Shot shot;
    Display* d = XOpenDisplay(x_->display().c_str());
    if (d == nullptr) {
      ADD_FAILURE() << "no display";
      return std::nullopt;
    }
    const int label_x = std::max(x0 + 10, 0), label_y = y0 + 16, label_w = width - 10, label_h = 24;
    const std::uint32_t bar = 0x000000;  // an unpainted window reads black
    auto label_box = [&] {
      std::vector<std::uint32_t> px;
      XImage* im = XGetImage(d, DefaultRootWindow(d), label_x, label_y, unsigned(label_w), unsigned(label_h), AllPlanes, ZPixmap);
      if (im == nullptr) return px;
      for (int y = 0; y < label_h; ++y)
        for (int x = 0; x < label_w; ++x) px.push_back(std::uint32_t(XGetPixel(im, x, y)) & 0xFFFFFF);
      XDestroyImage(im);
      return px;
    };
    // Ink: pixels lighter than the bar's fill (its most common colour), which is not black.
    auto ink = [&](const std::vector<std::uint32_t>& px) {
      std::map<std::uint32_t, std::size_t> counts;
      for (std::uint32_t c : px) ++counts[c];
      const auto fill = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
      if (fill == counts.end() || fill->first == bar) return std::size_t{0};
      const int fill_g = int((fill->first >> 8) & 0xFF);
      return std::size_t(std::count_if(px.begin(), px.end(), [&](std::uint32_t c) { return int((c >> 8) & 0xFF) > fill_g + 40; }));
    };
    {
      const auto start = std::chrono::steady_clock::now();
      auto changed = start;
      std::vector<std::uint32_t> last;
      while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        std::vector<std::uint32_t> box = label_box();
        const auto now = std::chrono::steady_clock::now();
        if (box != last) changed = now;
        if (shot.first_label.empty() && ink(box) > 0) shot.first_label = box;
        last = std::move(box);
        if (!shot.first_label.empty() && now - changed > std::chrono::milliseconds(1500) &&
            (!cjk_fonts || p.log().find("UI font fallback: registered " + match.out) != std::string::npos))
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      shot.label = last;
    }
    if (!p.wait_log({"first frame drawn "})) {
      ADD_FAILURE() << "no first frame: " << read_file(p.stderr_path());
      XCloseDisplay(d);
      return std::nullopt;
    }
    if (cjk_fonts && !p.wait_log({"brevanto_ui::cjk_fonts: UI font fallback: registered " + match.out})) {
      ADD_FAILURE() << p.log();
      XCloseDisplay(d);
      return std::nullopt;
    }
    // An input event: the pointer moves onto the canvas, away from the status line.
    (void)p.xdotool({"mousemove", std::to_string(x0 + 300), std::to_string(y0 - 300)});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    shot.after_input = label_box();
    XCloseDisplay(d);
    // The atlas is rebuilt between frames: the picture settles a few frames later.
    std::vector<std::uint8_t> last;
    for (Tries attempt(20); attempt.more(); attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const auto root = x_->capture_root(dir.path);
      if (!root) return std::nullopt;
      shot.band.clear();
      for (int y = y0; y < y0 + 40; ++y)
        for (int x = x0; x < x0 + width; ++x)
          for (int c = 0; c < 3; ++c) shot.band.push_back((*root)[(std::size_t(y) * x_->width() + std::size_t(x)) * 3 + c]);
      if (attempt > 2 && shot.band == last) break;
      last = shot.band;
    }
    shot.log = p.log();
    if (!p.close_request(*w) || p.wait_exit() != std::optional<int>(0)) {
      ADD_FAILURE() << "the window did not close: " << read_file(p.stderr_path());
      return std::nullopt;
    }
    return shot;
  };
  const std::optional<Shot> with = tab_band(true);
  ASSERT_TRUE(with.has_value());
  const std::optional<Shot> without = tab_band(false);
  ASSERT_TRUE(without.has_value());
  ASSERT_EQ(with->band.size(), without->band.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < with->band.size(); i += 3)
    differ += with->band[i] != without->band[i] || with->band[i + 1] != without->band[i + 1] ||
              with->band[i + 2] != without->band[i + 2];
  EXPECT_GT(differ, 40u) << "the Japanese document name shows no glyphs";
  EXPECT_EQ(without->log.find("UI font fallback: registered"), std::string::npos) << without->log;
  // The label's box: first drawn without the name's glyphs, then, with no input, with
  // them; the same box stays as it was in the run without CJK fonts.
  auto box_differ = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
  };
  ASSERT_FALSE(with->first_label.empty()) << "the status label never had ink";
  ASSERT_EQ(with->label.size(), with->first_label.size());
  EXPECT_GT(box_differ(with->first_label, with->label), 40u) << "the first picture already held the glyphs";
  EXPECT_EQ(box_differ(with->label, with->after_input), 0u) << "the glyphs waited for an input event";
  EXPECT_GT(box_differ(with->label, without->label), 40u) << "the settled label holds no glyphs of the CJK file";
  EXPECT_EQ(box_differ(without->label, without->after_input), 0u);
}

// A document of three layers (noise, a multiplied radial gradient, a screened gradient at
// 60 %) opened from the command line appears on the canvas at zoom 1 exactly as the
// compositor renders it: every pixel of the document rectangle in the X server's picture
// equals render_tiled's composite in 8 bits within 1/255, through the GPU tile road and
// through the CPU road (by default on a software adapter, and forced by a tiny texture
// budget and by a simulated device loss).
TEST_F(ProgramSession, ShowsTheOpenedDocumentAsTheCompositorRendersItOnBothRoads) {
  testing::TempDir dir;
  const fs::path data = dir.path / "data";
  fs::create_directories(data);
  constexpr int W = 240, H = 160;
  const std::string size = std::to_string(W) + "x" + std::to_string(H);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "xc:", "-seed", "7", "+noise", "Random", "-alpha", "off",
                      "PNG32:" + (data / "base.png").string()}).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "radial-gradient:white-gray20",
                      "PNG32:" + (data / "mid.png").string()}).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "gradient:yellow-navy",
                      "PNG32:" + (data / "top.png").string()}).status, 0);
  std::ofstream(dir.path / "mimetype", std::ios::binary) << "image/openraster";
  std::ofstream(dir.path / "stack.xml")
      << "<?xml version='1.0' encoding='UTF-8'?>\n<image version=\"0.0.3\" w=\"" << W << "\" h=\"" << H
      << "\"><stack><layer name=\"top\" src=\"data/top.png\" composite-op=\"svg:screen\" opacity=\"0.6\"/>"
         "<layer name=\"mid\" src=\"data/mid.png\" composite-op=\"svg:multiply\"/>"
         "<layer name=\"base\" src=\"data/base.png\"/></stack></image>";
  const fs::path ora = dir.path / "layers.ora";
  testing::ToolSetup in_dir{.cwd = dir.path};
  ASSERT_EQ(run_tool({"/usr/bin/zip", "-X", "-0", "-q", ora.string(), "mimetype"}, in_dir).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/zip", "-X", "-q", "-r", ora.string(), "stack.xml", "data"}, in_dir).status, 0);
  // The oracle: the same file through the same reader, composited by render_tiled.
  auto imported = import_file(ora);
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->document.layers.size(), 3u);
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const Buffer::Rgba8 ref = render->to_rgba8();
  for (std::size_t i = 3; i < ref.bytes.size(); i += 4) ASSERT_EQ(ref.bytes[i], 255) << "the fixture is opaque";

  struct Road {
    const char* name;
    std::vector<std::string> env;
    const char* log;  // a line the road writes
    bool fallback_window = false;  // the road opens the GPU fallback window, closed with Escape
  };
  const Road roads[] = {
      {"CPU (software adapter)", {}, "opened "},
      {"GPU tiles", {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}, "using the CPU compositor"},
      {"CPU (tiny texture budget)", {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1", "BREVANTO_CANVAS_TEST_BUDGET=4096"},
       "over-budget: the canvas paints through the CPU"},
      {"CPU (device lost)", {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1", "BREVANTO_CANVAS_TEST_LOSS=1"},
       "lost: the canvas paints through the CPU", true},
  };
  std::vector<std::vector<std::uint8_t>> shown;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    testing::TempDir home;
    fs::copy_file(ora, home.path / "layers.ora");
    UserSession p(*x_, home.path, {"layers.ora"}, {}, road.env, "info,brevanto_ui::dialogs=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened ", road.log})) << p.log();
    if (road.fallback_window) {
      // "Switched to CPU rendering" stands over the document until it is answered.
      ASSERT_TRUE(p.wait_log({"dialog stack: [1 Command \"Switched to CPU rendering\""})) << p.log();
      const std::size_t from = p.log().size();
      EXPECT_EQ(p.xdotool({"key", "--window", std::to_string(*w), "Escape"}).status, 0);
      ASSERT_TRUE(wait_for([&] { return p.log().find("dialog stack: empty", from) != std::string::npos; }, 10))
          << p.log().substr(from);
    }
    // The document rectangle: where the first row of the render starts in the picture.
    const std::vector<int> want = rgb_of(ref.bytes);
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
    const int worst = worst_difference(*x_, *found, W, H, want);
    std::vector<std::uint8_t> mine;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) mine.push_back(std::uint8_t(shot_px(*x_, found->shot, found->x + x, found->y + y, c)));
    EXPECT_LE(worst, 1) << "largest difference from render_tiled";
    shown.push_back(std::move(mine));
    if (&road == &roads[0]) {
      // The right dock (290 points) with its icon rail (36) inside it takes the window's
      // right edge: the document is centred in the area left of them. A click on the
      // rail's History button (its fifth, 28-point buttons 4 apart from 8 below the title
      // bar) shows the History group, a second collapses it, each stored at once in the
      // preferences file; the document stays where it was, as the compositor renders it.
      const auto geometry = p.xdotool({"getwindowgeometry", "--shell", std::to_string(*w)});
      auto field = [&](const std::string& key) {
        const std::size_t at = geometry.out.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
      };
      const int x0 = field("X"), width = field("WIDTH");
      ASSERT_GT(width, 800) << geometry.out;
      // The tools bar (40 points) takes the left edge.
      EXPECT_NEAR(found->x - x0 + W / 2, 40 + (width - 326 - 40) / 2, 1) << "centred between the tools bar and the dock";
      auto panels_stored = [&](bool history, bool collapsed) {
        return wait_for([&] {
          const auto prefs = json::parse(read_file(home.path / "cfg" / "preferences.json"));
          const json::Value* layout = prefs ? prefs->find("panelLayout") : nullptr;
          if (layout == nullptr || layout->find("panels") == nullptr || layout->find("dock") == nullptr) return false;
          const json::Value* h = layout->find("panels")->find("history");
          const json::Array* c = layout->find("dock")->find("collapsed")->if_array();
          const bool is_collapsed = c != nullptr && std::find(c->begin(), c->end(), json::Value("history")) != c->end();
          return h != nullptr && *h == json::Value(history) && is_collapsed == collapsed;
        }, 10);
      };
      const std::string rail_x = std::to_string(width - 326 + 18), history_y = std::to_string(32 + 36 + 8 + 4 * 32 + 14);
      EXPECT_TRUE(panels_stored(false, false));
      for (const bool collapsed : {false, true}) {
        EXPECT_EQ(p.xdotool({"mousemove", "--window", std::to_string(*w), rail_x, history_y}).status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(p.xdotool({"click", "--window", std::to_string(*w), "1"}).status, 0);
        EXPECT_TRUE(panels_stored(true, collapsed)) << (collapsed ? "collapsed" : "shown");
      }
      EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
      const auto again = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
      ASSERT_TRUE(again.has_value()) << "the document is not on the screen after the rail clicks";
      EXPECT_EQ(again->x, found->x);
      EXPECT_LE(worst_difference(*x_, *again, W, H, want), 1);
      // The tools bar: the current tool's slot (the Brush Tool's, the ninth) is the one
      // button-high run of the bar's column 10 that is not the bar's colour. A click on the
      // slot six rows (33 points each) above it, the Lasso Tool's, moves the run there; the
      // document is still the compositor's render.
      const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::ProMedium);
      auto selected_slot = [&](const std::vector<std::uint8_t>& shot) {
        int run = 0;
        for (int y = 33; y < int(x_->height()); ++y) {
          bool bar = true;
          for (int c = 0; c < 3; ++c)
            bar = bar && std::abs(shot_px(*x_, shot, x0 + 10, y, c) - int(c == 0 ? tk.window.r : c == 1 ? tk.window.g : tk.window.b)) <= 2;
          if (!bar) {
            ++run;
            continue;
          }
          if (run >= 20 && run <= 34) return y - run / 2;
          run = 0;
        }
        return -1;
      };
      const int brush_y = selected_slot(again->shot);
      ASSERT_GT(brush_y, 6 * 33) << "no selected slot in the tools bar";
      EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0 + 20), std::to_string(brush_y - 6 * 33)}).status, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
      EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
      EXPECT_TRUE(wait_for([&] {
        const auto shot = x_->capture_root(home.path);
        return shot && std::abs(selected_slot(*shot) - (brush_y - 6 * 33)) <= 1;
      }, 10)) << "the Lasso Tool's slot is not selected";
      const auto after = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
      ASSERT_TRUE(after.has_value()) << "the document is not on the screen after the tool click";
      EXPECT_EQ(after->x, found->x);
      EXPECT_LE(worst_difference(*x_, *after, W, H, want), 1);
    }
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
  // Both roads agree with each other within 1/255.
  for (std::size_t r = 1; r < shown.size(); ++r) {
    ASSERT_EQ(shown[r].size(), shown[0].size());
    int worst = 0;
    for (std::size_t i = 0; i < shown[0].size(); ++i) worst = std::max(worst, std::abs(int(shown[r][i]) - int(shown[0][i])));
    EXPECT_LE(worst, 1) << roads[r].name;
  }
}

// A transparent document shows over the checkerboard: squares of 8 points from the
// document's corner at zoom 1, white first, then (204, 204, 204); every pixel of the
// document rectangle equals render_tiled's colour laid over its square within 1/255, on
// the CPU road and on the GPU tile road.
TEST_F(ProgramSession, ShowsATransparentDocumentOverTheCheckerboard) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const std::string size = std::to_string(W) + "x" + std::to_string(H);
  const fs::path png = dir.path / "clear.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "xc:", "-seed", "5", "+noise", "Random", "(", "-size",
                      size, "gradient:white-black", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  ASSERT_LT(render->pixels.back()[3], 0.1f) << "the fixture is transparent at the bottom";
  ASSERT_GT(render->pixels.front()[3], 0.9f);
  std::vector<int> want;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const auto& p = render->pixels[std::size_t(y) * W + std::size_t(x)];
      const float bg = ((x / 8 + y / 8) % 2 == 0) ? 1.0f : 0.8f;
      const float a = std::clamp(p[3], 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c)
        want.push_back(int((std::clamp(p[std::size_t(c)], 0.0f, 1.0f) * a + bg * (1.0f - a)) * 255.0f + 0.5f));
    }
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "clear.png");
    UserSession p(*x_, home.path, {"clear.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
    const int worst = worst_difference(*x_, *found, W, H, want);
    EXPECT_LE(worst, 1);
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// A layered PSD named on the command line (a noisy base in PackBits rows, an open
// pass-through group holding a masked Multiply gradient in raw rows, a Screen layer at
// 60 % with its own transparency) appears on the canvas at zoom 1 as the compositor renders
// the document the import makes of it, within 1/255; the eye of its active row in the dock's
// Layers panel hides that layer, Ctrl+Z shows it again.
TEST_F(ProgramSession, ShowsAnOpenedPsdAsTheCompositorRendersItAndTheLayersPanelHidesALayer) {
  namespace fx = psd_fixture;
  constexpr int W = 160, H = 100;
  fx::File f;
  f.width = W;
  f.height = H;
  std::uint32_t state = 99;
  const auto plane = [](int w, int h, auto fn) {
    fx::Bytes b;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.push_back(static_cast<std::uint8_t>(fn(x, y)));
    return b;
  };
  fx::Layer base = fx::layer("base", 0, 0, H, W);
  for (std::int16_t c = 0; c < 3; ++c)
    base.channels.push_back({c, plane(W, H, [&](int, int) { return (state = state * 1664525u + 1013904223u) >> 24; }), 1});
  fx::Layer divider = fx::layer("</Layer group>");
  divider.blocks = {{"lsct", fx::divider(3)}};
  fx::Layer mid = fx::layer("mid", 0, 0, H, W);
  mid.blend = "mul ";
  for (std::int16_t c = 0; c < 3; ++c)
    mid.channels.push_back({c, plane(W, H, [&](int x, int y) { return 255 - (x * (c + 1) + y * 2) % 200; }), 0});
  mid.mask = fx::Mask{0, 0, H, W / 2, 255, 0};
  mid.channels.push_back({-2, plane(W / 2, H, [](int x, int y) { return x * 3 + y; }), 0});
  fx::Layer group = fx::layer("Group");
  group.blocks = {{"lsct", fx::divider(1, "pass")}};
  fx::Layer top = fx::layer("top", 10, 20, 90, 140);
  top.blend = "scrn";
  top.opacity = 153;
  for (std::int16_t c : {0, 1, 2, -1})
    top.channels.push_back({c, plane(120, 80, [&](int x, int y) { return c < 0 ? 40 + x + y : (x * 2 + c * 70 + y) % 256; }), 1});
  f.layers = {base, divider, mid, group, top};
  f.merged = fx::Bytes(std::size_t(W) * H * 3, 0);
  testing::TempDir dir;
  const fs::path psd = dir.path / "layers.psd";
  const fx::Bytes bytes = fx::write(f);
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto imported = import_file(psd);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  ASSERT_EQ(imported->document.layers.size(), 3u);
  EXPECT_TRUE(imported->warnings.empty());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const Buffer::Rgba8 ref = render->to_rgba8();
  for (std::size_t i = 3; i < ref.bytes.size(); i += 4) ASSERT_EQ(ref.bytes[i], 255) << "the fixture is opaque";
  testing::TempDir home;
  fs::copy_file(psd, home.path / "layers.psd");
  UserSession p(*x_, home.path, {"layers.psd"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const std::vector<int> want = rgb_of(ref.bytes);
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 1);
  // The dock's Layers panel lists the document's rows, the active layer ("top") filled with
  // the theme's selected-row colour; a click on that row's eye hides the layer: the canvas
  // then equals the compositor's render without it, and Ctrl+Z shows it again.
  const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::ProMedium);
  const int SW = int(x_->width()), SH = int(x_->height());
  auto selected = [&](int px, int py) {
    return std::abs(shot_px(*x_, found->shot, px, py, 0) - tk.row_selected.r) <= 1 &&
           std::abs(shot_px(*x_, found->shot, px, py, 1) - tk.row_selected.g) <= 1 &&
           std::abs(shot_px(*x_, found->shot, px, py, 2) - tk.row_selected.b) <= 1;
  };
  int row_left = -1, row_top = -1, row_bottom = -1;
  for (int y = 0; y < SH && (row_top < 0 || row_bottom < 0); ++y) {
    int best = 0, best_left = -1;
    for (int x = found->x + W, run = 0; x < SW; ++x) {
      run = selected(x, y) ? run + 1 : 0;
      if (run > best) best = run, best_left = x - run + 1;
    }
    if (best >= 200 && row_top < 0) row_top = y, row_left = best_left;
    if (best < 200 && row_top >= 0) row_bottom = y - 1;
  }
  ASSERT_GE(row_top, 0) << "no selected row in the Layers panel";
  ASSERT_GT(row_bottom, row_top + 10);
  const std::string eye_x = std::to_string(row_left + 17), eye_y = std::to_string((row_top + row_bottom) / 2);
  EXPECT_EQ(p.xdotool({"mousemove", eye_x, eye_y}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  Document hidden = *doc;
  ASSERT_EQ(hidden.layers.back().name, "top");
  hidden.layers.back().visible = false;
  const auto hidden_render = render_tiled(std::make_shared<const Document>(std::move(hidden)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(hidden_render.has_value());
  const std::vector<int> want_hidden = rgb_of(hidden_render->to_rgba8().bytes);
  // The document's top rows are the same either way: the whole picture decides, where it was.
  auto shows = [&](const std::vector<int>& picture) {
    return wait_for([&] {
      const auto shot = x_->capture_root(home.path);
      if (!shot) return false;
      return worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, picture) <= 1;
    }, 10);
  };
  EXPECT_TRUE(shows(want_hidden)) << "the eye's click did not hide the layer";
  EXPECT_EQ(p.xdotool({"key", "ctrl+z"}).status, 0);
  EXPECT_TRUE(shows(want)) << "Ctrl+Z did not show the layer again";
  // Ctrl+S writes the PSD in place; it reopens with its layers and renders the same.
  const fs::path saved = home.path / "layers.psd";
  EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return testing::read_file_bytes<fx::Bytes>(saved) != bytes; }, 10)) << p.log();
  // Undone back to the opened state and saved, the document is unmodified: closing asks
  // nothing.
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  EXPECT_FALSE(p.log().contains("asking about the unsaved changes of layers.psd"));
  auto reopened = import_file(saved);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  ASSERT_EQ(reopened->document.layers.size(), 3u);
  const auto again = render_tiled(std::make_shared<const Document>(std::move(reopened->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->to_rgba8().bytes, ref.bytes);
}

// A PNG whose embedded profile is Adobe RGB shows lcms2's sRGB values of its pixels
// within 2/255, through the CPU texture and through the GPU canvas's display lookup. The
// noise is pulled towards grey so that most colours lie inside the sRGB gamut; the few
// outside it are judged as well (the wide-gamut test below has mostly such colours).
TEST_F(ProgramSession, ShowsADocumentOfAnotherProfileInSrgb) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  std::ofstream(dir.path / "adobe.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                                std::streamsize(icc.size()));
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "adobe.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "9",
                      "+noise", "Random", "-fill", "gray50", "-colorize", "75%", "-alpha", "off", "-profile",
                      (dir.path / "adobe.icc").string(),
                      "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  ASSERT_TRUE(imported->document.icc_profile && !imported->document.icc_profile->empty()) << "no profile read";
  const std::vector<std::uint8_t> profile = *imported->document.icc_profile;
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  // lcms2: the document's colours from its profile to sRGB.
  std::vector<float> rgb;
  for (const auto& p : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(p[std::size_t(c)]);
  cmsHPROFILE src = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  ASSERT_NE(src, nullptr);
  cmsHPROFILE dst = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(W * H));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<int> want;
  std::vector<bool> in_gamut;
  for (std::size_t i = 0; i < out.size(); i += 3) {
    bool inside = true;
    for (std::size_t c = 0; c < 3; ++c) {
      want.push_back(int(std::clamp(out[i + c], 0.0f, 1.0f) * 255.0f + 0.5f));
      inside = inside && out[i + c] >= 0.0f && out[i + c] <= 1.0f;
    }
    in_gamut.push_back(inside);
  }
  ASSERT_GT(std::count(in_gamut.begin(), in_gamut.end(), true), W * H * 9 / 10);
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "adobe.png");
    // No profile prompt over the picture: this test is about the display.
    fs::create_directories(home.path / "cfg");
    std::ofstream(home.path / "cfg" / "preferences.json") << R"({"colorSettings": {"askOnMismatch": false}})";
    UserSession p(*x_, home.path, {"adobe.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    const auto found = wait_until_shown(*x_, home.path, W, H, want, 12, 2);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen in sRGB";
    // Every pixel on both roads, those outside sRGB too (the GPU road's cube keeps them).
    EXPECT_LE(worst_difference(*x_, *found, W, H, want), 2);
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// Navigation under real X events, on the CPU road and on the GPU tile road. Alt+Space held
// gives the Zoom Tool zooming out: two clicks at the document's centre step the zoom from 1
// to 2/3 and then to 1/2, keeping the clicked point in place, and every pixel of the
// half-size picture is the 2 x 2 box average of render_tiled within 1/255. Then the Rotate
// View Tool (its letter R) dragged with Shift about the view's centre turns the view to
// exactly 30 degrees, and the pixels inside the turned document are the bilinear samples of
// render_tiled at the document points the view transform gives for their centres. Both
// roads show the same half-size and turned pictures within 1/255 of each other.
TEST_F(ProgramSession, ZoomsOutByHoldKeysAndTurnsTheViewWithTheRotateTool) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "3",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> full = rgb_of(render->to_rgba8().bytes);
  auto ref = [&](int x, int y, int c) { return full[(std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(c)]; };
  std::vector<int> half;
  for (int y = 0; y < H / 2; ++y)
    for (int x = 0; x < W / 2; ++x)
      for (int c = 0; c < 3; ++c)
        half.push_back(int(std::lround((ref(2 * x, 2 * y, c) + ref(2 * x + 1, 2 * y, c) + ref(2 * x, 2 * y + 1, c) +
                                        ref(2 * x + 1, 2 * y + 1, c)) / 4.0)));
  // A bilinear sample at (x, y) of a picture of w x h rgb pixels, clamped at its edges.
  auto bilinear = [](const std::vector<int>& pic, int w, int h, double x, double y, int c) {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    auto at = [&](int xx, int yy) {
      return double(pic[(std::size_t(std::clamp(yy, 0, h - 1)) * std::size_t(w) + std::size_t(std::clamp(xx, 0, w - 1))) * 3 +
                        std::size_t(c)]);
    };
    return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) + (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
  };
  // The turned view is judged over this box about the view's centre (cx, cy).
  constexpr int BX = 80, BY = 60;

  struct Road {
    const char* name;
    std::vector<std::string> env;
    const char* log;  // a line the road writes
    bool mips;        // the road minifies through mip levels
  };
  const Road roads[] = {
      {"CPU (software adapter)", {}, "opened ", false},
      {"GPU tiles", {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}, "using the CPU compositor", true},
  };
  struct Shown {
    std::vector<int> half;    // the half-size picture, rgb
    std::vector<int> turned, turned_one;  // the turned views at zoom 0.5 and 1 (`Judged::pixels`)
  };
  std::vector<Shown> shown;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    testing::TempDir home;
    fs::copy_file(png, home.path / "noise.png");
    UserSession p(*x_, home.path, {"noise.png"}, {}, road.env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened ", road.log})) << p.log();
    const auto at_one = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
    ASSERT_TRUE(at_one.has_value()) << "the document is not on the screen at zoom 1";
    const int cx = at_one->x + W / 2, cy = at_one->y + H / 2;
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}).status, 0);
    pause();
    EXPECT_EQ(p.xdotool({"keydown", "alt+space"}).status, 0);
    pause();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
      pause();
    }
    EXPECT_EQ(p.xdotool({"keyup", "alt+space"}).status, 0);
    // The pointer leaves the document, so that no drawn cursor covers it.
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + 300), std::to_string(cy + 200)}).status, 0);
    const auto at_half = wait_until_shown(*x_, home.path, W / 2, H / 2, half, 16, 1);
    ASSERT_TRUE(at_half.has_value()) << "the document is not on the screen at zoom 0.5";
    EXPECT_EQ(at_half->x, cx - W / 4) << "the clicked point stays under the pointer";
    EXPECT_EQ(at_half->y, cy - H / 4);
    EXPECT_LE(worst_difference(*x_, *at_half, W / 2, H / 2, half), 1) << "against the 2 x 2 box average";
    Shown mine;
    for (int y = 0; y < H / 2; ++y)
      for (int x = 0; x < W / 2; ++x)
        for (int c = 0; c < 3; ++c) mine.half.push_back(shot_px(*x_, at_half->shot, at_half->x + x, at_half->y + y, c));

    // The Rotate View Tool, dragged with Shift from 100 points right of the centre to about
    // 29.9 degrees below it.
    EXPECT_EQ(p.xdotool({"key", "r"}).status, 0);
    pause();
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + 100), std::to_string(cy)}).status, 0);
    pause();
    EXPECT_EQ(p.xdotool({"keydown", "shift"}).status, 0);
    EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
    pause();
    for (const auto& [dx, dy] : {std::pair{99, 10}, std::pair{95, 30}, std::pair{87, 50}}) {
      EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + dx), std::to_string(cy + dy)}).status, 0);
      pause();
    }
    EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
    EXPECT_EQ(p.xdotool({"keyup", "shift"}).status, 0);
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + 300), std::to_string(cy + 200)}).status, 0);
    // The turned view, centre (W/2, H/2) at the screen point (cx, cy), judged on its pixels
    // 2 points or more inside the document against bilinear samples of a picture of the
    // document `sub` times smaller, until it matches within 2/255 (or 10 seconds pass).
    struct Judged {
      int worst = 255, p995 = 255, count = 0;
      std::vector<int> pixels;  // the box about the centre, rgb; -1 outside the interior
    };
    auto judge_turned = [&](float zoom, const std::vector<int>& pic, int sub) {
      interface::canvas::ViewXform view;
      view.screen = {{float(cx - 100), float(cy - 100)}, {float(cx + 100), float(cy + 100)}};
      view.scale = zoom;
      view.center = {float(W) / 2.0f, float(H) / 2.0f};
      view.rotation = 30.0f;
      Judged j;
      for (Tries attempt(40); attempt.more() && j.worst > 2; attempt.next()) {
        pause();
        const auto shot = x_->capture_root(home.path);
        if (!shot) continue;
        j = Judged{0, 0, 0, std::vector<int>(std::size_t(2 * BX) * (2 * BY) * 3, -1)};
        std::vector<int> errors;
        for (int y = cy - BY; y < cy + BY; ++y)
          for (int x = cx - BX; x < cx + BX; ++x) {
            const Point d = view.to_doc({float(x) + 0.5f, float(y) + 0.5f});
            if (d.x < 2.0 || d.y < 2.0 || d.x > W - 2.0 || d.y > H - 2.0) continue;
            ++j.count;
            for (int c = 0; c < 3; ++c) {
              const int v = shot_px(*x_, *shot, x, y, c);
              j.pixels[(std::size_t(y - cy + BY) * (2 * BX) + std::size_t(x - cx + BX)) * 3 + std::size_t(c)] = v;
              errors.push_back(int(std::fabs(v - bilinear(pic, W / sub, H / sub, d.x / sub, d.y / sub, c)) + 0.5));
              j.worst = std::max(j.worst, errors.back());
            }
          }
        std::ranges::sort(errors);
        j.p995 = errors.empty() ? 255 : errors[std::min(errors.size() - 1, errors.size() * 995 / 1000)];
      }
      return j;
    };
    // At zoom 0.5 the GPU road samples the tiles' first mip level, the 2 x 2 box average,
    // where the CPU road's texture (without mip levels) is sampled at full size.
    const Judged turned = road.mips ? judge_turned(0.5f, half, 2) : judge_turned(0.5f, full, 1);
    EXPECT_GT(turned.count, 5000);
    EXPECT_LE(turned.worst, 2) << "against bilinear samples of the view turned by 30 degrees (99.5th percentile "
                               << turned.p995 << ")";
    mine.turned = turned.pixels;

    // Ctrl+Space held gives the Zoom Tool zooming in: two clicks at the centre step the
    // turned view back to zoom 1, where both roads sample the document at full size.
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}).status, 0);
    pause();
    EXPECT_EQ(p.xdotool({"keydown", "ctrl+space"}).status, 0);
    pause();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
      pause();
    }
    EXPECT_EQ(p.xdotool({"keyup", "ctrl+space"}).status, 0);
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + 300), std::to_string(cy + 200)}).status, 0);
    const Judged turned_one = judge_turned(1.0f, full, 1);
    EXPECT_GT(turned_one.count, 15000);
    EXPECT_LE(turned_one.worst, 2) << "against bilinear samples of the view at zoom 1 turned by 30 degrees (99.5th "
                                   << "percentile " << turned_one.p995 << ")";
    mine.turned_one = turned_one.pixels;
    shown.push_back(std::move(mine));
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
  // Both roads show the same pictures within 1/255: the half-size one whole, the turned one
  // at zoom 1 inside the document's interior. (Turned at zoom 0.5 they differ by design:
  // the GPU road's mip level against the CPU road's full-size texture.)
  auto worst_between = [](const std::vector<int>& a, const std::vector<int>& b, int& compared) {
    int worst = 0;
    compared = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      if (a[i] < 0 || b[i] < 0) continue;
      ++compared;
      worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
  };
  for (std::size_t r = 1; r < shown.size(); ++r) {
    SCOPED_TRACE(roads[r].name);
    ASSERT_EQ(shown[r].half.size(), shown[0].half.size());
    ASSERT_EQ(shown[r].turned_one.size(), shown[0].turned_one.size());
    int compared = 0;
    EXPECT_LE(worst_between(shown[r].half, shown[0].half, compared), 1) << "the roads' half-size pictures";
    EXPECT_EQ(compared, W / 2 * (H / 2) * 3);
    EXPECT_LE(worst_between(shown[r].turned_one, shown[0].turned_one, compared), 1) << "the roads' turned pictures";
    EXPECT_GT(compared, 45000);
  }
}

// The Move Tool, chosen with V and dragged by (30, 20) screen points at zoom 1, moves the
// layer once through "layer.translate": the screen shows the compositor's render of the
// document moved by the engine, wherever the moved layer covers the canvas.
TEST_F(ProgramSession, MovesTheLayerWithAMoveToolDrag) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 30, DY = 20;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "5",
                      "+noise", "Random", "-alpha", "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> full = [&] {
    auto doc = std::make_shared<const Document>(imported->document);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  ASSERT_TRUE(engine.execute("layer.translate", json::Object{{"dx", DX}, {"dy", DY}}));
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  const int cx = before->x + W / 2, cy = before->y + H / 2;
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + DX * i / 3), std::to_string(cy + DY * i / 3)}).status, 0);
    pause();
  }
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + 300), std::to_string(cy + 200)}).status, 0);
  // Where the moved layer lies, the screen equals the moved document's render at the
  // place the document was shown before.
  int worst = 255;
  for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
    pause();
    const auto shot = x_->capture_root(home.path);
    if (!shot) continue;
    const FoundPicture now{before->x, before->y, *shot};
    worst = worst_difference(*x_, now, W, H, moved, [&](int x, int y) { return x >= DX && y >= DY; });
  }
  EXPECT_LE(worst, 1) << "the screen is not the document moved by (" << DX << ", " << DY << ")";
  EXPECT_TRUE(p.close_request(*w));
}

// The Brush tool's drag rig: the button pressed at (x0, y0) in screen pixels, six moves
// in a zigzag 25 pixels apart, the release, and the pointer off the canvas.
void brush_drag(UserSession& p, int x0, int y0) {
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0), std::to_string(y0)}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0 + 25 * i), std::to_string(y0 + (i % 2 == 0 ? 0 : 40))}).status, 0);
    pause();
  }
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0 + 400), std::to_string(y0 + 300)}).status, 0);
}

constexpr std::string_view kStrokeRuns = "stroke runs paint.stroke ";

// The parameters of every stroke of the command `id` the program logged, in order.
std::vector<json::Value> logged_strokes(const std::string& log, std::string_view id) {
  const std::string runs = "stroke runs " + std::string(id) + " ";
  std::vector<json::Value> out;
  for (std::size_t at = log.find(runs); at != std::string::npos; at = log.find(runs, at)) {
    at += runs.size();
    auto params = json::parse(log.substr(at, log.find('\n', at) - at));
    if (params) out.push_back(std::move(*params));
  }
  return out;
}

// The parameters of every "paint.stroke" the program logged, in order.
std::vector<json::Value> logged_strokes(const std::string& log) { return logged_strokes(log, "paint.stroke"); }

// An engine of the test's own on a copy of the opened document, its only layer active.
void open_in(Session& engine, const Document& opened) {
  engine.docs.push_back(DocState::create(Document(opened), std::nullopt));
  engine.active = 0;
  engine.docs[0].active_layer = opened.layers.back().id;
}

// The RGB bytes of the compositor's render of the engine's document.
std::vector<int> rendered(const Session& engine, int W, int H) {
  const auto render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
}

// The largest difference between the screen's picture at `at` and `want`, retried for a
// while until it is within 1.
int worst_on_screen(const testing::VirtualX& x, const fs::path& home, const FoundPicture& at, int W, int H,
                    const std::vector<int>& want) {
  int worst = 255;
  for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto shot = x.capture_root(home);
    if (!shot) continue;
    worst = worst_difference(x, FoundPicture{at.x, at.y, *shot}, W, H, want);
  }
  return worst;
}

// The Brush, chosen with B and dragged across the canvas at zoom 1, paints live under the
// pointer and commits through "paint.stroke" at the release, which takes the live pixels:
// the screen then equals, within 1/255, the compositor's
// render of the engine's own result of the same command (its parameters as the program
// logged them) on the opened document, and one Ctrl+Z shows the opened document again.
TEST_F(ProgramSession, ABrushDragPaintsTheEnginesStrokeAndCtrlZUndoesIt) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "9",
                      "+noise", "Random", "-alpha", "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  const std::vector<int> full = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(opened), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  const int x0 = before->x + 40, y0 = before->y + 50;
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0), std::to_string(y0)}).status, 0);
  pause();
  // The Brush is the starting tool, where B would step on to the Pencil: the Move Tool
  // first, then B for the Brush.
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "b"}).status, 0);
  pause();
  brush_drag(p, x0, y0);
  // The stroke was painted live under the pointer and the command took those pixels.
  ASSERT_TRUE(p.wait_log({std::string(kStrokeRuns), "stroke took its live pixels"})) << p.log();
  // The command's parameters as the program logged them, run on the opened document by an
  // engine of the test's own.
  const std::vector<json::Value> params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 1u) << p.log();
  Session engine;
  open_in(engine, opened);
  const auto stroke = engine.execute("paint.stroke", params[0]);
  ASSERT_TRUE(stroke.has_value()) << stroke.error().message();
  const std::vector<int> painted = rendered(engine, W, H);
  ASSERT_NE(painted, full) << "the stroke painted nothing";
  EXPECT_LE(worst_on_screen(*x_, home.path, *before, W, H, painted), 1) << "the screen is not the engine's stroke";
  EXPECT_EQ(p.xdotool({"key", "ctrl+z"}).status, 0);
  EXPECT_LE(worst_on_screen(*x_, home.path, *before, W, H, full), 1) << "Ctrl+Z did not bring the opened document back";
  EXPECT_TRUE(p.close_request(*w));
}

// The rectangle (x, y, width, height in window points) of the options bar's percent field
// `label`, as the bar logged its fields last.
std::optional<std::array<int, 4>> options_bar_field(const std::string& log, std::string_view label) {
  const std::size_t line = log.rfind("options bar fields:");
  if (line == std::string::npos) return std::nullopt;
  const std::size_t at = log.find("[" + std::string(label) + " ", line);
  if (at == std::string::npos || at > log.find('\n', line)) return std::nullopt;
  std::array<int, 4> r{};
  if (std::sscanf(log.c_str() + at + label.size() + 2, "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4) return std::nullopt;
  return r;
}

// "]" twice grows the brush from 20 to 31 pixels, so the next Brush drag paints a wider
// stroke: the screen equals the compositor's render of the engine's stroke with the brush
// stepped up twice as well, and differs from the same stroke at the starting size. "["
// then steps back to 25, which a second drag shows the same way; Opacity typed as 50 in
// the options bar makes a third drag paint at half opacity.
TEST_F(ProgramSession, TheBracketKeysStepTheBrushSizeOfTheNextStroke) {
  testing::TempDir dir;
  constexpr int W = 240, H = 200;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#b0b0b0", "-alpha",
                      "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  Session plain;
  open_in(plain, opened);
  const std::vector<int> full = rendered(plain, W, H);
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "grey.png");
  UserSession p(*x_, home.path, {"grey.png"}, {}, {}, "info,brevanto_ui::options_bar=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  const int x0 = before->x + 40, y0 = before->y + 40;
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0), std::to_string(y0)}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "b"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "bracketright"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "bracketright"}).status, 0);
  pause();
  ASSERT_TRUE(p.wait_log({"shortcut runs tools.increaseBrushSize"})) << p.log();
  brush_drag(p, x0, y0);
  ASSERT_TRUE(p.wait_log({std::string(kStrokeRuns)})) << p.log();
  std::vector<json::Value> params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 1u) << p.log();
  // The engine's stroke at the stepped size, and at the starting size for comparison.
  Session engine;
  open_in(engine, opened);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine.execute("tools.increaseBrushSize", json::Value(json::Object{})));
  const auto size = engine.execute("brush.get", json::Value(json::Object{}));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size->find("size"), json::Value(31.0));
  ASSERT_TRUE(engine.execute("paint.stroke", params[0]).has_value());
  const std::vector<int> wide = rendered(engine, W, H);
  ASSERT_TRUE(plain.execute("paint.stroke", params[0]).has_value());
  const std::vector<int> narrow = rendered(plain, W, H);
  auto painted_pixels = [&](const std::vector<int>& rgb) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3) n += rgb[i] != full[i] || rgb[i + 1] != full[i + 1];
    return n;
  };
  ASSERT_GT(painted_pixels(wide), painted_pixels(narrow) * 5 / 4) << "the stepped brush is not wider";
  EXPECT_LE(worst_on_screen(*x_, home.path, *before, W, H, wide), 1) << "the screen is not the wider stroke";
  // "[" steps back to 25 for a second stroke below the first.
  EXPECT_EQ(p.xdotool({"key", "bracketleft"}).status, 0);
  pause();
  ASSERT_TRUE(p.wait_log({"shortcut runs tools.decreaseBrushSize"})) << p.log();
  brush_drag(p, x0, y0 + 90);
  for (Tries attempt(40); attempt.more() && logged_strokes(p.log()).size() < 2; attempt.next()) pause();
  params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 2u) << p.log();
  ASSERT_TRUE(engine.execute("tools.decreaseBrushSize", json::Value(json::Object{})));
  EXPECT_EQ(*engine.execute("brush.get", json::Value(json::Object{}))->find("size"), json::Value(25.0));
  ASSERT_TRUE(engine.execute("paint.stroke", params[1]).has_value());
  EXPECT_LE(worst_on_screen(*x_, home.path, *before, W, H, rendered(engine, W, H)), 1)
      << "the screen is not the second stroke at size 25";
  // Opacity typed as 50 in the options bar (where the bar logged its field): a third drag
  // paints as the engine's stroke after the same brush edit.
  const auto field = options_bar_field(p.log(), "Opacity");
  ASSERT_TRUE(field.has_value()) << p.log();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", std::to_string(*w), std::to_string((*field)[0] + (*field)[2] / 2),
                       std::to_string((*field)[1] + (*field)[3] / 2)}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "ctrl+a"}).status, 0);
  EXPECT_EQ(p.xdotool({"type", "50"}).status, 0);
  EXPECT_EQ(p.xdotool({"key", "Return"}).status, 0);
  pause();
  brush_drag(p, x0, y0 + 45);
  for (Tries attempt(40); attempt.more() && logged_strokes(p.log()).size() < 3; attempt.next()) pause();
  params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 3u) << p.log();
  ASSERT_TRUE(engine.execute("tools.setBrush", json::Object{{"opacity", 0.5}}));
  ASSERT_TRUE(engine.execute("paint.stroke", params[2]).has_value());
  EXPECT_LE(worst_on_screen(*x_, home.path, *before, W, H, rendered(engine, W, H)), 1)
      << "the screen is not the third stroke at 50 % opacity";
  EXPECT_TRUE(p.close_request(*w));
}

// The Paint Bucket (Shift+G from the Gradient Tool) clicked in one half of a two-colour
// picture and a Gradient Tool drag across it, at zoom 1: after each the screen equals,
// within 1/255, the compositor's render of the engine's own result of the same command
// (its parameters as the program logged them) on the document as it was, and Ctrl+Z takes
// back the gradient and then the fill.
TEST_F(ProgramSession, ABucketClickAndAGradientDragPaintTheEnginesResultAndCtrlZUndoesEach) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "halves.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#3366cc", "-fill",
                      "#cc3333", "-draw", "rectangle 120,0 239,159", "-alpha", "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  auto rendered = [&](const std::shared_ptr<const Document>& d) {
    const auto render = render_tiled(d, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  };
  const std::vector<int> full = rendered(std::make_shared<const Document>(opened));
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "halves.png");
  UserSession p(*x_, home.path, {"halves.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(before->x + x), std::to_string(before->y + y)}).status, 0);
    pause();
  };
  auto key = [&](const char* k) {
    EXPECT_EQ(p.xdotool({"key", k}).status, 0);
    pause();
  };
  auto worst_now = [&](const std::vector<int>& want) {
    int worst = 255;
    for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) continue;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want);
    }
    return worst;
  };
  // The logged parameters of a tool command, run by an engine of the test's own.
  Session engine;
  engine.docs.push_back(DocState::create(Document(opened), std::nullopt));
  engine.active = 0;
  engine.docs[0].active_layer = opened.layers.back().id;
  auto replay = [&](const std::string& id) -> std::vector<int> {
    const std::string runs = "tool runs " + id + " ";
    EXPECT_TRUE(p.wait_log({runs})) << p.log();
    const std::string log = p.log();
    const std::size_t found = log.find(runs);
    if (found == std::string::npos) return {};
    const std::size_t at = found + runs.size();
    const auto params = json::parse(log.substr(at, log.find('\n', at) - at));
    EXPECT_TRUE(params.has_value()) << log;
    if (!params) return {};
    const auto r = engine.execute(id, *params);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return rendered(engine.docs[0].doc);
  };
  move(60, 80);
  key("v");
  key("g");
  key("shift+g");  // the Paint Bucket, beside the Gradient Tool
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  pause();
  move(W + 300, H + 200);
  const std::vector<int> filled = replay("paint.bucket");
  ASSERT_EQ(filled.size(), full.size());
  ASSERT_NE(filled, full) << "the bucket filled nothing";
  EXPECT_LE(worst_now(filled), 1) << "the screen is not the engine's fill";
  move(20, 30);
  key("shift+g");  // back to the Gradient Tool
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 4; ++i) move(20 + 45 * i, 30 + 25 * i);
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  move(W + 300, H + 200);
  const std::vector<int> graded = replay("paint.gradient");
  ASSERT_EQ(graded.size(), full.size());
  ASSERT_NE(graded, filled) << "the gradient painted nothing";
  EXPECT_LE(worst_now(graded), 1) << "the screen is not the engine's gradient";
  key("ctrl+z");
  EXPECT_LE(worst_now(filled), 1) << "Ctrl+Z did not take the gradient back";
  key("ctrl+z");
  EXPECT_LE(worst_now(full), 1) << "Ctrl+Z did not take the fill back";
  EXPECT_TRUE(p.close_request(*w));
}

// The Pencil, chosen by stepping the Brush's letter group (V, then B for the Brush and B
// again for the Pencil), dragged across the canvas, paints through "paint.pencil": the
// screen then equals, within 1/255, the compositor's render of the engine's own result of
// the same command (its parameters as the program logged them), hard-edged, and Ctrl+Z
// shows the opened document again.
TEST_F(ProgramSession, APencilDragPaintsTheEnginesPencilStrokeAndCtrlZUndoesIt) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "11",
                      "+noise", "Random", "-alpha", "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  const std::vector<int> full = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(opened), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  const int x0 = before->x + 30, y0 = before->y + 40;
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0), std::to_string(y0)}).status, 0);
  pause();
  for (const char* key : {"v", "b", "b"}) {
    EXPECT_EQ(p.xdotool({"key", key}).status, 0);
    pause();
  }
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0 + 30 * i), std::to_string(y0 + (i % 2 == 0 ? 0 : 50))}).status, 0);
    pause();
  }
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0 + 400), std::to_string(y0 + 300)}).status, 0);
  constexpr std::string_view kRuns = "stroke runs paint.pencil ";
  ASSERT_TRUE(p.wait_log({std::string(kRuns)})) << p.log();
  const std::string log = p.log();
  const std::size_t at = log.find(kRuns) + kRuns.size();
  const auto params = json::parse(log.substr(at, log.find('\n', at) - at));
  ASSERT_TRUE(params.has_value()) << log;
  Session engine;
  engine.docs.push_back(DocState::create(Document(opened), std::nullopt));
  engine.active = 0;
  engine.docs[0].active_layer = opened.layers.back().id;
  const auto stroke = engine.execute("paint.pencil", *params);
  ASSERT_TRUE(stroke.has_value()) << stroke.error().message();
  const auto painted_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(painted_render.has_value());
  const std::vector<int> painted = rgb_of(painted_render->to_rgba8().bytes);
  ASSERT_NE(painted, full) << "the Pencil painted nothing";
  // Hard-edged: every changed pixel is the Pencil's own grey (the foreground colour), none
  // a blend of it with the noise.
  std::size_t blended = 0;
  for (std::size_t i = 0; i < painted.size(); i += 3)
    if (painted[i] != full[i] || painted[i + 1] != full[i + 1] || painted[i + 2] != full[i + 2])
      if (!(painted[i] == painted[i + 1] && painted[i + 1] == painted[i + 2])) ++blended;
  EXPECT_EQ(blended, 0u) << "the Pencil's edge is blended";
  auto worst_now = [&](const std::vector<int>& want) {
    int worst = 255;
    for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) continue;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want);
    }
    return worst;
  };
  EXPECT_LE(worst_now(painted), 1) << "the screen is not the engine's Pencil stroke";
  EXPECT_EQ(p.xdotool({"key", "ctrl+z"}).status, 0);
  EXPECT_LE(worst_now(full), 1) << "Ctrl+Z did not bring the opened document back";
  EXPECT_TRUE(p.close_request(*w));
}

// The Color Replacement tool (V, then B four times through the Brush's letter group) and
// the Mixer Brush (B three times more, round the group) dragged over a two-colour picture
// with the drag rig of the Brush: each paints through its own command ("paint.colorReplacement"
// live, taking its live pixels; "paint.mixerBrush" at the release), the screen then equals,
// within 1/255, the compositor's render of the engine's result of the logged command, and
// Ctrl+Z takes back the Mixer Brush stroke and then the colour replacement.
TEST_F(ProgramSession, ColorReplacementAndMixerBrushDragsPaintTheEnginesStrokesAndCtrlZUndoesEach) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "halves.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#3366cc", "-fill",
                      "#cc3333", "-draw", "rectangle 0,80 239,159", "-alpha", "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  Session engine;
  open_in(engine, opened);
  const std::vector<int> full = rendered(engine, W, H);
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "halves.png");
  UserSession p(*x_, home.path, {"halves.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto keys = [&](std::initializer_list<const char*> ks) {
    for (const char* k : ks) {
      EXPECT_EQ(p.xdotool({"key", k}).status, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  };
  // The logged parameters of the command's only stroke, run by the test's engine.
  auto replay = [&](std::string_view id) -> std::vector<int> {
    EXPECT_TRUE(p.wait_log({"stroke runs " + std::string(id) + " "})) << p.log();
    const std::vector<json::Value> params = logged_strokes(p.log(), id);
    EXPECT_EQ(params.size(), 1u) << p.log();
    if (params.size() != 1) return {};
    const auto r = engine.execute(std::string(id), params[0]);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return rendered(engine, W, H);
  };
  const int x0 = before->x + 30, y0 = before->y + 60;
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0), std::to_string(y0)}).status, 0);
  keys({"v", "b", "b", "b", "b"});
  brush_drag(p, x0, y0);
  const std::vector<int> replaced = replay("paint.colorReplacement");
  ASSERT_EQ(replaced.size(), full.size());
  ASSERT_NE(replaced, full) << "the colour replacement changed nothing";
  EXPECT_TRUE(p.wait_log({"stroke took its live pixels"})) << p.log();
  EXPECT_LE(worst_on_screen(*x_, home.path, *before, W, H, replaced), 1)
      << "the screen is not the engine's colour replacement";
  keys({"b", "b", "b"});
  brush_drag(p, x0, y0 - 30);
  const std::vector<int> mixed = replay("paint.mixerBrush");
  ASSERT_EQ(mixed.size(), full.size());
  ASSERT_NE(mixed, replaced) << "the Mixer Brush painted nothing";
  EXPECT_LE(worst_on_screen(*x_, home.path, *before, W, H, mixed), 1) << "the screen is not the engine's Mixer Brush";
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(*x_, home.path, *before, W, H, replaced), 1) << "Ctrl+Z did not take the Mixer Brush back";
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(*x_, home.path, *before, W, H, full), 1)
      << "Ctrl+Z did not take the colour replacement back";
  EXPECT_TRUE(p.close_request(*w));
}

// The cursor as the X server shows it (XFixes): over the canvas the Brush draws its
// footprint itself, so the system cursor is hidden; while Ctrl (Cmd) is held the Brush
// becomes the Move Tool and the server shows the move cursor, the cursor font's fleur as
// the server draws it on a window of the test's own; letting go hides it again at once.
// While Space is held a drag pans the view by exactly the pointer's motion.
TEST_F(ProgramSession, ShowsTheToolCursorAndTheMoveToolWhileCmdIsHeld) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "plain.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "gradient:red-blue",
                      "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  CursorView xv(x_->display());
  ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
  const ShownCursor fleur = xv.font_cursor(XC_fleur, int(x_->width()) - 60, int(x_->height()) - 60);
  ASSERT_GT(fleur.width, 0);
  ASSERT_FALSE(fleur.invisible());
  testing::TempDir home;
  fs::copy_file(png, home.path / "plain.png");
  UserSession p(*x_, home.path, {"plain.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, rgb_of(render->to_rgba8().bytes), 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  // Over the title band the system cursor shows; over the canvas the footprint hides it.
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + W / 2), "4"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return !xv.shown().invisible(); }, 10)) << "a cursor shows outside the canvas";
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + W / 2), std::to_string(found->y + H / 2)}).status, 0);
  EXPECT_TRUE(wait_for([&] { return xv.shown().invisible(); }, 10)) << "the Brush's footprint hides the cursor";
  EXPECT_EQ(p.xdotool({"keydown", "ctrl"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return xv.shown() == fleur; }, 10)) << "Cmd held: the Move Tool's cursor";
  EXPECT_EQ(p.xdotool({"keyup", "ctrl"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return xv.shown().invisible(); }, 10)) << "the Brush is back";
  // Space held: the Hand Tool pans the view with the drag, here by (40, 30) points; the
  // pointer rests before the release, so nothing glides on.
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  const int cx = found->x + W / 2, cy = found->y + H / 2;
  EXPECT_EQ(p.xdotool({"keydown", "space"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + 10 * i), std::to_string(cy + 15 * i / 2)}).status, 0);
    pause();
  }
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  EXPECT_EQ(p.xdotool({"keyup", "space"}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + 300), "4"}).status, 0);
  const auto panned = wait_until_shown(*x_, home.path, W, H, rgb_of(render->to_rgba8().bytes), 16, 1);
  ASSERT_TRUE(panned.has_value()) << "the document is not on the screen after the pan";
  EXPECT_EQ(panned->x, found->x + 40);
  EXPECT_EQ(panned->y, found->y + 30);
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + 40), std::to_string(cy + 30)}).status, 0);
  EXPECT_TRUE(wait_for([&] { return xv.shown().invisible(); }, 10)) << "Space let go: the Brush's footprint again";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// A Rectangular Marquee drag held over a grey document shows its preview before anything
// is selected: the top edge of the dragged rectangle is a row of marching ants (every
// pixel far lighter or darker than the document's grey), and the "W:"/"H:" box sits 16 points
// right of and 18 below the pointer; once the button is up the box is gone.
TEST_F(ProgramSession, ShowsTheMarqueeAntsAndItsSizeWhileADragIsHeld) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#808080",
                      "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  testing::TempDir home;
  fs::copy_file(png, home.path / "grey.png");
  UserSession p(*x_, home.path, {"grey.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const std::vector<int> grey(std::size_t(W) * H * 3, 128);
  const auto found = wait_until_shown(*x_, home.path, W, H, grey, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  const int x0 = found->x + 20, y0 = found->y + 20, x1 = found->x + 120, y1 = found->y + 80;
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0), std::to_string(y0)}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "m"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0 + (x1 - x0) * i / 4), std::to_string(y0 + (y1 - y0) * i / 4)})
                  .status, 0);
    pause();
  }
  // The outline lies on the pixel row of the press or the next (the pixel-centre snap of
  // a document edge that falls between two screen pixels); the best of the three rows.
  auto ant_pixels = [&](const std::vector<std::uint8_t>& shot) {
    int best = 0;
    for (int y = y0 - 1; y <= y0 + 1; ++y) {
      int n = 0;
      for (int x = x0 + 2; x < x1 - 2; ++x) {
        const int r = shot_px(*x_, shot, x, y, 0), g = shot_px(*x_, shot, x, y, 1), b = shot_px(*x_, shot, x, y, 2);
        n += std::min({std::abs(r - 128), std::abs(g - 128), std::abs(b - 128)}) > 24;
      }
      best = std::max(best, n);
    }
    return best;
  };
  // The box's frame colour against the document's grey, just inside its top-left corner.
  auto box_shown = [&](const std::vector<std::uint8_t>& shot) {
    return std::abs(shot_px(*x_, shot, x1 + 19, y1 + 21, 0) - 128) > 20;
  };
  bool held = false;
  for (Tries attempt(20); attempt.more() && !held; attempt.next()) {
    pause();
    const auto shot = x_->capture_root(home.path);
    held = shot && ant_pixels(*shot) >= (x1 - x0 - 4) * 9 / 10 && box_shown(*shot);
  }
  EXPECT_TRUE(held) << "marching ants along the top edge and the size box beside the pointer";
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  bool gone = false;
  for (Tries attempt(20); attempt.more() && !gone; attempt.next()) {
    pause();
    const auto shot = x_->capture_root(home.path);
    gone = shot && !box_shown(*shot);
  }
  EXPECT_TRUE(gone) << "the size box goes with the drag";
  // The selection the drag made is an unsaved change: the close asks, and No ends it.
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of grey.png"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The canvas's popups and the Polygonal Lasso as a user drives them: with the
// Rectangular Marquee a right click on the document opens its context menu at the
// pointer (the menu covers the document below and right of the press) and Escape closes
// it, leaving the document as the compositor renders it; with the Polygonal Lasso three
// clicks draw the polygon's white edges over the document and Enter sends the polygon,
// after which the edges are gone; a Lasso with straight edges (Alt held) is discarded when
// another window takes the focus, and nothing is sent.
TEST_F(ProgramSession, RightClickOpensTheCanvasMenuAndPolygonLassoClicksCloseWithEnter) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "plain.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "gradient:red-blue",
                      "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(png, home.path / "plain.png");
  UserSession p(*x_, home.path, {"plain.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  auto move_to = [&](int dx, int dy) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + dx), std::to_string(found->y + dy)}).status, 0);
    pause();
  };
  // The share of document pixels in [x0, x1) x [y0, y1) that differ from the render.
  auto covered = [&](int x0, int y0, int x1, int y1) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1.0;
    int off = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c)
          if (std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) - want[(std::size_t(y) * W + x) * 3 + c]) > 40) {
            ++off;
            break;
          }
    return double(off) / double((x1 - x0) * (y1 - y0));
  };
  // The context menu.
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "m"}).status, 0);
  move_to(10, 10);
  EXPECT_EQ(p.xdotool({"click", "3"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return covered(30, 30, 190, 90) > 0.8; }, 10)) << "the menu opens at the pointer";
  EXPECT_LT(covered(0, 0, 8, H), 0.05) << "nothing left of the press";
  EXPECT_EQ(p.xdotool({"key", "Escape"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return covered(0, 0, W, H) < 0.01; }, 10)) << "Escape closes the menu";
  // The Polygonal Lasso: its edges show while it is built; Enter sends it.
  EXPECT_EQ(p.xdotool({"key", "l"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "shift+l"}).status, 0);
  pause();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {160, 20}, {160, 100}}) {
    move_to(x, y);
    EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
    pause();
  }
  move_to(160, 100);
  auto white_edge = [&] {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return false;
    for (int y = 18; y <= 22; ++y)
      if (shot_px(*x_, *shot, found->x + 90, found->y + y, 1) > 200 && shot_px(*x_, *shot, found->x + 90, found->y + y, 2) > 200)
        return true;
    return false;
  };
  EXPECT_TRUE(wait_for(white_edge, 10)) << "the first edge is drawn";
  EXPECT_EQ(p.xdotool({"key", "Return"}).status, 0);
  // Enter sends the polygon, which selects the triangle: its marching ants (white dashes
  // among the black) run where the edge was, so the selection is dropped (Ctrl+D) before
  // the edge is looked for.
  pause();
  EXPECT_EQ(p.xdotool({"key", "ctrl+d"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return !white_edge(); }, 10)) << "Enter closes the polygon";
  // The Lasso's straight edges, Alt held: the window losing focus to another window
  // discards the lasso. Its edges go, and nothing is sent: Enter once the window has its
  // focus back closes no lasso, and the status band at the window's bottom stays as it was.
  const std::string id = std::to_string(*w);
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t at = geometry.out.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
  };
  const int wx = field("X"), wy = field("Y"), ww = field("WIDTH"), wh = field("HEIGHT");
  ASSERT_GT(ww, 600) << geometry.out;
  auto status_band = [&] {
    std::vector<int> band;
    if (const auto shot = x_->capture_root(home.path))
      for (int y = wy + wh - 18; y < wy + wh - 4; ++y)
        for (int x = std::max(wx, 0); x < wx + ww - 40; ++x) band.push_back(shot_px(*x_, *shot, x, y, 1));
    return band;
  };
  for (int k = 0; k < 2; ++k) {  // Polygonal Lasso -> Magnetic Lasso -> Lasso
    EXPECT_EQ(p.xdotool({"key", "shift+l"}).status, 0);
    pause();
  }
  const std::vector<int> band_before = status_band();
  ASSERT_FALSE(band_before.empty());
  auto lasso_edge = [&] { return covered(40, 16, 140, 25) > 0.05; };
  EXPECT_EQ(p.xdotool({"keydown", "alt"}).status, 0);
  pause();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {160, 20}, {160, 100}}) {
    move_to(x, y);
    EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
    pause();
  }
  EXPECT_TRUE(wait_for(lasso_edge, 10)) << "the straight edge is drawn";
  {
    Display* d = XOpenDisplay(x_->display().c_str());
    ASSERT_NE(d, nullptr);
    const ::Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 40, 40, 0, 0, 0);
    XMapRaised(d, other);
    XSync(d, False);
    pause();
    EXPECT_EQ(p.xdotool({"windowfocus", "--sync", std::to_string(other)}).status, 0);
    EXPECT_TRUE(wait_for([&] { return !lasso_edge(); }, 10)) << "the focus loss discards the lasso";
    EXPECT_EQ(p.xdotool({"keyup", "alt"}).status, 0);  // reaches the other window
    XDestroyWindow(d, other);
    XSync(d, False);
    XCloseDisplay(d);
  }
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  pause();
  // The window saw Alt go down but not up: a release tells it Alt is no longer held (with
  // no lasso left it ends nothing).
  EXPECT_EQ(p.xdotool({"keyup", "alt"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "Return"}).status, 0);
  pause();
  EXPECT_LT(covered(0, 0, W, H), 0.01) << "no edge left";
  EXPECT_EQ(status_band(), band_before) << "nothing was sent";
  // The polygon's selection and its deselection are unsaved changes: the close asks.
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of plain.png"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// An Alt press that the desktop takes (it moves windows with Alt-drag) pulls the pointer
// out of the window: with the Brush, Alt held over the canvas, the pointer leaving the
// window and coming back, the status line explains it. The status band at the bottom of
// the window holds no text before and a line of text after (the message is over a hundred
// characters long, so its text reaches far to the right); with the Lasso nothing is said.
TEST_F(ProgramSession, ExplainsAnAltClickTheDesktopTook) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "plain.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "gradient:red-blue",
                      "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  for (const bool lasso : {false, true}) {
    SCOPED_TRACE(lasso ? "Lasso" : "Brush");
    testing::TempDir home;
    fs::copy_file(png, home.path / "plain.png");
    UserSession p(*x_, home.path, {"plain.png"}, {}, {});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
    const auto found = wait_until_shown(*x_, home.path, W, H, rgb_of(render->to_rgba8().bytes), 16, 1);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", std::to_string(*w)});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int wx = field("X"), wy = field("Y"), ww = field("WIDTH"), wh = field("HEIGHT");
    ASSERT_GT(ww, 600) << geometry.out;
    ASSERT_LT(wx + ww + 20, int(x_->width())) << "the pointer needs room outside the window";
    // The rightmost column of the status band that differs from the band's own colour.
    auto band_text_end = [&](const std::vector<std::uint8_t>& shot) {
      const int y0 = wy + wh - 18, y1 = wy + wh - 4;
      const int bg[3] = {shot_px(*x_, shot, wx + ww - 2, y0, 0), shot_px(*x_, shot, wx + ww - 2, y0, 1),
                         shot_px(*x_, shot, wx + ww - 2, y0, 2)};
      int end = -1;
      for (int y = y0; y < y1; ++y)
        for (int x = wx; x < wx + ww - 40; ++x)
          for (int c = 0; c < 3; ++c)
            if (std::abs(shot_px(*x_, shot, x, y, c) - bg[c]) > 40) end = std::max(end, x - wx);
      return end;
    };
    const int cx = found->x + W / 2, cy = found->y + H / 2;
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    if (lasso) {
      EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}).status, 0);
      pause();
      EXPECT_EQ(p.xdotool({"key", "l"}).status, 0);
    }
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}).status, 0);
    pause();
    const auto before = x_->capture_root(home.path);
    ASSERT_TRUE(before.has_value());
    EXPECT_LT(band_text_end(*before), 300) << "the status line starts out without the message";
    EXPECT_EQ(p.xdotool({"keydown", "alt"}).status, 0);
    pause();
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(wx + ww + 10), std::to_string(cy)}).status, 0);
    pause();
    EXPECT_EQ(p.xdotool({"keyup", "alt"}).status, 0);
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}).status, 0);
    pause();
    // The Brush waits for the message for up to 10 s; the Lasso looks for 3 s.
    int end = -1;
    wait_for([&] {
      if (const auto shot = x_->capture_root(home.path)) end = band_text_end(*shot);
      return !lasso && end > 500;
    }, lasso ? 3 : 10);
    if (lasso)
      EXPECT_LT(end, 300) << "the Lasso's Alt does nothing the desktop could take";
    else
      EXPECT_GT(end, 500) << "the message is in the status line";
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// The monitor's profile: with a Display P3 profile on the root window's _ICC_PROFILE (what
// a colour-managed X desktop sets), an untagged sRGB document shows lcms2's Display P3
// values of its pixels within 2/255 on both roads. sRGB lies inside Display P3, so every
// pixel is judged.
TEST_F(ProgramSession, ShowsDocumentsThroughTheMonitorsProfile) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "plain.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "4",
                      "+noise", "Random", "-alpha", "off", "-strip", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  ASSERT_FALSE(imported->document.icc_profile) << "the test document should be untagged";
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<std::uint8_t> srgb = write::encode(builtin::profile(builtin::Builtin::Srgb));
  const std::vector<std::uint8_t> p3 = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  cmsHPROFILE src = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHPROFILE dst = cmsOpenProfileFromMem(p3.data(), cmsUInt32Number(p3.size()));
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(W * H));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<int> want;
  for (float v : out) want.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));

  // The monitor profile on the root window, taken away again at the end.
  const auto set_root = [&](const std::vector<std::uint8_t>* icc) {
    Display* d = XOpenDisplay(x_->display().c_str());
    ASSERT_NE(d, nullptr);
    const Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
    if (icc != nullptr)
      XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace, icc->data(), int(icc->size()));
    else
      XDeleteProperty(d, DefaultRootWindow(d), atom);
    XSync(d, False);
    XCloseDisplay(d);
  };
  set_root(&p3);
  const int SW = int(x_->width()), SH = int(x_->height());
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "plain.png");
    UserSession p(*x_, home.path, {"plain.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    auto px = [&](const std::vector<std::uint8_t>& s, int x, int y, int c) {
      return int(s[(std::size_t(y) * std::size_t(SW) + std::size_t(x)) * 3 + std::size_t(c)]);
    };
    std::optional<std::pair<int, int>> at;
    std::optional<std::vector<std::uint8_t>> shot;
    for (Tries attempt(40); attempt.more() && !at; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      shot = x_->capture_root(home.path);
      if (!shot) continue;
      for (int y = 0; y + H <= SH && !at; ++y)
        for (int x = 0; x + W <= SW && !at; ++x) {
          bool ok = true;
          for (int i = 0; i < 12 && ok; ++i)
            for (int c = 0; c < 3 && ok; ++c) ok = std::abs(px(*shot, x + i, y, c) - want[std::size_t(i) * 3 + std::size_t(c)]) <= 2;
          if (ok) at = std::pair{x, y};
        }
    }
    ASSERT_TRUE(at.has_value()) << "the document is not on the screen in the monitor's profile";
    int worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(px(*shot, at->first + x, at->second + y, c) -
                                           want[(std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(c)]));
    EXPECT_LE(worst, 2);
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
  set_root(nullptr);
}

// A monitor profile that a colour tool puts on the root window while the program runs:
// the X server's property notice starts a fresh reading, and the document on the screen
// turns from its own sRGB values into lcms2's Display P3 values of them (within 2/255).
// The pen tablet's XInput2 watch is in place on the same connection (Xvfb has no tablet:
// it counts none), and the mouse still draws the window's events.
TEST_F(ProgramSession, PicksUpAMonitorProfileSetWhileItRuns) {
  testing::TempDir dir;
  constexpr int W = 160, H = 100;
  const fs::path png = dir.path / "plain.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "7",
                      "+noise", "Random", "-alpha", "off", "-strip", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  std::vector<int> as_srgb;
  for (float v : rgb) as_srgb.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  const std::vector<std::uint8_t> srgb = write::encode(builtin::profile(builtin::Builtin::Srgb));
  const std::vector<std::uint8_t> p3 = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  cmsHPROFILE src = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHPROFILE dst = cmsOpenProfileFromMem(p3.data(), cmsUInt32Number(p3.size()));
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(W * H));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<int> as_p3;
  for (float v : out) as_p3.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));

  const auto set_root = [&](const std::vector<std::uint8_t>* icc) {
    Display* d = XOpenDisplay(x_->display().c_str());
    ASSERT_NE(d, nullptr);
    const Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
    if (icc != nullptr)
      XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace, icc->data(), int(icc->size()));
    else
      XDeleteProperty(d, DefaultRootWindow(d), atom);
    XSync(d, False);
    XCloseDisplay(d);
  };
  const int SW = int(x_->width()), SH = int(x_->height());
  // The worst difference of the document's place on the screen from `want`, once its first
  // row is found there; nothing before.
  const auto shown_as = [&](const std::vector<std::uint8_t>& shot, const std::vector<int>& want) -> std::optional<int> {
    auto px = [&](int x, int y, int c) {
      return int(shot[(std::size_t(y) * std::size_t(SW) + std::size_t(x)) * 3 + std::size_t(c)]);
    };
    for (int y = 0; y + H <= SH; ++y)
      for (int x = 0; x + W <= SW; ++x) {
        bool ok = true;
        for (int i = 0; i < 12 && ok; ++i)
          for (int c = 0; c < 3 && ok; ++c) ok = std::abs(px(x + i, y, c) - want[std::size_t(i) * 3 + std::size_t(c)]) <= 2;
        if (!ok) continue;
        int worst = 0;
        for (int yy = 0; yy < H; ++yy)
          for (int xx = 0; xx < W; ++xx)
            for (int c = 0; c < 3; ++c)
              worst = std::max(worst, std::abs(px(x + xx, y + yy, c) -
                                               want[(std::size_t(yy) * W + std::size_t(xx)) * 3 + std::size_t(c)]));
        return worst;
      }
    return std::nullopt;
  };
  const auto wait_shown = [&](const fs::path& home, const std::vector<int>& want) -> std::optional<int> {
    for (Tries attempt(40); attempt.more(); attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (const auto shot = x_->capture_root(home))
        if (const auto worst = shown_as(*shot, want)) return worst;
    }
    return std::nullopt;
  };
  set_root(nullptr);
  testing::TempDir home;
  fs::copy_file(png, home.path / "plain.png");
  UserSession p(*x_, home.path, {"plain.png"});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened ", "brevanto::tablet: tablet input: 0 tablet devices"})) << p.log();
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  EXPECT_EQ(wait_shown(home.path, as_srgb), std::optional<int>(0)) << "without a monitor profile: the sRGB values";
  EXPECT_EQ(p.log().find("read again"), std::string::npos) << "nothing changed yet";
  set_root(&p3);
  EXPECT_TRUE(p.wait_log({"read again: ICC profile of " + std::to_string(p3.size()) + " bytes"})) << p.log();
  const std::optional<int> worst = wait_shown(home.path, as_p3);
  ASSERT_TRUE(worst.has_value()) << "the document is not on the screen in the new monitor profile";
  EXPECT_LE(*worst, 2);
  // Taken away again: back to the sRGB values.
  set_root(nullptr);
  EXPECT_TRUE(p.wait_log({"read again: no ICC profile"})) << p.log();
  EXPECT_EQ(wait_shown(home.path, as_srgb), std::optional<int>(0));
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// Keyboard shortcuts under real key events: the preferences bind the colon and the period
// (the user's shortcut texts), and the desktop's opener (a stand-in) writes down what the
// bound Help links open. Shift+semicolon reaches the bindings as the colon; with the
// German layout the period binding fires on the period key and Shift+period, which that
// layout makes a colon, fires the colon binding; Ctrl+S reaches Save, which with no
// document says why it cannot run; an open menu is walked with the arrows and Enter, and
// holds the keys until Escape closes it.
TEST_F(ProgramSession, KeyboardShortcutsFollowTheKeyboardLayout) {
  if (!fs::exists("/usr/bin/setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json")
      << R"({"shortcuts": {"help.website": "Colon", "help.reportIssue": "Period"}})";
  const fs::path programs = dir.path / "bin";
  const fs::path opened_by = dir.path / "opened.txt";
  fs::create_directories(programs);
  std::ofstream(programs / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened_by.string() << "'\n";
  fs::permissions(programs / "xdg-open", fs::perms::owner_all);
  auto layout = [&](const char* name) {
    return run_tool({"/usr/bin/setxkbmap", "-display", x_->display(), name},
                    {.errors = testing::ToolErrors::Discarded}).status;
  };
  ASSERT_EQ(layout("us"), 0);
  UserSession p(*x_, dir.path, {}, programs);
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  // The software-graphics notice asks for a frame when it expires; past it, nothing but the
  // choice itself can redraw the window.
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  auto opened = [&](std::size_t lines) {
    std::vector<std::string> out;
    wait_for([&] {
      out.clear();
      std::istringstream in(read_file(opened_by));
      for (std::string line; std::getline(in, line);) out.push_back(line);
      return out.size() >= lines;
    }, 10);
    return out;
  };
  const std::string website = "https://brevanto.app/", contact = "https://calomirlabs.com/contact";

  EXPECT_EQ(p.xdotool({"key", "shift+semicolon"}).status, 0);
  EXPECT_EQ(opened(1), (std::vector<std::string>{website})) << p.log();
  // A bare semicolon is no colon.
  EXPECT_EQ(p.xdotool({"key", "semicolon"}).status, 0);

  ASSERT_EQ(layout("de"), 0);
  EXPECT_EQ(p.xdotool({"key", "period"}).status, 0);
  EXPECT_EQ(opened(2), (std::vector<std::string>{website, contact})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "shift+period"}).status, 0);
  EXPECT_EQ(opened(3), (std::vector<std::string>{website, contact, website})) << p.log();
  ASSERT_EQ(layout("us"), 0);

  EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
  EXPECT_TRUE(p.wait_log({"brevanto_ui::shortcuts: Save is not available: no document open"}, 10)) << p.log();

  // The menus walked with the keyboard: File opened with a click, Left to Help (wrapping),
  // Down twice to its second entry, Brevanto Website, and Enter runs it.
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "30", "16"}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  pause();
  for (const char* key : {"Left", "Down", "Down", "Return"}) {
    EXPECT_EQ(p.xdotool({"key", key}).status, 0);
    pause();
  }
  EXPECT_EQ(opened(4), (std::vector<std::string>{website, contact, website, website})) << p.log();
  // Escape closes an open menu; while it was open the colon was the menu's to ignore, and
  // afterwards it reaches its binding again.
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "shift+semicolon"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "Escape"}).status, 0);
  // A key that arrives in the same frame as the Escape still finds the menu open; on a
  // loaded two-core machine a frame can take longer than the short pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(opened(4).size(), 4u);
  EXPECT_EQ(p.xdotool({"key", "shift+semicolon"}).status, 0);
  EXPECT_EQ(opened(5).size(), 5u) << p.log();

  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(opened(5).size(), 5u);
}

// Quick Export from the keyboard, with the preferences' location beside the document: a
// JPEG document becomes a PNG beside it, in the document's size, without a dialog; a PNG
// document's own file is not written over: the desktop's save dialog (a stand-in zenity
// that writes down how it was asked) is asked, starting at that file. Cancelled, nothing
// is written; answered with another name, that file is written and the document's own
// stays as it was.
TEST_F(ProgramSession, QuickExportWritesBesideTheDocumentButNeverOverItsFile) {
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  fs::create_directories(dir.path / "cfg");
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path asked = dir.path / "asked.txt";
  const fs::path copy = dir.path / "copy.png";
  const std::string prefs =
      R"({"shortcuts": {"file.export.quickExportAsPng": "F9"}, "export": {"quickExportLocation": "sameFolder"}})";
  struct Case {
    fs::path document;
    const char* answer;  // the stand-in dialog's answer: a path, or nothing (cancelled)
  };
  for (const Case& c : {Case{files.jpeg, ""}, Case{files.png, ""}, Case{files.png, "copy.png"}}) {
    SCOPED_TRACE(c.document.string() + " " + c.answer);
    std::ofstream(dir.path / "cfg" / "preferences.json") << prefs;
    fs::remove(asked);
    std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\n"
                                       << (*c.answer != '\0' ? "echo '" + (dir.path / c.answer).string() + "'\n"
                                                             : std::string("exit 1\n"));
    fs::permissions(programs / "zenity", fs::perms::owner_all);
    const fs::path& document = c.document;
    const std::string before = read_file(files.png);
    UserSession p(*x_, dir.path, {document.filename().string()}, programs);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + document.string() + " as document ",
                            "first frame drawn "}))
        << p.log();
    const std::string id = std::to_string(*w);
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
    EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
    EXPECT_EQ(p.xdotool({"key", "F9"}).status, 0);
    EXPECT_TRUE(p.wait_log({"shortcut runs file.export.quickExportAsPng"}, 10)) << p.log();
    if (document == files.jpeg) {
      const fs::path out = dir.path / "harbour.png";
      EXPECT_TRUE(wait_for([&] { return fs::exists(out); }, 10)) << p.log();
      const auto r = run_tool({"/usr/bin/identify", "-format", "%m %w %h", out.string()},
                              {.errors = testing::ToolErrors::Discarded});
      EXPECT_EQ(r.out, "PNG 80 60");
      EXPECT_FALSE(fs::exists(asked)) << "no dialog for a new file";
    } else {
      // The dialog was asked to save, starting at the document's own file.
      EXPECT_TRUE(wait_for([&] { return read_file(asked).find("--save\n") != std::string::npos; }, 20)) << p.log();
      EXPECT_NE(read_file(asked).find("--filename=" + files.png.string() + "\n"), std::string::npos) << read_file(asked);
      // The panel is offered the document's own file: it confirms before handing it back.
      EXPECT_NE(read_file(asked).find("--save\n--confirm-overwrite\n"), std::string::npos) << read_file(asked);
      if (*c.answer != '\0') {
        EXPECT_TRUE(wait_for([&] { return fs::exists(copy); }, 20)) << p.log();
        const auto r = run_tool({"/usr/bin/identify", "-format", "%m %w %h", copy.string()},
                                {.errors = testing::ToolErrors::Discarded});
        EXPECT_EQ(r.out, "PNG 64 48");
      } else {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_FALSE(fs::exists(copy));
      }
      EXPECT_EQ(read_file(files.png), before);
    }
    ASSERT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  }
}

// Two files named on the command line are two documents, both listed in the Window menu
// where the screen shows them; Save As and Open go through the desktop's dialog (a
// stand-in zenity that writes down how it was asked and answers a path), the saved file
// is what ImageMagick reads, and the picked file opens as a third document.
TEST_F(ProgramSession, OpensTwoFilesAndSavesAndOpensThroughTheDesktopsDialogs) {
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path asked = dir.path / "asked.txt";
  const fs::path saved = dir.path / "saved.png";
  const fs::path picked = dir.path / "picked.png";
  run_tool({"/usr/bin/convert", "-size", "30x20", "xc:#c03030", picked.string()});
  std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\n"
                                     << "for a in \"$@\"; do [ \"$a\" = --save ] && { echo '" << saved.string()
                                     << "'; exit 0; }; done\necho '" << picked.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {"sunrise.png", "harbour.jpg"}, programs, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  const std::string opened = "brevanto_ui::file_open: opened ";
  // The two open as jobs that may end in either order; the batch keeps natural name order,
  // so harbour.jpg is always document 1 ("of 1" when it ends first, "of 2" after sunrise).
  ASSERT_TRUE(p.wait_log({opened + files.jpeg.string() + " as document 1 of ",
                          opened + files.png.string() + " as document ", "first frame drawn "}))
      << p.log();
  const std::string id = std::to_string(*w);
  // Tall enough for the whole Window menu, whose document rows come last.
  EXPECT_EQ(p.xdotool({"windowmove", "--sync", id, "0", "0"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowsize", "--sync", id, "1500", "990"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t at = geometry.out.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y"), height = field("HEIGHT");
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);

  // The Window menu lists both documents, each row lit where the program drew it.
  {
    std::vector<LitRun> titles;
    ASSERT_TRUE(wait_for([&] {
      const auto band = x_->capture_root(dir.path);
      if (band) titles = lit_runs(*band, int(x_->width()), true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
      return titles.size() == 10;
    }, 20)) << titles.size() << " titles in the title band";
    const LitRun window_title = titles[8];
    const std::size_t from = p.log().size();
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((window_title.from + window_title.to) / 2 - x0),
                         "16"}).status, 0);
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    std::vector<LoggedRow> rows;
    // A document's row is its name after the check column ("✔ " for the active one).
    auto is_doc = [](const LoggedRow& r, const std::string& name) {
      return r.label == "   " + name || r.label == "\u2714 " + name;
    };
    auto has = [&](const std::string& label) {
      return std::any_of(rows.begin(), rows.end(), [&](const LoggedRow& r) { return is_doc(r, label); });
    };
    ASSERT_TRUE(wait_for([&] {
      rows = logged_rows(p.log(), "Window", from);
      return has("harbour.jpg") && has("sunrise.png");
    }, 10)) << p.log().substr(from);
    // The active document is the one checked: the later in natural order.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const LoggedRow& r) { return r.label == "\u2714 sunrise.png"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto shot = x_->capture_root(dir.path);
    ASSERT_TRUE(shot.has_value());
    for (const LoggedRow& r : rows) {
      if (!is_doc(r, "harbour.jpg") && !is_doc(r, "sunrise.png")) continue;
      ASSERT_LE(r.y + r.h, height) << r.label << " below the window";
      std::size_t lit = 0;
      for (int yy = y0 + r.y; yy < y0 + r.y + r.h; ++yy)
        for (int xx = x0 + r.x; xx < x0 + r.x + r.w; ++xx) lit += lit_at(*shot, int(x_->width()), xx, yy);
      EXPECT_GE(lit, 15u) << r.label;
    }
    EXPECT_EQ(p.xdotool({"key", "Escape"}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Save As: the dialog is asked to save, starting at the document's own file; the file
  // written is the active document (the later name in natural order, sunrise.png).
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
  EXPECT_EQ(p.xdotool({"key", "ctrl+shift+s"}).status, 0);
  // Slow machines (the sanitizer build beside other tests) take their time: the
  // deadlines are generous.
  ASSERT_TRUE(wait_for([&] { return fs::exists(saved); }, 60)) << p.log();
  const std::string args = read_file(asked);
  EXPECT_NE(args.find("--save\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename=" + files.png.string() + "\n"), std::string::npos) << args;
  const auto identified = run_tool({"/usr/bin/identify", "-format", "%m %w %h", saved.string()},
                                   {.errors = testing::ToolErrors::Discarded});
  EXPECT_EQ(identified.out, "PNG 64 48");
  // Pixel for pixel the file that was opened.
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", files.png.string(), saved.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;

  // Open: the dialog asks for several files; the one picked becomes the third document.
  EXPECT_EQ(p.xdotool({"key", "ctrl+o"}).status, 0);
  EXPECT_TRUE(p.wait_log({opened + picked.string() + " as document 3 of 3"}, 60)) << p.log();
  EXPECT_NE(read_file(asked).find("--multiple\n"), std::string::npos);
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

namespace program_filter_e2e {

// The document rectangle on the screen: where the first 16 pixels of the reference's first
// row appear (within 1/255).
std::optional<std::pair<int, int>> find_on_screen(const std::vector<std::uint8_t>& shot, int sw, int sh,
                                                  const std::vector<std::uint8_t>& ref, int w, int h) {
  auto px = [&](int x, int y, int c) { return int(shot[(std::size_t(y) * std::size_t(sw) + std::size_t(x)) * 3 + std::size_t(c)]); };
  for (int y = 0; y + h <= sh; ++y)
    for (int x = 0; x + w <= sw; ++x) {
      bool same = true;
      for (int i = 0; i < 16 && same; ++i)
        for (int c = 0; c < 3 && same; ++c) same = std::abs(px(x + i, y, c) - int(ref[std::size_t(i) * 4 + std::size_t(c)])) <= 1;
      if (same) return std::pair{x, y};
    }
  return std::nullopt;
}

// The largest difference between the document rectangle at `at` and the reference.
int worst_difference(const std::vector<std::uint8_t>& shot, int sw, std::pair<int, int> at,
                     const std::vector<std::uint8_t>& ref, int w, int h) {
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = int(shot[(std::size_t(at.second + y) * std::size_t(sw) + std::size_t(at.first + x)) * 3 + std::size_t(c)]);
        worst = std::max(worst, std::abs(v - int(ref[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)])));
      }
  return worst;
}

// The dialog host logged a stack holding a dialog titled `title` at or after `from`.
bool form_shown(const std::string& log, std::size_t from, const std::string& title) {
  for (std::size_t at = log.find("dialog stack:", from); at != std::string::npos; at = log.find("dialog stack:", at + 1))
    if (log.substr(at, log.find('\n', at) - at).find("\"" + title + "\"") != std::string::npos) return true;
  return false;
}

}  // namespace program_filter_e2e

// Filter › Blur › Gaussian Blur… chosen with the mouse in the running program opens its
// parameter form, and Enter (its OK) runs the filter on the opened document: the canvas
// then shows, within 1/255, what the engine's own Gaussian Blur (the form's default
// radius, through dispatch) composites to.
TEST_F(ProgramSession, AFilterChosenFromTheFilterMenuChangesTheCanvas) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "11",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  // The oracles: the file as opened, and after the command the menu runs.
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  auto before_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(before_render.has_value());
  const std::vector<std::uint8_t> before = before_render->to_rgba8().bytes;
  auto ran = engine.dispatch("filter.blur.gaussianBlur", json::Value(), false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  auto after_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(after_render.has_value());
  const std::vector<std::uint8_t> after = after_render->to_rgba8().bytes;
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(int(after[i]) - int(before[i])));
  ASSERT_GT(moved, 32) << "the blur must visibly change the noise";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  std::optional<std::pair<int, int>> at;
  for (Tries attempt(40); attempt.more() && !at; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
  }
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";

  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  std::vector<LitRun> titles;
  for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const auto band = x_->capture_root(dir.path)) titles = lit_runs(*band, SW, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
  }
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun filter = titles[6];
  std::size_t log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((filter.from + filter.to) / 2 - x0), "16"}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::vector<LoggedRow> rows;
  const auto row_named = [&](const std::vector<LoggedRow>& in, std::string_view label) -> const LoggedRow* {
    for (const LoggedRow& r : in)
      if (r.label == label) return &r;
    return nullptr;
  };
  ASSERT_TRUE(wait_for([&] { return row_named(rows = logged_rows(p.log(), "Filter", log_from), "Blur") != nullptr; }, 10))
      << p.log().substr(log_from > 3000 ? log_from - 3000 : 0);
  const LoggedRow blur = *row_named(rows, "Blur");
  log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(blur.x + 20), std::to_string(blur.y + blur.h / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(blur.x + blur.w - 6), std::to_string(blur.y + blur.h / 2)}).status, 0);
  // The Blur level opens beside its row, its rows 22 points apart from the row's height
  // down (Average, Blur, Blur More, Box Blur…, Gaussian Blur…): the lit text row nearest
  // to the fifth row's middle is Gaussian Blur….
  const int level_x = blur.x + blur.w + 8;
  const int wanted = blur.y + blur.h / 2 + 4 * 22;
  std::optional<int> gaussian_y;
  for (Tries attempt(30); attempt.more() && !gaussian_y; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto shot = x_->capture_root(dir.path);
    if (!shot) continue;
    std::vector<LitRun> seen = lit_runs(*shot, SW, false, x0 + level_x, x0 + level_x + 160, y0 + blur.y - 12,
                                        y0 + blur.y + 260, 3);
    std::erase_if(seen, [](const LitRun& r) { return r.to - r.from < 4; });
    for (const LitRun& r : seen)
      if (std::abs((r.from + r.to) / 2 - y0 - wanted) <= 8) gaussian_y = (r.from + r.to) / 2 - y0;
  }
  ASSERT_TRUE(gaussian_y.has_value()) << "the Blur level did not open";
  // Along the Blur row into its level, then down to the entry.
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(level_x + 20), std::to_string(blur.y + blur.h / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(level_x + 20), std::to_string(*gaussian_y)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  // The form opens; Enter is its OK.
  ASSERT_TRUE(wait_for([&] { return form_shown(p.log(), log_from, "Gaussian Blur"); }, 15))
      << "the Gaussian Blur form did not open\n" << p.log().substr(log_from);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);

  int worst = 255;
  for (Tries attempt(60); attempt.more() && worst > 1; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, after, W, H);
  }
  EXPECT_LE(worst, 1) << "the canvas does not show the blurred document\n" << p.log().substr(log_from);
  // The document has unsaved changes now; the session ends the program when it goes.
}

namespace program_adjust_e2e {

// One adjustment dialog driven as a user drives it: the command's entry (row `row` of
// Image › Adjustments) chosen with the mouse, `keys` typed into the dialog's first field.
struct AdjustmentSession {
  const char* seed;
  const char* command;
  const char* params;  // the dialog's parameters after the keys
  const char* title;
  std::size_t row;
  std::vector<std::string> keys;
};

void adjustment_dialog_session(testing::VirtualX& x, const AdjustmentSession& c) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 900, H = 100;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", c.seed,
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered();
  // The dialog's parameters once the keys are typed into its first field.
  auto ran = engine.dispatch(c.command, json::parse(c.params).value(), false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  const std::vector<std::uint8_t> after = rendered();
  ASSERT_EQ(after.size(), std::size_t{W} * H * 4);
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(int(after[i]) - int(before[i])));
  ASSERT_GT(moved, 20) << "the adjustment must show";
  const std::string title = c.title, quoted = "\"" + title + "\" ";
  std::vector<std::uint8_t> dimmed = after;
  for (std::uint8_t& c : dimmed) c = std::uint8_t(std::lround(double(c) * 155.0 / 255.0));

  UserSession p(x, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x.width()), SH = int(x.height());
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  std::optional<std::pair<int, int>> at;
  for (Tries attempt(40); attempt.more() && !at; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x.capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
  }
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  std::vector<LitRun> titles;
  for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const auto band = x.capture_root(dir.path)) titles = lit_runs(*band, SW, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
  }
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun image = titles[2];
  const auto move = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}).status, 0);
  };
  std::size_t log_from = p.log().size();
  move((image.from + image.to) / 2 - x0, 16);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::vector<LoggedRow> rows;
  const LoggedRow* adjustments = nullptr;
  ASSERT_TRUE(wait_for([&] {
    rows = logged_rows(p.log(), "Image", log_from);
    adjustments = nullptr;
    for (const LoggedRow& r : rows)
      if (r.label == "Adjustments") adjustments = &r;
    return adjustments != nullptr;
  }, 10)) << p.log().substr(log_from);
  const LoggedRow parent = *adjustments;
  move(parent.x + 20, parent.y + parent.h / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  move(parent.x + parent.w - 6, parent.y + parent.h / 2);
  // The level opens beside its row, its first row at the row's height; the entry is its
  // row c.row.
  const int level_x = parent.x + parent.w + 8;
  const int wanted = parent.y + parent.h / 2;
  std::optional<int> entry_y;
  for (Tries attempt(30); attempt.more() && !entry_y; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto shot = x.capture_root(dir.path);
    if (!shot) continue;
    std::vector<LitRun> seen = lit_runs(*shot, SW, false, x0 + level_x, x0 + level_x + 160, y0 + parent.y - 12,
                                        y0 + parent.y + 260, 3);
    std::erase_if(seen, [&](const LitRun& r) { return r.to - r.from < 4 || (r.from + r.to) / 2 - y0 < wanted - 8; });
    if (seen.size() > c.row && std::abs((seen[0].from + seen[0].to) / 2 - y0 - wanted) <= 8)
      entry_y = (seen[c.row].from + seen[c.row].to) / 2 - y0;
  }
  ASSERT_TRUE(entry_y.has_value()) << "the Adjustments level did not open";
  move(level_x + 20, parent.y + parent.h / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  move(level_x + 20, *entry_y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return form_shown(p.log(), log_from, title); }, 15))
      << "the " << title << " dialog did not open\n" << p.log().substr(log_from);
  // The host logs the stack when the dialog is measured and again when it is shown in its
  // place; its first field takes the keys from then on.
  ASSERT_TRUE(wait_for([&] {
    const std::string log = p.log();
    int lines = 0;
    for (std::size_t a = log.find(quoted, log_from); a != std::string::npos;
         a = log.find(quoted, a + 1))
      ++lines;
    return lines >= 2;
  }, 15)) << p.log().substr(log_from);
  // The pointer off the window: the brush footprint at the pointer is no part of the picture.
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The dialog's rectangle in the window, from the host's last logged stack.
  const auto dialog_rect = [&]() -> std::optional<std::array<int, 4>> {
    const std::string log = p.log();
    const std::size_t line = log.rfind("dialog stack:");
    if (line == std::string::npos) return std::nullopt;
    const std::size_t at_title = log.find(quoted, line);
    if (at_title == std::string::npos) return std::nullopt;
    int x = 0, y = 0, rw = 0, rh = 0;
    if (std::sscanf(log.c_str() + at_title + quoted.size(), "%d,%d %dx%d", &x, &y, &rw, &rh) != 4) return std::nullopt;
    return std::array<int, 4>{x0 + x, y0 + y, rw, rh};
  };
  const std::optional<std::array<int, 4>> box = dialog_rect();
  ASSERT_TRUE(box.has_value()) << p.log().substr(log_from);
  // The largest difference over the document's pixels outside the dialog (and 4 pixels of
  // its shadow), and how many were compared.
  const auto beside_dialog = [&](const std::vector<std::uint8_t>& shot, const std::vector<std::uint8_t>& want) {
    int worst = 0;
    std::size_t compared = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int sx = at->first + x, sy = at->second + y;
        if (sx >= (*box)[0] - 4 && sx < (*box)[0] + (*box)[2] + 4 && sy >= (*box)[1] - 4 && sy < (*box)[1] + (*box)[3] + 4)
          continue;
        ++compared;
        for (int c = 0; c < 3; ++c) {
          const int v = int(shot[(std::size_t(sy) * std::size_t(SW) + std::size_t(sx)) * 3 + std::size_t(c)]);
          worst = std::max(worst, std::abs(v - int(want[(std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(c)])));
        }
      }
    return std::pair{worst, compared};
  };
  std::vector<std::string> keys{"key", "--delay", "40", "--window", id};
  keys.insert(keys.end(), c.keys.begin(), c.keys.end());
  EXPECT_EQ(p.xdotool(keys).status, 0);
  std::pair<int, std::size_t> preview{255, 0};
  for (Tries attempt(80); attempt.more() && preview.first > 2; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x.capture_root(dir.path)) preview = beside_dialog(*shot, dimmed);
  }
  EXPECT_LE(preview.first, 2) << "the canvas does not show the live preview\n" << p.log().substr(log_from);
  // OK: the dialog closes on the adjusted document.
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  const auto shows = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    for (Tries attempt(80); attempt.more() && worst > 1; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (const auto shot = x.capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
    }
    return worst;
  };
  EXPECT_LE(shows(after), 1) << "the canvas does not show the adjusted document\n" << p.log().substr(log_from);
  // One undo step: Ctrl+Z shows the opened document again.
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+z"}).status, 0);
  EXPECT_LE(shows(before), 1) << "Ctrl+Z does not bring the opened document back\n" << p.log().substr(log_from);
}

}  // namespace program_adjust_e2e

// Image › Adjustments › Brightness/Contrast… chosen with the mouse in the running program
// opens its modal dialog on the defaults; a brightness typed into its first field previews
// live on the canvas: the document's pixels beside the dialog equal, within 2/255, the
// compositor's render of the engine's own result of the same parameters under the dialog
// backdrop (black at alpha 100). Enter (OK) runs it once: the canvas shows that result
// without the backdrop, and Ctrl+Z brings the opened document back.
TEST_F(ProgramSession, AnAdjustmentDialogPreviewsLiveAndOkMakesOneUndoStep) {
  program_adjust_e2e::adjustment_dialog_session(
      *x_, {"17", "image.adjustments.brightnessContrast", R"({"brightness":-90.0,"contrast":0.0,"legacy":false})",
            "Brightness/Contrast", 0, {"minus", "9", "0"}});
}

// Image › Adjustments › Color Balance… chosen with the mouse in the running program opens its
// dialog on Midtones; "-70" typed into the first field (Cyan-Red) shows on the canvas beside
// the dialog as the engine's own result under the host's backdrop; Enter makes one undo step
// with that result, and Ctrl+Z brings the opened file back.
TEST_F(ProgramSession, AColorBalanceDialogFromTheMenuPreviewsLiveAndOkMakesOneUndoStep) {
  program_adjust_e2e::adjustment_dialog_session(
      *x_, {"23", "image.adjustments.colorBalance",
            R"({"shadows":[0.0,0.0,0.0],"midtones":[-70.0,0.0,0.0],"highlights":[0.0,0.0,0.0],"preserveLuminosity":true})",
            "Color Balance", 6, {"minus", "7", "0"}});
}

// Filter › Blur › Gaussian Blur… chosen with the mouse in the running program opens its form;
// a radius of 4 typed into its first field previews live on the canvas, on the CPU road (the
// software adapter's default) and on the GPU tile road alike: the document's pixels beside
// the form equal, within 2/255, the compositor's render of the engine's own blur of radius 4
// under the dialog backdrop (black at alpha 100). Enter runs it once: the canvas shows that
// result within 1/255, and one Ctrl+Z brings the opened document back.
TEST_F(ProgramSession, AFilterFormPreviewsLiveOnBothCanvasRoadsAndEnterMakesOneUndoStep) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 900, H = 100;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "29",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered();
  auto ran = engine.dispatch("filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(4.0)}}), false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  if (ran->pending) ASSERT_TRUE(engine.wait_job(*ran->pending));
  const std::vector<std::uint8_t> after = rendered();
  ASSERT_EQ(after.size(), std::size_t{W} * H * 4);
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(int(after[i]) - int(before[i])));
  ASSERT_GT(moved, 32) << "the blur must visibly change the noise";
  std::vector<std::uint8_t> dimmed = after;
  for (std::uint8_t& c : dimmed) c = std::uint8_t(std::lround(double(c) * 155.0 / 255.0));
  const std::string quoted = "\"Gaussian Blur\" ";

  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU road" : "GPU tile road");
    testing::TempDir home;
    fs::copy_file(png, home.path / "noise.png");
    UserSession p(*x_, home.path, {"noise.png"}, {}, env, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
    const std::string id = std::to_string(*w);
    const int SW = int(x_->width()), SH = int(x_->height());
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    std::optional<std::pair<int, int>> at;
    for (Tries attempt(40); attempt.more() && !at; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
    }
    ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
    auto field = [&](const std::string& key) {
      const std::size_t k = geometry.out.find(key + "=");
      return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y");
    std::vector<LitRun> titles;
    for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (const auto band = x_->capture_root(dir.path)) titles = lit_runs(*band, SW, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
    }
    ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
    const auto move = [&](int x, int y) {
      EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}).status, 0);
    };
    const LitRun filter = titles[6];
    std::size_t log_from = p.log().size();
    move((filter.from + filter.to) / 2 - x0, 16);
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    std::vector<LoggedRow> rows;
    const auto row_named = [&](const std::vector<LoggedRow>& in, std::string_view label) -> const LoggedRow* {
      for (const LoggedRow& r : in)
        if (r.label == label) return &r;
      return nullptr;
    };
    ASSERT_TRUE(wait_for([&] { return row_named(rows = logged_rows(p.log(), "Filter", log_from), "Blur") != nullptr; }, 10))
        << p.log().substr(log_from > 3000 ? log_from - 3000 : 0);
    const LoggedRow blur = *row_named(rows, "Blur");
    move(blur.x + 20, blur.y + blur.h / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    move(blur.x + blur.w - 6, blur.y + blur.h / 2);
    // The Blur level's fifth row (Average, Blur, Blur More, Box Blur…, Gaussian Blur…).
    const int level_x = blur.x + blur.w + 8;
    const int wanted = blur.y + blur.h / 2 + 4 * 22;
    std::optional<int> gaussian_y;
    for (Tries attempt(30); attempt.more() && !gaussian_y; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const auto shot = x_->capture_root(dir.path);
      if (!shot) continue;
      std::vector<LitRun> seen = lit_runs(*shot, SW, false, x0 + level_x, x0 + level_x + 160, y0 + blur.y - 12,
                                          y0 + blur.y + 260, 3);
      std::erase_if(seen, [](const LitRun& r) { return r.to - r.from < 4; });
      for (const LitRun& r : seen)
        if (std::abs((r.from + r.to) / 2 - y0 - wanted) <= 8) gaussian_y = (r.from + r.to) / 2 - y0;
    }
    ASSERT_TRUE(gaussian_y.has_value()) << "the Blur level did not open";
    move(level_x + 20, blur.y + blur.h / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    move(level_x + 20, *gaussian_y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    log_from = p.log().size();
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    ASSERT_TRUE(wait_for([&] { return form_shown(p.log(), log_from, "Gaussian Blur"); }, 15))
        << "the Gaussian Blur form did not open\n" << p.log().substr(log_from);
    // The host logs the stack when the form is measured and again when it is shown in its
    // place; its first field takes the keys from then on.
    ASSERT_TRUE(wait_for([&] {
      const std::string log = p.log();
      int lines = 0;
      for (std::size_t a = log.find(quoted, log_from); a != std::string::npos; a = log.find(quoted, a + 1)) ++lines;
      return lines >= 2;
    }, 15)) << p.log().substr(log_from);
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto dialog_rect = [&]() -> std::optional<std::array<int, 4>> {
      const std::string log = p.log();
      const std::size_t line = log.rfind("dialog stack:");
      if (line == std::string::npos) return std::nullopt;
      const std::size_t at_title = log.find(quoted, line);
      if (at_title == std::string::npos) return std::nullopt;
      int x = 0, y = 0, rw = 0, rh = 0;
      if (std::sscanf(log.c_str() + at_title + quoted.size(), "%d,%d %dx%d", &x, &y, &rw, &rh) != 4) return std::nullopt;
      return std::array<int, 4>{x0 + x, y0 + y, rw, rh};
    };
    const std::optional<std::array<int, 4>> box = dialog_rect();
    ASSERT_TRUE(box.has_value()) << p.log().substr(log_from);
    // The largest difference over the document's pixels outside the form (and 4 pixels of
    // its shadow), and how many were compared.
    const auto beside_dialog = [&](const std::vector<std::uint8_t>& shot, const std::vector<std::uint8_t>& want) {
      int worst = 0;
      std::size_t compared = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int sx = at->first + x, sy = at->second + y;
          if (sx >= (*box)[0] - 4 && sx < (*box)[0] + (*box)[2] + 4 && sy >= (*box)[1] - 4 && sy < (*box)[1] + (*box)[3] + 4)
            continue;
          ++compared;
          for (int c = 0; c < 3; ++c) {
            const int v = int(shot[(std::size_t(sy) * std::size_t(SW) + std::size_t(sx)) * 3 + std::size_t(c)]);
            worst = std::max(worst, std::abs(v - int(want[(std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(c)])));
          }
        }
      return std::pair{worst, compared};
    };
    EXPECT_EQ(p.xdotool({"key", "--delay", "40", "--window", id, "4"}).status, 0);
    std::pair<int, std::size_t> preview{255, 0};
    for (Tries attempt(80); attempt.more() && preview.first > 2; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (const auto shot = x_->capture_root(dir.path)) preview = beside_dialog(*shot, dimmed);
    }
    EXPECT_LE(preview.first, 2) << "the canvas does not show the live preview\n" << p.log().substr(log_from);
    EXPECT_GT(preview.second, std::size_t{W} * H / 4) << "too little of the document lies beside the form";
    // OK: the form closes on the blurred document.
    EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
    const auto shows = [&](const std::vector<std::uint8_t>& want) {
      int worst = 255;
      for (Tries attempt(80); attempt.more() && worst > 1; attempt.next()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
      }
      return worst;
    };
    EXPECT_LE(shows(after), 1) << "the canvas does not show the blurred document\n" << p.log().substr(log_from);
    // One undo step: Ctrl+Z shows the opened document again.
    EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+z"}).status, 0);
    EXPECT_LE(shows(before), 1) << "Ctrl+Z does not bring the opened document back\n" << p.log().substr(log_from);
  }
}

// Ctrl+M in the running program opens the Curves dialog on the defaults; a point dragged
// with the mouse from the middle of the plot's diagonal upwards lands where the plot maps the
// pointer, and the canvas beside the dialog shows, within 2/255, the compositor's render of
// the engine's own Curves of the points the editor logged, under the dialog backdrop. Enter
// runs it once (the canvas equals that result within 1/255) and Ctrl+Z brings the opened
// document back.
TEST_F(ProgramSession, TheCurvesDialogTakesADraggedPointAndOkMakesOneUndoStep) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 900, H = 100;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "23",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  const auto rendered = [](const Document& d) {
    auto r = render_tiled(std::make_shared<const Document>(d), Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered(opened);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::adjust_editors=debug,brevanto_ui::adjust_dialog=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  std::optional<std::pair<int, int>> at;
  for (Tries attempt(40); attempt.more() && !at; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
  }
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  // Ctrl+M: the dialog, measured and then shown in its place.
  std::size_t log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+m"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return form_shown(p.log(), log_from, "Curves"); }, 15))
      << "the Curves dialog did not open\n" << p.log().substr(log_from);
  ASSERT_TRUE(wait_for([&] {
    const std::string log = p.log();
    int lines = 0;
    for (std::size_t a = log.find("\"Curves\" ", log_from); a != std::string::npos; a = log.find("\"Curves\" ", a + 1)) ++lines;
    return lines >= 2;
  }, 15)) << p.log().substr(log_from);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The plot's place in the window and the composite's points, from the editor's last line.
  struct Logged {
    float x = 0, y = 0, w = 0, h = 0;
    std::string points;
  };
  const auto last_plot = [&]() -> std::optional<Logged> {
    const std::string log = p.log();
    const std::size_t line = log.rfind("curves plot ");
    if (line == std::string::npos) return std::nullopt;
    Logged l;
    char key[32] = {};
    if (std::sscanf(log.c_str() + line, "curves plot %f,%f %fx%f %31s", &l.x, &l.y, &l.w, &l.h, key) != 5) return std::nullopt;
    if (std::string(key) != "points") return std::nullopt;
    const std::size_t open = log.find('[', line), end = log.find('\n', line);
    if (open == std::string::npos || open > end) return std::nullopt;
    l.points = log.substr(open, end - open);
    return l;
  };
  const std::optional<Logged> plot = last_plot();
  ASSERT_TRUE(plot.has_value()) << p.log().substr(log_from);
  ASSERT_EQ(plot->points, "[[0,0],[255,255]]");
  const auto screen = [&](double level_x, double level_y) {
    return std::pair<int, int>{int(std::lround(plot->x + level_x / 255.0 * plot->w)),
                               int(std::lround(plot->y + plot->h - level_y / 255.0 * plot->h))};
  };
  const auto move = [&](std::pair<int, int> q) {
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(q.first), std::to_string(q.second)}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  };
  // The drag: pressed on the diagonal at level 64, let go at (64, 150).
  log_from = p.log().size();
  move(screen(64, 64));
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  for (const double y : {90.0, 120.0, 150.0}) move(screen(64, y));
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  std::optional<Logged> dragged;
  // The plot is logged at every move: wait for the one at the release (a loaded machine
  // draws the moves later than they were sent).
  const auto released = [](const Logged& l) {
    const auto v = json::parse(l.points);
    const json::Array* a = v ? v->if_array() : nullptr;
    const json::Array* m = a && a->size() == 3 ? (*a)[1].if_array() : nullptr;
    return m && m->size() == 2 && (*m)[1].if_number() && std::abs((*m)[1].if_number()->as_f64() - 150.0) <= 1.0;
  };
  ASSERT_TRUE(wait_for([&] {
    dragged = last_plot();
    return dragged && dragged->points.find("],[255,255]]") != std::string::npos && dragged->points.size() > 18 &&
           p.log().find("curves plot ", log_from) != std::string::npos && released(*dragged);
  }, 10)) << p.log().substr(log_from);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const json::Value points = json::parse(dragged->points).value();
  ASSERT_EQ(points.if_array()->size(), 3u) << dragged->points;
  const json::Array& mid = *(*points.if_array())[1].if_array();
  EXPECT_NEAR(mid[0].if_number()->as_f64(), 64.0, 1.0) << "where the pointer was pressed";
  EXPECT_NEAR(mid[1].if_number()->as_f64(), 150.0, 1.0) << "where it was let go";
  // The engine's Curves of those points on the opened document.
  Session engine;
  engine.add_document(opened);
  auto ran = engine.dispatch("image.adjustments.curves", json::Object{{"points", points}}, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  const std::vector<std::uint8_t> after = rendered(*engine.active_state()->doc);
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(int(after[i]) - int(before[i])));
  ASSERT_GT(moved, 40) << "the adjustment must show";
  std::vector<std::uint8_t> dimmed = after;
  for (std::uint8_t& c : dimmed) c = std::uint8_t(std::lround(double(c) * 155.0 / 255.0));
  // The dialog's rectangle in the window, from the host's last logged stack.
  const auto dialog_rect = [&]() -> std::optional<std::array<int, 4>> {
    const std::string log = p.log();
    const std::size_t line = log.rfind("dialog stack:");
    if (line == std::string::npos) return std::nullopt;
    const std::size_t title = log.find("\"Curves\" ", line);
    if (title == std::string::npos) return std::nullopt;
    int x = 0, y = 0, rw = 0, rh = 0;
    if (std::sscanf(log.c_str() + title + 9, "%d,%d %dx%d", &x, &y, &rw, &rh) != 4) return std::nullopt;
    return std::array<int, 4>{x0 + x, y0 + y, rw, rh};
  };
  const std::optional<std::array<int, 4>> box = dialog_rect();
  ASSERT_TRUE(box.has_value()) << p.log();
  const auto beside_dialog = [&](const std::vector<std::uint8_t>& shot, const std::vector<std::uint8_t>& want) {
    int worst = 0;
    std::size_t compared = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int sx = at->first + x, sy = at->second + y;
        if (sx >= (*box)[0] - 4 && sx < (*box)[0] + (*box)[2] + 4 && sy >= (*box)[1] - 4 && sy < (*box)[1] + (*box)[3] + 4)
          continue;
        ++compared;
        for (int c = 0; c < 3; ++c) {
          const int v = int(shot[(std::size_t(sy) * std::size_t(SW) + std::size_t(sx)) * 3 + std::size_t(c)]);
          worst = std::max(worst, std::abs(v - int(want[(std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(c)])));
        }
      }
    return std::pair{worst, compared};
  };
  std::pair<int, std::size_t> preview{255, 0};
  for (Tries attempt(80); attempt.more() && preview.first > 2; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x_->capture_root(dir.path)) preview = beside_dialog(*shot, dimmed);
  }
  EXPECT_LE(preview.first, 2) << "the canvas does not show the live preview\n" << p.log().substr(log_from);
  EXPECT_GT(preview.second, std::size_t{W} * H / 4) << "too little of the document beside the dialog";
  // OK: one step, the adjusted document.
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  const auto shows = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    for (Tries attempt(80); attempt.more() && worst > 1; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
    }
    return worst;
  };
  EXPECT_LE(shows(after), 1) << "the canvas does not show the adjusted document\n" << p.log().substr(log_from);
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+z"}).status, 0);
  EXPECT_LE(shows(before), 1) << "Ctrl+Z does not bring the opened document back\n" << p.log().substr(log_from);

  // Again, with Set White Point armed and a press on the canvas beside the dialog: the
  // preview is the engine's Curves eyedropper of the pixel pressed; Escape leaves the
  // document as it was.
  log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+m"}).status, 0);
  std::optional<std::array<int, 4>> white;
  ASSERT_TRUE(wait_for([&] {
    const std::string log = p.log();
    const std::size_t line = log.rfind("curve eyedroppers ");
    if (line == std::string::npos || line < log_from) return false;
    const std::size_t w = log.find(" white ", line);
    int x = 0, y = 0, bw = 0, bh = 0;
    if (w == std::string::npos || std::sscanf(log.c_str() + w, " white %d,%d %dx%d", &x, &y, &bw, &bh) != 4) return false;
    white = std::array<int, 4>{x, y, bw, bh};
    return form_shown(log, log_from, "Curves");
  }, 15)) << p.log().substr(log_from);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  {
    // The last logged place: the dialog is measured first and then shown in its place.
    const std::string log = p.log();
    const std::size_t w = log.find(" white ", log.rfind("curve eyedroppers "));
    ASSERT_EQ(std::sscanf(log.c_str() + w, " white %d,%d %dx%d", &(*white)[0], &(*white)[1], &(*white)[2], &(*white)[3]), 4);
  }
  move({(*white)[0] + (*white)[2] / 2, (*white)[1] + (*white)[3] / 2});
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Document pixel (40, 50), left of the dialog: pressed at its top-left corner.
  const int px = 40, py = 50;
  move({at->first + px - x0, at->second + py - y0});
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  Session picker;
  picker.add_document(opened);
  auto picked = picker.dispatch(
      "image.adjustments.curves",
      json::Object{{"eyedropper", json::Object{{"point", "white"}, {"at", json::Array{json::Value(px + 0.5), json::Value(py + 0.5)}}}}},
      false);
  ASSERT_TRUE(picked.has_value()) << picked.error().message();
  std::vector<std::uint8_t> whitened = rendered(*picker.active_state()->doc);
  int changed = 0;
  for (std::size_t i = 0; i < whitened.size(); ++i) changed = std::max(changed, std::abs(int(whitened[i]) - int(before[i])));
  ASSERT_GT(changed, 40) << "the white point must show";
  for (std::uint8_t& c : whitened) c = std::uint8_t(std::lround(double(c) * 155.0 / 255.0));
  preview = {255, 0};
  for (Tries attempt(80); attempt.more() && preview.first > 2; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x_->capture_root(dir.path)) preview = beside_dialog(*shot, whitened);
  }
  EXPECT_LE(preview.first, 2) << "the canvas does not show the eyedropper's curves\n" << p.log().substr(log_from);
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Escape"}).status, 0);
  EXPECT_LE(shows(before), 1) << "Cancel does not leave the document as it was\n" << p.log().substr(log_from);
}

// Ctrl+3 in the running program targets the first colour channel: the canvas then shows,
// within 1/255, the channel view the interface renders for the engine's view after
// "channel.target.slot3" (the red samples alone, in grey); Ctrl+2 brings the composite back.
TEST_F(ProgramSession, CtrlThreeShowsTheRedChannelAndCtrlTwoTheComposite) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "12",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  auto composite = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(composite.has_value());
  const std::vector<std::uint8_t> before = composite->to_rgba8().bytes;
  ASSERT_TRUE(engine.execute("channel.target.slot3", json::Value()));
  const DocState& st = *engine.active_state();
  const auto red = interface::channel_view::render(st.doc, st.channel_view, Rect{0, 0, W, H}, 1, false, st.active_layer);
  ASSERT_TRUE(red.has_value());
  ASSERT_EQ(red->size(), std::size_t{W} * H * 4);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  // The pointer off the window: the brush footprint at the pointer is no part of the picture.
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  std::optional<std::pair<int, int>> at;
  for (Tries attempt(40); attempt.more() && !at; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
  }
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const auto shows = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
    }
    return worst;
  };
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+3"}).status, 0);
  EXPECT_LE(shows(*red), 1) << "the canvas does not show the red channel\n" << p.log();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+2"}).status, 0);
  EXPECT_LE(shows(before), 1) << "the canvas does not show the composite again\n" << p.log();
}

namespace program_session_dialogs {

// A dialog of the stack as the host logged it (window points).
struct LoggedDialog {
  std::uint64_t id = 0;
  std::string kind, title;
  int x = 0, y = 0, w = 0, h = 0;
};
// The last "dialog stack:" line of the log from `from` on: none when there is none yet.
std::optional<std::vector<LoggedDialog>> logged_stack(const std::string& log, std::size_t from = 0) {
  const std::string key = "brevanto_ui::dialogs: dialog stack:";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string line = log.substr(at + key.size(), log.find('\n', at) - at - key.size());
  std::vector<LoggedDialog> out;
  for (std::size_t open = line.find(" ["); open != std::string::npos; open = line.find(" [", open + 1)) {
    LoggedDialog d;
    char kind[32] = {};
    if (std::sscanf(line.c_str() + open + 2, "%lu %31s", &d.id, kind) != 2) continue;
    d.kind = kind;
    const std::size_t q0 = line.find('"', open), q1 = line.find('"', q0 + 1);
    if (q0 == std::string::npos || q1 == std::string::npos) continue;
    d.title = line.substr(q0 + 1, q1 - q0 - 1);
    if (std::sscanf(line.c_str() + q1 + 1, " %d,%d %dx%d", &d.x, &d.y, &d.w, &d.h) != 4) continue;
    out.push_back(d);
  }
  return out;
}

}  // namespace program_session_dialogs

// The Help menu's About Brevanto and System Info open as modal dialogs in the running
// program: each over the document area dimmed by the backdrop (alpha 100 of 255), its text
// lit inside its window; Tab changes nothing in a dialog without fields, Enter closes the
// About box (its OK), Escape closes System Info. A dragged System Info window opens at
// the same place after a restart. Ctrl+N's New Document dialog creates the document on
// Enter.
TEST_F(ProgramSession, HelpOpensAboutAndSystemInfoAsModalDialogs) {
  using program_session_dialogs::LoggedDialog;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  std::optional<std::pair<int, int>> dragged_to;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "after a restart");
    UserSession p(*x_, dir.path, {}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
    const std::string id = std::to_string(*w);
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int x0 = field("X"), y0 = field("Y"), width = field("WIDTH"), height = field("HEIGHT");
    ASSERT_GT(height, 400) << geometry.out;
    const int screen_w = int(x_->width());
    auto pixel = [&](const std::vector<std::uint8_t>& shot, int x, int y) {
      const std::size_t i = (std::size_t(y0 + y) * std::size_t(screen_w) + std::size_t(x0 + x)) * 3;
      return std::array<int, 3>{shot[i], shot[i + 1], shot[i + 2]};
    };
    // The empty document area's colour (a probe well inside it).
    const int probe_x = width - 60, probe_y = height - 80;
    std::array<int, 3> canvas{};
    ASSERT_TRUE(wait_for([&] {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return false;
      canvas = pixel(*shot, probe_x, probe_y);
      return canvas[0] == 0x28 && canvas[1] == 0x28 && canvas[2] == 0x28;
    }, 20));
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
      return std::abs(a[0] - b[0]) <= 3 && std::abs(a[1] - b[1]) <= 3 && std::abs(a[2] - b[2]) <= 3;
    };
    const int dimmed = int(std::lround(0x28 * 155.0 / 255.0));
    // Waits until the logged stack has `n` dialogs and stays so; answers it.
    auto stack_of = [&](std::size_t n, std::size_t from) {
      std::vector<LoggedDialog> s;
      const bool ok = wait_for([&] {
        const auto got = logged_stack(p.log(), from);
        if (!got || got->size() != n) return false;
        s = *got;
        return true;
      }, 15);
      EXPECT_TRUE(ok) << "a stack of " << n << " dialogs; log:\n" << p.log().substr(from);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the layout settles
      if (const auto got = logged_stack(p.log(), from)) s = *got;
      return s;
    };
    // Lit pixels inside a dialog's rectangle, and whether the document area is dimmed.
    auto lit_inside = [&](const std::vector<std::uint8_t>& shot, const LoggedDialog& d) {
      std::size_t lit = 0;
      for (int y = d.y; y < d.y + d.h; ++y)
        for (int x = d.x; x < d.x + d.w; ++x) {
          const auto c = pixel(shot, x, y);
          lit += c[0] > 120 && c[1] > 120 && c[2] > 120;
        }
      return lit;
    };
    // Opens a Help entry through the menu bar.
    auto choose_help = [&](const std::string& label) {
      std::vector<LitRun> titles;
      for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (const auto band = x_->capture_root(dir.path))
          titles = lit_runs(*band, screen_w, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
      }
      ASSERT_EQ(titles.size(), 10u);
      const int help_x = (titles.back().from + titles.back().to) / 2 - x0;
      const std::size_t from = p.log().size();
      EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(help_x), "16"}).status, 0);
      EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
      std::vector<LoggedRow> rows;
      ASSERT_TRUE(wait_for([&] { return (rows = logged_rows(p.log(), "Help", from)).size() >= 6; }, 10));
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const LoggedRow& r) { return r.label == label; });
      ASSERT_NE(row, rows.end()) << label;
      EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(row->x + 20), std::to_string(row->y + row->h / 2)})
                    .status,
                0);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    };

    // About Brevanto.
    std::size_t from = p.log().size();
    choose_help("About Brevanto");
    std::vector<LoggedDialog> s = stack_of(1, from);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "About");
    EXPECT_EQ(s[0].title, "About Brevanto");
    EXPECT_GE(s[0].w, 700) << "the About box is at least 700 points wide";
    auto check_open = [&](const LoggedDialog& d) -> std::vector<std::uint8_t> {
      const auto shot = x_->capture_root(dir.path);
      EXPECT_TRUE(shot.has_value());
      if (!shot) return {};
      EXPECT_TRUE(near(pixel(*shot, probe_x, probe_y), {dimmed, dimmed, dimmed}))
          << "the document area lies under the backdrop";
      EXPECT_GE(lit_inside(*shot, d), 200u) << d.title << ": its text";
      return *shot;
    };
    const std::vector<std::uint8_t> about_shot = check_open(s[0]);
    ASSERT_FALSE(about_shot.empty());
    // Tab: no fields, nothing changes.
    from = p.log().size();
    EXPECT_EQ(p.xdotool({"key", "--window", id, "Tab"}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s = *logged_stack(p.log());
    ASSERT_EQ(s.size(), 1u) << "Tab leaves the dialog open";
    if (const auto shot = x_->capture_root(dir.path)) {
      EXPECT_EQ(lit_inside(*shot, s[0]), lit_inside(about_shot, s[0])) << "the same dialog after Tab";
    }
    // Enter: the About box's OK closes it; the document area is clear again.
    from = p.log().size();
    EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
    s = stack_of(0, from);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(wait_for([&] {
      const auto shot = x_->capture_root(dir.path);
      return shot && near(pixel(*shot, probe_x, probe_y), canvas);
    }, 10)) << "the backdrop went with the dialog";

    // System Info, where the first run left it.
    from = p.log().size();
    choose_help("System Info\u2026");
    s = stack_of(1, from);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "About");
    EXPECT_EQ(s[0].title, "System Info");
    EXPECT_LE(s[0].w, 440 + 40) << "System Info is at most 440 points wide (and its margins)";
    (void)check_open(s[0]);
    if (run == 0) {
      // Its body is the System Info report: the graphics adapter line carries the GL
      // renderer string glxinfo reports on this display, and Copy puts the report on the
      // system clipboard.
      const testing::ToolRun glx = run_tool({"/usr/bin/glxinfo", "-B"}, {.errors = testing::ToolErrors::Discarded,
                                                                          .env = std::vector<std::string>{"DISPLAY=" + x_->display()}});
      std::string renderer;
      if (const auto at = glx.out.find("OpenGL renderer string:"); at != std::string::npos) {
        const auto start = at + std::string_view("OpenGL renderer string:").size();
        renderer = glx.out.substr(start, glx.out.find('\n', start) - start);
        while (!renderer.empty() && renderer.front() == ' ') renderer.erase(renderer.begin());
      }
      ASSERT_FALSE(renderer.empty()) << glx.out;
      const std::string adapter_line = "Graphics adapter: " + renderer;
      std::string shown;
      EXPECT_TRUE(wait_for([&] {
        const std::string log = p.log();
        const auto at = log.rfind("system info: Copy at ");
        if (at == std::string::npos) return false;
        shown = log.substr(at, log.find('\n', at) - at);
        return true;
      }, 10)) << p.log();
      EXPECT_NE(shown.find(" | " + adapter_line), std::string::npos) << shown;
      int cx = 0, cy = 0, cw = 0, ch = 0;
      ASSERT_EQ(std::sscanf(shown.c_str(), "system info: Copy at %d,%d %dx%d", &cx, &cy, &cw, &ch), 4) << shown;
      EXPECT_TRUE(cx >= s[0].x && cy >= s[0].y && cx + cw <= s[0].x + s[0].w && cy + ch <= s[0].y + s[0].h)
          << "Copy lies inside the box";
      EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(cx + cw / 2), std::to_string(cy + ch / 2)}).status, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
      if (fs::exists("/usr/bin/xclip")) {
        std::string copied;
        EXPECT_TRUE(wait_for([&] {
          copied = run_tool({"/usr/bin/xclip", "-o", "-selection", "clipboard"},
                            {.errors = testing::ToolErrors::Discarded,
                             .env = std::vector<std::string>{"DISPLAY=" + x_->display()}})
                       .out;
          return copied.find(adapter_line) != std::string::npos;
        }, 10)) << "the clipboard holds: " << copied;
        EXPECT_TRUE(copied.starts_with("Brevanto ")) << copied;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ASSERT_EQ(logged_stack(p.log())->size(), 1u) << "Copy leaves the box open";
    }
    if (run == 0) {
      // Dragged by its title 120 points left and 60 up.
      // The place it settled at.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::vector<LoggedDialog> before = *logged_stack(p.log());
      ASSERT_EQ(before.size(), 1u);
      // The title row runs along the top, below the window's margin.
      const int tx = before[0].x + 60, ty = before[0].y + 40;
      from = p.log().size();
      EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(tx), std::to_string(ty)}).status, 0);
      EXPECT_EQ(p.xdotool({"mousedown", "--window", id, "1"}).status, 0);
      for (int i = 1; i <= 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(tx - 20 * i), std::to_string(ty - 10 * i)})
                      .status,
                  0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(p.xdotool({"mouseup", "--window", id, "1"}).status, 0);
      // The box lands 120 left and 60 up of where it was. The place is read once the
      // logged stack has stopped changing for 300 ms: a single read taken at a fixed delay
      // after the release may still see a frame from before the last motion was drawn.
      auto near_target = [&](const LoggedDialog& d) {
        return d.title == "System Info" && std::abs(d.x - (before[0].x - 120)) <= 2 &&
               std::abs(d.y - (before[0].y - 60)) <= 2;
      };
      std::vector<LoggedDialog> moved;
      const std::string stack_key = "dialog stack:";
      std::size_t quiet_since = p.log().rfind(stack_key);
      auto quiet_for = std::chrono::steady_clock::now();
      const bool settled = wait_for([&] {
        const std::string log = p.log();
        if (const std::size_t last = log.rfind(stack_key); last != quiet_since) {
          quiet_since = last;
          quiet_for = std::chrono::steady_clock::now();
        }
        const auto got = logged_stack(log, from);
        if (!got || got->size() != 1) return false;
        moved = *got;
        return near_target(moved[0]) &&
               std::chrono::steady_clock::now() - quiet_for >= std::chrono::milliseconds(300);
      }, 10);
      ASSERT_EQ(moved.size(), 1u) << p.log().substr(from);
      EXPECT_TRUE(settled) << "dragged from " << before[0].x << "," << before[0].y << " to " << moved[0].x << ","
                           << moved[0].y << "; log since the press:\n"
                           << p.log().substr(from);
      dragged_to = std::pair{moved[0].x, moved[0].y};
    } else {
      ASSERT_TRUE(dragged_to.has_value());
      EXPECT_EQ(s[0].x, dragged_to->first) << "the remembered place";
      EXPECT_EQ(s[0].y, dragged_to->second);
    }
    // Escape cancels it.
    from = p.log().size();
    EXPECT_EQ(p.xdotool({"key", "--window", id, "Escape"}).status, 0);
    s = stack_of(0, from);
    EXPECT_TRUE(s.empty());

    if (run == 0) {
      // File › New… by its shortcut: the New Document dialog; Enter (Create) runs "file.new"
      // with the dialog's fields, and the new white document fills the middle of the window.
      from = p.log().size();
      EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+n"}).status, 0);
      s = stack_of(1, from);
      ASSERT_EQ(s.size(), 1u);
      EXPECT_EQ(s[0].kind, "NewDocument");
      EXPECT_EQ(s[0].title, "New Document");
      EXPECT_GE(s[0].w, 800);
      from = p.log().size();
      EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
      s = stack_of(0, from);
      EXPECT_TRUE(s.empty());
      EXPECT_TRUE(wait_for([&] {
        const auto shot = x_->capture_root(dir.path);
        if (!shot) return false;
        const auto c = pixel(*shot, width / 2, height / 2);
        return c[0] > 240 && c[1] > 240 && c[2] > 240;
      }, 20)) << "the new document in the window";
    }

    ASSERT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
    EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
  }
  EXPECT_TRUE(fs::exists(dir.path / "cfg" / "interface_memory.json"));
}

namespace program_session_prefs {

// The rectangle of a preference row as the Preferences page logged it (window points),
// from the last "preference rows:" line at or after log offset `from`.
std::optional<std::array<int, 4>> logged_pref_row(const std::string& log, const std::string& path, std::size_t from) {
  const std::string key = "brevanto_ui::prefs_ui: preference rows:";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  const std::string item = "[" + path + " ";
  const std::size_t i = line.find(item);
  if (i == std::string::npos) return std::nullopt;
  std::array<int, 4> r{};
  if (std::sscanf(line.c_str() + i + item.size(), "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4) return std::nullopt;
  return r;
}

// The row's rectangle once the page has logged the same place for it three times in a row,
// 600 ms apart: the rows move while a typed search is still being taken in (on a loaded
// machine for seconds). None when it does not settle within 18 seconds.
std::optional<std::array<int, 4>> settled_pref_row(const std::function<std::string()>& log, const std::string& path) {
  std::optional<std::array<int, 4>> row;
  for (int same = 0, tries = 0; same < 2 && tries < 30; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto now = logged_pref_row(log(), path, 0);
    same = now && now == row ? same + 1 : 0;
    row = now;
  }
  return row;
}

}  // namespace program_session_prefs

// Edit › Preferences › Settings… by its shortcut opens the Preferences dialog; the search
// typed into its focused search field switches the page to the matching section; a click
// on a checkbox changes it and Enter (OK) stores it: the preferences file then holds the
// new value, with the file's other members kept.
TEST_F(ProgramSession, PreferencesEditedInTheDialogAreStoredInThePreferencesFile) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  const fs::path file = dir.path / "cfg" / "preferences.json";
  // A member another instance wrote, unknown to this one's record: it stays.
  std::ofstream(file) << R"({"guidesGridAndSlices": {"showSliceNumbers": true}, "otherInstance": {"kept": 1}})";
  UserSession p(*x_, dir.path, {}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+k"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Preferences";
  }, 15)) << p.log().substr(from);
  // The search field has the focus: the page switches to the section with the field.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"type", "--window", id, "--delay", "40", "slice numbers"}).status, 0);
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(wait_for([&] {
    row = logged_pref_row(p.log(), "guidesGridAndSlices.showSliceNumbers", from);
    return row && logged_pref_row(p.log(), "guidesGridAndSlices.guideColor", from) == std::nullopt;
  }, 15)) << p.log().substr(from);
  row = program_session_prefs::settled_pref_row([&] { return p.log(); }, "guidesGridAndSlices.showSliceNumbers");
  ASSERT_TRUE(row);
  // The checkbox, then Enter for OK.
  const int cx = (*row)[0] + (*row)[2] / 2, cy = (*row)[1] + (*row)[3] / 2;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(cx), std::to_string(cy)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the dialog; log:\n" << p.log().substr(from);
  // The saver writes the file on the next frames.
  std::optional<json::Value> stored;
  EXPECT_TRUE(wait_for([&] {
    auto v = json::parse(read_file(file));
    if (!v) return false;
    const json::Value* g = v->find("guidesGridAndSlices");
    const json::Value* flag = g != nullptr ? g->find("showSliceNumbers") : nullptr;
    if (flag == nullptr || *flag != json::Value(false)) return false;
    stored = std::move(*v);
    return true;
  }, 15)) << read_file(file);
  ASSERT_TRUE(stored);
  ASSERT_NE(stored->find("otherInstance"), nullptr) << "the file's own member is kept";
  EXPECT_EQ(*stored->find("otherInstance"), json::Value(json::Object{{"kept", json::Value(1)}}));
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Tab and Shift+Tab as real key events walk the Preferences page's fields: from the search
// field over the colour texts to the value fields, wrapping at both ends; what is typed
// into the field reached replaces its value, and OK stores the typed values in the
// preferences file.
TEST_F(ProgramSession, TabWalksThePreferencesFieldsAndTypedValuesAreStored) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  const fs::path file = dir.path / "cfg" / "preferences.json";
  UserSession p(*x_, dir.path, {}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+k"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Preferences";
  }, 15)) << p.log().substr(from);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // "slices" names the section: its whole page is shown.
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"type", "--window", id, "--delay", "60", "slices"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    return logged_pref_row(p.log(), "guidesGridAndSlices.subdivisions", from) &&
           logged_pref_row(p.log(), "guidesGridAndSlices.guideColor", from);
  }, 15)) << p.log().substr(from);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto keys = [&](std::vector<std::string> names) {
    for (const std::string& k : names) {
      EXPECT_EQ(p.xdotool({"key", "--window", id, k}).status, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  };
  const auto type = [&](const std::string& text) {
    EXPECT_EQ(p.xdotool({"type", "--window", id, "--delay", "60", text}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  // Search, guide colour, smart guide colour, grid colour, gridline every, subdivisions,
  // slice colour: five Tabs reach Subdivisions.
  keys({"Tab", "Tab", "Tab", "Tab", "Tab"});
  type("9");
  keys({"shift+Tab"});  // Gridline Every
  type("2.5");
  keys({"Tab", "Tab", "Tab"});  // past the slice colour to the search field
  keys({"shift+Tab"});          // and back: the slice colour
  type("#00ff00");
  from = p.log().size();
  keys({"Return"});
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the dialog; log:\n" << p.log().substr(from);
  std::optional<json::Value> stored;
  EXPECT_TRUE(wait_for([&] {
    auto v = json::parse(read_file(file));
    if (!v) return false;
    const json::Value* g = v->find("guidesGridAndSlices");
    if (g == nullptr || g->find("subdivisions") == nullptr) return false;
    stored = std::move(*v);
    return true;
  }, 15)) << read_file(file);
  ASSERT_TRUE(stored);
  const json::Value& g = *stored->find("guidesGridAndSlices");
  EXPECT_EQ(*g.find("subdivisions"), json::Value(9)) << read_file(file);
  ASSERT_NE(g.find("gridlineEvery"), nullptr) << read_file(file);
  EXPECT_EQ(g.find("gridlineEvery")->if_number()->as_f64(), 2.5) << read_file(file);
  ASSERT_NE(g.find("sliceColor"), nullptr) << read_file(file);
  EXPECT_EQ(*g.find("sliceColor"), json::Value("#00ff00")) << read_file(file);
  ASSERT_NE(g.find("guideColor"), nullptr);
  EXPECT_EQ(*g.find("guideColor"), json::Value("#4affff")) << "a field Tab passed over keeps its value";
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// A PNG tagged with Display P3 opened while the colour settings ask on a mismatch: the
// Embedded Profile Mismatch prompt opens over it; choosing "Discard the embedded profile"
// and Enter (OK) drops the profile, so the screen then shows the file's own values
// unmanaged, as render_tiled gives them, within 2/255.
TEST_F(ProgramSession, AMismatchedProfileAsksAndDiscardingItShowsTheFilesOwnValues) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  std::ofstream(dir.path / "p3.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                             std::streamsize(icc.size()));
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "p3.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "5",
                      "+noise", "Random", "-alpha", "off", "-profile", (dir.path / "p3.icc").string(),
                      "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  ASSERT_TRUE(imported->document.icc_profile) << "no profile read";
  imported->document.icc_profile = nullptr;  // the values as an unmanaged document shows them
  const auto render = render_tiled(std::make_shared<const Document>(std::move(imported->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<int> want;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) want.push_back(int(std::clamp(px[std::size_t(c)], 0.0f, 1.0f) * 255.0f + 0.5f));
  UserSession p(*x_, dir.path, {"p3.png"}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  const std::string id = std::to_string(*w);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log());
    return s && s->size() == 1 && (*s)[0].title == "Embedded Profile Mismatch";
  }, 20)) << p.log();
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(wait_for([&] { return (row = logged_pref_row(p.log(), "mismatch.discard", 0)).has_value(); }, 15))
      << p.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  row = logged_pref_row(p.log(), "mismatch.discard", 0);
  ASSERT_TRUE(row);
  const int cx = (*row)[0] + 7, cy = (*row)[1] + (*row)[3] / 2;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(cx), std::to_string(cy)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the prompt; log:\n" << p.log().substr(from);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const auto found = wait_until_shown(*x_, dir.path, W, H, want, 12, 2);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen with its own values";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 2);
  // The document has unsaved changes now; the session ends the program when it goes.
}

// An Adobe RGB PNG opened while the colour settings ask on a mismatch: "Convert document's
// colors to the working space" clicked in the prompt and OK clicked: the screen shows
// lcms2's sRGB values of the file within 2/255, and the document saved through the
// desktop's dialog (a stand-in zenity) as a PNG holds those values, so the colours were
// converted, not only shown through the profile.
TEST_F(ProgramSession, AMismatchedProfileConvertedByMouseShowsAndSavesLcmsValues) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  std::ofstream(dir.path / "adobe.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                                std::streamsize(icc.size()));
  constexpr int W = 160, H = 100;
  const fs::path png = dir.path / "adobe.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "6",
                      "+noise", "Random", "-fill", "gray50", "-colorize", "80%", "-alpha", "off", "-profile",
                      (dir.path / "adobe.icc").string(), "PNG24:" + png.string()}).status, 0);
  const testing::ToolRun raw = run_tool({"/usr/bin/convert", png.string(), "-depth", "8", "rgb:-"},
                                        {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(raw.out.size(), std::size_t(W * H * 3));
  std::vector<float> rgb;
  for (unsigned char c : raw.out) rgb.push_back(float(c) / 255.0f);
  cmsHPROFILE src = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  ASSERT_NE(src, nullptr);
  cmsHPROFILE dst = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(W * H));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<int> want;
  for (float v : out) want.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path saved = dir.path / "converted.png";
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << saved.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {"adobe.png"}, programs, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  const std::string id = std::to_string(*w);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log());
    return s && s->size() == 1 && (*s)[0].title == "Embedded Profile Mismatch";
  }, 20)) << p.log();
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(wait_for([&] { return (row = logged_pref_row(p.log(), "mismatch.convert", 0)).has_value(); }, 15))
      << p.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  row = logged_pref_row(p.log(), "mismatch.convert", 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((*row)[0] + 7),
                       std::to_string((*row)[1] + (*row)[3] / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // OK by the mouse: the primary button, first in the row below the last choice, at the
  // choices' left edge (84 points wide; 8 points of space and the items' spacing above).
  const std::optional<std::array<int, 4>> last = logged_pref_row(p.log(), "mismatch.discard", 0);
  ASSERT_TRUE(last);
  const std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((*last)[0] + 42),
                       std::to_string((*last)[1] + (*last)[3] + 28)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the prompt; log:\n" << p.log().substr(from);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const auto found = wait_until_shown(*x_, dir.path, W, H, want, 12, 2);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen with lcms2's values";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 2);
  // Saved as a PNG: the converted values are the document's own.
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+shift+s"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return fs::exists(saved) && fs::file_size(saved) > 0; }, 30)) << p.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const testing::ToolRun back = run_tool({"/usr/bin/convert", saved.string(), "-depth", "8", "rgb:-"},
                                         {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(back.out.size(), want.size());
  int worst = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    worst = std::max(worst, std::abs(int(static_cast<unsigned char>(back.out[i])) - want[i]));
  EXPECT_LE(worst, 1) << "the file holds lcms2's sRGB values";
}

// Save As to a TIFF and to a Targa path of a layered document through the desktop's dialog
// (a stand-in zenity answering the path the test puts in its answer file): the TIFF
// Options prompt appears and Escape drops the save (nothing written); the Targa Options
// prompt appears, "32 bits/pixel" is clicked and Enter answers OK: the file read back has
// four 8-bit channels (ImageMagick) and the picture that was opened (netpbm); a second
// Targa save answered by Enter alone has three.
TEST_F(ProgramSession, SavingAsTiffOrTargaAsksForTheOptionsFirst) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path answer = dir.path / "answer.txt";
  std::ofstream(programs / "zenity") << "#!/bin/sh\ncat '" << answer.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  const fs::path png = dir.path / "picture.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x30", "xc:", "-seed", "9", "+noise", "Random", "-alpha", "off",
                      "PNG24:" + png.string()}).status, 0);
  UserSession p(*x_, dir.path, {"picture.png"}, programs, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
  // Layer via Copy: two layers, so both formats ask.
  EXPECT_EQ(p.xdotool({"key", "ctrl+j"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto save_as = [&](const fs::path& target, const std::string& title) {
    std::ofstream(answer) << target.string() << "\n";
    const std::size_t from = p.log().size();
    EXPECT_EQ(p.xdotool({"key", "ctrl+shift+s"}).status, 0);
    const bool shown = wait_for([&] {
      const auto s = logged_stack(p.log(), from);
      return s && s->size() == 1 && (*s)[0].title == title;
    }, 30);
    EXPECT_TRUE(shown) << title << "\n" << p.log().substr(from);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return shown;
  };
  auto closed = [&](std::size_t from) {
    return wait_for([&] {
      const auto s = logged_stack(p.log(), from);
      return s && s->empty();
    }, 15);
  };
  const fs::path tif = dir.path / "layers.tif";
  ASSERT_TRUE(save_as(tif, "TIFF Options"));
  std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Escape"}).status, 0);
  EXPECT_TRUE(closed(from)) << p.log().substr(from);
  EXPECT_FALSE(fs::exists(tif)) << "a cancelled save writes nothing";
  const fs::path tga = dir.path / "copy.tga";
  ASSERT_TRUE(save_as(tga, "Targa Options"));
  EXPECT_FALSE(fs::exists(tga));
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(wait_for([&] { return (row = logged_pref_row(p.log(), "saveOptions.bits32", 0)).has_value(); }, 15))
      << p.log();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((*row)[0] + 7),
                       std::to_string((*row)[1] + (*row)[3] / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  EXPECT_TRUE(closed(from)) << p.log().substr(from);
  ASSERT_TRUE(wait_for([&] { return fs::exists(tga); }, 30)) << p.log();
  const auto identified = run_tool({"/usr/bin/identify", "-format", "%m %wx%h %[channels] %z", tga.string()},
                                   {.errors = testing::ToolErrors::Discarded});
  EXPECT_EQ(identified.out, "TGA 40x30 srgba 8");
  // The pixels as netpbm's tgatoppm reads them (this ImageMagick reads a bottom-up RLE
  // Targa upside down, and writes its own so too).
  const fs::path ppm = dir.path / "copy.ppm";
  ASSERT_EQ(run_tool({"/bin/sh", "-c", "tgatoppm '" + tga.string() + "' > '" + ppm.string() + "'"}).status, 0);
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", png.string(), ppm.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;
  // Again, answered by the keyboard alone: Enter takes the first depth, 24 bits.
  const fs::path tga24 = dir.path / "copy24.tga";
  ASSERT_TRUE(save_as(tga24, "Targa Options"));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  EXPECT_TRUE(closed(from)) << p.log().substr(from);
  ASSERT_TRUE(wait_for([&] { return fs::exists(tga24); }, 30)) << p.log();
  EXPECT_EQ(run_tool({"/usr/bin/identify", "-format", "%m %wx%h %[channels] %z", tga24.string()},
                     {.errors = testing::ToolErrors::Discarded}).out,
            "TGA 40x30 srgb 8");
  // The document is layered and the Targa only a copy: it still has unsaved changes; the
  // session ends the program when it goes.
}

// A TIFF named on the command line opens (an LZW file ImageMagick wrote); Layer via Copy
// makes it layered, so Save As to a TIFF path asks the TIFF Options first; "Discard Layers
// and Save a Copy" is clicked and Enter answers OK: the copy tiffinfo reads without
// complaint holds the picture that was opened (ImageMagick compares the two files).
TEST_F(ProgramSession, OpensATiffAndSavesAFlatTiffCopyThroughTheTiffOptions) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path answer = dir.path / "answer.txt";
  std::ofstream(programs / "zenity") << "#!/bin/sh\ncat '" << answer.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  const fs::path source = dir.path / "picture.tif";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x30", "xc:", "-seed", "5", "+noise", "Random", "-alpha", "off",
                      "-compress", "lzw", source.string()}).status, 0);
  UserSession p(*x_, dir.path, {"picture.tif"}, programs, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
  EXPECT_EQ(p.xdotool({"key", "ctrl+j"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const fs::path copy = dir.path / "copy.tif";
  std::ofstream(answer) << copy.string() << "\n";
  std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "ctrl+shift+s"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto st = logged_stack(p.log(), from);
    return st && st->size() == 1 && (*st)[0].title == "TIFF Options";
  }, 30)) << p.log().substr(from);
  // The prompt's rows as drawn once it has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(wait_for([&] { return (row = logged_pref_row(p.log(), "saveOptions.discardLayers", 0)).has_value(); }, 15))
      << p.log();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((*row)[0] + 7),
                       std::to_string((*row)[1] + (*row)[3] / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  EXPECT_TRUE(wait_for([&] {
    const auto st = logged_stack(p.log(), from);
    return st && st->empty();
  }, 15)) << p.log().substr(from);
  ASSERT_TRUE(wait_for([&] { return fs::exists(copy) && fs::file_size(copy) > 0; }, 30)) << p.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto info = run_tool({"/usr/bin/tiffinfo", copy.string()}, {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("Image Width: 40 Image Length: 30"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("rror"), std::string::npos) << info.out;
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", source.string(), copy.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;
}

// The recent-files list is written back to the preferences file when it changes and read
// from it at the next start: a file opened in the first run and another in the second
// leave both in the file, the newer first.
TEST_F(ProgramSession, TheRecentFilesListSurvivesARestart) {
  testing::TempDir dir;
  for (const char* name : {"first.png", "second.png"})
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "20x10", "xc:#30a050", (dir.path / name).string()}).status, 0);
  const fs::path prefs = dir.path / "cfg" / "preferences.json";
  auto recent = [&]() -> std::vector<std::string> {
    auto parsed = json::parse(read_file(prefs));
    if (!parsed) return {};
    const json::Value* list = parsed->find("fileHandling") != nullptr ? parsed->find("fileHandling")->find("recentFiles") : nullptr;
    std::vector<std::string> out;
    if (list != nullptr && list->if_array() != nullptr)
      for (const json::Value& v : *list->if_array())
        if (v.if_string() != nullptr) out.push_back(*v.if_string());
    return out;
  };
  for (const char* name : {"first.png", "second.png"}) {
    SCOPED_TRACE(name);
    UserSession p(*x_, dir.path, {name});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
    const std::string path = (dir.path / name).string();
    EXPECT_TRUE(wait_for([&] {
      const std::vector<std::string> r = recent();
      return !r.empty() && r.front() == path;
    }, 20)) << "written back while the program runs:\n" << read_file(prefs);
    ASSERT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  }
  EXPECT_EQ(recent(), (std::vector<std::string>{(dir.path / "second.png").string(), (dir.path / "first.png").string()}))
      << read_file(prefs);
}

// File › Export › Save for Web (Legacy)… by its shortcut on an opened PNG: the dialog opens
// (900 points wide and its margins), the mouse wheel over the format drop-down changes the
// format, and Escape cancels it without writing anything.
TEST_F(ProgramSession, SaveForWebOpensChangesItsFormatAndCancels) {
  using program_session_dialogs::LoggedDialog;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  const Fixtures f(dir.path);
  ASSERT_TRUE(f.made());
  UserSession p(*x_, dir.path, {f.png.string()}, {}, {}, "info,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  // A window large enough for the dialog.
  EXPECT_EQ(p.xdotool({"windowsize", id, "1200", "860"}).status, 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+alt+shift+s"}).status, 0);
  std::vector<LoggedDialog> s;
  ASSERT_TRUE(wait_for([&] {
    const auto got = logged_stack(p.log(), from);
    if (!got || got->size() != 1) return false;
    s = *got;
    return true;
  }, 15)) << p.log().substr(from);
  EXPECT_EQ(s[0].kind, "Command");
  EXPECT_EQ(s[0].title, "Save for Web (Legacy)");
  EXPECT_GE(s[0].w, 900);
  // The format drop-down, from the log.
  auto format_line = [&](std::size_t since) {
    const std::string log = p.log();
    const auto at = log.rfind("save for web: format ");
    if (at == std::string::npos || at < since) return std::string();
    return log.substr(at, log.find('\n', at) - at);
  };
  std::string line;
  ASSERT_TRUE(wait_for([&] { return !(line = format_line(from)).empty(); }, 10)) << p.log().substr(from);
  char format[32] = {};
  int x = 0, y = 0, fw = 0, fh = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "save for web: format %31s at %d,%d %dx%d", format, &x, &y, &fw, &fh), 5) << line;
  EXPECT_STREQ(format, "jpeg");
  // The previews of the open document, built off the frame: the original pane shows the
  // PNG's own top-left pixel (ImageMagick's reading), the JPEG pane an estimate.
  auto pane_line = [&](std::size_t since, const std::string& head) {
    const std::string log = p.log();
    const auto at = log.find(head, since);
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  const testing::ToolRun corner = run_tool(
      {"/usr/bin/convert", f.png.string(), "-depth", "8", "-format", "%[hex:p{0,0}]", "info:"}, {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(corner.status, 0);
  std::string want = corner.out.substr(0, corner.out.find_first_of("\r\n"));
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (want.size() == 6) want += "ff";
  std::string original, optimised;
  ASSERT_TRUE(wait_for([&] {
    original = pane_line(from, "save for web: pane 0 ");
    optimised = pane_line(from, "save for web: pane 1 ");
    return !original.empty() && !optimised.empty();
  }, 15)) << p.log().substr(from);
  EXPECT_EQ(original, "save for web: pane 0 64x48 original 0 bytes, top left #" + want);
  unsigned long long jpeg_bytes = 0;
  EXPECT_EQ(std::sscanf(optimised.c_str(), "save for web: pane 1 64x48 JPEG %llu bytes", &jpeg_bytes), 1) << optimised;
  EXPECT_GT(jpeg_bytes, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  line = format_line(from);
  ASSERT_EQ(std::sscanf(line.c_str(), "save for web: format %31s at %d,%d %dx%d", format, &x, &y, &fw, &fh), 5) << line;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(x + fw / 2), std::to_string(y + fh / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"click", "--window", id, "4"}).status, 0);  // wheel up: the option before JPEG
  EXPECT_TRUE(wait_for([&] { return format_line(from).starts_with("save for web: format png24 "); }, 10))
      << p.log().substr(from);
  // PNG-24 is lossless: its pane shows the same corner.
  std::string png_line;
  EXPECT_TRUE(wait_for([&] { return !(png_line = pane_line(from, "save for web: pane 1 64x48 PNG-24 ")).empty(); }, 10))
      << p.log().substr(from);
  EXPECT_TRUE(png_line.ends_with("top left #" + want)) << png_line;
  // Two more steps up reach GIF: its pane shows the quantised image. The gradient has fewer
  // than 256 colours, so the palette holds each of them (ImageMagick's count of the file's
  // unique colours), the pane shows no more than those, and the corner stays close to the
  // file's own pixel.
  from = p.log().size();
  for (int step = 0; step < 2; ++step) {
    const std::size_t before = p.log().size();
    EXPECT_EQ(p.xdotool({"click", "--window", id, "4"}).status, 0);
    EXPECT_TRUE(wait_for([&] { return format_line(before).starts_with("save for web: format "); }, 10)) << p.log().substr(before);
  }
  EXPECT_TRUE(wait_for([&] { return format_line(from).starts_with("save for web: format gif "); }, 10)) << p.log().substr(from);
  std::string gif_line;
  EXPECT_TRUE(wait_for([&] { return !(gif_line = pane_line(from, "save for web: pane 1 64x48 GIF ")).empty(); }, 15))
      << p.log().substr(from);
  const testing::ToolRun unique = run_tool({"/usr/bin/identify", "-format", "%k", f.png.string()}, {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(unique.status, 0);
  unsigned long long gif_bytes = 0;
  unsigned gif_colours = 0, shown_colours = 0, tl = 0;
  ASSERT_EQ(std::sscanf(gif_line.c_str(), "save for web: pane 1 64x48 GIF %llu bytes, %u colors (%u distinct), top left #%x",
                        &gif_bytes, &gif_colours, &shown_colours, &tl),
            4)
      << gif_line;
  EXPECT_GT(gif_bytes, 0u);
  EXPECT_EQ(gif_colours, std::stoul(unique.out)) << gif_line;
  EXPECT_LE(shown_colours, gif_colours) << gif_line;
  EXPECT_GE(shown_colours, 2u) << gif_line;
  const unsigned corner_px = static_cast<unsigned>(std::stoul(want, nullptr, 16));
  for (int shift : {24, 16, 8})
    EXPECT_LE(std::abs(static_cast<int>((tl >> shift) & 255) - static_cast<int>((corner_px >> shift) & 255)), 12) << gif_line;
  EXPECT_EQ(tl & 255, 255u) << "opaque";
  // Escape cancels: the stack empties, nothing was saved.
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Escape"}).status, 0);
  EXPECT_TRUE(wait_for([&] {
    const auto got = logged_stack(p.log(), from);
    return got && got->empty();
  }, 10)) << p.log().substr(from);
  EXPECT_EQ(p.log().find("Saved for Web"), std::string::npos);
  ASSERT_TRUE(p.close_request(*w));
  (void)p.wait_exit();
}

// File › Export › Export Preferences…, chosen from the command palette, is the Preferences
// dialog on its Export page.
TEST_F(ProgramSession, ExportPreferencesOpensThePreferencesExportPage) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  UserSession p(*x_, dir.path, {}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+f"}).status, 0);
  ASSERT_TRUE(p.wait_log({"shortcut runs edit.search"})) << p.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"type", "--delay", "30", "--window", id, "Export Preferences"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  EXPECT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Preferences" &&
           logged_pref_row(p.log(), "export.quickExportFormat", from).has_value();
  }, 15)) << p.log().substr(from);
  EXPECT_TRUE(p.close_request(*w));
}

namespace program_doc_window_e2e {

// Every place of the shot where the picture's first row begins (its first `probe` pixels,
// each channel within `tol`).
std::vector<std::pair<int, int>> places_of(const std::vector<std::uint8_t>& shot, int SW, int SH,
                                           const std::vector<int>& want, int W, int H, int probe, int tol) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y + H <= SH; ++y)
    for (int x0 = 0; x0 + W <= SW; ++x0) {
      bool ok = true;
      for (int i = 0; i < probe && ok; ++i)
        for (int c = 0; c < 3 && ok; ++c)
          ok = std::abs(int(shot[(std::size_t(y) * std::size_t(SW) + std::size_t(x0 + i)) * 3 + std::size_t(c)]) -
                        want[std::size_t(i) * 3 + std::size_t(c)]) <= tol;
      if (ok) out.emplace_back(x0, y);
    }
  return out;
}

}  // namespace program_doc_window_e2e

// Window > New Window for Document (chosen here through the command palette) shows the
// document in a floating window of its own: the same pixels as the main view at the same
// zoom, at another place on the screen; both equal the compositor's render.
TEST_F(ProgramSession, ShowsTheDocumentInAWindowOfItsOwn) {
  using namespace program_doc_window_e2e;
  testing::TempDir dir;
  constexpr int W = 120, H = 80;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "5",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);
  UserSession p(*x_, dir.path, {"noise.png"});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const auto main_view = wait_until_shown(*x_, dir.path, W, H, want, 16, 1);
  ASSERT_TRUE(main_view.has_value()) << "the document is not on the screen";
  EXPECT_LE(worst_difference(*x_, *main_view, W, H, want), 1) << "the main view";
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+f"}).status, 0);
  ASSERT_TRUE(p.wait_log({"shortcut runs edit.search"})) << p.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(p.xdotool({"type", "--delay", "30", "--window", id, "New Window for Document"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const int SW = int(x_->width()), SH = int(x_->height());
  std::optional<FoundPicture> window_view;
  for (Tries attempt(40); attempt.more() && !window_view; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto shot = x_->capture_root(dir.path);
    if (!shot) continue;
    for (const auto& [px, py] : places_of(*shot, SW, SH, want, W, H, 16, 1))
      if (px != main_view->x || py != main_view->y) window_view = FoundPicture{px, py, *shot};
  }
  ASSERT_TRUE(window_view.has_value()) << "no second view of the document\n" << p.log();
  EXPECT_LE(worst_difference(*x_, *window_view, W, H, want), 1) << "the window's view";
  EXPECT_TRUE(p.close_request(*w));
}


// Two documents open: the tab strip shows both; clicking the other tab shows that document
// on the canvas as the compositor renders it; closing both with middle clicks on their
// tabs brings the start screen, and no document is left on the screen.
TEST_F(ProgramSession, SwitchesDocumentsByTheirTabsAndShowsTheStartScreenWithoutDocuments) {
  using program_tabs_e2e::logged_tabs;
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  auto reference = [](const fs::path& file) {
    auto imported = import_file(file);
    EXPECT_TRUE(imported.has_value());
    const Document& d = imported->document;
    const int w = int(d.width), h = int(d.height);
    auto doc = std::make_shared<const Document>(std::move(imported->document));
    const auto render = render_tiled(doc, Rect{0, 0, w, h}, 256);
    EXPECT_TRUE(render.has_value());
    return std::tuple{render->to_rgba8().bytes, w, h};
  };
  const auto [sunrise, sw, sh] = reference(files.png);
  const auto [harbour, hw, hh] = reference(files.jpeg);
  UserSession p(*x_, dir.path, {"sunrise.png", "harbour.jpg"}, {}, {}, "info,brevanto_ui::document_area=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  const std::string opened = "brevanto_ui::file_open: opened ";
  ASSERT_TRUE(p.wait_log({opened + files.jpeg.string(), opened + files.png.string(), "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"windowmove", "--sync", id, "0", "0"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowsize", "--sync", id, "1200", "800"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  std::map<std::size_t, program_tabs_e2e::LoggedTab> tabs;
  ASSERT_TRUE(wait_for([&] {
    tabs = logged_tabs(p.log(), 0);
    return tabs.size() == 2 && tabs[0].name == "harbour.jpg" && tabs[1].name == "sunrise.png" && tabs[1].right > 0;
  }, 20)) << p.log();
  // The pointer rests on the title bar, away from the canvas (no brush footprint).
  auto pointer_away = [&] { EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "600", "8"}).status, 0); };
  auto shown = [&](const std::vector<std::uint8_t>& rgba, int W, int H) {
    const auto found = wait_until_shown(*x_, dir.path, W, H, rgb_of(rgba), 16, 1);
    if (!found) return -1;
    return worst_difference(*x_, *found, W, H, rgb_of(rgba));
  };
  // The later in natural order is active.
  pointer_away();
  EXPECT_EQ(shown(sunrise, sw, sh), 0) << "sunrise.png as render_tiled composites it";
  // A click on the first tab shows harbour.jpg.
  auto at = [&](const program_tabs_e2e::LoggedTab& t) {
    return std::vector<std::string>{"mousemove", "--window", id, std::to_string(int(t.centre().first)),
                                    std::to_string(int(t.centre().second))};
  };
  EXPECT_EQ(p.xdotool(at(tabs[0])).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  pointer_away();
  EXPECT_LE(shown(harbour, hw, hh), 1) << "harbour.jpg after its tab was clicked";
  // Middle clicks close both; the start screen follows.
  for (int k = 0; k < 2; ++k) {
    const std::size_t from = p.log().size();
    tabs = logged_tabs(p.log(), 0);
    ASSERT_FALSE(tabs.empty());
    EXPECT_EQ(p.xdotool(at(tabs.begin()->second)).status, 0);
    EXPECT_EQ(p.xdotool({"click", "--window", id, "2"}).status, 0);
    ASSERT_TRUE(wait_for([&] {
      const std::string log = p.log();
      return log.find(k == 0 ? "brevanto_ui::document_area: tab 0 \"sunrise.png\"" : "start screen at ", from) !=
             std::string::npos;
    }, 20)) << p.log().substr(from);
  }
  pointer_away();
  const std::string log = p.log();
  const std::size_t card_at = log.rfind("start screen at ");
  float cx = 0, cy = 0, cw = 0, ch = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + card_at + 16, "%f,%f %fx%f", &cx, &cy, &cw, &ch), 4);
  EXPECT_EQ(cw, 460.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto shot = x_->capture_root(dir.path);
  ASSERT_TRUE(shot.has_value());
  // The product name lights the card's top; no document is left on the screen.
  std::size_t lit = 0;
  for (int yy = int(cy); yy < int(cy) + 50; ++yy)
    for (int xx = int(cx); xx < int(cx + cw); ++xx) lit += lit_at(*shot, int(x_->width()), xx, yy);
  EXPECT_GE(lit, 100u);
  EXPECT_FALSE(program_filter_e2e::find_on_screen(*shot, int(x_->width()), int(x_->height()), harbour, hw, hh));
  EXPECT_FALSE(program_filter_e2e::find_on_screen(*shot, int(x_->width()), int(x_->height()), sunrise, sw, sh));
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// While the Move Tool's drag is held, the layer is already shown at its new place: the
// screen is the compositor's render of the document the engine moved by the pointer's
// offset (away from the pointer itself). After the release the arrow keys nudge it on by
// 1 pixel, and 10 with Shift.
TEST_F(ProgramSession, ShowsTheLayerMovingDuringAHeldMoveDragAndNudgesItWithTheArrowKeys) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 24, DY = 16;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "7",
                      "+noise", "Random", "-alpha", "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> full = [&] {
    auto doc = std::make_shared<const Document>(imported->document);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  // The document moved by the engine, as the compositor renders it.
  auto moved_by = [&](int dx, int dy) {
    Session engine;
    engine.docs.push_back(DocState::create(Document(imported->document), std::nullopt));
    engine.active = 0;
    EXPECT_TRUE(engine.execute("layer.translate", json::Object{{"dx", dx}, {"dy", dy}}));
    const auto r = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
    return r ? rgb_of(r->to_rgba8().bytes) : std::vector<int>{};
  };
  const std::vector<int> held = moved_by(DX, DY), nudged = moved_by(DX + 11, DY);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  // The worst difference to `want` where the moved layer lies, `keep` deciding the rest.
  auto settle = [&](const std::vector<int>& want, int dx, const std::function<bool(int, int)>& keep) {
    int worst = 255;
    for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) continue;
      const FoundPicture now{before->x, before->y, *shot};
      worst = worst_difference(*x_, now, W, H, want, [&](int x, int y) { return x >= dx && y >= DY && keep(x, y); });
    }
    return worst;
  };
  const int cx = before->x + W / 2, cy = before->y + H / 2;
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + DX * i / 3), std::to_string(cy + DY * i / 3)}).status, 0);
    pause();
  }
  // The button is still down: the pointer's own surroundings are left out, and so is the
  // outline of the moved bounds that snapping draws along the layer's moved top and left
  // edges.
  const int px = W / 2 + DX, py = H / 2 + DY;
  auto off_outline = [&](int x, int y) { return std::abs(x - DX) > 1 && std::abs(y - DY) > 1; };
  EXPECT_LE(settle(held, DX, [&](int x, int y) {
              return (std::abs(x - px) > 24 || std::abs(y - py) > 24) && off_outline(x, y);
            }),
            1)
      << "while held, the screen is not the document moved by (" << DX << ", " << DY << ")";
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx + 300), std::to_string(cy + 200)}).status, 0);
  EXPECT_LE(settle(held, DX, [](int, int) { return true; }), 1) << "the release keeps the moved picture";
  EXPECT_EQ(p.xdotool({"key", "Right"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "shift+Right"}).status, 0);
  EXPECT_LE(settle(nudged, DX + 11, [](int, int) { return true; }), 1)
      << "Right and Shift+Right do not move the layer by 11 pixels";
  EXPECT_TRUE(p.close_request(*w));
}

namespace program_edit_e2e {

// The document's render laid over the canvas checkerboard (8-pixel squares of white and
// 0.8 grey from the picture's corner), as RGB values row by row.
std::vector<int> over_checkerboard(const Document& doc, int W, int H) {
  const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
  std::vector<int> out;
  if (!render) return out;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const auto& p = render->pixels[std::size_t(y) * std::size_t(W) + std::size_t(x)];
      const float bg = ((x / 8 + y / 8) % 2 == 0) ? 1.0f : 0.8f;
      const float a = std::clamp(p[3], 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c)
        out.push_back(int((std::clamp(p[std::size_t(c)], 0.0f, 1.0f) * a + bg * (1.0f - a)) * 255.0f + 0.5f));
    }
  return out;
}

}  // namespace program_edit_e2e

// Ctrl+A, Ctrl+C, Ctrl+V and Ctrl+J in the running program on a half-transparent picture:
// the paste lands in place as a new layer and Layer via Copy duplicates it, so the picture
// grows denser over the checkerboard; the screen then equals, within 1/255, the
// compositor's render of the engine's own result of the same four commands.
TEST_F(ProgramSession, CopyPasteAndLayerViaCopyFromTheKeyboard) {
  using namespace program_edit_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const std::string size = std::to_string(W) + "x" + std::to_string(H);
  const fs::path png = dir.path / "veil.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "xc:", "-seed", "9", "+noise", "Random", "(", "-size",
                      size, "gradient:gray70-gray25", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> before = over_checkerboard(imported->document, W, H);
  Session engine;
  engine.add_document(std::move(imported->document));
  for (const char* id : {"select.all", "edit.copy", "edit.paste", "layer.new.layerViaCopy"}) {
    auto r = engine.execute(id, json::Value());
    ASSERT_TRUE(r.has_value()) << id << ": " << r.error().message();
  }
  ASSERT_EQ(engine.active_state()->doc->layers.size(), 3u);
  const std::vector<int> after = over_checkerboard(*engine.active_state()->doc, W, H);
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(after[i] - before[i]));
  ASSERT_GT(moved, 24) << "the pasted layers must visibly change the picture";

  UserSession p(*x_, dir.path, {"veil.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  // The pointer off the canvas: the brush footprint is no part of the picture.
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const auto found = wait_until_shown(*x_, dir.path, W, H, before, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  ASSERT_LE(worst_difference(*x_, *found, W, H, before), 1);
  for (const char* key : {"ctrl+a", "ctrl+c", "ctrl+v", "ctrl+j"}) {
    EXPECT_EQ(p.xdotool({"key", key}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  int worst = 255;
  for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto shot = x_->capture_root(dir.path);
    if (!shot) continue;
    worst = worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, after);
  }
  EXPECT_LE(worst, 1) << "the screen is not the pasted and duplicated picture\n" << p.log();
  // The document has unsaved changes now; the session ends the program when it goes.
}

// The system clipboard both ways in the running program, as image/png through xclip: a
// whole-canvas copy (Ctrl+A, Ctrl+C) is read back by `xclip -o` pixel for pixel, and an
// image another program puts there (`xclip -i`) pastes with Ctrl+V as a layer that the
// screen shows pixel for pixel.
TEST_F(ProgramSession, ClipboardImagesCrossToAndFromOtherProgramsThroughXclip) {
  if (!fs::exists("/usr/bin/xclip")) GTEST_SKIP() << "xclip is not installed";
  testing::TempDir dir;
  constexpr int W = 160, H = 100;
  const std::string size = std::to_string(W) + "x" + std::to_string(H);
  const fs::path a = dir.path / "first.png", b = dir.path / "second.png";
  for (const auto& [file, seed] : {std::pair{a, "3"}, std::pair{b, "4"}})
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "xc:", "-seed", seed, "+noise", "Random", "-alpha", "off",
                        "PNG24:" + file.string()}).status, 0);
  auto rgb = [](const fs::path& file) {
    const auto r = run_tool({"/usr/bin/convert", file.string(), "-depth", "8", "rgb:-"},
                            {.errors = testing::ToolErrors::Discarded});
    return std::vector<int>(r.out.begin(), r.out.end());
  };
  auto bytes_to_ints = [](std::vector<int> v) {
    for (int& c : v) c &= 0xff;
    return v;
  };
  const std::vector<int> first = bytes_to_ints(rgb(a)), second = bytes_to_ints(rgb(b));
  ASSERT_EQ(first.size(), std::size_t(W) * H * 3);

  UserSession p(*x_, dir.path, {"first.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const auto found = wait_until_shown(*x_, dir.path, W, H, first, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  for (const char* key : {"ctrl+a", "ctrl+c"}) {
    EXPECT_EQ(p.xdotool({"key", key}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  // Ours, read by xclip.
  std::optional<std::string> out;
  for (Tries attempt(50); attempt.more() && !out; attempt.next()) {
    const auto r = run_tool({"/usr/bin/xclip", "-display", x_->display(), "-selection", "clipboard", "-t", "image/png", "-o"},
                            {.errors = testing::ToolErrors::Discarded});
    if (r.status == 0 && r.out.size() > 8 && r.out.compare(1, 3, "PNG") == 0) out = r.out;
    else std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(out.has_value()) << "no image on the clipboard after Ctrl+C\n" << p.log();
  const fs::path copied = dir.path / "copied.png";
  std::ofstream(copied, std::ios::binary) << *out;
  EXPECT_EQ(bytes_to_ints(rgb(copied)), first) << "the copy on the clipboard is not the document's pixels";

  // xclip's, pasted by ours: the same size, so it lands on the canvas exactly.
  const auto put = run_tool({"/usr/bin/xclip", "-display", x_->display(), "-selection", "clipboard", "-t", "image/png", "-i",
                             b.string()},
                            {.errors = testing::ToolErrors::Discarded, .collect = false});
  ASSERT_EQ(put.status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(p.xdotool({"key", "ctrl+v"}).status, 0);
  int worst = 255;
  for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto shot = x_->capture_root(dir.path);
    if (!shot) continue;
    worst = worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, second);
  }
  EXPECT_LE(worst, 1) << "the screen does not show the pasted image\n" << p.log();
}

// The selection commands behind the canvas's selection tools, in the running program: on a
// light document with a red rectangle, three Polygonal Lasso clicks and Enter leave a
// selection whose marching ants run along all three sides of the triangle, the closing
// side too, which the lasso being built does not draw; a Magic Wand click inside the
// rectangle then replaces it with the rectangle, whose ants run along its edges while the
// triangle's are gone; Select › Modify › Contract…, chosen with the mouse, opens its form,
// and Enter contracts the selection. The selections are unsaved changes: the close asks,
// and No ends the program.
TEST_F(ProgramSession, APolygonalLassoAndAMagicWandClickLeaveSelectionsOnTheCanvas) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "red.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "-define",
                      "gradient:direction=east", "gradient:#c0c0c0-#ffffff", "-fill", "#ff0000", "-draw",
                      "rectangle 40,30 119,89", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(png, home.path / "red.png");
  UserSession p(*x_, home.path, {"red.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  auto move_to = [&](int dx, int dy) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + dx), std::to_string(found->y + dy)}).status, 0);
    pause();
  };
  // The share of points every 2 pixels along the document segment (x0, y0) - (x1, y1)
  // near which (2 pixels either way) the screen differs from the render: an outline.
  auto marked = [&](double x0, double y0, double x1, double y1) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1.0;
    const int n = std::max(1, int(std::hypot(x1 - x0, y1 - y0) / 2));
    int hit = 0;
    for (int k = 0; k <= n; ++k) {
      const int cx = int(std::lround(x0 + (x1 - x0) * k / n)), cy = int(std::lround(y0 + (y1 - y0) * k / n));
      bool off = false;
      for (int dy = -2; dy <= 2 && !off; ++dy)
        for (int dx = -2; dx <= 2 && !off; ++dx) {
          const int x = std::clamp(cx + dx, 0, W - 1), y = std::clamp(cy + dy, 0, H - 1);
          for (int c = 0; c < 3; ++c)
            off = off || std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) -
                                  want[(std::size_t(y) * W + x) * 3 + c]) > 40;
        }
      hit += off;
    }
    return double(hit) / double(n + 1);
  };
  // The triangle's sides (the closing one short of the corners, where the pointer rests).
  auto top = [&] { return marked(30, 20, 150, 20); };
  auto right = [&] { return marked(160, 30, 160, 90); };
  auto closing = [&] { return marked(34, 28, 146, 92); };
  EXPECT_LT(top(), 0.01) << "nothing drawn before the lasso";
  // The Polygonal Lasso (L, then Shift+L) with three clicks: two sides drawn while it is
  // built; Enter closes it and selects the triangle.
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "l"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "shift+l"}).status, 0);
  pause();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {160, 20}, {160, 100}}) {
    move_to(x, y);
    EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
    pause();
  }
  EXPECT_TRUE(wait_for([&] { return top() > 0.3 && right() > 0.3; }, 10)) << "the sides of the lasso being built";
  EXPECT_LT(closing(), 0.05) << "no closing side before Enter";
  EXPECT_EQ(p.xdotool({"key", "Return"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return closing() > 0.3; }, 10)) << "ants along the closing side";
  EXPECT_GT(top(), 0.3) << "and along the top";
  EXPECT_GT(right(), 0.3) << "and the right";
  EXPECT_LT(marked(120, 40, 150, 40), 0.01) << "none inside the triangle";
  // The Magic Wand (W) clicked inside the red rectangle selects the rectangle instead.
  EXPECT_EQ(p.xdotool({"key", "w"}).status, 0);
  pause();
  move_to(80, 60);
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  move_to(190, 5);
  EXPECT_TRUE(wait_for([&] { return marked(45, 30, 115, 30) > 0.3 && top() < 0.01 && right() < 0.01; }, 10))
      << "ants along the rectangle's top, the triangle's gone";
  EXPECT_GT(marked(40, 35, 40, 85), 0.3) << "and along its left edge";
  EXPECT_LT(marked(60, 60, 100, 60), 0.01) << "none inside the rectangle";
  // Select › Modify › Contract… opens its form; Enter runs it with its default radius of 1
  // (a refusal would keep the form open with its text): the rectangle's anti-aliased rim
  // and its outer row go, so the ants' top row moves down.
  // The topmost document row between 22 and 38 where most of the columns 50..110 differ
  // from the render.
  auto ants_top = [&]() -> int {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1;
    for (int y = 22; y <= 38; ++y) {
      int off = 0;
      for (int x = 50; x < 110; ++x)
        for (int c = 0; c < 3; ++c)
          if (std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) - want[(std::size_t(y) * W + x) * 3 + c]) > 40) {
            ++off;
            break;
          }
      if (off >= 18) return y;
    }
    return -1;
  };
  const int top_before = ants_top();
  ASSERT_GE(top_before, 27) << "the rectangle's ants";
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width());
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  std::vector<LitRun> titles;
  for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const auto band = x_->capture_root(home.path)) titles = lit_runs(*band, SW, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
  }
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun select = titles[5];
  std::size_t log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((select.from + select.to) / 2 - x0), "16"}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::vector<LoggedRow> rows;
  const LoggedRow* modify = nullptr;
  ASSERT_TRUE(wait_for([&] {
    rows = logged_rows(p.log(), "Select", log_from);
    modify = nullptr;
    for (const LoggedRow& r : rows)
      if (r.label == "Modify") modify = &r;
    return modify != nullptr;
  }, 10)) << p.log().substr(log_from);
  const LoggedRow mod = *modify;
  EXPECT_TRUE(mod.enabled);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(mod.x + 20), std::to_string(mod.y + mod.h / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(mod.x + mod.w - 6), std::to_string(mod.y + mod.h / 2)}).status, 0);
  // The level opens beside its row, rows 22 points apart from the row's height down
  // (Border…, Smooth…, Expand…, Contract…): the lit text row nearest the fourth row's
  // middle.
  const int level_x = mod.x + mod.w + 8;
  const int wanted = mod.y + mod.h / 2 + 3 * 22;
  std::optional<int> contract_y;
  for (Tries attempt(30); attempt.more() && !contract_y; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto shot = x_->capture_root(home.path);
    if (!shot) continue;
    std::vector<LitRun> seen = lit_runs(*shot, SW, false, x0 + level_x, x0 + level_x + 160, y0 + mod.y - 12,
                                        y0 + mod.y + 160, 3);
    std::erase_if(seen, [](const LitRun& r) { return r.to - r.from < 4; });
    for (const LitRun& r : seen)
      if (std::abs((r.from + r.to) / 2 - y0 - wanted) <= 8) contract_y = (r.from + r.to) / 2 - y0;
  }
  ASSERT_TRUE(contract_y.has_value()) << "the Modify level did not open";
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(level_x + 20), std::to_string(mod.y + mod.h / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(level_x + 20), std::to_string(*contract_y)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return p.log().find("Command \"Contract", log_from) != std::string::npos; }, 10))
      << p.log().substr(log_from);
  pause();
  EXPECT_EQ(p.xdotool({"key", "Return"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return p.log().find("dialog stack: empty", log_from) != std::string::npos; }, 5))
      << p.log().substr(log_from);
  int top_after = -1;
  EXPECT_TRUE(wait_for([&] { return (top_after = ants_top()) > top_before; }, 10))
      << "the ants lower: " << top_after << ", were " << top_before;
  EXPECT_LE(top_after, top_before + 3);
  EXPECT_EQ(p.log().find("unknown command"), std::string::npos);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of red.png"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// A rectangular selection made by a real marquee drag, then a Move Tool drag inside it:
// only the selected pixels move. The piece floats beside the document until Cmd+D, which
// drops it as one "Move" step before it deselects; the Background's hole takes the
// background colour (white). The screen then equals the compositor's render of the
// engine's own result of the same commands.
TEST_F(ProgramSession, AMoveToolDragInsideAMarqueeSelectionMovesOnlyTheSelectedPixels) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 30, DY = 20;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "9",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->document.layers.at(0).name, "Background");
  const std::vector<int> full = [&] {
    auto doc = std::make_shared<const Document>(imported->document);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  ASSERT_TRUE(engine.execute("select.rect", json::Object{{"x", 20}, {"y", 20}, {"width", 100}, {"height", 60}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", 0}, {"dy", 0}, {"copy", false}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", DX}, {"dy", DY}}));
  ASSERT_TRUE(engine.execute("select.deselect", json::Object{}));
  const std::vector<std::string> steps = engine.docs[0].history.entries();
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[steps.size() - 2], "Move");
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  auto px = [&](const std::vector<int>& v, int x, int y, int c) { return v[(std::size_t(y) * W + x) * 3 + c]; };
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(px(moved, 20 + DX, 20 + DY, c), px(full, 20, 20, c)) << "the piece moved";
    EXPECT_EQ(px(moved, 119 + DX, 79 + DY, c), px(full, 119, 79, c));
    EXPECT_EQ(px(moved, 25, 25, c), 255) << "the hole is white";
    EXPECT_EQ(px(moved, 200, 10, c), px(full, 200, 10, c)) << "outside both, nothing changed";
    EXPECT_EQ(px(moved, 10, 150, c), px(full, 10, 150, c));
  }
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(before->x + x), std::to_string(before->y + y)}).status, 0);
    pause();
  };
  auto drag = [&](int x0, int y0, int x1, int y1) {
    move_to(x0, y0);
    EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
    pause();
    for (int i = 1; i <= 4; ++i) move_to(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
    EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
    pause();
  };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "m"}).status, 0);
  pause();
  drag(20, 20, 120, 80);
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  pause();
  drag(60, 50, 60 + DX, 50 + DY);
  EXPECT_EQ(p.xdotool({"key", "ctrl+d"}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(before->x + W + 300), std::to_string(before->y + H + 200)}).status,
            0);
  int worst = 255;
  for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
    pause();
    const auto shot = x_->capture_root(home.path);
    if (!shot) continue;
    worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, moved);
  }
  EXPECT_LE(worst, 1) << "the screen is not the selected pixels moved by (" << DX << ", " << DY << ")";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of noise.png"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The layer pick menu as a user opens it: a right click with the Move Tool over two layers
// lists both (the menu covers the document beside the pointer), and choosing the lower
// one ("Base", the second row) selects it: a Cmd-drag then moves Base, not the Top layer
// that was active, and the screen equals the render of the document with Base moved by
// the engine's own "layer.translate".
TEST_F(ProgramSession, TheLayerPickMenuListsTheLayersUnderThePointerAndSelectsTheChoice) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 30, DY = 20;
  const fs::path data = dir.path / "data";
  fs::create_directories(data);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "4",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + (data / "base.png").string()}).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "80x60", "xc:#20c040", "PNG32:" + (data / "top.png").string()})
                .status, 0);
  std::ofstream(dir.path / "mimetype", std::ios::binary) << "image/openraster";
  std::ofstream(dir.path / "stack.xml")
      << "<?xml version='1.0' encoding='UTF-8'?>\n<image version=\"0.0.3\" w=\"" << W << "\" h=\"" << H
      << "\"><stack><layer name=\"Top\" src=\"data/top.png\" x=\"40\" y=\"30\"/>"
         "<layer name=\"Base\" src=\"data/base.png\"/></stack></image>";
  const fs::path ora = dir.path / "layers.ora";
  testing::ToolSetup in_dir{.cwd = dir.path};
  ASSERT_EQ(run_tool({"/usr/bin/zip", "-X", "-0", "-q", ora.string(), "mimetype"}, in_dir).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/zip", "-X", "-q", "-r", ora.string(), "stack.xml", "data"}, in_dir).status, 0);
  auto imported = import_file(ora);
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->document.layers.size(), 2u);
  const std::vector<int> full = [&] {
    auto doc = std::make_shared<const Document>(imported->document);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  const Document& opened = *engine.docs[0].doc;
  ASSERT_EQ(opened.layers[0].name, "Base");
  const std::uint64_t base = opened.layers[0].id.value, top = opened.layers[1].id.value;
  // What the menu lists at (60, 50), topmost first.
  const auto listed = engine.execute("layer.pickAt", json::Object{{"x", 60}, {"y", 50}, {"list", true}});
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(json::write_compact(*listed), R"({"layers":[{"layer":)" + std::to_string(top) +
                                              R"(,"name":"Top"},{"layer":)" + std::to_string(base) +
                                              R"(,"name":"Base"}]})");
  ASSERT_TRUE(engine.execute("layer.select", json::Object{{"layer", base}}));
  ASSERT_TRUE(engine.execute("layer.translate", json::Object{{"dx", DX}, {"dy", DY}}));
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(ora, home.path / "layers.ora");
  UserSession p(*x_, home.path, {"layers.ora"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + x), std::to_string(found->y + y)}).status, 0);
    pause();
  };
  // The share of document pixels in [x0, x1) x [y0, y1) that differ from the render.
  auto covered_in = [&](const std::vector<std::uint8_t>& shot, int x0, int y0, int x1, int y1) {
    int off = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c)
          if (std::abs(shot_px(*x_, shot, found->x + x, found->y + y, c) - full[(std::size_t(y) * W + x) * 3 + c]) > 40) {
            ++off;
            break;
          }
    return double(off) / double((x1 - x0) * (y1 - y0));
  };
  auto covered = [&](int x0, int y0, int x1, int y1) {
    const auto shot = x_->capture_root(home.path);
    return shot ? covered_in(*shot, x0, y0, x1, y1) : -1.0;
  };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  move_to(60, 50);
  EXPECT_EQ(p.xdotool({"click", "3"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return covered(66, 54, 150, 90) > 0.8; }, 10)) << "the menu opens at the pointer";
  // Its last row: the menu's lowest covered line, less the frame's padding and half a row.
  int bottom = 50;
  if (const auto menu = x_->capture_root(home.path))
    for (int y = 50; y < H && covered_in(*menu, 66, y, 150, y + 1) > 0.8; ++y) bottom = y;
  EXPECT_GE(bottom, 50 + 44) << "two rows of 22 points";
  move_to(60 + 30, bottom - 16);
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  // (Off the canvas, so that the Move Tool's hover outline of the layer under the pointer
  // is not drawn while the whole document is judged.)
  move_to(W + 300, H + 200);
  EXPECT_TRUE(wait_for([&] { return covered(0, 0, W, H) < 0.01; }, 10)) << "the choice closes the menu";
  move_to(60 + 30, bottom - 16);
  // Cmd turns auto-select off: the drag moves the selected layer.
  EXPECT_EQ(p.xdotool({"keydown", "ctrl"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 3; ++i) move_to(60 + 30 + DX * i / 3, bottom - 16 + DY * i / 3);
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"keyup", "ctrl"}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + W + 300), std::to_string(found->y + H + 200)}).status,
            0);
  int worst = 255;
  for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
    pause();
    const auto shot = x_->capture_root(home.path);
    if (!shot) continue;
    worst = worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, moved,
                             [&](int x, int y) { return x >= DX && y >= DY; });
  }
  EXPECT_LE(worst, 1) << "the screen is not the document with Base moved by (" << DX << ", " << DY << ")";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of layers.ora"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The Direct Selection Tool on a document whose file holds a work path: the path's outline
// and anchors show over the canvas, a drag from one anchor moves it ("path.moveAnchors")
// and the overlay follows; the Add and Delete Anchor Point tools add an anchor to a segment
// and remove another by a click each; the document saved with Ctrl+S holds all three edits.
TEST_F(ProgramSession, TheDirectSelectionAndAnchorToolsEditTheWorkPath) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(H) + "x" + std::to_string(W),
                      "gradient:#e0e0e0-#404040", "-rotate", "-90", "-alpha", "off", "PNG24:" + png.string()})
                .status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  auto corner = [](double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; };
  Path triangle;
  triangle.subpaths.push_back(Subpath{true, {corner(40, 30), corner(160, 40), corner(100, 100)}, PathOp::Combine});
  doc.work_path = triangle;
  const auto written = io::export_(doc, "paths.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<std::uint8_t>& bytes = written->bytes;
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "paths.qvelt";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  UserSession p(*x_, home.path, {"paths.qvelt"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + x), std::to_string(found->y + y)}).status, 0);
    pause();
  };
  // The overlay's blue pixels in the 11 x 11 box around document point (x, y).
  auto blue_near = [&](int x, int y) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1;
    int n = 0;
    for (int v = y - 5; v <= y + 5; ++v)
      for (int u = x - 5; u <= x + 5; ++u) {
        const int r = shot_px(*x_, *shot, found->x + u, found->y + v, 0), b = shot_px(*x_, *shot, found->x + u, found->y + v, 2);
        if (b > 180 && b - r > 100) ++n;
      }
    return n;
  };
  EXPECT_EQ(blue_near(40, 30), 0) << "no path overlay before a path tool is chosen";
  move_to(W / 2, H / 2);
  // A: the Path Selection Tool; Shift+A: the next tool of the letter, Direct Selection.
  EXPECT_EQ(p.xdotool({"key", "a"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "shift+a"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return blue_near(40, 30) >= 8 && blue_near(160, 40) >= 8; }, 10))
      << "the work path's anchors show";
  // Drag the first anchor from (40, 30) to (20, 90).
  move_to(40, 30);
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 4; ++i) move_to(40 - 20 * i / 4, 30 + 60 * i / 4);
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  move_to(W + 300, H + 200);
  EXPECT_TRUE(wait_for([&] { return blue_near(20, 90) >= 30 && blue_near(40, 30) == 0; }, 10))
      << "the selected anchor shows filled where it was dropped, nothing where it was";
  EXPECT_GE(blue_near(160, 40), 8) << "the other anchors stay";
  // P and Shift+P three times: the Add Anchor Point Tool; a click on the middle of the
  // segment from (160, 40) to (100, 100) puts an anchor there. Once more Shift+P: the
  // Delete Anchor Point Tool, whose click on (160, 40) removes that anchor.
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "p"}).status, 0);
  for (int i = 0; i < 3; ++i) {
    pause();
    EXPECT_EQ(p.xdotool({"key", "shift+p"}).status, 0);
  }
  move_to(130, 70);
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "shift+p"}).status, 0);
  move_to(160, 40);
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  move_to(W + 300, H + 200);
  EXPECT_TRUE(wait_for([&] { return blue_near(160, 40) == 0; }, 10)) << "the deleted anchor is gone from the overlay";
  // The document: Ctrl+S writes it to its own file.
  EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
  std::optional<Path> saved;
  EXPECT_TRUE(wait_for([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || !got->work_path || got->work_path->subpaths.empty()) return false;
    saved = got->work_path;
    return !(saved->subpaths[0].knots[0].anchor == Point{40, 30});
  }, 30)) << p.log();
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->subpaths.size(), 1u);
  ASSERT_EQ(saved->subpaths[0].knots.size(), 3u);
  const Knot& moved = saved->subpaths[0].knots[0];
  EXPECT_NEAR(moved.anchor.x, 20.0, 1e-6);
  EXPECT_NEAR(moved.anchor.y, 90.0, 1e-6);
  EXPECT_EQ(moved.in_ctrl, moved.anchor);
  EXPECT_EQ(moved.out_ctrl, moved.anchor);
  // The added anchor: a corner on the straight segment, within a pixel of the click.
  const Knot& added = saved->subpaths[0].knots[1];
  EXPECT_FALSE(added.smooth);
  EXPECT_EQ(added.in_ctrl, added.anchor);
  EXPECT_NEAR(added.anchor.x + added.anchor.y, 200.0, 1e-6) << "on the line from (160, 40) to (100, 100)";
  EXPECT_NEAR(added.anchor.x, 130.0, 1.0);
  EXPECT_EQ(saved->subpaths[0].knots[2], triangle.subpaths[0].knots[2]);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// The Pen Tool builds the work path: on a document without paths, P chooses the Pen and
// three clicks place a triangle's corners while the overlay shows the path being drawn; a
// click on the first corner closes it and sends "path.set", after which the work path's
// outline shows. Ctrl+Enter ("path.toSelection") makes it the selection: with another tool
// chosen (the path overlay gone) the marching ants run along the three sides and nowhere
// inside. Ctrl+S writes the document, whose work path is the clicked triangle.
TEST_F(ProgramSession, ThePenToolDrawsTheWorkPathThatBecomesTheSelection) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(H) + "x" + std::to_string(W),
                      "gradient:#e0e0e0-#404040", "-rotate", "-90", "-alpha", "off", "PNG24:" + png.string()})
                .status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  ASSERT_FALSE(doc.work_path.has_value());
  const auto written = io::export_(doc, "pen.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "pen.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  UserSession p(*x_, home.path, {"pen.qvelt"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + x), std::to_string(found->y + y)}).status, 0);
    pause();
  };
  // The overlay's blue pixels in the 11 x 11 box around document point (x, y).
  auto blue_near = [&](int x, int y) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1;
    int n = 0;
    for (int v = y - 5; v <= y + 5; ++v)
      for (int u = x - 5; u <= x + 5; ++u) {
        const int r = shot_px(*x_, *shot, found->x + u, found->y + v, 0), b = shot_px(*x_, *shot, found->x + u, found->y + v, 2);
        if (b > 180 && b - r > 100) ++n;
      }
    return n;
  };
  // The share of points every 2 pixels along the segment (x0, y0) - (x1, y1) near which
  // (2 pixels either way) the screen differs from the render.
  auto marked = [&](double x0, double y0, double x1, double y1) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1.0;
    const int n = std::max(1, int(std::hypot(x1 - x0, y1 - y0) / 2));
    int hit = 0;
    for (int k = 0; k <= n; ++k) {
      const int cx = int(std::lround(x0 + (x1 - x0) * k / n)), cy = int(std::lround(y0 + (y1 - y0) * k / n));
      bool off = false;
      for (int dy = -2; dy <= 2 && !off; ++dy)
        for (int dx = -2; dx <= 2 && !off; ++dx) {
          const int x = std::clamp(cx + dx, 0, W - 1), y = std::clamp(cy + dy, 0, H - 1);
          for (int c = 0; c < 3; ++c)
            off = off || std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) -
                                  want[(std::size_t(y) * W + x) * 3 + c]) > 40;
        }
      hit += off;
    }
    return double(hit) / double(n + 1);
  };
  // The triangle (40, 30), (160, 40), (100, 100); its sides short of the corners.
  auto side_a = [&] { return marked(52, 31, 148, 39); };
  auto side_b = [&] { return marked(152, 48, 108, 92); };
  auto side_c = [&] { return marked(92, 92, 48, 38); };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "p"}).status, 0);
  pause();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 30}, {160, 40}}) {
    move_to(x, y);
    EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
    pause();
  }
  EXPECT_TRUE(wait_for([&] { return blue_near(40, 30) >= 8 && blue_near(160, 40) >= 8 && side_a() > 0.5; }, 10))
      << "the path being drawn shows its anchors and its segment";
  move_to(100, 100);
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  pause();
  // The click on the first anchor closes the path and commits it as the work path.
  move_to(40, 30);
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  move_to(W + 300, H + 200);
  EXPECT_TRUE(wait_for([&] { return side_a() > 0.5 && side_b() > 0.5 && side_c() > 0.5; }, 10))
      << "the work path's outline shows all three sides";
  // Ctrl+Enter: Make Selection from Path. Then the Move Tool, which shows no path.
  EXPECT_EQ(p.xdotool({"key", "ctrl+Return"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return blue_near(160, 40) == 0 && side_a() > 0.3 && side_b() > 0.3 && side_c() > 0.3; },
                       10))
      << "marching ants along the triangle's three sides\n" << p.log();
  EXPECT_LT(marked(85, 50, 115, 50), 0.01) << "none inside the triangle";
  EXPECT_LT(marked(20, 100, 60, 110), 0.01) << "none outside it";
  // The saved document's work path is the clicked triangle, closed.
  EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
  std::optional<Path> saved;
  EXPECT_TRUE(wait_for([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || !got->work_path) return false;
    saved = got->work_path;
    return true;
  }, 30)) << p.log();
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->subpaths.size(), 1u);
  EXPECT_TRUE(saved->subpaths[0].closed);
  ASSERT_EQ(saved->subpaths[0].knots.size(), 3u);
  const Point corners[] = {{40, 30}, {160, 40}, {100, 100}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Knot& k = saved->subpaths[0].knots[i];
    EXPECT_NEAR(k.anchor.x, corners[i].x, 1.0) << i;
    EXPECT_NEAR(k.anchor.y, corners[i].y, 1.0) << i;
    EXPECT_EQ(k.in_ctrl, k.anchor) << i;
    EXPECT_EQ(k.out_ctrl, k.anchor) << i;
    EXPECT_FALSE(k.smooth) << i;
  }
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// The Pen Tool in Shape mode (the mode remembered in the preferences' tool options): a
// closed click path becomes a shape layer filled with the foreground colour, on the
// screen at once. Layer › Combine Shapes › Merge Shape Components, chosen with the mouse,
// bakes its outline into a traced one that draws the same triangle; Ctrl+S writes the
// file, and our reader finds the shape layer with that outline and its black fill. Layer ›
// Rasterize › Shape then leaves the same triangle on the screen and a pixel layer saved.
TEST_F(ProgramSession, ThePenToolInShapeModeDrawsAShapeLayerThatTheLayerMenuMerges) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(H) + "x" + std::to_string(W),
                      "gradient:#e0e0e0-#a0a0a0", "-rotate", "-90", "-alpha", "off", "PNG24:" + png.string()})
                .status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  const auto written = io::export_(doc, "shape.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "shape.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json")
      << R"({"toolOptions": {"vector_mode": "shape", "shape_fill": true}})";
  UserSession p(*x_, home.path, {"shape.qvelt"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + x), std::to_string(found->y + y)}).status, 0);
    pause();
  };
  // The triangle (40, 30), (160, 40), (100, 100): points well inside show black, points
  // well outside the document's own grey.
  const std::vector<Point> tri{{40, 30}, {160, 40}, {100, 100}};
  auto inside = [&](double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = tri.size() - 1; i < tri.size(); j = i++)
      if ((tri[i].y > y) != (tri[j].y > y) &&
          x < (tri[j].x - tri[i].x) * (y - tri[i].y) / (tri[j].y - tri[i].y) + tri[i].x)
        in = !in;
    return in;
  };
  auto drawn = [&] {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return false;
    int bad = 0;
    for (int y = 2; y < H - 2; y += 3)
      for (int x = 2; x < W - 2; x += 3) {
        bool near_edge = false;
        for (int d = -3; d <= 3 && !near_edge; d += 3)
          for (int e = -3; e <= 3 && !near_edge; e += 3) near_edge = inside(x + d, y + e) != inside(x, y);
        if (near_edge) continue;
        for (int c = 0; c < 3; ++c) {
          const int got = shot_px(*x_, *shot, found->x + x, found->y + y, c);
          const int ref = inside(x, y) ? 0 : want[(std::size_t(y) * W + x) * 3 + c];
          bad += std::abs(got - ref) > 24;
        }
      }
    return bad == 0;
  };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "p"}).status, 0);
  pause();
  for (const Point& q : tri) {
    move_to(int(q.x), int(q.y));
    EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
    pause();
  }
  move_to(40, 30);
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  // The Move Tool, which draws no path overlay over the shape.
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  move_to(W + 300, H + 200);
  EXPECT_TRUE(wait_for(drawn, 10)) << "the shape layer fills the clicked triangle\n" << p.log();

  // Layer › Combine Shapes › Merge Shape Components.
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width());
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  std::vector<LitRun> titles;
  for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const auto band = x_->capture_root(home.path)) titles = lit_runs(*band, SW, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
  }
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun layer_title = titles[3];
  std::size_t log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((layer_title.from + layer_title.to) / 2 - x0), "16"}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::optional<LoggedRow> combine;
  ASSERT_TRUE(wait_for([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "Layer", log_from))
      if (r.label == "Combine Shapes") combine = r;
    return combine.has_value();
  }, 10)) << p.log().substr(log_from);
  EXPECT_TRUE(combine->enabled) << "a shape layer is active";
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(combine->x + 20), std::to_string(combine->y + combine->h / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(combine->x + combine->w - 6), std::to_string(combine->y + combine->h / 2)}).status, 0);
  // The level opens beside its row: five text rows (Unite, Subtract, Intersect, Exclude,
  // a separator, Merge); the last lit text row of its column is Merge Shape Components.
  const int level_x = combine->x + combine->w + 8;
  std::vector<LitRun> level;
  for (Tries attempt(30); attempt.more() && level.size() != 5; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto shot = x_->capture_root(home.path);
    if (!shot) continue;
    level = lit_runs(*shot, SW, false, x0 + level_x, x0 + level_x + 160, y0 + combine->y - 6,
                     y0 + combine->y + 6 * 22 + 10, 3);
    std::erase_if(level, [](const LitRun& r) { return r.to - r.from < 4; });
  }
  ASSERT_EQ(level.size(), 5u) << "the Combine Shapes level did not open";
  const int merge_y = (level.back().from + level.back().to) / 2 - y0;
  // Into the level along its first row, then down to the row (on its text, clear of the
  // level's padding).
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(level_x + 60), std::to_string(combine->y + combine->h / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(level_x + 60), std::to_string(merge_y)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  pause();
  move_to(W + 300, H + 200);
  EXPECT_TRUE(wait_for(drawn, 10)) << "the merged shape draws the same triangle";

  // Saved: one shape layer above the background, its outline traced (not the three
  // clicked corners any more) over the same area, filled black.
  EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
  std::optional<Document> saved;
  EXPECT_TRUE(wait_for([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || got->layers.size() != 2) return false;
    const ShapeLayer* s = got->layers[1].content.get_if<LayerContent::Shape>();
    if (s == nullptr || s->path.subpaths.empty()) return false;
    const auto& knots = s->path.subpaths[0].knots;
    const bool traced = std::ranges::any_of(knots, [&](const Knot& k) {
      return std::ranges::none_of(tri, [&](const Point& c) { return std::hypot(k.anchor.x - c.x, k.anchor.y - c.y) < 1e-6; });
    });
    if (!traced) return false;
    saved = std::move(*got);
    return true;
  }, 30)) << p.log();
  ASSERT_TRUE(saved.has_value());
  const ShapeLayer& shape = *saved->layers[1].content.get_if<LayerContent::Shape>();
  ASSERT_EQ(shape.path.subpaths.size(), 1u);
  EXPECT_TRUE(shape.path.subpaths[0].closed);
  EXPECT_EQ(shape.path.subpaths[0].op, PathOp::Combine);
  EXPECT_FALSE(shape.live.has_value());
  ASSERT_TRUE(shape.fill.has_value());
  EXPECT_EQ(std::get<Fill::Solid>(shape.fill->value).color.c, (std::array<float, 4>{0, 0, 0, 0}));
  // Its area: the clicked triangle's 3900 square pixels, within 1 %.
  const std::vector<float> cover = fill_rasterizer(shape.path, 0.01).render(Rect{0, 0, W, H});
  double area = 0;
  for (float v : cover) area += v;
  EXPECT_NEAR(area, 3900.0, 39.0);

  // Layer › Rasterize › Shape (the level's second row, 22 points below the first): the
  // screen shows the same triangle, and the saved layer holds pixels.
  log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((layer_title.from + layer_title.to) / 2 - x0), "16"}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::optional<LoggedRow> raster_row;
  ASSERT_TRUE(wait_for([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "Layer", log_from))
      if (r.label == "Rasterize") raster_row = r;
    return raster_row.has_value();
  }, 10)) << p.log().substr(log_from);
  const int raster_y = raster_row->y + raster_row->h / 2;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(raster_row->x + 20), std::to_string(raster_y)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(raster_row->x + raster_row->w - 6), std::to_string(raster_y)}).status, 0);
  const int raster_x = raster_row->x + raster_row->w + 8;
  std::optional<int> shape_y;
  for (Tries attempt(30); attempt.more() && !shape_y; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto shot = x_->capture_root(home.path);
    if (!shot) continue;
    // The level's own columns only: the document, which the right dock moves left, lies
    // close to its right.
    std::vector<LitRun> seen = lit_runs(*shot, SW, false, x0 + raster_x, x0 + raster_x + 100, y0 + raster_row->y - 12,
                                        y0 + raster_row->y + 260, 3);
    std::erase_if(seen, [](const LitRun& r) { return r.to - r.from < 4; });
    for (const LitRun& r : seen)
      if (std::abs((r.from + r.to) / 2 - y0 - (raster_y + 22)) <= 8) shape_y = (r.from + r.to) / 2 - y0;
  }
  ASSERT_TRUE(shape_y.has_value()) << "the Rasterize level did not open";
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(raster_x + 20), std::to_string(raster_y)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(raster_x + 20), std::to_string(*shape_y)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  pause();
  move_to(W + 300, H + 200);
  EXPECT_TRUE(wait_for(drawn, 10)) << "the rasterized shape draws the same triangle";
  EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
  EXPECT_TRUE(wait_for([&] {
    auto got = load_path_with(file, LoadLimits{});
    return got && got->layers.size() == 2 && got->layers[1].content.get_if<LayerContent::Raster>() != nullptr;
  }, 30)) << "the saved layer is a pixel layer\n" << p.log();
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// A marquee selection made by a drag, then the canvas menu's Make Work Path… (its form
// has no field; Enter runs it): the work path is the selection's outline. Ctrl+D drops the
// selection, and Ctrl+Enter (Make Selection from Path) gives it back: the ants run along
// the rectangle's four sides again, with none inside or outside. The saved document's
// work path follows the rectangle.
TEST_F(ProgramSession, MakeWorkPathFromTheCanvasMenuAndCtrlEnterGiveTheSelectionBack) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#505050",
                      "-alpha", "off", "PNG24:" + png.string()})
                .status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  const auto written = io::export_(doc, "trace.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "trace.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  UserSession p(*x_, home.path, {"trace.qvelt"}, {}, {}, "info,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  const int SW = int(x_->width());
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + x), std::to_string(found->y + y)}).status, 0);
    pause();
  };
  // The share of points every 2 pixels along the segment (x0, y0) - (x1, y1) near which
  // (2 pixels either way) the screen differs from the render.
  auto marked = [&](double x0, double y0, double x1, double y1) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1.0;
    const int n = std::max(1, int(std::hypot(x1 - x0, y1 - y0) / 2));
    int hit = 0;
    for (int k = 0; k <= n; ++k) {
      const int cx = int(std::lround(x0 + (x1 - x0) * k / n)), cy = int(std::lround(y0 + (y1 - y0) * k / n));
      bool off = false;
      for (int dy = -2; dy <= 2 && !off; ++dy)
        for (int dx = -2; dx <= 2 && !off; ++dx) {
          const int x = std::clamp(cx + dx, 0, W - 1), y = std::clamp(cy + dy, 0, H - 1);
          for (int c = 0; c < 3; ++c)
            off = off || std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) -
                                  want[(std::size_t(y) * W + x) * 3 + c]) > 40;
        }
      hit += off;
    }
    return double(hit) / double(n + 1);
  };
  // The selection [40, 160) x [30, 90): its four sides short of the corners.
  auto sides = [&] {
    return std::min({marked(46, 30, 154, 30), marked(160, 36, 160, 84), marked(154, 90, 46, 90), marked(40, 84, 40, 36)});
  };
  auto stray = [&] { return std::max({marked(60, 60, 140, 60), marked(10, 108, 190, 108), marked(10, 10, 190, 10)}); };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "m"}).status, 0);
  pause();
  move_to(40, 30);
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 4; ++i) move_to(40 + 120 * i / 4, 30 + 60 * i / 4);
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  move_to(W + 300, H + 200);
  EXPECT_TRUE(wait_for([&] { return sides() > 0.3; }, 10)) << "the marquee's ants";
  // The canvas menu of a selection: Make Work Path… is its sixth text row. Only what the
  // menu changed on the screen counts (the document and its ants lie under it too), and
  // the rows are taken once two captures agree, so a menu still being placed is not read.
  move_to(100, 60);
  const auto under = x_->capture_root(home.path);
  ASSERT_TRUE(under.has_value());
  EXPECT_EQ(p.xdotool({"click", "3"}).status, 0);
  const int px = found->x + 100, py = found->y + 60;
  std::vector<LitRun> rows, last;
  for (Tries attempt(30); attempt.more(); attempt.next()) {
    pause();
    auto shot = x_->capture_root(home.path);
    if (!shot || shot->size() != under->size()) continue;
    for (std::size_t i = 0; i + 2 < shot->size(); i += 3)
      if ((*shot)[i] == (*under)[i] && (*shot)[i + 1] == (*under)[i + 1] && (*shot)[i + 2] == (*under)[i + 2])
        (*shot)[i] = (*shot)[i + 1] = (*shot)[i + 2] = 0;
    // From a little above the pointer, where a menu pushed up to fit the canvas begins (but
    // below the selection's top side, whose ants move).
    rows = lit_runs(*shot, SW, false, px + 10, px + 150, py - 25, py + 170, 3);
    std::erase_if(rows, [](const LitRun& r) { return r.to - r.from < 4; });
    const bool settled = rows.size() >= 6 && rows.size() == last.size() &&
                         std::equal(rows.begin(), rows.end(), last.begin(), [](const LitRun& a, const LitRun& b) {
                           return a.from == b.from && a.to == b.to;
                         });
    if (settled) break;
    last = rows;
  }
  ASSERT_GE(rows.size(), 6u) << "the canvas menu's rows";
  std::size_t log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(px + 40), std::to_string((rows[5].from + rows[5].to) / 2)}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return p.log().find("Make Work Path", log_from) != std::string::npos; }, 10))
      << p.log().substr(log_from);
  pause();
  EXPECT_EQ(p.xdotool({"key", "Return"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return p.log().find("dialog stack: empty", log_from) != std::string::npos; }, 5))
      << p.log().substr(log_from);
  move_to(W + 300, H + 200);
  // Ctrl+D drops the selection; Ctrl+Enter makes it again from the work path.
  EXPECT_EQ(p.xdotool({"key", "ctrl+d"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return sides() < 0.01; }, 10)) << "Ctrl+D drops the ants";
  EXPECT_EQ(p.xdotool({"key", "ctrl+Return"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return sides() > 0.3; }, 10)) << "the ants are back on all four sides\n" << p.log();
  EXPECT_LT(stray(), 0.01) << "none inside or outside the rectangle";
  EXPECT_EQ(p.log().find("unknown command"), std::string::npos);
  // The saved work path runs along the rectangle, one knot near each corner.
  EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
  std::optional<Path> saved;
  EXPECT_TRUE(wait_for([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || !got->work_path) return false;
    saved = got->work_path;
    return true;
  }, 30)) << p.log();
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->subpaths.size(), 1u);
  EXPECT_TRUE(saved->subpaths[0].closed);
  for (const Knot& k : saved->subpaths[0].knots) {
    const double off = std::min({std::abs(k.anchor.x - 40), std::abs(k.anchor.x - 160), std::abs(k.anchor.y - 30),
                                 std::abs(k.anchor.y - 90)});
    EXPECT_LE(off, 1.5) << k.anchor;
  }
  for (const Point c : {Point{40, 30}, Point{160, 30}, Point{160, 90}, Point{40, 90}}) {
    double best = 1e9;
    for (const Knot& k : saved->subpaths[0].knots) best = std::min(best, std::hypot(k.anchor.x - c.x, k.anchor.y - c.y));
    EXPECT_LE(best, 2.0) << c;
  }
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// Edit › Keyboard Shortcuts… by its own keys (Ctrl+Alt+Shift+K): a click on File › New's
// shortcut button, then Ctrl+= (taken over from View › Zoom In, which the editor would
// otherwise leave to the view), then Enter (OK). The preferences file holds the new
// shortcut with Zoom In's removed, and Ctrl+= then opens the New Document dialog.
TEST_F(ProgramSession, AShortcutAssignedInTheKeyboardShortcutsDialogRunsItsCommand) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const fs::path file = dir.path / "cfg" / "preferences.json";
  UserSession p(*x_, dir.path, {}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+alt+shift+k"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Keyboard Shortcuts and Menus";
  }, 15)) << p.log().substr(from);
  ASSERT_TRUE(wait_for([&] { return logged_pref_row(p.log(), "shortcut.file.new", from).has_value(); }, 15))
      << p.log().substr(from);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the layout settles
  const std::optional<std::array<int, 4>> row = logged_pref_row(p.log(), "shortcut.file.new", 0);
  ASSERT_TRUE(row);
  const int cx = (*row)[0] + (*row)[2] / 2, cy = (*row)[1] + (*row)[3] / 2;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(cx), std::to_string(cy)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  // The click has to start the capture in a frame of its own before the keys come: a frame
  // of this long list takes about a second on two loaded cores under the sanitizers.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+equal"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the dialog; log:\n" << p.log().substr(from);
  // The saver writes the file on the next frames.
  EXPECT_TRUE(wait_for([&] {
    auto v = json::parse(read_file(file));
    const json::Value* keys = v ? v->find("shortcuts") : nullptr;
    return keys != nullptr && keys->find("file.new") != nullptr && *keys->find("file.new") == json::Value("Cmd+=") &&
           keys->find("view.zoomIn") != nullptr && *keys->find("view.zoomIn") == json::Value("");
  }, 15)) << read_file(file);
  // The new shortcut runs its command.
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+equal"}).status, 0);
  EXPECT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "New Document";
  }, 15)) << p.log().substr(from);
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Escape"}).status, 0);
  EXPECT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15));
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Sync with system follows the desktop: the desktop's preference comes from gsettings (a
// stand-in reading a file the test writes), so the window starts in the light theme of
// the preferences. In Preferences (Ctrl+K), searched to the theme cards, a click on Breeze
// Light in the Light Theme card and Enter (OK) redraw the window in that theme, and the
// file holds it; then the desktop turns dark and, with no input, the window follows in
// the dark theme of the preferences.
TEST_F(ProgramSession, ThemeCardsPickTheThemeAndSyncWithSystemFollowsTheDesktop) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  const fs::path file = dir.path / "cfg" / "preferences.json";
  std::ofstream(file) << R"({"general": {"autoShowHomeScreen": false}, "interface": {"appearanceMode": "auto",
      "darkTheme": "solarizedDark", "lightTheme": "adwaita"}})";
  const fs::path programs = dir.path / "bin";
  const fs::path scheme = dir.path / "scheme";
  fs::create_directories(programs);
  std::ofstream(scheme) << "'prefer-light'\n";
  std::ofstream(programs / "gsettings") << "#!/bin/sh\n[ \"$*\" = 'get org.gnome.desktop.interface color-scheme' ] || exit 1\n"
                                        << "cat '" << scheme.string() << "'\n";
  fs::permissions(programs / "gsettings", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {}, programs, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t at = geometry.out.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  ASSERT_GE(x0, 0) << geometry.out;
  const int width = int(x_->width());
  // The title band's colour, left of its menu titles, against a theme's window token.
  std::string seen;
  auto shows = [&](interface::ThemeKind kind, double seconds) {
    const interface::Tokens tk = interface::Tokens::of(kind);
    return wait_for([&] {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return false;
      const std::size_t i = (std::size_t(y0 + 8) * std::size_t(width) + std::size_t(x0 + 4)) * 3;
      const int r = (*shot)[i], g = (*shot)[i + 1], b = (*shot)[i + 2];
      seen = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
      return std::abs(r - tk.window.r) <= 1 && std::abs(g - tk.window.g) <= 1 && std::abs(b - tk.window.b) <= 1;
    }, seconds);
  };
  EXPECT_TRUE(shows(interface::ThemeKind::Adwaita, 15)) << "a light desktop: the light theme; band " << seen;

  std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+k"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Preferences";
  }, 15)) << p.log().substr(from);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"type", "--window", id, "--delay", "40", "light theme"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return logged_pref_row(p.log(), "theme.breezeLight", from).has_value(); }, 15))
      << p.log().substr(from);
  const std::optional<std::array<int, 4>> row =
      program_session_prefs::settled_pref_row([&] { return p.log(); }, "theme.breezeLight");
  ASSERT_TRUE(row);
  const int cx = (*row)[0] + 8, cy = (*row)[1] + (*row)[3] / 2;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(cx), std::to_string(cy)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  // The click is taken before Enter arrives (a loaded machine can draw a pass in more than
  // half a second; a click and Enter taken in one pass would close the dialog first).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  ASSERT_TRUE(wait_for([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the dialog; log:\n" << p.log().substr(from);
  EXPECT_TRUE(shows(interface::ThemeKind::BreezeLight, 15)) << "the picked card's theme; band " << seen;
  EXPECT_TRUE(wait_for([&] {
    auto v = json::parse(read_file(file));
    const json::Value* ui = v ? v->find("interface") : nullptr;
    return ui != nullptr && ui->find("lightTheme") != nullptr && *ui->find("lightTheme") == json::Value("breezeLight") &&
           ui->find("appearanceMode") != nullptr && *ui->find("appearanceMode") == json::Value("auto");
  }, 15)) << read_file(file);

  // The desktop turns dark; the window follows without any input.
  std::ofstream(scheme) << "'prefer-dark'\n";
  EXPECT_TRUE(shows(interface::ThemeKind::SolarizedDark, 20)) << "a dark desktop: the dark theme; band " << seen;
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Filter › Noise › Median… and then Filter › Blur › Lens Blur…, each chosen with the pointer
// in the running program, open their parameter forms at the defaults; Enter (the form's
// OK) runs each on the opened document, and after each the canvas shows, within 1/255,
// what the engine's own commands (their default parameters, through dispatch, one after
// the other) composite to.
TEST_F(ProgramSession, MedianAndLensBlurFromTheFilterMenuRunThroughTheirForms) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "13",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const auto largest_change = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int moved = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) moved = std::max(moved, std::abs(int(a[i]) - int(b[i])));
    return moved;
  };
  const std::vector<std::uint8_t> before = rendered();
  std::vector<std::vector<std::uint8_t>> after;
  for (const char* command : {"filter.noise.median", "filter.blur.lensBlur"}) {
    auto ran = engine.dispatch(command, json::Value(), false);
    ASSERT_TRUE(ran.has_value()) << command << ": " << ran.error().message();
    after.push_back(rendered());
    ASSERT_EQ(after.back().size(), std::size_t{W} * H * 4);
    ASSERT_GT(largest_change(after.size() == 1 ? before : after[0], after.back()), 16) << command << " must show";
  }

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  std::optional<std::pair<int, int>> at;
  for (Tries attempt(40); attempt.more() && !at; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
  }
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  std::vector<LitRun> titles;
  for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const auto band = x_->capture_root(dir.path)) titles = lit_runs(*band, SW, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
  }
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun filter = titles[6];
  const auto move = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}).status, 0);
  };
  // Filter › `level` › its row `index` (rows 22 points apart from the level row's middle
  // down), then the form titled `title` and Enter.
  const auto run_from_menu = [&](const std::string& level, int index, const std::string& title) {
    std::size_t log_from = p.log().size();
    move((filter.from + filter.to) / 2 - x0, 16);
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    std::vector<LoggedRow> rows;
    const LoggedRow* row = nullptr;
    ASSERT_TRUE(wait_for([&] {
      rows = logged_rows(p.log(), "Filter", log_from);
      row = nullptr;
      for (const LoggedRow& r : rows)
        if (r.label == level) row = &r;
      return row != nullptr;
    }, 10)) << p.log().substr(log_from);
    const LoggedRow parent = *row;
    move(parent.x + 20, parent.y + parent.h / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    move(parent.x + parent.w - 6, parent.y + parent.h / 2);
    const int level_x = parent.x + parent.w + 8;
    const int wanted = parent.y + parent.h / 2 + index * 22;
    std::optional<int> entry_y;
    for (Tries attempt(30); attempt.more() && !entry_y; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const auto shot = x_->capture_root(dir.path);
      if (!shot) continue;
      std::vector<LitRun> seen = lit_runs(*shot, SW, false, x0 + level_x, x0 + level_x + 160, y0 + parent.y - 12,
                                          y0 + parent.y + 260, 3);
      std::erase_if(seen, [](const LitRun& r) { return r.to - r.from < 4; });
      for (const LitRun& r : seen)
        if (std::abs((r.from + r.to) / 2 - y0 - wanted) <= 8) entry_y = (r.from + r.to) / 2 - y0;
    }
    ASSERT_TRUE(entry_y.has_value()) << "the " << level << " level did not open";
    move(level_x + 20, parent.y + parent.h / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    move(level_x + 20, *entry_y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    log_from = p.log().size();
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    ASSERT_TRUE(wait_for([&] { return form_shown(p.log(), log_from, title); }, 15))
        << "the " << title << " form did not open\n" << p.log().substr(log_from);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  };
  const auto shows = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    for (Tries attempt(80); attempt.more() && worst > 1; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
    }
    return worst;
  };
  run_from_menu("Noise", 3, "Median");
  if (HasFatalFailure()) return;
  EXPECT_LE(shows(after[0]), 1) << "the canvas does not show the median\n" << p.log();
  run_from_menu("Blur", 5, "Lens Blur");
  if (HasFatalFailure()) return;
  EXPECT_LE(shows(after[1]), 1) << "the canvas does not show the lens blur\n" << p.log();
}

// Script events and File › Scripts › Browse… in the running program: a binding on
// "openDocument" in the preferences file saves a copy of each document the program opens;
// Browse (given a key in the preferences) asks the desktop's dialog for a script (a
// stand-in zenity answers a line script), which inverts the document and saves a copy,
// then adds a swatch, defines a shape preset, places it and saves a second copy.
// The files are what ImageMagick makes of the original and of its negation; the swatch and
// the shape preset are saved in preferences.json.
TEST_F(ProgramSession, ScriptEventsAndBrowseRunTheirStepsInTheProgram) {
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  fs::create_directories(dir.path / "cfg");
  const fs::path on_open = dir.path / "on-open.png";
  const fs::path inverted = dir.path / "inverted.png";
  const fs::path script = dir.path / "invert.txt";
  const fs::path placed = dir.path / "placed.png";
  std::ofstream(script) << "# the script Browse runs\nimage.adjustments.invert\nfile.saveACopy "
                        << json::write_compact(json::Value(json::Object{{"path", inverted.string()}})) << "\n"
                        << "swatches.add {\"name\":\"Probe\",\"group\":\"Mine\",\"color\":\"#ff8000\"}\n"
                        << "shape.presets.new {\"path\":\"M 0 0 L 10 0 L 5 8 Z\",\"name\":\"Probe Shape\",\"group\":\"Mine\"}\n"
                        << "shape.presets.place {\"preset\":\"Probe Shape\",\"rect\":[0,0,20,20],\"fill\":\"#00ff00\"}\n"
                        << "file.saveACopy " << json::write_compact(json::Value(json::Object{{"path", placed.string()}}))
                        << "\n";
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << script.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  const json::Value binding = json::Object{
      {"event", "openDocument"},
      {"name", "copy on open"},
      {"steps", json::Array{json::Value(json::Array{"file.saveACopy", json::Object{{"path", on_open.string()}}})}}};
  std::ofstream(dir.path / "cfg" / "preferences.json")
      << json::write_compact(json::Value(json::Object{
             {"shortcuts", json::Object{{"file.scripts.browse", "F10"}}},
             {"scriptEvents", json::Object{{"enabled", true}, {"bindings", json::Array{binding}}}}}));
  UserSession p(*x_, dir.path, {"sunrise.png"}, programs);
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + files.png.string() + " as document ",
                          "first frame drawn "}))
      << p.log();
  ASSERT_TRUE(wait_for([&] { return fs::exists(on_open); }, 20)) << p.log();
  const auto same = run_tool({"/usr/bin/compare", "-metric", "AE", files.png.string(), on_open.string(), "null:"},
                             {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(same.out, "0") << same.out;

  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  EXPECT_EQ(p.xdotool({"key", "F10"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return fs::exists(inverted); }, 60)) << p.log();
  const fs::path negated = dir.path / "negated.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", files.png.string(), "-negate", negated.string()}).status, 0);
  const auto inverse = run_tool({"/usr/bin/compare", "-metric", "AE", "-fuzz", "1%", negated.string(),
                                 inverted.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(inverse.out, "0") << inverse.out;
  // The preset steps: the new swatch and shape preset reach preferences.json, and the
  // placed shape is in the second copy, green inside its outline (the triangle fitted into
  // 20 x 20 runs from (0, 2) and (20, 2) to (10, 18)).
  ASSERT_TRUE(wait_for([&] { return fs::exists(placed); }, 60)) << p.log();
  auto probe = [&](std::string_view at) {
    return run_tool({"/usr/bin/convert", placed.string(), "-format", "%[pixel:p{" + std::string(at) + "}]", "info:"}).out;
  };
  EXPECT_EQ(probe("10,8"), "srgb(0,255,0)");
  EXPECT_NE(probe("2,16"), "srgb(0,255,0)");
  auto stored_names = [&](std::string_view member) {
    std::string out;
    auto prefs = json::parse(read_file(dir.path / "cfg" / "preferences.json"));
    const json::Value* groups = prefs ? prefs->find("presets") : nullptr;
    groups = groups != nullptr ? groups->find(member) : nullptr;
    if (groups != nullptr && groups->is_array())
      for (const json::Value& g : *groups->if_array())
        if (g.find("name") != nullptr && *g.find("name") == json::Value("Mine"))
          for (const json::Value& item : *g.find("items")->if_array()) out += *item.find("name")->if_string() + ";";
    return out;
  };
  EXPECT_TRUE(wait_for([&] { return stored_names("swatches") == "Probe;" && stored_names("shapes") == "Probe Shape;"; }, 30))
      << stored_names("swatches") << " / " << stored_names("shapes") << "\n" << p.log();
  ASSERT_TRUE(p.close_request(*w));
  // The inverted document is unsaved: the close asks first, and N discards.
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of sunrise.png"}, 30)) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}


// A wide-gamut document: full-strength noise tagged Adobe RGB, most of whose colours lie
// outside sRGB. The CPU road converts every pixel exactly; the GPU road looks the colours
// up in the display cube, whose nodes keep the out-of-gamut values (clamped only after
// the interpolation). Both must show lcms2's sRGB values within 2/255 on every pixel, and
// agree with each other within 1/255.
TEST_F(ProgramSession, ShowsAWideGamutDocumentAlikeOnBothRoads) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  std::ofstream(dir.path / "adobe.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                                std::streamsize(icc.size()));
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "wide.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "17",
                      "+noise", "Random", "-alpha", "off", "-profile", (dir.path / "adobe.icc").string(),
                      "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  ASSERT_TRUE(imported->document.icc_profile && !imported->document.icc_profile->empty()) << "no profile read";
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  cmsHPROFILE src = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  ASSERT_NE(src, nullptr);
  cmsHPROFILE dst = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(W * H));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<int> want;
  int outside = 0;
  for (std::size_t i = 0; i < out.size(); i += 3) {
    bool inside = true;
    for (std::size_t c = 0; c < 3; ++c) {
      want.push_back(int(std::clamp(out[i + c], 0.0f, 1.0f) * 255.0f + 0.5f));
      inside = inside && out[i + c] >= -0.5f / 255.0f && out[i + c] <= 1.0f + 0.5f / 255.0f;
    }
    outside += inside ? 0 : 1;
  }
  ASSERT_GT(outside, W * H / 4) << "the document should be mostly outside sRGB";
  std::vector<std::vector<int>> shown;
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "wide.png");
    fs::create_directories(home.path / "cfg");
    std::ofstream(home.path / "cfg" / "preferences.json") << R"({"colorSettings": {"askOnMismatch": false}})";
    UserSession p(*x_, home.path, {"wide.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    const auto found = wait_until_shown(*x_, home.path, W, H, want, 12, 2);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen in sRGB";
    EXPECT_LE(worst_difference(*x_, *found, W, H, want), 2);
    std::vector<int>& mine = shown.emplace_back();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) mine.push_back(shot_px(*x_, found->shot, found->x + x, found->y + y, c));
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
  ASSERT_EQ(shown.size(), 2u);
  int between = 0;
  for (std::size_t i = 0; i < shown[0].size(); ++i) between = std::max(between, std::abs(shown[0][i] - shown[1][i]));
  EXPECT_LE(between, 1) << "the CPU and the GPU road against each other";
}


// View > Proof Colors (Ctrl+Y) and View > Gamut Warning (Ctrl+Shift+Y) on both roads, an
// sRGB picture of colours on the display cube's nodes (k / 32 as bytes): proofed, every
// pixel shows lcms2's soft proof through the default proof profile (the coated CMYK working
// space) within 2/255; with the warning too, the pixels the engine's gamut mask finds out of
// gamut show the preferences' grey (128) within 1/255 and the others stay proofed (pixels
// whose difference lies within 1 of the threshold are not judged: the cube's flags are
// those of the nearest node); without the proof the rest keep the picture's own colours;
// both off, the picture again.
TEST_F(ProgramSession, ShowsProofColorsAndTheGamutWarningFromTheViewMenusKeysOnBothRoads) {
  testing::TempDir dir;
  constexpr int W = 96, H = 64;
  std::mt19937 rng(29);
  std::string raw;
  for (int i = 0; i < W * H * 3; ++i) raw.push_back(char(std::lround(double(rng() % 33) * 255.0 / 32.0)));
  std::ofstream(dir.path / "nodes.rgb", std::ios::binary) << raw;
  const fs::path png = dir.path / "nodes.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "-depth", "8",
                      "rgb:" + (dir.path / "nodes.rgb").string(), "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  const std::vector<int> plain = rgb_of(render->to_rgba8().bytes);
  const color_cmds::ProofSetup setup;
  const std::vector<std::uint8_t> srgb = *builtin::profile(builtin::Builtin::Srgb).to_bytes();
  std::vector<int> proofed;
  for (float v : lcms_tables::soft_proof(srgb, *setup.profile->to_bytes(), srgb, rgb))
    proofed.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  const float threshold = color_cmds::ProofView{}.gamut_threshold;
  const auto mask = color_cmds::gamut_mask(doc, setup, threshold);
  ASSERT_TRUE(mask.has_value()) << mask.error().message();
  auto check = gamut::GamutCheck::create(builtin::profile(builtin::Builtin::Srgb), *setup.profile, threshold);
  ASSERT_TRUE(check.has_value());
  std::vector<bool> near(std::size_t{W} * H);
  int out_count = 0;
  for (std::size_t i = 0; i < near.size(); ++i) {
    near[i] = std::abs(check->delta_e(std::span<const float>(&rgb[i * 3], 3)) - threshold) < 1.0f;
    out_count += !near[i] && mask->first[i] == 255;
  }
  ASSERT_GT(out_count, W * H / 4) << "the picture should be partly out of the press's gamut";
  // A warned picture: grey where the mask says out of gamut, `rest` elsewhere.
  const auto warned = [&](const std::vector<int>& rest) {
    std::vector<int> v = rest;
    for (std::size_t i = 0; i < near.size(); ++i)
      if (mask->first[i] == 255)
        for (std::size_t c = 0; c < 3; ++c) v[i * 3 + c] = 128;
    return v;
  };
  const auto judged = [&](int x, int y) { return !near[std::size_t(y) * W + std::size_t(x)]; };

  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "nodes.png");
    UserSession p(*x_, home.path, {"nodes.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
    const std::string id = std::to_string(*w);
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    const auto found = wait_until_shown(*x_, home.path, W, H, plain, 16, 1);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
    // The largest difference over the judged pixels once the picture settles (or after ten
    // seconds).
    const auto shows = [&](const std::vector<int>& want, int tol) {
      int worst = 255;
      for (Tries attempt(40); attempt.more() && worst > tol; attempt.next()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (auto shot = x_->capture_root(home.path))
          worst = worst_difference(*x_, FoundPicture{found->x, found->y, std::move(*shot)}, W, H, want, judged);
      }
      return worst;
    };
    EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+y"}).status, 0);
    EXPECT_LE(shows(proofed, 2), 2) << "not lcms2's soft proof\n" << p.log();
    EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+shift+y"}).status, 0);
    EXPECT_LE(shows(warned(proofed), 2), 2) << "no gamut warning over the proof";
    EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+y"}).status, 0);
    EXPECT_LE(shows(warned(plain), 1), 1) << "no gamut warning over the picture";
    EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+shift+y"}).status, 0);
    EXPECT_LE(shows(plain, 1), 1) << "the picture again";
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// Two documents tiled side by side (Window > Arrange > 2-up Vertical, bound to F9 in the
// preferences) under real X events. F10 (Invert) finds which cell's document is active.
// A Brush click in the other cell only makes that document active: neither picture
// changes (no dab), and the next Invert turns the clicked document, not the first one.
TEST_F(ProgramSession, APressInAnInactiveTiledCellOnlyMakesItsDocumentActive) {
  testing::TempDir home;
  // An odd width: beside the right dock the cells' centres fall on half points, where a
  // document of odd width starts on a whole pixel and shows unresampled.
  constexpr int W = 161, H = 100;
  std::vector<std::vector<std::uint8_t>> plain, negated;
  for (const char* name : {"a", "b"}) {
    const fs::path png = home.path / (std::string(name) + ".png");
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed",
                        name[0] == 'a' ? "21" : "22", "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()})
                  .status,
              0);
    auto imported = import_file(png);
    ASSERT_TRUE(imported.has_value());
    Session engine;
    engine.add_document(std::move(imported->document));
    auto render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    ASSERT_TRUE(render.has_value());
    plain.push_back(render->to_rgba8().bytes);
    ASSERT_TRUE(engine.dispatch("image.adjustments.invert", json::Value(), false));
    render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    ASSERT_TRUE(render.has_value());
    negated.push_back(render->to_rgba8().bytes);
  }
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json")
      << R"({"shortcuts": {"window.arrange.twoUpVertical": "F9", "image.adjustments.invert": "F10"}})";
  UserSession p(*x_, home.path, {"a.png", "b.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"as document 1 of ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  EXPECT_EQ(p.xdotool({"key", "F9"}).status, 0);
  // Where each document shows, both as they are (the pointer off the canvas).
  std::optional<std::pair<int, int>> at[2];
  std::optional<std::vector<std::uint8_t>> shot;
  for (Tries attempt(40); attempt.more() && !(at[0] && at[1]); attempt.next()) {
    pause();
    shot = x_->capture_root(home.path);
    if (!shot) continue;
    for (int d = 0; d < 2; ++d) at[d] = program_filter_e2e::find_on_screen(*shot, SW, SH, plain[std::size_t(d)], W, H);
  }
  ASSERT_TRUE(at[0] && at[1]) << "both documents side by side";
  EXPECT_GT(std::abs(at[0]->first - at[1]->first), W) << "in two cells";
  // Waits until the cell at `pos` shows `want`, true when it does.
  auto shows = [&](std::pair<int, int> pos, const std::vector<std::uint8_t>& want) {
    for (Tries attempt(20); attempt.more(); attempt.next()) {
      pause();
      shot = x_->capture_root(home.path);
      if (shot && program_filter_e2e::worst_difference(*shot, SW, pos, want, W, H) <= 1) return true;
    }
    return false;
  };
  EXPECT_EQ(p.xdotool({"key", "F10"}).status, 0);
  std::optional<std::size_t> active;
  for (Tries attempt(20); attempt.more() && !active; attempt.next()) {
    pause();
    shot = x_->capture_root(home.path);
    for (std::size_t d = 0; d < 2 && shot && !active; ++d)
      if (program_filter_e2e::worst_difference(*shot, SW, *at[d], negated[d], W, H) <= 1) active = d;
  }
  ASSERT_TRUE(active.has_value()) << "Invert turned neither document";
  const std::size_t other = 1 - *active;
  EXPECT_TRUE(shows(*at[other], plain[other])) << "Invert turned only the active document";
  // The press in the other cell, with the Brush: it only activates. The active document
  // takes the first cell, so the two documents trade places.
  const int cx = at[other]->first + W / 2, cy = at[other]->second + H / 2;
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  const auto first = std::min(*at[0], *at[1]), second = std::max(*at[0], *at[1]);
  EXPECT_TRUE(shows(first, plain[other])) << "the clicked document, unpainted, in the first cell";
  EXPECT_TRUE(shows(second, negated[*active]));
  EXPECT_EQ(p.xdotool({"key", "F10"}).status, 0);
  EXPECT_TRUE(shows(first, negated[other])) << "the clicked document is not the active one";
  EXPECT_TRUE(shows(second, negated[*active])) << "the first document was turned again";
  EXPECT_TRUE(p.close_request(*w));
  // Both documents are unsaved: the close asks for each, and N discards.
  for (int d = 0; d < 2; ++d) {
    if (p.wait_log({"asking about the unsaved changes"}, 10)) (void)p.xdotool({"key", "n"});
    pause();
  }
}


// The pixel grid under real key events, on both roads: a flat mid-gray document zoomed in
// to 800 % (View > Zoom In bound to F10, seven steps) shows a line at every pixel edge
// (in each run of 8 screen columns along a row through the middle of a pixel row, at
// least one column is off the gray and at least five are the gray); View > Show > Pixel
// Grid (bound to F9) turns the lines off, and at 500 % there are none.
TEST_F(ProgramSession, ShowsThePixelGridAboveFiveHundredPercent) {
  constexpr int W = 40, H = 30;
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    const fs::path png = home.path / "gray.png";
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#808080",
                        "PNG24:" + png.string()}).status, 0);
    fs::create_directories(home.path / "cfg");
    std::ofstream(home.path / "cfg" / "preferences.json")
        << R"({"shortcuts": {"view.show.pixelGrid": "F9", "view.zoomIn": "F10"}})";
    UserSession p(*x_, home.path, {"gray.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    const std::vector<int> gray(std::size_t(W) * H * 3, 128);
    const auto found = wait_until_shown(*x_, home.path, W, H, gray, 16, 1);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
    const int cx = found->x + W / 2, cy = found->y + H / 2;
    EXPECT_EQ(p.xdotool({"windowfocus", "--sync", std::to_string(*w)}).status, 0);
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
    // Along the row 4 points below the middle (inside a pixel row at 800 %): in each run of
    // 8 columns, how many are off the gray and how many are the gray.
    auto grid_shown = [&](bool want) {
      for (Tries attempt(20); attempt.more(); attempt.next()) {
        pause();
        const auto shot = x_->capture_root(home.path);
        if (!shot) continue;
        bool every = true, none = true;
        for (int from = cx - 96; from < cx + 96; from += 8) {
          int off = 0, same = 0;
          for (int x = from; x < from + 8; ++x) {
            const int v = shot_px(*x_, *shot, x, cy + 4, 1);
            off += std::abs(v - 128) >= 3 ? 1 : 0;
            same += std::abs(v - 128) <= 1 ? 1 : 0;
          }
          every = every && off >= 1 && same >= 5;
          none = none && same == 8;
        }
        if (want ? every : none) return true;
      }
      return false;
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.xdotool({"key", "F10"}).status, 0);
    EXPECT_TRUE(grid_shown(false)) << "no grid at 500 %";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.xdotool({"key", "F10"}).status, 0);
    EXPECT_TRUE(grid_shown(true)) << "the grid at 800 %";
    EXPECT_EQ(p.xdotool({"key", "F9"}).status, 0);
    EXPECT_TRUE(grid_shown(false)) << "Pixel Grid turned off";
    EXPECT_EQ(p.xdotool({"key", "F9"}).status, 0);
    EXPECT_TRUE(grid_shown(true)) << "and on again";
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// A filter's parameter form in the running program, chosen through the command palette:
// its first field has the focus with its text selected, Tab and Shift+Tab move between the
// number fields (typing replaces the value reached), a value the engine refuses leaves the
// form open with the error under the fields and the button row below it, drawn without any
// further input, and the corrected form runs the filter: the canvas then shows, within
// 1/255, what the engine's own Unsharp Mask with the typed values composites to.
TEST_F(ProgramSession, AFilterFormTabsBetweenItsFieldsAndShowsARefusalAtItsNewSize) {
  using namespace program_filter_e2e;
  using program_session_dialogs::LoggedDialog;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "17",
                      "+noise", "Random", "-blur", "0x2", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered();
  ASSERT_TRUE(engine.dispatch("filter.sharpen.unsharpMask",
                              json::Value(json::Object{{"amount", json::Value(200.0)}, {"radius", json::Value(3.0)},
                                                       {"threshold", json::Value(4.0)}}),
                              false));
  const std::vector<std::uint8_t> after = rendered();
  ASSERT_EQ(after.size(), before.size());

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  std::optional<std::pair<int, int>> at;
  for (Tries attempt(40); attempt.more() && !at; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
  }
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  const auto key = [&](const char* k) {
    EXPECT_EQ(p.xdotool({"key", "--window", id, k}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  };
  const auto type = [&](const char* text) {
    EXPECT_EQ(p.xdotool({"type", "--delay", "40", "--window", id, text}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  };
  // The palette runs the Unsharp Mask row, which opens its form.
  std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+f"}).status, 0);
  ASSERT_TRUE(p.wait_log({"shortcut runs edit.search"})) << p.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  type("Unsharp Mask");
  key("Return");
  ASSERT_TRUE(wait_for([&] { return form_shown(p.log(), from, "Unsharp Mask"); }, 15))
      << "the Unsharp Mask form did not open\n" << p.log().substr(from);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::optional<std::vector<LoggedDialog>> opened_stack = logged_stack(p.log());
  ASSERT_TRUE(opened_stack.has_value() && opened_stack->size() == 1u);
  const LoggedDialog opened = opened_stack->front();
  // amount (first, focused), radius, threshold: typed over their selected texts.
  type("200");
  key("Tab");
  type("3");
  key("Tab");
  type("999");  // past the threshold's 0..255
  from = p.log().size();
  key("Return");
  // Refused: the form stays; after a second without input its window shows the error in
  // the danger colour (236, 91, 98) with the button row's OK (55, 142, 240) below it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const std::optional<std::vector<LoggedDialog>> stack = logged_stack(p.log());
  ASSERT_TRUE(stack.has_value());
  ASSERT_EQ(stack->size(), 1u) << "the refused form stays open\n" << p.log().substr(from);
  EXPECT_EQ((*stack)[0].title, "Unsharp Mask");
  EXPECT_GT((*stack)[0].h, opened.h + 10) << "the error line makes the form taller";
  const auto shot = x_->capture_root(dir.path);
  ASSERT_TRUE(shot.has_value());
  const LoggedDialog& d = (*stack)[0];
  int lowest_error = -1, lowest_ok = -1;
  for (int y = std::max(d.y, 0); y < d.y + d.h + 40 && y0 + y < SH; ++y)
    for (int x = std::max(d.x, 0); x < d.x + d.w && x0 + x < SW; ++x) {
      const std::size_t i = (std::size_t(y0 + y) * std::size_t(SW) + std::size_t(x0 + x)) * 3;
      const int r = (*shot)[i], g = (*shot)[i + 1], b = (*shot)[i + 2];
      if (r > 190 && g < 130 && b < 140) lowest_error = y;
      if (std::abs(r - 55) <= 6 && std::abs(g - 142) <= 6 && std::abs(b - 240) <= 6) lowest_ok = y;
    }
  EXPECT_GE(lowest_error, 0) << "the error is shown in the form";
  EXPECT_GT(lowest_ok, lowest_error) << "the button row stands below the error: the form was drawn at its new size";
  // Tab wraps from the threshold to the first field (or, with no field focused, reaches
  // the first), and Shift+Tab from there wraps back to the last, the threshold; the
  // corrected form runs the filter.
  key("Tab");
  key("shift+Tab");
  type("4");
  key("Return");
  int worst = 255;
  for (Tries attempt(60); attempt.more() && worst > 1; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto got = x_->capture_root(dir.path)) worst = worst_difference(*got, SW, *at, after, W, H);
  }
  EXPECT_LE(worst, 1) << "the canvas does not show the Unsharp Mask of the typed values\n" << p.log();
  EXPECT_TRUE(logged_stack(p.log()).value_or(std::vector<LoggedDialog>{1}).empty()) << "the form closed";
}

// Two documents whose embedded profile differs from the working space, named on the
// command line: each asks about its profile, so two prompts stand on the dialog stack, the
// newer on top, with one backdrop below it (the document area dimmed once, not twice). Tab
// moves nothing in a prompt without text fields; Escape cancels the top prompt only; Enter
// answers the one left, and the document area is clear again.
TEST_F(ProgramSession, TwoProfilePromptsStackAndAnswerTopFirst) {
  using program_session_dialogs::LoggedDialog;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  std::ofstream(dir.path / "p3.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                             std::streamsize(icc.size()));
  for (const char* name : {"first.png", "second.png"})
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "120x80", "xc:", "-seed", "3", "+noise", "Random", "-alpha", "off",
                        "-profile", (dir.path / "p3.icc").string(), "PNG24:" + (dir.path / name).string()}).status, 0);
  UserSession p(*x_, dir.path, {"first.png", "second.png"}, {}, {}, "info,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  const std::string id = std::to_string(*w);
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t at = geometry.out.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y"), height = field("HEIGHT");
  ASSERT_GT(height, 400) << geometry.out;
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  // The stack once it has `n` dialogs and has stayed so for a moment.
  auto stack_of = [&](std::size_t n) {
    std::vector<LoggedDialog> s;
    const bool ok = wait_for([&] {
      const auto got = logged_stack(p.log());
      if (!got || got->size() != n) return false;
      s = *got;
      return true;
    }, 20);
    EXPECT_TRUE(ok) << "a stack of " << n << " dialogs; log:\n" << p.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (const auto got = logged_stack(p.log())) s = *got;
    return s;
  };
  // A probe of the document area beside the documents, after each step: left of them, away
  // from the dock and from the notices stacked over it at the bottom right.
  const int screen_w = int(x_->width());
  auto probe = [&] {
    const auto shot = x_->capture_root(dir.path);
    EXPECT_TRUE(shot.has_value());
    if (!shot) return std::array<int, 3>{-1, -1, -1};
    const std::size_t i = (std::size_t(y0 + height - 80) * std::size_t(screen_w) + std::size_t(x0 + 150)) * 3;
    return std::array<int, 3>{(*shot)[i], (*shot)[i + 1], (*shot)[i + 2]};
  };
  std::vector<LoggedDialog> s = stack_of(2);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].title, "Embedded Profile Mismatch");
  EXPECT_EQ(s[1].title, "Embedded Profile Mismatch");
  EXPECT_LT(s[0].id, s[1].id) << "the newer prompt on top";
  const std::array<int, 3> two = probe();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Tab"}).status, 0);
  s = stack_of(2);
  ASSERT_EQ(s.size(), 2u) << "Tab closes nothing";
  const std::uint64_t lower = s[0].id;
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Escape"}).status, 0);
  s = stack_of(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].id, lower) << "Escape cancelled the top prompt only";
  const std::array<int, 3> one = probe();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  s = stack_of(0);
  EXPECT_TRUE(s.empty()) << "Enter answered the last prompt";
  std::array<int, 3> clear{};
  EXPECT_TRUE(wait_for([&] {
    clear = probe();
    return clear != one;
  }, 10)) << "the backdrop went with the last dialog";
  for (int c = 0; c < 3; ++c) {
    const int dimmed = int(std::lround(clear[std::size_t(c)] * 155.0 / 255.0));
    EXPECT_NEAR(two[std::size_t(c)], dimmed, 3) << "two dialogs: the document area dimmed once";
    EXPECT_NEAR(one[std::size_t(c)], dimmed, 3) << "one dialog: dimmed once";
  }
}

namespace program_channel_e2e {

// What the canvas shows of the engine's active document as RGBA8: the interface's channel
// view when the view is not the plain composite, else the compositor's render converted to
// the monitor profile in use (sRGB under Xvfb) by the document's display conversion.
std::vector<std::uint8_t> shown_by(const Session& s, int W, int H) {
  // The program registers the colour engine's CMYK conversions at start; so does this.
  struct CmykScope {
    const CmykEngine* previous = set_cmyk_engine(&cmyk_engine::engine());
    ~CmykScope() { set_cmyk_engine(previous); }
  } cmyk;
  const DocState& st = *s.active_state();
  auto view = interface::channel_view::render(st.doc, st.channel_view, Rect{0, 0, W, H}, 1, false, st.active_layer);
  // With every colour channel shown the view is an overlay (premultiplied) drawn over the
  // picture; otherwise it is the picture.
  bool overlay = true;
  for (std::size_t k = 0; k < st.channel_view.color_visible.size(); ++k)
    overlay = overlay && st.channel_view.color_visible[k];
  if (view && !overlay) return *view;
  auto render = render_tiled(st.doc, Rect{0, 0, W, H}, 256);
  EXPECT_TRUE(render.has_value());
  if (!render) return {};
  auto display = s.color->canvas_display_for(*st.doc, std::nullopt);
  std::vector<std::uint8_t> base =
      display && *display && (*display)->transform ? (*display)->to_rgba8(*render) : render->to_rgba8().bytes;
  if (view)
    for (std::size_t i = 0; i + 3 < base.size() && i + 3 < view->size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c)
        base[i + c] = std::uint8_t(std::min(255, int((*view)[i + c]) + (int(base[i + c]) * (255 - int((*view)[i + 3])) + 127) / 255));
  return base;
}

// The running program with a noise picture on its canvas, and the Image menu's entries
// chosen with the mouse: a row of the menu itself, or the entry `k` rows down the level
// that one of its sub-menu rows opens.
struct ImageMenuRun {
  testing::VirtualX& x;
  const fs::path& dir;
  UserSession& p;
  std::string id;
  int x0 = 0, y0 = 0, SW = 0, SH = 0, W = 0, H = 0;
  std::vector<LitRun> titles;  // File, Edit, Image, Layer, Type, Select, Filter, View, Window, Help
  std::pair<int, int> at{0, 0};

  ImageMenuRun(testing::VirtualX& x_, const fs::path& dir_, UserSession& p_, int w, int h)
      : x(x_), dir(dir_), p(p_), W(w), H(h) {}
  static const LoggedRow* named(const std::vector<LoggedRow>& rows, std::string_view label) {
    for (const LoggedRow& r : rows)
      if (r.label == label) return &r;
    return nullptr;
  }
  // Finds the window, its Image title and the picture; false with a failure recorded.
  bool start(::Window w, const std::vector<std::uint8_t>& first) {
    id = std::to_string(w);
    SW = int(x.width()), SH = int(x.height());
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    std::optional<std::pair<int, int>> found;
    for (Tries attempt(40); attempt.more() && !found; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (const auto shot = x.capture_root(dir)) found = program_filter_e2e::find_on_screen(*shot, SW, SH, first, W, H);
    }
    if (!found) {
      ADD_FAILURE() << "the document is not on the screen";
      return false;
    }
    at = *found;
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
    auto field = [&](const std::string& key) {
      const std::size_t k = geometry.out.find(key + "=");
      return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
    };
    x0 = field("X"), y0 = field("Y");
    for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (const auto band = x.capture_root(dir)) titles = lit_runs(*band, SW, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
    }
    if (titles.size() != 10) {
      ADD_FAILURE() << "the title band holds File to Help";
      return false;
    }
    return true;
  }
  void move(int px, int py, int pause_ms) {
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(px), std::to_string(py)}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  // Opens a menu (the Image menu unless told) and clicks `label`, or with `level` the entry
  // that many rows down the sub-menu `label` opens. False with a failure recorded when a
  // row is not found.
  bool choose(std::string_view label, std::optional<int> level = std::nullopt, const std::string& menu = "Image",
              std::size_t title = 2) {
    std::size_t from = p.log().size();
    move((titles[title].from + titles[title].to) / 2 - x0, 16, 100);
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    std::vector<LoggedRow> rows;
    if (!wait_for([&] { return named(rows = logged_rows(p.log(), menu, from), label) != nullptr; }, 10)) {
      ADD_FAILURE() << "no row " << label << " in the " << menu << " menu\n" << p.log().substr(from);
      return false;
    }
    const LoggedRow row = *named(rows, label);
    move(row.x + 20, row.y + row.h / 2, 300);
    if (!level) {
      EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
      return true;
    }
    move(row.x + row.w - 6, row.y + row.h / 2, 300);
    // The level opens beside its row, its first row level with it, rows 22 points apart:
    // the lit text row nearest to the wanted row's middle is the entry.
    const int level_x = row.x + row.w + 8;
    const int wanted = row.y + row.h / 2 + *level * 22;
    std::optional<int> entry_y;
    for (Tries attempt(30); attempt.more() && !entry_y; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const auto shot = x.capture_root(dir);
      if (!shot) continue;
      std::vector<LitRun> seen =
          lit_runs(*shot, SW, false, x0 + level_x, x0 + level_x + 160, y0 + row.y - 12, y0 + row.y + 260, 3);
      std::erase_if(seen, [](const LitRun& r) { return r.to - r.from < 4; });
      for (const LitRun& r : seen)
        if (std::abs((r.from + r.to) / 2 - y0 - wanted) <= 8) entry_y = (r.from + r.to) / 2 - y0;
    }
    if (!entry_y) {
      ADD_FAILURE() << "the " << label << " level did not open";
      return false;
    }
    move(level_x + 20, row.y + row.h / 2, 200);
    move(level_x + 20, *entry_y, 300);
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
    return true;
  }
  // The worst channel difference between the canvas and `want` once it settles (up to ten
  // seconds while it differs by more than `tol`).
  int shows(const std::vector<std::uint8_t>& want, int tol) {
    int worst = 255;
    for (Tries attempt(40); attempt.more() && worst > tol; attempt.next()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (const auto shot = x.capture_root(dir)) worst = program_filter_e2e::worst_difference(*shot, SW, at, want, W, H);
    }
    return worst;
  }
};

// A 200 x 120 noise picture written by ImageMagick, and the engine's session holding it.
fs::path channel_noise(const fs::path& dir, const char* seed, Session& engine) {
  const fs::path png = dir / "noise.png";
  EXPECT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:", "-seed", seed, "+noise", "Random", "-alpha",
                      "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  EXPECT_TRUE(imported.has_value());
  if (imported) engine.add_document(std::move(imported->document));
  return png;
}

}  // namespace program_channel_e2e

// File › Export › Export As… on an opened picture: the form opens through the dialog host,
// the wheel over its Format drop-down picks JPG and a click into Scale takes a typed 50;
// the size line follows at once. Enter asks the desktop's save dialog (a stand-in zenity
// that writes down how it was asked and answers a path) and the file written is the JPEG
// ImageMagick reads at half the size with the quality of the preferences.
TEST_F(ProgramSession, ExportAsFormPicksFormatAndScaleAndWritesTheFile) {
  using namespace program_channel_e2e;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "37", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"export": {"jpegQuality": 70}})";
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path asked = dir.path / "asked.txt";
  const fs::path out = dir.path / "exported.jpg";
  std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\n"
                                     << "echo '" << out.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {"noise.png"}, programs, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  // Room for the dialog beside the menus.
  EXPECT_EQ(p.xdotool({"windowsize", "--sync", std::to_string(*w), "1200", "860"}).status, 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Export", 1, "File", 0));  // the Export level's second row, Export As…
  ASSERT_TRUE(wait_for([&] {
    const auto got = logged_stack(p.log(), from);
    return got && got->size() == 1 && got->front().title == "Export As";
  }, 15)) << p.log().substr(from);
  // The form's line: the format drop-down and the scale field, where they were drawn.
  struct Form {
    std::string format;
    int fx = 0, fy = 0, fw = 0, fh = 0;
    long scale = 0;
    int sx = 0, sy = 0, sw = 0, sh = 0;
    unsigned long ow = 0, oh = 0;
  };
  auto form = [&](std::size_t since) -> std::optional<Form> {
    const std::string log = p.log();
    const auto at = log.rfind("export as: format ");
    if (at == std::string::npos || at < since) return std::nullopt;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    Form f;
    char format[16] = {};
    if (std::sscanf(line.c_str(), "export as: format %15s at %d,%d %dx%d, scale %ld at %d,%d %dx%d, %lu x %lu px",
                    format, &f.fx, &f.fy, &f.fw, &f.fh, &f.scale, &f.sx, &f.sy, &f.sw, &f.sh, &f.ow, &f.oh) != 12)
      return std::nullopt;
    f.format = format;
    return f;
  };
  std::optional<Form> f;
  ASSERT_TRUE(wait_for([&] { return (f = form(from)).has_value(); }, 10)) << p.log().substr(from);
  EXPECT_EQ(f->format, "png");
  EXPECT_EQ(f->scale, 100);
  EXPECT_EQ(f->ow, 200u);
  EXPECT_EQ(f->oh, 120u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  f = form(from);
  ASSERT_TRUE(f.has_value());
  // The wheel over the format drop-down: one notch down is the option after PNG.
  run.move(f->fx + f->fw / 2, f->fy + f->fh / 2, 300);
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"click", "--window", run.id, "5"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return (f = form(from)) && f->format == "jpg"; }, 10)) << p.log().substr(from);
  // A click into Scale edits its text, selected whole: 50 typed over it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  f = form(from);
  ASSERT_TRUE(f.has_value());
  run.move(f->sx + f->sw / 2, f->sy + f->sh / 2, 300);
  EXPECT_EQ(p.xdotool({"click", "--window", run.id, "1"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"type", "--delay", "60", "--window", run.id, "50"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return (f = form(from)) && f->scale == 50; }, 10)) << p.log().substr(from);
  EXPECT_EQ(f->format, "jpg");
  EXPECT_EQ(f->ow, 100u);
  EXPECT_EQ(f->oh, 60u);
  // Enter is the dialog's Export: the save dialog starts at the document's name with the
  // format's extension, and the answer is written.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", run.id, "Return"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 30)) << p.log().substr(from);
  EXPECT_TRUE(wait_for([&] {
    const auto got = logged_stack(p.log(), from);
    return got && got->empty();
  }, 10)) << p.log().substr(from);
  const std::string args = read_file(asked);
  EXPECT_NE(args.find("--save\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename=" + (dir.path / "noise.jpg").string() + "\n"), std::string::npos) << args;
  std::string identified;
  EXPECT_TRUE(wait_for([&] {
    identified = run_tool({"/usr/bin/identify", "-format", "%m %w %h %Q", out.string()},
                          {.errors = testing::ToolErrors::Discarded}).out;
    return identified == "JPEG 100 60 70";
  }, 10)) << identified;
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// Image › Mode in the running program: RGB → CMYK → Lab → Grayscale, each chosen with the
// mouse from the Mode level. After each the canvas shows, within 2/255, what the engine's
// own mode row gives the same document, rendered by the compositor and converted to the
// monitor by the document's display conversion.
TEST_F(ProgramSession, ImageModeTurnsTheDocumentCmykLabAndGrayscale) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "21", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  struct Step {
    const char* id;
    int row;  // in the Mode level: Bitmap, Grayscale, Duotone, Indexed Color, RGB Color, CMYK Color, Lab Color
    ColorMode mode;
  };
  const Step steps[] = {{"image.mode.cmyk", 5, ColorMode::Cmyk},
                        {"image.mode.lab", 6, ColorMode::Lab},
                        {"image.mode.grayscale", 1, ColorMode::Grayscale}};
  std::vector<std::vector<std::uint8_t>> want;
  for (const Step& st : steps) {
    auto r = engine.execute(st.id, json::Value());
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(engine.active_state()->doc->mode, st.mode);
    want.push_back(shown_by(engine, W, H));
  }
  int moved = 0;
  for (std::size_t i = 0; i < first.size(); ++i) moved = std::max(moved, std::abs(int(want[2][i]) - int(first[i])));
  ASSERT_GT(moved, 32) << "grey must visibly differ from the colour noise";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    SCOPED_TRACE(steps[k].id);
    ASSERT_TRUE(run.choose("Mode", steps[k].row));
    run.move(0, 0, 0);
    EXPECT_LE(run.shows(want[k], 2), 2) << "the canvas does not show the converted document\n" << p.log();
  }
}

// Apply Image and Calculations from the Image menu, and Quick Mask's Q, in the running
// program. Apply Image (its defaults: the document's composite multiplied onto the layer)
// changes the canvas to what the engine's own command gives; Calculations makes an alpha
// channel that Ctrl+6 then shows as the engine's channel view does, Ctrl+2 brings the
// colour channels back (the alpha channel stays shown); after Ctrl+A and Select › Inverse
// Selection (nothing selected) Q enters Quick Mask (the tint of the masked areas over the picture, as
// the channel view renders it) and Q again leaves it. Ctrl+A and Select › Convert to Shape
// then trace the selection into a shape layer in the foreground colour, as the engine's
// command does (shown once Ctrl+D has taken the ants away).
TEST_F(ProgramSession, ApplyImageCalculationsAndQuickMaskFromTheMenusAndKeys) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "22", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  const auto run_engine = [&](const char* id) {
    auto r = engine.execute(id, json::Value(json::Object{}));
    EXPECT_TRUE(r) << id << ": " << r.error().message();
    return shown_by(engine, W, H);
  };
  const std::vector<std::uint8_t> applied = run_engine("image.applyImage");
  const std::vector<std::uint8_t> calculated = run_engine("image.calculations");
  ASSERT_EQ(engine.active_state()->doc->channels.size(), 1u);
  const std::vector<std::uint8_t> alpha = run_engine("channel.target.slot6");
  const std::vector<std::uint8_t> composite = run_engine("channel.target.composite");
  // Everything selected, then the selection inverted: nothing selected, which Quick Mask
  // shows as the tint over the whole picture.
  (void)run_engine("select.all");
  (void)run_engine("select.inverse");
  const std::vector<std::uint8_t> quick = run_engine("select.editInQuickMaskMode");
  ASSERT_TRUE(engine.active_state()->doc->quick_mask.has_value());
  const std::vector<std::uint8_t> left = run_engine("select.editInQuickMaskMode");
  ASSERT_FALSE(engine.active_state()->doc->quick_mask.has_value());
  (void)run_engine("select.all");
  const std::vector<std::uint8_t> shape = run_engine("select.convertToShape");
  const auto differs = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
  };
  ASSERT_GT(differs(applied, first), 32) << "multiply must visibly darken the noise";
  ASSERT_EQ(differs(calculated, applied), 0) << "a new channel is not shown";
  ASSERT_GT(differs(alpha, applied), 32);
  // Targeting the composite shows the colour channels again; the alpha channel stays shown.
  ASSERT_GT(differs(composite, alpha), 32);
  ASSERT_GT(differs(quick, composite), 16) << "the Quick Mask tint must show";
  ASSERT_EQ(differs(left, composite), 0) << "leaving Quick Mask gives the view back";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  // A form for the command, when the interface offers one, is taken with Enter (its OK).
  const auto run_entry = [&](const char* label, const char* title, const std::string& menu = "Image",
                             std::size_t menu_title = 2) {
    const std::size_t from = p.log().size();
    if (!run.choose(label, std::nullopt, menu, menu_title)) return false;
    run.move(0, 0, 0);
    if (wait_for([&] { return program_filter_e2e::form_shown(p.log(), from, title); }, 2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(p.xdotool({"key", "--window", run.id, "Return"}).status, 0);
    }
    return true;
  };
  ASSERT_TRUE(run_entry("Apply Image\u2026", "Apply Image"));
  EXPECT_LE(run.shows(applied, 1), 1) << "the canvas does not show the applied image\n" << p.log();
  ASSERT_TRUE(run_entry("Calculations\u2026", "Calculations"));
  EXPECT_LE(run.shows(calculated, 1), 1) << p.log();
  const auto key = [&](const char* k, const std::vector<std::uint8_t>& want, const char* what) {
    EXPECT_EQ(p.xdotool({"key", "--window", run.id, k}).status, 0);
    EXPECT_LE(run.shows(want, 1), 1) << what << "\n" << p.log();
  };
  key("ctrl+6", alpha, "Ctrl+6 does not show the channel Calculations made");
  key("ctrl+2", composite, "Ctrl+2 does not bring the composite back");
  EXPECT_EQ(p.xdotool({"key", "--window", run.id, "ctrl+a"}).status, 0);
  ASSERT_TRUE(run_entry("Inverse Selection", "Inverse Selection", "Select", 5));
  key("q", quick, "Q does not show the Quick Mask");
  key("q", left, "Q again does not leave the Quick Mask");
  ASSERT_GT(differs(shape, left), 32) << "the shape layer covers the picture";
  EXPECT_EQ(p.xdotool({"key", "--window", run.id, "ctrl+a"}).status, 0);
  ASSERT_TRUE(run_entry("Convert to Shape", "Convert to Shape", "Select", 5));
  // Ctrl+D takes the ants off the canvas's edges; the shape layer stays.
  EXPECT_EQ(p.xdotool({"key", "--window", run.id, "ctrl+d"}).status, 0);
  EXPECT_LE(run.shows(shape, 1), 1) << "the canvas does not show the new shape layer\n" << p.log();
}

// While a Move drag inside a marquee selection is held, the floating piece is already
// shown at the pointer's offset over the hole it left: the screen (away from the pointer
// and the marching ants) is the compositor's render of the engine's own float moved by
// the same offset and dropped. It stays so after the release, and Ctrl+D drops it there.
TEST_F(ProgramSession, AHeldMoveDragInsideASelectionShowsTheFloatingPieceMoving) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 36, DY = 20;
  constexpr int X0 = 20, Y0 = 20, X1 = 120, Y1 = 80;  // the marquee
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "11",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> full = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  ASSERT_TRUE(engine.execute("select.rect", json::Object{{"x", X0}, {"y", Y0}, {"width", X1 - X0}, {"height", Y1 - Y0}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", 0}, {"dy", 0}, {"copy", false}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", DX}, {"dy", DY}}));
  ASSERT_TRUE(engine.execute("select.drop", json::Object{}));
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  ASSERT_NE(moved, full);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(before->x + x), std::to_string(before->y + y)}).status, 0);
    pause();
  };
  // Near a side of the marquee at its place or moved (where the ants run).
  auto on_ants = [&](int x, int y) {
    for (const int o : {0, 1})
      for (const int e : {X0 + o * DX, X1 + o * DX})
        if (std::abs(x - e) <= 3 && y >= Y0 + o * DY - 3 && y <= Y1 + o * DY + 3) return true;
    for (const int o : {0, 1})
      for (const int e : {Y0 + o * DY, Y1 + o * DY})
        if (std::abs(y - e) <= 3 && x >= X0 + o * DX - 3 && x <= X1 + o * DX + 3) return true;
    return false;
  };
  auto settle = [&](const std::vector<int>& want, const std::function<bool(int, int)>& judged) {
    int worst = 255;
    for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) continue;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want, judged);
    }
    return worst;
  };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "m"}).status, 0);
  pause();
  move_to(X0, Y0);
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 4; ++i) move_to(X0 + (X1 - X0) * i / 4, Y0 + (Y1 - Y0) * i / 4);
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  pause();
  constexpr int PX = 60, PY = 50;
  move_to(PX, PY);
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 3; ++i) move_to(PX + DX * i / 3, PY + DY * i / 3);
  auto away = [&](int x, int y) {
    return !on_ants(x, y) && (std::abs(x - (PX + DX)) > 24 || std::abs(y - (PY + DY)) > 24);
  };
  EXPECT_LE(settle(moved, away), 1) << "while held, the piece is not shown moved by (" << DX << ", " << DY << ")";
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  move_to(W + 300, H + 200);
  EXPECT_LE(settle(moved, [&](int x, int y) { return !on_ants(x, y); }), 1) << "the release keeps the piece there";
  EXPECT_EQ(p.xdotool({"key", "ctrl+d"}).status, 0);
  EXPECT_LE(settle(moved, {}), 1) << "dropped where it was shown";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of noise.png"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// A Move drag that brings a layer's left edge within 8 points of the canvas edge snaps it
// there: while the button is held the layer is shown at the snapped place (away from the
// pointer and the moved bounds' outline), and the release commits that move, so the screen
// equals the compositor's render of the engine's own "layer.translate" by the snapped
// offset. With View > Snap off (Cmd+Shift+;) the same drag follows the pointer.
TEST_F(ProgramSession, AMoveDragSnapsTheLayerToTheCanvasEdge) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, LX = 60, LY = 40, LW = 60, LH = 50, DX = -57;
  const fs::path png = dir.path / "square.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:none", "(",
                      "-size", std::to_string(LW) + "x" + std::to_string(LH), "xc:", "-seed", "5", "+noise", "Random",
                      ")", "-geometry", "+" + std::to_string(LX) + "+" + std::to_string(LY), "-composite",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto moved_by = [&](int dx) {
    Session engine;
    engine.docs.push_back(DocState::create(Document(imported->document), std::nullopt));
    engine.active = 0;
    EXPECT_TRUE(engine.execute("layer.translate", json::Object{{"dx", dx}, {"dy", 0}}));
    return program_edit_e2e::over_checkerboard(*engine.docs[0].doc, W, H);
  };
  const std::vector<int> full = program_edit_e2e::over_checkerboard(imported->document, W, H);
  const std::vector<int> snapped = moved_by(-LX);
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "square.png");
  UserSession p(*x_, home.path, {"square.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(before->x + x), std::to_string(before->y + y)}).status, 0);
    pause();
  };
  auto settle = [&](const std::vector<int>& want, const std::function<bool(int, int)>& judged) {
    int worst = 255;
    for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) continue;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want, judged);
    }
    return worst;
  };
  // One Move drag by (dx, 0) from the square's middle; `held` judges the screen before
  // the release.
  auto drag = [&](int dx, const std::function<void()>& held) {
    const int x0 = LX + LW / 2, y0 = LY + LH / 2;
    move_to(x0, y0);
    EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
    pause();
    for (int i = 1; i <= 3; ++i) move_to(x0 + dx * i / 3, y0);
    held();
    EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
    pause();
    move_to(W + 300, H + 200);
  };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  pause();
  drag(DX, [&] {
    // Away from the pointer and the outline of the moved bounds (0, 40)-(60, 90).
    auto away = [&](int x, int y) {
      const bool pointer = std::abs(x - (LX + LW / 2 + DX)) <= 24 && std::abs(y - (LY + LH / 2)) <= 24;
      const bool outline = (std::abs(x - 0) <= 2 || std::abs(x - LW) <= 2 || std::abs(y - LY) <= 2 ||
                            std::abs(y - (LY + LH)) <= 2) &&
                           x <= LW + 2 && y >= LY - 2 && y <= LY + LH + 2;
      return !pointer && !outline;
    };
    EXPECT_LE(settle(snapped, away), 1) << "while held, the layer is not shown snapped to the canvas edge";
  });
  EXPECT_LE(settle(snapped, {}), 1) << "the release does not commit the snapped move (" << -LX << ", 0)";
  // Snap off: the next drag (from the layer's new place) follows the pointer.
  EXPECT_EQ(p.xdotool({"key", "ctrl+shift+semicolon"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "ctrl+z"}).status, 0);
  EXPECT_LE(settle(full, {}), 1) << "the undo does not bring the layer back";
  drag(DX, [] {});
  EXPECT_LE(settle(moved_by(DX), {}), 1) << "with View > Snap off the layer does not follow the pointer";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of square.png"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// With the Rectangular Marquee Tool the plain arrow keys move the selection outline
// (Shift+Right 10 pixels, Down 1), and a Move drag then floats the pixels under the moved
// outline: after Ctrl+D the screen is the compositor's render of the engine's own
// "select.transformSelection" moves, float and drop.
TEST_F(ProgramSession, ArrowKeysMoveTheSelectionOutlineBeforeAMoveDrag) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 30, DY = 20;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "13",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> full = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  ASSERT_TRUE(engine.execute("select.rect", json::Object{{"x", 20}, {"y", 20}, {"width", 100}, {"height", 60}}));
  ASSERT_TRUE(engine.execute("select.transformSelection", json::Object{{"dx", 10}, {"dy", 0}}));
  ASSERT_TRUE(engine.execute("select.transformSelection", json::Object{{"dx", 0}, {"dy", 1}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", 0}, {"dy", 0}, {"copy", false}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", DX}, {"dy", DY}}));
  ASSERT_TRUE(engine.execute("select.deselect", json::Object{}));
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(before->x + x), std::to_string(before->y + y)}).status, 0);
    pause();
  };
  auto drag = [&](int x0, int y0, int x1, int y1) {
    move_to(x0, y0);
    EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
    pause();
    for (int i = 1; i <= 4; ++i) move_to(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
    EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
    pause();
  };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "m"}).status, 0);
  pause();
  drag(20, 20, 120, 80);
  EXPECT_EQ(p.xdotool({"key", "shift+Right"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "Down"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "v"}).status, 0);
  pause();
  drag(70, 50, 70 + DX, 50 + DY);
  EXPECT_EQ(p.xdotool({"key", "ctrl+d"}).status, 0);
  move_to(W + 300, H + 200);
  int worst = 255;
  for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
    pause();
    const auto shot = x_->capture_root(home.path);
    if (!shot) continue;
    worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, moved);
  }
  EXPECT_LE(worst, 1) << "the pixels under the outline moved by the arrow keys are not the ones moved";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of noise.png"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The icon cursors as the X server shows them (XFixes): with the Eyedropper (I) over the
// canvas the server's cursor is the pipette's picture, pixel for pixel the picture the
// interface renders for it headless (the white icon in its dark halo) with the hot spot on
// the pipette's tip; with the Type tool (T) the text cursor, the cursor font's xterm glyph as
// the server draws it on a window of the test's own; with the Crop tool (C) and no pending
// crop the tool draws its crosshair and the system cursor is hidden.
TEST_F(ProgramSession, ShowsThePipetteForTheEyedropperAndTheTypeAndCropCursors) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#606060",
                      "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const auto render = render_tiled(std::make_shared<const Document>(std::move(imported->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  // The pipette's picture as the interface renders it for the window system.
  const std::optional<ui::CursorPixels> pipette = icon_cursor_pixels(interface::canvas::kPipetteCursor);
  if (!pipette) GTEST_SKIP() << "no headless GPU";
  const ui::CursorPixels& want = *pipette;
  CursorView xv(x_->display());
  ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
  const ShownCursor xterm = xv.font_cursor(XC_xterm, int(x_->width()) - 60, int(x_->height()) - 60);
  ASSERT_FALSE(xterm.invisible());
  testing::TempDir home;
  fs::copy_file(png, home.path / "grey.png");
  UserSession p(*x_, home.path, {"grey.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, rgb_of(render->to_rgba8().bytes), 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + x), std::to_string(found->y + y)}).status, 0);
    pause();
  };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "i"}).status, 0);
  pause();
  move_to(W / 2 + 10, H / 2 + 5);
  auto pipette_shown = [&](std::string* why) { return shows_picture(xv.shown(), want, why); };
  EXPECT_TRUE(wait_for([&] { return pipette_shown(nullptr); }, 10)) << [&] {
    std::string why;
    (void)pipette_shown(&why);
    return "the Eyedropper's cursor is not the pipette: " + why;
  }();
  // The pipette's tip is at the lower left of its picture, where the hot spot is.
  EXPECT_LT(want.hot_x, int(want.width) / 3);
  EXPECT_GT(want.hot_y, 2 * int(want.height) / 3);
  EXPECT_EQ(p.xdotool({"key", "t"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return xv.shown() == xterm; }, 10)) << "the Type tool's text cursor";
  EXPECT_EQ(p.xdotool({"key", "c"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return xv.shown().invisible(); }, 10)) << "the Crop tool draws its crosshair";
  EXPECT_EQ(p.xdotool({"key", "i"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return pipette_shown(nullptr); }, 10)) << "the pipette again";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The cursor the X server shows with the Rectangular Marquee Tool (XFixes): outside the
// selection the tool draws its crosshair and hides the system cursor; inside it a drag
// would move the outline, and the arrow icon cursor shows (the picture the interface
// renders for it); with Ctrl (Cmd) held a drag would move the pixels, and the move cursor
// (the cursor font's fleur) shows.
TEST_F(ProgramSession, TheMarqueeCursorShowsWhatADragInsideTheSelectionWouldMove) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#808080",
                      "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const auto render = render_tiled(std::make_shared<const Document>(std::move(imported->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  CursorView xv(x_->display());
  ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
  const ShownCursor fleur = xv.font_cursor(XC_fleur, int(x_->width()) - 60, int(x_->height()) - 60);
  ASSERT_FALSE(fleur.invisible());
  // The arrow icon cursor's picture as the interface renders it (when a headless GPU exists).
  const std::optional<ui::CursorPixels> arrow = icon_cursor_pixels(interface::canvas::kArrowCursor);
  testing::TempDir home;
  fs::copy_file(png, home.path / "grey.png");
  UserSession p(*x_, home.path, {"grey.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, rgb_of(render->to_rgba8().bytes), 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + x), std::to_string(found->y + y)}).status, 0);
    pause();
  };
  move_to(W / 2, H / 2);
  EXPECT_EQ(p.xdotool({"key", "m"}).status, 0);
  pause();
  move_to(30, 30);
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 4; ++i) move_to(30 + 70 * i / 4, 30 + 50 * i / 4);
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  move_to(170, 100);
  EXPECT_TRUE(wait_for([&] { return xv.shown().invisible(); }, 10)) << "outside the selection: the drawn crosshair";
  move_to(60, 50);
  EXPECT_TRUE(wait_for([&] {
    const ShownCursor c = xv.shown();
    return !c.invisible() && !(c == fleur) && (!arrow || shows_picture(c, *arrow));
  }, 10)) << "inside the selection: the arrow icon cursor, the outline would move";
  EXPECT_EQ(p.xdotool({"keydown", "ctrl"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return xv.shown() == fleur; }, 10)) << "Ctrl inside the selection: the move cursor";
  EXPECT_EQ(p.xdotool({"keyup", "ctrl"}).status, 0);
  move_to(170, 100);
  EXPECT_TRUE(wait_for([&] { return xv.shown().invisible(); }, 10)) << "outside again";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of grey.png"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}


// The view rectangle the program logged last ("canvas view at x,y wxh", debug level).
std::optional<std::array<int, 4>> logged_view(const std::string& log) {
  const std::string key = "brevanto_ui::document_area: canvas view at ";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos) return std::nullopt;
  float x = 0, y = 0, w = 0, h = 0;
  if (std::sscanf(log.c_str() + at + key.size(), "%f,%f %fx%f", &x, &y, &w, &h) != 4) return std::nullopt;
  return std::array<int, 4>{int(x), int(y), int(w), int(h)};
}

// View > Rulers from the keyboard (Ctrl+R): the view gives up a 16-point strip on its top
// and left edges (as the program reports its view rectangle) and the document moves by
// half of it; the top ruler shows its major ticks at the document's columns 0 and 100.
// A drag out of the top ruler onto the canvas leaves a horizontal guide at the row where
// it was released: drawn across the document in the guide colour and stored in the
// document (saved in place, read back by our own reader); Ctrl+Z takes it away again
// (screen and file). The ruler's unit menu (a secondary click) switches it to centimetres,
// kept in the preferences file, and Ctrl+R hides the rulers. On both canvas roads.
TEST_F(ProgramSession, DragsANewGuideOutOfTheTopRulerAndUndoesIt) {
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    constexpr int W = 200, H = 120, GY = 37;
    const fs::path png = home.path / "noise.png";
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "11",
                        "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
    auto imported = import_file(png);
    ASSERT_TRUE(imported.has_value());
    const fs::path file = home.path / "noise.qvelt";
    {
      Session engine;
      engine.docs.push_back(DocState::create(Document(imported->document), std::nullopt));
      engine.active = 0;
      ASSERT_TRUE(engine.execute("file.saveACopy", json::Object{{"path", file.string()}}));
    }
    const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
    ASSERT_TRUE(render.has_value());
    const std::vector<int> full = rgb_of(render->to_rgba8().bytes);
    auto stored_guides = [&] {
      auto d = load_path_with(file, LoadLimits{});
      return d ? std::optional<Guides>(d->guides) : std::nullopt;
    };
    ASSERT_EQ(stored_guides(), std::optional<Guides>(Guides{}));

    UserSession p(*x_, home.path, {"noise.qvelt"}, {}, env, "debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"opened ", "canvas view at "})) << p.log();
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
    ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
    const auto plain = logged_view(p.log());
    ASSERT_TRUE(plain.has_value());
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
    EXPECT_EQ(p.xdotool({"windowfocus", "--sync", std::to_string(*w)}).status, 0);
    EXPECT_EQ(p.xdotool({"key", "ctrl+r"}).status, 0);
    std::optional<std::array<int, 4>> ruled;
    ASSERT_TRUE(wait_for([&] {
      ruled = logged_view(p.log());
      return ruled && *ruled != *plain;
    }, 10)) << p.log();
    EXPECT_EQ(*ruled, (std::array<int, 4>{(*plain)[0] + 16, (*plain)[1] + 16, (*plain)[2] - 16, (*plain)[3] - 16}));
    // The view's top edge on the screen (the window's place plus the logged rectangle's).
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", std::to_string(*w)});
    auto field = [&](const std::string& key) {
      const std::size_t at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    const int top = field("Y") + (*ruled)[1];
    ASSERT_GE(field("X"), 0) << geometry.out;
    // The centre stays: the document moves by half the strips.
    const int ox = before->x + 8, oy = before->y + 8;
    auto settle = [&](int x0, int y0, const std::vector<int>& want, const std::function<bool(int, int)>& judged) {
      int worst = 255;
      std::vector<std::uint8_t> last;
      for (Tries attempt(40); attempt.more() && worst > 1; attempt.next()) {
        pause();
        const auto shot = x_->capture_root(home.path);
        if (!shot) continue;
        worst = worst_difference(*x_, FoundPicture{x0, y0, *shot}, W, H, want, judged);
      }
      return worst;
    };
    EXPECT_LE(settle(ox, oy, full, {}), 1) << "the document is not where the rulers' strips put it";
    {
      // 4 points below the ruler's top only the major ticks cross (the minor ones reach 6
      // points in from the canvas side); the columns between them are the ruler's own fill.
      const auto shot = x_->capture_root(home.path);
      ASSERT_TRUE(shot.has_value());
      const int ry = top - 12;
      auto px = [&](int x) { return std::array<int, 3>{shot_px(*x_, *shot, x, ry, 0), shot_px(*x_, *shot, x, ry, 1),
                                                       shot_px(*x_, *shot, x, ry, 2)}; };
      const auto fill = px(ox + 50);
      EXPECT_EQ(px(ox + 30), fill);
      EXPECT_EQ(px(ox + 70), fill);
      EXPECT_NE(px(ox), fill) << "no major tick at the document's left edge";
      EXPECT_NE(px(ox + 100), fill) << "no major tick at column 100";
    }
    // The drag: from the top ruler above column 120 down to row GY, in steps.
    const int gx = ox + 120;
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(gx), std::to_string(top - 8)}).status, 0);
    pause();
    EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
    pause();
    for (int i = 1; i <= 4; ++i) {
      const int y = top - 8 + (oy + GY - top + 8) * i / 4;
      EXPECT_EQ(p.xdotool({"mousemove", std::to_string(gx), std::to_string(y)}).status, 0);
      pause();
    }
    EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
    pause();
    EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    // The guide across the document's row GY in the guide colour #4affff; the other rows are
    // the document's.
    std::vector<int> guided = full;
    for (int x = 0; x < W; ++x) {
      const std::size_t i = (std::size_t(GY) * W + std::size_t(x)) * 3;
      guided[i] = 74, guided[i + 1] = 255, guided[i + 2] = 255;
    }
    EXPECT_LE(settle(ox, oy, guided, {}), 1) << "the guide is not drawn at row " << GY;
    EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
    EXPECT_TRUE(wait_for([&] {
      const auto g = stored_guides();
      return g && g->horizontal == std::vector<double>{double(GY)} && g->vertical.empty();
    }, 20)) << "the saved document holds no guide at " << GY << "\n" << p.log();
    EXPECT_EQ(p.xdotool({"key", "ctrl+z"}).status, 0);
    EXPECT_LE(settle(ox, oy, full, {}), 1) << "Ctrl+Z leaves the guide on the canvas";
    EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
    EXPECT_TRUE(wait_for([&] { return stored_guides() == std::optional<Guides>(Guides{}); }, 20))
        << "the saved document still holds the guide";
    // A secondary click on the top ruler opens the unit menu; Centimeters relabels the
    // ruler: at 72 pixels per inch the major step is 2.5 cm (70.87 pixels), so a tick
    // crosses at column 70 and none at column 100 any more.
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(ox + 150), std::to_string(top - 8)}).status, 0);
    pause();
    EXPECT_EQ(p.xdotool({"click", "3"}).status, 0);
    const std::string row_key = "brevanto_ui::rulers: ruler unit menu row \"Centimeters\" at ";
    ASSERT_TRUE(p.wait_log({row_key}, 10)) << p.log();
    pause();
    {
      const std::string log = p.log();
      float rx = 0, ry = 0, rw = 0, rh = 0;
      ASSERT_EQ(std::sscanf(log.c_str() + log.rfind(row_key) + row_key.size(), "%f,%f %fx%f", &rx, &ry, &rw, &rh), 4);
      EXPECT_EQ(p.xdotool({"mousemove", std::to_string(field("X") + int(rx + rw / 2)),
                           std::to_string(field("Y") + int(ry + rh / 2))}).status, 0);
      pause();
      EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
      pause();
      EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
    }
    EXPECT_TRUE(wait_for([&] {
      const auto shot = x_->capture_root(home.path);
      if (!shot) return false;
      auto px = [&](int x) { return std::array<int, 3>{shot_px(*x_, *shot, x, top - 12, 0),
                                                       shot_px(*x_, *shot, x, top - 12, 1),
                                                       shot_px(*x_, *shot, x, top - 12, 2)}; };
      const auto fill = px(ox + 50);
      return px(ox + 30) == fill && px(ox + 100) == fill && px(ox + 70) != fill && px(ox) != fill;
    }, 10)) << "the top ruler does not count in centimetres";
    EXPECT_TRUE(stored_guides() == std::optional<Guides>(Guides{})) << "the menu's click made a guide";
    // Rulers off: the view and the document go back.
    EXPECT_EQ(p.xdotool({"key", "ctrl+r"}).status, 0);
    EXPECT_TRUE(wait_for([&] { return logged_view(p.log()) == plain; }, 10)) << p.log();
    EXPECT_LE(settle(before->x, before->y, full, {}), 1);
    EXPECT_TRUE(p.close_request(*w));
    if (p.wait_log({"asking about the unsaved changes"}, 5)) (void)p.xdotool({"key", "n"});
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
    // The choice is the preference "unitsAndRulers.rulers", kept in the preferences file.
    const auto prefs_file = json::parse(read_file(home.path / "cfg" / "preferences.json"));
    ASSERT_TRUE(prefs_file.has_value());
    const json::Value* units = prefs_file->find("unitsAndRulers");
    ASSERT_NE(units, nullptr);
    ASSERT_NE(units->find("rulers"), nullptr);
    EXPECT_EQ(*units->find("rulers"), json::Value("cm"));
  }
}

// The Magic Eraser (E, then Shift+E twice) clicked in the blue half of a two-colour picture
// and a Background Eraser drag (Shift+E twice more) across the red half, at zoom 1: after
// each the screen equals, within 1/255, the compositor's render over the checkerboard of the
// engine's own result of the same command (its parameters as the program logged them) on
// the document as it was, and Ctrl+Z takes back the stroke and then the click.
TEST_F(ProgramSession, AMagicEraserClickAndABackgroundEraserDragEraseTheEnginesResultAndCtrlZUndoesEach) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "halves.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#3366cc", "-fill",
                      "#cc3333", "-draw", "rectangle 120,0 239,159", "-alpha", "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  const std::vector<int> full = program_edit_e2e::over_checkerboard(opened, W, H);
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "halves.png");
  UserSession p(*x_, home.path, {"halves.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(before->x + x), std::to_string(before->y + y)}).status, 0);
    pause();
  };
  auto key = [&](const char* k) {
    EXPECT_EQ(p.xdotool({"key", k}).status, 0);
    pause();
  };
  auto worst_now = [&](const std::vector<int>& want) {
    int worst = 255;
    for (int attempt = 0; attempt < 40 && worst > 1; ++attempt) {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) continue;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want);
    }
    return worst;
  };
  // The logged parameters of a tool command, run by an engine of the test's own.
  Session engine;
  engine.docs.push_back(DocState::create(Document(opened), std::nullopt));
  engine.active = 0;
  engine.docs[0].active_layer = opened.layers.back().id;
  auto replay = [&](const std::string& id) -> std::vector<int> {
    const std::string runs = "tool runs " + id + " ";
    EXPECT_TRUE(p.wait_log({runs})) << p.log();
    const std::string log = p.log();
    const std::size_t found = log.find(runs);
    if (found == std::string::npos) return {};
    const std::size_t at = found + runs.size();
    const auto params = json::parse(log.substr(at, log.find('\n', at) - at));
    EXPECT_TRUE(params.has_value()) << log;
    if (!params) return {};
    const auto r = engine.execute(id, *params);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return program_edit_e2e::over_checkerboard(*engine.docs[0].doc, W, H);
  };
  move(60, 80);
  key("v");
  key("e");
  key("shift+e");
  key("shift+e");  // the Magic Eraser, after the Eraser and the Background Eraser
  EXPECT_EQ(p.xdotool({"click", "1"}).status, 0);
  pause();
  move(W + 300, H + 200);
  const std::vector<int> clicked = replay("paint.magicEraser");
  ASSERT_EQ(clicked.size(), full.size());
  ASSERT_NE(clicked, full) << "the Magic Eraser erased nothing";
  EXPECT_LE(worst_now(clicked), 1) << "the screen is not the engine's erasing";
  move(150, 30);
  key("shift+e");
  key("shift+e");  // round the group to the Background Eraser
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 4; ++i) move(150 + 15 * i, 30 + 25 * i);
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  move(W + 300, H + 200);
  const std::vector<int> stroked = replay("paint.backgroundEraser");
  ASSERT_EQ(stroked.size(), full.size());
  ASSERT_NE(stroked, clicked) << "the Background Eraser erased nothing";
  EXPECT_LE(worst_now(stroked), 1) << "the screen is not the engine's stroke";
  key("ctrl+z");
  EXPECT_LE(worst_now(clicked), 1) << "Ctrl+Z did not take the stroke back";
  key("ctrl+z");
  EXPECT_LE(worst_now(full), 1) << "Ctrl+Z did not take the click back";
  EXPECT_TRUE(p.close_request(*w));
}

// Edit › Define Pattern… from the menu runs at once (it has no dialog of its own), and
// Layer › New Fill Layer › Pattern… asks for the placement in its form: Enter adds a fill
// layer of the library's first pattern, the Checkerboard, which the canvas shows tiled as
// the compositor renders it. The saved document carries the pattern.
TEST_F(ProgramSession, DefinePatternAndAPatternFillLayerFromTheMenus) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(H) + "x" + std::to_string(W),
                      "gradient:#e0e0e0-#a0a0a0", "-rotate", "-90", "-alpha", "off", "PNG24:" + png.string()})
                .status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  const auto written = io::export_(doc, "pattern.qvelt", {});
  ASSERT_TRUE(written.has_value());
  auto rgb_render = [](Document d) {
    const auto render = render_tiled(std::make_shared<const Document>(std::move(d)), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  };
  const std::vector<int> want = rgb_render(doc);
  const pattern::Pattern checker = pattern_cmds::builtin().front();
  Document filled = doc;
  Fill::Pattern placed;
  placed.name = checker.name;
  placed.id = checker.id;
  filled.layers.push_back(Layer::create("Pattern Fill 1", LayerContent(Fill(placed))));
  filled.patterns.push_back(checker);
  const std::vector<int> want_filled = rgb_render(filled);
  ASSERT_EQ(want_filled.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "pattern.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  UserSession p(*x_, home.path, {"pattern.qvelt"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width());
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  std::vector<LitRun> titles;
  for (Tries attempt(50); attempt.more() && titles.size() != 10; attempt.next()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const auto band = x_->capture_root(home.path)) titles = lit_runs(*band, SW, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
  }
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  auto pause = [](int ms = 250) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  auto click = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}).status, 0);
    pause(200);
    EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  };
  // The canvas shows `picture` within `tol` (the pointer moved off it first).
  auto shows = [&](const std::vector<int>& picture, int tol, double seconds) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + W + 300), std::to_string(found->y + H + 200)}).status, 0);
    return wait_for([&] {
      const auto shot = x_->capture_root(home.path);
      if (!shot) return false;
      return worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, picture) <= tol;
    }, seconds);
  };
  // Opens the menu of title `t` and answers its row labelled `label`.
  auto open_row = [&](std::size_t t, const std::string& menu, const std::string& label) {
    const std::size_t log_from = p.log().size();
    click((titles[t].from + titles[t].to) / 2 - x0, 16);
    std::optional<LoggedRow> row;
    EXPECT_TRUE(wait_for([&] {
      for (const LoggedRow& r : logged_rows(p.log(), menu, log_from))
        if (r.label == label) row = r;
      return row.has_value();
    }, 10)) << p.log().substr(log_from);
    return row;
  };
  // Edit › Define Pattern…: no dialog follows, the canvas stays as it was.
  const std::optional<LoggedRow> define = open_row(1, "Edit", "Define Pattern…");
  ASSERT_TRUE(define.has_value());
  EXPECT_TRUE(define->enabled);
  click(define->x + 20, define->y + define->h / 2);
  pause(500);
  EXPECT_TRUE(shows(want, 1, 3)) << "Define Pattern changed the canvas or left a dialog over it\n" << p.log();

  // Layer › New Fill Layer › Pattern…, the last row of its level.
  const std::optional<LoggedRow> fill_row = open_row(3, "Layer", "New Fill Layer");
  ASSERT_TRUE(fill_row.has_value());
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(fill_row->x + 20), std::to_string(fill_row->y + fill_row->h / 2)}).status, 0);
  pause(300);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(fill_row->x + fill_row->w - 6), std::to_string(fill_row->y + fill_row->h / 2)}).status, 0);
  const int level_x = fill_row->x + fill_row->w + 8;
  std::vector<LitRun> level;
  for (Tries attempt(30); attempt.more() && level.size() != 3; attempt.next()) {
    pause(150);
    const auto shot = x_->capture_root(home.path);
    if (!shot) continue;
    level = lit_runs(*shot, SW, false, x0 + level_x, x0 + level_x + 140, y0 + fill_row->y - 6,
                     y0 + fill_row->y + 3 * 22 + 10, 3);
    std::erase_if(level, [](const LitRun& r) { return r.to - r.from < 4; });
  }
  ASSERT_EQ(level.size(), 3u) << "the New Fill Layer level did not open";
  const int pattern_y = (level.back().from + level.back().to) / 2 - y0;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(level_x + 50), std::to_string(fill_row->y + fill_row->h / 2)}).status, 0);
  pause(200);
  click(level_x + 50, pattern_y);
  pause(500);
  // The placement form: Enter takes its defaults.
  EXPECT_EQ(p.xdotool({"key", "Return"}).status, 0);
  EXPECT_TRUE(shows(want_filled, 3, 10)) << "the canvas shows the Checkerboard tiled\n" << p.log();

  EXPECT_EQ(p.xdotool({"key", "ctrl+s"}).status, 0);
  EXPECT_TRUE(wait_for([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || got->layers.size() != 2 || got->patterns.size() != 1) return false;
    const Fill* f = got->layers[1].content.get_if<Fill>();
    return f != nullptr && std::holds_alternative<Fill::Pattern>(f->value) &&
           std::get<Fill::Pattern>(f->value).id == checker.id && got->patterns[0].id == checker.id;
  }, 30)) << p.log();
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}


// Edit › Transform › Flip Vertical chosen with the keyboard in the open menu (the Transform
// row hovered, → into its level, ↑ to its last entry, Enter), then Transform Again with
// Cmd+Shift+T and Undo with Ctrl+Z, in the running program: each time the canvas shows
// what the compositor renders of the engine's own result (flipped, flipped back by the
// repeat, flipped again by the undo).
TEST_F(ProgramSession, FlipsFromTheEditMenuRepeatsWithTransformAgainAndUndoes) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "37", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("edit.transform.flipVertical", json::Value()));
  const std::vector<std::uint8_t> flipped = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("edit.transform.again", json::Value()));
  const std::vector<std::uint8_t> again = shown_by(engine, W, H);
  ASSERT_NE(flipped, first);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = p.log().size();
  run.move((run.titles[1].from + run.titles[1].to) / 2 - run.x0, 16, 100);
  EXPECT_EQ(p.xdotool({"click", "--window", run.id, "1"}).status, 0);
  std::vector<LoggedRow> rows;
  ASSERT_TRUE(wait_for([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "Edit", from), "Transform") != nullptr; }, 10))
      << p.log().substr(from);
  const LoggedRow transform_row = *ImageMenuRun::named(rows, "Transform");
  run.move(transform_row.x + 20, transform_row.y + transform_row.h / 2, 400);
  for (const char* key : {"Right", "Up", "Return"}) {
    EXPECT_EQ(p.xdotool({"key", "--window", run.id, key}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(flipped, 2), 2) << "the canvas does not show the flipped layer\n" << p.log().substr(from);
  EXPECT_EQ(p.xdotool({"key", "--window", run.id, "ctrl+shift+t"}).status, 0);
  EXPECT_LE(run.shows(again, 2), 2) << "Transform Again did not flip the layer back\n" << p.log().substr(from);
  EXPECT_EQ(p.xdotool({"key", "--window", run.id, "ctrl+z"}).status, 0);
  EXPECT_LE(run.shows(flipped, 2), 2) << "Undo did not bring the flipped layer back\n" << p.log().substr(from);
}


// File › Save a Copy… from the keyboard (Ctrl+Alt+S) asks the desktop's save dialog for
// "<name> copy.png" beside the opened file and writes the document there, pixel for pixel
// the file that was opened (ImageMagick compares them). View › New Guide… chosen with the
// mouse opens its form; Tab reaches the position, typed as 37, and Enter adds the guide:
// the canvas shows the document with its row 37 in the guide colour.
TEST_F(ProgramSession, SavesACopyThroughTheDesktopsDialogAndAddsAGuideFromItsForm) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120, GY = 37;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "5",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<std::uint8_t> before = render->to_rgba8().bytes;
  std::vector<std::uint8_t> guided = before;
  for (int x = 0; x < W; ++x) {
    const std::size_t i = (std::size_t(GY) * W + std::size_t(x)) * 4;
    guided[i] = 74, guided[i + 1] = 255, guided[i + 2] = 255;
  }
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path asked = dir.path / "asked.txt";
  const fs::path copy = dir.path / "copied.png";
  std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\necho '"
                                     << copy.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {"noise.png"}, programs, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  // Tall enough for the whole View menu.
  EXPECT_EQ(p.xdotool({"windowmove", "--sync", id, "0", "0"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowsize", "--sync", id, "1500", "990"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  const int SW = int(x_->width()), SH = int(x_->height());
  std::optional<std::pair<int, int>> at;
  for (int attempt = 0; attempt < 40 && !at; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
  }
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";

  // Save a Copy: the dialog is asked to save "noise copy.png" beside the file.
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, "700", "500"}).status, 0);
  EXPECT_EQ(p.xdotool({"key", "ctrl+alt+s"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return fs::exists(copy); }, 60)) << p.log();
  const std::string args = read_file(asked);
  EXPECT_NE(args.find("--save\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename=" + (dir.path / "noise copy.png").string() + "\n"), std::string::npos) << args;
  ASSERT_TRUE(wait_for([&] {
    return run_tool({"/usr/bin/identify", "-format", "%m %w %h", copy.string()}, {.errors = testing::ToolErrors::Discarded})
               .out == "PNG 200 120";
  }, 20));
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", png.string(), copy.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;

  // View › New Guide…: the eighth title of the menu bar, its row chosen with the mouse.
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  std::vector<LitRun> titles;
  for (int attempt = 0; attempt < 50 && titles.size() != 10; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const auto band = x_->capture_root(dir.path)) titles = lit_runs(*band, SW, true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
  }
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun view = titles[7];
  std::size_t log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((view.from + view.to) / 2 - x0), "16"}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::optional<LoggedRow> row;
  ASSERT_TRUE(wait_for([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "View", log_from))
      if (r.label == "New Guide\u2026") row = r;
    return row.has_value();
  }, 10)) << p.log().substr(log_from);
  ASSERT_TRUE(row->enabled);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(row->x + 20), std::to_string(row->y + row->h / 2)}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  log_from = p.log().size();
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return form_shown(p.log(), log_from, "New Guide"); }, 15))
      << "the New Guide form did not open\n" << p.log().substr(log_from);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The orientation's drop-down has the focus first; Tab selects the position's text, and
  // the digits typed right after it land there.
  EXPECT_EQ(p.xdotool({"key", "--delay", "80", "--window", id, "Tab", "3", "7"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  int worst = 255;
  int shown_at = -1;  // the document row in the guide colour, for the message
  for (int attempt = 0; attempt < 60 && worst > 1; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto shot = x_->capture_root(dir.path);
    if (!shot) continue;
    worst = worst_difference(*shot, SW, *at, guided, W, H);
    for (int y = 0; y < H; ++y) {
      const std::size_t i = (std::size_t(at->second + y) * std::size_t(SW) + std::size_t(at->first + W / 2)) * 3;
      if ((*shot)[i] == 74 && (*shot)[i + 1] == 255 && (*shot)[i + 2] == 255) shown_at = y;
    }
  }
  EXPECT_LE(worst, 1) << "the canvas does not show the guide at row " << GY << " (a guide shows at row " << shown_at
                      << ")\n" << p.log().substr(log_from);
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of noise.png"})) << p.log();
  EXPECT_EQ(p.xdotool({"key", "n"}).status, 0);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// Free Transform with the real keys and pointer: Ctrl+T opens the box over a noise square,
// a drag of its bottom-right corner handle 30 pixels to the right scales it uniformly
// about the top-left corner, and Return commits: the canvas is the compositor's render of
// the engine's own "edit.transform" of that box; Ctrl+Z brings the square back.
TEST_F(ProgramSession, FreeTransformScalesALayerByItsCornerHandleAndUndoes) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, LX = 40, LY = 30, LW = 60, LH = 40, DX = 30;
  const fs::path png = dir.path / "square.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:none", "(",
                      "-size", std::to_string(LW) + "x" + std::to_string(LH), "xc:", "-seed", "9", "+noise", "Random",
                      ")", "-geometry", "+" + std::to_string(LX) + "+" + std::to_string(LY), "-composite",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  // The engine's result for the pointer landing `off` pixels past the whole pixel: corner 2
  // at (LX + LW + DX + off, LY + LH + off) scales both sides by the larger factor.
  auto scaled = [&](double off) {
    Session engine;
    engine.docs.push_back(DocState::create(Document(imported->document), std::nullopt));
    engine.active = 0;
    const double k = (LW + DX + off) / LW;
    const double x1 = LX + LW * k, y1 = LY + LH * k;
    json::Array quad{json::Value(json::Array{double(LX), double(LY)}), json::Value(json::Array{x1, double(LY)}),
                     json::Value(json::Array{x1, y1}), json::Value(json::Array{double(LX), y1})};
    EXPECT_TRUE(engine.execute("edit.transform", json::Object{{"rect", json::Array{LX, LY, LX + LW, LY + LH}},
                                                             {"quad", std::move(quad)},
                                                             {"interpolation", "bicubic"}}));
    return program_edit_e2e::over_checkerboard(*engine.docs[0].doc, W, H);
  };
  const std::vector<int> full = program_edit_e2e::over_checkerboard(imported->document, W, H);
  ASSERT_NE(scaled(0.0), full);
  testing::TempDir home;
  fs::copy_file(png, home.path / "square.png");
  UserSession p(*x_, home.path, {"square.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  auto move_to = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(before->x + x), std::to_string(before->y + y)}).status, 0);
    pause();
  };
  auto settle = [&](const std::vector<int>& want, int tries) {
    int worst = 255;
    for (Tries attempt(tries); attempt.more() && worst > 1; attempt.next()) {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) continue;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want, {});
    }
    return worst;
  };
  move_to(W / 2, H - 10);
  EXPECT_EQ(p.xdotool({"key", "ctrl+t"}).status, 0);
  // The session's options row shows inside the options bar: the canvas, found again
  // before the drag (its top-left corner is away from the box), stays where it was.
  pause();
  const std::optional<FoundPicture> during = wait_until_shown(*x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(during.has_value()) << "the document is not on the screen during the session";
  EXPECT_EQ(during->y, before->y) << "the document moved when the session began";
  EXPECT_EQ(during->x, before->x);
  auto move_in = [&](int x, int y) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(during->x + x), std::to_string(during->y + y)}).status, 0);
    pause();
  };
  move_in(LX + LW, LY + LH);
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  pause();
  for (int i = 1; i <= 3; ++i) move_in(LX + LW + DX * i / 3, LY + LH);
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  pause();
  EXPECT_EQ(p.xdotool({"key", "Return"}).status, 0);
  move_to(W + 300, H + 200);
  const int whole = settle(scaled(0.0), 40);
  EXPECT_LE(std::min(whole, whole <= 1 ? whole : settle(scaled(0.5), 8)), 1)
      << "the canvas is not the engine's transform of the dragged box\n" << p.log();
  EXPECT_EQ(p.xdotool({"key", "ctrl+z"}).status, 0);
  EXPECT_LE(settle(full, 40), 1) << "Ctrl+Z does not bring the square back";
  // Undone back to the opened state, the document is unmodified: closing asks nothing.
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  EXPECT_FALSE(p.log().contains("asking about the unsaved changes of square.png"));
}

// File › Open through the desktop's real file dialog: zenity, which the set-up installs,
// opened by the menu row, answered by typing the file's path into its location field.
TEST_F(ProgramSession, FileOpenOpensAFileThroughTheRealZenityDialog) {
  ASSERT_TRUE(fs::exists("/usr/bin/zenity")) << "zenity is missing: scripts/setup installs it";
  testing::TempDir dir;
  const fs::path picked = dir.path / "pictures" / "chosen-in-zenity.png";
  fs::create_directories(picked.parent_path());
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "30x20", "xc:#3060c0", picked.string()}).status, 0);
  UserSession p(*x_, dir.path, {}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"windowmove", "--sync", id, "0", "0"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y");
  std::vector<LitRun> titles;
  ASSERT_TRUE(wait_for([&] {
    if (const auto band = x_->capture_root(dir.path))
      titles = lit_runs(*band, int(x_->width()), true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
    return titles.size() == 10;
  }, 20)) << titles.size() << " titles in the title band";
  const std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string((titles[0].from + titles[0].to) / 2 - x0), "16"}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::optional<LoggedRow> open_row;
  ASSERT_TRUE(wait_for([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "File", from))
      if (r.label == "Open\u2026") open_row = r;
    return open_row.has_value();
  }, 20)) << p.log().substr(from);
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(open_row->x + 20),
                       std::to_string(open_row->y + open_row->h / 2)}).status, 0);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  // The dialog's window, by the title the program gives it.
  std::string dialog;
  ASSERT_TRUE(wait_for([&] {
    const auto found = p.xdotool({"search", "--onlyvisible", "--name", "^Open$"});
    if (found.status != 0 || found.out.empty()) return false;
    dialog = found.out.substr(0, found.out.find('\n'));
    return true;
  }, 60)) << "no zenity window\n" << p.log().substr(from);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", dialog}).status, 0);
  // Ctrl+L shows the location field; the keys arrive in order, so the path goes into it.
  EXPECT_EQ(p.xdotool({"key", "--clearmodifiers", "ctrl+l"}).status, 0);
  EXPECT_EQ(p.xdotool({"type", "--delay", "15", picked.string()}).status, 0);
  // The chooser reads the typed folder in the background and ignores Enter until it has;
  // Enter goes again, to the dialog's window only, until the dialog is gone.
  const auto dialog_gone = [&] {
    const auto found = p.xdotool({"search", "--onlyvisible", "--name", "^Open$"});
    return found.status != 0 || found.out.find(dialog) == std::string::npos;
  };
  for (Tries attempt(30); attempt.more() && !dialog_gone(); attempt.next()) {
    EXPECT_EQ(p.xdotool({"key", "--window", dialog, "Return"}).status, 0);
    (void)wait_for(dialog_gone, 1);
  }
  ASSERT_TRUE(dialog_gone()) << "the dialog did not take the typed path";
  EXPECT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + picked.string() + " as document 1 of 1"}, 60))
      << p.log().substr(p.log().rfind("row \"Exit\""));
  EXPECT_FALSE(p.log().contains("install zenity or kdialog"));
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// Without a window manager, the full-screen modes make the window the screen's size (the
// size the interface lays out for), and the standard mode gives the window its size back.
TEST_F(ProgramSession, TheFullScreenModesFillTheScreenWithoutAWindowManager) {
  testing::TempDir dir;
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x30", "xc:#40a060", (dir.path / "green.png").string()}).status, 0);
  UserSession p(*x_, dir.path, {"green.png"});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  EXPECT_EQ(p.xdotool({"windowmove", "--sync", id, "0", "0"}).status, 0);
  EXPECT_EQ(p.xdotool({"windowfocus", "--sync", id}).status, 0);
  const auto size = [&] {
    const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
    auto field = [&](const std::string& key) {
      const std::size_t k = geometry.out.find(key + "=");
      return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
    };
    return std::pair{field("WIDTH"), field("HEIGHT")};
  };
  const std::pair<int, int> windowed = size();
  ASSERT_LT(windowed.first, int(x_->width()));
  const std::pair<int, int> screen{int(x_->width()), int(x_->height())};
  // F: standard, full screen with menu bar, full screen, standard again.
  for (const std::pair<int, int>& want : {screen, screen, windowed}) {
    EXPECT_EQ(p.xdotool({"key", "--window", id, "f"}).status, 0);
    EXPECT_TRUE(wait_for([&] { return size() == want; }, 30))
        << size().first << "x" << size().second << " for " << want.first << "x" << want.second;
  }
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// On a 1280 x 800 screen the window opens inside it, the menu bar with its ten titles on
// the screen, rather than at its 1440 x 900 default.
TEST_F(ProgramSession, OpensInsideASmallScreenWithItsMenuBarShown) {
  testing::VirtualX small(1280, 800);
  ASSERT_FALSE(small.display().empty()) << "the second virtual X server did not start";
  testing::TempDir dir;
  UserSession p(small, dir.path, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const auto geometry = p.xdotool({"getwindowgeometry", "--shell", id});
  auto field = [&](const std::string& key) {
    const std::size_t k = geometry.out.find(key + "=");
    return k == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + k + key.size() + 1);
  };
  const int x0 = field("X"), y0 = field("Y"), width = field("WIDTH"), height = field("HEIGHT");
  EXPECT_GE(x0, 0);
  EXPECT_GE(y0, 0);
  EXPECT_LE(x0 + width, 1280) << geometry.out;
  EXPECT_LE(y0 + height, 800) << geometry.out;
  std::vector<LitRun> titles;
  EXPECT_TRUE(wait_for([&] {
    if (const auto band = small.capture_root(dir.path))
      titles = lit_runs(*band, int(small.width()), true, x0, x0 + 1000, y0 + 6, y0 + 26, 10);
    return titles.size() == 10;
  }, 20)) << titles.size() << " titles in the title band";
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

}  // namespace program_session_test
}  // namespace brevanto
