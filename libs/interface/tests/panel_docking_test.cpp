// The dock panels on the docking layout: the layout built from the fixed dock, the dock and
// group commands through the application's command runner with their refusals, remembered
// places, the workspace lock, the stored arrangement and the mirror into the fixed dock's
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/tests/held_log.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/docking/stored.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"
#include "interface/kit/tokens.hpp"

namespace brevanto::interface {
namespace {

namespace pd = panel_docking;
using namespace ui::docking;
using G = dock::Group;

std::unique_ptr<BrevantoApp> make(std::uint8_t theme = 0) {
  Seams seams;
  pd::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->ui.theme = theme;
  for (G g : dock::kGroups) dock::shown(app->ui.panels, g) = true;
  return app;
}

std::string run(BrevantoApp& app, std::string_view id, json::Value params) {
  auto r = app.run(id, std::move(params));
  return r ? std::string("ok") : r.error();
}

Node tabs(std::vector<PanelId> ids, std::size_t active = 0) { return Node(Tabs{std::move(ids), active}); }
Node vsplit(float first, Node a, Node b) {
  return make_split(SplitAxis::Vertical, SplitSize::fixed_first(first), std::move(a), std::move(b));
}

TEST(PanelDocking, TheFixedDockBecomesADockingTree) {
  auto app = make(0);  // pro
  const Layout l = pd::legacy_layout(*app, false);
  Layout want;
  want.root = vsplit(190, tabs({"color", "swatches", "gradients", "patterns"}),
                     vsplit(250, tabs({"properties", "adjustments"}),
                            vsplit(270, tabs({"character", "paragraph"}),
                                   vsplit(210, tabs({"navigator", "histogram", "info"}),
                                          vsplit(200, tabs({"history", "actions", "layerComps"}),
                                                 tabs({"layers", "channels", "paths"}))))));
  EXPECT_EQ(to_text(l), to_text(want));
  // Under a theme that is not Pro, Properties floats and Swatches leads the Color group.
  auto studio = make(4);
  const Layout s = pd::legacy_layout(*studio, false);
  ASSERT_EQ(s.floating.size(), 1u);
  EXPECT_EQ(s.floating[0], (Floating{{"properties", "adjustments"}, 0, {120, 160, 320, 440}}));
  EXPECT_EQ(pd::group_members(s, "color"), (std::vector<std::string>{"swatches", "color", "gradients", "patterns"}));
  // Stored heights are bounded; a hidden group and hidden tabs are left out.
  app->ui.dock_layout.heights[G::Navigator] = 50;
  app->ui.dock_layout.heights[G::History] = 5000;
  app->ui.panels.character = false;
  app->ui.dock_layout.hide_tab(G::Navigator, 2, true);
  app->ui.dock_tabs.navigator = 2;  // the hidden Info tab: the first remaining one shows
  const Layout h = pd::legacy_layout(*app, false);
  EXPECT_FALSE(h.contains("character"));
  EXPECT_FALSE(h.contains("info"));
  EXPECT_TRUE(pd::panel_active(h, "navigator"));
  const auto hidden = pd::migration_hidden(*app, h);
  ASSERT_TRUE(hidden.count("info"));
  EXPECT_EQ(hidden.at("info").anchor, "navigator");
  EXPECT_EQ(hidden.at("info").placement, Placement(TabPlacement{}));
  const std::string text = to_text(h);
  EXPECT_NE(text.find(R"({"FixedFirst":80.0})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"FixedFirst":4000.0})"), std::string::npos) << text;
}

TEST(PanelDocking, TheFirstCommandMigratesAndRemembersTheHiddenPanels) {
  auto app = make(0);
  app->ui.dock_layout.hide_tab(G::Navigator, 2, true);
  EXPECT_FALSE(app->ui.docking);
  // Toggles and "window.panel" belong to the fixed dock until a docking layout exists.
  EXPECT_FALSE(pd::command(*app, "window.toggle.layers", json::Object{}));
  EXPECT_FALSE(pd::command(*app, "window.panel", json::Object{{"panel", "layers"}}));
  auto r = app->run("window.panel.close", json::Object{{"panel", "Layers"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("panel"), json::Value("layers"));
  ASSERT_TRUE(app->ui.docking);
  EXPECT_FALSE(app->ui.docking->contains("layers"));
  EXPECT_TRUE(app->ui.docking_hidden.count("layers"));
  EXPECT_TRUE(app->ui.docking_hidden.count("info"));
  // The fixed dock's records follow: the Layers tab is hidden there too.
  const auto visible = app->ui.dock_layout.visible_tabs(G::Layers, true);
  EXPECT_EQ(visible.size(), 2u);
  // Showing Info puts it back as the last tab of the Navigator group.
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "info"}}), "ok");
  EXPECT_EQ(pd::group_members(*app->ui.docking, "info"), (std::vector<std::string>{"navigator", "histogram", "info"}));
  EXPECT_FALSE(app->ui.docking_hidden.count("info"));
  EXPECT_EQ(app->ui.docking_focus, "info");
}

