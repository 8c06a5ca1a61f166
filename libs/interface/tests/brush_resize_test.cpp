// The on-canvas brush resize: the motion-to-value table, the gesture through the canvas's
// tool events with the commands it sends (one coalesce key per gesture, consecutive
// numbers), the tools and states that leave the press to the tool, the mesh size and the
// circle's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/paint/brush_resize.hpp"
#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"

namespace brevanto::interface {
namespace {
namespace brush_resize_test {

using canvas::ResizeGesture;
using canvas::ToolEvent;

// Checks the arithmetic and helpers of the resize on their own first, then whole gestures driven
// through a recording application. The pure tests feed a start position, size and value to the
// mapping and compare what comes back. The gesture tests build a Rig, send press, drag and release
// events into the canvas, and look both at the recorded command text and at the brush left in the
// session. A press opens the gesture held in the canvas's tool state and the release clears it, so
// its key has to be read in between.
TEST(BrushResize, TheMotionMapsToSizeAndValue) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    float start_size, start_value;
    double dx, dy;
    bool flipped;
    float zoom, scale;
    float size, value;
  } cases[] = {
      {"10 right", 40, 0.3f, 10, 0, false, 1, 1, 60, 0.3f},
      {"25 left stops at 1", 40, 0.3f, -25, 0, false, 1, 1, 1, 0.3f},
      {"flipped: right shrinks", 40, 0.3f, 10, 0, true, 1, 1, 20, 0.3f},
      {"zoom 2 on scale 2: 100 down", 40, 0.3f, 0, 100, false, 2, 2, 40, 0.8f},
      {"zoom 1 on scale 2: 100 down", 40, 0.3f, 0, 100, false, 1, 2, 40, 0.55f},
      {"zoom 1 on scale 2: 200 down", 40, 0.3f, 0, 200, false, 1, 2, 40, 0.8f},
      {"up stops at 0", 40, 0.3f, 0, -1000, false, 1, 1, 40, 0.0f},
      {"far right stops at 5000", 40, 0.3f, 1e9, 0, false, 1, 1, 5000, 0.3f},
      {"half pixel rounds away", 40, 0.3f, 0.25, 0, false, 1, 1, 41, 0.3f},
      {"non-finite motion", 40, 0.3f, kNaN, INFINITY, false, 1, 1, 40, 0.3f},
      {"non-finite zoom and scale", 40, 0.3f, 0, 100, false, NAN, -1, 40, 0.8f},
  };
  // Reading the table at zoom 1 and scale 1, a unit to the right adds 2 to the size and a unit
  // down adds 0.005 to the value, the latter multiplied by zoom / scale: 100 down at zoom 1 on
  // scale 2 gives 0.3 + 0.25 = 0.55. An unusable zoom or scale acts as a ratio of 1, and
  // non-finite motion leaves both start values as they were.
  for (const Case& c : cases) {
    ResizeGesture g;
    // A start away from the origin makes the case fail if the mapping used the absolute position
    // instead of the distance from the press.
    g.start = {100.0, 50.0};
    g.start_size = c.start_size;
    g.start_value = c.start_value;
    const brush_resize::Mapped m = brush_resize::map_motion(g, 100.0 + c.dx, 50.0 + c.dy, c.flipped, c.zoom, c.scale);
    // Sizes come out as whole numbers, so they are compared exactly. A quarter unit gives 40.5,
    // which must become 41, where rounding half to even would give 40.
    EXPECT_EQ(m.size, c.size) << c.what;
    EXPECT_FLOAT_EQ(m.value, c.value) << c.what;
  }
}

TEST(BrushResize, MeshSpokesAndCircleColour) {
  // The three sizes cover the lower bound, the range between and the upper bound: 100 gives half
  // of itself, while 3 and 1000 are held at 24 and 160.
  EXPECT_EQ(brush_resize::spokes(3.0f), 24u);
  EXPECT_EQ(brush_resize::spokes(100.0f), 50u);
  EXPECT_EQ(brush_resize::spokes(1000.0f), 160u);
  EXPECT_EQ(brush_resize::circle_color("#ff0000"), ui::Color32::from_straight(255, 0, 0, 110));
  EXPECT_EQ(brush_resize::circle_color("#00ff80"), ui::Color32::from_straight(0, 255, 128, 110));
  // Text that does not parse falls back to red, with the same alpha of 110 as a parsed colour.
  EXPECT_EQ(brush_resize::circle_color("not a colour"), ui::Color32::from_straight(255, 0, 0, 110));
}

// An application with a document; the commands on their way to the engine are recorded.
struct Rig {
  std::unique_ptr<BrevantoApp> app;
  std::vector<std::string> sent;
  Rig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document doc = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    // The id is copied out here because the document is moved into the session two lines below.
    const LayerId id = doc.layers.back().id;
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = id;
    app->ui.tool = Tool::Brush;
    // This seam sees each command's name and parameters before it runs, which makes it a recorder;
    // returning nullopt lets the command go on, so the brush really changes. The lambda holds
    // this, so a Rig has to stay where it was built.
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view cmd, const json::Value& p) -> Intercepted {
      sent.push_back(std::string(cmd) + " " + json::write_compact(p));
      return std::nullopt;
    };
  }
  void event(ToolEvent::Kind k, double x, double y, canvas::Mods m = {}) {
    canvas::tool_event(*app, ToolEvent{k, x, y, 1.0f}, m);
  }
  const brush::BrushSettings& brush() const { return brush_state(*app->session).brush; }
};

