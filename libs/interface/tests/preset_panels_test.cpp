// The preset panels driven through headless toolkit frames with real pointer and key events
// on the real engine: the generic browser's layout (grid and list, open groups, the rename
// row, the footer), the events each click, double click, drag and menu choice yields, the
// edit events carried out as the panel's commands with their JSON and the status line after
// a refusal; the Swatches panel as the dock's tab (chips, apply, add, rename, delete).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/panels/brush/brush_picker_host.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/tools/gradient/editor.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/panels/swatches_panel.hpp"
#include "interface/panels/presets/shapes/shapes_panel.hpp"
#include "interface/panels/presets/tool_presets/tool_presets_panel.hpp"
#include "interface/panels/presets/windows/windows.hpp"
#include "interface/kit/thumbnails/shape_texture.hpp"
#include "engine/presets/shapes.hpp"
#include "interface/dialogs/colors/pattern_choice.hpp"
#include "interface/kit/thumbnails/pattern_texture.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {
namespace {
namespace preset_panels_test {

using ui::event::KeyEv;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;
using Tag = Ev::Tag;

// A program without documents; every command is recorded and reaches the engine unless
// `canned` answers it.
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  std::vector<std::pair<std::string, std::string>> sent;
  std::map<std::string, CommandResult, std::less<>> canned;  // answered without the engine
  ui::Modifiers mods;
  double time = 1.0;
  std::vector<ui::AccessNode> access;
  // The browser under test; without one the frame draws the dock's Swatches tab.
  std::string kind = "gradients";
  std::vector<GroupView> groups;
  std::optional<std::vector<Ev>> events;  // set: the browser is drawn
  std::optional<std::uint32_t> color_tab;  // set: that tab of the Color group
  dock::Group group = dock::Group::Color;  // the group `color_tab` picks a tab of
  // Set: the frame draws the pattern picker of this id instead, and keeps its answers.
  std::optional<std::string> picker_current;
  std::vector<std::string> picked;
  std::function<void(ui::Ui&)> custom;  // set: the frame draws this instead
  BrowserOpts opts{.new_tip = "New", .drop_rect = {{0, 300}, {200, 500}}, .max_height = 400};

  Bench() {
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      if (const auto it = canned.find(id); it != canned.end()) return it->second;
      return app->run_command(id, p);
    };
  }
  void frame(std::vector<ui::Event> evs, double step = 0.5) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 600.0f};
    raw.events = std::move(evs);
    raw.modifiers = mods;
    raw.time = time;
    time += step;
    access = ctx.run(std::move(raw), [&](ui::Ui& u) {
                   if (events) {
                     for (Ev& e : browser(u, app->ui.presets, kind, groups, opts, nullptr)) events->push_back(std::move(e));
                     return;
                   }
                   if (custom) {
                     custom(u);
                     return;
                   }
                   if (picker_current) {
                     ImGui::SetCursorScreenPos(ImVec2(40.0f, 40.0f));
                     if (auto id = pattern_choice::picker(u, "test-picker", pattern_library(*app->session), *picker_current)) picked.push_back(std::move(*id));
                     return;
                   }
                   const bool pro = Tokens::get(u.ctx()).pro != 0;
                   const std::uint32_t tab =
                       color_tab ? *color_tab : panels::body_for(dock::Group::Color, 0, pro) == panels::Body::Swatches ? 0 : 1;
                   panels::dock_body(*app, u, {{500, 0}, {800, 500}}, group, tab);
                 }).accessibility;
  }
  void settle() {
    frame({});
    frame({});
  }
  void click(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary, double step = 0.5) {
    frame({PointerMoved{p}, PointerButtonEv{p, b, true, mods}}, step);
    frame({PointerButtonEv{p, b, false, mods}}, step);
  }
  void double_click(ui::Vec2 p) {
    click(p, ui::PointerButton::Primary, 0.05);
    click(p, ui::PointerButton::Primary, 0.05);
    frame({});
  }
  void drag(ui::Vec2 from, ui::Vec2 to) {
    frame({PointerMoved{from}, PointerButtonEv{from, ui::PointerButton::Primary, true, mods}});
    const ui::Vec2 mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
    frame({PointerMoved{mid}});
    frame({PointerMoved{to}});
    frame({PointerButtonEv{to, ui::PointerButton::Primary, false, mods}});
    frame({});
  }
  void key(ui::Key k) {
    frame({KeyEv{k, true, false, mods}});
    frame({KeyEv{k, false, false, mods}});
  }
  // Typed into the rename field, which takes the focus a frame after it asks for it.
  void type(std::string text) {
    frame({});
    frame({ui::event::Text{std::move(text)}});
  }
  const ui::AccessNode* node(std::string_view label, ui::Role role = ui::Role::Button) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label && n.role == role) return &n;
    return nullptr;
  }
  ui::Rect rect(std::string_view label) const {
    const ui::AccessNode* n = node(label);
    if (n == nullptr) throw std::runtime_error("no control " + std::string(label));
    return n->rect;
  }
  ui::Vec2 at(std::string_view label) const { return rect(label).center(); }
  bool has_field() const {
    return std::ranges::any_of(access, [](const ui::AccessNode& n) { return n.role == ui::Role::TextInput; });
  }
  // The events of the browser since the last call, as "Tag:item:name@group:to" texts.
  std::vector<std::string> took() {
    static constexpr std::array<std::string_view, 10> kTags{"Select", "Activate", "DropAt", "Rename", "Delete",
                                                          "Move", "RenameGroup", "DeleteGroup", "NewGroup", "New"};
    std::vector<std::string> out;
    for (const Ev& e : *events)
      out.push_back(std::string(kTags[std::size_t(e.tag)]) + ":" + e.item + ":" + e.name + (e.group.empty() ? "" : "@" + e.group) + ":" + e.to);
    events->clear();
    return out;
  }
  PresetUi& st() { return app->ui.presets; }
  // The last command sent as id followed by its parameters, its id or its parameters.
  std::string last() const { return sent.empty() ? "-" : sent.back().first + sent.back().second; }
  std::string last_id() const { return sent.empty() ? "-" : sent.back().first; }
  std::string last_params() const { return sent.empty() ? "-" : sent.back().second; }
};

std::vector<ItemView> items(std::initializer_list<const char*> names) {
  std::vector<ItemView> out;
  for (const char* n : names) out.push_back({std::string("id-") + n, n});
  return out;
}

void browsing(Bench& b) {
  b.events.emplace();
  b.groups = {{"A", items({"a1", "a2", "a3", "a4", "a5"})}, {"B", items({"b1", "b2"})}, {"C", {}}};
  b.settle();
}