// On the docking layout a panel's Window-menu row is checked while the panel shows: the
// Paragraph panel floated out of its group beside the Character panel shows, and both rows
// are checked; a panel behind another tab of its place, a closed one and one of a collapsed
// group are not. Without a docking layout the fixed dock's records answer.
TEST(PanelDocking, APanelsWindowRowIsCheckedWhileItShows) {
  auto app = make(0);
  EXPECT_EQ(pd::checked(*app, "window.panel.paragraph"), std::nullopt) << "the fixed dock answers";
  ASSERT_EQ(run(*app, "window.panel.float", json::Object{{"panel", "paragraph"}}), "ok");
  ASSERT_TRUE(app->ui.docking);
  ASSERT_TRUE(pd::panel_active(*app->ui.docking, "character"));
  ASSERT_TRUE(pd::panel_active(*app->ui.docking, "paragraph"));
  EXPECT_EQ(pd::checked(*app, "window.panel.paragraph"), true);
  EXPECT_EQ(pd::checked(*app, "window.panel.character"), true);
  EXPECT_EQ(menus::checked(*app, "window.panel.paragraph"), true) << "the menu asks the docking layout";
  EXPECT_EQ(menus::checked(*app, "window.panel.character"), true);
  EXPECT_EQ(pd::checked(*app, "window.panel.channels"), false) << "behind the Layers tab";
  ASSERT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "paragraph"}}), "ok");
  EXPECT_EQ(pd::checked(*app, "window.panel.paragraph"), false);
  EXPECT_EQ(menus::checked(*app, "window.panel.paragraph"), false);
  ASSERT_EQ(run(*app, "window.panel.group", json::Object{{"panel", "layers"}, {"operation", "collapse"}}), "ok");
  EXPECT_EQ(pd::checked(*app, "window.panel.layers"), false) << "its group is collapsed";
  EXPECT_EQ(pd::checked(*app, "window.toggle.layers"), std::nullopt);
  EXPECT_EQ(pd::checked(*app, "window.panel.nothing"), std::nullopt);
}

TEST(PanelDocking, RefusalsInTheirOrder) {
  auto app = make(0);
  struct Row {
    std::string_view id;
    const char* params;
    const char* want;
  };
  const Row rows[] = {
      {"window.panel.layout", "{}", "action is required"},
      {"window.panel.layout", R"({"action":{"Close":{"panel":"Layers"}}})",
       "docking action contains an unknown panel or an excessive split path"},
      {"window.panel.layout", R"({"action":{"Move":{"panel":"layers","anchor":"history","placement":{"Tab":{"before":"brushes"}}}}})",
       "docking action contains an unknown panel or an excessive split path"},
      {"window.panel.close", R"({"panel":"brushes"})", "panel must name a registered panel"},
      {"window.panel.close", R"({"panel":3})", "panel must name a registered panel"},
      {"window.panel.float", R"({"panel":"info","x":"10"})", "x must be a finite coordinate"},
      {"window.panel.float", R"({"panel":"info","width":1000001})", "width must be a finite coordinate"},
      {"window.panel.float", R"({"panel":"info","width":0})", "docking geometry is not finite and bounded"},
      {"window.panel.move", R"({"panel":"info"})", "move requires a destination panel"},
      {"window.panel.move", R"({"panel":"info","onto":"brushes"})", "anchor must name a registered panel"},
      {"window.panel.move", R"({"panel":"info","anchor":"layers","zone":"Left"})",
       "zone must be tab, center, left, right, top or bottom"},
      {"window.panel.move", R"({"panel":"info","anchor":"layers","zone":4})", "zone must be a string"},
      {"window.panel.move", R"({"panel":"info","anchor":"layers","before":3,"zone":"left"})", "before must name a panel"},
      {"window.panel.move", R"({"panel":"info","anchor":"info"})", "docking destination does not support this placement"},
      {"window.panel.group", R"({"panel":"brushes","operation":"close"})", "panel must name a registered panel"},
      {"window.panel.group", R"({"panel":"Layers","operation":3})", "operation is required"},
      {"window.panel.group", R"({"panel":"layers","operation":"shrink"})",
       "operation must be close, collapse, expand, move, up or down"},
      {"window.panel.group", R"({"panel":"color","operation":"up"})", "group is already at the edge"},
      {"window.panel.group", R"({"panel":"layers","operation":"down"})", "group is already at the edge"},
      {"window.panel.group", R"({"panel":"layers","operation":"move","anchor":"channels"})",
       "group cannot be moved into itself"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.id) + " " + r.params);
    const Layout before = app->ui.docking.value_or(Layout{});
    EXPECT_EQ(run(*app, r.id, *json::parse(r.params)), r.want);
    EXPECT_EQ(app->ui.docking.value_or(Layout{}), before) << "a refusal changes nothing";
  }
  // A bare variant name is the reader's business.
  const std::string bare = run(*app, "window.panel.layout", json::Object{{"action", "Close"}});
  EXPECT_NE(bare, "ok");
  EXPECT_NE(bare, "action is required");
  // 65 steps are refused here, 64 by the layout.
  act::ResizeSplit deep{std::vector<bool>(65, false), SplitSize::ratio(0.5f)};
  EXPECT_EQ(run(*app, "window.panel.layout", json::Object{{"action", to_json(Action(deep))}}),
            "docking action contains an unknown panel or an excessive split path");
  deep.path.pop_back();
  EXPECT_EQ(run(*app, "window.panel.layout", json::Object{{"action", to_json(Action(deep))}}),
            "docking layout exceeds its size or depth limit");
  ASSERT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "info"}}), "ok");
  EXPECT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "info"}}),
            "source panel is not present in the docking layout");
  EXPECT_EQ(run(*app, "window.panel.group", json::Object{{"panel", "info"}, {"operation", "shrink"}}), "panel is hidden");
  EXPECT_EQ(run(*app, "window.toggle.layers", json::Object{{"show", "yes"}}), "show must be a boolean");
}

