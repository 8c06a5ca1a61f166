// The sessions' window manager: openbox, its own process, on a virtual display for one test,
// and the place of the program's window as the X server has it under the manager's frame.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

class WindowManager {
 public:
  WindowManager(const std::string& display, const fs::path& home)
      : display_(display),
        openbox_({"/usr/bin/openbox", "--sm-disable"},
                 std::vector<std::string>{"DISPLAY=" + display, "HOME=" + home.string(), "PATH=/usr/bin:/bin"}) {}
  // Whether it announced itself on the root window (the EWMH check window).
  bool ready() const {
    const auto r = run_tool({"/usr/bin/xprop", "-root", "-display", display_, "_NET_SUPPORTING_WM_CHECK"},
                            {.errors = testing::ToolErrors::Discarded});
    return r.status == 0 && r.out.find("window id") != std::string::npos;
  }
  bool started() const { return openbox_.started(); }
  bool running() const { return openbox_.running(); }
  pid_t pid() const { return openbox_.pid(); }
  // The work area it set on the root window ("_NET_WORKAREA(CARDINAL) = x, y, w, h"), empty
  // before it has set one.
  std::string work_area() const {
    const std::string out = run_tool({"/usr/bin/xprop", "-root", "-display", display_, "_NET_WORKAREA"},
                                     {.errors = testing::ToolErrors::Discarded}).out;
    return out.find("_NET_WORKAREA(CARDINAL)") != std::string::npos ? out : std::string();
  }
  // Waits, by the programs' rule (its own work bounds the wait), until it has announced
  // itself and set its work area, which may come after it is ready for windows. `home` is
  // the folder it was started in.
  bool wait_settled(const fs::path& home, double seconds = 20) const {
    return wait_on_process(pid(), home, [&] { return ready() && !work_area().empty(); }, [&] { return running(); },
                           seconds);
  }

 private:
  std::string display_;
  testing::HeldTool openbox_;
};

// The place of the window `id` (decimal) on the screen of `display` and the size of its
// content, as xwininfo reports them (xdotool's geometry counts a reparenting frame's offset
// twice); -1 where it reports nothing.
inline WindowGeometry framed_place(const std::string& display, const std::string& id) {
  WindowGeometry r;
  r.out = run_tool({"/usr/bin/xwininfo", "-display", display, "-id", id}, {.errors = testing::ToolErrors::Discarded}).out;
  const auto field = [&](const std::string& key) {
    const std::size_t at = r.out.find(key);
    return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + key.size());
  };
  r.x = field("Absolute upper-left X:"), r.y = field("Absolute upper-left Y:");
  r.width = field("Width:"), r.height = field("Height:");
  return r;
}

}  // namespace program_session_test
}  // namespace brevanto
