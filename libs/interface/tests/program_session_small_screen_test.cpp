// The running program on a 1280 x 800 screen under a window manager, driven with real
// pointer and key events: every slot of the tools bar is reached (the slots the bar cannot
// hold scroll into view by its lower strip) and a tool chosen from a flyout leaves the bar
// where it stood; the menus use the window's height down to its bottom, and a menu taller
// than that scrolls to its last row; Select and Mask fits the image beside its panel.
#include <algorithm>
#include <cstdio>
#include <map>

#include "base/testing/outside_tool.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/tests/program_session.hpp"
#include "interface/tests/tools_bar_log.hpp"
#include "interface/tests/window_manager.hpp"
#include "interface/window/bars/tools_bar.hpp"

namespace brevanto {
namespace program_session_test {

namespace program_small_screen_e2e {

// A 1280 x 800 screen with openbox framing the program started on a 600 x 400 picture, its
// window found, its first frame drawn and the place of its content on the screen known.
struct SmallScreen {
  static constexpr int SW = 1280, SH = 800;
  testing::VirtualX x{SW, SH};
  testing::TempDir dir;
  std::unique_ptr<WindowManager> wm;
  std::unique_ptr<UserSession> p;
  ::Window window = 0;
  std::string id;
  WindowGeometry place;

  // Use inside ASSERT_NO_FATAL_FAILURE.
  void start(const std::string& log) {
    ASSERT_FALSE(x.display().empty());
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "600x400", "gradient:#3366cc-#ccddee",
                        (dir.path / "wide.png").string()}).status, 0);
    fs::create_directories(dir.path / "wm");
    wm = std::make_unique<WindowManager>(x.display(), dir.path / "wm");
    ASSERT_TRUE(wm->started());
    ASSERT_TRUE(wm->wait_settled(dir.path / "wm")) << "openbox did not start";
    p = std::make_unique<UserSession>(x, dir.path, std::vector<std::string>{"wide.png"}, fs::path{},
                                      std::vector<std::string>{}, log);
    ASSERT_TRUE(p->started());
    const std::optional<::Window> w = p->window();
    ASSERT_TRUE(w.has_value()) << read_file(p->stderr_path());
    ASSERT_TRUE(p->wait_log({"opened ", "first frame drawn "})) << p->log();
    window = *w;
    id = std::to_string(*w);
    // The window stands framed inside the screen once the manager has placed it.
    ASSERT_TRUE(p->poll_until([&] {
      place = framed_place(x.display(), id);
      return place.height > 0 && place.y > 0 && place.y + place.height <= SH;
    }, 20)) << place.out;
    p->focus({"--sync", id});
  }
  // Moves the pointer to (wx, wy) in the window, and waits for the pass that saw it there.
  void move(int wx, int wy) const { (void)PointerMoves{.p = *p, .window = id, .taken = true}(wx, wy); }
  // A click of `button` at (wx, wy) in the window: the pointer rests there for a pass, the
  // press and the release each come in a later pass.
  void click(int wx, int wy, const char* button = "1") const {
    move(wx, wy);
    input({"mousedown", button}, std::string("press ") + button);
    input({"mouseup", button}, std::string("release ") + button);
  }
  void input(const std::vector<std::string>& args, const std::string& taken) const {
    const std::size_t sent = p->log().size();
    EXPECT_EQ(p->xdotool(args).status, 0);
    EXPECT_TRUE(p->took(sent, taken)) << taken << "\n" << p->log().substr(sent);
  }
};

}  // namespace program_small_screen_e2e

