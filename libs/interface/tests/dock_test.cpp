// The fixed right-hand dock: its layout model (group order, tabs, heights, splitter drags,
// the stored form), the right dock drawn headless frame by frame (the icon rail, the
// dock's width and groups in both looks, right-to-left), its body dispatch, and the dock
// arrangement kept in the "panelLayout" preference.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/workspaces/switcher/workspace_ui.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "ui/docking/stored.hpp"
#include "ui/docking/surface.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/window/menus/commands.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/kit/notices.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/core/registry/panels.hpp"
#include "interface/core/state/dock_layout.hpp"
#include "interface/kit/theme/theme.hpp"
#include "ui/paint.hpp"
#include "ui/tests/driver.hpp"

#include <imgui.h>

namespace brevanto::interface::dock {
namespace {

using namespace ui::driver;
using G = Group;

json::Value parse(std::string_view text) { return *json::parse(text); }

std::vector<std::string> titles(const std::vector<Tab>& tabs) {
  std::vector<std::string> out;
  for (const Tab& t : tabs) out.push_back(t.title);
  return out;
}

TEST(DockLayout, OrderAndTabsCompleteDamagedLists) {
  const DockLayout empty = *DockLayout::deserialize(parse("{}"));
  EXPECT_EQ(empty, DockLayout{});
  EXPECT_EQ(empty.complete_order(), std::vector<G>(kGroups.begin(), kGroups.end()));
  struct Case {
    std::vector<G> stored, want;
  };
  const Case cases[] = {
      {{G::Layers, G::Layers, G::History}, {G::Layers, G::History, G::Color, G::Properties, G::Character, G::Navigator}},
      {{G::History, G::Color}, {G::History, G::Layers, G::Color, G::Properties, G::Character, G::Navigator}},
      {{G::Character}, {G::Character, G::Navigator, G::History, G::Layers, G::Color, G::Properties}},
  };
  for (const Case& c : cases) {
    DockLayout l;
    l.order = c.stored;
    EXPECT_EQ(l.complete_order(), c.want);
  }
  DockLayout l;
  l.tab_order[G::Layers] = {"Paths", "Bogus", "Layers", "Paths"};
  EXPECT_EQ(titles(l.ordered_tabs(G::Layers, true)), (std::vector<std::string>{"Paths", "Layers", "Channels"}));
  // The color group's default indices follow the look.
  EXPECT_EQ(l.ordered_tabs(G::Color, true)[0], (Tab{0, "Color"}));
  EXPECT_EQ(l.ordered_tabs(G::Color, false)[0], (Tab{0, "Swatches"}));
  // Moving tabs back to the default order drops the group's entry.
  l.move_tab(G::History, 2, 0, true);
  EXPECT_EQ(titles(l.ordered_tabs(G::History, true)), (std::vector<std::string>{"Layer Comps", "History", "Actions"}));
  l.move_tab(G::History, 0, 1, true);
  EXPECT_TRUE(l.tab_order.contains(G::History)) << "already before Actions: unchanged";
  l.move_tab(G::History, 2, std::nullopt, true);
  EXPECT_FALSE(l.tab_order.contains(G::History));
  // Hiding twice lists once; showing the last hidden title removes the entry; index 3 of
  // navigator is not a tab.
  l.hide_tab(G::Navigator, 1, true);
  l.hide_tab(G::Navigator, 1, true);
  l.hide_tab(G::Navigator, 3, true);
  EXPECT_EQ(l.hidden_tabs.at(G::Navigator), std::vector<std::string>{"Histogram"});
  EXPECT_EQ(titles(l.visible_tabs(G::Navigator, true)), (std::vector<std::string>{"Navigator", "Info"}));
  l.show_tab(G::Navigator, 1, true);
  EXPECT_TRUE(l.hidden_tabs.empty());
  EXPECT_EQ(record::to_value(l).find("hidden_tabs"), nullptr);
  // Moving groups.
  l.move_group(G::Layers, G::Color);
  EXPECT_EQ(l.complete_order().front(), G::Layers);
  l.move_group(G::Layers, std::nullopt);
  EXPECT_EQ(l.complete_order().back(), G::Layers);
  EXPECT_EQ(from_key("Layers"), std::nullopt);
  EXPECT_EQ(normalize("  layer comps "), std::optional<std::string_view>("layerComps"));
}

TEST(DockLayout, HeightsShareTheColumnDownToSoftFloorsThenMinimums) {
  const std::vector<G> all(kGroups.begin(), kGroups.end());
  struct Case {
    float available;
    std::array<float, 6> want;
  };
  const Case cases[] = {
      {1700.0f, {190, 250, 270, 210, 200, 550}},
      {1400.0f, {190, 250, 160, 140, 130, 500}},
      {900.0f, {130, 160, 160, 140, 130, 150}},
      {600.0f, {110, 80, 80, 80, 80, 140}},
  };
  for (const Case& c : cases) {
    const auto h = DockLayout{}.heights_for(all, c.available, 40.0f);
    ASSERT_EQ(h.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(h[i].second, c.want[i]) << c.available << " group " << i;
  }
  const std::vector<G> two{G::Navigator, G::Layers};
  for (const auto& [stored, want] : std::vector<std::pair<float, float>>{
           {20.0f, 80.0f}, {9000.0f, 4000.0f}, {std::numeric_limits<float>::quiet_NaN(), 210.0f}}) {
    DockLayout l;
    l.heights[G::Navigator] = stored;
    EXPECT_EQ(l.heights_for(two, 10000.0f, 40.0f)[0].second, want) << stored;
  }
  DockLayout l;
  l.collapsed = {G::Navigator, G::Layers};
  const auto h = l.heights_for(two, 1000.0f, 28.0f);
  EXPECT_EQ(h[0].second, 28.0f);
  EXPECT_EQ(h[1].second, 28.0f);
  EXPECT_EQ(l.heights_for(two, -std::numeric_limits<float>::infinity(), 28.0f)[1].second, 28.0f);
}

TEST(DockLayout, SplitterDragsStoreTheGivenAndTakenHeights) {
  // Down by 50 under history, layers absorbing: history stores its height + 50.
  {
    DockLayout l;
    const std::vector<std::pair<G, float>> shown{{G::History, 200.0f}, {G::Layers, 300.0f}};
    resize(l, shown, 0, 50.0f);
    EXPECT_EQ(l.heights, (std::map<G, float>{{G::History, 250.0f}}));
    resize(l, shown, 1, 50.0f);  // nothing below layers
    resize(l, shown, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(l.heights, (std::map<G, float>{{G::History, 250.0f}}));
  }
  // Up by 300 under navigator: navigator, then character, then color give down to 80;
  // history below grows by what was taken.
  DockLayout l;
  const std::vector<std::pair<G, float>> shown{
      {G::Color, 190.0f}, {G::Character, 200.0f}, {G::Navigator, 150.0f}, {G::History, 200.0f}, {G::Layers, 400.0f}};
  resize(l, shown, 2, -300.0f);
  EXPECT_EQ(l.heights, (std::map<G, float>{{G::Color, 80.0f}, {G::Character, 80.0f}, {G::Navigator, 80.0f},
                                           {G::History, 500.0f}}));
}

TEST(DockLayout, StoredFormRoundTripsAndRefusesDamage) {
  DockLayout l;
  l.order = {G::Layers, G::Color};
  l.collapsed = {G::History};
  l.heights = {{G::Navigator, 150.5f}, {G::Color, std::numeric_limits<float>::infinity()}};
  l.hidden_tabs[G::History] = {"Actions"};
  l.tab_order[G::Layers] = {"Paths", "Layers", "Channels"};
  const json::Value stored = record::to_value(l);
  EXPECT_TRUE(stored.find("heights")->find("color")->is_null());
  const auto back = DockLayout::deserialize(stored);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->order, l.order);
  EXPECT_EQ(back->tab_order, l.tab_order);
  EXPECT_EQ(back->hidden_tabs, l.hidden_tabs);
  EXPECT_EQ(back->heights.at(G::Navigator), 150.5f);
  EXPECT_TRUE(std::isnan(back->heights.at(G::Color)));
  // The array form, the old tab-order name and the lenient tab order.
  const auto arr = DockLayout::deserialize(parse(R"([["history"], {"layers": 300}, ["layers"]])"));
  ASSERT_TRUE(arr.has_value());
  EXPECT_EQ(arr->order, std::vector<G>{G::History});
  EXPECT_EQ(arr->collapsed, std::vector<G>{G::Layers});
  const auto lenient = DockLayout::deserialize(
      parse(R"({"tab_order": {"layers": ["Paths", 3, "Layers"], "bogus": ["x"], "history": "History"}})"));
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ(lenient->tab_order, (std::map<G, std::vector<std::string>>{{G::Layers, {"Paths", "Layers"}}}));
  for (const char* text : {R"({"tabOrder": "x"})", R"({"tabOrder": 5})", R"({"tabOrder": null})"})
    EXPECT_TRUE(DockLayout::deserialize(parse(text))->tab_order.empty()) << text;
  for (const char* bad : {R"({"collapsed": ["Layers"]})", R"({"order": "layers"})", R"({"heights": {"layers": "x"}})",
                          R"({"hidden_tabs": {"layers": [1]}})", R"({"tabOrder": {}, "tab_order": {}})",
                          R"([[], {}, [], {}, {}, 1])", "7", "null"})
    EXPECT_FALSE(DockLayout::deserialize(parse(bad)).has_value()) << bad;
}

// The panel descriptors are the docking layout's panels: the same ids with the same titles,
// each once; every dock body draws one of them; and exactly the panels whose modules are not
// built come without a draw function (none is left).
TEST(PanelDescriptors, AreTheDockLayoutsPanelsAndEveryBodyFindsOne) {
  const ui_panels::PanelRegistry& panels = ui_panels::panel_registry();
  EXPECT_TRUE(panels.duplicates().empty());
  EXPECT_EQ(panels.panels().size(), panel_registry().size());
  for (const PanelEntry& entry : panel_registry()) {
    const ui_panels::PanelDescriptor* d = panels.find(entry.key);
    ASSERT_NE(d, nullptr) << entry.key;
    EXPECT_EQ(d->title, entry.title) << entry.key;
  }
  std::vector<std::string_view> unbuilt;
  for (const ui_panels::PanelDescriptor* d : panels.panels())
    if (!d->built()) unbuilt.push_back(d->id);
  std::ranges::sort(unbuilt);
  EXPECT_EQ(unbuilt, (std::vector<std::string_view>{}));
  for (std::uint8_t b = 0; b <= static_cast<std::uint8_t>(panels::Body::Paths); ++b)
    EXPECT_NE(panels.find(panels::panel_of(static_cast<panels::Body>(b))), nullptr) << int(b);
  // The rail's five groups each show their first panel's icon.
  for (std::string_view id : {"properties", "navigator", "color", "layers", "history"})
    EXPECT_FALSE(panels.find(id)->icon.empty()) << id;
}

TEST(PanelDescriptors, ARegistryFindsItsFoldersPanelsAndReportsAnIdClaimedTwice) {
  static constexpr ui_panels::PanelDescriptor kOne[] = {{"scratch", "Scratch"}, {"notes", "Notes"}};
  static constexpr ui_panels::PanelDescriptor kTwo[] = {{"notes", "Notes again"}};
  const std::span<const ui_panels::PanelDescriptor> folders[] = {kOne, kTwo};
  const ui_panels::PanelRegistry registry(folders);
  ASSERT_NE(registry.find("scratch"), nullptr);
  EXPECT_EQ(registry.find("scratch")->title, "Scratch");
  EXPECT_EQ(registry.find("notes")->title, "Notes");  // the first folder's descriptor
  EXPECT_EQ(registry.find("layers"), nullptr);
  EXPECT_EQ(registry.panels().size(), 3u);
  EXPECT_EQ(std::vector<std::string_view>(registry.duplicates().begin(), registry.duplicates().end()),
            (std::vector<std::string_view>{"notes"}));
}

// The panel-flag table: one flag per dock group (its visibility member and selected tab),
// one member each; every toggle is a Window-menu item with an exact row of its own, and
// every Window-menu toggle has its flag; a dock panel that names a toggle names its group's.
TEST(PanelFlags, EveryDockGroupHasOneFlagAndEveryToggleItsRow) {
  for (G g : kGroups) {
    const auto n = std::ranges::count(ui_panels::panel_flags(), std::optional<G>(g), &ui_panels::PanelFlag::group);
    EXPECT_EQ(n, 1) << key(g);
    EXPECT_NE(ui_panels::flag_of(g).tab, nullptr) << key(g);
  }
  std::vector<std::string_view> toggles;
  for (std::size_t i = 0; i < ui_panels::panel_flags().size(); ++i) {
    const ui_panels::PanelFlag& flag = ui_panels::panel_flags()[i];
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(ui_panels::panel_flags()[j].shown, flag.shown) << flag.toggle;
    if (flag.toggle.empty()) continue;
    toggles.push_back(flag.toggle);
    EXPECT_EQ(ui_panels::flag_by_toggle(flag.toggle), &flag);
    const ui_commands::CommandRow* row = menus::find_row(flag.toggle);
    ASSERT_NE(row, nullptr) << flag.toggle;
    EXPECT_EQ(row->id, flag.toggle);
    EXPECT_TRUE(row->has(ui_commands::kPanel)) << flag.toggle;
  }
  std::vector<std::string_view> menu_toggles;
  for (const menus::UiItemRow& item : menus::UI_ITEMS)
    if (item.id.starts_with("window.toggle.")) menu_toggles.push_back(item.id);
  std::ranges::sort(toggles);
  std::ranges::sort(menu_toggles);
  EXPECT_EQ(toggles, menu_toggles);
  EXPECT_EQ(ui_panels::flag_by_toggle(""), nullptr);
  EXPECT_EQ(ui_panels::flag_by_toggle("window.toggle.character"), nullptr);
  for (const PanelEntry& entry : panel_registry()) {
    const ui_panels::PanelDescriptor* d = ui_panels::panel_registry().find(entry.key);
    ASSERT_NE(d, nullptr) << entry.key;
    if (!d->toggle.empty()) EXPECT_EQ(d->toggle, ui_panels::flag_of(entry.group).toggle) << entry.key;
  }
}

// The Window-menu entries that answer through a toggle, from the descriptors and the flags'
// entries: exactly these, each with an exact row; the other panels' entries have none.
TEST(PanelFlags, WindowEntriesAnswerThroughTheirToggles) {
  struct Case {
    std::string_view entry;
    std::optional<std::string_view> toggle;
  };
  const Case cases[] = {
      {"window.panel.info", "window.toggle.navigator"},     {"window.panel.navigator", "window.toggle.navigator"},
      {"window.panel.histogram", "window.toggle.navigator"}, {"window.panel.color", "window.toggle.color"},
      {"window.panel.swatches", "window.toggle.color"},      {"window.panel.tools", "window.toggle.toolbar"},
      {"window.panel.layers", "window.toggle.layers"},       {"window.panel.history", "window.toggle.history"},
      {"window.panel.options", "window.toggle.options"},     {"window.panel.properties", "window.toggle.properties"},
      {"window.panel.adjustments", "window.toggle.properties"},
      {"window.panel.brushes", "window.toggle.brushSettings"},
      {"window.panel.brushSettings", "window.toggle.brushSettings"},
      {"window.panel.channels", std::nullopt},               {"window.panel.gradients", std::nullopt},
      {"window.panel.patterns", std::nullopt},               {"window.panel.character", std::nullopt},
      {"window.panel.paths", std::nullopt},                  {"window.panel.", std::nullopt},
      {"window.panel.Layers", std::nullopt},                 {"window.toggle.layers", std::nullopt},
      {"layers", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menus::panel_alias(c.entry), c.toggle) << c.entry;
    const ui_commands::CommandRow* row = menus::find_row(c.entry);
    if (c.toggle) {
      ASSERT_NE(row, nullptr) << c.entry;
      EXPECT_EQ(row->id, c.entry);
      EXPECT_TRUE(row->has(ui_commands::kLive) && row->has(ui_commands::kPanel)) << c.entry;
    }
  }
  // A descriptor that names a toggle gives its entry that toggle.
  static constexpr ui_panels::PanelDescriptor kScratch[] = {{"scratch", "Scratch", {}, nullptr, "window.toggle.layers"},
                                                            {"notes", "Notes"}};
  const std::span<const ui_panels::PanelDescriptor> folders[] = {kScratch};
  const ui_panels::PanelRegistry registry(folders);
  EXPECT_EQ(ui_panels::entry_toggle(registry, "window.panel.scratch"), "window.toggle.layers");
  EXPECT_EQ(ui_panels::entry_toggle(registry, "window.panel.notes"), std::nullopt);
  EXPECT_EQ(ui_panels::entry_toggle(registry, "window.panel.tools"), "window.toggle.toolbar");
}

// Each toggle of the table, run from the menu: a group's reveals its group (and hides it
// again), a bar's or window's inverts its flag; the checked state follows the flag.
TEST(PanelFlags, EachToggleFlipsItsFlagAndIsCheckedByIt) {
  for (const ui_panels::PanelFlag& flag : ui_panels::panel_flags()) {
    if (flag.toggle.empty()) continue;
    auto app = create_app(std::make_unique<Session>(), Services{}, {});
    ui::Context ctx;
    Panels& p = app->ui.panels;
    const bool before = p.*flag.shown;
    if (flag.group) app->ui.dock_layout.set_collapsed(*flag.group, true);
    ASSERT_TRUE(menus::invoke(*app, ctx, flag.toggle, json::Object{}).has_value()) << flag.toggle;
    EXPECT_EQ(p.*flag.shown, flag.group ? true : !before) << flag.toggle;
    if (flag.group) EXPECT_FALSE(app->ui.dock_layout.is_collapsed(*flag.group)) << flag.toggle;
    EXPECT_EQ(menus::checked(*app, flag.toggle), p.*flag.shown) << flag.toggle;
    ASSERT_TRUE(menus::invoke(*app, ctx, flag.toggle, json::Object{}).has_value()) << flag.toggle;
    EXPECT_EQ(p.*flag.shown, flag.group ? false : before) << flag.toggle;
    EXPECT_EQ(menus::checked(*app, flag.toggle), p.*flag.shown) << flag.toggle;
    if (flag.group) EXPECT_EQ(shown(p, *flag.group), p.*flag.shown);
  }
}

TEST(DockBody, TabsAndFallbacksPickTheirBodies) {
  using panels::Body;
  using panels::body_for;
  struct Case {
    G group;
    std::uint32_t tab;
    bool pro;
    Body want;
  };
  const Case cases[] = {
      {G::Color, 0, true, Body::ColorField},     {G::Color, 0, false, Body::Swatches},
      {G::Color, 1, true, Body::Swatches},       {G::Color, 1, false, Body::ColorPicker},
      {G::Color, 7, true, Body::Swatches},       {G::Color, 4, false, Body::ColorPicker},
      {G::Color, 3, true, Body::Patterns},       {G::Properties, 5, true, Body::Adjustments},
      {G::Properties, 0, true, Body::Properties}, {G::Character, 0, true, Body::Character},
      {G::Character, 7, true, Body::Character},  {G::Character, 1, true, Body::Paragraph},
      {G::Navigator, 9, true, Body::Info},       {G::History, 2, true, Body::LayerComps},
      {G::History, 1, false, Body::Actions},     {G::Layers, 0, true, Body::Layers},
      {G::Layers, 5, true, Body::Paths},
  };
  for (const Case& c : cases)
    EXPECT_EQ(body_for(c.group, c.tab, c.pro), c.want) << key(c.group) << " " << c.tab << " " << c.pro;
}

// The right dock over the driver's 640 x 480 screen, with its own application object.
struct DockBench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  float took = 0.0f;
  ui::Rect screen{{0.0f, 0.0f}, {640.0f, 480.0f}};
  std::vector<ui::AccessNode> nodes;
  Driver d{[this](ui::Ui& u) { took = panels::right_dock(*app, u, screen); }};
  explicit DockBench(ThemeKind theme) {
    theme::apply(d.ctx, theme);
    app->ui.theme = static_cast<std::uint8_t>(theme);
  }
  void settle(std::vector<ui::Event> events = {}) {
    for (ui::FullOutput& out : d.settle(std::move(events))) nodes = std::move(out.accessibility);
  }
  std::vector<ui::AccessNode> of_role(ui::Role role) const {
    std::vector<ui::AccessNode> out;
    for (const ui::AccessNode& n : nodes)
      if (n.role == role) out.push_back(n);
    return out;
  }
  // The rail's buttons as (label, on), top to bottom.
  std::vector<std::pair<std::string, bool>> rail() const {
    std::vector<std::pair<std::string, bool>> out;
    for (const ui::AccessNode& n : of_role(ui::Role::Button))
      for (std::string_view name : {"Properties", "Navigator", "Color & Swatches", "Layers", "History"})
        if (n.label == name) out.emplace_back(n.label, n.selected);
    return out;
  }
  std::optional<ui::Rect> node(std::string_view label, ui::Role role) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label && n.role == role) return n.rect;
    return std::nullopt;
  }
  void click(std::string_view label, ui::Role role = ui::Role::Button) {
    const auto r = node(label, role);
    ASSERT_TRUE(r.has_value()) << label;
    d.pause();
    settle({move_to(r->center())});
    settle({press(r->center())});
    settle({release(r->center())});
    settle();
  }
  std::vector<std::string> tabs() const {
    std::vector<std::string> out;
    for (const ui::AccessNode& n : of_role(ui::Role::Tab)) out.push_back(n.label);
    return out;
  }
};

