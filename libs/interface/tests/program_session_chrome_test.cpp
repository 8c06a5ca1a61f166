// The window's chrome in the running program: the notice of a display whose profile is not
// used, which a monitor profile on the root window's _ICC_PROFILE prevents; a workspace
// saved through the menu command path and selected again after a restart; a tab of the
// fixed dock dragged out with the pointer, floated, docked on another group's edge and found
// there after a restart, its group collapsed from the group menu; a layer row dragged onto
// the other document's tab copied there.
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "interface/tests/program_control.hpp"
#include "interface/tests/program_session.hpp"
#include "ui/docking/stored.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

// A "ui.menu.invoke" request of the command with its parameters (JSON text).
std::string menu_request(std::string_view id, std::string_view params = "{}") {
  return std::string(R"({"method":"ui.menu.invoke","params":{"command":")") + std::string(id) + R"(","params":)" +
         std::string(params) + "}}";
}

// The program in `dir` listening for requests, logging where the dock's tabs stand, with
// its window shown; none (the failure reported) when it did not start.
std::unique_ptr<ControlledSession> dock_session(const testing::VirtualX& x, const fs::path& dir) {
  const std::uint16_t port = free_loopback_port();
  EXPECT_NE(port, 0);
  if (port == 0) return nullptr;
  auto c = std::make_unique<ControlledSession>(x, dir, port, "info,brevanto_ui::commands=debug,brevanto_ui::dialogs=debug");
  EXPECT_TRUE(c->listening()) << c->start_report();
  if (!c->listening()) return nullptr;
  EXPECT_TRUE(c->user().window().has_value());
  if (!c->user().window()) return nullptr;
  return c;
}

// The places the program logged last under `names` ("dock tab: Layers", …), in window points,
// once all of them are there, with the pointer on the middle of the `on`-th (a tab's place can
// move as the pointer comes over it: moved again until it holds); none, the failure reported,
// when they do not come.
std::optional<std::vector<std::array<int, 4>>> places_under_pointer(const UserSession& p, const PointerMoves& move,
                                                                    const std::vector<std::string>& names,
                                                                    std::size_t on) {
  std::vector<std::array<int, 4>> found;
  const auto read = [&] {
    found.clear();
    for (const std::string& name : names)
      if (const std::optional<std::array<int, 4>> b = logged_place(p.log(), name)) found.push_back(*b);
    return found.size() == names.size();
  };
  EXPECT_TRUE(p.wait_until(read, 15)) << p.log();
  if (found.size() != names.size()) return std::nullopt;
  for (int look = 0; look < 8; ++look) {
    const std::vector<std::array<int, 4>> was = found;
    move(found[on][0] + found[on][2] / 2, found[on][1] + found[on][3] / 2);
    if (!read()) return std::nullopt;
    if (found == was) break;
  }
  return found;
}

}  // namespace

// Under Xvfb the screen has no ICC profile: the canvas falls back to sRGB and the program
// says so once, as an error notice; with a Display P3 profile on the root window (what a
// colour-managed desktop sets, as `xprop` would) no such notice is posted.
TEST_F(ProgramSession, ADisplayWithoutAProfileIsToldAndOneWithAProfileIsNot) {
  const RootProfile root(x_->display());
  const std::string told = "brevanto_ui::monitor_status: notice: Display profile not used (";
  root.set(nullptr);
  {
    testing::TempDir home;
    UserSession p(*x_, home.path, {});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({", no ICC profile", told + "", "first frame drawn "})) << p.log();
    EXPECT_NE(p.log().find(" has no ICC profile)"), std::string::npos) << p.log();
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
    const std::string log = p.log();
    EXPECT_EQ(log.find(told), log.rfind(told)) << "told once";
  }
  const std::vector<std::uint8_t> p3 = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  root.set(&p3);
  {
    testing::TempDir home;
    UserSession p(*x_, home.path, {});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    // The first reading is logged before the application exists, and a notice about it
    // would be posted before the first frame.
    ASSERT_TRUE(p.wait_log({", ICC profile of " + std::to_string(p3.size()) + " bytes", "first frame drawn "}))
        << p.log();
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
    EXPECT_EQ(p.log().find(told), std::string::npos) << p.log();
  }
  root.set(nullptr);
}