// At 1280 x 800 under openbox (a content 773 points high) the tools bar holds 16 of its 21
// slots: the strip below them marks the rest and scrolls them into view, so that a click on
// each of the 21 buttons, top to bottom, chooses its tool. A tool chosen from the Eraser's
// flyout then leaves every button where it stood, and a click on the slot below it chooses
// that slot.
TEST_F(ProgramSession, OnASmallScreenUnderAWindowManagerEverySlotOfTheToolsBarIsReached) {
  using namespace program_small_screen_e2e;
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop") || !fs::exists("/usr/bin/xwininfo"))
    BREVANTO_TOOL_MISSING() << "openbox, xprop or xwininfo missing";
  SmallScreen s;
  ASSERT_NO_FATAL_FAILURE(s.start("info,brevanto_ui::tools_bar=debug,brevanto::redraw=debug"));
  UserSession& p = *s.p;
  ASSERT_TRUE(p.wait_log({"tools bar:"})) << p.log();
  const std::size_t slots = interface::panels::tool_slots().size();
  ASSERT_TRUE(logged_slot(p, slots - 1).has_value()) << p.log();
  EXPECT_FALSE(logged_slot(p, slots - 1)->visible) << "the bar holds every slot at this height: nothing to test";
  for (std::size_t slot = 0; slot < slots; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    std::optional<BarButton> b = logged_slot(p, slot);
    ASSERT_TRUE(b.has_value()) << "slot " << slot << " is not on the bar";
    ASSERT_TRUE(bring_slot_into_view(p, slot, b, [&](int x, int y) { s.click(x, y); }));
    ASSERT_TRUE(b->visible) << "slot " << slot << " never came into view";
    const std::size_t from = p.log().size();
    s.click(b->x + b->w / 2, b->y + b->h / 2);
    EXPECT_TRUE(p.wait_until([&] {
      const std::optional<BarButton> now = logged_slot(p, slot);
      return now && now->selected && now->label == b->label;
    }, 10)) << b->label << " was not chosen\n" << p.log().substr(from);
  }
  // The Eraser's flyout, opened by holding its button, and its Magic Eraser row chosen.
  std::optional<BarButton> eraser = logged_slot(p, 11);
  ASSERT_TRUE(eraser.has_value());
  ASSERT_TRUE(bring_slot_into_view(p, 11, eraser, [&](int x, int y) { s.click(x, y); }));
  const std::vector<BarButton> standing = logged_bar(p.log(), 0, std::nullopt);
  std::size_t from = p.log().size();
  s.move(eraser->x + eraser->w / 2, eraser->y + eraser->h / 2);
  s.input({"mousedown", "1"}, "press 1");
  std::optional<BarButton> row;
  EXPECT_TRUE(p.wait_until([&] {
    for (const BarButton& r : logged_bar(p.log(), from, 11))
      if (r.label == "Magic Eraser Tool") row = r;
    return row.has_value();
  }, 10)) << "the Eraser's flyout did not open\n" << p.log().substr(from);
  s.input({"mouseup", "1"}, "release 1");
  ASSERT_TRUE(row.has_value());
  from = p.log().size();
  s.click(row->x + 40, row->y + row->h / 2);
  ASSERT_TRUE(p.wait_until([&] {
    const std::optional<BarButton> now = logged_slot(p, 11, from);
    return now && now->label == "Magic Eraser Tool" && now->selected;
  }, 10)) << "the Magic Eraser was not chosen\n" << p.log().substr(from);
  // The pass after the choice and the next have drawn: the bar stands where it stood.
  ASSERT_TRUE(p.settled(from, "tools bar:"));
  std::map<std::size_t, int> was;
  for (const BarButton& b : standing) was[b.slot] = b.y;
  for (const BarButton& b : logged_bar(p.log(), 0, std::nullopt))
    EXPECT_EQ(b.y, was[b.slot]) << "slot " << b.slot << " moved after the flyout's choice";
  // The slot below the Eraser's, clicked where it stands, is the one chosen.
  const std::optional<BarButton> gradient = logged_slot(p, 12);
  ASSERT_TRUE(gradient && gradient->visible);
  from = p.log().size();
  s.click(gradient->x + gradient->w / 2, gradient->y + gradient->h / 2);
  EXPECT_TRUE(p.wait_until([&] {
    const std::optional<BarButton> now = logged_slot(p, 12, from);
    return now && now->selected;
  }, 10)) << "the click below the Eraser did not choose the Gradient's slot\n" << p.log().substr(from);
  EXPECT_TRUE(p.close_request(s.window));
}