// A dock tab whose panel is built draws it rather than the not-built line (the Layer Comps
// tab, the last dock panel to be built, among them); every floating preset window draws its
// panel.
TEST(PresetPanels, BuiltDockTabsAndPresetWindowsDrawTheirPanels) {
  Bench b;
  b.group = dock::Group::History;
  b.color_tab = 2;  // Layer Comps
  b.settle();
  EXPECT_EQ(b.node("Layer Comps is not available in this build", ui::Role::Label), nullptr);
  b.group = dock::Group::Color;
  for (const std::uint32_t tab : {2u, 3u}) {  // Gradients and Patterns: built, no such line
    b.color_tab = tab;
    b.settle();
    EXPECT_EQ(b.node("Gradients is not available in this build", ui::Role::Label), nullptr);
    EXPECT_EQ(b.node("Patterns is not available in this build", ui::Role::Label), nullptr);
  }

  // Every preset window is built: each one shown draws its panel, none says it is missing.
  ui::Context ctx;
  b.app->canvas_rect = ui::Rect{{0, 40}, {1400, 900}};
  b.app->ui.presets.windows = {true, true, true, true};
  std::vector<ui::AccessNode> shown;
  for (int i = 0; i < 2; ++i) {
    ui::RawInput raw;
    raw.screen_size = {1400.0f, 900.0f};
    raw.time = 1.0 + i;
    shown = ctx.run(std::move(raw), [&](ui::Ui& u) { windows(*b.app, u); }).accessibility;
  }
  for (const ui::AccessNode& n : shown) EXPECT_FALSE(n.label.ends_with("is not available in this build")) << n.label;
  auto has = [&](std::string_view label) {
    return std::ranges::any_of(shown, [&](const ui::AccessNode& n) { return n.label == label; });
  };
  EXPECT_TRUE(has("Show Overlay")) << "the Clone Source window draws its panel";
  EXPECT_TRUE(has("Current Tool Only")) << "the Tool Presets window draws its panel";
}

TEST(PresetBrowser, GridListAndOpenGroups) {
  Bench b;
  browsing(b);
  // The first group is open, the others closed; a closed group is its header alone.
  ASSERT_NE(b.node("a1"), nullptr);
  EXPECT_EQ(b.node("b1"), nullptr);
  EXPECT_EQ(b.node("A")->value, "open");
  EXPECT_EQ(b.node("B")->value, "closed");
  const ui::Rect header = b.rect("A");
  EXPECT_FLOAT_EQ(header.height(), 22.0f);
  const float w = header.width();
  // 40 px cells, 4 px apart, 8 px in from the left, rows under the header.
  const ui::Rect a1 = b.rect("a1"), a2 = b.rect("a2");
  EXPECT_FLOAT_EQ(a1.min.x - header.min.x, 8.0f);
  EXPECT_FLOAT_EQ(a1.width(), 40.0f);
  EXPECT_FLOAT_EQ(a2.min.x - a1.min.x, 44.0f);
  EXPECT_FLOAT_EQ(a1.min.y - header.max.y, 2.0f);
  // Cells of 20.6 still form a grid; 20.5 is the list of full-width rows 24 high.
  const auto columns = [&](float s) { return std::max(1, int(std::floor((w - 4.0f) / (s + 4.0f)))); };
  b.st().sizes["gradients"] = 20.6f;
  b.settle();
  EXPECT_NEAR(b.rect("a1").width(), 20.6f, 1e-4);
  EXPECT_NEAR(b.rect("a2").min.x - b.rect("a1").min.x, columns(20.6f) > 1 ? 24.6f : 0.0f, 1e-3);
  b.st().sizes["gradients"] = 20.5f;
  b.settle();
  EXPECT_FLOAT_EQ(b.rect("a1").width(), w);
  EXPECT_FLOAT_EQ(b.rect("a1").height(), 24.0f);
  EXPECT_FLOAT_EQ(b.rect("a2").min.y - b.rect("a1").min.y, 24.0f);
  // A cell wider than the panel still makes one column.
  b.st().sizes["gradients"] = w;
  b.settle();
  EXPECT_FLOAT_EQ(b.rect("a2").min.y - b.rect("a1").min.y, w + 4.0f);
  EXPECT_FLOAT_EQ(b.rect("a2").min.x, b.rect("a1").min.x);
  // Opening C (no items) adds a 2 px block under its header; a second click restores
  // the default and removes the key.
  b.st().sizes.erase("gradients");
  b.settle();
  b.click(b.at("C"));
  EXPECT_TRUE(b.st().toggled.contains("gradients/C"));
  b.settle();
  EXPECT_EQ(b.node("C")->value, "open");
  b.click(b.at("A"));
  b.settle();
  EXPECT_EQ(b.node("a1"), nullptr);
  b.click(b.at("A"));
  b.settle();
  EXPECT_FALSE(b.st().toggled.contains("gradients/A"));
  EXPECT_NE(b.node("a1"), nullptr);
  // Swatches open every group by default.
  b.kind = "swatches";
  b.settle();
  EXPECT_EQ(b.node("B")->value, "open");
  EXPECT_EQ(b.node("C")->value, "open");
  EXPECT_TRUE(b.took().empty());
}

// The footer's size slider shows whole pixels ("40", never "40.000"), at its ends too.
TEST(PresetBrowser, TheSizeSliderShowsWholePixels) {
  Bench b;
  browsing(b);
  std::string shown;
  b.events.reset();
  b.custom = [&](ui::Ui& u) {
    ImGui::LogToBuffer();
    (void)browser(u, b.app->ui.presets, b.kind, b.groups, b.opts, nullptr);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    shown = g.LogBuffer.c_str();
    ImGui::LogFinish();
  };
  struct Case {
    std::optional<float> size;
    std::string_view text;
  };
  const Case cases[] = {{std::nullopt, "40"}, {20.0f, "20"}, {96.0f, "96"}, {22.0f, "22"}, {57.4f, "57"}};
  for (const Case& c : cases) {
    if (c.size) b.st().sizes["gradients"] = *c.size;
    else b.st().sizes.erase("gradients");
    b.settle();
    EXPECT_EQ(shown.find(".000"), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.text), std::string::npos) << c.text << " in " << shown;
    const ui::AccessNode* slider = b.node("##preset-size-gradients", ui::Role::Slider);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value, c.text);
  }
}