TEST(PanelDocking, TheLockLetsOnlyActivateThrough) {
  auto app = make(0);
  app->session->prefs->workspace_locked = true;
  EXPECT_EQ(run(*app, "window.panel.layout", json::Object{{"action", to_json(Action(act::Activate{"history"}))}}), "ok");
  EXPECT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "layers"}}), "ok");
  const Layout before = *app->ui.docking;
  EXPECT_EQ(run(*app, "window.panel.layout", json::Object{{"action", to_json(Action(act::Close{"history"}))}}),
            "workspace is locked");
  EXPECT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "layers"}}), "workspace is locked");
  EXPECT_EQ(run(*app, "window.panel.float", json::Object{{"panel", "layers"}}), "workspace is locked");
  EXPECT_EQ(run(*app, "window.panel.group", json::Object{{"panel", "layers"}, {"operation", "expand"}}),
            "workspace is locked");
  const Action resize = act::ResizeSplit{{}, SplitSize::fixed_first(100)};
  EXPECT_EQ(run(*app, "window.panel.layout", json::Object{{"action", to_json(resize)}}), "workspace is locked");
  EXPECT_EQ(*app->ui.docking, before);
}

TEST(PanelDocking, TheLayersTabDroppedOnHistorysLeftEdge) {
  auto app = make(0);
  const Action move = act::Move{"layers", "history", Zone::Left};
  const json::Value params = json::Object{{"action", to_json(move)}};
  EXPECT_EQ(json::write_compact(params),
            R"({"action":{"Move":{"anchor":"history","panel":"layers","placement":{"Split":"Left"}}}})");
  ASSERT_EQ(run(*app, "window.panel.layout", params), "ok");
  EXPECT_EQ(pd::group_members(*app->ui.docking, "layers"), (std::vector<std::string>{"layers"}));
  auto loc = app->ui.docking->location("layers");
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->anchor, "history");
  EXPECT_EQ(loc->placement, Placement(Zone::Left));
  // The stored arrangement carries the new layout, and a fresh program reads it back.
  app->session->prefs->workspace.remember_workspace_changes = true;
  ui::Context ctx;
  ctx.begin_pass({});
  dock::persist(*app, ctx);
  (void)ctx.end_pass();
  const json::Value stored = app->session->prefs->panel_layout;
  ASSERT_TRUE(stored.find("docking"));
  EXPECT_EQ(*stored.find("docking"), to_json(app->ui.docking));
  auto fresh = make(0);
  fresh->session->prefs->panel_layout = stored;
  fresh->session->prefs->workspace.remember_workspace_changes = true;
  dock::restore(*fresh);
  ASSERT_TRUE(fresh->ui.docking);
  EXPECT_EQ(*fresh->ui.docking, *app->ui.docking);
  EXPECT_EQ(fresh->ui.docking_hidden, app->ui.docking_hidden);
}

TEST(PanelDocking, FloatThenDockGoesBackAndForgets) {
  auto app = make(0);
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "history"}}), "ok");
  const Layout docked = *app->ui.docking;
  auto r = app->run("window.panel.float", json::Object{{"panel", "history"}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(app->ui.docking->floating.size(), 1u);
  EXPECT_EQ(app->ui.docking->floating[0].rect, (FloatRect{400, 140, 300, 400}));
  EXPECT_TRUE(app->ui.docking_hidden.count("history"));
  ASSERT_EQ(run(*app, "window.panel.dock", json::Object{{"panel", "history"}}), "ok");
  EXPECT_FALSE(app->ui.docking_hidden.count("history"));
  EXPECT_EQ(pd::group_members(*app->ui.docking, "history"), pd::group_members(docked, "history"));
  // Docking onto a named panel with a zone.
  ASSERT_EQ(run(*app, "window.panel.dock", json::Object{{"panel", "info"}, {"onto", "layers"}, {"zone", "left"}}), "ok");
  EXPECT_EQ(pd::group_members(*app->ui.docking, "info"), (std::vector<std::string>{"info"}));
  EXPECT_EQ(app->ui.docking->location("info")->placement, Placement(Zone::Left));
}

TEST(PanelDocking, TogglesHideAndShowInTheRememberedPlace) {
  auto app = make(0);
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "channels"}}), "ok");
  const Layout shown = *app->ui.docking;
  ASSERT_EQ(run(*app, "window.toggle.channels", json::Object{}), "ok");
  EXPECT_FALSE(app->ui.docking->contains("channels"));
  EXPECT_FALSE(dock::shown(app->ui.panels, G::Layers) && app->ui.dock_layout.visible_tabs(G::Layers, true).size() == 3);
  ASSERT_EQ(run(*app, "window.panel.Channels", json::Object{}), "ok");
  EXPECT_EQ(*app->ui.docking, shown);
  // A tab behind another is shown, not hidden, by a toggle.
  ASSERT_EQ(run(*app, "window.toggle.paths", json::Object{}), "ok");
  EXPECT_TRUE(pd::panel_active(*app->ui.docking, "paths"));
  ASSERT_EQ(run(*app, "window.panel.history", json::Object{{"show", false}}), "ok");
  EXPECT_FALSE(app->ui.docking->contains("history"));
  EXPECT_FALSE(pd::command(*app, "window.toggle.toolbar", json::Object{}));
  EXPECT_FALSE(pd::command(*app, "window.panel.brushes", json::Object{}));
}

