// The program as a user meets it: the built `brevanto` binary started under a virtual X
// server with files named on its command line and a data folder of its own, driven with
// real X events (xdotool's, sent by the test process itself), closed the way a window
// manager closes a window, and judged by what it tells the user (its window, its log) and
// by its exit status.
//
// UserSession is the harness every interface feature extends: start the program, wait
// for what it logs, find its window, send it input, ask it to close. This header holds it
// and the helpers the tests share; the tests are in program_session*_test.cpp, one file
// per feature.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <source_location>

#include "base/testing/bound_child.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/session/session.hpp"
#include "format/store/reader.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/tool_cursor.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/icons/icons.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/kit/theme/theme.hpp"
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
// The project headers the test files read besides these: the test files compile in unity
// batches together, where Xlib's macros from one file's harness would reach the next file's
// own project includes.
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/bars/tools_bar.hpp"
#include "interface/core/state/tool.hpp"
#include "text/engine.hpp"
// After GoogleTest and the project's headers: Xlib's macros (Bool, Status, None) must not
// reach them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <source_location>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/virtual_x.hpp"
#include "base/testing/cursor_view.hpp"
#include "interface/tests/program_session_watches.hpp"
#include "interface/tests/program_session_input.hpp"
#include "interface/tests/screen_scan.hpp"
#include "interface/tests/logged_rect.hpp"

namespace brevanto {
namespace program_session_test {

namespace fs = std::filesystem;
using testing::run_tool;

inline const char* program() { return testing::program_under_test(BREVANTO_PROGRAM); }

inline std::string read_file(const fs::path& p) { return testing::read_file_bytes(p); }

// The back-off of a poll for what no event tells of (a file's contents, a process's state,
// a picture): the conditions the log, the folder and the frames announce have their own
// waits (UserSession::wait_log, FolderWatch, FrameWatch).
inline constexpr std::chrono::milliseconds kLookAgain{50};

// Everything a session needs beyond the virtual X server: xdotool for input and the
// tools that make the fixtures.
inline bool tools_available() {
  for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/convert", "/usr/bin/zip", "/usr/bin/rsvg-convert"})
    if (!fs::exists(tool)) return false;
  return testing::VirtualX::available();
}

// What a session waits on instead of a clock. FolderWatch: the files of a folder written,
// created or moved in (inotify); until the folder exists, the folders made in the nearest
// folder above it that exists. MapWatch: windows mapped anywhere on the display (the root
// window's substructure notifications).
// wait() returns at the next such event, false once `until` has passed.
class FolderWatch {
 public:
  explicit FolderWatch(std::filesystem::path dir) : dir_(std::move(dir)), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    add();
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  bool wait(std::chrono::steady_clock::time_point until) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      // Until the folder is there, the nearest folder above it that is there tells when a
      // folder is made in it.
      if (!watching_ && add()) return true;
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, int(left)) > 0) {
        char buf[4096];
        while (::read(fd_, buf, sizeof buf) > 0) {
        }
        if (!watching_) continue;
        return true;
      }
    }
  }

 private:
  bool add() {
    if (watching_ || fd_ < 0) return watching_;
    watching_ = inotify_add_watch(fd_, dir_.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    if (!watching_)
      for (std::filesystem::path above = dir_.parent_path(); !above.empty(); above = above.parent_path()) {
        if (inotify_add_watch(fd_, above.c_str(), IN_CREATE | IN_MOVED_TO) >= 0) break;
        if (above == above.root_path()) break;
      }
    return watching_;
  }
  std::filesystem::path dir_;
  int fd_ = -1;
  bool watching_ = false;
};

class MapWatch {
 public:
  static constexpr int kResearchMs = 500;
  explicit MapWatch(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (c_ == nullptr || xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    if (screen == nullptr) return;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    ok_ = true;
  }
  ~MapWatch() {
    if (c_ != nullptr) xcb_disconnect(c_);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;
  bool wait(std::chrono::steady_clock::time_point until) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      if (!ok_) {
        // No connection of our own, so no events: a real clock, searching every 50 ms (only
        // when the display refuses a second client).
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 50)));
        return true;
      }
      bool mapped = false;
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
        mapped = mapped || (ev->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(ev);
      }
      if (mapped) return true;
      // A window whose class is set after it is mapped sends nothing more: after kResearchMs
      // without a map the search runs again.
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      const int n = ::poll(&fd, 1, int(std::min<long long>(left, kResearchMs)));
      if (n == 0) return std::chrono::steady_clock::now() < until;
      if (n < 0) return false;
    }
  }

 private:
  xcb_connection_t* c_ = nullptr;
  bool ok_ = false;
};

// The numeric fields of /proc/<pid>/stat from field 3 on, numbered as proc(5) numbers them
// (field k at index k - 3; the state letter reads as 0); empty for a process that is gone.
inline std::vector<std::uint64_t> proc_stat_fields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  std::vector<std::uint64_t> out;
  if (close == std::string::npos || close + 2 > text.size()) return out;
  std::istringstream fields(text.substr(close + 2));
  for (std::string f; fields >> f;) out.push_back(std::strtoull(f.c_str(), nullptr, 10));
  return out;
}

// The CPU time the process has used so far, in milliseconds (user and system).
inline double process_cpu_ms(pid_t pid) {
  const std::vector<std::uint64_t> f = proc_stat_fields(pid);
  if (f.size() < 13) return 0.0;
  return double(f[14 - 3] + f[15 - 3]) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What the process has done so far: its CPU ticks and the pages it had to read in (major
// faults). A program that the machine keeps short of cores or memory still moves it on; a
// program that waits for ever (a deadlock) does not.
inline std::uint64_t process_work(pid_t pid) {
  const std::vector<std::uint64_t> f = proc_stat_fields(pid);
  return f.size() < 13 ? 0 : f[12 - 3] + f[14 - 3] + f[15 - 3];
}

// The process's state letter as proc(5) gives it ('R' running or runnable, 'S' asleep, 'D'
// waiting on the disk, as for a page read in); '?' for a process that is gone.
inline char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The time the process's threads have spent runnable but waiting for a core, in
// milliseconds, summed over every thread (/proc/<pid>/task/<tid>/schedstat): a main thread
// that sleeps until its rasterizer or job threads are done waits on threads that wait for
// a core, and only theirs shows it. 0 when the kernel does not report it.
inline std::uint64_t runqueue_wait_ms(pid_t pid) {
  std::uint64_t waited_ns = 0;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream in(it->path() / "schedstat");
    std::uint64_t ran = 0, waited = 0;
    if (in >> ran >> waited) waited_ns += waited;
  }
  return waited_ns / 1000000;
}

// How far the display server a program draws through has come, as the program's waits see
// it: the pages it had to read in and its time spent waiting for a core. A program that
// waits on a server short of memory or of cores does nothing of its own (it sleeps in a
// round trip, its inputs not yet delivered), and is behind, not hung, while the server is
// starved; the server's own CPU time is left out, as the sessions' screen captures make it
// work whatever the program does.
inline std::uint64_t display_server_work(pid_t pid) {
  if (pid <= 0) return 0;
  const std::vector<std::uint64_t> f = proc_stat_fields(pid);
  return (f.size() < 13 ? 0 : f[12 - 3]) + runqueue_wait_ms(pid);
}

// The passes a program draws, once an input is sent, before a wait for what the input
// causes gives up: the pass running when the input came may have read its input before it,
// the next one reads it, and one more writes what it drew.
inline constexpr int kPassesTaken = 3;
// How long past its bound a wait goes on for a program that has drawn fewer than
// kPassesTaken passes and still makes progress: a deadline that only a hang reaches.
inline constexpr double kStarvedExtraSeconds = 120;

// How much later than it was due a wait's look may come before the wait counts the time
// between as unwatched (a stalled machine), not as the program's silence.
inline constexpr std::chrono::seconds kLateLook{1};

// Waits until `holds()`, with `read()` the program's log as it stands, read again each time
// the program writes to its log folder `folder`. A wait ends on the event it waits for. Once
// its bound of `seconds` has passed, it fails if the program has drawn kPassesTaken passes
// since it began (an input it was sent is lost, or what was asked for never came), or if it
// has made no progress for `seconds` (a hang). Progress is its log growing or `work()`
// changing (process_work: CPU time or pages read in; for a session's program also its time
// waiting for a core, and display_server_work of the display server it draws through). A
// program that has drawn fewer passes and is still making progress is on a machine that
// starves it (short of cores, or of memory so that its code is read in again page by page:
// its passes have come 10 to 30 seconds apart, with nothing logged between): its wait goes
// on while it progresses, up to a deadline of `hang_seconds` (kStarvedExtraSeconds) past
// the bound that only a hang reaches, so that slowness is not read as a fault while a hang
// still is, and every wait stays bounded. Passes are counted from the window's pass lines (sessions that log
// "brevanto::redraw=debug"); without them a program counts as behind. A program that has
// ended (`running()` false) is behind nothing. A sleep of the wait that ends more than
// kLateLook after it was due (the wait itself starved) counts as progress: what the wait
// could not watch is no sign of a hang.
// `holds` is looked at again each time the log folder changes; with `look_again` above
// zero also at least that often, for a condition that no log line announces (a picture on
// the screen, the cursor the X server shows, a file the program writes).
//
// A wait on the screen passes `shown`, the count of the window's frames the X server has put
// on the screen so far (FrameWatch::frames_seen): then a pass counts only once the screen
// has shown a frame after the pass was read, so that a wait fails on what the screen shows
// of kPassesTaken passes, not on passes a starved X server has yet to show.
struct NoScreen {
  std::optional<std::uint64_t> operator()() const { return std::nullopt; }
};
template <class Read, class F, class Running, class Work, class Shown = NoScreen>
bool wait_on_program_log(const fs::path& folder, Read&& read, F&& holds, double seconds, Running&& running,
                         Work&& work, std::chrono::milliseconds look_again = std::chrono::milliseconds(0),
                         Shown&& shown = Shown{}, double hang_seconds = kStarvedExtraSeconds) {
  using clock = std::chrono::steady_clock;
  const auto bound = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  const auto start = clock::now();
  const auto extra = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(hang_seconds));
  std::optional<std::uint64_t> frames = shown();
  const bool on_screen = frames.has_value();
  const auto cap = start + bound + extra;
  FolderWatch logs(folder);
  std::size_t seen = read().size(), scanned = seen;
  int passes = 0, unshown = 0;  // passes counted, and (on the screen) read but not shown yet
  auto last_progress = start;
  std::uint64_t done = work();
  bool late = false;  // the last sleep ended well past the time it was due
  for (;;) {
    if (holds()) return true;
    const auto now = clock::now();
    // The wait itself kept from looking well past the time it was due (a machine that
    // stalls every process at once while it reclaims memory): the time it could not watch
    // is not read as the program's silence.
    if (late) last_progress = now;
    const std::string& text = read();
    if (text.size() < seen) seen = scanned = 0;  // another file: counted from its start
    if (const std::uint64_t w = work(); w != done) done = w, last_progress = now;
    if (on_screen)
      if (const std::optional<std::uint64_t> f = shown(); f && *f != *frames) {
        frames = f, last_progress = now;
        passes += unshown, unshown = 0;
      }
    if (text.size() > seen) {
      seen = text.size();
      last_progress = now;
      const std::string_view pass = "brevanto::redraw: pass ";
      // Whole lines only: a line cut at the end of what was read is counted at the next scan.
      const std::size_t line_end = text.rfind('\n');
      const std::size_t upto = line_end == std::string::npos || line_end < scanned ? scanned : line_end + 1;
      for (std::size_t at = text.find(pass, scanned); at != std::string::npos && at < upto; at = text.find(pass, at + 1))
        ++(on_screen ? unshown : passes);
      scanned = upto;
    }
    auto until = start + bound;
    if (now >= until) {
      const bool behind = passes < kPassesTaken && now - last_progress < bound && running();
      if (!behind || now >= cap) return holds();
      // Looked at again within a second, as work shows in no log.
      until = std::min({cap, last_progress + bound, now + std::chrono::seconds(1)});
    }
    if (look_again.count() > 0) until = std::min<clock::time_point>(until, now + look_again);
    (void)logs.wait(until);
    late = clock::now() > until + kLateLook;
  }
}

// Waits until `done()` on an outside program that is no session's and writes no log (a
// window manager started before the program), under wait_on_program_log's rule: its
// progress is the process `pid`'s work, `running()` whether it still runs, `folder` a folder
// it writes in; looked at again every kLookAgain.
template <class F, class Running>
bool wait_on_process(pid_t pid, const fs::path& folder, F&& done, Running&& running, double seconds) {
  const std::string nothing;
  return wait_on_program_log(folder, [&]() -> const std::string& { return nothing; }, done, seconds, running,
                             [pid] { return process_work(pid); }, kLookAgain);
}