TEST(RightDock, ProLookDrawsTheDockOutsideTheRailAndRailClicksCollapseAndReveal) {
  DockBench b(ThemeKind::ProMedium);
  b.settle();
  EXPECT_EQ(b.took, 290.0f + 36.0f);
  using R = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(b.rail(), (R{{"Properties", true}, {"Navigator", false}, {"Color & Swatches", true}, {"Layers", true},
                         {"History", false}}));
  // The dock is outermost, the rail inside it.
  const auto layers_tab = b.node("Layers", ui::Role::Tab);
  ASSERT_TRUE(layers_tab.has_value());
  EXPECT_GE(layers_tab->min.x, 640.0f - 290.0f);
  EXPECT_LE(b.node("Layers", ui::Role::Button)->max.x, 640.0f - 290.0f);
  EXPECT_GE(b.node("Layers", ui::Role::Button)->min.x, 640.0f - 326.0f);
  EXPECT_EQ(b.tabs(), (std::vector<std::string>{"Color", "Swatches", "Gradients", "Patterns", "Properties",
                                                "Adjustments", "Layers", "Channels", "Paths"}));
  // Layers collapses and expands again; History shows.
  b.click("Layers");
  EXPECT_TRUE(b.app->ui.dock_layout.is_collapsed(G::Layers));
  EXPECT_FALSE(b.rail()[3].second);
  b.click("Layers");
  EXPECT_FALSE(b.app->ui.dock_layout.is_collapsed(G::Layers));
  b.click("History");
  EXPECT_TRUE(b.app->ui.panels.history);
  EXPECT_TRUE(b.rail()[4].second);
  EXPECT_EQ(b.tabs().size(), 12u);
  // A tab click selects; the tab's menu hides it and the selection moves on.
  b.click("History", ui::Role::Tab);
  EXPECT_EQ(b.app->ui.dock_tabs.history, 0u);
  b.click("Actions", ui::Role::Tab);
  EXPECT_EQ(b.app->ui.dock_tabs.history, 1u);
}