// On the same screen the menus reach down to the window's bottom: Edit, Layer, View and
// Window, each either shows all its rows or fills the height there is before its scroll
// arrows take over, and the wheel then brings its last row into sight.
TEST_F(ProgramSession, OnASmallScreenUnderAWindowManagerTheMenusUseTheWindowsHeight) {
  using namespace program_small_screen_e2e;
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop") || !fs::exists("/usr/bin/xwininfo"))
    BREVANTO_TOOL_MISSING() << "openbox, xprop or xwininfo missing";
  SmallScreen s;
  ASSERT_NO_FATAL_FAILURE(s.start("info,brevanto_ui::menus=debug,brevanto::redraw=debug"));
  UserSession& p = *s.p;
  FrameWatch frames(p.display(), s.window);
  std::vector<LitRun> titles;
  ASSERT_TRUE(p.poll_screen_until(frames, [&] {
    frames.settle(0.1);
    if (const auto band = s.x.capture_root(s.dir.path)) titles = menu_title_runs(*band, SmallScreen::SW, s.place.x, s.place.y);
    return titles.size() == 10;
  }, 10)) << "the title band holds File to Help";
  const int bottom = s.place.height;  // the window's content, in window points
  struct Menu {
    const char* name;
    std::size_t title;
  };
  for (const Menu m : {Menu{"Edit", 1}, Menu{"Layer", 3}, Menu{"View", 7}, Menu{"Window", 8}}) {
    SCOPED_TRACE(m.name);
    std::size_t from = p.log().size();
    s.click((titles[m.title].from + titles[m.title].to) / 2 - s.place.x, 16);
    std::vector<LoggedRow> rows;
    ASSERT_TRUE(p.wait_until([&] { return !(rows = logged_rows(p.log(), m.name, from)).empty(); }, 10))
        << "the " << m.name << " menu did not open\n" << p.log().substr(from);
    const auto shown = [](const std::vector<LoggedRow>& rs) {
      int lowest = 0;
      for (const LoggedRow& r : rs)
        if (r.visible && r.y + r.h > lowest) lowest = r.y + r.h;
      return lowest;
    };
    const bool scrolls = std::any_of(rows.begin(), rows.end(), [](const LoggedRow& r) { return !r.visible; });
    if (scrolls) {
      // The level's lowest shown row ends above the window's bottom by no more than the
      // level's margins (6 points), its lower arrow strip (16) and one row.
      int tallest = 0;
      for (const LoggedRow& r : rows) tallest = std::max(tallest, r.h);
      EXPECT_GE(shown(rows), bottom - 6 - 16 - 12 - tallest) << "the menu scrolls early: its rows end at "
                                                              << shown(rows) << " of " << bottom;
      // The wheel over the menu scrolls its last row into sight.
      const LoggedRow& first = rows.front();
      s.move(first.x + first.w / 2, first.y + first.h / 2);
      bool last_shown = false;
      for (int turn = 0; turn < 40 && !last_shown; ++turn) {
        from = p.log().size();
        s.input({"click", "5"}, "wheel down");
        // Each turn that scrolls the level logs its rows again.
        std::vector<LoggedRow> now;
        ASSERT_TRUE(p.wait_until([&] { return !(now = logged_rows(p.log(), m.name, from)).empty(); }, 10))
            << "a wheel turn did not scroll the " << m.name << " menu\n" << p.log().substr(from);
        last_shown = now.back().visible;
      }
      EXPECT_TRUE(last_shown) << "the wheel did not bring the last row of " << m.name << " into sight\n"
                              << p.log().substr(from);
    }
    for (const LoggedRow& r : rows)
      if (r.visible) EXPECT_LE(r.y + r.h, bottom) << r.label << " lies below the window";
    s.input({"key", "Escape"}, "key Escape");
  }
  EXPECT_TRUE(p.close_request(s.window));
}

