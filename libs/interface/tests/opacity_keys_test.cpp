// The opacity number keys on an injected clock: the timing table, Shift's meaning per tool,
// auto-repeats swallowed, Alt, Ctrl and the super key with a digit left to other handlers,
// the locked Background refused, and physical digit keys on a layout whose digit keys type
// other symbols.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/display/canvas/opacity_keys.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/tool_options.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"

namespace brevanto::interface {
namespace {
namespace opacity_keys_test {

using ui::event::KeyEv;

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::vector<std::string> sent;
  std::vector<ui::Event> left;  // what the frame's events were after the digits
  double time = 1.0;
  LayerId pixel, background;

  explicit Rig(Tool tool, bool background_on_top = false) {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document doc = Document::create("d", 20, 20, ColorMode::Rgb, SampleType::U8);
    Layer bg = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    bg.locks.transparency = true;
    background = bg.id;
    doc.layers.push_back(std::move(bg));
    doc.layers.push_back(Layer::raster("Pixel", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    pixel = doc.layers.back().id;
    if (background_on_top) std::swap(doc.layers[0], doc.layers[1]);
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = pixel;
    app->ui.tool = tool;
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view cmd, const json::Value& p) -> Intercepted {
      sent.push_back(std::string(cmd) + " " + json::write_compact(p));
      return std::nullopt;
    };
  }
  // One frame with the events, handled at clock reading `now`.
  void frame(std::vector<ui::Event> events, double now) {
    ui::RawInput raw;
    raw.screen_size = {200.0f, 200.0f};
    raw.events = std::move(events);
    raw.time = (time += 0.05);
    ctx.begin_pass(std::move(raw));
    opacity_keys::handle(*app, ctx, now);
    left = ctx.input().events;
    (void)ctx.begin_widgets();
    (void)ctx.end_pass();
  }
  void digit(int d, double now, bool shift = false) {
    ui::Modifiers m;
    m.shift = shift;
    frame({KeyEv{ui::Key(int(ui::Key::Num0) + d), true, false, m}, KeyEv{ui::Key(int(ui::Key::Num0) + d), false, false, m}},
          now);
  }
  const brush::BrushSettings& brush() const { return brush_state(*app->session).brush; }
  const Layer& layer(LayerId id) const { return *app->session->active_state()->doc->layer(id); }
};

TEST(OpacityKeys, TheTimingTableOnTheBrush) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> digits;  // digit, time in ms
    std::vector<float> opacities;                // after each digit
  } cases[] = {
      {"5", {{5, 0}}, {0.5f}},
      {"0", {{0, 0}}, {1.0f}},
      {"4 then 5 quickly", {{4, 0}, {5, 300}}, {0.4f, 0.45f}},
      {"4, a second, 5", {{4, 0}, {5, 1000}}, {0.4f, 0.5f}},
      {"at 800 ms it starts over", {{4, 0}, {5, 800}}, {0.4f, 0.5f}},
      {"0 then 5", {{0, 0}, {5, 100}}, {1.0f, 0.05f}},
      {"0 then 0", {{0, 0}, {0, 100}}, {1.0f, 0.0f}},
      {"1, 2, 3", {{1, 0}, {2, 100}, {3, 200}}, {0.1f, 0.12f, 0.3f}},
      {"a clock going back starts over", {{4, 500}, {5, 100}}, {0.4f, 0.5f}},
  };
  for (const Case& c : cases) {
    Rig r(Tool::Brush);
    for (std::size_t i = 0; i < c.digits.size(); ++i) {
      r.digit(c.digits[i].first, 10000.0 + c.digits[i].second);
      EXPECT_FLOAT_EQ(r.brush().opacity, c.opacities[i]) << c.what << " #" << i;
    }
  }
}

TEST(OpacityKeys, ShiftMeaningsPerTool) {
  {
    Rig r(Tool::Brush);
    r.digit(0, 0, true);
    EXPECT_FLOAT_EQ(r.brush().flow, 1.0f);
    r.digit(0, 100, true);
    EXPECT_FLOAT_EQ(r.brush().flow, 0.01f) << "flow stops at 1 %";
    EXPECT_FLOAT_EQ(r.brush().opacity, 1.0f);
  }
  {
    Rig r(Tool::Move);
    r.digit(4, 0, true);
    EXPECT_FLOAT_EQ(r.layer(r.pixel).fill_opacity, 0.4f);
    r.digit(5, 100);
    EXPECT_FLOAT_EQ(r.layer(r.pixel).opacity, 0.5f) << "different Shift states never combine";
    EXPECT_FLOAT_EQ(r.layer(r.pixel).fill_opacity, 0.4f);
  }
  {
    Rig r(Tool::Pencil);
    r.digit(3, 0, true);
    EXPECT_TRUE(r.sent.empty());
    EXPECT_TRUE(r.left.empty()) << "the digits do not reach other shortcuts";
    r.digit(3, 5000);
    EXPECT_FLOAT_EQ(r.brush().opacity, 0.3f);
  }
  {
    Rig r(Tool::Gradient);
    r.digit(5, 0);
    EXPECT_FLOAT_EQ(r.app->ui.tool_options.fill_opacity, 50.0f);
    EXPECT_TRUE(r.sent.empty());
  }
  {
    Rig r(Tool::CloneStamp);
    r.digit(5, 0);
    EXPECT_TRUE(r.sent.empty());
    EXPECT_TRUE(r.left.empty());
    EXPECT_FLOAT_EQ(r.brush().opacity, 1.0f);
  }
}

// What the digits change, with Shift and without, as each tool's module chooses: the
// brush's opacity (Shift: flow) for the Brush and the Eraser, its opacity alone for the
// Pencil, the shared opacity option of the Gradient and Paint Bucket, nothing for the
// other painting and retouching brushes, and the active layer's opacity (Shift: fill) for
// every other tool.
TEST(OpacityKeys, EachToolsModuleChoosesWhatTheDigitsChange) {
  using T = opacity_keys::Target;
  const std::set<Tool> silent{Tool::MixerBrush, Tool::ColorReplacement, Tool::BackgroundEraser, Tool::MagicEraser,
                              Tool::Remove,     Tool::SpotHealing,      Tool::Healing,          Tool::CloneStamp,
                              Tool::PatternStamp, Tool::HistoryBrush,   Tool::Blur,             Tool::Sharpen,
                              Tool::Smudge,     Tool::Dodge,            Tool::Burn,             Tool::Sponge};
  const auto want = [&](Tool tool, bool shift) {
    if (tool == Tool::Brush || tool == Tool::Eraser) return shift ? T::BrushFlow : T::BrushOpacity;
    if (tool == Tool::Pencil) return shift ? T::Nothing : T::BrushOpacity;
    if (tool == Tool::Gradient || tool == Tool::PaintBucket) return shift ? T::Nothing : T::ToolOpacity;
    if (silent.contains(tool)) return T::Nothing;
    return shift ? T::LayerFill : T::LayerOpacity;
  };
  for (const Tool tool : all_tools())
    for (const bool shift : {false, true}) {
      T got = shift ? T::LayerFill : T::LayerOpacity;
      const ui_tools::ToolModule* owner = ui_tools::module_of(tool);
      ASSERT_NE(owner, nullptr) << name_of(tool);
      if (const auto own = ui_tools::traits(tool).opacity) got = shift ? own->shift : own->plain;
      EXPECT_EQ(got, want(tool, shift)) << name_of(tool) << (shift ? " with Shift" : "");
    }
}

TEST(OpacityKeys, RepeatsModifiersLockedBackgroundAndPhysicalKeys) {
  Rig r(Tool::Brush);
  // Held down: one change, the repeats swallowed.
  const ui::Modifiers none;
  r.frame({KeyEv{ui::Key::Num5, true, false, none}, KeyEv{ui::Key::Num5, true, true, none},
           KeyEv{ui::Key::Num5, true, true, none}},
          0);
  EXPECT_EQ(r.sent.size(), 1u);
  EXPECT_TRUE(r.left.empty());
  // Alt, Ctrl and the super key with a digit stay for other handlers.
  for (const auto set : {&ui::Modifiers::alt, &ui::Modifiers::ctrl, &ui::Modifiers::super_}) {
    ui::Modifiers m;
    m.*set = true;
    r.frame({KeyEv{ui::Key::Num3, true, false, m}}, 5000);
    EXPECT_EQ(r.left.size(), 1u);
  }
  EXPECT_EQ(r.sent.size(), 1u);
  // A layout whose digit key types another symbol: the physical key counts.
  r.frame({KeyEv{ui::Key::Semicolon, true, false, none, ui::Key::Num7}}, 9000);
  EXPECT_FLOAT_EQ(r.brush().opacity, 0.7f);
  // The locked Background keeps its opacity; unlocked, it changes.
  Rig b(Tool::Move);
  b.app->session->docs[0].active_layer = b.background;
  b.digit(5, 0);
  EXPECT_FLOAT_EQ(b.layer(b.background).opacity, 1.0f);
  EXPECT_TRUE(b.sent.empty());
  // A "Background" that is not the bottom-most layer changes normally.
  Rig top(Tool::Move, true);
  top.app->session->docs[0].active_layer = top.background;
  top.digit(5, 0);
  EXPECT_FLOAT_EQ(top.layer(top.background).opacity, 0.5f);
}

}  // namespace opacity_keys_test
}  // namespace
}  // namespace brevanto::interface