TEST(RightDock, DraggingAStripMovesItsGroupUnlessTheWorkspaceIsLocked) {
  for (const bool locked : {true, false}) {
    DockBench b(ThemeKind::ProMedium);
    b.app->session->prefs->workspace_locked = locked;
    b.settle();
    // Layers' strip beside its tabs, dragged to the top of the color group.
    const auto paths = b.node("Paths", ui::Role::Tab);
    const auto color = b.node("Color", ui::Role::Tab);
    ASSERT_TRUE(paths && color);
    const ui::Vec2 from{paths->max.x + 20.0f, paths->center().y}, to{from.x, color->min.y + 2.0f};
    b.settle({move_to(from), press(from)});
    for (int k = 1; k <= 4; ++k) b.settle({move_to({from.x, from.y + (to.y - from.y) * float(k) / 4.0f})});
    b.settle({release(to)});
    b.settle();
    EXPECT_EQ(b.app->ui.dock_layout.complete_order().front(), locked ? G::Color : G::Layers) << locked;
    EXPECT_EQ(b.tabs().front(), locked ? "Color" : "Layers") << locked;
  }
}

TEST(RightDock, ATabDraggedAlongItsStripMovesThere) {
  DockBench b(ThemeKind::ProMedium);
  b.settle();
  const auto paths = b.node("Paths", ui::Role::Tab), layers = b.node("Layers", ui::Role::Tab);
  ASSERT_TRUE(paths && layers);
  const ui::Vec2 from = paths->center(), to{layers->min.x + 4.0f, layers->center().y};
  b.settle({move_to(from), press(from)});
  for (int k = 1; k <= 4; ++k) b.settle({move_to(from + (to - from) * (float(k) / 4.0f))});
  b.settle({release(to)});
  b.settle();
  EXPECT_EQ(b.app->ui.dock_layout.tab_order.at(G::Layers), (std::vector<std::string>{"Paths", "Layers", "Channels"}));
  EXPECT_EQ(b.app->ui.dock_tabs.layers, 2u) << "the start of a drag selects the dragged tab (Paths)";
}

// The Swatches tab's menu shows with the click that opens it, without another input after
// the release (a person's click gives the idle program no further pass), and so again the
// second time it is opened.
TEST(RightDock, TheSwatchesTabMenuShowsWithEachClickThatOpensIt) {
  DockBench b(ThemeKind::ProMedium);
  b.app->ui.panels.color = true;
  b.settle();
  b.click("Swatches", ui::Role::Tab);
  const std::optional<ui::Rect> tab = b.node("Swatches", ui::Role::Tab);
  ASSERT_TRUE(tab.has_value());
  // The menu button on the Swatches tab's strip.
  std::optional<ui::Rect> button;
  for (const ui::AccessNode& n : b.nodes)
    if (n.label == "Panel menu" && n.rect.min.y <= tab->center().y && tab->center().y <= n.rect.max.y) button = n.rect;
  ASSERT_TRUE(button.has_value());
  // The entry is in the menu, and the menu is drawn (not in the pass that only measures it).
  const auto shown = [&] {
    const ImGuiContext& g = *b.d.ctx.imgui();
    const ImGuiWindow* menu = g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    return b.node("Import Swatches\u2026", ui::Role::Button).has_value() && menu != nullptr && menu->Active &&
           !menu->Hidden;
  };
  for (int opening = 0; opening < 2; ++opening) {
    ASSERT_FALSE(shown()) << opening;
    b.d.pause();
    b.settle({move_to(button->center())});
    b.settle({press(button->center())});
    b.settle({release(button->center())});
    EXPECT_TRUE(shown()) << "opening " << opening << ": the menu is not drawn after the click";
    // Escape closes it.
    b.settle({key_down(ui::Key::Escape), key_up(ui::Key::Escape)});
    b.settle();
  }
  EXPECT_FALSE(shown());
}

