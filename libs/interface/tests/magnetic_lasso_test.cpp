// The Magnetic Lasso Tool in headless toolkit frames, driven with real pointer and key
// events through the document area and the program's keyboard handler: the outline
// following an object's edge and closing into one "select.magneticLasso" step, the keys
// that take back anchors (two Deletes in a frame take one), Escape, Enter with too few
// points, a change of tool, the width keys and Alt's straight vertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/magnetic_lasso/magnetic_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/select/magnetic_lasso_ui.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/window/shortcuts/key_handling.hpp"
#include "interface/tools/select/magnetic_lasso_state.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {
namespace {
namespace magnetic_lasso_test {

using ui::event::KeyEv;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

constexpr Rect kObject{60, 30, 140, 70};

// A 200 x 100 document (white, with a black rectangle on the active layer) shown at zoom 1
// in a 400 x 300 area: screen (x, y) is document (x - 100, y - 100). The Magnetic Lasso is
// the tool; the commands the canvas sends are recorded and reach the engine.
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  std::vector<std::pair<std::string, std::string>> sent;
  ui::Modifiers mods;
  double time = 1.0;
  float lift = 0.0f;

  Bench() {
    Session& s = *app->session;
    Document d = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("Background", Rect{0, 0, 200, 100}, {1, 1, 1, 1}));
    d.layers.push_back(layer_builders::pixels("Object", kObject, {0, 0, 0, 1}));
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = s.docs[0].doc->layers[1].id;
    document_area::sync_views(*app);
    for (View& v : app->ui.views) v = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
    app->ui.menu_facts.snap = app->ui.menu_facts.smart_guides = false;
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      return std::nullopt;
    };
    app->ui.tool = Tool::MagneticLasso;
    frame({});
    lift = app->canvas_rect.min.y;
    frame({});
  }
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    raw.modifiers = mods;
    raw.time = time;
    time += 0.5;  // frames far apart: two clicks never make a double click
    ctx.run(std::move(raw), [&](ui::Ui& u) {
      shortcuts::handle(*app, u.ctx());
      document_area::document_area(*app, u, {{0, -lift}, {400, 300}});
    });
  }
  static ui::Vec2 at(double x, double y) { return {float(x + 100.0), float(y + 100.0)}; }
  void click(double x, double y) {
    frame({PointerMoved{at(x, y)}, PointerButtonEv{at(x, y), ui::PointerButton::Primary, true, mods}});
    frame({PointerButtonEv{at(x, y), ui::PointerButton::Primary, false, mods}});
  }
  // The pointer moved without a button along a straight line, `n` frames of one move each.
  void hover(double x0, double y0, double x1, double y1, int n) {
    for (int i = 1; i <= n; ++i) frame({PointerMoved{at(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n)}});
  }
  void key(ui::Key k) {
    frame({KeyEv{k, true, false, mods}});
    frame({KeyEv{k, false, false, mods}});
  }
  const magnetic_lasso_ui::MagneticLasso& ml() const { return magnetic_lasso_ui::state_of(app->canvas.tools); }
  std::size_t sent_lasso() const {
    return std::size_t(std::count_if(sent.begin(), sent.end(), [](const auto& s) { return s.first == "select.magneticLasso"; }));
  }
};