// Where a window stands on the screen and its size, as xdotool's getwindowgeometry reports
// them (-1 for a number it did not report), and its report itself for messages.
struct WindowGeometry {
  int x = -1, y = -1, width = -1, height = -1;
  std::string out;
};

// The running program with `home` as its home and its data folder below it; killed when
// the session goes if it is still running. The program leads a process group of its own,
// and what it started (a desktop dialog, a stand-in tool) is killed with it: a session that
// fails while the program has a dialog open must not leave that window on the virtual
// display that the next sessions of the process share.
class UserSession {
 public:
  // `programs`, when given, is searched for programs before the system's folders (the
  // tests' stand-ins for desktop tools).
  // `extra_env` is added to its environment; `log` is the log filter the program runs with.
  UserSession(const testing::VirtualX& x, fs::path home, const std::vector<std::string>& args,
              const fs::path& programs = {}, const std::vector<std::string>& extra_env = {},
              const std::string& log = "info")
      : display_(x.display()), server_pid_(x.server_pid()), home_(std::move(home)) {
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
    // The sanitizers' settings the test command gives (scripts/test), so that the program's
    // reports carry what the tests' own do (UndefinedBehaviorSanitizer's stack among it).
    // The leak checker's settings stay the program's own (its suppressions).
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    // Bound to the test's process: a test killed before its destructor runs takes the
    // program with it.
    testing::ChildSetup child;
    child.out = testing::ChildStream::null_out();
    child.err = testing::ChildStream::write_to(stderr_path().string(), O_WRONLY | O_CREAT | O_TRUNC);
    child.cwd = home_.string();
    child.own_group = true;
    child.env = &env;
    int error = 0;
    pid_ = testing::spawn_bound_child(argv, child, error);
    if (pid_ < 0) pid_ = 0;
  }
  ~UserSession() {
    if (pid_ <= 0) return;
    // The program is not reaped yet (running() and wait_exit() leave it unreaped), so its
    // process group's number is still its own: the group is killed, the program and its
    // children, those an ended program left running among them.
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  fs::path stderr_path() const { return home_ / "stderr.txt"; }
  // The program's log as it stands now. A running program only appends to its log file (a
  // start makes a new file), and the sessions read the log at every line the program
  // writes: so each call reads only the bytes written since the last one, and the whole
  // file again only when it is another file (another inode) or shorter than what was read.
  const std::string& log() const {
    const fs::path path = home_ / "cfg" / "logs" / "brevanto.log";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      log_.clear(), log_inode_ = 0;
      return log_;
    }
    if (st.st_ino != log_inode_ || std::uintmax_t(st.st_size) < log_.size()) log_.clear();
    log_inode_ = st.st_ino;
    char buf[1 << 16];
    for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, off_t(log_.size()))) > 0;) log_.append(buf, std::size_t(n));
    ::close(fd);
    return log_;
  }
  // Waits until the log holds every one of `lines` (as parts of lines) at or after log
  // offset `from`: read again each time the program writes to its log folder (inotify),
  // not on a clock. This wait and the ones below keep the starved program's rule of
  // wait_on_program_log.
  bool wait_log(const std::vector<std::string>& lines, double seconds = 60, std::size_t from = 0) const {
    const auto holds = [&] {
      const std::string& text = log();
      for (const auto& l : lines)
        if (text.find(l, from) == std::string::npos) return false;
      return true;
    };
    return wait_on_log(holds, seconds);
  }

  // Waits until `holds()`, a condition on the log (read through log()), read again each
  // time the program writes to its log folder: wait_on_program_log's rule, its bound
  // `seconds`.
  template <class F>
  bool wait_until(F&& holds, double seconds = 15) const {
    return wait_on_log(holds, seconds);
  }
  // The same for a condition that no log line announces, on what the program does: a
  // picture on the screen, the cursor the X server shows, a file the program writes, its
  // answer to a request. Looked at again at each log write and otherwise every
  // `look_again` (a condition that waits for an event of its own, as for the next frame,
  // looks again at once).
  template <class F>
  bool poll_until(F&& holds, double seconds = 15, std::chrono::milliseconds look_again = kLookAgain) const {
    return wait_on_log(holds, seconds, look_again);
  }

  // The same for a picture on the screen, looked at again after each frame `frames` sees
  // (its `holds` waits for it) and at each log write: the wait's progress is the program's
  // log and work as for poll_until, and also each frame that reaches the screen. A program
  // that has sent its frames and sleeps while a starved X server has yet to put them on
  // the screen does no work of its own, and is behind, not hung: its frames landing show it.
  // A pass counts towards the wait's end only once the screen has shown a frame after it
  // (wait_on_program_log's `shown`).
  template <class F>
  bool poll_screen_until(const FrameWatch& frames, F&& holds, double seconds) const {
    return wait_on_program_log(home_ / "cfg" / "logs", [this]() -> const std::string& { return log(); }, holds,
                               seconds, [this] { return running(); },
                               [&] { return progress() + frames.frames_seen(); }, kLookAgain,
                               [&] { return std::optional<std::uint64_t>(frames.frames_seen()); });
  }

  // After an input sent since log offset `from`: waits until a pass of the program took
  // `what` ("press 1", "release 1", "key Enter", "key =" with Ctrl: the pass lines the window
  // writes at debug level under "brevanto::redraw"), so that the next input reaches a later
  // pass. Sessions that use it run with "brevanto::redraw=debug".
  bool took(std::size_t from, const std::string& what, double seconds = 15) const {
    return wait_on_log([&] { return took_line_end(log(), from, what) != std::string::npos; }, seconds);
  }
  // After a click sent since log offset `from`, in a session that logs its passes
  // ("brevanto::redraw=debug"): waits until a pass took its release and the pass after that
  // one has ended, so that the next input comes after what the click did (a menu closes in
  // the pass after the one that took the click on its row; a title pressed before that
  // reaches a menu bar still closing). A session that logs no passes gets no such wait.
  bool click_taken(std::size_t from, double seconds = 15) const {
    if (log().find("brevanto::redraw: pass ") == std::string::npos) return true;
    return took_and_passed(from, "release 1", seconds);
  }
  // The same, and the pass after the one that took `what` has ended as well: what the
  // program does with the input in its next pass is done before the next input comes (a
  // menu closed by a key still counts as open, and keeps the keys, until the menu bar has
  // drawn a pass without it).
  bool took_and_passed(std::size_t from, const std::string& what, double seconds = 15) const {
    return wait_on_log([&] {
      const std::string& text = log();
      const std::size_t end = took_line_end(text, from, what);
      return end != std::string::npos && text.find("brevanto::redraw: pass ", end) != std::string::npos;
    }, seconds);
  }

  // After a pointer move sent since log offset `from`: waits until a control that steps by
  // the wheel is hovered under the point (x, y) of the window ("wheel target at" lines,
  // logged under "brevanto_ui::wheel"), so that a wheel turn sent next reaches it. Sessions
  // that use it run with "brevanto_ui::wheel=debug".
  bool wheel_target(std::size_t from, int x, int y, double seconds = 15) const {
    const auto holds = [&] {
      const std::string& text = log();
      const std::string key = "brevanto_ui::wheel: wheel target at ";
      for (std::size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1)) {
        int rx = 0, ry = 0, rw = 0, rh = 0;
        if (std::sscanf(text.c_str() + at + key.size(), "%d,%d %dx%d", &rx, &ry, &rw, &rh) == 4 && x >= rx &&
            x < rx + rw && y >= ry && y < ry + rh)
          return true;
      }
      return false;
    };
    return wait_on_log(holds, seconds);
  }

  // Waits until the log holds `line` at or after log offset `from` and a pass line of the
  // window after it: the pass that wrote the line has presented its frame. Sessions that use
  // it run with "brevanto::redraw=debug".
  bool drawn_after(std::size_t from, const std::string& line, double seconds = 15) const {
    const auto holds = [&] {
      const std::string& text = log();
      const std::size_t at = text.find(line, from);
      return at != std::string::npos && text.find("brevanto::redraw: pass ", at) != std::string::npos;
    };
    return wait_on_log(holds, seconds);
  }

  // After a form's OK sent since log offset `from`, for a command that runs as a background
  // job (a filter): waits until the job has ended and its result is the document's, one undo
  // step labelled `label`. Until then the canvas shows the form's preview held for the job,
  // so the picture on the screen does not tell, and Undo has no step to take; the job's end
  // sets the status line to its label, which the program logs under "brevanto_ui::status"
  // at debug level. Sessions that use it run with "brevanto_ui::status=debug".
  bool job_landed(std::size_t from, const std::string& label, double seconds = 60) const {
    return wait_log({"brevanto_ui::status: " + label + "\n"}, seconds, from);
  }

  // Waits until the last line holding `key` (at or after log offset `from`) is followed by
  // two of the window's pass lines: a whole pass went by without a new one, so the layout
  // the line tells of has come to rest. Sessions that use it run with
  // "brevanto::redraw=debug".
  bool settled(std::size_t from, const std::string& key, double seconds = 15) const {
    const auto holds = [&] {
      const std::string& text = log();
      const std::size_t last = text.rfind(key);
      if (last == std::string::npos || last < from) return false;
      const std::string pass = "brevanto::redraw: pass ";
      const std::size_t first = text.find(pass, last);
      return first != std::string::npos && text.find(pass, first + 1) != std::string::npos;
    };
    return wait_on_log(holds, seconds);
  }

  // The program's main window, found by its class as the desktop finds it: searched again
  // each time a window is mapped on the display (X's map notifications), not on a clock,
  // under the rule of the session's waits (a start that a loaded machine starves is waited
  // for, a program that has stopped or ended is not).
  std::optional<::Window> window(double seconds = 60) const { return visible_window({"--class", "Brevanto"}, seconds); }
  // The same for the first visible window xdotool's search finds by `how` ("--class",
  // "Brevanto"; "--name", "^Open$" for the desktop dialog the program started).
  std::optional<::Window> visible_window(const std::vector<std::string>& how, double seconds = 60) const {
    MapWatch maps(display_);
    std::optional<::Window> found;
    std::vector<std::string> args{"search", "--onlyvisible"};
    args.insert(args.end(), how.begin(), how.end());
    const auto search = [&] {
      const auto r = xdotool(args);
      if (r.status == 0 && !r.out.empty()) found = static_cast<::Window>(std::stoul(r.out.substr(0, r.out.find('\n'))));
      return found.has_value();
    };
    if (search()) return found;
    // The map notifications pace the search (MapWatch::wait returns at a map, or after
    // kResearchMs for a window whose class came after its map).
    (void)wait_on_log([&] {
      (void)maps.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(MapWatch::kResearchMs));
      return search();
    }, seconds, std::chrono::milliseconds(1));
    return found;
  }

  // xdotool with the session's display: the keys, pointer moves and clicks sent by the
  // test process itself on its connection to the display, as xdotool sends them
  // (XdotoolInput); what that does not send, by the real tool.
  testing::ToolRun xdotool(std::vector<std::string> args) const {
    if (!input_) input_ = std::make_unique<XdotoolInput>(display_);
    if (std::optional<testing::ToolRun> sent = input_->run(args)) return *sent;
    args.insert(args.begin(), "/usr/bin/xdotool");
    return run_tool(args, {.errors = testing::ToolErrors::Discarded,
                           .env = std::vector<std::string>{"DISPLAY=" + display_}});
  }

  // The session's input words, what a user does at the keyboard and mouse: each sends one
  // action with its arguments as xdotool takes them ("--window", id first to aim it at a
  // window) and reports a failure at the line of the session that asked for it.
  //   key({"ctrl+z"})              press and release keys      (xdotool key)
  //   hold({"ctrl"}), let_go(…)    keys held down, let up      (keydown, keyup)
  //   type_text({"50"})            type text                   (type)
  //   move_to({"120", "80"})       move the pointer            (mousemove)
  //   click({"1"}), press({"1"}), release({"1"})
  //                                a button clicked, pressed, let go (click, mousedown, mouseup)
  //   focus({id}), move_window({id, x, y})
  //                                a window focused or moved   (windowfocus, windowmove)
  using Words = std::vector<std::string>;
  using Here = std::source_location;
  void key(Words args, Here at = Here::current()) const { send("key", std::move(args), at); }
  void hold(Words args, Here at = Here::current()) const { send("keydown", std::move(args), at); }
  void let_go(Words args, Here at = Here::current()) const { send("keyup", std::move(args), at); }
  void type_text(Words args, Here at = Here::current()) const { send("type", std::move(args), at); }
  void move_to(Words args, Here at = Here::current()) const { send("mousemove", std::move(args), at); }
  void click(Words args, Here at = Here::current()) const { send("click", std::move(args), at); }
  void press(Words args, Here at = Here::current()) const { send("mousedown", std::move(args), at); }
  void release(Words args, Here at = Here::current()) const { send("mouseup", std::move(args), at); }
  void focus(Words args, Here at = Here::current()) const { send("windowfocus", std::move(args), at); }
  void move_window(Words args, Here at = Here::current()) const { send("windowmove", std::move(args), at); }

  // The place and size of the window `window` (its decimal id) on the screen.
  WindowGeometry geometry(const std::string& window) const {
    WindowGeometry g;
    g.out = xdotool({"getwindowgeometry", "--shell", window}).out;
    const auto field = [&](const std::string& key) {
      const std::size_t at = g.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(g.out.c_str() + at + key.size() + 1);
    };
    g.x = field("X"), g.y = field("Y"), g.width = field("WIDTH"), g.height = field("HEIGHT");
    return g;
  }

  // Resizes the window `window` (its decimal id) to `width` x `height` and waits, under the
  // rule of the session's waits, for a pass of the program drawn at that size: a pass line
  // whose frame is "of width*height px" (the window's drawable, which X sizes in the same
  // pixels as the request). That pass laid the interface out for the new size, so a click
  // computed from the window's geometry next lands where the program drew. The last pass
  // before the resize counts, for a window already at that size (which the resize leaves
  // alone, so that no pass need follow it). False, with a failure recorded that holds the
  // log from that pass on, when no such pass came. Sessions that use it run with
  // "brevanto::redraw=debug".
  bool resize_window(const std::string& window, int width, int height, double seconds = 15) const {
    const std::string& before = log();
    const std::size_t last_pass = before.rfind("brevanto::redraw: pass ");
    const std::size_t from = last_pass == std::string::npos ? before.size() : last_pass;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (xdotool({"windowsize", "--sync", window, std::to_string(width), std::to_string(height)}).status != 0) {
      ADD_FAILURE() << "xdotool could not resize window " << window << " to " << size;
      return false;
    }
    const std::string frame = " of " + std::to_string(std::uint64_t(width) * std::uint64_t(height)) + " px";
    const auto holds = [&] {
      const std::string& text = log();
      const std::string_view pass = "brevanto::redraw: pass ";
      for (std::size_t at = text.find(pass, from); at != std::string_view::npos; at = text.find(pass, at + 1)) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written is looked at when it ends
        const std::string_view line = std::string_view(text).substr(at, end - at);
        if (line.find(frame) != std::string_view::npos) return true;
      }
      return false;
    };
    if (wait_on_log(holds, seconds)) return true;
    const std::string& text = log();
    if (text.find("brevanto::redraw: pass ") == std::string::npos) {
      ADD_FAILURE() << "the log holds no pass line to wait on for resizing window " << window << " to " << size
                    << ": the session's log filter needs \"brevanto::redraw=debug\"";
      return false;
    }
    ADD_FAILURE() << "no pass of the program drew window " << window << " at " << size << " (a frame" << frame
                  << ") since the last pass before the resize:\n"
                  << text.substr(from);
    return false;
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

  // Closes the window `w` as a window manager does and, if the program asks about unsaved
  // changes, answers No: waits until it has asked or has ended, whichever comes first (a
  // document without changes is closed without a question, which no wait could see come).
  // False, with a failure recorded, when the close could not be sent.
  bool close_declining(::Window w, double seconds = 10, Here at = Here::current()) const {
    const std::size_t from = log().size();
    if (!close_request(w)) {
      ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line())) << "the close request could not be sent";
      return false;
    }
    const std::string asked = "asking about the unsaved changes";
    (void)wait_on_log([&] { return log().find(asked, from) != std::string::npos || !running(); }, seconds);
    if (log().find(asked, from) != std::string::npos) key({"n"}, at);
    return true;
  }
  // The exit status once the program ended by itself; nothing when it is still running
  // after `seconds` or did not exit normally. The ended program is left unreaped until the
  // session goes, so that its process group's number stays its own: what it left running
  // (the tool that serves a copy on the clipboard) goes with the session.
  std::optional<int> wait_exit(double seconds = 60) {
    if (pid_ <= 0) return std::nullopt;
    siginfo_t info{};
    const auto ended = [&] {
      info = {};
      return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    };
    // The process's own descriptor turns readable when it ends.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(seconds));
    bool done = ended();
    while (!done && pidfd >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd fd{pidfd, POLLIN, 0};
      if (::poll(&fd, 1, int(left)) > 0) done = ended();
    }
    if (pidfd >= 0) ::close(pidfd);
    else done = done || poll_until(ended, seconds);
    if (!done || info.si_code != CLD_EXITED) return std::nullopt;
    const int status = info.si_status;
    // An unexpected status is explained by what the program wrote to its standard error (a
    // sanitizer's report among it): its end goes to the test's output.
    if (status != 0) {
      const std::string err = read_file(stderr_path());
      std::fprintf(stderr, "the program exited with status %d; the end of its standard error:\n%s\n", status,
                   err.substr(err.size() > 6000 ? err.size() - 6000 : 0).c_str());
    }
    return status;
  }
  // Whether the program is still running; an ended program is left unreaped (WNOWAIT), for
  // wait_exit or the destructor.
  bool running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  // Sends the program a signal (a desktop session's SIGTERM at logout).
  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  const std::string& display() const { return display_; }

 private:
  // One input word: the action and its arguments, a failure reported at the session's line.
  void send(const char* action, Words args, Here at) const {
    args.insert(args.begin(), action);
    const testing::ToolRun r = xdotool(args);
    if (r.status != 0) {
      std::string said = "xdotool";
      for (const std::string& a : args) said += " " + a;
      ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line())) << said << " ended with status " << r.status;
    }
  }

  // The end of the first pass line at or after offset `from` of `text` that names `what`
  // among the inputs it took; npos when there is none.
  static std::size_t took_line_end(const std::string& text, std::size_t from, const std::string& what) {
    for (std::size_t at = text.find("; took ", from); at != std::string::npos; at = text.find("; took ", at + 1)) {
      // A view, not a copy: the log is read again at every line the program writes.
      const std::string_view line = std::string_view(text).substr(at, text.find('\n', at) - at);
      for (std::size_t k = line.find(what); k != std::string::npos; k = line.find(what, k + 1)) {
        const std::size_t end = k + what.size();
        if ((line[k - 1] == ' ') && (end == line.size() || line[end] == ','))
          return at + line.size();
      }
    }
    return std::string::npos;
  }
  template <class F>
  bool wait_on_log(F&& holds, double seconds,
                   std::chrono::milliseconds look_again = std::chrono::milliseconds(0)) const {
    return wait_on_program_log(home_ / "cfg" / "logs", [this]() -> const std::string& { return log(); }, holds, seconds,
                               [this] { return running(); }, [this] { return progress(); }, look_again);
  }
  // What the waits count as the program's progress: its work, its time waiting for a core,
  // the display server's work, and each look that finds the program or the server waiting
  // on the disk (a page that a machine short of memory reads in again: counted only once
  // read). Each part only grows, so the sum changes when one does.
  std::uint64_t progress() const {
    if (process_state(pid_) == 'D' || (server_pid_ > 0 && process_state(server_pid_) == 'D')) ++on_disk_;
    return process_work(pid_) + runqueue_wait_ms(pid_) + display_server_work(server_pid_) + on_disk_;
  }

  std::string display_;
  pid_t server_pid_ = 0;  // the display server's process, for the waits' progress
  mutable std::uint64_t on_disk_ = 0;  // looks that found the program or the server on the disk
  fs::path home_;
  pid_t pid_ = 0;
  mutable std::unique_ptr<XdotoolInput> input_;  // made at the first input sent
  mutable std::string log_;  // the log read so far, from the file with inode log_inode_
  mutable ino_t log_inode_ = 0;
};

