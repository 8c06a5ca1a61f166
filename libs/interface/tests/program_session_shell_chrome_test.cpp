// The window's chrome in the running program under Xvfb, driven with real pointer and key
// events: the title bar's window buttons (under a small window manager started by the test)
// and the window's title following the document; the status bar's readout menu; the blend
// mode hovered in the Layers panel's list previewed on the canvas; clicks on a mask
// thumbnail; a Move-tool drag of a layer carried onto another document's tab and dropped on
// its canvas.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/testing/outside_tool.hpp"
#include "engine/session/session.hpp"
#include "interface/tests/program_control.hpp"
#include "interface/tests/program_session.hpp"
#include "interface/tests/window_manager.hpp"

namespace brevanto {
namespace program_session_test {

namespace program_chrome_e2e {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The centre of a place the program logged ("<what> at x,y wxh"), waiting for it.
std::optional<std::pair<int, int>> centre_of(const UserSession& p, const std::string& what, std::size_t from = 0,
                                             double seconds = 15) {
  std::optional<std::array<int, 4>> r;
  if (!p.wait_until([&] { return (r = logged_place(p.log(), what, from)).has_value(); }, seconds)) return std::nullopt;
  return std::pair{(*r)[0] + (*r)[2] / 2, (*r)[1] + (*r)[3] / 2};
}

// The rectangle of the row `label` in the last "dropdown <id> rows:" line the program logged
// after `from`, waiting for it.
std::optional<std::array<int, 4>> dropdown_row(const UserSession& p, const std::string& id, const std::string& label,
                                               std::size_t from, double seconds = 10) {
  std::array<int, 4> r{};
  const bool found = p.wait_until([&] {
    const std::string log = p.log();
    const std::size_t line = log.rfind("dropdown " + id + " rows:");
    if (line == std::string::npos || line < from) return false;
    const std::size_t at = log.find("[" + label + " ", line);
    return at != std::string::npos && at < log.find('\n', line) &&
           std::sscanf(log.c_str() + at + label.size() + 2, "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) == 4;
  }, seconds);
  if (!found) return std::nullopt;
  return r;
}

}  // namespace program_chrome_e2e

// Without the window system's frame, under openbox: the window's title reads the document's
// name, gains "*" with an edit and loses it with Ctrl+S; the title bar's Maximize button
// maximizes the window (the window manager's _NET_WM_STATE says so), then shows Restore,
// which restores it; Close quits the program once nothing is unsaved.
TEST_F(ProgramSession, TheTitleBarButtonsMaximizeAndRestoreAndTheTitleFollowsTheDocument) {
  using namespace program_chrome_e2e;
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop")) BREVANTO_TOOL_MISSING() << "openbox or xprop missing";
  testing::TempDir dir;
  const fs::path psd = dir.path / "Sky.psd";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "120x80", "gradient:#3366cc-#ccddee", psd.string()}).status, 0);
  fs::create_directories(dir.path / "wm");
  WindowManager wm(x_->display(), dir.path / "wm");
  ASSERT_TRUE(wm.started());
  // openbox comes up before the program: its own work bounds the wait, by the programs' rule.
  ASSERT_TRUE(wait_on_process(wm.pid(), dir.path / "wm", [&] { return wm.ready(); }, [&] { return wm.running(); }, 20))
      << "openbox did not start";
  UserSession p(*x_, dir.path, {"Sky.psd"}, {}, {"BREVANTO_OWN_WINDOW_FRAME=1"},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  FrameWatch frames(p.display(), *w);
  std::string name;
  const auto titled = [&](const std::string& want) {
    return p.poll_until([&] { return (name = trimmed(p.xdotool({"getwindowname", id}).out)) == want; }, 20);
  };
  EXPECT_TRUE(titled("Sky.psd \u2014 Brevanto")) << name;
  p.move_to({"--window", id, "600", "400"});
  frames.settle();
  p.key({"--window", id, "ctrl+i"});
  EXPECT_TRUE(titled("*Sky.psd \u2014 Brevanto")) << name << "\n" << p.log();
  const auto before = testing::read_file_bytes<std::vector<std::uint8_t>>(psd);
  p.key({"--window", id, "ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] { return testing::read_file_bytes<std::vector<std::uint8_t>>(psd) != before; }, 20))
      << p.log();
  EXPECT_TRUE(titled("Sky.psd \u2014 Brevanto")) << name << "\n" << p.log();

  const auto state = [&] {
    return run_tool({"/usr/bin/xprop", "-display", x_->display(), "-id", id, "_NET_WM_STATE"},
                    {.errors = testing::ToolErrors::Discarded}).out;
  };
  const auto maximized = [&] {
    const std::string s = state();
    return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  };
  ASSERT_FALSE(maximized()) << state();
  const auto click = [&](const std::pair<int, int>& at) {
    p.move_to({"--window", id, std::to_string(at.first), std::to_string(at.second)});
    frames.settle();
    p.click({"1"});
    frames.settle();
  };
  // The centre of the window button `label` as the program drew it after `from` at the
  // window's present size: the window manager's state and the X window's size change
  // before the program's next frame, so a place logged earlier lies where the button was.
  const auto drawn_button = [&](const std::string& label, std::size_t from) {
    std::optional<std::pair<int, int>> at;
    p.poll_until([&] {
      const int width = p.geometry(id).width;
      const auto close = logged_place(p.log(), "window button: Close", from);
      const auto button = logged_place(p.log(), "window button: " + label, from);
      if (width < 0 || !close || !button || (*close)[0] + (*close)[2] != width)
        return false;
      at = std::pair{(*button)[0] + (*button)[2] / 2, (*button)[1] + (*button)[3] / 2};
      return true;
    }, 20);
    return at;
  };
  std::size_t from = p.log().size();
  const std::optional<std::pair<int, int>> maximize = drawn_button("Maximize", 0);
  ASSERT_TRUE(maximize.has_value()) << p.log();
  click(*maximize);
  EXPECT_TRUE(p.poll_until(maximized, 20)) << state();
  // Maximized, the middle button restores.
  const std::optional<std::pair<int, int>> restore = drawn_button("Restore", from);
  ASSERT_TRUE(restore.has_value()) << p.log().substr(from);
  from = p.log().size();
  click(*restore);
  EXPECT_TRUE(p.poll_until([&] { return !maximized(); }, 20)) << state();
  const std::optional<std::pair<int, int>> close = drawn_button("Close", from);
  ASSERT_TRUE(close.has_value()) << p.log().substr(from);
  from = p.log().size();
  click(*close);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log().substr(from);
}

// On a 1280 x 800 screen under openbox, with the window manager's frame: the window opens
// with its frame inside the work area the window manager reports, so the status line at its
// bottom is on the screen.
TEST_F(ProgramSession, OnASmallScreenUnderAWindowManagerTheStatusLineIsOnTheScreen) {
  using namespace program_chrome_e2e;
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop") || !fs::exists("/usr/bin/xwininfo"))
    BREVANTO_TOOL_MISSING() << "openbox, xprop or xwininfo missing";
  constexpr int SW = 1280, SH = 800;
  testing::VirtualX small(SW, SH);
  ASSERT_FALSE(small.display().empty());
  testing::TempDir dir;
  const fs::path png = dir.path / "Sky.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "120x80", "gradient:#3366cc-#ccddee", png.string()}).status, 0);
  fs::create_directories(dir.path / "wm");
  WindowManager wm(small.display(), dir.path / "wm");
  ASSERT_TRUE(wm.started());
  ASSERT_TRUE(wait_on_process(wm.pid(), dir.path / "wm", [&] { return wm.ready(); }, [&] { return wm.running(); }, 20))
      << "openbox did not start";
  const auto root_property = [&](const std::string& name) {
    return run_tool({"/usr/bin/xprop", "-root", "-display", small.display(), name},
                    {.errors = testing::ToolErrors::Discarded}).out;
  };
  // The work area openbox reports: the whole screen, no panel taking part of it. It is
  // looked at once openbox has set it, which may come after it is ready for windows.
  std::string area;
  ASSERT_TRUE(wait_on_process(wm.pid(), dir.path / "wm", [&] {
    area = root_property("_NET_WORKAREA");
    return area.find("_NET_WORKAREA(CARDINAL)") != std::string::npos;
  }, [&] { return wm.running(); }, 20)) << "openbox set no work area: " << area;
  ASSERT_NE(area.find("= 0, 0, 1280, 800"), std::string::npos) << area;
  UserSession p(small, dir.path, {"Sky.png"}, {}, {}, "info,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  // The frame's extents: left, right, top, bottom.
  const auto frame = [&] {
    std::array<int, 4> e{-1, -1, -1, -1};
    const std::string out = run_tool({"/usr/bin/xprop", "-display", small.display(), "-id", id, "_NET_FRAME_EXTENTS"},
                                     {.errors = testing::ToolErrors::Discarded}).out;
    const std::size_t at = out.find("= ");
    if (at != std::string::npos) std::sscanf(out.c_str() + at + 2, "%d, %d, %d, %d", &e[0], &e[1], &e[2], &e[3]);
    return e;
  };
  // The window's place on the screen and size, as the X server has them (xdotool's
  // geometry counts a reparenting frame's offset twice).
  const auto placed = [&] { return framed_place(small.display(), id); };
  WindowGeometry g;
  std::array<int, 4> e{};
  std::optional<std::array<int, 4>> status;
  // The status line's readout button as the program last drew it, with the window's place
  // and frame: all three on the screen.
  const bool on_screen = p.poll_until([&] {
    g = placed();
    e = frame();
    status = logged_place(p.log(), "status readout button");
    return g.width > 0 && e[2] > 0 && status && g.x - e[0] >= 0 && g.y - e[2] >= 0 &&
           g.x + g.width + e[1] <= SW && g.y + g.height + e[3] <= SH && (*status)[1] + (*status)[3] <= g.height &&
           g.y + (*status)[1] + (*status)[3] <= SH;
  }, 20);
  EXPECT_TRUE(on_screen) << g.out << " frame " << e[0] << "," << e[1] << "," << e[2] << "," << e[3] << " status "
                         << (status ? std::to_string((*status)[1] + (*status)[3]) : std::string("not drawn"));
  // The window still fills the work area's height, less its frame.
  EXPECT_GE(g.height + e[2] + e[3], SH - 40) << g.out;
}

// The same first drag of a tab out of the dock, with a window manager framing the window.
TEST_F(ProgramSession, UnderAWindowManagerTheFirstDragOfATabOutOfTheDockLandsWhereItIsDropped) {
  using namespace program_chrome_e2e;
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop")) BREVANTO_TOOL_MISSING() << "openbox or xprop missing";
  testing::TempDir dir;
  fs::create_directories(dir.path / "wm");
  WindowManager wm(x_->display(), dir.path / "wm");
  ASSERT_TRUE(wm.started());
  ASSERT_TRUE(wait_on_process(wm.pid(), dir.path / "wm", [&] { return wm.ready(); }, [&] { return wm.running(); }, 20))
      << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(first_tab_drag_lands_where_dropped(*x_, dir.path));
}

// The title strip's cluster in the running program, without the window system's frame: the
// appearance button steps the mode (Dark, Auto, Light) through "prefs.set", and in the light
// look the strip is drawn light; a secondary click on it opens its menu, whose Appearance
// Settings… opens the Preferences; a workspace chosen in the switcher is what it then reads.
TEST_F(ProgramSession, TheTitleBarsAppearanceButtonAndWorkspaceSwitcher) {
  using namespace program_channel_e2e;
  using namespace program_chrome_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "37", engine);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {"BREVANTO_OWN_WINDOW_FRAME=1"},
      "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto_ui::dropdown=debug", W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  // The strip's fill at its left margin, as a grey level.
  const auto strip_level = [&] {
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return -1;
    int sum = 0;
    for (int c = 0; c < 3; ++c) sum += (*shot)[(std::size_t(run.y0 + 3) * std::size_t(run.SW) + std::size_t(run.x0 + 4)) * 3 + std::size_t(c)];
    return sum / 3;
  };
  const int dark = strip_level();
  ASSERT_GE(dark, 0);
  ASSERT_LT(dark, 110) << "the default look is a dark one";
  const std::optional<std::pair<int, int>> appearance = centre_of(p, "title bar: appearance");
  ASSERT_TRUE(appearance.has_value()) << p.log();
  const auto click = [&](const std::pair<int, int>& at) {
    run.move(at.first, at.second, 200);
    p.click({"--window", run.id, "1"});
    run.frames->settle(0.3);
  };
  std::size_t from = p.log().size();
  click(*appearance);
  ASSERT_TRUE(p.wait_log({"command prefs.set ran"}, 15, from)) << p.log().substr(from);
  from = p.log().size();
  click(*appearance);
  ASSERT_TRUE(p.wait_log({"command prefs.set ran"}, 15, from)) << p.log().substr(from);
  run.move(0, 0, 200);
  int light = -1;
  EXPECT_TRUE(p.poll_until([&] {
    run.frames->settle(0.2);
    return (light = strip_level()) > 150;
  }, 10)) << "the strip is not light: " << light << " after " << dark;

  // A secondary click on the button opens its menu; Appearance Settings… there opens the
  // Preferences.
  from = p.log().size();
  run.move(appearance->first, appearance->second, 200);
  p.click({"--window", run.id, "3"});
  run.frames->settle(0.3);
  const std::optional<std::pair<int, int>> settings = centre_of(p, "appearance menu: Appearance Settings\u2026", from);
  ASSERT_TRUE(settings.has_value()) << "the appearance menu did not open\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("command prefs.set ran", from), std::string::npos) << "a secondary click stepped the mode";
  click(*settings);
  EXPECT_TRUE(p.wait_until([&] { return program_filter_e2e::form_shown(p.log(), from, "Preferences"); }, 15)) << p.log().substr(from);
  p.key({"--window", run.id, "Escape"});
  EXPECT_TRUE(p.wait_until([&] {
    const std::size_t line = p.log().rfind("dialog stack:");
    return line != std::string::npos && line > from && p.log().find(" empty", line) < p.log().find('\n', line);
  }, 15)) << p.log().substr(from);

  // The switcher: its list's Painting row, then the box reads otherwise than before.
  const std::optional<std::array<int, 4>> box = logged_place(p.log(), "title bar: workspace");
  ASSERT_TRUE(box.has_value()) << p.log();
  const auto region = [&] {
    std::vector<std::uint8_t> out;
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return out;
    for (int y = (*box)[1]; y < (*box)[1] + (*box)[3]; ++y)
      for (int x = (*box)[0]; x < (*box)[0] + (*box)[2]; ++x)
        for (int c = 0; c < 3; ++c)
          out.push_back((*shot)[(std::size_t(run.y0 + y) * std::size_t(run.SW) + std::size_t(run.x0 + x)) * 3 + std::size_t(c)]);
    return out;
  };
  const std::vector<std::uint8_t> essentials = region();
  from = p.log().size();
  click({(*box)[0] + (*box)[2] / 2, (*box)[1] + (*box)[3] / 2});
  const std::optional<std::array<int, 4>> row = dropdown_row(p, "workspace", "Painting", from);
  ASSERT_TRUE(row.has_value()) << "the switcher's list did not open\n" << p.log().substr(from);
  click({(*row)[0] + (*row)[2] / 2, (*row)[1] + (*row)[3] / 2});
  run.move(0, 0, 200);
  EXPECT_TRUE(p.poll_until([&] {
    run.frames->settle(0.2);
    const std::vector<std::uint8_t> now = region();
    return !now.empty() && now != essentials;
  }, 10)) << "the switcher still reads Essentials";
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// The Pro status bar's readout menu: its button opens the eight readouts, a click on
// Layer Count closes it, and the bar then shows "1 Layer" where the dimensions were.
TEST_F(ProgramSession, TheStatusBarsReadoutMenuChoosesWhatTheBarShows) {
  using namespace program_channel_e2e;
  using namespace program_chrome_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "61", engine);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {},
                                         "info,brevanto_ui::dialogs=debug", W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  ASSERT_TRUE(p.wait_log({"status readout shows \"200 px x 120 px"})) << p.log();
  const std::optional<std::array<int, 4>> text = logged_place(p.log(), "status readout text");
  ASSERT_TRUE(text.has_value());
  const auto region = [&] {
    std::vector<std::uint8_t> out;
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return out;
    for (int y = (*text)[1]; y < (*text)[1] + (*text)[3]; ++y)
      for (int x = (*text)[0]; x < (*text)[0] + (*text)[2]; ++x)
        for (int c = 0; c < 3; ++c)
          out.push_back((*shot)[(std::size_t(run.y0 + y) * std::size_t(run.SW) + std::size_t(run.x0 + x)) * 3 + std::size_t(c)]);
    return out;
  };
  const std::vector<std::uint8_t> dimensions = region();
  std::size_t from = p.log().size();
  const std::optional<std::pair<int, int>> button = centre_of(p, "status readout button");
  ASSERT_TRUE(button.has_value()) << p.log();
  run.move(button->first, button->second, 200);
  p.click({"--window", run.id, "1"});
  // The menu's first frame places it anew: its rows' places once it stands by its button.
  std::optional<std::pair<int, int>> row;
  ASSERT_TRUE(p.poll_until([&] {
    row = centre_of(p, "status readout row: Layer Count", from, 1);
    return row && std::abs(row->second - button->second) < 300;
  }, 15)) << p.log().substr(from);
  // All eight readouts are offered.
  for (const char* label : {"Document Sizes", "Document Profile", "Document Dimensions", "Measurement Scale",
                            "Scratch Sizes", "Efficiency", "Current Tool", "Layer Count"})
    EXPECT_TRUE(logged_place(p.log(), std::string("status readout row: ") + label, from).has_value()) << label;
  run.move(row->first, row->second, 300);
  p.click({"--window", run.id, "1"});
  EXPECT_TRUE(p.wait_log({"status readout shows \"1 Layer\""}, 15, from)) << p.log().substr(from);
  run.move(0, 0, 200);
  EXPECT_TRUE(p.poll_until([&] {
    run.frames->settle(0.2);
    const std::vector<std::uint8_t> now = region();
    return !now.empty() && now != dimensions;
  }, 10)) << "the bar still shows the dimensions";
  // The menu closed with the choice: its rows are not drawn again.
  from = p.log().size();
  run.frames->settle(0.3);
  EXPECT_FALSE(logged_place(p.log(), "status readout row: Layer Count", from).has_value());
}

// Hovering Darken, then Multiply in the Layers panel's open blend-mode list shows the canvas
// as the compositor renders the layer in each mode; moving off the list gives the
// document's own picture again, and Escape closes the list with nothing run, though the
// pointer is off the list.
TEST_F(ProgramSession, HoveringABlendModeInTheListPreviewsItOnTheCanvas) {
  using namespace program_channel_e2e;
  using namespace program_chrome_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "71", engine);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("layer.new.layerViaCopy", json::Object{}));
  ASSERT_TRUE(engine.execute("image.adjustments.invert", json::Object{}));
  const std::vector<std::uint8_t> inverted = shown_by(engine, W, H);
  const LayerId top = *engine.active_state()->active_layer;
  ASSERT_TRUE(engine.execute("layer.setProps", json::Object{{"layer", top.value}, {"blend", "Darken"}}));
  const std::vector<std::uint8_t> darken = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("layer.setProps", json::Object{{"layer", top.value}, {"blend", "Multiply"}}));
  const std::vector<std::uint8_t> multiply = shown_by(engine, W, H);
  ASSERT_NE(multiply, inverted);
  ASSERT_NE(multiply, darken);
  ASSERT_NE(darken, inverted);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {},
      "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto_ui::dropdown=debug", W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  run.key("ctrl+j");
  run.key("ctrl+i");
  ASSERT_LE(run.shows(inverted, 1), 1) << "the inverted copy is not on the canvas\n" << p.log();
  const std::size_t from = p.log().size();
  const std::optional<std::pair<int, int>> box = centre_of(p, "blend mode box");
  ASSERT_TRUE(box.has_value()) << p.log();
  run.move(box->first, box->second, 200);
  p.click({"--window", run.id, "1"});
  const std::optional<std::array<int, 4>> dark = dropdown_row(p, "blend", "Darken", from);
  ASSERT_TRUE(dark.has_value()) << "the list did not open\n" << p.log().substr(from);
  run.move((*dark)[0] + (*dark)[2] / 2, (*dark)[1] + (*dark)[3] / 2, 300);
  ASSERT_TRUE(p.wait_log({"blend preview of Darken"}, 15, from)) << p.log().substr(from);
  EXPECT_LE(run.shows(darken, 1), 1) << "the canvas does not preview Darken\n" << p.log().substr(from);
  // The next row: the canvas follows from one previewed mode to the other.
  const std::optional<std::array<int, 4>> row = dropdown_row(p, "blend", "Multiply", from);
  ASSERT_TRUE(row.has_value());
  const std::size_t next = p.log().size();
  run.move((*row)[0] + (*row)[2] / 2, (*row)[1] + (*row)[3] / 2, 300);
  ASSERT_TRUE(p.wait_log({"blend preview of Multiply"}, 15, next)) << p.log().substr(next);
  EXPECT_LE(run.shows(multiply, 1), 1) << "the canvas does not preview Multiply\n" << p.log().substr(from);
  // Off the list (it stays open): the document's own picture.
  const std::size_t left = p.log().size();
  run.move((*row)[0] - 60, (*row)[1] + (*row)[3] / 2, 300);
  EXPECT_TRUE(p.wait_log({"blend preview ended"}, 15, left)) << p.log().substr(left);
  EXPECT_LE(run.shows(inverted, 1), 1) << "the preview stayed once the pointer left the list";
  p.key({"--window", run.id, "Escape"});
  run.frames->settle(0.3);
  EXPECT_LE(run.shows(inverted, 1), 1);
  // Escape with the pointer off the list closed it: back on the Multiply row, nothing is
  // previewed.
  const std::size_t closed = p.log().size();
  run.move((*row)[0] + (*row)[2] / 2, (*row)[1] + (*row)[3] / 2, 300);
  run.frames->settle(0.3);
  EXPECT_FALSE(p.log().substr(closed).contains("blend preview of")) << "the list stayed open\n" << p.log().substr(closed);
  EXPECT_LE(run.shows(inverted, 1), 1);
  EXPECT_FALSE(p.log().substr(from).contains("command layer.setProps ran")) << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// The mask thumbnail of a layer row: a click makes the mask the editing target (Ctrl+I then
// inverts the mask, not the layer), a Shift-click turns the mask off and on again, an
// Alt-click shows the mask itself; the canvas equals the engine's render after each.
TEST_F(ProgramSession, ClicksOnAMaskThumbnailTargetDisableAndShowTheMask) {
  using namespace program_channel_e2e;
  using namespace program_chrome_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "53", engine);
  ASSERT_TRUE(engine.execute("layer.new.layerViaCopy", json::Object{}));
  ASSERT_TRUE(engine.execute("image.adjustments.invert", json::Object{}));
  const LayerId top = *engine.active_state()->active_layer;
  ASSERT_TRUE(engine.execute("layer.setProps", json::Object{{"layer", top.value}, {"name", "Top"}}));
  ASSERT_TRUE(engine.execute("select.rect", json::Object{{"x", 0}, {"y", 0}, {"width", 120}, {"height", 120}}));
  ASSERT_TRUE(engine.execute("layer.layerMask.revealSelection", json::Object{}));
  ASSERT_TRUE(engine.execute("select.deselect", json::Object{}));
  const std::vector<std::uint8_t> masked = shown_by(engine, W, H);
  {
    const auto written = io::export_(*engine.active_state()->doc, "masked.qvelt", {});
    ASSERT_TRUE(written.has_value());
    std::ofstream(dir.path / "masked.qvelt", std::ios::binary)
        .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  }
  ASSERT_TRUE(engine.execute("image.adjustments.invert", json::Object{{"target", "mask"}}));
  const std::vector<std::uint8_t> mask_inverted = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("layer.layerMask.enabled", json::Object{{"layer", top.value}, {"enabled", false}}));
  const std::vector<std::uint8_t> disabled = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("layer.layerMask.enabled", json::Object{{"layer", top.value}, {"enabled", true}}));
  ASSERT_TRUE(engine.execute("view.layerMask", json::Object{{"layer", top.value}, {"mode", "toggleGray"}}));
  const std::vector<std::uint8_t> gray = shown_by(engine, W, H);
  ASSERT_NE(mask_inverted, masked);
  ASSERT_NE(disabled, mask_inverted);
  ASSERT_NE(gray, mask_inverted);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"masked.qvelt"}, {}, {},
                                         "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug", W, H, masked));
  auto [p, w, run, run_id] = menu_parts(opening);
  const std::optional<std::pair<int, int>> thumb = centre_of(p, "mask thumbnail: Top");
  ASSERT_TRUE(thumb.has_value()) << p.log();
  // A click with the keys `keys` held (none: a plain click) on the thumbnail: the key, the
  // click and the key's release in one go, through the server's input queue in that order.
  const auto click = [&](const std::string& keys) {
    run.move(thumb->first, thumb->second, 200);
    if (keys.empty())
      p.click({"--window", run.id, "1"});
    else
      p.hold({keys, "click", "1", "keyup", keys});
    run.frames->settle(0.3);
  };
  // The plain click targets the mask: Ctrl+I inverts it.
  std::size_t from = p.log().size();
  click("");
  run.key("ctrl+i");
  ASSERT_TRUE(p.wait_log({"command image.adjustments.invert ran"}, 15, from)) << p.log().substr(from);
  EXPECT_LE(run.shows(mask_inverted, 1), 1) << "Ctrl+I did not invert the mask\n" << p.log().substr(from);
  // Shift: off, and on again.
  from = p.log().size();
  click("shift");
  ASSERT_TRUE(p.wait_log({"command layer.layerMask.enabled ran"}, 15, from)) << p.log().substr(from);
  EXPECT_LE(run.shows(disabled, 1), 1) << "Shift-click did not turn the mask off\n" << p.log().substr(from);
  from = p.log().size();
  click("shift");
  ASSERT_TRUE(p.wait_log({"command layer.layerMask.enabled ran"}, 15, from)) << p.log().substr(from);
  EXPECT_LE(run.shows(mask_inverted, 1), 1) << "a second Shift-click did not turn the mask on";
  // Alt: the mask itself, and the picture again.
  from = p.log().size();
  click("alt");
  ASSERT_TRUE(p.wait_log({"command view.layerMask ran"}, 15, from)) << p.log().substr(from);
  EXPECT_LE(run.shows(gray, 1), 1) << "Alt-click did not show the mask\n" << p.log().substr(from);
  click("alt");
  EXPECT_LE(run.shows(mask_inverted, 1), 1) << "a second Alt-click did not show the picture again";
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// A Move-tool drag of a layer on the canvas carried onto the other document's tab: that
// document comes forward, and the release over its canvas sends one "layer.copyToDocument"
// whose offset puts the pixel pressed under the pointer; the target's canvas then equals the
// engine's render of that copy, and the source's layer was not moved.
TEST_F(ProgramSession, AMoveToolDragOntoTheOtherDocumentsTabCopiesTheLayerThere) {
  using namespace program_channel_e2e;
  using namespace program_chrome_e2e;
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port, "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug");
  ASSERT_TRUE(c.listening()) << c.start_report();
  constexpr int W = 200, H = 120;
  const fs::path target = c.in() / "target.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:", "-seed", "29", "+noise", "Random", "-alpha", "off",
                      "PNG32:" + target.string()}).status, 0);
  Session engine;
  {
    auto imported = import_file(target);
    ASSERT_TRUE(imported.has_value());
    engine.add_document(std::move(imported->document));
  }
  const std::vector<std::uint8_t> target_first = shown_by(engine, W, H);
  channel_noise(c.in(), "83", engine);
  ASSERT_TRUE(engine.set_active(1));
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("layer.new.layerViaCopy", json::Object{}));
  ASSERT_TRUE(engine.execute("image.adjustments.invert", json::Object{}));
  const std::vector<std::uint8_t> source = shown_by(engine, W, H);
  const LayerId moved = *engine.active_state()->active_layer;

  UserSession& p = c.user();
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  // Opened one after the other: the noise picture is the active document.
  ASSERT_EQ(c.ask({R"({"method":"app.open","params":{"path":"target.png"}})"}).size(), 1u);
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  ASSERT_EQ(c.ask({R"({"method":"app.open","params":{"path":"noise.png"}})"}).size(), 1u);
  ASSERT_TRUE(p.wait_log({"noise.png as document"})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  run.key("ctrl+j");
  run.key("ctrl+i");
  ASSERT_LE(run.shows(source, 1), 1) << "the inverted copy is not on the canvas\n" << p.log();
  run.key("v");
  const std::optional<std::pair<int, int>> tab = centre_of(p, "document tab: 0");
  ASSERT_TRUE(tab.has_value()) << p.log();
  // Document pixel (x, y) of the picture shown at 100 %, as a window point.
  const auto at = [&](int x, int y) { return std::pair{run.at.first - run.x0 + x, run.at.second - run.y0 + y}; };
  const std::size_t from = p.log().size();
  // Pressed on pixel (40, 30) of the source, released where its pixel (110, 70) was shown.
  const auto a = at(40, 30);
  run.move(a.first, a.second, 100);
  p.press({"1"});
  run.frames->settle(0.2);
  for (int i = 1; i <= 10; ++i)
    run.move(a.first + (tab->first - a.first) * i / 10, a.second + (tab->second - a.second) * i / 10, 80);
  // Over the tab the target comes forward; the pointer goes on to its canvas. Where the
  // target's picture lies on the screen:
  std::optional<std::pair<int, int>> shown_at;
  (void)p.poll_until([&] {
    run.frames->settle(0.25);
    if (const auto shot = x_->capture_root(dir.path))
      shown_at = program_filter_e2e::find_on_screen(*shot, run.SW, run.SH, target_first, W, H);
    return shown_at.has_value();
  }, 8);
  ASSERT_TRUE(shown_at.has_value()) << "the target did not come forward\n" << p.log().substr(from);
  const auto b = at(110, 70);
  for (int i = 1; i <= 10; ++i)
    run.move(tab->first + (b.first - tab->first) * i / 10, tab->second + (b.second - tab->second) * i / 10, 80);
  p.release({"1"});
  ASSERT_TRUE(p.wait_log({"command layer.copyToDocument ran"}, 15, from)) << p.log().substr(from);
  // The copy's parameters: the target, the source and the dragged layer, moved by the
  // pointer's travel between the two pixels (to within the pointer's position in them).
  const std::string key = "transfer runs layer.copyToDocument ";
  const std::string log = p.log().substr(from);
  const std::size_t k = log.find(key);
  ASSERT_NE(k, std::string::npos) << log;
  const auto sent = json::parse(log.substr(k + key.size(), log.find('\n', k) - k - key.size()));
  ASSERT_TRUE(sent.has_value()) << log;
  EXPECT_EQ(json::write_compact(*sent->find("document")), "0");
  EXPECT_EQ(json::write_compact(*sent->find("source")), "1");
  ASSERT_NE(sent->find("offset"), nullptr) << json::write_compact(*sent);
  // Released on source pixel (110, 70) as the screen lies: the target's pixel there less the
  // pressed (40, 30).
  const int dx = run.at.first + 110 - shown_at->first - 40, dy = run.at.second + 70 - shown_at->second - 30;
  EXPECT_EQ(json::write_compact(*sent->find("offset")), "[" + std::to_string(dx) + "," + std::to_string(dy) + "]");
  // The engine's copy with those parameters (its own id of the same layer), rendered: what
  // the target's canvas shows.
  json::Value replay = *sent;
  (*replay.if_object())["layers"] = json::Array{moved.value};
  ASSERT_TRUE(engine.execute("layer.copyToDocument", std::move(replay)));
  ASSERT_TRUE(engine.set_active(0));
  const std::vector<std::uint8_t> landed = shown_by(engine, W, H);
  ASSERT_NE(landed, target_first);
  run.move(0, 0, 200);
  EXPECT_LE(run.shows(landed, 1), 1) << "the target does not show the copied layer\n" << p.log().substr(from);
  EXPECT_FALSE(p.log().substr(from).contains("command layer.translate ran")) << "the source's layer moved";
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
  c.ask({R"({"method":"app.quit"})"});
}