TEST(RightDock, TheGroupMenuMovesCollapsesAndClosesWithMovesOffWhileLocked) {
  DockBench b(ThemeKind::ProMedium);
  // The menu button of the n-th shown group (top to bottom).
  auto menu_of = [&](std::size_t n) {
    std::vector<ui::Rect> buttons;
    for (const ui::AccessNode& node : b.nodes)
      if (node.label == "Panel menu") buttons.push_back(node.rect);
    std::sort(buttons.begin(), buttons.end(), [](const ui::Rect& a, const ui::Rect& c) { return a.min.y < c.min.y; });
    return n < buttons.size() ? std::optional<ui::Rect>(buttons[n]) : std::nullopt;
  };
  auto item = [&](std::string_view label) {
    for (const ui::AccessNode& node : b.nodes)
      if (node.label == label) return std::optional<ui::AccessNode>(node);
    return std::optional<ui::AccessNode>();
  };
  auto click_at = [&](ui::Vec2 p) {
    b.d.pause();
    b.settle({move_to(p)});
    b.settle({press(p)});
    b.settle({release(p)});
    b.settle();
  };
  b.settle();
  using O = std::vector<G>;
  // Move Group Down on the second-to-last group (properties) puts it last.
  click_at(menu_of(1)->center());
  ASSERT_TRUE(item("Move Group Down").has_value());
  EXPECT_TRUE(item("Move Group Down")->enabled);
  click_at(item("Move Group Down")->rect.center());
  EXPECT_EQ(b.app->ui.dock_layout.complete_order(),
            (O{G::Color, G::Character, G::Navigator, G::History, G::Layers, G::Properties}));
  // On the last group it is off; Collapse Panel Group collapses.
  click_at(menu_of(2)->center());
  ASSERT_TRUE(item("Move Group Down").has_value());
  EXPECT_FALSE(item("Move Group Down")->enabled);
  EXPECT_TRUE(item("Move Group Up")->enabled);
  click_at(item("Collapse Panel Group")->rect.center());
  EXPECT_TRUE(b.app->ui.dock_layout.is_collapsed(G::Properties));
  // Locked: both moves off, closing still works.
  b.app->session->prefs->workspace_locked = true;
  b.settle();
  click_at(menu_of(0)->center());
  ASSERT_TRUE(item("Move Group Up").has_value());
  EXPECT_FALSE(item("Move Group Up")->enabled);
  EXPECT_FALSE(item("Move Group Down")->enabled);
  click_at(item("Close Tab Group")->rect.center());
  EXPECT_FALSE(b.app->ui.panels.color);
  // A tab's own menu closes the tab; the group keeps its other tabs.
  const auto channels = b.node("Channels", ui::Role::Tab);
  ASSERT_TRUE(channels.has_value());
  b.d.pause();
  b.settle({move_to(channels->center())});
  b.settle({press(channels->center(), ui::PointerButton::Secondary)});
  b.settle({release(channels->center(), ui::PointerButton::Secondary)});
  b.settle();
  ASSERT_TRUE(item("Close").has_value());
  click_at(item("Close")->rect.center());
  EXPECT_EQ(b.app->ui.dock_layout.hidden_tabs.at(G::Layers), std::vector<std::string>{"Channels"});
  EXPECT_EQ(b.tabs(), (std::vector<std::string>{"Layers", "Paths", "Properties", "Adjustments"}));
}

TEST(RightDock, TheSplitterBelowAGroupStoresItsDraggedHeight) {
  DockBench b(ThemeKind::ProMedium);
  b.settle();
  const auto color = b.node("Color", ui::Role::Tab), props = b.node("Properties", ui::Role::Tab);
  ASSERT_TRUE(color && props);
  const float drawn = props->min.y - 6.0f - color->min.y;
  const ui::Vec2 from{color->center().x, props->min.y - 3.0f};
  b.settle({move_to(from), press(from)});
  for (int k = 1; k <= 4; ++k) b.settle({move_to({from.x, from.y + 10.0f * float(k)})});
  b.settle({release({from.x, from.y + 40.0f})});
  EXPECT_EQ(b.app->ui.dock_layout.heights.at(G::Color), drawn + 40.0f);
  EXPECT_EQ(b.app->ui.dock_layout.heights.count(G::Layers), 0u) << "the absorbing group stores nothing";
  EXPECT_EQ(b.node("Properties", ui::Role::Tab)->min.y, props->min.y + 40.0f);
}

TEST(RightDock, StudioLookKeepsPropertiesOutOfTheDockAndItsRailEntryHidesIt) {
  DockBench b(ThemeKind::Studio);
  b.app->ui.panels.properties = true;
  b.settle();
  EXPECT_EQ(b.took, 44.0f + 300.0f);
  const auto tabs = b.tabs();
  EXPECT_EQ(std::count(tabs.begin(), tabs.end(), "Properties"), 0);
  EXPECT_EQ(std::count(tabs.begin(), tabs.end(), "Swatches"), 1);
  EXPECT_TRUE(b.rail()[0].second);
  // Each card's ellipsis button ends its header, 8 points in from the card's right edge.
  const auto options = b.node("Swatches options", ui::Role::Button);
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->max.x, 640.0f - 44.0f - 8.0f - 8.0f);
  EXPECT_EQ(options->width(), 22.0f);
  // The rail is outermost.
  EXPECT_GE(b.node("Layers", ui::Role::Button)->min.x, 640.0f - 44.0f);
  b.click("Properties");
  EXPECT_FALSE(b.app->ui.panels.properties);
  EXPECT_FALSE(b.rail()[0].second);
  b.click("Properties");
  EXPECT_TRUE(b.app->ui.panels.properties);
}

TEST(RightDock, NoGroupShownLeavesTheRailWithFiveButtonsOff) {
  for (ThemeKind theme : {ThemeKind::Pro, ThemeKind::Classic}) {
    DockBench b(theme);
    for (G g : kGroups) shown(b.app->ui.panels, g) = false;
    b.settle();
    const bool pro = theme == ThemeKind::Pro;
    EXPECT_EQ(b.took, pro ? 36.0f : 44.0f);
    EXPECT_TRUE(b.tabs().empty());
    const auto rail = b.rail();
    ASSERT_EQ(rail.size(), 5u);
    for (const auto& [name, on] : rail) EXPECT_FALSE(on) << name;
    b.app->ui.panels.rail = false;
    b.settle();
    EXPECT_EQ(b.took, 0.0f);
  }
}

TEST(RightDock, WidthRequestsAreClampedAndKept) {
  DockBench b(ThemeKind::ProMedium);
  b.app->ui.panels.rail = false;
  struct Case {
    float asked, want;
  };
  const Case cases[] = {{100.0f, 250.0f},
                        {900.0f, 520.0f},
                        {333.0f, 333.0f},
                        {std::numeric_limits<float>::infinity(), 250.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 250.0f}};
  for (const Case& c : cases) {
    panels::request_dock_width(b.d.ctx, c.asked);
    b.settle();
    EXPECT_EQ(b.took, c.want) << c.asked;
    b.settle();
    EXPECT_EQ(b.took, c.want) << c.asked << ", a frame later";
  }
}

TEST(RightDock, RightToLeftPutsTheRailAndDockAtTheLeftEdge) {
  static const i18n::LangInfo kArabic{"ar", "العربية", {}, i18n::LANGUAGES[0].plural};
  i18n::LangScope rtl{i18n::Lang(kArabic)};
  DockBench b(ThemeKind::Studio);
  b.settle();
  EXPECT_EQ(b.took, 344.0f);
  EXPECT_LE(b.node("Layers", ui::Role::Button)->max.x, 44.0f);
  EXPECT_GT(b.node("Layers", ui::Role::Tab)->min.x, 44.0f);
  EXPECT_LT(b.node("Layers", ui::Role::Tab)->max.x, 344.0f);
}

// A docking surface that draws nothing but answers for the rail as a docking layout
// without any panel of the history group would.
struct FakeSurface final : DockingSurface {
  std::vector<std::string> calls;
  bool show(BrevantoApp&, ui::Ui&, ui::Rect) override { return true; }
  bool rail_on(const BrevantoApp&, Group g) const override { return g == G::Layers; }
  bool holds(const BrevantoApp&, std::string_view panel) const override { return panel == "channels"; }
  void change(BrevantoApp&, std::string_view change, const json::Value& p) override {
    calls.push_back(std::string(change) + " " + *p.find("panel")->if_string());
  }
  void group_command(BrevantoApp&, const json::Value& p) override {
    calls.push_back(*p.find("operation")->if_string() + " " + *p.find("panel")->if_string());
  }
};

