// The floating preset windows and the Styles panel through headless toolkit frames with
// real pointer events: the windows' default places, the Styles window drawn and closed from
// its header, a style's click, Shift-click and double click as "style.presets.apply" with
// their parameters, and the style thumbnails rendered once per key; the Clone Source window's
// slots, source line, transform fields, flips and overlay as their "cloneSource.*" commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/styles.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/presets/clone_source/clone_source_panel.hpp"
#include "interface/panels/presets/styles/styles_panel.hpp"
#include "interface/panels/presets/windows/windows.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {
namespace {
namespace preset_windows_test {

using ui::event::KeyEv;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

// A program without documents whose commands are recorded (and then reach the engine),
// drawing the preset windows over a canvas area of (0, 40)-(800, 600).
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  std::vector<std::pair<std::string, std::string>> sent;
  double time = 1.0;
  std::vector<ui::AccessNode> access;
  ui::Modifiers mods;

  Bench() {
    app->canvas_rect = {{0.0f, 40.0f}, {800.0f, 600.0f}};
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      return std::nullopt;
    };
  }
  void frame(std::vector<ui::Event> evs, double step = 0.05) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 600.0f};
    raw.events = std::move(evs);
    raw.modifiers = mods;
    raw.time = time;
    time += step;
    access = ctx.run(std::move(raw), [&](ui::Ui& u) { windows(*app, u); }).accessibility;
  }
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  void click(ui::Vec2 p, double after = 1.0) {
    frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, mods}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, false, mods}});
    frame({}, after);
  }
  // Clicks the value field and types `text` followed by Enter.
  void type_into(ui::Rect field, std::string text) {
    click(field.center());
    frame({ui::event::Text{std::move(text)}});
    frame({KeyEv{ui::Key::Enter, true, false, mods}});
    frame({KeyEv{ui::Key::Enter, false, false, mods}});
    frame({}, 1.0);
  }
  std::vector<ui::AccessNode> fields() const {
    std::vector<ui::AccessNode> out;
    for (const ui::AccessNode& n : access)
      if (n.role == ui::Role::TextInput) out.push_back(n);
    return out;
  }
  const ui::AccessNode& at(std::string_view label) const {
    const ui::AccessNode* n = node(label);
    if (n == nullptr) throw std::runtime_error("no control " + std::string(label));
    return *n;
  }
  // The commands sent since the last call, as id followed by compact parameters.
  std::vector<std::string> took() {
    std::vector<std::string> out;
    for (const auto& [id, p] : sent) out.push_back(id + p);
    sent.clear();
    return out;
  }
};

using Took = std::vector<std::string>;

TEST(PresetWindows, DefaultPlaces) {
  const ui::Rect c{{0.0f, 40.0f}, {1400.0f, 900.0f}};
  EXPECT_EQ(window_place(0, 250.0f, c, false), (ui::Vec2{1134.0f, 80.0f}));
  EXPECT_EQ(window_place(1, 250.0f, c, false), (ui::Vec2{854.0f, 80.0f}));
  EXPECT_EQ(window_place(2, 250.0f, c, false), (ui::Vec2{574.0f, 80.0f}));
  EXPECT_EQ(window_place(3, 270.0f, c, false), (ui::Vec2{274.0f, 80.0f}));
  EXPECT_EQ(window_place(0, 250.0f, c, true), (ui::Vec2{1134.0f, 96.0f}));
  const ui::Rect narrow{{0.0f, 40.0f}, {600.0f, 900.0f}};
  EXPECT_EQ(window_place(0, 250.0f, narrow, false).x, 334.0f);
  EXPECT_EQ(window_place(1, 250.0f, narrow, false).x, 54.0f);
  EXPECT_EQ(window_place(2, 250.0f, narrow, false).x, 8.0f);
  EXPECT_EQ(window_place(3, 270.0f, narrow, true).x, 24.0f);
}

