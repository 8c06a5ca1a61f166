// The painting symmetry's interface: the rotation snap against an atan2 oracle, the stored
// rotation, the transform's moves and turns through the canvas's tool events, its commit,
// and the ways it ends without a command (Escape, an undo, another tool); guides from the
// preset's own segments; the menu command's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/symmetry/symmetry_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/paint/symmetry_ui.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/seams.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"
#include "doc/content/vector.hpp"

namespace brevanto::interface {
namespace {
namespace symmetry_ui_test {

using canvas::ToolEvent;
using paint::symmetry::PresetSymmetry;

// Drives the symmetry transform and its menu through a whole app holding one 200 × 100 document,
// then checks the commands that were run and the state they left. An open transform lives in the
// canvas's tool state: pointer events change its current values there, and commit turns them into
// a single paint.setSymmetry on the session. The fixture's hook logs the name and compact JSON of
// the commands it is handed and returns nullopt, so they still run. The transform needs a preset
// symmetry, so tests set one before begin. The hook captures the fixture's address, so a Rig must
// stay where it was built.
struct Rig {
  std::unique_ptr<BrevantoApp> app;
  std::vector<std::string> sent;
  Rig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document doc = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    // Read before the document is moved into the session; the active layer is set from it below.
    const LayerId id = doc.layers.back().id;
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = id;
    app->ui.tool = Tool::Brush;
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view cmd, const json::Value& p) -> Intercepted {
      sent.push_back(std::string(cmd) + " " + json::write_compact(p));
      return std::nullopt;
    };
  }
  void event(ToolEvent::Kind k, double x, double y, bool shift = false) {
    canvas::Mods m;
    m.shift = shift;
    canvas::tool_event(*app, ToolEvent{k, x, y, 1.0f}, m);
  }
  // Null both when no symmetry is set and when it is of another kind, such as a path's axis. The
  // pointer leads into the session's state, so tests fetch it afresh after each command.
  const PresetSymmetry* preset() const {
    const DocState* st = app->session->active_state();
    return st->symmetry ? std::get_if<PresetSymmetry>(&st->symmetry->kind) : nullptr;
  }
};

TEST(SymmetryUi, TheShiftSnapAgainstAnAtan2OracleAndTheStoredRotation) {
  // Press at (cx + 10, cy), drag to points around the centre; the oracle is atan2 in degrees.
  for (int k = -8; k <= 8; ++k) {
    // Eight steps of 0.37 reach 2.96 radians, just short of π, so atan2 gives back the same angle
    // without wrapping.
    const double a = k * 0.37;
    const double px = std::cos(a), py = std::sin(a);
    const double want = std::atan2(py, px) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(symmetry_ui::rotation_of(20.0, 0.0, std::atan2(py, px), false), 20.0 + want, 1e-9) << k;
    // Shift rounds the sum of start and turn, not the turn alone. For k = 1 the turn is about
    // 21.2°, the sum 41.2° and the result 45°; rounding only the turn would give 20 + 15 = 35°.
    EXPECT_EQ(symmetry_ui::rotation_of(20.0, 0.0, std::atan2(py, px), true), std::round((20.0 + want) / 15.0) * 15.0) << k;
  }
  EXPECT_EQ(symmetry_ui::rotation_of(7.5, 0.0, 0.0, true), 15.0) << "halves away from zero";
  // Tells rounding away from zero apart from floor(x + 0.5), which would turn -0.5 steps into 0.
  EXPECT_EQ(symmetry_ui::rotation_of(-7.5, 0.0, 0.0, true), -15.0);
  // The stored range is 0 up to but not including 360: -30 gains a turn, 360 becomes 0, and 725
  // loses two turns to leave 5.
  EXPECT_EQ(symmetry_ui::stored_rotation(-30.0), 330.0);
  EXPECT_EQ(symmetry_ui::stored_rotation(360.0), 0.0);
  EXPECT_EQ(symmetry_ui::stored_rotation(725.0), 5.0);
  EXPECT_TRUE(symmetry_ui::acceptable(1e6, -1e6, 10));
  EXPECT_FALSE(symmetry_ui::acceptable(1e6 + 1, 0, 10));
  // NaN compares false with every bound, so a plain "greater than the limit" test would let it
  // through.
  EXPECT_FALSE(symmetry_ui::acceptable(0, NAN, 10));
  EXPECT_FALSE(symmetry_ui::acceptable(0, 0, INFINITY));
}

TEST(SymmetryUi, TheTransformMovesTurnsAndCommitsOneCommand) {
  Rig r;
  EXPECT_FALSE(symmetry_ui::can_transform(*r.app)) << "no symmetry";
  // begin reports failure as a text and success as nullopt.
  EXPECT_EQ(symmetry_ui::begin(*r.app), std::optional<std::string>("no preset symmetry available to transform"));
  ASSERT_TRUE(r.app->run("paint.setSymmetry", json::Object{{"mode", "dual"}}));
  ASSERT_NE(r.preset(), nullptr);
  EXPECT_EQ(r.preset()->center, (std::array<double, 2>{100.0, 50.0}));
  EXPECT_TRUE(symmetry_ui::can_transform(*r.app));
  EXPECT_TRUE(menus::is_enabled(*r.app, "ui.symmetryTransform"));
  ui::Context ctx;
  ASSERT_TRUE(menus::invoke(*r.app, ctx, "ui.symmetryTransform", json::Object{}));
  ASSERT_TRUE(r.app->canvas.tools.symmetry.has_value());
  // The setup's paint.setSymmetry was logged too; clearing it lets the checks below count only
  // what the drags and the commit send.
  r.sent.clear();
  using K = ToolEvent::Kind;
  // Move the centre by 20, 10; a press away from both handles paints nothing.
  r.event(K::Press, 100, 50);
  r.event(K::Drag, 120, 60);
  r.event(K::Release, 120, 60);
  EXPECT_EQ(r.app->canvas.tools.symmetry->current.center, (std::array<double, 2>{120.0, 60.0}));
  r.event(K::Press, 5, 5);
  r.event(K::Drag, 30, 30);
  r.event(K::Release, 30, 30);
  EXPECT_TRUE(r.sent.empty()) << "no stroke while the transform is open";
  // Turn: the handle lies 35 (0.35 × 100) along the first axis (90°: straight down).
  r.event(K::Press, 120, 95);
  // Drag to 30° clockwise of the start with Shift: 90 + 30 → the first axis at 120°, so
  // the rotation is 30; then -30 is stored as 330.
  const double a = (90.0 - 30.0) * std::numbers::pi / 180.0;
  // The angle a is 60°, which puts the pointer near (137.5, 90.3). It was 90° at the press, so the
  // turn is -30°, stored as 330. Shift's rounding also removes the small errors of cos and sin.
  r.event(K::Drag, 120 + 35 * std::cos(a), 60 + 35 * std::sin(a), true);
  EXPECT_DOUBLE_EQ(r.app->canvas.tools.symmetry->current.rotation, 330.0);
  // Released back at the press point, yet the commit below still sends 330: the last drag decides
  // the rotation, not the release position.
  r.event(K::Release, 120, 95);
  // A centre beyond ±1,000,000 is refused.
  r.event(K::Press, 120, 60);
  r.event(K::Drag, 2e6, 60);
  // The refused drag leaves the last good centre in place; it is not clamped to the limit.
  EXPECT_EQ(r.app->canvas.tools.symmetry->current.center, (std::array<double, 2>{120.0, 60.0}));
  r.event(K::Release, 2e6, 60);
  symmetry_ui::commit(*r.app);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0], R"(paint.setSymmetry {"center":[120.0,60.0],"mode":"dual","rotation":330.0})");
  EXPECT_FALSE(r.app->canvas.tools.symmetry.has_value());
  EXPECT_EQ(r.preset()->rotation, 330.0);
  // Choosing a mode again centres it with rotation 0.
  ASSERT_TRUE(r.app->run("paint.setSymmetry", json::Object{{"mode", "dual"}}));
  EXPECT_EQ(r.preset()->center, (std::array<double, 2>{100.0, 50.0}));
  EXPECT_EQ(r.preset()->rotation, 0.0);
}