TEST(RightDock, WhileDockingTheRailActsOnTheDockingLayout) {
  DockBench b(ThemeKind::ProMedium);
  auto surface = std::make_shared<FakeSurface>();
  b.app->seams.docking_surface = surface;
  b.app->ui.dock_tabs.history = 1;
  b.settle();
  EXPECT_EQ(b.took, 36.0f) << "the rail alone beside the surface";
  EXPECT_TRUE(b.tabs().empty());
  b.click("History");
  b.click("Layers");
  b.app->ui.dock_tabs.navigator = 9;
  b.click("Navigator");
  EXPECT_EQ(surface->calls, (std::vector<std::string>{"activate actions", "collapse channels"}));
}

TEST(DockArrangement, PersistsRestoresAndRefusesDamagedMembers) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  ctx.begin_pass({});
  app->ui.dock_layout.order = {G::Layers};
  app->ui.dock_layout.set_collapsed(G::Color, true);
  app->ui.panels.history = true;
  app->ui.dock_tabs.navigator = 2;
  const std::uint64_t rev = app->session->prefs_revision;
  persist(*app, ctx);
  EXPECT_EQ(app->session->prefs_revision, rev + 1);
  persist(*app, ctx);
  EXPECT_EQ(app->session->prefs_revision, rev + 1) << "unchanged: not written again";
  const json::Value stored = app->session->prefs->panel_layout;
  EXPECT_EQ(*stored.find("workspace"), json::Value("Essentials"));
  EXPECT_TRUE(stored.find("docking")->is_null());
  (void)ctx.end_pass();

  auto fresh = create_app(std::make_unique<Session>(), Services{}, {});
  fresh->session->prefs->panel_layout = stored;
  restore(*fresh);
  EXPECT_EQ(fresh->ui.dock_layout, app->ui.dock_layout);
  EXPECT_EQ(fresh->ui.panels, app->ui.panels);
  EXPECT_EQ(fresh->ui.dock_tabs, app->ui.dock_tabs);
  // Damaged members leave their part unchanged; a timeline flag that is not a boolean
  // closes the timeline.
  fresh->ui.timeline_open = true;
  apply(*fresh, parse(R"({"dock": {"collapsed": ["Layers"]}, "panels": 3, "dockTabs": "x", "timelineOpen": 1})"));
  EXPECT_EQ(fresh->ui.dock_layout, app->ui.dock_layout);
  EXPECT_EQ(fresh->ui.panels, app->ui.panels);
  EXPECT_FALSE(fresh->ui.timeline_open);
  apply(*fresh, parse("[1, 2]"));
  EXPECT_EQ(fresh->ui.dock_layout, app->ui.dock_layout);
  // Without remembered workspace changes nothing is restored or written.
  auto off = create_app(std::make_unique<Session>(), Services{}, {});
  off->session->prefs->workspace.remember_workspace_changes = false;
  off->session->prefs->panel_layout = stored;
  restore(*off);
  EXPECT_EQ(off->ui.dock_layout, DockLayout{});
  const std::uint64_t off_rev = off->session->prefs_revision;
  ui::Context ctx2;
  ctx2.begin_pass({});
  persist(*off, ctx2);
  (void)ctx2.end_pass();
  EXPECT_EQ(off->session->prefs_revision, off_rev);
}

// A workspace chosen and the program quit before another pass is drawn, as automation does
// it: the preferences the program leaves hold the choice.
TEST(DockArrangement, AWorkspaceChosenJustBeforeQuittingIsKept) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  ctx.begin_pass({});
  persist(*app, ctx);
  ASSERT_EQ(*app->session->prefs->panel_layout.find("workspace"), json::Value("Essentials"));
  const auto chosen = workspace_ui::menu(*app, ctx, "window.workspace.select", json::Object{{"name", "Painting"}});
  ASSERT_TRUE(chosen.has_value());
  ASSERT_TRUE(chosen->has_value());
  app->close_confirmed = true;
  discard_ui::request_close(*app, ctx);
  EXPECT_EQ(*app->session->prefs->panel_layout.find("workspace"), json::Value("Painting"));
  (void)ctx.end_pass();
}

TEST(DockArrangement, NothingIsWrittenWhileAButtonIsHeld) {
  DockBench b(ThemeKind::ProMedium);
  b.settle();
  const std::uint64_t rev = b.app->session->prefs_revision;
  b.app->ui.dock_layout.heights[G::Color] = 150.0f;
  const ui::Vec2 p{10.0f, 10.0f};
  b.d.frame({move_to(p), press(p)});
  b.d.frame();
  EXPECT_EQ(b.app->session->prefs_revision, rev);
  b.d.frame({release(p)});
  b.d.frame();
  EXPECT_EQ(b.app->session->prefs_revision, rev + 1);
  EXPECT_EQ(*b.app->session->prefs->panel_layout.find("dock")->find("heights")->find("color"), json::Value(150.0f));
}

TEST(DockHideTab, TheSelectionMovesOnAndTheLastTabClosesTheGroup) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  UiState& ui = app->ui;
  ui.panels.navigator = true;
  ui.dock_tabs.navigator = 1;  // Histogram
  hide_tab(*app, G::Navigator, 1, true);
  EXPECT_EQ(ui.dock_tabs.navigator, 2u) << "Info, the next one";
  hide_tab(*app, G::Navigator, 2, true);
  EXPECT_EQ(ui.dock_tabs.navigator, 0u) << "Navigator, the last one left";
  hide_tab(*app, G::Navigator, 0, true);
  EXPECT_FALSE(ui.panels.navigator);
  // The selected last tab passes the selection back.
  ui.dock_layout = DockLayout{};
  ui.panels.navigator = true;
  ui.dock_tabs.navigator = 2;
  hide_tab(*app, G::Navigator, 2, true);
  EXPECT_EQ(ui.dock_tabs.navigator, 1u) << "Histogram";
  // Hiding a tab that is not the selected one keeps the selection.
  ui.dock_tabs.layers = 2;
  hide_tab(*app, G::Layers, 0, true);
  EXPECT_EQ(ui.dock_tabs.layers, 2u);
  EXPECT_TRUE(ui.panels.layers);
}

TEST(DockReveal, RevealsHiddenTabsAndTheMenuTogglesFollowCollapse) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  UiState& ui = app->ui;
  ui.theme = 0;
  ui.dock_tabs.navigator = 1;
  ui.dock_layout.hide_tab(G::Navigator, 1, true);
  ui.dock_layout.set_collapsed(G::Navigator, true);
  reveal(*app, G::Navigator);
  EXPECT_TRUE(ui.panels.navigator);
  EXPECT_TRUE(ui.dock_layout.hidden_tabs.empty());
  EXPECT_FALSE(ui.dock_layout.is_collapsed(G::Navigator));
  // Window › Layers on a collapsed group expands it; on an expanded one hides it.
  ui.dock_layout.set_collapsed(G::Layers, true);
  ui::Context ctx;
  EXPECT_TRUE(menus::invoke(*app, ctx, "window.toggle.layers", json::Object{}).has_value());
  EXPECT_TRUE(ui.panels.layers);
  EXPECT_FALSE(ui.dock_layout.is_collapsed(G::Layers));
  EXPECT_TRUE(menus::invoke(*app, ctx, "window.toggle.layers", json::Object{}).has_value());
  EXPECT_FALSE(ui.panels.layers);
  rail_click(*app, G::Properties, false);
  EXPECT_FALSE(ui.panels.properties);
}


// The colour of the last triangle drawn over `at` (render order, clip rectangles kept).
std::optional<ImU32> last_colour_at(const ImDrawData& dd, ImVec2 at) {
  auto side = [](ImVec2 a, ImVec2 b, ImVec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
  std::optional<ImU32> out;
  for (int l = 0; l < dd.CmdListsCount; ++l) {
    const ImDrawList& list = *dd.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      const ImVec4 c = cmd.ClipRect;
      if (at.x < c.x || at.y < c.y || at.x >= c.z || at.y >= c.w) continue;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert& a = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i)])];
        const ImDrawVert& b = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i + 1)])];
        const ImDrawVert& v = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i + 2)])];
        const float s1 = side(a.pos, b.pos, at), s2 = side(b.pos, v.pos, at), s3 = side(v.pos, a.pos, at);
        const bool inside = (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
        if (inside && s1 * s1 + s2 * s2 + s3 * s3 > 0) out = a.col;
      }
    }
  }
  return out;
}