TEST(PanelDocking, GroupCommands) {
  auto app = make(0);
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "history"}}), "ok");
  // Up: History's group goes above Navigator's, in its old order, showing the panel.
  ASSERT_EQ(run(*app, "window.panel.group", json::Object{{"panel", "actions"}, {"operation", "up"}}), "ok");
  auto groups = pd::root_groups(*app->ui.docking);
  ASSERT_GE(groups.size(), 5u);
  EXPECT_EQ(groups[3], (std::vector<std::string>{"history", "actions", "layerComps"}));
  EXPECT_EQ(groups[4], (std::vector<std::string>{"navigator", "histogram", "info"}));
  EXPECT_TRUE(pd::panel_active(*app->ui.docking, "actions"));
  // Move a group into another in front of a panel.
  ASSERT_EQ(run(*app, "window.panel.group",
                json::Object{{"panel", "history"}, {"operation", "move"}, {"anchor", "layers"}, {"before", "channels"}}),
            "ok");
  EXPECT_EQ(pd::group_members(*app->ui.docking, "layers"),
            (std::vector<std::string>{"layers", "history", "actions", "layerComps", "channels", "paths"}));
  // A stored placement wins over the zone; a bare string is the reader's refusal.
  EXPECT_NE(run(*app, "window.panel.group",
                json::Object{{"panel", "info"}, {"operation", "move"}, {"anchor", "color"}, {"placement", "Left"}}),
            "ok");
  ASSERT_EQ(run(*app, "window.panel.group",
                json::Object{{"panel", "info"},
                             {"operation", "move"},
                             {"anchor", "color"},
                             {"zone", "tab"},
                             {"placement", json::Object{{"Split", "Left"}}}}),
            "ok");
  groups = pd::root_groups(*app->ui.docking);
  EXPECT_EQ(groups[0], (std::vector<std::string>{"navigator", "histogram", "info"}));
  EXPECT_EQ(groups[1].front(), "color");
  // Collapse, expand, close.
  ASSERT_EQ(run(*app, "window.panel.group", json::Object{{"panel", "color"}, {"operation", "collapse"}}), "ok");
  EXPECT_TRUE(pd::collapsed_members(*app, *app->ui.docking).count("swatches"));
  EXPECT_FALSE(pd::rail_on(*app, G::Color));
  ASSERT_EQ(run(*app, "window.panel.group", json::Object{{"panel", "color"}, {"operation", "close"}}), "ok");
  EXPECT_FALSE(app->ui.docking->contains("gradients"));
  EXPECT_FALSE(pd::collapsed_members(*app, *app->ui.docking).count("swatches"));
  EXPECT_TRUE(app->ui.docking_hidden.count("patterns"));
  EXPECT_FALSE(dock::shown(app->ui.panels, G::Color));
}

TEST(PanelDocking, AnInvalidStoredLayoutIsRefusedAndKept) {
  auto app = make(0);
  Layout odd;
  odd.root = tabs({"Layers"});
  app->ui.docking = odd;
  EXPECT_FALSE(pd::valid(odd));
  EXPECT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "layers"}}),
            "saved panel layout is invalid; reset the workspace first");
  EXPECT_EQ(run(*app, "window.panel.group", json::Object{{"panel", "layers"}, {"operation", "close"}}),
            "invalid panel layout");
  // A tree that is one empty tab group is no usable layout either.
  Layout empty;
  empty.root = tabs({});
  EXPECT_FALSE(pd::valid(empty));
  // A stored layout that does not read is kept aside when the arrangement is applied, and
  // written back with it.
  json::Object stored{{"docking", json::Object{{"root", "nonsense"}}}};
  app->ui.status.clear();
  app->ui.status_is_error = false;
  dock::apply(*app, stored);
  EXPECT_FALSE(app->ui.docking);
  EXPECT_EQ(app->ui.docking_rejected, json::Value(json::Object{{"root", "nonsense"}}));
  // The user is told, as for a layout that reads but cannot be used.
  EXPECT_EQ(app->ui.status, "Invalid panel layout; restored the default dock");
  EXPECT_TRUE(app->ui.status_is_error);
  app->session->prefs->workspace.remember_workspace_changes = true;
  ui::Context ctx;
  ctx.begin_pass({});
  dock::persist(*app, ctx);
  (void)ctx.end_pass();
  ASSERT_TRUE(app->session->prefs->panel_layout.find("dockingRejected"));
  EXPECT_EQ(*app->session->prefs->panel_layout.find("dockingRejected"), app->ui.docking_rejected);
}