// Window › Workspace › New Workspace… with a name saves the arrangement in the preferences
// file; after a restart the saved workspace is listed in Window › Workspace and applied from
// that row, the current one cannot be deleted, and another name is refused with the
// command's own text.
TEST_F(ProgramSession, AWorkspaceSavedThroughTheMenusIsAppliedAfterARestart) {
  testing::TempDir dir;
  const auto menu = menu_request;
  {
    const std::uint16_t port = free_loopback_port();
    ASSERT_NE(port, 0);
    ControlledSession c(*x_, dir.path, port);
    ASSERT_TRUE(c.listening()) << c.start_report();
    const std::vector<json::Value> r = c.ask({
        menu("window.workspace.newWorkspace", R"({"name":"  Sky  ","toolbar":true})"),
        menu("window.workspace.newWorkspace", R"({"name":"Essentials"})"),
        menu("window.workspace.select", R"({"name":"Painting"})"),
    });
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(json::write_compact(*r[0].find("result")), R"({"replaced":false,"workspace":"Sky"})")
        << json::write_compact(r[0]);
    EXPECT_EQ(error_of(r[1]), "\"Essentials\" is a built-in workspace");
    EXPECT_EQ(*r[2].find("ok"), json::Value(true)) << json::write_compact(r[2]);
    c.ask({R"({"method":"app.quit"})"});
    EXPECT_TRUE(c.user().wait_log({"exiting with status 0"})) << c.user().log();
    EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
  }
  {
    const std::uint16_t port = free_loopback_port();
    ASSERT_NE(port, 0);
    ControlledSession c(*x_, dir.path, port);
    ASSERT_TRUE(c.listening()) << c.start_report();
    const std::vector<json::Value> r = c.ask({
        R"({"method":"ui.menu.list"})",
        menu("window.workspace.saved.Sky", "{}"),
        menu("window.workspace.deleteWorkspace", R"({"name":"Sky"})"),
        menu("window.workspace.select", R"({"name":"sky"})"),
        R"({"method":"ui.menu.list"})",
    });
    ASSERT_EQ(r.size(), 5u);
    // Window › Workspace lists the saved workspace after the built-in ones; choosing that
    // row applies it and checks it.
    const auto sky_row = [](const json::Value& list) -> std::optional<json::Value> {
      const json::Value* items = list.find("result");
      if (items == nullptr || items->if_array() == nullptr) return std::nullopt;
      for (const json::Value& item : *items->if_array())
        if (item.find("id") && *item.find("id") == json::Value("window.workspace.saved.Sky")) return item;
      return std::nullopt;
    };
    const std::optional<json::Value> listed = sky_row(r[0]);
    ASSERT_TRUE(listed.has_value()) << json::write_compact(r[0]).substr(0, 2000);
    EXPECT_EQ(*listed->find("label"), json::Value("Sky"));
    EXPECT_EQ(json::write_compact(*listed->find("path")), R"(["Window","Workspace"])");
    EXPECT_EQ(*listed->find("checked"), json::Value(false)) << "Painting was the current one";
    EXPECT_EQ(json::write_compact(*r[1].find("result")), R"({"workspace":"Sky"})") << json::write_compact(r[1]);
    EXPECT_EQ(error_of(r[2]), "\"Sky\" is the current workspace; switch to another first");
    EXPECT_EQ(error_of(r[3]), "no workspace \"sky\"");
    const std::optional<json::Value> chosen = sky_row(r[4]);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen->find("checked"), json::Value(true));
    c.ask({R"({"method":"app.quit"})"});
    EXPECT_TRUE(c.user().wait_log({"exiting with status 0"})) << c.user().log();
    EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
  }
}

// The first drag of a tab out of the fixed dock, in one press: pulled out sideways, the
// dock becomes the docking layout under the pointer, and carried on to the left edge of the
// Properties group and let go there, Layers docks beside Properties (not floating). A press and
// release on the tab that stays within the drag threshold changes nothing.
TEST_F(ProgramSession, TheFirstDragOfATabOutOfTheDockLandsWhereItIsDropped) {
  testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(first_tab_drag_lands_where_dropped(*x_, dir.path));
}