TEST(RightDock, ANoticeAtTheWindowsBottomRightShowsOverTheDock) {
  for (ThemeKind theme : {ThemeKind::ProMedium, ThemeKind::Studio}) {
    std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
    const ui::Rect screen{{0.0f, 0.0f}, {640.0f, 480.0f}};
    // The frame's order: the dock with the chrome, the notices among the last windows.
    Driver d{[&](ui::Ui& u) {
      (void)panels::right_dock(*app, u, screen);
      notices::show(*app, u);
    }};
    theme::apply(d.ctx, theme);
    app->ui.theme = static_cast<std::uint8_t>(theme);
    notices::post(*app, "Couldn't open x.psd", {}, 1);
    (void)d.frame();
    (void)d.frame();
    const ImDrawData* dd = d.ctx.draw_data();
    ASSERT_NE(dd, nullptr);
    // A one-line card's right padding, 5 points in from its right edge and halfway up:
    // inside the dock, and only the card's fill is drawn there.
    const std::optional<ImU32> seen = last_colour_at(*dd, ImVec2(640.0f - 16.0f - 5.0f, 480.0f - 36.0f - 8.0f));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, ui::to_toolkit_color(Tokens::get(d.ctx).raised_fill)) << int(theme);
  }
}


// The docking surface in real frames: once a dock command made the docking layout, the
// right dock draws it with its tabs; a tab click activates through "window.panel.layout";
// the Layers tab dragged onto the left edge of History's group docks it there, and the
// arrangement stored the next frame holds the new layout; a release within 2 points of the
// press and Escape during a drag change nothing.
TEST(DockingSurface, DrawsTheLayoutAndTurnsGesturesIntoDockCommands) {
  DockBench b(ThemeKind::ProMedium);
  Seams s;
  panel_docking::install(s);
  b.app->seams.docking_surface = s.docking_surface;
  b.app->seams.panel_docking = s.panel_docking;
  b.app->ui.panels.history = true;
  // History above Layers alone, so that both fit the driver's window.
  b.app->ui.panels.color = false;
  b.app->ui.panels.properties = false;
  ASSERT_TRUE(b.app->run("window.panel.activate", json::Object{{"panel", "layers"}}));
  b.settle();
  const auto tabs = b.tabs();
  for (const char* t : {"History", "Actions", "Layers", "Channels"})
    EXPECT_NE(std::find(tabs.begin(), tabs.end(), t), tabs.end()) << t << " among " << ::testing::PrintToString(tabs);
  EXPECT_GT(b.took, 250.0f) << "the side panel and the rail";
  // A tab click.
  b.click("Actions", ui::Role::Tab);
  EXPECT_TRUE(panel_docking::panel_active(*b.app->ui.docking, "actions"));
  const ui::docking::Layout before = *b.app->ui.docking;
  // A release within 2 points, and Escape during a drag: nothing.
  bool held = false;
  auto drag = [&](ui::Vec2 from, ui::Vec2 to, bool escape) {
    b.d.pause();
    b.settle({move_to(from)});
    b.settle({press(from)});
    for (int i = 1; i <= 8; ++i) b.settle({move_to(from + (to - from) * (float(i) / 8.0f))});
    held = ui::docking::current_drag(b.d.ctx, ui::Id::from_salt("brevanto-panel-docking")) != nullptr;
    if (escape) b.settle({key_down(ui::Key::Escape), key_up(ui::Key::Escape)});
    b.settle({release(to)});
    b.settle();
  };
  const auto layers = b.node("Layers", ui::Role::Tab);
  const auto history = b.node("History", ui::Role::Tab);
  ASSERT_TRUE(layers && history);
  drag(layers->center(), layers->center() + ui::Vec2{1.0f, 1.0f}, false);
  EXPECT_EQ(*b.app->ui.docking, before);
  const ui::Vec2 left_edge{history->min.x + 4.0f, history->max.y + 40.0f};
  drag(layers->center(), left_edge, true);
  EXPECT_EQ(*b.app->ui.docking, before) << "Escape ends the drag with nothing";
  drag(layers->center(), left_edge, false);
  EXPECT_TRUE(held) << "the tab's drag was under way before the release";
  auto loc = b.app->ui.docking->location("layers");
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->anchor, "history") << b.app->ui.status << " drag held: " << held << " from " << layers->center().x << "," << layers->center().y << " to " << left_edge.x << "," << left_edge.y;
  EXPECT_EQ(loc->placement, ui::docking::Placement(ui::docking::Zone::Left));
  EXPECT_EQ(panel_docking::group_members(*b.app->ui.docking, "layers"), (std::vector<std::string>{"layers"}));
  const json::Value* stored = b.app->session->prefs->panel_layout.find("docking");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, ui::docking::to_json(b.app->ui.docking));
  // A tab dropped outside every group floats, kept on the screen, and its window is drawn.
  b.settle();
  const auto channels = b.node("Channels", ui::Role::Tab);
  ASSERT_TRUE(channels);
  drag(channels->center(), {20.0f, 460.0f}, false);
  ASSERT_EQ(b.app->ui.docking->floating.size(), 1u);
  const ui::docking::Floating w = b.app->ui.docking->floating[0];
  EXPECT_EQ(w.panels, (std::vector<std::string>{"channels"}));
  EXPECT_GE(w.rect[0], 0.0f);
  EXPECT_GE(w.rect[1], 0.0f);
  EXPECT_LE(w.rect[0] + w.rect[2], 640.0f);
  EXPECT_LE(w.rect[1] + w.rect[3], 480.0f);
  b.settle();
  EXPECT_TRUE(b.node("Channels", ui::Role::Tab)) << "the floating window's tab";
}

// With the workspace locked a tab still follows the pointer, but its drop moves nothing:
// onto History's left edge or outside every group, the command refuses it and the status
// says "workspace is locked"; a release within 2 points says nothing.
TEST(DockingSurface, ALockedWorkspaceRefusesATabsDropInWords) {
  DockBench b(ThemeKind::ProMedium);
  Seams s;
  panel_docking::install(s);
  b.app->seams.docking_surface = s.docking_surface;
  b.app->seams.panel_docking = s.panel_docking;
  b.app->ui.panels.history = true;
  b.app->ui.panels.color = false;
  b.app->ui.panels.properties = false;
  ASSERT_TRUE(b.app->run("window.panel.activate", json::Object{{"panel", "layers"}}));
  b.app->session->prefs->workspace_locked = true;
  b.settle();
  const ui::docking::Layout before = *b.app->ui.docking;
  const json::Value stored = b.app->session->prefs->panel_layout;
  bool held = false;
  auto drag = [&](ui::Vec2 from, ui::Vec2 to) {
    b.app->ui.status.clear();
    b.app->ui.status_is_error = false;
    b.d.pause();
    b.settle({move_to(from)});
    b.settle({press(from)});
    for (int i = 1; i <= 8; ++i) b.settle({move_to(from + (to - from) * (float(i) / 8.0f))});
    held = ui::docking::current_drag(b.d.ctx, panel_docking::surface_id()) != nullptr;
    b.settle({release(to)});
    b.settle();
  };
  const auto layers = b.node("Layers", ui::Role::Tab);
  const auto history = b.node("History", ui::Role::Tab);
  ASSERT_TRUE(layers && history);
  struct Case {
    const char* name;
    ui::Vec2 to;
    std::string status;
  };
  const Case cases[] = {
      {"onto History's left edge", {history->min.x + 4.0f, history->max.y + 40.0f}, "workspace is locked"},
      {"outside every group", {20.0f, 460.0f}, "workspace is locked"},
      {"within 2 points", layers->center() + ui::Vec2{1.0f, 1.0f}, ""},
  };
  for (const Case& k : cases) {
    drag(layers->center(), k.to);
    if (!k.status.empty()) EXPECT_TRUE(held) << k.name << ": the tab's drag was under way before the release";
    EXPECT_EQ(b.app->ui.status, k.status) << k.name;
    EXPECT_EQ(b.app->ui.status_is_error, !k.status.empty()) << k.name;
    EXPECT_EQ(*b.app->ui.docking, before) << k.name;
    EXPECT_EQ(b.app->session->prefs->panel_layout, stored) << k.name;
  }
}

}  // namespace
}  // namespace brevanto::interface::dock