TEST(MagneticLassoTool, FollowsTheObjectsEdgeAndEnterClosesItAsOneStep) {
  Bench b;
  b.click(60.5, 27.0);
  ASSERT_TRUE(magnetic_lasso_ui::in_progress(*b.app));
  // The start snapped onto the top edge (y = 30).
  EXPECT_NEAR(b.ml().points[0][1], 30.0, 0.75);
  b.hover(60.5, 27.0, 142.0, 27.0, 20);
  b.hover(142.0, 27.0, 143.0, 72.0, 12);
  b.hover(143.0, 72.0, 58.0, 73.0, 20);
  b.hover(58.0, 73.0, 57.0, 35.0, 10);
  // Anchors were fastened by themselves on the way, and every fixed point lies on the edge.
  EXPECT_GE(b.ml().anchors.size(), 4u);
  for (const auto& p : b.ml().points) {
    const double dx = std::max({kObject.x0 - p[0], 0.0, p[0] - kObject.x1});
    const double dy = std::max({kObject.y0 - p[1], 0.0, p[1] - kObject.y1});
    const double inside = std::min({p[0] - kObject.x0, kObject.x1 - p[0], p[1] - kObject.y0, kObject.y1 - p[1]});
    EXPECT_LE(dx > 0 || dy > 0 ? std::hypot(dx, dy) : inside, 1.5) << p[0] << ", " << p[1];
  }
  const std::size_t steps = b.app->session->docs[0].history.entries().size();
  b.key(ui::Key::Enter);
  EXPECT_FALSE(magnetic_lasso_ui::in_progress(*b.app));
  ASSERT_EQ(b.sent_lasso(), 1u);
  const json::Value params = *json::parse(b.sent.back().second);
  EXPECT_EQ(json::write_compact(*params.find("trace")), "false");
  EXPECT_EQ(json::write_compact(*params.find("mode")), "\"replace\"");
  const auto& history = b.app->session->docs[0].history.entries();
  ASSERT_EQ(history.size(), steps + 1);
  EXPECT_EQ(history.back(), "Magnetic Lasso");
  // The selection is the object.
  const auto& sel = b.app->session->docs[0].doc->selection;
  ASSERT_TRUE(sel);
  const std::vector<std::uint8_t> bytes = sel->to_interleaved(Rect{0, 0, 200, 100});
  std::size_t both = 0, either = 0;
  for (std::int32_t y = 0; y < 100; ++y)
    for (std::int32_t x = 0; x < 200; ++x) {
      const bool in = kObject.contains(x, y), s = bytes[std::size_t(y) * 200 + x] >= 128;
      both += in && s;
      either += in || s;
    }
  EXPECT_GE(double(both) / double(either), 0.95) << both << " / " << either;
  // The cached edge source went with the outline.
  EXPECT_FALSE(magnetic_cmds::cached_source(*b.app->session));
}

TEST(MagneticLassoTool, BackspaceAndDeleteTakeBackAnchorsOnePerFrame) {
  Bench b;
  b.click(10, 10);
  b.click(40, 10);
  b.click(70, 12);
  b.click(90, 20);
  ASSERT_EQ(b.ml().anchors.size(), 4u);
  b.key(ui::Key::Backspace);
  EXPECT_EQ(b.ml().anchors.size(), 3u);
  // Two Deletes in one frame take one anchor.
  b.frame({KeyEv{ui::Key::Delete, true, false, b.mods}, KeyEv{ui::Key::Delete, false, false, b.mods},
           KeyEv{ui::Key::Delete, true, false, b.mods}, KeyEv{ui::Key::Delete, false, false, b.mods}});
  EXPECT_EQ(b.ml().anchors.size(), 2u);
  EXPECT_EQ(b.ml().points.size(), b.ml().anchors.back() + 1);
  b.key(ui::Key::Delete);
  EXPECT_EQ(b.ml().anchors.size(), 1u);
  // Backspace on the start anchor cancels the whole outline; nothing was sent.
  b.key(ui::Key::Backspace);
  EXPECT_FALSE(magnetic_lasso_ui::in_progress(*b.app));
  EXPECT_EQ(b.sent_lasso(), 0u);
  // The document's layers are all still there (Backspace deleted none).
  EXPECT_EQ(b.app->session->docs[0].doc->layers.size(), 2u);
}