// Under openbox, which takes Alt+click for moving windows, the Clone Stamp's source is set by
// a Ctrl-click: the program logs the source it set, the click paints nothing, and a drag
// over the other half then runs the Clone Stamp stroke.
TEST_F(ProgramSession, UnderOpenboxACtrlClickSetsTheCloneSource) {
  using namespace program_chrome_e2e;
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop")) BREVANTO_TOOL_MISSING() << "openbox or xprop missing";
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "halves.png";
  auto imported = import_made(png, W, H, {"xc:#3366cc", "-fill", "#cc3333", "-draw", "rectangle 0,80 239,159", "-alpha",
      "on"});
  ASSERT_TRUE(imported.has_value());
  Session engine;
  open_in(engine, imported->document);
  const std::vector<int> full = rendered(engine, W, H);
  fs::create_directories(dir.path / "wm");
  WindowManager wm(x_->display(), dir.path / "wm");
  ASSERT_TRUE(wm.started());
  ASSERT_TRUE(wait_on_process(wm.pid(), dir.path / "wm", [&] { return wm.ready(); }, [&] { return wm.running(); }, 20))
      << "openbox did not start";
  UserSession p(*x_, dir.path, {"halves.png"}, {}, {}, "info,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), *w);
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, dir.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  const auto at = [](int x, int y) { return std::vector<std::string>{"mousemove", std::to_string(x), std::to_string(y)}; };
  EXPECT_EQ(p.xdotool(at(before->x + 60, before->y + 120)).status, 0);
  frames.settle();
  p.key({"s"});
  frames.settle(0.25);
  std::size_t from = p.log().size();
  p.hold({"ctrl", "mousedown", "1"});
  frames.settle();
  p.release({"1", "keyup", "ctrl"});
  frames.settle();
  ASSERT_TRUE(p.wait_log({"tool runs cloneSource.set "}, 20, from)) << p.log().substr(from);
  EXPECT_LE(worst_on_screen(p, *x_, dir.path, *before, W, H, full), 1) << "the Ctrl-click painted";
  // A drag over the blue half clones from the source.
  from = p.log().size();
  const int x0 = before->x + 40, y0 = before->y + 20;
  EXPECT_EQ(p.xdotool(at(x0, y0)).status, 0);
  frames.settle();
  p.press({"1"});
  frames.settle();
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(p.xdotool(at(x0 + 20 * i, y0 + (i % 2 == 0 ? 0 : 20))).status, 0);
    frames.settle();
  }
  p.release({"1"});
  frames.settle();
  EXPECT_TRUE(p.wait_until([&] { return logged_strokes(p.log().substr(from), "paint.cloneStamp").size() == 1; }, 20))
      << p.log().substr(from);
  EXPECT_EQ(p.log().find("define a source point", from), std::string::npos) << p.log().substr(from);
}

}  // namespace program_session_test
}  // namespace brevanto