TEST(PresetBrowser, ClicksDragsAndTheFooterGiveTheirEvents) {
  Bench b;
  browsing(b);
  b.click(b.at("a2"));
  EXPECT_EQ(b.took(), (std::vector<std::string>{"Select:id-a2::"}));
  // The browser never selects: the panel does.
  EXPECT_FALSE(b.st().selected.contains("gradients"));
  b.double_click(b.at("a3"));
  EXPECT_EQ(b.took(), (std::vector<std::string>{"Select:id-a3::", "Activate:id-a3::"}));
  // Released on its own cell: nothing; on a header (its own group's too): Move; in the
  // drop rectangle: DropAt with the point.
  b.drag(b.at("a1"), b.at("a1") + ui::Vec2{12, 12});
  EXPECT_TRUE(b.took().empty());
  b.drag(b.at("a1"), b.at("B"));
  EXPECT_EQ(b.took(), (std::vector<std::string>{"Move:id-a1::B"}));
  b.drag(b.at("a4"), b.at("A"));
  EXPECT_EQ(b.took(), (std::vector<std::string>{"Move:id-a4::A"}));
  b.drag(b.at("a5"), {100, 400});
  ASSERT_EQ(b.events->size(), 1u);
  EXPECT_EQ((*b.events)[0].pos, (ui::Vec2{100, 400}));
  EXPECT_EQ(b.took(), (std::vector<std::string>{"DropAt:id-a5::"}));
  // Footer: trash with nothing selected sends nothing; then with a selection, Delete.
  b.click(b.at("Delete"));
  EXPECT_TRUE(b.took().empty());
  b.st().selected["gradients"] = "gone";
  b.settle();
  b.click(b.at("Delete"));
  b.click(b.at("New"));
  b.click(b.at("Create new group"));
  EXPECT_EQ(b.took(), (std::vector<std::string>{"Delete:gone::", "New:::", "NewGroup:::"}));
  // No groups: the footer still works.
  b.groups.clear();
  b.settle();
  b.click(b.at("New"));
  EXPECT_EQ(b.took(), (std::vector<std::string>{"New:::"}));
}

TEST(PresetBrowser, MenusAndTheRenameRow) {
  Bench b;
  browsing(b);
  // The item menu: Move to lists the other groups only.
  b.click(b.at("a1"), ui::PointerButton::Secondary);
  b.settle();
  EXPECT_EQ(b.node("    A"), nullptr);
  b.click(b.at("    C"));
  EXPECT_EQ(b.took(), (std::vector<std::string>{"Move:id-a1::C"}));
  b.settle();
  EXPECT_EQ(b.node("Delete Group"), nullptr);  // closed
  // Rename…: the row opens with the name; a trimmed commit is a Rename.
  b.click(b.at("a2"), ui::PointerButton::Secondary);
  b.settle();
  b.click(b.at("Rename…"));
  ASSERT_TRUE(b.st().rename);
  EXPECT_EQ(*b.st().rename, (RenameEdit{"gradients", "id-a2", "a2"}));
  b.settle();
  EXPECT_TRUE(b.has_field());
  b.type("  x ");  // the field starts with its text selected: typing replaces it
  b.key(ui::Key::Enter);
  EXPECT_FALSE(b.st().rename);
  EXPECT_EQ(b.took(), (std::vector<std::string>{"Rename:id-a2:x:"}));
  // Escape ends a rename with no event.
  b.click(b.at("B"), ui::PointerButton::Secondary);
  b.settle();
  b.click(b.at("Rename Group…"));
  EXPECT_EQ(*b.st().rename, (RenameEdit{"gradients", "group:B", "B"}));
  b.settle();
  b.key(ui::Key::Escape);
  EXPECT_FALSE(b.st().rename);
  EXPECT_TRUE(b.took().empty());
  b.st().rename = RenameEdit{"styles", "x", "y"};
  b.settle();
  EXPECT_FALSE(b.has_field());
  EXPECT_EQ(b.st().rename->text, "y");
  b.st().rename.reset();
  b.click(b.at("C"), ui::PointerButton::Secondary);
  b.settle();
  b.click(b.at("Delete Group"));
  EXPECT_EQ(b.took(), (std::vector<std::string>{"DeleteGroup::@C:"}));
}