TEST(SymmetryUi, AnUndoOrAToolSwitchEndsTheTransformWithoutACommand) {
  {
    Rig r;
    ASSERT_TRUE(r.app->run("paint.setSymmetry", json::Object{{"mode", "vertical"}}));
    // Gives edit.undo a step to revert. It runs before begin, so the undo is the only document
    // change while the transform is open.
    ASSERT_TRUE(r.app->run("select.all", json::Object{}));
    ASSERT_FALSE(symmetry_ui::begin(*r.app).has_value());
    ASSERT_TRUE(r.app->run("edit.undo", json::Object{}));
    r.sent.clear();
    r.event(ToolEvent::Kind::Press, 100, 50);
    EXPECT_FALSE(r.app->canvas.tools.symmetry.has_value()) << "the document changed";
  }
  {
    Rig r;
    ASSERT_TRUE(r.app->run("paint.setSymmetry", json::Object{{"mode", "vertical"}}));
    ASSERT_FALSE(symmetry_ui::begin(*r.app).has_value());
    // Set directly, with no command to announce the switch, so the transform has to notice the new
    // tool by the next canvas event.
    r.app->ui.tool = Tool::Move;
    r.sent.clear();
    r.event(ToolEvent::Kind::Press, 100, 50);
    EXPECT_FALSE(r.app->canvas.tools.symmetry.has_value()) << "another tool";
    // Only paint.setSymmetry is ruled out, as the press may make the Move tool send commands of
    // its own.
    EXPECT_TRUE(std::ranges::none_of(r.sent, [](const std::string& s) { return s.starts_with("paint.setSymmetry"); }));
  }
}