// Remembered places that do not read are logged and kept aside under their keys, beside
// those kept before, while the others are used; a value that is no map is kept aside whole;
// saving the arrangement writes them back, and reading that again loses none.
TEST(PanelDocking, UnreadableRememberedPlacesAreKeptAside) {
  Location above_info;
  above_info.anchor = "info";
  above_info.placement = Placement(Zone::Top);
  const json::Value navigator = to_json(Locations{{"navigator", above_info}});
  const json::Value good = *navigator.find("navigator");
  struct Case {
    const char* name;
    json::Value stored;        // "dockingHidden" as stored
    json::Value kept_before;   // "dockingHiddenRejected" as stored
    std::vector<std::string> read;
    json::Value kept;          // "dockingHiddenRejected" afterwards
  };
  const Case cases[] = {
      {"one unreadable place", json::Object{{"info", 5}, {"navigator", good}}, json::Value(), {"navigator"},
       json::Object{{"info", 5}}},
      {"beside one kept before", json::Object{{"info", "left"}}, json::Object{{"layers", json::Array{}}}, {},
       json::Object{{"info", "left"}, {"layers", json::Array{}}}},
      {"no map at all", json::Value(7), json::Value(), {}, json::Value(7)},
      {"every place reads", json::Object{{"navigator", good}}, json::Object{{"info", 5}}, {"navigator"},
       json::Object{{"info", 5}}},
  };
  for (const Case& k : cases) {
    auto app = make(0);
    json::Object arranged{{"dockingHidden", k.stored}};
    if (!k.kept_before.is_null()) arranged.emplace("dockingHiddenRejected", k.kept_before);
    ASSERT_TRUE(held_log::start());
    dock::apply(*app, arranged);
    std::vector<std::string> read;
    for (const auto& [key, loc] : app->ui.docking_hidden) read.push_back(key);
    EXPECT_EQ(read, k.read) << k.name;
    EXPECT_EQ(app->ui.docking_hidden_rejected, k.kept) << k.name;
    const std::vector<std::string> lines = held_log::lines();
    const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("WARN") != std::string::npos && l.find("brevanto_ui::dock: remembered") != std::string::npos &&
             l.find(" refused: ") != std::string::npos;
    });
    EXPECT_EQ(logged, std::string_view(k.name) != "every place reads") << k.name << ::testing::PrintToString(lines);
    // Saved and read again, nothing is lost, and a command's save keeps it too.
    app->session->prefs->workspace.remember_workspace_changes = true;
    ASSERT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "histogram"}}), "ok") << k.name;
    ui::Context ctx;
    ctx.begin_pass({});
    dock::persist(*app, ctx);
    (void)ctx.end_pass();
    const json::Value* saved = app->session->prefs->panel_layout.find("dockingHiddenRejected");
    ASSERT_NE(saved, nullptr) << k.name;
    EXPECT_EQ(*saved, k.kept) << k.name;
    auto fresh = make(0);
    fresh->session->prefs->panel_layout = app->session->prefs->panel_layout;
    fresh->session->prefs->workspace.remember_workspace_changes = true;
    dock::restore(*fresh);
    EXPECT_EQ(fresh->ui.docking_hidden_rejected, k.kept) << k.name;
    EXPECT_EQ(fresh->ui.docking_hidden, app->ui.docking_hidden) << k.name;
  }
}

// Places remembered under keys no panel of this build registers stay through every change,
// from the fixed dock and from a docking layout alike, and in the stored form.
TEST(PanelDocking, PlacesOfPanelsNotRegisteredAreKept) {
  Location elsewhere;
  elsewhere.anchor = "layers";
  elsewhere.placement = Placement(Zone::Left);
  struct Case {
    const char* name;
    const char* command;
    json::Object params;
  };
  const Case cases[] = {
      {"close", "window.panel.close", json::Object{{"panel", "info"}}},
      {"float", "window.panel.float", json::Object{{"panel", "info"}}},
      {"activate", "window.panel.activate", json::Object{{"panel", "history"}}},
      {"move", "window.panel.move", json::Object{{"panel", "info"}, {"anchor", "layers"}, {"zone", "left"}}},
      {"group close", "window.panel.group", json::Object{{"panel", "info"}, {"operation", "close"}}},
      {"layout close", "window.panel.layout", json::Object{{"action", to_json(Action{act::Close{"info"}})}}},
  };
  for (const bool from_fixed_dock : {true, false}) {
    for (const Case& k : cases) {
      const std::string name = std::string(k.name) + (from_fixed_dock ? " from the fixed dock" : " on a docking layout");
      auto app = make(0);
      if (!from_fixed_dock) ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "layers"}}), "ok");
      app->ui.docking_hidden.insert_or_assign("plugin.lensFlare", elsewhere);
      ASSERT_EQ(run(*app, k.command, k.params), "ok") << name;
      ASSERT_TRUE(app->ui.docking.has_value()) << name;
      ASSERT_TRUE(app->ui.docking_hidden.count("plugin.lensFlare")) << name;
      EXPECT_EQ(app->ui.docking_hidden.at("plugin.lensFlare"), elsewhere) << name;
      // A second change keeps it as well.
      ASSERT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "channels"}}), "ok") << name;
      EXPECT_TRUE(app->ui.docking_hidden.count("plugin.lensFlare")) << name;
    }
  }
  // Stored and read back in the same form.
  auto app = make(0);
  app->ui.docking_hidden.insert_or_assign("plugin.lensFlare", elsewhere);
  ASSERT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "info"}}), "ok");
  const json::Value stored = dock::arrangement(*app);
  ASSERT_TRUE(stored.find("dockingHidden"));
  ASSERT_TRUE(stored.find("dockingHidden")->find("plugin.lensFlare"));
  auto fresh = make(0);
  dock::apply(*fresh, stored);
  ASSERT_TRUE(fresh->ui.docking_hidden.count("plugin.lensFlare"));
  EXPECT_EQ(fresh->ui.docking_hidden.at("plugin.lensFlare"), elsewhere);
}