TEST(PresetBrowser, RenameCommitsByTarget) {
  struct Case {
    RenameEdit edit;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases{
      {{"gradients", "group:B", " B2 "}, {"RenameGroup::B2@B:"}},
      // An item id that begins like a group target is renamed as a group.
      {{"gradients", "group:x", "y"}, {"RenameGroup::y@x:"}},
      {{"gradients", "id-a1", " \t "}, {}},
  };
  for (const Case& c : cases) {
    Bench b;
    b.st().rename = c.edit;
    browsing(b);
    b.frame({});
    b.key(ui::Key::Enter);
    EXPECT_FALSE(b.st().rename);
    EXPECT_EQ(b.took(), c.events) << c.edit.target;
  }
}

TEST(PresetBrowser, GenericRunsTheEditCommands) {
  Bench b;
  PresetUi& st = b.st();
  const auto one = [&](Ev e, std::string_view prefix = "gradient.presets") {
    b.sent.clear();
    generic(*b.app, "gradients", prefix, e, json::Value(json::Object{}));
    return b.sent.empty() ? std::string("-") : b.last_id() + " " + b.last_params();
  };
  const std::string first = presets::state_of(*b.app->session).gradients.front().items.front().name;
  st.selected["gradients"] = first;
  EXPECT_EQ(one(Ev::of(Tag::Rename, first, "Mine")),
            "gradient.presets.edit {\"action\":\"rename\",\"name\":\"Mine\",\"preset\":\"" + first + "\"}");
  EXPECT_EQ(st.selected["gradients"], "Mine");
  EXPECT_EQ(one(Ev::of(Tag::NewGroup)), "gradient.presets.edit {\"action\":\"newGroup\",\"name\":\"Group\"}");
  ASSERT_TRUE(st.rename);
  EXPECT_EQ(st.rename->target.substr(0, 6), "group:");
  EXPECT_EQ(one(Ev::of(Tag::Move, "Mine", {}, {}, st.rename->text)),
            "gradient.presets.edit {\"action\":\"move\",\"preset\":\"Mine\",\"to\":\"" + st.rename->text + "\"}");
  EXPECT_EQ(one(Ev::of(Tag::Select, "Mine")), "-");
  // A refusal reaches the status line; the selection stays.
  b.app->ui.status.clear();
  EXPECT_EQ(one(Ev::of(Tag::Delete, "nothing such")),
            "gradient.presets.edit {\"action\":\"delete\",\"preset\":\"nothing such\"}");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_NE(b.app->ui.status.find("nothing such"), std::string::npos) << b.app->ui.status;
  EXPECT_EQ(st.selected["gradients"], "Mine");
  EXPECT_EQ(one(Ev::of(Tag::Delete, "Mine")), "gradient.presets.edit {\"action\":\"delete\",\"preset\":\"Mine\"}");
  EXPECT_FALSE(st.selected.contains("gradients"));
  // "cancelled" is not shown.
  b.app->ui.status = "before";
  b.app->ui.status_is_error = false;
  b.canned.emplace("gradient.presets.new", std::unexpected(std::string("cancelled")));
  EXPECT_EQ(one(Ev::of(Tag::New)), "gradient.presets.new {}");
  EXPECT_EQ(b.app->ui.status, "before");
  EXPECT_FALSE(b.app->ui.status_is_error);
  // New: the name is selected and offered for renaming, except for patterns, whose
  // result may name the new pattern by its id.
  b.canned.clear();
  st.rename.reset();
  EXPECT_EQ(one(Ev::of(Tag::New)), "gradient.presets.new {}");
  ASSERT_TRUE(st.rename);
  EXPECT_EQ(st.rename->target, st.selected["gradients"]);
  EXPECT_FALSE(st.selected["gradients"].empty());
  st.rename.reset();
  b.canned.emplace("pattern.presets.new", json::Value(json::Object{{"pattern", "p7"}}));
  EXPECT_EQ(one(Ev::of(Tag::New), "pattern.presets"), "pattern.presets.new {}");
  EXPECT_EQ(st.selected["gradients"], "p7");
  EXPECT_FALSE(st.rename);
}

std::string swatch_model(Bench& b, std::string_view name) {
  for (const auto& g : presets::state_of(*b.app->session).swatches)
    for (const auto& sw : g.items)
      if (sw.name == name) return json::write_compact(presets::swatches::to_json(sw.color));
  return "-";
}

TEST(SwatchesPanel, ChipsApplyAddRenameAndDelete) {
  Bench b;
  b.settle();
  // The dock's Swatches tab: every built-in group open, 22 px chips.
  EXPECT_FLOAT_EQ(b.rect("Red").width(), 22.0f);
  EXPECT_NE(b.node("Dark Blue"), nullptr);
  EXPECT_EQ(b.st().sizes["swatches"], 22.0f);
  // The chip colours: one table per swatch revision and working spaces.
  using Slot = std::pair<std::uint64_t, std::shared_ptr<const std::vector<std::vector<ui::Color32>>>>;
  const auto table = [&] { return b.ctx.memory().get_temp<Slot>(ui::Id::from_salt("swatch-colours")); };
  ASSERT_NE(table(), nullptr);
  EXPECT_EQ(table()->second->at(2).at(0), ui::Color32::opaque(230, 40, 40));  // Pure › Red
  const std::uint64_t before = table()->first;
  b.settle();
  EXPECT_EQ(table()->first, before);
  b.app->session->color->settings.working_cmyk = "other";
  b.settle();
  EXPECT_NE(table()->first, before);
  b.st().sizes["swatches"] = 40.0f;
  b.settle();
  EXPECT_FLOAT_EQ(b.rect("Red").width(), 40.0f);
  const Session& s = *b.app->session;
  b.click(b.at("Red"));
  EXPECT_EQ(b.last(), "swatches.use{\"swatch\":\"Red\",\"target\":\"foreground\"}");
  EXPECT_NEAR(s.tool.foreground[0], 230.0f / 255.0f, 1e-3);
  EXPECT_NEAR(s.tool.foreground[1], 40.0f / 255.0f, 1e-3);
  EXPECT_EQ(b.st().selected["swatches"], "Red");
  b.mods.alt = true;
  b.click(b.at("Blue"));
  b.mods = {};
  EXPECT_EQ(b.last_params(), "{\"swatch\":\"Blue\",\"target\":\"background\"}");
  EXPECT_NEAR(s.tool.background[2], 230.0f / 255.0f, 1e-3);
  EXPECT_NEAR(s.tool.foreground[0], 230.0f / 255.0f, 1e-3);
  // A double click applies, then opens the name; the commit renames and the selection follows.
  b.sent.clear();
  b.double_click(b.at("Green"));
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "swatches.use");
  ASSERT_TRUE(b.st().rename);
  EXPECT_EQ(*b.st().rename, (RenameEdit{"swatches", "Green", "Green"}));
  b.settle();
  b.type("Greenx");
  b.key(ui::Key::Enter);
  EXPECT_EQ(b.last(), "swatches.rename{\"name\":\"Greenx\",\"swatch\":\"Green\"}");
  EXPECT_EQ(b.st().selected["swatches"], "Greenx");
  EXPECT_NE(b.node("Greenx"), nullptr);
  // A refused rename (the name is taken) reaches the status line; the selection stays.
  b.st().rename = RenameEdit{"swatches", "Greenx", "Red"};
  b.settle();
  b.key(ui::Key::Enter);
  EXPECT_EQ(b.last_id(), "swatches.rename");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_FALSE(b.app->ui.status.empty());
  EXPECT_EQ(b.st().selected["swatches"], "Greenx");
  // New swatch: the foreground colour into the selected swatch's group, selected and offered
  // for renaming.
  b.click(b.at("Create new swatch"));
  EXPECT_EQ(b.last(), "swatches.add{\"group\":\"Pure\"}");
  const std::string added = b.st().selected["swatches"];
  ASSERT_TRUE(b.st().rename);
  EXPECT_EQ(*b.st().rename, (RenameEdit{"swatches", added, added}));
  b.st().rename.reset();
  b.settle();
  EXPECT_NE(b.node(added), nullptr);
  EXPECT_EQ(swatch_model(b, added), swatch_model(b, "Greenx"));  // the foreground
  // Delete clears the selection; a new swatch without a selection goes to the first group.
  b.click(b.at("Delete"));
  EXPECT_EQ(b.last(), "swatches.delete{\"swatch\":\"" + added + "\"}");
  EXPECT_FALSE(b.st().selected.contains("swatches"));
  b.settle();
  EXPECT_EQ(b.node(added), nullptr);
  b.click(b.at("Create new swatch"));
  EXPECT_EQ(b.last_params(), "{}");
  b.st().rename.reset();
  b.click(b.at("Create new group"));
  EXPECT_EQ(b.last(), "swatches.newGroup{\"name\":\"Group\"}");
  ASSERT_TRUE(b.st().rename);
  EXPECT_EQ(b.st().rename->target, "group:" + b.st().rename->text);
  // Typed at once into the name just opened: the first letter is the name's, not lost.
  const std::string group = b.st().rename->text;
  b.frame({});
  b.frame({KeyEv{ui::Key::A, true, false, {}}, ui::event::Text{"A"}});
  b.frame({KeyEv{ui::Key::A, false, false, {}}, ui::event::Text{"qua"}});
  b.settle();
  b.key(ui::Key::Enter);
  EXPECT_EQ(b.last(), "swatches.renameGroup{\"group\":\"" + group + "\",\"name\":\"Aqua\"}");
}