TEST(SymmetryUi, TheEngineRefusesANonFiniteCentreAndKeepsTheSymmetry) {
  Rig r;
  ASSERT_TRUE(r.app->run("paint.setSymmetry", json::Object{{"mode", "horizontal"}}));
  // The mode is valid and only the centre's x is not a number, so this also shows that a refused
  // command applies none of its parts: the mode stays horizontal.
  const CommandResult bad = r.app->run(
      "paint.setSymmetry", json::Object{{"mode", "dual"}, {"center", json::Array{json::Value(nullptr), json::Value(3.0)}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "symmetry requires a valid mode, a finite [x,y] centre and a finite rotation");
  EXPECT_EQ(r.preset()->mode, paint::symmetry::SymmetryMode::Horizontal);
}

// The symmetry menu lists the document's paths as mirror axes (here the Work Path) after
// the preset rows; a click on one runs "paint.symmetryFromPath" with its key, and the row is
// drawn selected while the document's symmetry is that path's axis.
TEST(SymmetryUi, TheMenuOffersTheDocumentsPathsAsAxes) {
  Rig r;
  {
    // The session holds its document as shared and const, so a copy is edited and swapped in.
    Document d = *r.app->session->docs[0].doc;
    vector::Subpath sp;
    // Each knot's three points coincide, which makes a straight vertical line at x = 100 from top
    // to bottom of the document.
    sp.knots = {{{100, 0}, {100, 0}, {100, 0}, false}, {{100, 100}, {100, 100}, {100, 100}, false}};
    d.work_path = vector::Path{{sp}};
    r.app->session->docs[0].doc = std::make_shared<const Document>(std::move(d));
  }
  ui::Context ctx;
  std::vector<ui::AccessNode> nodes;
  double time = 1.0;
  // Runs one pass and replaces nodes, so pointers obtained from node() before it dangle
  // afterwards. Rows and buttons are therefore looked up again after each click.
  const auto frame = [&](std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {600.0f, 500.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.5;
    nodes = ctx.run(std::move(raw), [&](ui::Ui& u) { symmetry_ui::menu(*r.app, u); }).accessibility;
  };
  const auto node = [&](std::string_view label) -> const ui::AccessNode* {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return &n;
    return nullptr;
  };
  const auto click = [&](const ui::AccessNode& n) {
    // Copied out first, because n refers into nodes and the first frame below replaces them.
    const ui::Vec2 c = (n.rect.min + n.rect.max) * 0.5f;
    frame({ui::driver::move_to(c)});
    frame({ui::driver::press(c)});
    frame({ui::driver::release(c)});
    // A pass without input, so that nodes shows the interface as it stands after the click.
    frame({});
  };
  frame({});
  frame({});
  const ui::AccessNode* button = node("Set painting symmetry options");
  ASSERT_NE(button, nullptr);
  click(*button);
  const ui::AccessNode* work = node("Work Path");
  ASSERT_NE(work, nullptr) << "the Work Path is a row of the menu";
  EXPECT_TRUE(work->enabled);
  EXPECT_EQ(work->value, "") << "not the axis yet";
  click(*work);
  ASSERT_FALSE(r.sent.empty());
  // The row sends the path's key, not its label "Work Path"; the same key becomes the axis's
  // source, checked below.
  EXPECT_EQ(r.sent.back(), R"(paint.symmetryFromPath {"name":"work"})");
  const DocState* st = r.app->session->active_state();
  ASSERT_TRUE(st->symmetry);
  const SymmetryAxis* axis = std::get_if<SymmetryAxis>(&st->symmetry->kind);
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->source, "work");
  // Open again: the Work Path row is the selected one.
  button = node("Set painting symmetry options");
  ASSERT_NE(button, nullptr);
  click(*button);
  work = node("Work Path");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->value, "selected");
}

}  // namespace symmetry_ui_test
}  // namespace
}  // namespace brevanto::interface