TEST(PanelDocking, HiddenNeighboursChainBack) {
  auto app = make(0);
  ASSERT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "info"}}), "ok");
  ASSERT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "navigator"}}), "ok");
  // Info remembered Navigator as its anchor, which is hidden too: Info takes Navigator's place.
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "info"}}), "ok");
  EXPECT_TRUE(app->ui.docking->same_group("info", "histogram"));
  EXPECT_EQ(app->ui.docking_hidden.at("navigator").anchor, "info");
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "navigator"}}), "ok");
  EXPECT_TRUE(app->ui.docking->same_group("navigator", "info"));
}

TEST(PanelDocking, SyncKeepsTheFixedDockRecordsInLine) {
  auto app = make(0);
  app->ui.dock_tabs.layers = 2;
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "paths"}}), "ok");
  ASSERT_EQ(run(*app, "window.panel.close", json::Object{{"panel", "paths"}}), "ok");
  EXPECT_EQ(app->ui.dock_tabs.layers, 1u) << "Channels, which is shown in place of Paths";
  for (auto key : {"navigator", "histogram", "info"})
    ASSERT_EQ(run(*app, "window.panel.close", json::Object{{"panel", key}}), "ok");
  EXPECT_FALSE(app->ui.panels.navigator);
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "histogram"}}), "ok");
  EXPECT_TRUE(app->ui.panels.navigator);
}

}  // namespace
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace {

namespace pd = panel_docking;
using namespace ui::docking;
using G = dock::Group;

// A tab leaves the fixed dock once the pointer is more than 24 points beyond its left or
// right edge (never by going up or down), and the drag's source rectangle takes the dock's
// size limited to 240..600 by 200..600 points.
TEST(PanelDockingLegacyTab, ThePullOutMarginAndTheSourceRectangle) {
  const ui::Rect dock{{500.0f, 40.0f}, {800.0f, 900.0f}};
  EXPECT_FALSE(pd::leaves_dock(dock, 476.0f));
  EXPECT_TRUE(pd::leaves_dock(dock, 475.0f));
  EXPECT_FALSE(pd::leaves_dock(dock, 824.0f));
  EXPECT_TRUE(pd::leaves_dock(dock, 825.0f));
  EXPECT_FALSE(pd::leaves_dock(dock, 650.0f));
  EXPECT_EQ(pd::legacy_source(ui::Rect::from_min_size({10.0f, 0.0f}, {180.0f, 900.0f}), 33.0f),
            ui::Rect::from_min_size({10.0f, 33.0f}, {240.0f, 600.0f}));
  EXPECT_EQ(pd::legacy_source(ui::Rect::from_min_size({10.0f, 0.0f}, {700.0f, 150.0f}), 5.0f),
            ui::Rect::from_min_size({10.0f, 5.0f}, {600.0f, 200.0f}));
  // Nothing to undo: no record, nothing changes.
  auto app = make(0);
  ui::Context ctx;
  EXPECT_FALSE(pd::cancel_legacy_drag(*app, ctx));
  EXPECT_FALSE(app->ui.docking.has_value());
  // A record from before a workspace was applied is dropped without rolling back.
  ctx.memory().insert_temp(pd::surface_id().with("legacy-drag"),
                           pd::LegacyDrag{std::nullopt, app->ui.dock_tabs, {}, app->ui.workspace_generation});
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "layers"}}), "ok");
  ++app->ui.workspace_generation;
  EXPECT_FALSE(pd::cancel_legacy_drag(*app, ctx));
  EXPECT_TRUE(app->ui.docking.has_value()) << "the newer workspace stays";
  EXPECT_EQ(pd::legacy_drag(ctx), nullptr);
}