TEST(SwatchesPanel, AddFromThePicker) {
  Bench b;
  const auto add = [&](std::string_view params) {
    swatches_ui::add_from_picker(*b.app, *json::parse(params));
    const std::string name = b.st().selected["swatches"];
    EXPECT_EQ(b.app->ui.status, "Added swatch " + name);
    EXPECT_FALSE(b.app->ui.status_is_error);
    return swatch_model(b, name);
  };
  EXPECT_EQ(add(R"({"__cmyk":[0.1,0.2,0.5,0.25],"color":"#ff0000"})"), R"({"model":"cmyk","values":[10.0,20.0,50.0,25.0]})");
  EXPECT_EQ(add(R"({"__lab":[50,-20,30]})"), R"({"model":"lab","values":[50.0,-20.0,30.0]})");
  // A malformed member is skipped for the next rule; nothing usable adds black.
  EXPECT_EQ(add(R"({"__cmyk":[0.1,0.2],"__lab":"x","color":"#00ff00"})"), R"({"model":"rgb","values":[0.0,255.0,0.0]})");
  EXPECT_EQ(add(R"({"color":7})"), R"({"model":"rgb","values":[0.0,0.0,0.0]})");
}

TEST(GradientsPanel, ClickSelectsDoubleClickAndDropMakeAFillLayer) {
  Bench b;
  b.color_tab = 2;
  b.settle();
  const auto& gradients = presets::state_of(*b.app->session).gradients;
  ASSERT_FALSE(gradients.empty());
  ASSERT_GE(gradients.front().items.size(), 2u);
  const std::string first = gradients.front().items[0].name, second = gradients.front().items[1].name;
  EXPECT_FLOAT_EQ(b.rect(first).width(), 40.0f);
  b.click(b.at(second));
  EXPECT_EQ(b.last(), "gradient.presets.select{\"preset\":\"" + second + "\"}");
  EXPECT_EQ(presets::state_of(*b.app->session).gradient.name, second);
  // Without a document the fill layer is refused: the engine's text is the status error.
  b.sent.clear();
  b.double_click(b.at(first));
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.sent[0].first, "gradient.presets.select");
  EXPECT_EQ(b.sent[1].first + b.sent[1].second, "gradient.presets.apply{\"preset\":\"" + first + "\"}");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_EQ(b.st().selected["gradients"], first);
  b.app->canvas_rect = {{0, 0}, {400, 400}};
  b.sent.clear();
  b.drag(b.at(second), {100, 100});
  EXPECT_EQ(b.last(), "gradient.presets.apply{\"preset\":\"" + second + "\"}");
  EXPECT_EQ(b.st().selected["gradients"], second);
  // The footer's new gradient is named "Custom" and offered for renaming.
  b.click(b.at("Create new gradient"));
  EXPECT_EQ(b.last(), "gradient.presets.new{\"name\":\"Custom\"}");
  ASSERT_TRUE(b.st().rename);
  EXPECT_EQ(b.st().rename->target, b.st().selected["gradients"]);
}

// The Patterns tab: a click selects, a double click and a drop on the canvas make a Pattern
// Fill layer, the footer's new pattern sends {} and the new pattern is not offered for renaming.
TEST(PatternsPanel, ClickSelectsDoubleClickAndDropMakeAFillLayer) {
  Bench b;
  b.color_tab = 3;
  b.settle();
  Session& s = *b.app->session;
  const auto& lib = pattern_library(s).patterns;
  ASSERT_GE(lib.size(), 2u);
  const auto& groups = presets::patterns::groups_of(s);
  ASSERT_FALSE(groups.empty());
  ASSERT_GE(groups.front().items.size(), 2u);
  const auto name_of = [&](const std::string& id) {
    const auto it = std::ranges::find_if(lib, [&](const pattern::Pattern& p) { return p.id == id; });
    return std::string(pattern::display_name(it->name));
  };
  const std::string first = groups.front().items[0], second = groups.front().items[1];
  EXPECT_FLOAT_EQ(b.rect(name_of(first)).width(), 40.0f);
  b.click(b.at(name_of(second)));
  EXPECT_EQ(b.last(), "pattern.presets.select{\"pattern\":\"" + second + "\"}");
  ASSERT_NE(presets::patterns::current(s), nullptr);
  EXPECT_EQ(presets::patterns::current(s)->id, second);
  EXPECT_EQ(b.st().selected["patterns"], second);
  // Without a document the fill layer is refused: the engine's text is the status error.
  b.sent.clear();
  b.double_click(b.at(name_of(first)));
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.sent[0].first, "pattern.presets.select");
  EXPECT_EQ(b.sent[1].first + b.sent[1].second, "pattern.presets.apply{\"pattern\":\"" + first + "\"}");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_FALSE(b.app->ui.status.empty());
  EXPECT_EQ(b.st().selected["patterns"], first);
  b.app->canvas_rect = {{0, 0}, {400, 400}};
  b.sent.clear();
  b.drag(b.at(name_of(second)), {100, 100});
  EXPECT_EQ(b.last(), "pattern.presets.apply{\"pattern\":\"" + second + "\"}");
  EXPECT_EQ(b.st().selected["patterns"], second);
  // Defining a pattern needs a document and a selection; the footer sends {}.
  b.sent.clear();
  b.click(b.at("Create new pattern from the selection"));
  EXPECT_EQ(b.last(), "pattern.presets.new{}");
  EXPECT_FALSE(b.st().rename);
}

// Thumbnails: with step = max(longer side / 64, 1) the cell (j, i) shows the pattern's pixel
// (floor(j step) mod w, floor(i step) mod h), premultiplied; one picture per pattern id.
TEST(PatternsPanel, ThumbnailsSampleThePatternAtItsStepOncePerPattern) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t alpha;
    double step;  // the oracle's step, worked out by hand
  };
  const Case cases[] = {{16, 16, 255, 1.0}, {256, 64, 255, 4.0}, {64, 200, 128, 3.125}, {1, 3, 0, 1.0}, {70, 5, 255, 1.09375}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const PixelFormat fmt{ColorMode::Rgb, SampleType::U8, true};
    std::vector<std::uint8_t> bytes;
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
      return std::array<std::uint8_t, 4>{std::uint8_t(x * 7), std::uint8_t(y * 3), std::uint8_t(x ^ y), c.alpha};
    };
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x)
        for (std::uint8_t v : pixel(x, y)) bytes.push_back(v);
    const Rect r{0, 0, std::int32_t(c.w), std::int32_t(c.h)};
    const pattern::Pattern p = pattern::Pattern::create("p", Surface::from_interleaved(fmt, r, bytes), c.w, c.h);
    const std::optional<texture_cache::Image> img = pattern_thumbnail(p);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 64u);
    ASSERT_EQ(img->height, 64u);
    ASSERT_EQ(img->rgba.size(), 64u * 64u * 4u);
    for (std::uint32_t i = 0; i < 64; ++i)
      for (std::uint32_t j = 0; j < 64; ++j) {
        const auto src = pixel(std::uint32_t(std::floor(j * c.step)) % c.w, std::uint32_t(std::floor(i * c.step)) % c.h);
        // Premultiplied by a / 255, rounded (the toolkit's colour form).
        const auto pm = [&](std::uint8_t v) {
          return c.alpha == 0 ? 0 : int(std::lround(double(v) * c.alpha / 255.0));
        };
        const std::uint8_t* got = img->rgba.data() + (i * 64 + j) * 4;
        ASSERT_EQ(got[3], c.alpha) << i << "," << j;
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], pm(src[k]), c.alpha == 255 || c.alpha == 0 ? 0 : 1) << i << "," << j;
      }
    // Once per pattern: a second request is the same texture, nothing uploaded again.
    ui::Context ctx;
    (void)ctx.textures().take_delta();
    const std::uint64_t id = pattern_texture(ctx, p);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(ctx.textures().take_delta().set.size(), 1u);
    EXPECT_EQ(pattern_texture(ctx, p), id);
    EXPECT_TRUE(ctx.textures().take_delta().set.empty());
    EXPECT_TRUE(texture_cache::find(ctx, pattern_key(p)));
  }
}