// Select and Mask opened on the whole picture at 1280 x 800: its panel against the canvas's
// right edge would cover the picture's right part; the view fits the picture into the canvas
// left of the panel.
TEST_F(ProgramSession, OnASmallScreenSelectAndMaskFitsThePictureBesideItsPanel) {
  using namespace program_small_screen_e2e;
  using namespace program_filter_e2e;
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xprop") || !fs::exists("/usr/bin/xwininfo"))
    BREVANTO_TOOL_MISSING() << "openbox, xprop or xwininfo missing";
  SmallScreen s;
  ASSERT_NO_FATAL_FAILURE(s.start("info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
                                  "brevanto_ui::select_mask=debug,brevanto::redraw=debug"));
  UserSession& p = *s.p;
  s.move(600, 400);
  std::size_t from = p.log().size();
  s.input({"key", "ctrl+a"}, "key A");
  ASSERT_TRUE(p.drawn_after(from, "command select.all ran", 30)) << p.log().substr(from);
  from = p.log().size();
  s.input({"key", "ctrl+alt+r"}, "key R");
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Select and Mask"); }, 15))
      << "Ctrl+Alt+R did not open the workspace\n" << p.log().substr(from);
  std::optional<std::array<int, 4>> image;
  ASSERT_TRUE(p.wait_until([&] { return (image = logged_place(p.log(), "view fitted beside the panel: image", from)).has_value(); }, 15))
      << "the view was not fitted beside the panel\n" << p.log().substr(from);
  ASSERT_TRUE(p.settled(from, "dialog stack:"));
  const std::optional<std::array<int, 4>> panel = logged_form_box(p.log(), from, "Select and Mask", 0, 0);
  ASSERT_TRUE(panel.has_value()) << p.log().substr(from);
  EXPECT_LE((*image)[0] + (*image)[2], (*panel)[0]) << "the picture reaches under the panel";
  EXPECT_GE((*image)[0], 0);
  EXPECT_GE((*image)[1], 0);
  EXPECT_LE((*image)[1] + (*image)[3], s.place.height);
  EXPECT_GT((*image)[2], 200) << "the picture was fitted smaller than the room beside the panel needs";
  // On the screen: along the picture's middle row, the run of its blue pixels (the
  // pasteboard and the panel are grey) ends where the logged box ends, short of the panel.
  FrameWatch frames(p.display(), s.window);
  const int row = s.place.y + (*image)[1] + (*image)[3] / 2, middle = s.place.x + (*image)[0] + (*image)[2] / 2;
  int left = -1, right = -1;
  const bool seen = p.poll_screen_until(frames, [&] {
    frames.settle(0.1);
    const auto shot = s.x.capture_root(s.dir.path);
    if (!shot) return false;
    const auto blue = [&](int sx) {
      const std::size_t i = (std::size_t(row) * SmallScreen::SW + std::size_t(sx)) * 3;
      return int((*shot)[i + 2]) - int((*shot)[i]) > 40;
    };
    if (!blue(middle)) return false;
    left = right = middle;
    while (left > 0 && blue(left - 1)) --left;
    while (right + 1 < SmallScreen::SW && blue(right + 1)) ++right;
    return std::abs(right + 1 - (s.place.x + (*image)[0] + (*image)[2])) <= 2;
  }, 10);
  EXPECT_TRUE(seen) << "the picture shows from " << left << " to " << right << " on the screen, logged at "
                    << s.place.x + (*image)[0] << " +" << (*image)[2];
  EXPECT_LT(right, s.place.x + (*panel)[0]) << "the picture runs under the panel";
  EXPECT_TRUE(p.close_request(s.window));
}

}  // namespace program_session_test
}  // namespace brevanto