// The pointer moved as a user moves it, to points measured from `origin`: of the window
// `window` (xdotool's --window form, window points) when one is named, else of the screen.
// After each move the next input waits for what the move caused:
// - with `taken`, the pass of the program that saw the pointer there (its pass line
//   "pointer X,Y;", logged with "brevanto::redraw=debug"; the last pass before the move
//   counts, for a pointer already there); window points only;
// - with `frames`, the frames the move draws (FrameWatch::settle: `longest` seconds at most
//   when it draws nothing), after the pass when both are asked for;
// - with neither, nothing (the caller waits for what the move causes itself).
// A call is false, with a failure recorded, when the pass it waited for did not come within
// 15 seconds.
struct PointerMoves {
  const UserSession& p;
  std::string window{};  // empty: screen points from `origin`
  std::pair<int, int> origin{0, 0};
  FrameWatch* frames = nullptr;
  double longest = 0.25;
  bool taken = false;

  bool operator()(int x, int y) const {
    std::size_t from = 0;
    if (taken) {
      const std::string before = p.log();
      const std::size_t last_pass = before.rfind("brevanto::redraw: pass ");
      from = last_pass == std::string::npos ? before.size() : last_pass;
    }
    std::vector<std::string> args{"mousemove"};
    if (!window.empty()) args.insert(args.end(), {"--window", window});
    args.insert(args.end(), {std::to_string(origin.first + x), std::to_string(origin.second + y)});
    EXPECT_EQ(p.xdotool(args).status, 0);
    bool seen = true;
    if (taken) {
      const std::string at = std::to_string(origin.first + x) + "," + std::to_string(origin.second + y);
      seen = p.wait_log({"pointer " + at + ";"}, 15, from);
      EXPECT_TRUE(seen) << "no pass saw the pointer at " << at << "\n" << p.log().substr(from);
    }
    if (frames != nullptr) frames->settle(longest);
    return seen;
  }
  bool operator()(std::pair<int, int> at) const { return (*this)(at.first, at.second); }
};

// The last "<what> at X,Y WxH" line of the log after `from` (the places the interface logs
// with brevanto_ui::dialogs=debug), in window points.
inline std::optional<std::array<int, 4>> logged_place(const std::string& log, const std::string& what,
                                                      std::size_t from = 0) {
  const std::string key = what + " at ";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos || at < from) return std::nullopt;
  std::array<int, 4> r{};
  if (std::sscanf(log.c_str() + at + key.size(), "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4) return std::nullopt;
  return r;
}

// Where a form's field `key` stands, from its last "form rows: [form.<key> x,y wxh]" line
// logged after `from`, in window points.
inline std::optional<std::array<int, 4>> logged_field(const std::string& log, const std::string& key,
                                                      std::size_t from = 0) {
  const std::string line = "form rows: [form." + key + " ";
  const std::size_t at = log.rfind(line);
  if (at == std::string::npos || at < from) return std::nullopt;
  std::array<int, 4> r{};
  if (std::sscanf(log.c_str() + at + line.size(), "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4) return std::nullopt;
  return r;
}

// The rows of the last whole layout of rows the program logged after log offset `from`
// (the menus', the document tabs', the ruler's unit menu's, a brush list's): each a line
// holding `row`, taken from there to its end; the layout ends with its line holding `end`
// ("<target>: <what> rows: ") and the number of rows. A layout counts once that line is
// whole with as many rows since the end line before it: one still being written, or begun
// before `from`, does not. Where `row` begins `end` too, a line holding `end` is the end line.
inline std::vector<std::string_view> logged_layout(std::string_view log, std::string_view row, std::string_view end,
                                                   std::size_t from = 0) {
  std::vector<std::string_view> rows, layout;
  std::size_t next_end = log.find(end, from);
  for (std::size_t at = std::min(log.find(row, from), next_end); at != std::string_view::npos;) {
    const std::size_t line_end = log.find('\n', at);
    if (line_end == std::string_view::npos) break;  // a line not yet whole ends what is read
    if (at == next_end) {
      if (std::strtoul(std::string(log.substr(at + end.size(), line_end - at - end.size())).c_str(), nullptr, 10) ==
          layout.size())
        rows = layout;
      layout.clear();
      next_end = log.find(end, line_end);
    } else {
      layout.push_back(log.substr(at, line_end - at));
    }
    at = std::min(log.find(row, line_end), next_end);
  }
  return rows;
}

// The rows of a menu as the program logged them when the menu's layout settled: label and
// rectangle in window points, from the opening at or after log offset `from`.
struct LoggedRow {
  std::string label;
  int x = 0, y = 0, w = 0, h = 0;
  bool enabled = true;
  bool submenu = false;  // the row opens a sub-menu
  bool visible = true;   // false: scrolled out of its level's view, behind its arrows
};
inline std::vector<LoggedRow> logged_rows(const std::string& log, const std::string& menu, std::size_t from = 0) {
  const std::string key = "brevanto_ui::menus: menu \"" + menu + "\" row";
  std::vector<LoggedRow> rows;
  for (const std::string_view line : logged_layout(log, key + " \"", key + "s: ", from)) {
    const std::size_t label_at = key.size() + 2;
    const std::size_t label_end = line.find("\" at ", label_at);
    if (label_end == std::string_view::npos) return {};
    LoggedRow r;
    r.label = std::string(line.substr(label_at, label_end - label_at));
    const auto place = interface_test::read_logged_rect(line.substr(label_end + 5));
    if (!place) return {};
    r.x = int((*place)[0]), r.y = int((*place)[1]), r.w = int((*place)[2]), r.h = int((*place)[3]);
    r.enabled = line.substr(label_end).find(" disabled") == std::string_view::npos;
    r.submenu = line.substr(label_end).find(" submenu") != std::string_view::npos;
    r.visible = line.substr(label_end).find(" hidden") == std::string_view::npos;
    rows.push_back(r);
  }
  return rows;
}

// A sub-menu level as the menu's settled layout drew it: the row that opens it and the
// level's own rows in order.
struct LoggedLevel {
  LoggedRow parent;
  std::vector<LoggedRow> rows;
};

// The level that the sub-menu row `parent` opens, in one logged layout (logged_rows): the
// log writes an open level's rows right after the row that opens it, beside it. Nothing
// while the level is not open.
inline std::optional<LoggedLevel> level_of(const std::vector<LoggedRow>& rows, std::string_view parent) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].label != parent) continue;
    LoggedLevel level{rows[i], {}};
    const int right = rows[i].x + rows[i].w;
    for (std::size_t j = i + 1; j < rows.size() && rows[j].x >= right; ++j)
      if (level.rows.empty() || rows[j].x == level.rows.front().x) level.rows.push_back(rows[j]);
    if (!level.rows.empty()) return level;
  }
  return std::nullopt;
}