// The pointer drags tabs as a user would (xdotool presses, moves in steps and releases, each
// input given the frames it causes). The fixed dock's Layers tab dragged over the canvas
// switches to the docking layout and floats the panel there; the window's grip moves it;
// its corner grip makes it smaller, and the preferences file keeps that size;
// the floating window's tab dragged onto the left edge of the History group docks Layers
// beside it; Window › Layers hides and shows it in that place; after a restart from the same preferences the panels
// sit where they were left; with the workspace locked a drag moves nothing, a split handle's
// drag, a tab's drop and automation's fixed-dock keys are refused with "workspace is locked", and once
// unlocked those keys ("panels": {"history": false}) close History's panels there; the
// group menu's Collapse Panel Group, clicked, collapses the Layers group.
TEST_F(ProgramSession, AFixedDockTabDraggedOutFloatsThenDocksOnHistorysLeftEdgeAndStaysAfterARestart) {
  testing::TempDir dir;
  const std::string log = "info,brevanto_ui::commands=debug,brevanto_ui::dialogs=debug";
  using Box = std::array<int, 4>;
  const auto middle = [](const Box& b) { return std::pair{b[0] + b[2] / 2, b[1] + b[3] / 2}; };
  // Presses at `from`, moves to `to` in ten steps and releases there.
  const auto drag = [](UserSession& p, ::Window w, std::pair<int, int> from, std::pair<int, int> to) {
    FrameWatch frames(p.display(), w);
    const std::string id = std::to_string(w);
    const PointerMoves move{.p = p, .window = id, .frames = &frames};
    move(from.first, from.second);
    p.press({"1"});
    frames.settle();
    for (int i = 1; i <= 10; ++i)
      move(from.first + (to.first - from.first) * i / 10, from.second + (to.second - from.second) * i / 10);
    p.release({"1"});
    frames.settle();
  };
  const auto quit = [](ControlledSession& c) {
    c.ask({R"({"method":"app.quit"})"});
    EXPECT_TRUE(c.user().wait_log({"exiting with status 0"})) << c.user().log();
    EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
  };
  const auto place = [](UserSession& p, const std::string& what, std::size_t from) {
    std::optional<Box> at;
    EXPECT_TRUE(p.wait_until([&] { return (at = logged_place(p.log(), what, from)).has_value(); }, 15)) << what;
    return at;
  };
  // A session of the program on the test's home, listening for requests, with its window.
  const auto start = [&]() -> std::unique_ptr<ControlledSession> {
    const std::uint16_t port = free_loopback_port();
    if (port == 0) return nullptr;
    auto c = std::make_unique<ControlledSession>(*x_, dir.path, port, log);
    EXPECT_TRUE(c->listening()) << c->start_report();
    if (!c->listening() || !c->user().window()) return nullptr;
    return c;
  };
  std::string left;
  {
    const std::unique_ptr<ControlledSession> session = start();
    ASSERT_TRUE(session);
    ControlledSession& c = *session;
    UserSession& p = c.user();
    const std::optional<::Window> w = p.window();
    std::size_t from = p.log().size();
    const std::vector<json::Value> chosen = c.ask({menu_request("window.workspace.photography")});
    ASSERT_EQ(*chosen[0].find("ok"), json::Value(true)) << json::write_compact(chosen[0]) << "\n" << p.log();
    std::optional<Box> layers = place(p, "dock tab: Layers", from);
    ASSERT_TRUE(place(p, "dock tab: History", from).has_value()) << p.log();
    ASSERT_TRUE(layers.has_value()) << p.log();
    EXPECT_FALSE(reported_docking(c).has_value()) << "the fixed dock is in use";
    // The workspace's panels can take more than one pass to reach their places: the tab is
    // pressed where it stands once the pointer has reached it and its frames are drawn.
    {
      FrameWatch frames(p.display(), *w);
      const PointerMoves hover{.p = p, .window = std::to_string(*w), .frames = &frames};
      for (int look = 0; look < 8; ++look) {
        const auto [mx, my] = middle(*layers);
        hover(mx, my);
        const std::optional<Box> now = logged_place(p.log(), "dock tab: Layers", from);
        ASSERT_TRUE(now.has_value()) << p.log();
        if (*now == *layers) break;
        layers = now;
      }
    }
    // Out of the fixed dock, over the canvas: the panel floats there.
    from = p.log().size();
    const auto [lx, ly] = middle(*layers);
    drag(p, *w, {lx, ly}, {220, ly});
    std::optional<ui::docking::Layout> l;
    ASSERT_TRUE(p.poll_until([&] { return (l = reported_docking(c)) && l->floating.size() == 1; }, 15)) << p.log();
    EXPECT_EQ(l->floating[0].panels, (std::vector<std::string>{"layers"}));
    EXPECT_EQ(l->floating[0].rect[0], 220.0f) << "the window under the pointer";
    // The window's move grip (the strip's first 12 points), dragged, moves the window by
    // the pointer's way (up and to the right: the window reaches the screen's bottom); its
    // tab is drawn there.
    {
      const int gx = int(l->floating[0].rect[0]) + 6, gy = int(l->floating[0].rect[1]) + 10;
      const int tx = int(l->floating[0].rect[0]) + 12 + 60, ty = int(l->floating[0].rect[1]) - 40;
      const std::size_t moved_from = p.log().size();
      drag(p, *w, {gx, gy}, {gx + 60, gy - 40});
      ASSERT_TRUE(
          p.wait_log({"docking tab: layers at " + std::to_string(tx) + "," + std::to_string(ty)}, 15, moved_from))
          << p.log().substr(moved_from);
      l = reported_docking(c);
      ASSERT_TRUE(l && l->floating.size() == 1);
      EXPECT_EQ(l->floating[0].rect[0], 280.0f);
    }
    // The window's resize grip (its bottom-right 12 points), dragged up and to the left,
    // makes the window smaller by the pointer's way in the same place, and the arrangement
    // in the preferences file holds the new size.
    {
      const ui::docking::FloatRect before = l->floating[0].rect;
      const int rx = int(before[0] + before[2]) - 6, ry = int(before[1] + before[3]) - 6;
      drag(p, *w, {rx, ry}, {rx - 40, ry - 30});
      const auto resized = [&](const ui::docking::Layout& now) {
        if (now.floating.size() != 1) return false;
        const ui::docking::FloatRect& r = now.floating[0].rect;
        return r[0] == before[0] && r[1] == before[1] && std::abs(r[2] - (before[2] - 40.0f)) < 1e-3f &&
               std::abs(r[3] - (before[3] - 30.0f)) < 1e-3f;
      };
      ASSERT_TRUE(p.poll_until([&] { return (l = reported_docking(c)) && resized(*l); }, 15))
          << (l ? ui::docking::to_text(*l) : std::string("no layout")) << "\n" << p.log();
      const fs::path prefs = dir.path / "cfg" / "preferences.json";
      EXPECT_TRUE(p.poll_until([&] {
        const auto v = json::parse(read_file(prefs));
        const json::Value* arranged = v ? v->find("panelLayout") : nullptr;
        const json::Value* stored = arranged != nullptr ? arranged->find("docking") : nullptr;
        if (stored == nullptr) return false;
        const auto kept = ui::docking::layout_from_json(*stored);
        return kept && resized(*kept);
      }, 15)) << read_file(prefs);
    }
    // The floating tab (drawn after the 12-point grip at the window's top left) onto the
    // left edge of the History group.
    const int fx = int(l->floating[0].rect[0]) + 12, fy = int(l->floating[0].rect[1]);
    std::optional<Box> tab;
    ASSERT_TRUE(p.wait_until([&] {
      tab = logged_place(p.log(), "docking tab: layers", from);
      return tab && (*tab)[0] == fx && (*tab)[1] == fy;
    }, 15)) << p.log();
    const std::optional<Box> history = place(p, "docking group: history", from);
    ASSERT_TRUE(history.has_value()) << p.log();
    from = p.log().size();
    drag(p, *w, middle(*tab), {(*history)[0] + 6, (*history)[1] + (*history)[3] / 2});
    ASSERT_TRUE(p.poll_until([&] { return (l = reported_docking(c)) && l->floating.empty(); }, 15))
        << (l ? ui::docking::to_text(*l) : std::string("no layout")) << "\n" << p.log();
    auto loc = l->location("layers");
    ASSERT_TRUE(loc.has_value());
    EXPECT_EQ(loc->anchor, std::optional<std::string>("history"));
    EXPECT_EQ(loc->placement, ui::docking::Placement(ui::docking::Zone::Left));
    left = ui::docking::to_text(*l);
    // Window › Layers hides the panel and shows it again where it was.
    const std::vector<json::Value> toggles =
        c.ask({menu_request("window.panel.layers"), R"({"method":"ui.inspect"})", menu_request("window.panel.layers")});
    ASSERT_EQ(toggles.size(), 3u);
    const auto hidden = ui::docking::layout_from_json(*toggles[1].find("result")->find("docking"));
    ASSERT_TRUE(hidden.has_value());
    EXPECT_FALSE(hidden->contains("layers"));
    l = reported_docking(c);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(ui::docking::to_text(*l), left);
    quit(c);
  }
  {
    const std::unique_ptr<ControlledSession> session = start();
    ASSERT_TRUE(session);
    ControlledSession& c = *session;
    UserSession& p = c.user();
    const std::optional<::Window> w = p.window();
    const std::optional<Box> tab = place(p, "docking tab: layers", 0);
    ASSERT_TRUE(tab.has_value()) << p.log();
    std::optional<ui::docking::Layout> l = reported_docking(c);
    ASSERT_TRUE(l.has_value()) << "the docking layout came back from the preferences";
    EXPECT_EQ(ui::docking::to_text(*l), left);
    // Locked, the tab goes nowhere, and the handle between Layers and History, dragged,
    // is refused with the lock's text.
    const std::optional<Box> layers = place(p, "docking group: layers", 0);
    ASSERT_TRUE(layers.has_value()) << p.log();
    ASSERT_EQ(*c.ask({menu_request("window.workspace.lockWorkspace", R"({"on":true})")})[0].find("ok"), json::Value(true));
    const auto [tx, ty] = middle(*tab);
    drag(p, *w, {tx, ty}, {220, ty});
    l = reported_docking(c);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(ui::docking::to_text(*l), left);
    const int handle_x = (*layers)[0] + (*layers)[2] + 2, handle_y = (*layers)[1] + (*layers)[3] / 2;
    drag(p, *w, {handle_x, handle_y}, {handle_x + 40, handle_y});
    const std::vector<json::Value> seen = c.ask({R"({"method":"ui.inspect"})"});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen[0].find("result")->find("status"), json::Value("workspace is locked"));
    // A tab of a group of several, dropped over the canvas, is asked of the dock command too,
    // which refuses it as it refuses the handle's drag.
    const std::optional<Box> history_tab = place(p, "docking tab: history", 0);
    ASSERT_TRUE(history_tab.has_value()) << p.log();
    const std::size_t refused_from = p.log().size();
    const auto [hx, hy] = middle(*history_tab);
    drag(p, *w, {hx, hy}, {220, hy});
    EXPECT_TRUE(p.wait_log({"command window.panel.layout failed: workspace is locked"}, 15, refused_from))
        << p.log().substr(refused_from);
    l = reported_docking(c);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(ui::docking::to_text(*l), left);
    // Automation's keys of the fixed dock act on the docking layout, and the lock refuses
    // them as a whole.
    const std::vector<json::Value> set = c.ask({R"({"method":"ui.set","params":{"panels":{"history":false}}})"});
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(error_of(set[0]), "workspace is locked") << json::write_compact(set[0]);
    l = reported_docking(c);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(ui::docking::to_text(*l), left);
    ASSERT_EQ(*c.ask({menu_request("window.workspace.lockWorkspace", R"({"on":false})")})[0].find("ok"), json::Value(true));
    const std::size_t hidden_from = p.log().size();
    const std::vector<json::Value> hide = c.ask({R"({"method":"ui.set","params":{"panels":{"history":false}}})"});
    ASSERT_EQ(hide.size(), 1u);
    EXPECT_EQ(*hide[0].find("ok"), json::Value(true)) << json::write_compact(hide[0]);
    l = reported_docking(c);
    ASSERT_TRUE(l.has_value());
    for (const char* k : {"history", "actions", "layerComps"}) EXPECT_FALSE(l->contains(k)) << k;
    EXPECT_TRUE(l->contains("layers"));
    // The icon button at the end of the Layers group's tab strip, clicked, opens the group's
    // menu: its first entry is laid out (and its place logged) only while the menu is open.
    // The group takes History's room at the next pass after the answer to the hide, which
    // moves the button; a pass that draws what the unlock changed may log the button's old
    // place after the hide was asked. So the place is read once the Layers group is logged
    // as wide as the column's other group (Channels): the button's line of that pass comes
    // before the group's.
    std::optional<Box> menu;
    const auto took_historys_room = [&] {
      const std::string now = p.log();
      const std::optional<Box> group = logged_place(now, "docking group: layers", hidden_from);
      const std::optional<Box> column = logged_place(now, "docking group: channels", 0);
      if (!group || !column || (*group)[2] != (*column)[2]) return false;
      menu = logged_place(now, "docking group menu: layers", hidden_from);
      return menu.has_value();
    };
    ASSERT_TRUE(p.wait_until(took_historys_room, 15)) << p.log().substr(hidden_from);
    EXPECT_FALSE(logged_place(p.log(), "docking group menu entry: collapse", 0).has_value());
    {
      FrameWatch frames(p.display(), *w);
      const auto [x, y] = middle(*menu);
      p.move_to({"--window", std::to_string(*w), std::to_string(x), std::to_string(y)});
      frames.settle();
      p.click({"1"});
      frames.settle();
    }
    const std::optional<Box> entry = place(p, "docking group menu entry: collapse", 0);
    ASSERT_TRUE(entry.has_value()) << p.log();
    // Collapse Panel Group, clicked, collapses the Layers group through the dock command.
    const std::size_t before_click = p.log().size();
    {
      FrameWatch frames(p.display(), *w);
      const auto [x, y] = middle(*entry);
      p.move_to({"--window", std::to_string(*w), std::to_string(x), std::to_string(y)});
      frames.settle();
      p.click({"1"});
      frames.settle();
    }
    ASSERT_TRUE(p.wait_log({"command window.panel.group ran"}, 15, before_click)) << p.log().substr(before_click);
    const std::vector<json::Value> folded = c.ask({R"({"method":"ui.inspect"})"});
    ASSERT_EQ(folded.size(), 1u);
    const json::Value* collapsed = folded[0].find("result")->find("dockingCollapsed");
    ASSERT_TRUE(collapsed != nullptr && collapsed->if_array() != nullptr);
    std::vector<std::string> keys;
    for (const json::Value& k : *collapsed->if_array())
      if (k.if_string() != nullptr) keys.push_back(std::string(*k.if_string()));
    std::sort(keys.begin(), keys.end());
    const auto shown = ui::docking::layout_from_json(*folded[0].find("result")->find("docking"));
    ASSERT_TRUE(shown.has_value());
    std::vector<std::string> members = interface::panel_docking::group_members(*shown, "layers");
    std::sort(members.begin(), members.end());
    EXPECT_FALSE(members.empty());
    EXPECT_EQ(keys, members) << "the Layers group's panels are collapsed";
    // Drawn without waiting for more input: the group keeps only its tab strip.
    ASSERT_TRUE(p.wait_log({"docking group: layers at "}, 15, before_click)) << p.log().substr(before_click);
    const std::optional<Box> folded_group = logged_place(p.log(), "docking group: layers", before_click);
    const std::optional<Box> folded_tab = logged_place(p.log(), "docking tab: layers", 0);
    ASSERT_TRUE(folded_group && folded_tab) << p.log().substr(before_click);
    EXPECT_EQ((*folded_group)[3], (*folded_tab)[3]) << p.log().substr(before_click);
    quit(c);
  }
}