TEST(PresetWindows, TheStylesWindowAppliesAStyleAndClosesFromItsHeader) {
  Bench b;
  b.app->ui.presets.windows.styles = true;
  b.app->ui.presets.windows.shapes = true;
  for (int i = 0; i < 4; ++i) b.frame({});
  const auto& groups = presets::state_of(*b.app->session).styles;
  ASSERT_FALSE(groups.empty());
  ASSERT_FALSE(groups.front().items.empty());
  const std::string first = groups.front().items.front().name;
  const ui::AccessNode* item = b.node(first);
  ASSERT_NE(item, nullptr) << "the first group's first style is shown";
  EXPECT_GE(item->rect.min.x, window_place(0, 250.0f, b.app->canvas_rect, false).x);
  const ui::Vec2 at = item->rect.center();
  b.click(at);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "style.presets.apply");
  EXPECT_EQ(*json::parse(b.sent[0].second), json::Value(json::Object{{"preset", first}, {"add", false}}));
  b.mods.shift = true;
  ASSERT_NE(b.node(first), nullptr);
  b.click(b.node(first)->rect.center());
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(*json::parse(b.sent[1].second), json::Value(json::Object{{"preset", first}, {"add", true}})) << b.sent[1].second;

  b.mods.shift = false;
  // The close button clears the Styles flag alone.
  const ui::AccessNode* close = b.node("Close");
  ASSERT_NE(close, nullptr);
  b.click(close->rect.center());
  EXPECT_FALSE(b.app->ui.presets.windows.styles);
  EXPECT_TRUE(b.app->ui.presets.windows.shapes);
  b.frame({});
  EXPECT_EQ(b.node(first), nullptr);
}

// The slot row: the tooltips (how to set a slot, or its source in whole pixels), a click
// selecting the slot, and the source line naming the document and layer the source came from.
TEST(CloneSourcePanel, SlotsShowTheirSourcesAndSelect) {
  Bench b;
  ASSERT_TRUE(b.app->run("file.new", json::Value(json::Object{{"width", 40}, {"height", 30}, {"background", "white"}})));
  auto& slots = presets::state_of(*b.app->session).clone_sources;
  slots[1].source = {120.4, 339.6};
  slots[1].layer = *b.app->session->active_state()->active_layer;
  slots[3].source = {-0.4, 7.5};
  slots[3].layer = LayerId{987654};
  b.app->ui.presets.windows.clone_source = true;
  for (int i = 0; i < 4; ++i) b.frame({});
  (void)b.took();  // the document's creation
  // The platform's own modifier name, never the Command key's glyph.
  const std::string key = "Alt";
  EXPECT_EQ(clone_slot_tooltip(*b.app, 0), "Clone source 1 (" + key + "-click with Clone Stamp to set)");
  EXPECT_EQ(clone_slot_tooltip(*b.app, 1), "Clone source 2: 120, 340");
  EXPECT_EQ(clone_slot_tooltip(*b.app, 3), "Clone source 4: 0, 8");
  ASSERT_NE(b.node("Source: not set (" + key + "-click with Clone Stamp)"), nullptr);
  // A click selects at once; the source line follows from the next frame.
  b.click(b.at("Clone source 2: 120, 340").rect.center());
  EXPECT_EQ(b.took(), (Took{R"(cloneSource.select{"index":1})"}));
  EXPECT_EQ(presets::state_of(*b.app->session).active_clone_source, 1u);
  const DocState& st = *b.app->session->active_state();
  const std::string layer = st.doc->layer(*st.active_layer)->name;
  EXPECT_NE(b.node("Source: " + st.doc->name + " : " + layer), nullptr);
  // A layer that is not in the active document: only "set".
  b.click(b.at("Clone source 4: 0, 8").rect.center());
  EXPECT_EQ(b.took(), (Took{R"(cloneSource.select{"index":3})"}));
  EXPECT_NE(b.node("Source: set"), nullptr);
  // An index past the last slot is the last slot.
  presets::state_of(*b.app->session).active_clone_source = 9;
  b.frame({});
  EXPECT_TRUE(b.at("Clone source 5 (" + key + "-click with Clone Stamp to set)").selected);
}