// Automation setting the fixed dock's records while a docking layout exists: translated into
// docking actions on a copy, refused as a whole with the texts in their order.
TEST(PanelDockingLegacyUpdate, TheFixedDocksRecordsBecomeDockingActions) {
  auto app = make(0);
  const json::Value none = json::Object{};
  // Without a docking layout the records are simply stored: nothing to do here.
  auto r = pd::prepare_legacy_update(*app, none, DockTabs{}, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  ASSERT_EQ(run(*app, "window.panel.activate", json::Object{{"panel", "layers"}}), "ok");
  const Layout before = *app->ui.docking;
  auto refused = [&](const json::Value& params, const std::optional<DockTabs>& tabs,
                     const std::optional<Panels>& panels, const std::optional<dock::DockLayout>& d) {
    auto got = pd::prepare_legacy_update(*app, params, tabs, panels, d, true);
    EXPECT_EQ(*app->ui.docking, before) << "prepare changes nothing";
    return got ? std::string("accepted") : got.error();
  };
  dock::DockLayout reordered = app->ui.dock_layout;
  reordered.order = {G::Layers, G::History};
  EXPECT_EQ(refused(json::Object{{"dock", json::Object{}}}, std::nullopt, std::nullopt, reordered),
            "dock order/heights cannot replace a customized layout; use window.panel.layout");
  DockTabs tabs;
  tabs.layers = 3;
  EXPECT_EQ(refused(*json::parse(R"({"dockTabs": {"layers": 3}})"), tabs, std::nullopt, std::nullopt),
            "dockTabs index is outside the panel group");
  EXPECT_EQ(refused(*json::parse(R"({"dockTabs": {"layers": 0}})"), std::nullopt, Panels{}, std::nullopt),
            "dockTabs is missing");
  tabs.layers = 0;
  EXPECT_EQ(refused(*json::parse(R"({"panels": {"layers": false}, "dockTabs": {"layers": 0}})"), tabs, Panels{},
                    std::nullopt),
            "cannot select a tab in a hidden group");
  app->session->prefs->workspace_locked = true;
  EXPECT_EQ(refused(*json::parse(R"({"panels": {"history": false}})"), std::nullopt, Panels{}, std::nullopt),
            "workspace is locked");
  app->session->prefs->workspace_locked = false;
  // History hidden: History, Actions and Layer Comps close and are remembered; shown again,
  // they come back in their places.
  const auto history_group = pd::group_members(before, "history");
  auto hide = pd::prepare_legacy_update(*app, *json::parse(R"({"panels": {"history": false}})"), std::nullopt,
                                        Panels{}, std::nullopt, true);
  ASSERT_TRUE(hide && hide->has_value()) << (hide ? "nothing" : hide.error());
  pd::commit_legacy_update(*app, std::move(**hide), *json::parse(R"({"panels": {"history": false}})"));
  for (const char* k : {"history", "actions", "layerComps"}) {
    EXPECT_FALSE(app->ui.docking->contains(k)) << k;
    EXPECT_TRUE(app->ui.docking_hidden.count(k)) << k;
  }
  EXPECT_FALSE(app->ui.panels.history) << "the fixed dock's records follow";
  const json::Value show = *json::parse(R"({"panels": {"history": true}})");
  auto back = pd::prepare_legacy_update(*app, show, std::nullopt, Panels{}, std::nullopt, true);
  ASSERT_TRUE(back && back->has_value());
  pd::commit_legacy_update(*app, std::move(**back), show);
  EXPECT_EQ(pd::group_members(*app->ui.docking, "history"), history_group);
  // A collapse through "dock" while a docked group mixes registry groups is refused.
  ASSERT_EQ(run(*app, "window.panel.move", json::Object{{"panel", "history"}, {"anchor", "layers"}}), "ok");
  dock::DockLayout collapsing = app->ui.dock_layout;
  collapsing.set_collapsed(G::History, !collapsing.is_collapsed(G::History));
  auto mixed = pd::prepare_legacy_update(*app, json::Object{{"dock", json::Object{}}}, std::nullopt, std::nullopt,
                                         collapsing, true);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error(), "legacy collapse settings cannot replace mixed custom groups; use window.panel.group");
}

}  // namespace
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace {

// A tab of the fixed dock dropped on another group's strip: the History group's strip holds
// History and Actions side by side. Over the right of the last tab the move goes to the end
// of History's group (anchored on its first tab, no "before"); over the left half of Actions,
// before Actions; below the strip (its body), or for a title no panel has, nowhere.
TEST(FixedDockTabDrop, TheSpotOnAnotherGroupsStrip) {
  const dock::DropTarget history{ui::Rect{{500.0f, 300.0f}, {760.0f, 318.0f}},
                                 {{"History", ui::Rect{{500.0f, 296.0f}, {560.0f, 322.0f}}},
                                  {"Actions", ui::Rect{{560.0f, 296.0f}, {620.0f, 322.0f}}}}};
  const dock::DropTarget empty{ui::Rect{{500.0f, 400.0f}, {760.0f, 418.0f}}, {}};
  const std::vector<dock::DropTarget> targets{empty, history};
  struct Case {
    std::string_view what, title;
    ui::Vec2 at;
    std::optional<dock::CrossMove> move;
    float marker_x = 0.0f;
  };
  const Case cases[] = {
      {"right of the last tab", "Channels", {700.0f, 310.0f}, dock::CrossMove{"channels", "history", false}, 619.0f},
      {"left half of Actions", "Channels", {575.0f, 310.0f}, dock::CrossMove{"channels", "actions", true}, 559.0f},
      {"left of the first tab's middle", "Paths", {501.0f, 300.0f}, dock::CrossMove{"paths", "history", true}, 499.0f},
      {"the body below the strip", "Channels", {575.0f, 340.0f}, std::nullopt},
      {"the strip's bottom edge", "Channels", {575.0f, 318.0f}, std::nullopt},
      {"a strip without tabs", "Channels", {575.0f, 410.0f}, std::nullopt},
      {"a title of no panel", "Brushes Deluxe", {575.0f, 310.0f}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    const std::optional<dock::DropSpot> spot = dock::drop_spot(targets, c.title, c.at);
    ASSERT_EQ(spot.has_value(), c.move.has_value());
    if (!spot) continue;
    EXPECT_EQ(spot->move, *c.move);
    EXPECT_EQ(spot->marker, ui::Rect::from_min_size({c.marker_x, 298.0f}, {2.0f, 22.0f}));
  }
}


// The fixed dock drawn headless with the Color, Properties and Layers groups: the Color
// group's Swatches tab dragged straight down onto the Layers group's strip, right of its last
// tab, is marked there while held (the accent line at Paths' right edge) and moves nothing;
// released there it joins the Layers group. The docking layout that makes keeps the heights
// the fixed dock drew (each split's first pane the group's height and the 2 points the
// docking surface's narrower gap leaves), so no group moves as the dock changes over.
TEST(FixedDockTabDrop, ATabDraggedDownOntoAnotherStripJoinsItAndNoGroupMoves) {
  auto app = make(0);
  for (G g : dock::kGroups) dock::shown(app->ui.panels, g) = g == G::Color || g == G::Properties || g == G::Layers;
  const std::array<G, 3> groups{G::Color, G::Properties, G::Layers};
  ui::PaintRecorder recorder;
  ui::driver::Driver drv{[&](ui::Ui& ui) {
    recorder.clear();
    if (!app->ui.docking)
      dock::show(*app, ui, ui::Rect{{340.0f, 20.0f}, {640.0f, 470.0f}}, groups,
                 [](BrevantoApp&, ui::Ui&, ui::Rect, G, std::uint32_t) {});
  }};
  drv.ctx.set_paint_recorder(&recorder);
  ui::FullOutput out = drv.frame();
  out = drv.frame();
  const auto place = [&](std::string_view label) -> std::optional<ui::Rect> {
    for (const ui::AccessNode& n : out.accessibility)
      if (n.label == label) return n.rect;
    return std::nullopt;
  };
  const std::optional<ui::Rect> swatches = place("Swatches"), paths = place("Paths");
  ASSERT_TRUE(swatches && paths);
  const std::map<G, float> drawn = app->ui.dock_drawn_heights;
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_NE(drawn.at(G::Color), 190.0f) << "the test's dock is too tall to shrink its groups";
  const ui::Vec2 from = swatches->center(), to{paths->max.x + 10.0f, paths->center().y};
  ASSERT_LE(std::abs(to.x - from.x), 300.0f);
  (void)drv.frame({ui::driver::move_to(from), ui::driver::press(from)});
  for (int i = 1; i <= 8; ++i)
    out = drv.frame({ui::driver::move_to({from.x + (to.x - from.x) * float(i) / 8.0f, from.y + (to.y - from.y) * float(i) / 8.0f})});
  const ui::Color32 accent = Tokens::get(drv.ctx).accent;
  const ui::Rect marker{{paths->max.x - 1.0f, paths->min.y + 2.0f}, {paths->max.x + 1.0f, paths->max.y - 2.0f}};
  EXPECT_TRUE(std::ranges::any_of(recorder.shapes, [&](const ui::Shape& sh) {
    return sh.kind == ui::Shape::Kind::RectFill && sh.rect == marker && sh.color == accent;
  })) << "no insertion marker at the last tab's right edge";
  EXPECT_FALSE(app->ui.docking) << "the held tab changed the layout";
  (void)drv.frame({ui::driver::release(to)});
  (void)drv.frame();
  ASSERT_TRUE(app->ui.docking);
  const Layout& l = *app->ui.docking;
  EXPECT_EQ(pd::group_members(l, "layers"), (std::vector<std::string>{"layers", "channels", "paths", "swatches"}))
      << to_text(l);
  EXPECT_EQ(pd::group_members(l, "color"), (std::vector<std::string>{"color", "gradients", "patterns"})) << to_text(l);
  ASSERT_TRUE(l.root && l.floating.empty()) << to_text(l);
  const Split* top = std::get_if<Split>(&l.root->v);
  ASSERT_NE(top, nullptr) << to_text(l);
  EXPECT_EQ(top->size, SplitSize::fixed_first(drawn.at(G::Color) + 2.0f)) << to_text(l);
  const Split* below = std::get_if<Split>(&top->second->v);
  ASSERT_NE(below, nullptr) << to_text(l);
  EXPECT_EQ(below->size, SplitSize::fixed_first(drawn.at(G::Properties) + 2.0f)) << to_text(l);
}

}  // namespace
}  // namespace brevanto::interface