canvas::Mods ctrl_alt() {
  canvas::Mods m;
  // The three flags are separate fields, so a Mods built by hand must set command itself as well
  // as ctrl.
  m.ctrl = m.alt = m.command = true;
  return m;
}

TEST(BrushResize, AGestureSendsOneKeyAndTheNextGestureTheNextNumber) {
  Rig r;
  ASSERT_TRUE(r.app->run("tools.setBrush", json::Object{{"size", 40}, {"hardness", 0.3}}));
  // Drops the setup command, so that the indexes and counts below cover the gesture alone.
  r.sent.clear();
  using K = ToolEvent::Kind;
  r.event(K::Press, 50, 50, ctrl_alt());
  ASSERT_TRUE(r.app->canvas.tools.brush_resize.has_value());
  const std::uint64_t k = r.app->canvas.tools.brush_resize->key;
  r.event(K::Drag, 55, 50, ctrl_alt());
  // 10 right and 10 down from the press, not from the last drag: size 40 + 20 = 60, hardness 0.3 +
  // 0.05 = 0.35.
  r.event(K::Drag, 60, 60, ctrl_alt());
  r.event(K::Release, 60, 60, ctrl_alt());
  EXPECT_FALSE(r.app->canvas.tools.brush_resize.has_value());
  EXPECT_EQ(r.brush().size, 60.0f);
  EXPECT_FLOAT_EQ(r.brush().hardness, 0.35f);
  ASSERT_EQ(r.sent.size(), 2u) << "the release at the last position sends nothing more";
  // The whole text is compared. Hardness travels along although only the size moved, and 0.3 shows
  // more digits because the stored float is widened to a double.
  EXPECT_EQ(r.sent[0], R"(tools.setBrush {"brush":{"hardness":0.30000001192092896,"size":50.0},"coalesce":"brush-resize:)" +
                           std::to_string(k) + "\"}");
  EXPECT_NE(r.sent[1].find("\"coalesce\":\"brush-resize:" + std::to_string(k) + "\""), std::string::npos);
  // A release at the press position sends nothing; the next gesture has the next number.
  r.sent.clear();
  r.event(K::Press, 10, 10, ctrl_alt());
  // The number is taken at the press, so a gesture that ends up sending nothing still uses one;
  // that is why the opacity gesture below has k + 2.
  EXPECT_EQ(r.app->canvas.tools.brush_resize->key, k + 1);
  r.event(K::Release, 10, 10, ctrl_alt());
  EXPECT_TRUE(r.sent.empty());
  // Opacity by preference.
  r.app->session->prefs->tools.vary_round_brush_hardness_on_hud = false;
  // With the preference off, vertical motion drives opacity and not hardness. No drag comes
  // between, so the single command must come from the release itself.
  r.event(K::Press, 10, 10, ctrl_alt());
  r.event(K::Release, 10, -10, ctrl_alt());  // 20 up: opacity 1 - 0.1
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_NE(r.sent[0].find("\"opacity\":0.8999999761581421"), std::string::npos) << r.sent[0];
  EXPECT_NE(r.sent[0].find("brush-resize:" + std::to_string(k + 2)), std::string::npos);
  // One step in the journal per gesture.
  EXPECT_FLOAT_EQ(r.brush().opacity, 0.9f);
}

TEST(BrushResize, OtherToolsModifiersAndLiveStrokesLeaveThePressToTheTool) {
  using K = ToolEvent::Kind;
  for (const Tool t : {Tool::MagicEraser, Tool::Move}) {
    // A fresh Rig for each tool keeps commands and tool state of one from reaching the other.
    Rig r;
    r.app->ui.tool = t;
    r.event(K::Press, 50, 50, ctrl_alt());
    EXPECT_FALSE(r.app->canvas.tools.brush_resize.has_value()) << label(t);
    // The tool may well send commands of its own for the press, so only those with the resize key
    // are ruled out.
    EXPECT_TRUE(std::ranges::none_of(r.sent, [](const std::string& s) { return s.find("brush-resize:") != std::string::npos; }));
  }
  Rig r;
  canvas::Mods alt_only;
  alt_only.alt = true;
  r.event(K::Press, 50, 50, alt_only);
  EXPECT_FALSE(r.app->canvas.tools.brush_resize.has_value());
  // Ends whatever the press began in the brush tool, so the next press starts from rest.
  r.event(K::Release, 50, 50, alt_only);
  // The secondary route's flag starts it without the keys.
  r.app->canvas.tools.pending_brush_resize = true;
  r.event(K::Press, 50, 50, {});
  ASSERT_TRUE(r.app->canvas.tools.brush_resize.has_value());
  // The gesture remembers that it came from the flag and not from the keys.
  EXPECT_TRUE(r.app->canvas.tools.brush_resize->secondary);
  r.event(K::Release, 50, 50, {});
}

}  // namespace brush_resize_test
}  // namespace
}  // namespace brevanto::interface