TEST(MagneticLassoTool, EscapeTooFewPointsAndAnotherToolEndTheOutlineWithoutACommand) {
  Bench b;
  // A click and Enter: fewer than 3 points, nothing runs, the tool is idle.
  b.click(20, 20);
  b.key(ui::Key::Enter);
  EXPECT_FALSE(magnetic_lasso_ui::in_progress(*b.app));
  b.click(20, 20);
  b.click(80, 20);
  b.click(80, 80);
  b.key(ui::Key::Escape);
  EXPECT_FALSE(magnetic_lasso_ui::in_progress(*b.app));
  b.click(20, 20);
  b.click(80, 20);
  b.app->ui.tool = Tool::Lasso;
  b.frame({});
  EXPECT_FALSE(magnetic_lasso_ui::in_progress(*b.app));
  EXPECT_EQ(b.sent_lasso(), 0u);
  // Three clicks and Enter send the outline.
  b.app->ui.tool = Tool::MagneticLasso;
  b.click(20, 20);
  b.click(80, 20);
  b.click(80, 80);
  b.key(ui::Key::Enter);
  EXPECT_EQ(b.sent_lasso(), 1u);
}

TEST(MagneticLassoTool, ClickingNearTheStartClosesOnlyALongEnoughOutline) {
  Bench b;
  b.click(20, 20);
  b.click(26, 20);  // within 8 points of the start, the outline only 6 long: a point
  EXPECT_TRUE(magnetic_lasso_ui::in_progress(*b.app));
  EXPECT_EQ(b.ml().anchors.size(), 2u);
  b.click(60, 20);
  b.click(60, 60);
  b.click(22, 22);  // near the start now: closes
  EXPECT_FALSE(magnetic_lasso_ui::in_progress(*b.app));
  EXPECT_EQ(b.sent_lasso(), 1u);
}

TEST(MagneticLassoTool, AltOnTheLastPointAddsNothingButDrawsFreehand) {
  Bench b;
  b.click(20, 20);
  ASSERT_EQ(b.ml().points, (std::vector<std::array<double, 2>>{{20, 20}}));
  // Alt pressed on the last point itself and dragged: the press appends nothing, the drag
  // draws freehand, the release makes its end an anchor.
  b.mods.alt = true;
  b.frame({PointerMoved{Bench::at(20, 20)}, PointerButtonEv{Bench::at(20, 20), ui::PointerButton::Primary, true, b.mods}});
  b.frame({PointerMoved{Bench::at(30, 25)}});
  EXPECT_TRUE(b.ml().freehand);
  b.frame({PointerButtonEv{Bench::at(30, 25), ui::PointerButton::Primary, false, b.mods}});
  b.mods.alt = false;
  EXPECT_FALSE(b.ml().freehand);
  EXPECT_EQ(b.ml().points, (std::vector<std::array<double, 2>>{{20, 20}, {30, 25}}));
  EXPECT_EQ(b.ml().anchors, (std::vector<std::size_t>{0, 1}));
  // An Alt-click elsewhere adds a straight vertex as an anchor.
  b.mods.alt = true;
  b.click(50, 10);
  b.mods.alt = false;
  EXPECT_EQ(b.ml().points.back(), (std::array<double, 2>{50, 10}));
  EXPECT_EQ(b.ml().anchors.size(), 3u);
}

TEST(MagneticLassoTool, TheBracketKeysStepTheWidthWithinItsRange) {
  Bench b;
  float& w = b.app->ui.tool_options.magnetic_width;
  for (const auto& [from, key, want] : {std::tuple{256.0f, ui::Key::CloseBracket, 256.0f},
                                        std::tuple{1.0f, ui::Key::OpenBracket, 1.0f},
                                        std::tuple{10.6f, ui::Key::OpenBracket, 10.0f},
                                        std::tuple{10.5f, ui::Key::CloseBracket, 12.0f},
                                        std::tuple{NAN, ui::Key::CloseBracket, 10.0f}}) {
    w = from;
    b.key(key);
    EXPECT_EQ(w, want) << from;
  }
}

}  // namespace magnetic_lasso_test
}  // namespace
}  // namespace brevanto::interface::canvas