// In the open menu `menu` (opened at log offset `from`) of the program's window `window`:
// rests the pointer on the sub-menu row `parent` and waits, ten seconds at most, for the
// layout the log writes once its level is open and holds the wanted row (`entry`: a label,
// or a row index from the level's top); then moves along the parent row into the level and
// down to that row, and clicks it. Every position comes from that one layout: the menu
// widens once its levels' arrows are laid out, so rows logged before it opened may stand
// elsewhere. The row clicked, or nothing with a failure recorded.
inline std::optional<LoggedRow> choose_in_level(UserSession& p, const std::string& window, const std::string& menu,
                                                std::size_t from, const LoggedRow& parent,
                                                const std::variant<std::string, std::size_t>& entry) {
  // In a session that logs its passes, each move waits for the pass that saw the pointer
  // there, so that the click comes in a later pass than the moves.
  const PointerMoves move{.p = p, .window = window,
                          .taken = p.log().find("brevanto::redraw: pass ") != std::string::npos};
  move(parent.x + 20, parent.y + parent.h / 2);
  std::optional<LoggedLevel> level;
  const LoggedRow* wanted = nullptr;
  const bool open = p.wait_until([&] {
    level = level_of(logged_rows(p.log(), menu, from), parent.label);
    wanted = nullptr;
    if (!level) return false;
    if (const auto* label = std::get_if<std::string>(&entry)) {
      for (const LoggedRow& r : level->rows)
        if (r.label == *label) wanted = &r;
    } else if (const std::size_t k = std::get<std::size_t>(entry); k < level->rows.size()) {
      wanted = &level->rows[k];
    }
    return wanted != nullptr;
  }, 10);
  if (!open) {
    ADD_FAILURE() << "the " << parent.label << " level did not open with the wanted row\n" << p.log().substr(from);
    return std::nullopt;
  }
  const LoggedRow row = *wanted;
  move(level->rows.front().x + 20, level->parent.y + level->parent.h / 2);
  move(row.x + 20, row.y + row.h / 2);
  const std::size_t clicked = p.log().size();
  p.click({"--window", window, "1"});
  EXPECT_TRUE(p.click_taken(clicked)) << "the click on " << row.label << " was not taken\n" << p.log().substr(clicked);
  return row;
}

// Whether the desktop's open dialog `dialog` (its decimal id) shows its OK button available:
// the button's label, in the dialog's bottom right corner, is drawn dark; an unavailable
// button's label is grey (GTK's Adwaita theme: about 50 against 148 at the darkest).
// Nothing when the window cannot be read.
inline std::optional<bool> open_dialog_ok_available(const std::string& display, const std::string& dialog) {
  struct Closer {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
  };
  struct Freer {
    void operator()(void* p) const { std::free(p); }
  };
  const std::unique_ptr<xcb_connection_t, Closer> conn(xcb_connect(display.c_str(), nullptr));
  if (!conn || xcb_connection_has_error(conn.get())) return std::nullopt;
  xcb_connection_t* c = conn.get();
  const auto w = static_cast<xcb_window_t>(std::stoul(dialog));
  const std::unique_ptr<xcb_get_geometry_reply_t, Freer> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  // The OK button's place: the last 92 pixels of the dialog's width less a 6-pixel margin,
  // 41 to 5 pixels above its bottom edge.
  constexpr int kW = 86, kH = 36;
  if (!g || g->width < 100 || g->height < 50) return std::nullopt;
  const std::unique_ptr<xcb_get_image_reply_t, Freer> image(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, std::int16_t(g->width - 92), std::int16_t(g->height - 41), kW, kH, ~0u),
      nullptr));
  // A 24-bit TrueColor window (the virtual X server's): 4 bytes a pixel, blue, green, red.
  if (!image || image->depth != 24 || xcb_get_image_data_length(image.get()) < kW * kH * 4) return std::nullopt;
  const std::uint8_t* px = xcb_get_image_data(image.get());
  int darkest = 255;
  for (int i = 0; i < kW * kH; ++i) darkest = std::min(darkest, (px[4 * i] + px[4 * i + 1] + px[4 * i + 2]) / 3);
  return darkest < 100;
}

// A stand-in for the desktop's file dialog in the folder `programs` (made here), for a
// session started with it as its stand-in tools: it answers every question with what the
// file `answer` holds when it is asked (a path, or nothing for a cancelled dialog).
inline void stand_in_file_dialog(const fs::path& programs, const fs::path& answer) {
  fs::create_directories(programs);
  std::ofstream(programs / "zenity") << "#!/bin/sh\ncat '" << answer.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
}

// What the display's PRIMARY selection holds (xclip), or nothing when no window owns it.
inline std::optional<std::string> primary_selection(const std::string& display) {
  const testing::ToolRun r = run_tool({"/usr/bin/xclip", "-o", "-selection", "primary"},
                                      {.errors = testing::ToolErrors::Discarded,
                                       .env = std::vector<std::string>{"DISPLAY=" + display}});
  if (r.status != 0) return std::nullopt;
  return r.out;
}

// Answers the desktop's open dialog (the real zenity, titled `title`: "Open" unless the
// program named its dialog) that the program asked for at log offset `from` with `path`:
// Ctrl+L shows the location field and Ctrl+A selects what it holds; the keys arrive in
// order, so the path replaces it. A second Ctrl+A selects
// the field's text, which the field then offers as the PRIMARY selection: the wait reads it
// there until the field shows the whole path. A chooser mapped but not yet taking keys
// loses them, and its field then shows something else: the path is typed again only then,
// and that is logged to the retry log as the outside program's lost input. The dialog looks
// the typed file up before it makes its OK button available, and Enter on an unavailable OK
// does nothing: so Enter waits until the dialog shows OK available (on a loaded machine that
// takes seconds after the last key), and is sent once. False with a failure recorded when no
// dialog came or it did not take the path.
inline bool type_into_open_dialog(UserSession& p, const fs::path& path, std::size_t from,
                                  const std::string& title = "Open") {
  const std::string name = "^" + title + "$";
  const std::optional<::Window> found = p.visible_window({"--name", name}, 60);
  if (!found) {
    ADD_FAILURE() << "no zenity window titled \"" << title << "\"\n" << p.log().substr(from);
    return false;
  }
  const std::string dialog = std::to_string(*found);
  const auto dialog_gone = [&] {
    const auto search = p.xdotool({"search", "--onlyvisible", "--name", name});
    return search.status != 0 || search.out.find(dialog) == std::string::npos;
  };
  std::optional<std::string> field;
  const auto shows_path = [&] { return (field = primary_selection(p.display())) == path.string(); };
  for (int typed = 1;; ++typed) {
    p.focus({"--sync", dialog});
    p.key({"--clearmodifiers", "ctrl+l", "ctrl+a"});
    p.type_text({"--delay", "15", path.string()});
    p.key({"--clearmodifiers", "ctrl+a"});
    if (p.poll_until([&] { return shows_path() || dialog_gone(); }, 20) && !dialog_gone()) break;
    if (dialog_gone()) {
      ADD_FAILURE() << "the dialog went before it showed the typed path";
      return false;
    }
    if (typed == 3) {
      ADD_FAILURE() << "the dialog's field does not show the typed path " << path << " but "
                    << (field ? "\"" + *field + "\"" : std::string("nothing"));
      return false;
    }
    testing::log_retry("zenity", "its field showed " + (field ? "\"" + *field + "\"" : std::string("nothing")) +
                                     " for the typed path: typed again");
  }
  if (!p.poll_until([&] { return open_dialog_ok_available(p.display(), dialog).value_or(true) || dialog_gone(); }, 20)) {
    ADD_FAILURE() << "the dialog's OK button did not become available for " << path;
    return false;
  }
  p.key({"--window", dialog, "Return"});
  if (!p.poll_until(dialog_gone, 20)) {
    ADD_FAILURE() << "the dialog did not take the typed path";
    return false;
  }
  return true;
}

// Types `query` into the command palette of the program's window `window`, opened at log
// offset `from`, once its field has the keyboard, and waits until the palette holds all of
// it (the palette's settled line, logged at debug level under "brevanto_ui::menus"): then
// Enter chooses the row the line names. False with a failure recorded.
inline bool type_in_palette(UserSession& p, const std::string& window, std::size_t from, const std::string& query) {
  if (!p.wait_log({"palette field focused query \"\""}, 15, from)) {
    ADD_FAILURE() << "the palette's field did not take the keyboard\n" << p.log().substr(from);
    return false;
  }
  from = p.log().size();
  p.type_text({"--delay", "30", "--window", window, query});
  if (!p.wait_log({"palette field focused query \"" + query + "\""}, 15, from)) {
    ADD_FAILURE() << "the palette does not hold " << query << "\n" << p.log().substr(from);
    return false;
  }
  return true;
}

// The window's WM_CLASS as (instance, class).
inline std::optional<std::pair<std::string, std::string>> window_class(const std::string& display, ::Window w) {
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
inline std::optional<Icon> window_icon(const std::string& display, ::Window w) {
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
// archive put together with Info-ZIP (the mimetype entry first and stored). The tools make
// them once per test process, in a folder of its own; each session gets copies of every file
// in its own folder (the archive's parts among them, as the tools left them), so that what
// one session does to them never reaches the next.
struct Fixtures {
  fs::path png, jpeg, ora, damaged;
  explicit Fixtures(const fs::path& dir)
      : png(dir / "sunrise.png"), jpeg(dir / "harbour.jpg"), ora(dir / "layers.ora"),
        damaged(dir / "damaged.png") {
    std::error_code ec;
    fs::copy(made_once(), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  }
  bool made() const {
    return fs::exists(png) && fs::exists(jpeg) && fs::exists(ora) && fs::exists(damaged);
  }

 private:
  static const fs::path& made_once() {
    static const fs::path dir = [] {
      const fs::path d = testing::process_temp_dir() / "session-fixtures";
      fs::create_directories(d);
      make(d);
      return d;
    }();
    return dir;
  }
  static void make(const fs::path& dir) {
    const fs::path png = dir / "sunrise.png", jpeg = dir / "harbour.jpg", ora = dir / "layers.ora",
                   damaged = dir / "damaged.png";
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
      BREVANTO_TOOL_MISSING() << "Xvfb, xdotool, ImageMagick, zip or rsvg-convert missing";
  }
  static inline testing::VirtualX* x_ = nullptr;
};

// A light pixel of a root-window capture (RGB rows `width` pixels wide): the menu text.
inline bool lit_at(const std::vector<std::uint8_t>& shot, int width, int x, int y) {
  const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
  return shot[i] > 120 && shot[i + 1] > 120 && shot[i + 2] > 120;
}
// Runs of lit columns (or rows) of a rectangle, split where at least `gap` are dark.
struct LitRun {
  int from, to;
};
inline std::vector<LitRun> lit_runs(const std::vector<std::uint8_t>& shot, int width, bool columns, int x_from, int x_to,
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

// The menu titles File … Help in the title band of a window at (x0, y0): the first ten runs
// of lit columns along the band after the brand mark (its 20-point square 10 points from
// the left edge; the document's title, centred in the band, lies further right, at least 16
// points after Help).
inline std::vector<LitRun> menu_title_runs(const std::vector<std::uint8_t>& shot, int width, int x0, int y0) {
  std::vector<LitRun> runs = lit_runs(shot, width, true, x0 + 32, x0 + 1000, y0 + 6, y0 + 26, 10);
  if (runs.size() > 10) runs.resize(10);
  return runs;
}

// The menu bar's ten titles, File to Help, found on the screen of `x` in the window standing
// at (x0, y0) with its frames `frames`: looked at again after each frame for `seconds` under
// the rule of the session's screen waits; fewer when they did not show.
inline std::vector<LitRun> title_band(const UserSession& p, FrameWatch& frames, const testing::VirtualX& x, int x0,
                                      int y0, double seconds = 10) {
  std::vector<LitRun> titles;
  std::vector<std::uint8_t> band;  // each poll's shot, in the storage of the last
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.1);
    if (x.capture_root(band)) titles = menu_title_runs(band, int(x.width()), x0, y0);
    return titles.size() == 10;
  }, seconds);
  return titles;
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

// Takes root-window shots of the session `p`'s display, after each frame drawn, for eight
// seconds under the rule of the session's waits (UserSession::poll_screen_until: stretched
// while a starved program or its frames still move on), until a place is found whose top row begins with the first
// `probe` pixels of `want` (a W x H picture of RGB values, row by row), every channel
// within `tol`; none when it never shows.
inline std::optional<FoundPicture> wait_until_shown(const UserSession& p, const testing::VirtualX& x,
                                                    const fs::path& /*home*/, int W, int H,
                                                    const std::vector<int>& want, int probe, int tol) {
  const int SW = int(x.width()), SH = int(x.height());
  FrameWatch frames(x.display(), FrameWatch::WholeScreen{});  // a new shot after each frame drawn
  std::optional<FoundPicture> found;
  std::vector<std::uint8_t> shot;  // each poll's shot, in the storage of the last
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (!x.capture_root(shot)) return false;
    const auto place = screen_scan::first_place(shot.data(), SW, SH, want.data(), W, H, probe, tol);
    if (!place) return false;
    found = FoundPicture{place->first, place->second, std::move(shot)};
    return true;
  }, 8);
  return found;
}