namespace brevanto::interface::dock {
namespace {

// The fixed dock's tabs lead into the docking layout: a tab dragged sideways out of the dock
// switches to the docking layout built from the fixed dock and carries on as a docking drag
// (released over the canvas, the panel floats at the size of the dock's source rectangle);
// Escape during that drag puts the fixed dock back as it was, and the same tab then starts
// no new drag while the button stays held; with the workspace locked nothing leaves.
struct LegacyBench : DockBench {
  LegacyBench() : DockBench(ThemeKind::ProMedium) {
    Seams s;
    panel_docking::install(s);
    app->seams.docking_surface = s.docking_surface;
    app->seams.panel_docking = s.panel_docking;
    app->ui.panels.history = true;
    app->ui.panels.color = false;
    app->ui.panels.properties = false;
    app->ui.dock_tabs.layers = 0;
    settle();
  }
  // Presses on the tab, moves the pointer in eight steps to `to`, runs `before_release`
  // and releases there.
  template <class F>
  void drag(std::string_view tab, ui::Vec2 to, F&& before_release) {
    const auto r = node(tab, ui::Role::Tab);
    ASSERT_TRUE(r.has_value()) << tab;
    const ui::Vec2 from = r->center();
    d.pause();
    settle({move_to(from)});
    settle({press(from)});
    for (int i = 1; i <= 8; ++i) settle({move_to(from + (to - from) * (float(i) / 8.0f))});
    before_release();
    settle({release(to)});
    settle();
  }
};

// The first drag of a tab out of the fixed dock: the press and a move below the drag
// threshold change nothing (no docking layout, no tab selected, the groups and the tabs where
// they stood), not even after two more frames are drawn; the same press then dragged out
// carries the pressed panel, and released over the canvas floats it, alone.
TEST(DockingSurface, NothingInTheDockMovesBeforeATabsDragPassesItsThreshold) {
  LegacyBench b;
  const auto channels = b.node("Channels", ui::Role::Tab);
  ASSERT_TRUE(channels.has_value());
  const DockLayout layout = b.app->ui.dock_layout;
  const json::Value tabs = record::to_value(b.app->ui.dock_tabs);
  std::vector<std::pair<std::string, ui::Rect>> places;
  for (const ui::AccessNode& n : b.of_role(ui::Role::Tab)) places.emplace_back(n.label, n.rect);
  const auto unchanged = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(b.app->ui.docking.has_value());
    EXPECT_EQ(b.app->ui.dock_layout, layout);
    EXPECT_EQ(record::to_value(b.app->ui.dock_tabs), tabs);
    std::vector<std::pair<std::string, ui::Rect>> now;
    for (const ui::AccessNode& n : b.of_role(ui::Role::Tab)) now.emplace_back(n.label, n.rect);
    EXPECT_EQ(now, places);
    EXPECT_EQ(ui::docking::current_drag(b.d.ctx, panel_docking::surface_id()), nullptr);
  };
  const ui::Vec2 from = channels->center();
  b.d.pause();
  b.settle({move_to(from)});
  b.settle({press(from)});
  unchanged("at the press");
  b.settle({move_to(from + ui::Vec2{-3.0f, 1.0f})});
  unchanged("after a move of 3 points");
  for (int i = 0; i < 2; ++i) {
    b.d.pause();
    b.nodes = std::move(b.d.frame({}).accessibility);
  }
  unchanged("two frames later");
  bool carried = false;
  const ui::Vec2 start = from + ui::Vec2{-3.0f, 1.0f}, to{40.0f, 200.0f};
  for (int i = 1; i <= 8; ++i) b.settle({move_to(start + (to - start) * (float(i) / 8.0f))});
  carried = ui::docking::current_drag(b.d.ctx, panel_docking::surface_id()) != nullptr;
  EXPECT_TRUE(carried) << "the drag out carries on in the docking layout";
  b.settle({release(to)});
  b.settle();
  ASSERT_TRUE(b.app->ui.docking.has_value());
  ASSERT_EQ(b.app->ui.docking->floating.size(), 1u);
  EXPECT_EQ(b.app->ui.docking->floating[0].panels, (std::vector<std::string>{"channels"}));
}

TEST(DockingSurface, AFixedDockTabDraggedOutFloatsThereAndEscapePutsTheFixedDockBack) {
  {
    LegacyBench b;
    ASSERT_FALSE(b.app->ui.docking.has_value());
    bool carried = false;
    b.drag("Layers", {40.0f, 200.0f}, [&] {
      carried = b.app->ui.docking.has_value() &&
                ui::docking::current_drag(b.d.ctx, panel_docking::surface_id()) != nullptr;
    });
    EXPECT_TRUE(carried) << "the drag went on in the docking layout before the release";
    ASSERT_TRUE(b.app->ui.docking.has_value()) << b.app->ui.status;
    ASSERT_EQ(b.app->ui.docking->floating.size(), 1u);
    const ui::docking::Floating w = b.app->ui.docking->floating[0];
    EXPECT_EQ(w.panels, (std::vector<std::string>{"layers"}));
    // The dock's column (inside its margins) within 240..600 by 200..600 points.
    EXPECT_GE(w.rect[2], 240.0f);
    EXPECT_LE(w.rect[2], 290.0f);
    EXPECT_GE(w.rect[3], 400.0f);
    EXPECT_LE(w.rect[3], 480.0f);
    EXPECT_TRUE(panel_docking::panel_active(*b.app->ui.docking, "history"));
    EXPECT_EQ(panel_docking::legacy_drag(b.d.ctx), nullptr) << "a drop that floated keeps the layout";
    EXPECT_TRUE(b.node("Layers", ui::Role::Tab)) << "the floating window's tab";
    // The floating tab dragged onto the left edge of the History group docks beside it.
    const auto history = b.node("History", ui::Role::Tab);
    ASSERT_TRUE(history.has_value());
    bool held = false;
    b.drag("Layers", {history->min.x + 4.0f, history->max.y + 60.0f},
           [&] { held = ui::docking::current_drag(b.d.ctx, panel_docking::surface_id()) != nullptr; });
    EXPECT_TRUE(held) << "the floating tab's drag was under way";
    EXPECT_TRUE(b.app->ui.docking->floating.empty()) << ui::docking::to_text(*b.app->ui.docking);
    const auto loc = b.app->ui.docking->location("layers");
    ASSERT_TRUE(loc.has_value());
    EXPECT_EQ(loc->anchor, std::optional<std::string>("history"));
    EXPECT_EQ(loc->placement, ui::docking::Placement(ui::docking::Zone::Left));
  }
  {
    LegacyBench b;
    const DockTabs tabs = b.app->ui.dock_tabs;
    bool carried = false;
    b.drag("Layers", {40.0f, 200.0f}, [&] {
      carried = b.app->ui.docking.has_value();
      b.settle({key_down(ui::Key::Escape), key_up(ui::Key::Escape)});
    });
    EXPECT_TRUE(carried);
    EXPECT_FALSE(b.app->ui.docking.has_value()) << "Escape brings the fixed dock back";
    EXPECT_EQ(record::to_value(b.app->ui.dock_tabs), record::to_value(tabs));
    EXPECT_TRUE(b.app->ui.docking_hidden.empty());
    EXPECT_EQ(panel_docking::legacy_drag(b.d.ctx), nullptr);
  }
  {
    // After a cancelled drag the held button starts nothing new; a new press may.
    LegacyBench b;
    const auto r = b.node("Channels", ui::Role::Tab);
    ASSERT_TRUE(r.has_value());
    const ui::Vec2 from = r->center();
    b.settle({move_to(from)});
    b.settle({press(from)});
    for (int i = 1; i <= 8; ++i) b.settle({move_to({from.x - 40.0f * float(i), from.y})});
    ASSERT_TRUE(b.app->ui.docking.has_value());
    b.settle({key_down(ui::Key::Escape), key_up(ui::Key::Escape)});
    ASSERT_FALSE(b.app->ui.docking.has_value());
    EXPECT_TRUE(panel_docking::drag_suppressed(b.d.ctx));
    for (int i = 9; i <= 12; ++i) b.settle({move_to({from.x - 30.0f * float(i), from.y})});
    EXPECT_FALSE(b.app->ui.docking.has_value()) << "the held button starts no new drag";
    b.settle({release({from.x - 360.0f, from.y})});
    b.settle();
    EXPECT_FALSE(b.app->ui.docking.has_value());
  }
  {
    LegacyBench b;
    b.app->session->prefs->workspace_locked = true;
    b.drag("Layers", {40.0f, 200.0f}, [] {});
    EXPECT_FALSE(b.app->ui.docking.has_value()) << "a locked workspace keeps the fixed dock";
  }
}

// How a dock shows its panels in the Pro look, measured on what one frame drew: each group's
// strip (the widest fill behind its first tab, as high as the tab), how far the Properties
// panel's text stands in from its group's left edge, where the Color panel's square, hue
// strip and the strip's marker lie, and what the Color group's menu button drew, relative
// to the button.
struct PanelsLook {
  ui::Rect color_strip, properties_strip;
  float text_in = 0.0f;
  std::vector<ui::Rect> color_field;  // the square's cells, the hue strip's steps, the marker
  std::vector<std::string> menu_glyph;
};

PanelsLook panels_look(DockBench& b, const ui::PaintRecorder& recorder) {
  PanelsLook look;
  const ui::Color32 marker = Tokens::get(b.d.ctx).text;
  const auto strip_of = [&](std::string_view tab) {
    const std::optional<ui::Rect> t = b.node(tab, ui::Role::Tab);
    EXPECT_TRUE(t.has_value()) << tab;
    ui::Rect widest{};
    if (!t) return widest;
    for (const ui::Shape& sh : recorder.shapes)
      if (sh.kind == ui::Shape::Kind::RectFill && std::abs(sh.rect.min.x - t->min.x) < 0.5f &&
          std::abs(sh.rect.min.y - t->min.y) < 0.5f && std::abs(sh.rect.height() - t->height()) < 0.5f &&
          sh.rect.width() > widest.width())
        widest = sh.rect;
    EXPECT_GT(widest.width(), t->width()) << "no strip behind " << tab;
    return widest;
  };
  look.color_strip = strip_of("Color");
  look.properties_strip = strip_of("Properties");
  const std::optional<ui::Rect> text = b.node("No properties", ui::Role::Label);
  EXPECT_TRUE(text.has_value());
  if (text) look.text_in = text->min.x - look.properties_strip.min.x;
  // Below the Color group's strip (the field is taller than the group, whose body scrolls).
  const float top = look.color_strip.max.y;
  for (const ui::Shape& sh : recorder.shapes) {
    const ui::Rect r = sh.kind == ui::Shape::Kind::Triangle
                           ? ui::Rect{{std::min({sh.from.x, sh.to.x, sh.center.x}), std::min({sh.from.y, sh.to.y, sh.center.y})},
                                      {std::max({sh.from.x, sh.to.x, sh.center.x}), std::max({sh.from.y, sh.to.y, sh.center.y})}}
                           : sh.rect;
    if ((sh.kind == ui::Shape::Kind::Quad || (sh.kind == ui::Shape::Kind::Triangle && sh.color == marker)) &&
        r.min.y >= top)
      look.color_field.push_back(r);
  }
  std::optional<ui::Rect> button;
  for (const ui::AccessNode& n : b.nodes)
    if (n.label == "Panel menu" && n.rect.center().y > look.color_strip.min.y && n.rect.center().y < top) button = n.rect;
  EXPECT_TRUE(button.has_value()) << "no menu button on the Color group's strip";
  if (!button) return look;
  for (const ui::Shape& sh : recorder.shapes) {
    const bool line = sh.kind == ui::Shape::Kind::Line;
    const ui::Rect r = line ? ui::Rect{{std::min(sh.from.x, sh.to.x), std::min(sh.from.y, sh.to.y)},
                                       {std::max(sh.from.x, sh.to.x), std::max(sh.from.y, sh.to.y)}}
                            : sh.rect;
    if (r.min.x < button->min.x || r.max.x > button->max.x || r.min.y < button->min.y || r.max.y > button->max.y)
      continue;
    char text[160];
    std::snprintf(text, sizeof text, "kind %d %.1f,%.1f-%.1f,%.1f width %.1f color %02x%02x%02x%02x", int(sh.kind),
                  r.min.x - button->min.x, r.min.y - button->min.y, r.max.x - button->min.x, r.max.y - button->min.y,
                  sh.width, sh.color.r, sh.color.g, sh.color.b, sh.color.a);
    look.menu_glyph.emplace_back(text);
  }
  return look;
}

// The first drag of a tab out of the fixed dock changes the dock over to the docking layout
// while the button is held. Both show the panels alike (the Pro look, the Color, Properties
// and Layers groups): the Properties panel's text stands as far in from its group's left edge,
// the Color panel's square, hue strip and the strip's marker lie inside its group's width and
// its 8-point margins, and the group's menu button draws the same three lines.
TEST(DockingSurface, ThePanelsLookTheSameOnceATabIsPulledOutOfTheFixedDock) {
  DockBench b(ThemeKind::ProMedium);
  b.screen = {{0.0f, 0.0f}, {640.0f, 720.0f}};
  Seams s;
  panel_docking::install(s);
  b.app->seams.docking_surface = s.docking_surface;
  b.app->seams.panel_docking = s.panel_docking;
  ui::PaintRecorder recorder;
  b.d.ctx.set_paint_recorder(&recorder);
  const auto drawn = [&](std::vector<ui::Event> events) {
    recorder.clear();
    b.d.pause(0.05);
    b.nodes = std::move(b.d.frame(std::move(events)).accessibility);
    return panels_look(b, recorder);
  };
  b.settle();
  ASSERT_FALSE(b.app->ui.docking.has_value());
  const PanelsLook fixed = drawn({});
  const auto inside = [](const PanelsLook& look, const char* dock) {
    SCOPED_TRACE(dock);
    EXPECT_EQ(look.color_field.size(), 16u * 16u + 24u + 1u) << "the square's cells, the strip's steps, the marker";
    for (const ui::Rect& r : look.color_field) {
      EXPECT_GE(r.min.x, look.color_strip.min.x + 8.0f);
      EXPECT_LE(r.max.x, look.color_strip.max.x - 8.0f);
    }
  };
  inside(fixed, "the fixed dock");
  EXPECT_GE(fixed.text_in, 8.0f);
  EXPECT_FALSE(fixed.menu_glyph.empty());
  // The Layers tab pressed and pulled sideways out of the dock, past its 24-point margin.
  const std::optional<ui::Rect> layers = b.node("Layers", ui::Role::Tab);
  ASSERT_TRUE(layers.has_value());
  const ui::Vec2 from = layers->center();
  b.settle({move_to(from)});
  b.settle({press(from)});
  for (int i = 1; i <= 8; ++i) b.settle({move_to({from.x - 40.0f * float(i), from.y})});
  ASSERT_TRUE(b.app->ui.docking.has_value()) << "the pulled tab did not change the dock over";
  ASSERT_NE(ui::docking::current_drag(b.d.ctx, panel_docking::surface_id()), nullptr);
  const PanelsLook free = drawn({move_to({from.x - 320.0f, from.y})});
  inside(free, "the docking layout");
  EXPECT_EQ(free.text_in, fixed.text_in) << "the Properties panel's left padding";
  EXPECT_EQ(free.menu_glyph, fixed.menu_glyph) << "the group's menu button";
  b.settle({key_down(ui::Key::Escape), key_up(ui::Key::Escape)});
  b.settle({release({from.x - 320.0f, from.y})});
  EXPECT_FALSE(b.app->ui.docking.has_value()) << "Escape puts the fixed dock back";
}

// The group menu of the fixed dock floats its selected panel through the dock commands,
// and its "Group with" submenu lists the 16 other panels; locked, both are disabled.
TEST(DockingSurface, TheFixedDocksGroupMenuFloatsItsPanelThroughTheDockCommands) {
  for (const bool locked : {true, false}) {
    LegacyBench b;
    b.app->session->prefs->workspace_locked = locked;
    b.settle();
    std::vector<ui::Rect> buttons;
    for (const ui::AccessNode& n : b.nodes)
      if (n.label == "Panel menu") buttons.push_back(n.rect);
    ASSERT_FALSE(buttons.empty());
    const ui::Vec2 menu = buttons.back().center();  // the bottom group: Layers
    b.settle({move_to(menu)});
    b.settle({press(menu)});
    b.settle({release(menu)});
    b.settle();
    std::optional<ui::AccessNode> fl, group;
    for (const ui::AccessNode& n : b.nodes) {
      if (n.label == "Float Panel") fl = n;
      if (n.label == "Group with") group = n;
    }
    ASSERT_TRUE(fl.has_value()) << locked;
    EXPECT_EQ(fl->enabled, !locked) << "disabled while locked";
    if (locked) continue;
    b.click("Float Panel");
    ASSERT_TRUE(b.app->ui.docking.has_value()) << b.app->ui.status;
    ASSERT_EQ(b.app->ui.docking->floating.size(), 1u);
    EXPECT_EQ(b.app->ui.docking->floating[0].panels, (std::vector<std::string>{"layers"}));
  }
}

// The docking layout's group menu, opened from the "Panel menu" button at the end of the
// Layers group's tab strip: Collapse Panel Group collapses the group's panels through the
// dock command (the pass that ran it asking for the next pass at once), and the menu then
// offers Expand Panel Group, which expands them again.
TEST(DockingSurface, TheGroupMenuCollapsesAndExpandsTheGroup) {
  LegacyBench b;
  ASSERT_TRUE(b.app->run("window.panel.activate", json::Object{{"panel", "layers"}}));
  b.settle();
  ASSERT_TRUE(b.app->ui.docking.has_value());
  const std::vector<std::string> members = panel_docking::group_members(*b.app->ui.docking, "layers");
  ASSERT_FALSE(members.empty());
  auto open_menu = [&] {
    std::optional<ui::Rect> button;
    for (const ui::AccessNode& n : b.nodes)
      if (n.label == "Panel menu" && (!button || n.rect.min.y > button->min.y)) button = n.rect;
    ASSERT_TRUE(button.has_value());
    b.d.pause();
    b.settle({move_to(button->center())});
    b.settle({press(button->center())});
    b.settle({release(button->center())});
    b.settle();
  };
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  open_menu();
  const auto entry = b.node("Collapse Panel Group", ui::Role::Button);
  ASSERT_TRUE(entry.has_value());
  b.d.pause();
  b.settle({move_to(entry->center())});
  b.settle({press(entry->center())});
  // The pass that ran the command asks for the next one at once, which draws the change.
  const ui::FullOutput ran = b.d.frame({release(entry->center())});
  EXPECT_EQ(sorted(b.app->ui.docking_collapsed), sorted(members)) << b.app->ui.status;
  EXPECT_EQ(ran.repaint_after, 0.0);
  b.settle();
  open_menu();
  ASSERT_TRUE(b.node("Expand Panel Group", ui::Role::Button).has_value());
  b.click("Expand Panel Group");
  EXPECT_TRUE(b.app->ui.docking_collapsed.empty()) << b.app->ui.status;
}

}  // namespace
}  // namespace brevanto::interface::dock