// Two documents open; the active one's layer row is dragged with the pointer onto the other
// document's tab: that document comes forward and receives a copy of the layer (its one
// "layer.copyToDocument"), and the source keeps its own.
TEST_F(ProgramSession, ALayerRowDraggedOntoTheOtherDocumentsTabIsCopiedThere) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port, "info,brevanto_ui::commands=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(c.listening()) << c.start_report();
  for (const auto& [colour, file] : {std::pair{"xc:#cc3333", "red.png"}, std::pair{"xc:#3366cc", "blue.png"}})
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "80x60", colour, "png:" + (c.in() / file).string()}).status, 0);
  UserSession& p = c.user();
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  const auto document = [&]() -> json::Value {
    const std::vector<json::Value> r = c.ask({R"({"method":"ui.inspect"})"});
    const json::Value* d = r.empty() || !r[0].find("result") ? nullptr : r[0].find("result")->find("document");
    return d != nullptr ? *d : json::Value();
  };
  const auto layer_names = [](const json::Value& d) {
    std::vector<std::string> out;
    const json::Value* layers = d.is_object() ? d.find("layers") : nullptr;
    if (layers != nullptr && layers->if_array() != nullptr)
      for (const json::Value& l : *layers->if_array())
        if (l.find("name") && l.find("name")->if_string()) out.push_back(*l.find("name")->if_string());
    return out;
  };
  const std::vector<json::Value> opened = c.ask({R"({"method":"app.open","params":{"path":"red.png"}})",
                                                 R"({"method":"app.open","params":{"path":"blue.png"}})"});
  ASSERT_EQ(opened.size(), 2u);
  std::vector<std::string> names;
  json::Value blue;
  ASSERT_TRUE(p.poll_until([&] {
    blue = document();
    names = layer_names(blue);
    return blue.find("name") && *blue.find("name") == json::Value("blue.png") && names.size() == 1;
  }, 20)) << json::write_compact(blue);
  std::optional<std::array<int, 4>> row, tab;
  ASSERT_TRUE(p.wait_until([&] {
    row = logged_place(p.log(), "layer row: " + names[0]);
    tab = logged_place(p.log(), "document tab: 0");
    return row && tab;
  }, 15)) << p.log();
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  const PointerMoves move{.p = p, .window = id, .frames = &frames};
  const int x0 = (*row)[0] + (*row)[2] / 2, y0 = (*row)[1] + (*row)[3] / 2;
  const int x1 = (*tab)[0] + (*tab)[2] / 2, y1 = (*tab)[1] + (*tab)[3] / 2;
  move(x0, y0);
  p.press({"1"});
  frames.settle();
  for (int i = 1; i <= 10; ++i) move(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10);
  p.release({"1"});
  frames.settle();
  json::Value red;
  ASSERT_TRUE(p.poll_until([&] {
    red = document();
    return red.find("name") && *red.find("name") == json::Value("red.png") && layer_names(red).size() == 2;
  }, 15)) << json::write_compact(red) << "\n" << p.log();
  EXPECT_EQ(layer_names(red).back(), names[0]) << "the copy on top";
  ASSERT_EQ(*c.ask({R"({"method":"ui.menu.invoke","params":{"command":"window.document.1","params":{}}})"})[0].find("ok"),
            json::Value(true));
  EXPECT_EQ(layer_names(document()).size(), 1u) << "the source keeps its layer";
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_TRUE(p.wait_log({"exiting with status 0"})) << p.log();
}