// The file read and imported as the program opens it (its name gives the format).
inline auto import_file(const fs::path& file) {
  const std::string bytes = read_file(file);
  return io::import(file.filename().string(),
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), {});
}

// The RGB values of an 8-bit RGBA buffer.
inline std::vector<int> rgb_of(const std::vector<std::uint8_t>& rgba) {
  std::vector<int> out;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c) out.push_back(int(rgba[i + c]));
  return out;
}

// An engine of the test's own on a copy of the opened document, its only layer active.
inline void open_in(Session& engine, const Document& opened) {
  engine.docs.push_back(DocState::create(Document(opened), std::nullopt));
  engine.active = 0;
  engine.docs[0].active_layer = opened.layers.back().id;
}

// A picture written by ImageMagick (`convert -size WxH <make…> <out_prefix><file>`) and read
// back as the program opens it (the file's name gives the format); a failed write is
// recorded, and the read then fails too.
inline auto import_made(const fs::path& file, int W, int H, const std::vector<std::string>& make,
                        const std::string& out_prefix = "PNG32:") {
  std::vector<std::string> args{"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H)};
  args.insert(args.end(), make.begin(), make.end());
  args.push_back(out_prefix + file.string());
  EXPECT_EQ(run_tool(args).status, 0) << "ImageMagick did not write " << file;
  return import_file(file);
}

// The program started in `home` as UserSession starts it (the arguments `args`, a picture
// there among them; the stand-in tools `programs`, the environment `env` added, the log
// filter `log`), as a user meets it: its window, the
// picture opened ("opened " logged) and found on the screen, where it shows `want` (a W x H
// picture of RGB values, row by row; wait_until_shown with its first 16 pixels, within 1).
struct ShownSession {
  std::unique_ptr<UserSession> p;
  std::optional<::Window> w;
  std::unique_ptr<FrameWatch> frames;  // the window's frames, from before the picture opened
  std::string id;                      // the window's id, for xdotool's --window
  std::optional<FoundPicture> at;  // the picture's place on the screen, and the shot that found it
  Document opened;                 // with open_in_home: the picture as the program opens it,
  std::vector<int> full;           // the compositor's render of it (RGB, row by row)
  Session engine;                  // and an engine of the test's own on it (open_in)
};
// Fills `s` (use inside ASSERT_NO_FATAL_FAILURE: a step that fails ends the session).
inline void start_shown(ShownSession& s, const testing::VirtualX& x, const fs::path& home,
                        const std::vector<std::string>& args, const fs::path& programs,
                        const std::vector<std::string>& env, const std::string& log, int W, int H,
                        const std::vector<int>& want) {
  s.p = std::make_unique<UserSession>(x, home, args, programs, env, log);
  ASSERT_TRUE(s.p->started());
  s.w = s.p->window();
  ASSERT_TRUE(s.w.has_value()) << read_file(s.p->stderr_path());
  s.frames = std::make_unique<FrameWatch>(s.p->display(), *s.w);
  s.id = std::to_string(*s.w);
  ASSERT_TRUE(s.p->wait_log({"opened "})) << s.p->log();
  s.at = wait_until_shown(*s.p, x, home, W, H, want, 16, 1);
  ASSERT_TRUE(s.at.has_value()) << "the document is not on the screen";
}
// Its parts under the names a session gives them, in one declaration:
// `auto [p, w, frames, before] = shown_parts(s);`.
struct ShownParts {
  UserSession& p;
  const std::optional<::Window>& w;
  FrameWatch& frames;
  const std::optional<FoundPicture>& at;
};
inline ShownParts shown_parts(ShownSession& s) { return {*s.p, s.w, *s.frames, s.at}; }

// The keys `keys` pressed one after another in the focused window, each given the frames it
// causes (FrameWatch::settle) before the next one comes: a tool chosen by its letters.
inline void keys_settled(const UserSession& p, FrameWatch& frames, std::initializer_list<const char*> keys,
                         std::source_location at = std::source_location::current()) {
  for (const char* k : keys) {
    p.key({k}, at);
    frames.settle();
  }
}

// The pointer moved to the screen point (x, y) and given the frames it causes, and the Brush
// chosen there with its keys: the Move Tool first, as B from the starting Brush would step
// on to the Pencil, then B.
inline void brush_at(const UserSession& p, FrameWatch& frames, int x, int y,
                     std::source_location at = std::source_location::current()) {
  p.move_to({std::to_string(x), std::to_string(y)}, at);
  frames.settle();
  keys_settled(p, frames, {"v", "b"}, at);
}

// The opening most sessions share: the picture `name` written by ImageMagick in `home`
// (import_made: `convert -size WxH <make…> <out_prefix>…`), read back as the program opens it,
// the compositor's render of it, and the program started there on it (start_shown, no stand-in
// tools, the log filter `log`) until the screen shows that render. Use inside
// ASSERT_NO_FATAL_FAILURE.
inline void open_in_home(ShownSession& s, const testing::VirtualX& x, const fs::path& home, const std::string& name,
                         int W, int H, const std::vector<std::string>& make, const std::string& log = "info",
                         const std::string& out_prefix = "PNG32:") {
  auto imported = import_made(home / name, W, H, make, out_prefix);
  ASSERT_TRUE(imported.has_value());
  s.opened = std::move(imported->document);
  const auto render = render_tiled(std::make_shared<const Document>(s.opened), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  s.full = rgb_of(render->to_rgba8().bytes);
  ASSERT_EQ(s.full.size(), std::size_t(W) * std::size_t(H) * 3);
  open_in(s.engine, s.opened);
  ASSERT_NO_FATAL_FAILURE(start_shown(s, x, home, {name}, {}, {}, log, W, H, s.full));
}
// Its parts, with the picture as opened, its render, the test's engine on it and the
// window's id: `auto [p, w, frames, before, opened, full, engine, id] = home_parts(s);`.
struct HomeParts {
  UserSession& p;
  const std::optional<::Window>& w;
  FrameWatch& frames;
  const std::optional<FoundPicture>& at;
  const Document& opened;
  const std::vector<int>& full;
  Session& engine;
  const std::string& id;
};
inline HomeParts home_parts(ShownSession& s) {
  return {*s.p, s.w, *s.frames, s.at, s.opened, s.full, s.engine, s.id};
}

// The opening of the brush sessions, filled by open_grey_with_brush: the home folder, the
// program shown there on a grey picture, and the point on the screen where the Brush was
// chosen. `auto& [home, shown, x0, y0] = opening;`.
struct BrushOpening {
  testing::TempDir home;
  ShownSession shown;
  int x0 = 0, y0 = 0;
};
// The grey picture "grey.png" (W x H, of the ImageMagick colour `grey`, "xc:#b0b0b0" say)
// opened as open_in_home opens it with the log filter `log`, and the Brush chosen by its
// keys with the pointer at (dx, dy) from the picture's corner. Use inside
// ASSERT_NO_FATAL_FAILURE.
inline void open_grey_with_brush(BrushOpening& s, const testing::VirtualX& x, int W, int H, const std::string& grey,
                                 const std::string& log, int dx, int dy,
                                 std::source_location at = std::source_location::current()) {
  ASSERT_NO_FATAL_FAILURE(open_in_home(s.shown, x, s.home.path, "grey.png", W, H, {grey, "-alpha", "on"}, log));
  ASSERT_TRUE(s.shown.at.has_value());
  s.x0 = s.shown.at->x + dx, s.y0 = s.shown.at->y + dy;
  brush_at(*s.shown.p, *s.shown.frames, s.x0, s.y0, at);
}

// Channel c of the shot's pixel (x, y).
inline int shot_px(const testing::VirtualX& x, const std::vector<std::uint8_t>& shot, int px, int py, int c) {
  return int(shot[(std::size_t(py) * std::size_t(x.width()) + std::size_t(px)) * 3 + std::size_t(c)]);
}

// The largest channel difference between the found picture and `want` over the pixels
// `judged` keeps (all of them without it). The screen's waits compare at every poll, and
// the tests compile at -O0: the loop reads through plain pointers, not a call per channel,
// and the comparison of every pixel runs optimised (screen_scan).
inline int worst_difference(const testing::VirtualX& x, const FoundPicture& f, int W, int H, const std::vector<int>& want,
                     const std::function<bool(int, int)>& judged = {}) {
  if (!judged) return screen_scan::worst_difference(f.shot.data(), int(x.width()), f.x, f.y, want.data(), W, H);
  int worst = 0;
  const std::uint8_t* const shot = f.shot.data();
  const int* const wanted = want.data();
  for (int y = 0; y < H; ++y)
    for (int x0 = 0; x0 < W; ++x0) {
      if (judged && !judged(x0, y)) continue;
      const std::uint8_t* s = shot + ((std::size_t(f.y + y) * std::size_t(x.width()) + std::size_t(f.x + x0)) * 3);
      const int* v = wanted + (std::size_t(y) * std::size_t(W) + std::size_t(x0)) * 3;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(s[c]) - v[c]));
    }
  return worst;
}

// RGB float values (0..1, three a pixel) taken by lcms2 from the ICC profile `icc` to sRGB,
// relative colorimetric with black-point compensation: the colours a managed canvas shows
// on the virtual display's sRGB monitor. Empty when lcms2 does not open the profile.
inline std::vector<float> srgb_from_profile(const std::vector<std::uint8_t>& icc, const std::vector<float>& rgb) {
  cmsHPROFILE src = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  if (src == nullptr) return {};
  cmsHPROFILE dst = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  return out;
}

// The cursor the X server shows, and the server's cursor-font pictures.
using testing::CursorView;
using testing::ShownCursor;

// The picture of an icon cursor as the interface renders it for the window system (on the
// headless GPU); nothing without one.
inline std::optional<ui::CursorPixels> icon_cursor_pixels(const interface::canvas::IconCursor& c) {
  auto runner = ui::FrameRunner::create({});
  if (!runner) return std::nullopt;
  (*runner)->frames(2, [&](ui::Ui& u) { interface::icons::cursor(u.ctx(), c.icon, {100, 100}, c.hot_spot, c.size); });
  return (*runner)->cursor_pixels();
}

// The tool cursor's picture of a shape at 1 pixel per point, as the window system gets it.
inline std::optional<ui::CursorPixels> tool_cursor_pixels(const interface::tool_cursor::Shape& shape) {
  const std::optional<interface::tool_cursor::Image> img = interface::tool_cursor::render(shape, 1.0f);
  if (!img) return std::nullopt;
  ui::CursorImage c;
  c.pixels = img->pixels;
  c.width = img->width;
  c.height = img->height;
  c.hot_x = img->hot_x;
  c.hot_y = img->hot_y;
  return ui::premultiplied_cursor(c);
}