// The picker: a click on the swatch opens a popup of every library pattern; a click on another
// pattern answers its id and closes the popup; the current one chosen again answers nothing.
TEST(PatternsPanel, ThePickerAnswersAnotherPatternOnly) {
  Bench b;
  const auto& lib = pattern_library(*b.app->session).patterns;
  ASSERT_GE(lib.size(), 2u);
  const std::string a = lib[0].id, c = lib[1].id;
  const std::string a_name(pattern::display_name(lib[0].name)), c_name(pattern::display_name(lib[1].name));
  b.picker_current = a;
  b.settle();
  ASSERT_NE(b.node("Patterns"), nullptr);
  EXPECT_FLOAT_EQ(b.rect("Patterns").width(), 40.0f);
  b.click(b.at("Patterns"));
  b.settle();
  for (const pattern::Pattern& p : lib) EXPECT_NE(b.node(pattern::display_name(p.name)), nullptr) << p.id;
  b.click(b.at(a_name));
  b.settle();
  EXPECT_TRUE(b.picked.empty());
  EXPECT_EQ(b.node(a_name), nullptr) << "a choice closes the popup";
  b.click(b.at("Patterns"));
  b.settle();
  b.click(b.at(c_name));
  b.settle();
  EXPECT_EQ(b.picked, std::vector<std::string>{c});
  // An id without a pattern: an empty swatch that still opens the popup.
  b.picker_current = "no such id";
  b.settle();
  b.click(b.at("Patterns"));
  b.settle();
  EXPECT_NE(b.node(a_name), nullptr);
}

// The Shapes panel: a click chooses the shape and the Custom Shape Tool and runs nothing; a
// double click places it with the foreground (or no fill); a drop places it in a square of
// max(0.3 min(w, h), 8) pixels centred on the drop point; the footer's new shape is "Shape".
TEST(ShapesPanel, ClickChoosesDoubleClickAndDropPlace) {
  Bench b;
  b.custom = [&](ui::Ui& u) { shapes_panel(*b.app, u); };
  b.settle();
  const auto groups = presets::shapes::all_groups(*b.app->session);
  ASSERT_FALSE(groups.empty());
  ASSERT_GE(groups.front().items.size(), 2u);
  const std::string first = groups.front().items[0].name, second = groups.front().items[1].name;
  b.app->session->tool.foreground = {1.0f, 0.0f, 0.0f};
  b.click(b.at(second));
  EXPECT_TRUE(b.sent.empty()) << b.last();
  EXPECT_EQ(b.st().custom_shape, second);
  EXPECT_EQ(b.st().selected["shapes"], second);
  EXPECT_EQ(b.app->ui.tool, Tool::CustomShape);
  // Without a document the placement is refused: the status error says why.
  b.double_click(b.at(first));
  EXPECT_EQ(b.last(), "shape.presets.place{\"fill\":\"#ff0000\",\"preset\":\"" + first + "\"}");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_EQ(b.st().custom_shape, first);
  b.app->ui.tool_options.shape_fill = false;
  b.sent.clear();
  b.double_click(b.at(second));
  EXPECT_EQ(b.last(), "shape.presets.place{\"fill\":null,\"preset\":\"" + second + "\"}");
  b.app->ui.tool_options.shape_fill = true;
  // Drops: the document point under the pointer is the square's centre.
  b.app->canvas_rect = {{0, 300}, {400, 600}};
  struct Case {
    std::uint32_t w, h;
    std::string rect;
  };
  for (const Case& c : {Case{2000, 1000, "[350.0,150.0,300.0,300.0]"}, Case{20, 10, "[496.0,296.0,8.0,8.0]"}}) {
    ASSERT_TRUE(b.app->run("file.new", json::Value(json::Object{{"width", c.w}, {"height", c.h}}))) << c.w;
    b.app->ui.views.resize(b.app->session->docs.size());  // as the frame's upkeep makes them
    View& v = b.app->ui.views.at(*b.app->session->active);
    v.zoom = 1.0f;
    v.rotation = 0.0f;
    v.center = {400.0f, 250.0f};  // the document point at the canvas's centre (200, 450)
    b.app->canvas.ppp = 1.0f;
    b.sent.clear();
    b.drag(b.at(first), {300.0f, 500.0f});  // document point (500, 300)
    EXPECT_EQ(b.last(), "shape.presets.place{\"fill\":\"#ff0000\",\"preset\":\"" + first + "\",\"rect\":" + c.rect + "}")
        << c.w;
  }
  b.click(b.at("Create new shape from the current path"));
  EXPECT_EQ(b.last(), "shape.presets.new{\"name\":\"Shape\"}");
}

// The shape thumbnail: coverage as premultiplied white, keyed by name and anchor count.
TEST(ShapesPanel, ThumbnailsAreTheCoverageAndKeyedByNameAndAnchors) {
  const auto groups = presets::shapes::builtin();
  ASSERT_FALSE(groups.empty());
  const presets::shapes::ShapePreset& heart = groups.front().items.front();
  const std::vector<float> coverage = presets::shapes::thumbnail(heart.path, 64);
  const std::optional<texture_cache::Image> img = shape_thumbnail(heart);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->rgba.size(), coverage.size() * 4);
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    const int want = int(std::lround(std::clamp(coverage[i], 0.0f, 1.0f) * 255.0f));
    for (int k = 0; k < 4; ++k) ASSERT_EQ(img->rgba[i * 4 + std::size_t(k)], want) << i;
  }
  presets::shapes::ShapePreset other = heart;
  EXPECT_EQ(shape_key(other), shape_key(heart));
  other.path.subpaths.front().knots.pop_back();
  EXPECT_NE(shape_key(other), shape_key(heart));
  other = heart;
  other.name += "x";
  EXPECT_NE(shape_key(other), shape_key(heart));
}