// Tabs of the fixed dock dragged with the pointer. One pulled sideways out of the dock
// changes the dock over to the docking layout while the button is held: every group stays
// where the fixed dock drew it (its tabs within a few points of their places), only the
// dragged panel goes with the pointer; Escape, still held, puts the fixed dock back. One
// dragged straight down (within the dock's width) onto another group's tab strip joins that
// group: while the Color group's Swatches tab is held over the Layers group's strip right of
// its last tab the insertion marker stands at that tab's right edge, and on its release the
// panel is the last tab of that group, docked (not floating), its old group keeping its
// other tabs.
TEST_F(ProgramSession, AFixedDockTabPulledSidewaysMovesNoGroupAndOneDraggedDownOntoAnotherStripJoinsIt) {
  testing::TempDir dir;
  using Box = std::array<int, 4>;
  const std::unique_ptr<ControlledSession> session = dock_session(*x_, dir.path);
  ASSERT_TRUE(session);
  ControlledSession& c = *session;
  UserSession& p = c.user();
  const std::optional<::Window> w = p.window();
  // Sideways out of the dock.
  {
    const std::vector<std::pair<std::string, std::string>> tabs{
        {"dock tab: Color", "docking tab: color"}, {"dock tab: Properties", "docking tab: properties"},
        {"dock tab: Layers", "docking tab: layers"}};
    FrameWatch frames(p.display(), *w);
    const PointerMoves move{.p = p, .window = std::to_string(*w), .frames = &frames};
    std::vector<std::string> names;
    for (const auto& [was, now] : tabs) names.push_back(was);
    const std::optional<std::vector<Box>> held = places_under_pointer(p, move, names, 2);
    ASSERT_TRUE(held);
    const std::vector<Box> fixed = *held;
    const int lx = fixed[2][0] + fixed[2][2] / 2, ly = fixed[2][1] + fixed[2][3] / 2;
    const std::size_t from = p.log().size();
    p.press({"1"});
    frames.settle();
    // Out past the dock's left edge and its 24-point margin.
    for (int i = 1; i <= 8; ++i) move(lx - (lx - fixed[2][0] + 80) * i / 8, ly);
    std::vector<Box> docked;
    ASSERT_TRUE(p.wait_until([&] {
      docked.clear();
      for (const auto& [was, now] : tabs)
        if (const std::optional<Box> b = logged_place(p.log(), now, from)) docked.push_back(*b);
      return docked.size() == tabs.size();
    }, 15)) << p.log().substr(from);
    EXPECT_TRUE(reported_docking(c).has_value()) << "the pulled tab did not change the dock over";
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      EXPECT_LE(std::abs(docked[i][0] - fixed[i][0]), 4) << tabs[i].second << "\n" << p.log().substr(from);
      EXPECT_LE(std::abs(docked[i][1] - fixed[i][1]), 4) << tabs[i].second << "\n" << p.log().substr(from);
    }
    const std::size_t escaped = p.log().size();
    p.key({"--window", std::to_string(*w), "Escape"});
    EXPECT_TRUE(p.poll_until([&] { return !reported_docking(c).has_value(); }, 15)) << p.log().substr(escaped);
    p.release({"1"});
    frames.settle();
    EXPECT_FALSE(reported_docking(c).has_value()) << p.log().substr(escaped);
  }
  // Down onto the Layers group's strip: the fixed dock again, a new press.
  {
    // The Layers group's strip (its tabs and its menu button) and the Color group's tab to
    // drag down onto it, once their places hold.
    FrameWatch frames(p.display(), *w);
    const PointerMoves move{.p = p, .window = std::to_string(*w), .frames = &frames};
    const std::optional<std::vector<Box>> held =
        places_under_pointer(p, move, {"dock tab: Swatches", "dock tab: Paths", "dock menu: layers"}, 0);
    ASSERT_TRUE(held);
    const std::optional<Box> tab = (*held)[0], last = (*held)[1], menu = (*held)[2];
    EXPECT_FALSE(reported_docking(c).has_value()) << "the fixed dock is in use";
    const int sx = (*tab)[0] + (*tab)[2] / 2, sy = (*tab)[1] + (*tab)[3] / 2;
    // Right of the Layers group's last tab, left of its menu button, at the button's middle height;
    // the straight way there keeps within the dock's width.
    const int tx = ((*last)[0] + (*last)[2] + (*menu)[0]) / 2, ty = (*menu)[1] + (*menu)[3] / 2;
    ASSERT_GT((*menu)[0] - ((*last)[0] + (*last)[2]), 4) << "no room right of the last tab";
    std::size_t from = p.log().size();
    p.press({"1"});
    frames.settle();
    for (int i = 1; i <= 10; ++i) move(sx + (tx - sx) * i / 10, sy + (ty - sy) * i / 10);
    // The marker (2 points wide, logged in whole points) at the last tab's right edge.
    std::optional<Box> marker;
    EXPECT_TRUE(p.wait_until([&] {
      return (marker = logged_place(p.log(), "dock tab drop: layers end", from)).has_value();
    }, 15)) << p.log().substr(from);
    if (marker)
      EXPECT_LE(std::abs((*marker)[0] + (*marker)[2] / 2 - ((*last)[0] + (*last)[2])), 1) << p.log().substr(from);
    EXPECT_FALSE(reported_docking(c).has_value()) << "the held tab changed the layout before its release";
    from = p.log().size();
    p.release({"1"});
    frames.settle();
    std::optional<ui::docking::Layout> l;
    const std::vector<std::string> joined{"layers", "channels", "paths", "swatches"};
    ASSERT_TRUE(p.poll_until([&] {
      l = reported_docking(c);
      return l && interface::panel_docking::group_members(*l, "layers") == joined;
    }, 15)) << (l ? ui::docking::to_text(*l) : std::string("no layout")) << "\n" << p.log().substr(from);
    EXPECT_TRUE(l->floating.empty()) << ui::docking::to_text(*l);
    const std::vector<std::string> left{"color", "gradients", "patterns"};
    EXPECT_EQ(interface::panel_docking::group_members(*l, "color"), left) << ui::docking::to_text(*l);
    EXPECT_NE(p.log().find("window.panel.move", from), std::string::npos) << p.log().substr(from);
  }
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
}