// Whether the X server shows that picture: its size and hot spot, and every pixel
// (premultiplied ARGB) within 2 of it, with lit pixels; `why` says what differed.
inline bool shows_picture(const ShownCursor& c, const ui::CursorPixels& want, std::string* why = nullptr) {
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

namespace program_tabs_e2e {

// The document tabs as the program last logged them whole after log offset `from` (a
// line a tab, then "document tabs rows: N"): by document index, the name and the rectangle
// in window points.
struct LoggedTab {
  std::string name;
  float left = 0, right = 0, top = 0, bottom = 0;
  std::pair<float, float> centre() const { return {(left + right) / 2.0f, (top + bottom) / 2.0f}; }
};
inline std::map<std::size_t, LoggedTab> logged_tabs(const std::string& log, std::size_t from) {
  std::map<std::size_t, LoggedTab> tabs;
  const std::string key = "brevanto_ui::document_area: tab ";
  for (const std::string_view line :
       logged_layout(log, key, "brevanto_ui::document_area: document tabs rows: ", from)) {
    const std::string text(line.substr(key.size()));
    char* end = nullptr;
    const unsigned long doc = std::strtoul(text.c_str(), &end, 10);
    const std::size_t name_at = std::size_t(end - text.c_str()) + 2;
    const std::size_t name_end = text.find("\" at ", name_at);
    if (name_end == std::string::npos) return {};
    LoggedTab t;
    t.name = text.substr(name_at, name_end - name_at);
    const auto r = interface_test::read_logged_rect(std::string_view(text).substr(name_end + 5));
    if (!r) return {};
    t.left = (*r)[0];
    t.top = (*r)[1];
    t.right = t.left + (*r)[2];
    t.bottom = t.top + (*r)[3];
    tabs[doc] = t;
  }
  return tabs;
}

}  // namespace program_tabs_e2e

// The preferences file chooses the theme the window is drawn in, and its remembered tool
// options are restored; an entry that does not read back and a value that is not an object
// are named in the log, and the program still starts.
// Autosave while nobody touches the window: an edited document gets its crash-recovery
// copy at the interval although no input arrives (the window wakes itself at the due
// time); a run killed after that leaves the copy, and the next start reopens it as an
// unsaved document, logged as recovered. The entry stays until the document is saved or
// closed.
inline std::vector<fs::path> recovery_sidecars(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json") out.push_back(it->path());
  return out;
}

// A drag in a zigzag: the button pressed at (x0, y0) in screen pixels, `moves` moves
// `step` pixels right each, up and down by `rise` in turn, the release, and the pointer
// off the canvas. Each input gets the frames it causes (`pause`) before the next one comes.
template <class Pause>
void zigzag_drag(const UserSession& p, int x0, int y0, int moves, int step, int rise, Pause&& pause) {
  p.move_to({std::to_string(x0), std::to_string(y0)});
  pause();
  p.press({"1"});
  pause();
  for (int i = 1; i <= moves; ++i) {
    p.move_to({std::to_string(x0 + step * i), std::to_string(y0 + (i % 2 == 0 ? 0 : rise))});
    pause();
  }
  p.release({"1"});
  pause();
  p.move_to({std::to_string(x0 + 400), std::to_string(y0 + 300)});
}

// The Brush tool's drag rig: zigzag_drag's six moves 25 pixels apart and 40 high.
inline void brush_drag(UserSession& p, int x0, int y0) {
  const std::optional<::Window> w = p.window();
  if (!w) return;
  FrameWatch frames(p.display(), *w);
  zigzag_drag(p, x0, y0, 6, 25, 40, [&] { frames.settle(); });
}

constexpr std::string_view kStrokeRuns = "stroke runs paint.stroke ";

// The parameters of every stroke of the command `id` the program logged, in order.
inline std::vector<json::Value> logged_strokes(const std::string& log, std::string_view id) {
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
inline std::vector<json::Value> logged_strokes(const std::string& log) { return logged_strokes(log, "paint.stroke"); }

// The RGB bytes of the compositor's render of the engine's document.
inline std::vector<int> rendered(const Session& engine, int W, int H) {
  const auto render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
}

// The largest difference between the screen's picture at `at` and `want`, looked at again
// until it is within 1, for eight seconds under the rule of the session `p`'s screen waits
// (UserSession::poll_screen_until).
inline int worst_on_screen(const UserSession& p, const testing::VirtualX& x, const fs::path& /*home*/,
                           const FoundPicture& at, int W, int H, const std::vector<int>& want) {
  int worst = 255;
  FrameWatch frames(x.display(), FrameWatch::WholeScreen{});  // a new shot after each frame drawn
  FoundPicture shown{at.x, at.y, {}};  // each poll's shot, in the storage of the last
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (x.capture_root(shown.shot)) worst = worst_difference(x, shown, W, H, want);
    return worst <= 1;
  }, 8);
  return worst;
}

// Where the screen shows `want` (W x H) within 1, and the largest difference there: after
// each frame drawn the picture is found on a new shot by its first row's first pixels and
// compared whole there, so that a picture that moves after it first shows (a view fitted
// anew to a document whose size changed) is followed to its new place within the one wait,
// for 24 seconds under the rule of the session's screen waits (UserSession::poll_screen_until).
// Where it still differs, for the failure's message: how many pixels are off by more than
// 1 and the box around them, in the picture's own pixels.
struct ShownWhole {
  std::optional<FoundPicture> at;
  int worst = 255;
  std::string off;
};
inline ShownWhole shown_whole(const UserSession& p, const testing::VirtualX& x, const fs::path& home, int W, int H,
                              const std::vector<int>& want) {
  ShownWhole out;
  const int SW = int(x.width()), SH = int(x.height());
  FrameWatch frames(x.display(), FrameWatch::WholeScreen{});  // a new shot after each frame drawn
  FoundPicture shown{0, 0, {}};  // each poll's shot, in the storage of the last
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (!x.capture_root(shown.shot)) return false;
    const auto place = screen_scan::first_place(shown.shot.data(), SW, SH, want.data(), W, H, 16, 1);
    if (!place) return false;
    shown.x = place->first, shown.y = place->second;
    out.at = FoundPicture{shown.x, shown.y, {}};
    out.worst = worst_difference(x, shown, W, H, want);
    return out.worst <= 1;
  }, 24);
  if (out.at) out.at->shot = std::move(shown.shot);
  if (out.at && out.worst > 1)
    if (const auto shot = x.capture_root(home)) {
      int n = 0, x0 = W, y0 = H, x1 = -1, y1 = -1;
      for (int y = 0; y < H; ++y)
        for (int px = 0; px < W; ++px) {
          int d = 0;
          for (int c = 0; c < 3; ++c)
            d = std::max(d, std::abs(shot_px(x, *shot, out.at->x + px, out.at->y + y, c) -
                                     want[(std::size_t(y) * std::size_t(W) + std::size_t(px)) * 3 + std::size_t(c)]));
          if (d <= 1) continue;
          ++n;
          x0 = std::min(x0, px), y0 = std::min(y0, y), x1 = std::max(x1, px), y1 = std::max(y1, y);
        }
      out.off = std::to_string(n) + " pixels off by more than 1 at the picture's " + std::to_string(x0) + "," +
                std::to_string(y0) + " " + std::to_string(x1 - x0 + 1) + "x" + std::to_string(y1 - y0 + 1) +
                ", the picture at " + std::to_string(out.at->x) + "," + std::to_string(out.at->y);
    }
  return out;
}

// The rectangle (x, y, width, height in window points) of the options bar's percent field
// or button `label`, as the bar logged its fields last.
inline std::optional<std::array<int, 4>> options_bar_field(const std::string& log, std::string_view label) {
  const std::size_t line = log.rfind("options bar fields:");
  if (line == std::string::npos) return std::nullopt;
  const std::size_t at = log.find("[" + std::string(label) + " ", line);
  if (at == std::string::npos || at > log.find('\n', line)) return std::nullopt;
  std::array<int, 4> r{};
  if (std::sscanf(log.c_str() + at + label.size() + 2, "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4) return std::nullopt;
  return r;
}

namespace program_filter_e2e {

// The document rectangle on the screen: where the first 16 pixels of the reference's first
// row appear (within 1/255). Both this and worst_difference run at every poll of a wait
// on the screen: through the optimised scans (screen_scan), the tests compiling at -O0.
inline std::optional<std::pair<int, int>> find_on_screen(const std::vector<std::uint8_t>& shot, int sw, int sh,
                                                  const std::vector<std::uint8_t>& ref, int w, int h) {
  return screen_scan::first_place(shot.data(), sw, sh, ref.data(), w, h, 16, 1);
}

// The largest difference between the document rectangle at `at` and the reference.
inline int worst_difference(const std::vector<std::uint8_t>& shot, int sw, std::pair<int, int> at,
                     const std::vector<std::uint8_t>& ref, int w, int h) {
  return screen_scan::worst_difference(shot.data(), sw, at.first, at.second, ref.data(), w, h);
}

// The worst channel difference between the picture at `at` on the screen of `x` and `want`
// (W x H, RGBA), looked at again after each frame `frames` sees until it is within `tol`, for
// `seconds` under the rule of the session's screen waits (UserSession::poll_screen_until).
inline int canvas_worst(const UserSession& p, FrameWatch& frames, const testing::VirtualX& x,
                        std::pair<int, int> at, const std::vector<std::uint8_t>& want, int W, int H, int tol = 1,
                        double seconds = 12) {
  int worst = 255;
  std::vector<std::uint8_t> shot;  // each poll's shot, in the storage of the last
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (x.capture_root(shot)) worst = worst_difference(shot, int(x.width()), at, want, W, H);
    return worst <= tol;
  }, seconds);
  return worst;
}

// The dialog host logged a stack holding a dialog titled `title` at or after `from`.
inline bool form_shown(const std::string& log, std::size_t from, const std::string& title) {
  for (std::size_t at = log.find("dialog stack:", from); at != std::string::npos; at = log.find("dialog stack:", at + 1))
    if (log.substr(at, log.find('\n', at) - at).find("\"" + title + "\"") != std::string::npos) return true;
  return false;
}

// The dialog host logged at or after `from` that a stack whose top dialog is titled `title`
// has settled: two passes in a row drew it alike, so its first pass (which gives the first
// field the keyboard) is over and a key sent now reaches it.
inline bool form_settled(const std::string& log, std::size_t from, const std::string& title) {
  const std::string key = "dialogs settled:";
  for (std::size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const std::size_t top = line.rfind(" [");
    if (top != std::string::npos && line.find("\"" + title + "\"", top) != std::string::npos) return true;
  }
  return false;
}

// The screen rectangle of the dialog titled `title` in the last dialog stack the host logged
// at or after `from` (window origin x0, y0). The host logs the stack when a form is measured
// and again when it stands in its place, so a test that compares pixels beside a form reads
// it again on each look.
inline std::optional<std::array<int, 4>> logged_form_box(const std::string& log, std::size_t from,
                                                         const std::string& title, int x0, int y0) {
  const std::size_t line = log.rfind("dialog stack:");
  if (line == std::string::npos || line < from) return std::nullopt;
  const std::string quoted = "\"" + title + "\" ";
  const std::size_t at_title = log.find(quoted, line);
  int x = 0, y = 0, rw = 0, rh = 0;
  if (at_title == std::string::npos || at_title > log.find('\n', line) ||
      std::sscanf(log.c_str() + at_title + quoted.size(), "%d,%d %dx%d", &x, &y, &rw, &rh) != 4)
    return std::nullopt;
  return std::array<int, 4>{x0 + x, y0 + y, rw, rh};
}

// The largest difference between the document rectangle at `at` and the reference over the
// pixels that lie outside the screen rectangle `box` (a dialog, widened by the 4 pixels of
// its shadow), and how many pixels were compared.
inline std::pair<int, std::size_t> worst_beside(const std::vector<std::uint8_t>& shot, int sw, std::pair<int, int> at,
                                                const std::vector<std::uint8_t>& ref, int w, int h,
                                                const std::array<int, 4>& box) {
  int worst = 0;
  std::size_t compared = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = at.first + x, sy = at.second + y;
      if (sx >= box[0] - 4 && sx < box[0] + box[2] + 4 && sy >= box[1] - 4 && sy < box[1] + box[3] + 4) continue;
      ++compared;
      for (int c = 0; c < 3; ++c) {
        const int v = int(shot[(std::size_t(sy) * std::size_t(sw) + std::size_t(sx)) * 3 + std::size_t(c)]);
        worst = std::max(worst, std::abs(v - int(ref[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)])));
      }
    }
  return {worst, compared};
}

// RGBA8 pixels as they show under the dialog host's backdrop (black at alpha 100 of 255).
inline std::vector<std::uint8_t> dimmed_by_backdrop(std::vector<std::uint8_t> px) {
  for (std::size_t i = 0; i < px.size(); ++i)
    if (i % 4 != 3) px[i] = std::uint8_t(std::lround(double(px[i]) * 155.0 / 255.0));
  return px;
}