// The picker shows the chosen shape ("Heart" when none is), a click on a cell of its popup
// chooses that shape without a command; the tool's placement sends the chosen name, and a
// name that no group has any more is named in the status line.
TEST(ShapesPanel, ThePickerChoosesAndTheToolPlacesTheChosenShape) {
  Bench b;
  b.custom = [&](ui::Ui& u) { shape_picker(*b.app, u); };
  b.settle();
  EXPECT_EQ(chosen_shape(*b.app), "Heart");
  const auto groups = presets::shapes::all_groups(*b.app->session);
  const std::string other = groups.front().items.at(1).name;
  b.click(b.at("Shape"));
  b.settle();
  ASSERT_NE(b.node(other), nullptr);
  b.click(b.at(other));
  b.settle();
  EXPECT_EQ(b.st().custom_shape, other);
  EXPECT_TRUE(b.sent.empty());
  EXPECT_EQ(b.node(other), nullptr) << "a choice closes the popup";

  finish_custom_shape(*b.app, {1, 2, 30, 40}, true, json::Value("#00ff00"), json::Value());
  EXPECT_EQ(b.last(), "shape.presets.place{\"fill\":\"#00ff00\",\"keepAspect\":true,\"preset\":\"" + other +
                          "\",\"rect\":[1.0,2.0,30.0,40.0],\"stroke\":null}");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_NE(b.app->ui.status, "");
  b.st().custom_shape = "Gone";
  finish_custom_shape(*b.app, {0, 0, std::nan(""), 4}, false, json::Value(), json::Value());
  EXPECT_EQ(b.last_params(), "{\"fill\":null,\"keepAspect\":false,\"preset\":\"Gone\",\"rect\":[0.0,0.0,null,4.0],\"stroke\":null}");
  EXPECT_EQ(b.app->ui.status, "No custom shape \"Gone\": pick one in the options bar or Window › Shapes");
  EXPECT_TRUE(b.app->ui.status_is_error);
}

// The Tool Presets panel: a click applies a preset (tool, brush, options laid over the
// current ones), the filter keeps the current tool's presets, the footer creates a preset
// from the current tool and offers its name for renaming, the row menu renames and deletes,
// and the trash deletes the selection.
TEST(ToolPresetsPanel, RowsApplyFilterCreateRenameAndDelete) {
  Bench b;
  auto& list = presets::state_of(*b.app->session).tool_presets;
  list.push_back({"Odd", "noSuchTool", *json::parse("{}")});
  list.push_back({"Bad", "gradient", *json::parse(R"({"toolOptions":{"gradient_style":5}})")});
  b.custom = [&](ui::Ui& u) { tool_presets_panel(*b.app, u); };
  b.settle();
  ASSERT_NE(b.node("Odd"), nullptr);
  // A click applies at once: "Radial Gradient" switches to the Gradient Tool and radial.
  b.click(b.at("Radial Gradient"));
  EXPECT_EQ(b.sent.front().first + b.sent.front().second, "tool.presets.select{\"preset\":\"Radial Gradient\"}");
  EXPECT_EQ(b.app->ui.tool, Tool::Gradient);
  EXPECT_EQ(b.app->ui.tool_options.gradient_style, "radial");
  EXPECT_EQ(b.st().selected["toolPresets"], "Radial Gradient");
  // Options of the wrong type change nothing and say nothing.
  const ToolOptions before = b.app->ui.tool_options;
  b.click(b.at("Bad"));
  EXPECT_EQ(b.app->ui.tool_options, before);
  EXPECT_FALSE(b.app->ui.status_is_error);
  // A brush preset sets its tool and then its brush.
  b.sent.clear();
  b.click(b.at("Soft Round 100 px"));
  EXPECT_EQ(b.app->ui.tool, Tool::Brush);
  ASSERT_EQ(b.sent.size(), 2u);  // the select, then the brush after the switch of tool
  EXPECT_EQ(b.sent[1].first + b.sent[1].second, "tools.setBrush{\"brush\":{\"hardness\":0,\"size\":100}}");
  // From another brush tool the preset's brush wins over the one the Brush Tool remembers.
  ASSERT_TRUE(b.app->run("tools.setBrush", *json::parse(R"({"brush":{"size":7}})")));
  b.app->ui.tool = Tool::Pencil;
  paint_mouse::sync_tool_brush(*b.app);  // the Brush Tool keeps its 7 px brush
  b.click(b.at("Soft Round 100 px"));
  paint_mouse::sync_tool_brush(*b.app);  // as the next frame does
  EXPECT_EQ(b.app->ui.tool, Tool::Brush);
  EXPECT_EQ(brush_state(*b.app->session).brush.size, 100.0f);
  // The filter: only the Brush Tool's presets; the unknown tool never shows under it.
  b.click(b.node("Current Tool Only", ui::Role::CheckBox)->rect.center());
  b.settle();
  EXPECT_TRUE(b.st().current_tool_only);
  EXPECT_NE(b.node("Hard Round 12 px"), nullptr);
  EXPECT_EQ(b.node("Radial Gradient"), nullptr);
  EXPECT_EQ(b.node("Odd"), nullptr);
  b.app->ui.tool = Tool::Hand;
  b.settle();
  EXPECT_NE(b.node("No presets for the current tool.", ui::Role::Label), nullptr);
  // The trash deletes the selection although the filter hides it.
  b.sent.clear();
  b.st().selected["toolPresets"] = "Odd";
  b.click(b.at("Delete tool preset"));
  EXPECT_EQ(b.last(), "tool.presets.edit{\"action\":\"delete\",\"preset\":\"Odd\"}");
  b.click(b.node("Current Tool Only", ui::Role::CheckBox)->rect.center());
  b.settle();
  EXPECT_EQ(b.node("Odd"), nullptr);
  // New: the current tool and its options; the new preset is selected and offered for renaming.
  b.app->ui.tool = Tool::CloneStamp;
  b.settle();
  b.sent.clear();
  b.click(b.at("Create new tool preset"));
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "tool.presets.new");
  const json::Value sent = *json::parse(b.sent[0].second);
  EXPECT_EQ(json::write_compact(*sent.find("name")), "\"Clone Stamp Tool\"");
  EXPECT_EQ(json::write_compact(*sent.find("tool")), "\"cloneStamp\"");
  EXPECT_EQ(*sent.find("options")->find("toolOptions"), b.app->ui.tool_options.to_json());
  ASSERT_TRUE(b.st().rename);
  EXPECT_EQ(b.st().rename->kind, "toolPresets");
  EXPECT_EQ(b.st().selected["toolPresets"], b.st().rename->target);
  const std::string made = b.st().rename->target;
  EXPECT_FALSE(made.empty());
  b.sent.clear();
  b.type("  Mine ");
  b.key(ui::Key::Enter);
  b.settle();
  EXPECT_EQ(b.last(), "tool.presets.edit{\"action\":\"rename\",\"name\":\"Mine\",\"preset\":\"" + made + "\"}");
  EXPECT_FALSE(b.st().rename);
  ASSERT_NE(b.node("Mine"), nullptr);
  // The row menu: Rename with a blank name sends nothing; Delete deletes.
  b.click(b.at("Mine"), ui::PointerButton::Secondary);
  b.settle();
  b.click(b.at("Rename Tool Preset…"));
  ASSERT_TRUE(b.st().rename);
  b.sent.clear();
  b.frame({});
  b.key(ui::Key::Escape);
  b.settle();
  EXPECT_FALSE(b.st().rename);
  EXPECT_TRUE(b.sent.empty()) << b.last();
  b.click(b.at("Mine"), ui::PointerButton::Secondary);
  b.settle();
  b.click(b.at("Delete Tool Preset"));
  EXPECT_EQ(b.last(), "tool.presets.edit{\"action\":\"delete\",\"preset\":\"Mine\"}");
  b.settle();
  EXPECT_EQ(b.node("Mine"), nullptr);
  list.clear();
  b.settle();
  EXPECT_NE(b.node("No tool presets.", ui::Role::Label), nullptr);
}