// The fixed dock and the docking layout it changes over to at the first pull of a tab out of
// it show the panels alike, on the screen: with a blue foreground (its hue marks the Color
// panel's hue strip), the Layers tab pressed and pulled sideways out of the dock, while the
// button is held the Properties panel's text stands as far in from its group's left edge as
// in the fixed dock, the Color group's menu button shows the same glyph (as many bands of
// pixels standing out from its strip, as long: three lines, not a row of dots), and the hue
// strip with its marker lies inside the group's width, 8 points in from its right edge.
// Escape, still held, puts the fixed dock back.
TEST_F(ProgramSession, AFixedDockTabPulledOutShowsThePanelsAsTheFixedDockShowedThem) {
  testing::TempDir dir;
  using Box = std::array<int, 4>;
  const std::unique_ptr<ControlledSession> session = dock_session(*x_, dir.path);
  ASSERT_TRUE(session);
  ControlledSession& c = *session;
  UserSession& p = c.user();
  const std::optional<::Window> w = p.window();
  const std::vector<json::Value> set = c.ask({menu_request("tools.setColors", R"({"foreground":[0.1,0.4,0.9,1.0]})")});
  ASSERT_EQ(set.size(), 1u);
  ASSERT_TRUE(set[0].find("ok") && *set[0].find("ok") == json::Value(true)) << json::write_compact(set[0]);
  FrameWatch frames(p.display(), *w);
  const PointerMoves move{.p = p, .window = std::to_string(*w), .frames = &frames};
  const std::optional<std::vector<Box>> held =
      places_under_pointer(p, move, {"dock tab: Properties", "dock tab: Layers", "dock menu: color"}, 1);
  ASSERT_TRUE(held);
  const std::optional<Box> properties = (*held)[0], layers = (*held)[1], menu = (*held)[2];
  const WindowGeometry g = p.geometry(std::to_string(*w));
  std::vector<std::uint8_t> shot;
  const auto px = [&](int x, int y, int ch) { return shot_px(*x_, shot, g.x + x, g.y + y, ch); };
  // How far in from `left` the first light pixel of the text below a strip stands.
  const auto text_in = [&](int left, int strip_bottom) {
    for (int x = left + 2; x < left + 80; ++x)
      for (int y = strip_bottom + 2; y < strip_bottom + 40; ++y)
        if (px(x, y, 1) > px(left + 4, y, 1) + 50) return x - left;
    return -1;
  };
  // The glyph in a button's box, by the pixels that stand out from its corner: how many bands
  // of rows hold them (three lines, one row of dots) and the longest run of them in a row.
  const auto glyph = [&](const Box& b) {
    std::pair<int, int> bands_and_run{0, 0};
    bool inked_before = false;
    for (int y = b[1]; y < b[1] + b[3]; ++y) {
      int run = 0;
      bool inked = false;
      for (int x = b[0]; x < b[0] + b[2]; ++x) {
        const bool ink = std::abs(px(x, y, 1) - px(b[0], b[1], 1)) > 30;
        run = ink ? run + 1 : 0;
        inked |= ink;
        bands_and_run.second = std::max(bands_and_run.second, run);
      }
      if (inked && !inked_before) ++bands_and_run.first;
      inked_before = inked;
    }
    return bands_and_run;
  };
  int fixed_in = -1;
  std::pair<int, int> fixed_glyph;
  ASSERT_TRUE(p.poll_screen_until(frames, [&] {
    if (!x_->capture_root(shot)) return false;
    fixed_in = text_in((*properties)[0], (*properties)[1] + (*properties)[3]);
    fixed_glyph = glyph(*menu);
    return fixed_in > 0 && fixed_glyph.first == 3;
  }, 10)) << "no text in the fixed dock's Properties panel (" << fixed_in << ") or no three lines on its menu button ("
          << fixed_glyph.first << ")";
  // Pulled out past the dock's left edge and its 24-point margin, the button held.
  const int lx = (*layers)[0] + (*layers)[2] / 2, ly = (*layers)[1] + (*layers)[3] / 2;
  const std::size_t from = p.log().size();
  p.press({"1"});
  frames.settle();
  for (int i = 1; i <= 8; ++i) move(lx - (lx - (*layers)[0] + 80) * i / 8, ly);
  std::optional<Box> color_group, properties_group, docking_menu;
  ASSERT_TRUE(p.wait_until([&] {
    color_group = logged_place(p.log(), "docking group: color", from);
    properties_group = logged_place(p.log(), "docking group: properties", from);
    docking_menu = logged_place(p.log(), "docking group menu: color", from);
    return color_group && properties_group && docking_menu;
  }, 15)) << p.log().substr(from);
  EXPECT_TRUE(reported_docking(c).has_value()) << "the pulled tab did not change the dock over";
  const int right = (*color_group)[0] + (*color_group)[2];
  int docked_in = -1, strip_right = -1, marker = 0;
  std::pair<int, int> docked_glyph;
  const auto alike = [&] {
    if (!x_->capture_root(shot)) return false;
    docked_in = text_in((*properties_group)[0], (*properties_group)[1] + 28);
    docked_glyph = glyph(*docking_menu);
    // The hue strip: the rightmost column of the Color group's body with a pure colour.
    strip_right = -1;
    marker = 0;
    const int top = (*color_group)[1] + 28, bottom = (*color_group)[1] + (*color_group)[3];
    for (int y = top; y < bottom; ++y)
      for (int x = (*color_group)[0]; x < right + 4; ++x) {
        const int r = px(x, y, 0), gr = px(x, y, 1), b = px(x, y, 2);
        if (std::max({r, gr, b}) - std::min({r, gr, b}) > 200) strip_right = std::max(strip_right, x);
      }
    // Its marker: light grey pixels just right of it.
    for (int y = top; y < bottom && strip_right > 0; ++y)
      for (int x = strip_right + 1; x <= strip_right + 7; ++x)
        if (std::min({px(x, y, 0), px(x, y, 1), px(x, y, 2)}) > 170) ++marker;
    return docked_in == fixed_in && docked_glyph.first == fixed_glyph.first &&
           std::abs(docked_glyph.second - fixed_glyph.second) <= 1 && strip_right > 0 && strip_right + 7 <= right - 8 &&
           marker > 4;
  };
  EXPECT_TRUE(p.poll_screen_until(frames, alike, 10))
      << "the Properties text " << docked_in << " points in (the fixed dock: " << fixed_in << "), the menu glyph "
      << docked_glyph.first << " bands, runs up to " << docked_glyph.second << " (the fixed dock: " << fixed_glyph.first
      << ", " << fixed_glyph.second << ")" << ", the hue strip's right edge at " << strip_right
      << " in a group ending at " << right << ", " << marker << " pixels of its marker\n" << p.log().substr(from);
  const std::size_t escaped = p.log().size();
  p.key({"--window", std::to_string(*w), "Escape"});
  EXPECT_TRUE(p.poll_until([&] { return !reported_docking(c).has_value(); }, 15)) << p.log().substr(escaped);
  p.release({"1"});
  frames.settle();
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
}

}  // namespace program_session_test
}  // namespace brevanto