// The opening most sessions share, as a user meets it: a picture written by ImageMagick
// (`convert -size WxH <make…> <out>`), the compositor's render of it as the program opens it,
// the program started on it with the log filter `log`, its window, the first frame drawn
// and the picture found on the screen (shown at 100 %).
struct OpenedPicture {
  int W = 0, H = 0;
  fs::path file;
  std::unique_ptr<Session> engine;   // an engine session holding the picture as opened
  std::vector<std::uint8_t> before;  // its render: RGBA, row by row
  std::unique_ptr<UserSession> p;
  std::string id;                         // the window's id, for xdotool's --window
  ::Window window = 0;                    // the window itself
  std::unique_ptr<FrameWatch> frames;     // the window's frames
  std::optional<std::pair<int, int>> at;  // the picture's top-left pixel on the screen
  int x0 = 0, y0 = 0;                     // the window's place on the screen
  int SW = 0, SH = 0;                     // the screen's size
};

// ImageMagick's arguments for an opaque, seeded noise picture (the same on every run).
inline std::vector<std::string> noise(const std::string& seed) {
  return {"xc:", "-seed", seed, "+noise", "Random", "-alpha", "off"};
}

inline void start_on_picture(OpenedPicture& o, const testing::VirtualX& x, const fs::path& home,
                             const std::string& name, const std::string& log, const std::vector<std::string>& env = {},
                             bool pointer_away = true);

// Fills `o` (use inside ASSERT_NO_FATAL_FAILURE: a step that fails ends the session).
// `out_prefix` is ImageMagick's output format ("PNG32:"); with `pointer_away` the pointer
// moves to the screen's corner before the picture is looked for.
inline void open_picture(OpenedPicture& o, const testing::VirtualX& x, const fs::path& dir, int W, int H,
                         const std::vector<std::string>& make, const std::string& name, const std::string& log,
                         const std::string& out_prefix = "PNG32:", bool pointer_away = true) {
  o.W = W, o.H = H;
  o.file = dir / name;
  std::vector<std::string> args{"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H)};
  args.insert(args.end(), make.begin(), make.end());
  args.push_back(out_prefix + o.file.string());
  ASSERT_EQ(run_tool(args).status, 0);
  auto imported = import_file(o.file);
  ASSERT_TRUE(imported.has_value());
  o.engine = std::make_unique<Session>();
  o.engine->add_document(std::move(imported->document));
  auto render = render_tiled(o.engine->active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  o.before = render->to_rgba8().bytes;

  ASSERT_NO_FATAL_FAILURE(start_on_picture(o, x, dir, name, log, {}, pointer_away));
}

// The second half of that opening, for a picture `o.before` (W x H, RGBA) that the caller made
// itself and left as the file `name` in `home`: the program started there on it with the log
// filter `log` and the environment `env` added, its window, the first frame drawn and the
// picture found on the screen (`o.engine` is left as it was).
inline void start_on_picture(OpenedPicture& o, const testing::VirtualX& x, const fs::path& home,
                             const std::string& name, const std::string& log, const std::vector<std::string>& env,
                             bool pointer_away) {
  o.file = home / name;
  o.p = std::make_unique<UserSession>(x, home, std::vector<std::string>{name}, fs::path{}, env, log);
  ASSERT_TRUE(o.p->started());
  const std::optional<::Window> w = o.p->window();
  ASSERT_TRUE(w.has_value()) << read_file(o.p->stderr_path());
  o.frames = std::make_unique<FrameWatch>(o.p->display(), *w);
  ASSERT_TRUE(o.p->wait_log({"opened ", "first frame drawn "})) << o.p->log();
  o.id = std::to_string(*w);
  o.window = *w;
  o.SW = int(x.width()), o.SH = int(x.height());
  if (pointer_away) o.p->move_to({"0", "0"});
  // Under the rule of the screen's waits: each frame that reaches the screen is the
  // program's progress, and a pass counts towards the wait's end only once shown.
  (void)o.p->poll_screen_until(*o.frames, [&] {
    o.frames->settle(0.25);
    if (const auto shot = x.capture_root(home)) o.at = find_on_screen(*shot, o.SW, o.SH, o.before, o.W, o.H);
    return o.at.has_value();
  }, 8);
  ASSERT_TRUE(o.at.has_value()) << "the document is not on the screen";
  const WindowGeometry geometry = o.p->geometry(o.id);
  o.x0 = geometry.x, o.y0 = geometry.y;
}

// An opened picture's parts under the names the sessions give them, taken in one
// declaration: `auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w] = parts_of(o);`.
struct OpenedParts {
  Session& engine;
  UserSession& p;
  FrameWatch& frames;
  const std::string& id;
  const std::vector<std::uint8_t>& before;
  const std::optional<std::pair<int, int>>& at;
  int x0, y0, SW, SH;
  std::optional<::Window> w;
};
inline OpenedParts parts_of(OpenedPicture& o) {
  return {*o.engine, *o.p, *o.frames, o.id, o.before, o.at, o.x0, o.y0, o.SW, o.SH, o.window};
}

// The same with the pointer moved as a user moves it in the window (PointerMoves: after each
// move the frames it draws, a tenth of a second at most when it draws none) and the
// picture's size: `auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w, move, W, H] =
// moving_parts_of(o);`.
struct MovingParts {
  Session& engine;
  UserSession& p;
  FrameWatch& frames;
  const std::string& id;
  const std::vector<std::uint8_t>& before;
  const std::optional<std::pair<int, int>>& at;
  int x0, y0, SW, SH;
  std::optional<::Window> w;
  PointerMoves move;
  int W, H;
};
inline MovingParts moving_parts_of(OpenedPicture& o) {
  return {*o.engine, *o.p, *o.frames, o.id, o.before, o.at, o.x0, o.y0, o.SW, o.SH, o.window,
          PointerMoves{.p = *o.p, .window = o.id, .frames = o.frames.get(), .longest = 0.1}, o.W, o.H};
}

// The parts of a picture the program was started on (start_on_picture), without the engine.
struct StartedParts {
  UserSession& p;
  FrameWatch& frames;
  const std::string& id;
  const std::optional<std::pair<int, int>>& at;
  int x0, y0, SW, SH;
  std::optional<::Window> w;
};
inline StartedParts started_parts(OpenedPicture& o) {
  return {*o.p, *o.frames, o.id, o.at, o.x0, o.y0, o.SW, o.SH, o.window};
}

// The RGB pixels of the w x h rectangle at (x, y) of a root-window shot `shot` of a screen
// `sw` pixels wide, row by row.
inline std::vector<std::uint8_t> shot_rect(const std::vector<std::uint8_t>& shot, int sw, int x, int y, int w, int h) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)) * 3);
  for (int py = y; py < y + h; ++py)
    for (int px = x; px < x + w; ++px)
      for (int c = 0; c < 3; ++c) out.push_back(shot[(std::size_t(py) * std::size_t(sw) + std::size_t(px)) * 3 + std::size_t(c)]);
  return out;
}

// The largest difference between the document rectangle at `at` and the RGBA reference
// `ref` (w x h) over the pixels where the reference is opaque: where a filter pulled the
// image in from the edge, or a warp left part of the layer empty, the canvas shows its
// transparency checkerboard, which the reference does not hold.
inline int worst_opaque_difference(const std::vector<std::uint8_t>& shot, int sw, std::pair<int, int> at,
                                   const std::vector<std::uint8_t>& ref, int w, int h) {
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t r = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
      if (ref[r + 3] != 255) continue;
      for (int c = 0; c < 3; ++c) {
        const int v = int(shot[(std::size_t(at.second + y) * std::size_t(sw) + std::size_t(at.first + x)) * 3 + std::size_t(c)]);
        worst = std::max(worst, std::abs(v - int(ref[r + std::size_t(c)])));
      }
    }
  return worst;
}

// In the window `id` of the session `p`, standing at (x0, y0) on the screen of `x` with its
// frames `frames`: opens the menu under title `title` (0 File … 9 Help) with the mouse and
// clicks its row `label`, the pointer moved by `move`; false when the title band or the row
// is not found.
inline bool choose_menu_row(UserSession& p, FrameWatch& frames, const testing::VirtualX& x, const fs::path& dir,
                            const PointerMoves& move, const std::string& id, int x0, int y0, std::size_t title,
                            const std::string& menu, const std::string& label) {
  std::vector<LitRun> titles;
  (void)p.poll_until([&] {
    frames.settle(0.1);
    if (const auto band = x.capture_root(dir)) titles = menu_title_runs(*band, int(x.width()), x0, y0);
    return titles.size() == 10;
  }, 10);
  if (titles.size() != 10) return false;
  const std::size_t from = p.log().size();
  move((titles[title].from + titles[title].to) / 2 - x0, 16);
  p.click({"--window", id, "1"});
  std::optional<LoggedRow> row;
  const bool listed = p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), menu, from))
      if (r.label == label) row = r;
    return row.has_value();
  }, 10);
  if (!listed) return false;
  move(row->x + 20, row->y + row->h / 2);
  p.click({"--window", id, "1"});
  return true;
}

// The same in the window of an opened picture.
inline bool choose_menu_row(const OpenedPicture& o, const testing::VirtualX& x, const fs::path& dir,
                            const PointerMoves& move, std::size_t title, const std::string& menu,
                            const std::string& label) {
  return choose_menu_row(*o.p, *o.frames, x, dir, move, o.id, o.x0, o.y0, title, menu, label);
}

}  // namespace program_filter_e2e