TEST(PresetMenus, WindowsAndDockTabs) {
  Bench b;
  BrevantoApp& app = *b.app;
  const auto visible = [&](std::string_view id, std::string_view params) {
    const std::optional<CommandResult> r = menu(app, id, *json::parse(params));
    return r && *r ? json::write_compact(**r) : std::string("-");
  };
  EXPECT_EQ(visible("window.panel.styles", "null"), R"({"visible":true})");
  EXPECT_EQ(visible("window.panel.styles", "{}"), R"({"visible":false})");
  EXPECT_EQ(visible("window.panel.styles", R"({"show":true})"), R"({"visible":true})");
  EXPECT_EQ(visible("window.panel.styles", R"({"show":true})"), R"({"visible":true})");
  EXPECT_EQ(visible("window.panel.cloneSource", R"({"show":"true"})"), R"({"visible":true})");  // not a bool: toggles
  EXPECT_EQ(checked(app, "window.panel.styles"), std::optional<bool>(true));
  EXPECT_EQ(checked(app, "window.panel.layers"), std::nullopt);
  EXPECT_EQ(visible("window.panel.layers", "{}"), "-");
  // Gradients shown: Patterns toggled on becomes the active tab; asked to hide while
  // Gradients is active it changes nothing; Gradients hidden hides the group.
  EXPECT_EQ(visible("window.panel.gradients", "{}"), R"({"visible":true})");
  EXPECT_EQ(dock::selected_tab(app.ui.dock_tabs, dock::Group::Color), 2u);
  EXPECT_EQ(visible("window.panel.patterns", R"({"show":false})"), R"({"visible":false})");
  EXPECT_TRUE(app.ui.panels.color);
  EXPECT_EQ(visible("window.panel.patterns", "{}"), R"({"visible":true})");
  EXPECT_EQ(checked(app, "window.panel.patterns"), std::optional<bool>(true));
  EXPECT_EQ(visible("window.panel.gradients", R"({"show":true})"), R"({"visible":true})");
  EXPECT_EQ(visible("window.panel.gradients", R"({"show":false})"), R"({"visible":false})");
  EXPECT_FALSE(app.ui.panels.color);
  // A collapsed group counts as hidden for the toggle (which expands it) but not for the check.
  EXPECT_EQ(visible("window.panel.patterns", "{}"), R"({"visible":true})");
  app.ui.dock_layout.set_collapsed(dock::Group::Color, true);
  EXPECT_EQ(checked(app, "window.panel.patterns"), std::optional<bool>(true));
  EXPECT_EQ(visible("window.panel.patterns", "{}"), R"({"visible":true})");
  EXPECT_FALSE(app.ui.dock_layout.is_collapsed(dock::Group::Color));
  // Through the menu road.
  const CommandResult routed = menus::invoke_unguarded(app, b.ctx, "window.panel.shapes", json::Value());
  ASSERT_TRUE(routed);
  EXPECT_EQ(json::write_compact(*routed), R"({"visible":true})");
  EXPECT_TRUE(menus::is_live("window.panel.toolPresets"));
  EXPECT_EQ(menus::checked(app, "window.panel.shapes"), std::optional<bool>(true));
}

// The four preset windows and the Gradient Editor lie in front of a floating docking panel
// (an area of the foreground, as the docking surface draws one) that covers the window.
TEST(PresetMenus, TheFloatingWindowsLieInFrontOfAFloatingPanel) {
  Bench b;
  BrevantoApp& app = *b.app;
  app.ui.presets.windows = {true, true, true, true};
  app.ui.panels.gradient_editor = true;
  b.custom = [&](ui::Ui& root) {
    ui::AreaOptions o;
    o.order = ui::Order::Foreground;
    o.fixed_pos = ui::Vec2{0.0f, 0.0f};
    (void)root.area(ui::Id::from_salt("floating panel"), o, [](ui::Ui&) { ImGui::Dummy(ImVec2(800.0f, 600.0f)); });
    preset_panels::windows(app, root);
    gradient_ui::editor_window(app, root);
  };
  for (int i = 0; i < 4; ++i) b.frame({});
  const auto area_name = [](ui::Id id) {
    char name[24];
    std::snprintf(name, sizeof name, "##area%08x", static_cast<unsigned>(id.value));
    return std::string(name);
  };
  // The toolkit's windows in display order, back to front.
  const ImVector<ImGuiWindow*>& order = b.ctx.imgui()->Windows;
  const auto at = [&](const std::string& name) {
    for (int i = 0; i < order.Size; ++i)
      if (order[i]->Active && name == order[i]->Name) return i;
    return -1;
  };
  const int panel = at(area_name(ui::Id::from_salt("floating panel")));
  ASSERT_GE(panel, 0);
  for (const char* key : {"styles", "shapes", "toolPresets", "cloneSource"}) {
    const int w = at(area_name(ui::Id::from_salt("preset-window").with(key)));
    ASSERT_GE(w, 0) << key;
    EXPECT_GT(w, panel) << key;
  }
  const int editor = at(area_name(ui::Id::from_salt("gradient-editor-window")));
  ASSERT_GE(editor, 0);
  EXPECT_GT(editor, panel) << "the Gradient Editor";
}

TEST(PresetBrowser, ColourConversion) {
  EXPECT_EQ(c32(1, 0.5f, 0, 1), (ui::Color32{255, 128, 0, 255}));
  EXPECT_EQ(c32(1, 1, 1, 0), (ui::Color32{}));
  EXPECT_EQ(c32(std::nanf(""), 2, -1, 0.5f), (ui::Color32{0, 128, 0, 128}));
}

}  // namespace preset_panels_test
}  // namespace
}  // namespace brevanto::interface::preset_panels
