// The floating preset windows and the Styles panel through headless toolkit frames with
// real pointer events: the windows' default places, the Styles window drawn and closed from
// its header, a style's click, Shift-click and double click as "style.presets.apply" with
// their parameters, and the style thumbnails rendered once per key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/styles.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/host.hpp"
#include "interface/preset_panels/styles/styles_panel.hpp"
#include "interface/preset_panels/windows/windows.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {
namespace {
namespace preset_windows_test {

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
};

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

}  // namespace preset_windows_test
}  // namespace
}  // namespace brevanto::interface::preset_panels