namespace program_session_dialogs {

// A dialog of the stack as the host logged it (window points).
struct LoggedDialog {
  std::uint64_t id = 0;
  std::string kind, title;
  int x = 0, y = 0, w = 0, h = 0;
};
// The last "dialog stack:" line of the log from `from` on: none when there is none yet.
inline std::optional<std::vector<LoggedDialog>> logged_stack(const std::string& log, std::size_t from = 0) {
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

namespace program_session_prefs {

// The rectangle of a preference row as the Preferences page logged it (window points),
// from the last "preference rows:" line at or after log offset `from`.
inline std::optional<std::array<int, 4>> logged_pref_row(const std::string& log, const std::string& path, std::size_t from) {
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

// The row's rectangle once the page's rows have come to rest: their last line followed by a
// whole pass without a new one (UserSession::settled; the rows move while a typed search
// is still being taken in, on a loaded machine for seconds). None when they do not settle
// within 18 seconds. The session runs with "brevanto::redraw=debug".
inline std::optional<std::array<int, 4>> settled_pref_row(const UserSession& p, const std::string& path) {
  if (!p.settled(0, "preference rows:", 18)) return std::nullopt;
  return logged_pref_row(p.log(), path, 0);
}

}  // namespace program_session_prefs

namespace program_doc_window_e2e {

// Every place of the shot where the picture's first row begins (its first `probe` pixels,
// each channel within `tol`).
inline std::vector<std::pair<int, int>> places_of(const std::vector<std::uint8_t>& shot, int SW, int SH,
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

namespace program_edit_e2e {

// The document's render laid over the canvas checkerboard (8-pixel squares of white and
// 0.8 grey from the picture's corner), as RGB values row by row.
inline std::vector<int> over_checkerboard(const Document& doc, int W, int H) {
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

// Waits until the menu `menu` has logged a row labelled `label` since log offset `from`
// (the click that opened it) and returns it; none, with a failure recorded that holds the
// log since `from`, when it does not come.
inline std::optional<LoggedRow> wait_menu_row(const UserSession& p, const std::string& menu, std::size_t from,
                                              std::string_view label, double seconds = 10) {
  std::optional<LoggedRow> found;
  const bool shown = p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), menu, from))
      if (r.label == label) found = r;
    return found.has_value();
  }, seconds);
  EXPECT_TRUE(shown) << "no row " << label << " in the " << menu << " menu\n" << p.log().substr(from);
  return found;
}

namespace program_channel_e2e {

// What the canvas shows of the engine's active document as RGBA8: the interface's channel
// view when the view is not the plain composite, else the compositor's render converted to
// the monitor profile in use (sRGB under Xvfb) by the document's display conversion.
inline std::vector<std::uint8_t> shown_by(const Session& s, int W, int H) {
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
  // A linear document is shown sRGB-encoded before any conversion to the monitor.
  std::vector<std::uint8_t> base = display && *display && ((*display)->transform || (*display)->srgb_encoded)
                                       ? (*display)->to_rgba8(*render)
                                       : render->to_rgba8().bytes;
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
  std::unique_ptr<FrameWatch> frames;  // the window's frames, from start() on
  std::vector<std::uint8_t> shot;      // every poll's shot, in the storage of the last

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
    frames = std::make_unique<FrameWatch>(p.display(), w);
    SW = int(x.width()), SH = int(x.height());
    p.move_to({"0", "0"});
    std::optional<std::pair<int, int>> found;
    (void)p.poll_screen_until(*frames, [&] {
      frames->settle(0.25);
      if (x.capture_root(shot)) found = program_filter_e2e::find_on_screen(shot, SW, SH, first, W, H);
      return found.has_value();
    }, 8);
    if (!found) {
      ADD_FAILURE() << "the document is not on the screen";
      return false;
    }
    at = *found;
    const WindowGeometry geometry = p.geometry(id);
    x0 = geometry.x, y0 = geometry.y;
    (void)p.poll_screen_until(*frames, [&] {
      frames->settle(0.1);
      if (x.capture_root(shot)) titles = menu_title_runs(shot, SW, x0, y0);
      return titles.size() == 10;
    }, 10);
    if (titles.size() != 10) {
      ADD_FAILURE() << "the title band holds File to Help";
      return false;
    }
    return true;
  }
  // Moves the pointer and waits for the frame the move causes (a row lit under it), at most
  // `pause_ms`: a move that changes nothing draws nothing.
  void move(int px, int py, int pause_ms) {
    const auto input = [&] {
      p.move_to({"--window", id, std::to_string(px), std::to_string(py)});
    };
    if (frames) (void)frames->after(input, pause_ms / 1000.0);
    else input();
  }
  // Clicks the menu title `title` (0 File … 9 Help); the log offset from which the menu's
  // rows are read. In a session that logs its passes ("brevanto::redraw=debug") the click
  // comes only once a pass has seen the pointer on the title, and the rows are waited for
  // only once a pass took the click's release and the pass after it has ended: on a loaded
  // machine a press sent with the move, or while a menu chosen before is still closing,
  // reaches a menu bar that does not open the menu. A session that logs no passes waits
  // for the frames the move draws instead.
  std::size_t open_title(std::size_t title) {
    const int tx = (titles[title].from + titles[title].to) / 2 - x0, ty = 16;
    const bool passes = p.log().find("brevanto::redraw: pass ") != std::string::npos;
    if (passes) (void)PointerMoves{.p = p, .window = id, .taken = true}(tx, ty);
    else move(tx, ty, 100);
    const std::size_t from = p.log().size();
    p.click({"--window", id, "1"});
    if (passes)
      EXPECT_TRUE(p.click_taken(from)) << "the click on the menu title " << title << " was not taken\n" << p.log().substr(from);
    return from;
  }
  // Opens a menu (the Image menu unless told) and clicks `label`, or with `level` the entry
  // that many rows down the sub-menu `label` opens. False with a failure recorded when a
  // row is not found.
  bool choose(std::string_view label, std::optional<int> level = std::nullopt, const std::string& menu = "Image",
              std::size_t title = 2) {
    const std::size_t from = open_title(title);
    std::vector<LoggedRow> rows;
    if (!p.wait_until([&] { return named(rows = logged_rows(p.log(), menu, from), label) != nullptr; }, 10)) {
      ADD_FAILURE() << "no row " << label << " in the " << menu << " menu\n" << p.log().substr(from);
      return false;
    }
    const LoggedRow row = *named(rows, label);
    if (!level) {
      if (p.log().find("brevanto::redraw: pass ") != std::string::npos)
        (void)PointerMoves{.p = p, .window = id, .taken = true}(row.x + 20, row.y + row.h / 2);
      else
        move(row.x + 20, row.y + row.h / 2, 300);
      const std::size_t clicked = p.log().size();
      p.click({"--window", id, "1"});
      EXPECT_TRUE(p.click_taken(clicked)) << "the click on " << label << " was not taken\n" << p.log().substr(clicked);
      return true;
    }
    return choose_in_level(p, id, menu, from, row, std::size_t(*level)).has_value();
  }
  // Opens the menu under title `title` and clicks `entry` in the level its row `row_label`
  // opens. False with a failure recorded when a row is not found.
  bool choose_entry(const std::string& menu, std::size_t title, std::string_view row_label, const std::string& entry) {
    const std::size_t from = open_title(title);
    std::vector<LoggedRow> rows;
    if (!p.wait_until([&] { return named(rows = logged_rows(p.log(), menu, from), row_label) != nullptr; }, 10)) {
      ADD_FAILURE() << "no row " << row_label << " in the " << menu << " menu\n" << p.log().substr(from);
      return false;
    }
    return choose_in_level(p, id, menu, from, *named(rows, row_label), entry).has_value();
  }
  // Edit › Transform › Warp chosen with the mouse, then one wheel step down on the options
  // bar's Warp style list. False with a failure recorded when a row or the list is not found.
  bool warp_style_step() {
    const std::size_t from = p.log().size();
    if (!choose_entry("Edit", 1, "Transform", "Warp")) return false;
    std::optional<std::array<int, 4>> style;
    if (!p.wait_until([&] { return (style = options_bar_field(p.log().substr(from), "Warp style")).has_value(); }, 10)) {
      ADD_FAILURE() << "the options bar shows no warp style list\n" << p.log().substr(from);
      return false;
    }
    move((*style)[0] + (*style)[2] / 2, (*style)[1] + (*style)[3] / 2, 200);
    p.click({"5"});  // button 5: the wheel turned one step down
    frames->settle(0.2);
    return true;
  }
  // A key pressed with the pointer out of the way.
  void key(const char* k) {
    p.move_to({"0", "0"});
    p.key({"--window", id, k});
  }
  // The worst channel difference between the canvas and `want` once it settles (up to ten
  // seconds while it differs by more than `tol`).
  int shows(const std::vector<std::uint8_t>& want, int tol) {
    int worst = 255;
    (void)p.poll_screen_until(*frames, [&] {
      frames->settle(0.25);
      if (x.capture_root(shot)) worst = program_filter_e2e::worst_difference(shot, SW, at, want, W, H);
      return worst <= tol;
    }, 8);
    return worst;
  }
  // The worst channel difference between the canvas and `want` once it differs by more
  // than `tol` (looked at up to eight seconds for the change): the wait for a picture that
  // must change ends on the change, where a wait for `want` would run to its end.
  int differs(const std::vector<std::uint8_t>& want, int tol) {
    int worst = 0;
    (void)p.poll_screen_until(*frames, [&] {
      frames->settle(0.25);
      if (x.capture_root(shot)) worst = program_filter_e2e::worst_difference(shot, SW, at, want, W, H);
      return worst > tol;
    }, 8);
    return worst;
  }
};

// The program started in `dir` as UserSession starts it (`args`, `programs`, `env`, `log`),
// its window, its first frame drawn, and its Image menu run started on the
// picture `first` (W x H, RGBA) found on the screen.
struct MenuSession {
  std::unique_ptr<UserSession> p;
  std::optional<::Window> w;
  std::unique_ptr<ImageMenuRun> run;
};
// Fills `s` (use inside ASSERT_NO_FATAL_FAILURE: a step that fails ends the session).
inline void start_menu_run(MenuSession& s, testing::VirtualX& x, const fs::path& dir,
                           const std::vector<std::string>& args, const fs::path& programs,
                           const std::vector<std::string>& env, const std::string& log, int W, int H,
                           const std::vector<std::uint8_t>& first) {
  s.p = std::make_unique<UserSession>(x, dir, args, programs, env, log);
  ASSERT_TRUE(s.p->started());
  s.w = s.p->window();
  ASSERT_TRUE(s.w.has_value()) << read_file(s.p->stderr_path());
  ASSERT_TRUE(s.p->wait_log({"opened ", "first frame drawn "})) << s.p->log();
  s.run = std::make_unique<ImageMenuRun>(x, dir, *s.p, W, H);
  ASSERT_TRUE(s.run->start(*s.w, first));
}
// Its parts under the names the sessions give them, the window's id for xdotool's --window
// among them: `auto [p, w, run, id] = menu_parts(s);`.
struct MenuParts {
  UserSession& p;
  const std::optional<::Window>& w;
  ImageMenuRun& run;
  const std::string& id;
};
inline MenuParts menu_parts(MenuSession& s) { return {*s.p, s.w, *s.run, s.run->id}; }

// A 200 x 120 noise picture written by ImageMagick, and the engine's session holding it.
inline fs::path channel_noise(const fs::path& dir, const char* seed, Session& engine) {
  const fs::path png = dir / "noise.png";
  EXPECT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:", "-seed", seed, "+noise", "Random", "-alpha",
                      "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  EXPECT_TRUE(imported.has_value());
  if (imported) engine.add_document(std::move(imported->document));
  return png;
}

// channel_noise's picture (seeded `seed`) in `engine`, what the canvas shows of it (`first`),
// and of it inverted (`inverted`): the inversion is run on `engine`, which holds it after.
// Use inside ASSERT_NO_FATAL_FAILURE.
inline void noise_and_inverse(const fs::path& dir, const char* seed, Session& engine, std::vector<std::uint8_t>& first,
                              std::vector<std::uint8_t>& inverted) {
  channel_noise(dir, seed, engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  first = shown_by(engine, 200, 120);
  auto r = engine.execute("image.adjustments.invert", json::Value(json::Object{}));
  ASSERT_TRUE(r) << r.error().message();
  inverted = shown_by(engine, 200, 120);
}

// The opening of the sessions that tell a noise picture from its inverse on the canvas,
// filled by open_noise_and_inverse: the session's folder, noise_and_inverse's picture in
// `engine`, what the canvas shows of it and of it inverted, and the program started on it.
struct NoiseOpening {
  testing::TempDir dir;
  Session engine;
  std::vector<std::uint8_t> first, inverted;
  MenuSession menu;
};
// The picture seeded `seed`, and the program started on it as start_menu_run starts it,
// with the log filter `log`. Use inside ASSERT_NO_FATAL_FAILURE.
inline void open_noise_and_inverse(NoiseOpening& s, testing::VirtualX& x, const char* seed, const std::string& log) {
  ASSERT_NO_FATAL_FAILURE(noise_and_inverse(s.dir.path, seed, s.engine, s.first, s.inverted));
  ASSERT_NO_FATAL_FAILURE(start_menu_run(s.menu, x, s.dir.path, {"noise.png"}, {}, {}, log, 200, 120, s.first));
}

}  // namespace program_channel_e2e

// Waits until `find(log)` has a value (the place of a control as the program last logged
// it, say) and returns it; without it, a failure naming `what`, with the log.
template <class Find>
auto logged_at(const UserSession& p, Find&& find, const std::string& what, double seconds = 15) {
  decltype(find(p.log())) at;
  EXPECT_TRUE(p.wait_until([&] { return (at = find(p.log())).has_value(); }, seconds)) << "no " << what << "\n"
                                                                                          << p.log();
  return at;
}

// The view rectangle the program logged last ("canvas view at x,y wxh", debug level).
inline std::optional<std::array<int, 4>> logged_view(const std::string& log) {
  const std::string key = "brevanto_ui::document_area: canvas view at ";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos) return std::nullopt;
  const auto r = interface_test::read_logged_rect(std::string_view(log).substr(at + key.size()));
  if (!r) return std::nullopt;
  return std::array<int, 4>{int((*r)[0]), int((*r)[1]), int((*r)[2]), int((*r)[3])};
}

// The raw development dialog's logged widget rectangles and its renders.
namespace program_camera_raw_e2e {

struct CrWidget {
  int x = 0, y = 0, w = 0, h = 0;
};

// The dialog's newest logged layout at or after `from`: its widgets by name.
inline std::map<std::string, CrWidget> camera_raw_layout(const std::string& log, std::size_t from) {
  std::map<std::string, CrWidget> out;
  const std::string head = "brevanto_ui::camera_raw: layout";
  const std::size_t at = log.rfind(head);
  if (at == std::string::npos || at < from) return out;
  std::size_t line = log.find('\n', at);
  while (line != std::string::npos) {
    const std::size_t next = log.find('\n', line + 1);
    std::string row = log.substr(line + 1, (next == std::string::npos ? log.size() : next) - line - 1);
    row.erase(0, row.find_first_not_of(' '));
    if (!row.starts_with("widget \"")) break;
    const std::size_t end = row.find("\" at ");
    if (end == std::string::npos) break;
    if (const auto r = interface_test::read_logged_rect(std::string_view(row).substr(end + 5)))
      out[row.substr(8, end - 8)] = CrWidget{int((*r)[0]), int((*r)[1]), int((*r)[2]), int((*r)[3])};
    line = next;
  }
  return out;
}

inline std::size_t renders(const std::string& log, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t at = log.find("brevanto_ui::camera_raw: preview rendered ", from); at != std::string::npos;
       at = log.find("brevanto_ui::camera_raw: preview rendered ", at + 1))
    ++n;
  return n;
}

// The mean of the RGB bytes of a widget's rectangle (inset by 2) in a root capture.
inline double mean_of(const std::vector<std::uint8_t>& shot, int sw, int wx, int wy, const CrWidget& r) {
  double sum = 0;
  std::size_t n = 0;
  for (int y = r.y + 2; y < r.y + r.h - 2; ++y)
    for (int x = r.x + 2; x < r.x + r.w - 2; ++x)
      for (int c = 0; c < 3; ++c, ++n) sum += shot[(std::size_t(wy + y) * std::size_t(sw) + std::size_t(wx + x)) * 3 + std::size_t(c)];
  return n ? sum / double(n) : 0.0;
}

}  // namespace program_camera_raw_e2e

}  // namespace program_session_test
}  // namespace brevanto