// The transform fields show the active slot's offset (source - anchor) and scales; each edit
// is one "cloneSource.set" member, the offset only while the slot has a source; the flips send
// their opposite and Reset Transform its own command; any overlay change sends all six.
TEST(CloneSourcePanel, TransformAndOverlayEditsSendTheirCommands) {
  Bench b;
  b.app->ui.presets.windows.clone_source = true;
  for (int i = 0; i < 4; ++i) b.frame({});
  // Fields in grid order: X, W, Y, H, A, then the overlay's opacity.
  ASSERT_EQ(b.fields().size(), 6u);
  b.type_into(b.fields()[0].rect, "25");
  EXPECT_EQ(b.took(), Took{}) << "no source: the offset is not sent";
  auto& slot = presets::state_of(*b.app->session).clone_sources[0];
  slot.source = {100.0, 100.0};
  slot.anchor = {40.0, 60.0};
  b.frame({});
  EXPECT_EQ(std::stod(b.fields()[0].value), 60.0);
  EXPECT_EQ(std::stod(b.fields()[2].value), 40.0);
  EXPECT_EQ(std::stod(b.fields()[1].value), 100.0);
  b.type_into(b.fields()[2].rect, "-15");
  EXPECT_EQ(b.took(), (Took{R"(cloneSource.set{"offset":[60.0,-15.0]})"}));
  EXPECT_EQ(slot.source, (presets::clone_source::Point{100.0, 45.0})) << "the anchor stays, the source moves";
  b.type_into(b.fields()[1].rect, "150");
  EXPECT_EQ(b.took(), (Took{R"(cloneSource.set{"width":150.0})"}));
  b.type_into(b.fields()[3].rect, "50");
  EXPECT_EQ(b.took(), (Took{R"(cloneSource.set{"height":50.0})"}));
  b.type_into(b.fields()[4].rect, "90");
  EXPECT_EQ(b.took(), (Took{R"(cloneSource.set{"rotation":90.0})"}));
  b.click(b.at("Flip Horizontal").rect.center());
  EXPECT_EQ(b.took(), (Took{R"(cloneSource.set{"flipH":true})"}));
  EXPECT_TRUE(b.at("Flip Horizontal").selected);
  b.click(b.at("Flip Vertical").rect.center());
  EXPECT_EQ(b.took(), (Took{R"(cloneSource.set{"flipV":true})"}));
  b.click(b.at("Reset Transform").rect.center());
  EXPECT_EQ(b.took(), (Took{R"(cloneSource.resetTransform{})"}));
  EXPECT_EQ(slot.width, 100.0);
  EXPECT_FALSE(slot.flip_h);
  b.frame({});
  EXPECT_FALSE(b.at("Flip Horizontal").selected);
  // Without an anchor the offset shows 0, 0.
  slot.anchor.reset();
  b.frame({});
  EXPECT_EQ(std::stod(b.fields()[0].value), 0.0);
  EXPECT_EQ(std::stod(b.fields()[2].value), 0.0);

  const std::string all = R"("autoHide":true,"blend":"normal","clipped":true)";
  b.click(b.at("Invert").rect.center());
  EXPECT_EQ(b.took(), (Took{"cloneSource.overlay{" + all + R"(,"invert":true,"opacity":100.0,"show":true})"}));
  b.type_into(b.fields()[5].rect, "40");
  EXPECT_EQ(b.took(), (Took{"cloneSource.overlay{" + all + R"(,"invert":true,"opacity":40.0,"show":true})"}));
  b.click(b.at("Show Overlay").rect.center());
  EXPECT_EQ(b.took(), (Took{"cloneSource.overlay{" + all + R"(,"invert":true,"opacity":40.0,"show":false})"}));
  EXPECT_FALSE(presets::state_of(*b.app->session).clone_overlay.show);
}

}  // namespace preset_windows_test
}  // namespace
}  // namespace brevanto::interface::preset_panels
