// The Perspective Warp workspace without a window and in headless frames: drawing planes
// (the 4-pixel band), snapping within 8 screen points and the links it makes, Warp moving
// linked destination corners together, the grid, the automation verbs, the preview's vertex
// alpha, Enter and Esc, and the commit, which runs the command and keeps the workspace with
// its planes when the command refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/perspective/perspective_model.hpp"
#include "interface/workspaces/perspective/perspective_ui.hpp"
#include "raster/surface.hpp"
#include "ui/tests/driver.hpp"
#include "interface/tests/job_waits.hpp"

namespace brevanto::interface::perspective_ui {
namespace perspective_workspace_test {

using K = PointerEvent::Kind;

json::Value parsed(std::string_view t) {
  auto v = json::parse(t);
  EXPECT_TRUE(v) << t;
  return v ? *v : json::Value();
}

PerspSession fresh() {
  PerspSession s;
  s.bounds = Rect{0, 0, 200, 160};
  s.update_grid();
  return s;
}

void gesture(PerspSession& s, Point from, Point to, double r) {
  pointer(s, {K::Press, from.x, from.y}, r);
  pointer(s, {K::Drag, (from.x + to.x) / 2, (from.y + to.y) / 2}, r);
  pointer(s, {K::Release, to.x, to.y}, r);
}

TEST(PerspectiveWorkspace, ABandMustBeWiderAndTallerThanFourPixels) {
  struct Case {
    double w, h;
    std::size_t planes;
  };
  for (const Case c : {Case{4, 100, 0}, Case{4.5, 100, 1}, Case{100, 4, 0}, Case{100, 4.5, 1}}) {
    PerspSession s = fresh();
    gesture(s, {20, 20}, {20 + c.w, 20 + c.h}, 0.5);
    EXPECT_EQ(s.planes.size(), c.planes) << c.w << " x " << c.h;
    EXPECT_TRUE(std::holds_alternative<drag::Idle>(s.drag));
  }
  // Drawn from bottom-right to top-left, the plane's corners still run clockwise from the
  // top-left, source equal to destination.
  PerspSession s = fresh();
  gesture(s, {80, 70}, {10, 20}, 0.5);
  ASSERT_EQ(s.planes.size(), 1u);
  EXPECT_EQ(s.planes[0].src, (Quad{{{10, 20}, {80, 20}, {80, 70}, {10, 70}}}));
  EXPECT_EQ(s.planes[0].dst, s.planes[0].src);
}

TEST(PerspectiveWorkspace, CornersSnapWithinEightScreenPointsAndStayLinked) {
  // At 200 % on a display of 1 pixel per point, 8 points are 4 document pixels.
  const double r = snap_radius(2.0, 1.0);
  EXPECT_DOUBLE_EQ(r, 4.0);
  EXPECT_DOUBLE_EQ(snap_radius(1.0, 2.0), 16.0);
  EXPECT_DOUBLE_EQ(snap_radius(0.0, std::nan("")), 800.0);
  PerspSession s = fresh();
  gesture(s, {10, 10}, {60, 60}, r);
  // The second band starts away from every corner and ends 3.5 pixels from (60, 10).
  gesture(s, {120, 60}, {62.5, 12.5}, r);
  ASSERT_EQ(s.planes.size(), 2u);
  EXPECT_EQ(s.planes[1].src[0], (std::array<double, 2>{60, 10}));
  EXPECT_EQ(s.planes[1].src[3], (std::array<double, 2>{60, 60}));  // snapped when laid out
  // Moving the shared corner in Layout moves both planes' corners.
  gesture(s, {60.5, 10.5}, {64.5, 8.5}, r);
  EXPECT_EQ(s.planes[0].src[1], (std::array<double, 2>{64, 8}));
  EXPECT_EQ(s.planes[1].src[0], (std::array<double, 2>{64, 8}));
  EXPECT_EQ(s.planes[1].dst[0], (std::array<double, 2>{64, 8}));
  // Beyond 8 points nothing snaps: a third band 5 pixels off its neighbour stays apart.
  gesture(s, {125, 60}, {180, 120}, r);
  ASSERT_EQ(s.planes.size(), 3u);
  EXPECT_EQ(s.planes[2].src[0], (std::array<double, 2>{125, 60}));
}

TEST(PerspectiveWorkspace, WarpMovesEveryLinkedDestinationAndTheGridFollows) {
  PerspSession s = fresh();
  gesture(s, {0, 0}, {100, 160}, 2);
  gesture(s, {200, 160}, {100, 0}, 2);
  ASSERT_EQ(s.planes.size(), 2u);
  EXPECT_FALSE(s.changed());
  const std::vector<Point> regular = s.grid;
  ASSERT_TRUE(s.enter_warp());
  ASSERT_EQ(s.grid.size(), regular.size());
  for (std::size_t i = 0; i < regular.size(); ++i) {
    EXPECT_NEAR(s.grid[i].x, regular[i].x, 1e-9) << i;
    EXPECT_NEAR(s.grid[i].y, regular[i].y, 1e-9) << i;
  }
  // A press away from every corner does nothing.
  pointer(s, {K::Press, 50, 50}, 2);
  EXPECT_TRUE(std::holds_alternative<drag::Idle>(s.drag));
  // The shared corner (100, 0) goes to (110, 20): both planes' destinations, not sources.
  pointer(s, {K::Press, 101, 1}, 2);
  pointer(s, {K::Drag, 111, 21}, 2);
  EXPECT_EQ(s.planes[0].dst[1], (std::array<double, 2>{110, 20}));
  EXPECT_EQ(s.planes[1].dst[0], (std::array<double, 2>{110, 20}));
  EXPECT_EQ(s.planes[1].src[0], (std::array<double, 2>{100, 0}));
  // The grid vertex at (100, 0) followed during the drag.
  const Point top = s.grid[20];
  EXPECT_NEAR(top.x, 110, 1e-9);
  EXPECT_NEAR(top.y, 20, 1e-9);
  pointer(s, {K::Release, 111, 21}, 2);
  EXPECT_TRUE(s.changed());
  // Back in Layout the grid is regular again.
  s.enter_layout();
  EXPECT_EQ(s.grid, regular);
  // Warp needs a plane.
  PerspSession none = fresh();
  EXPECT_FALSE(none.enter_warp());
  EXPECT_EQ(none.mode, Mode::Layout);
}

TEST(PerspectiveWorkspace, VerbsModesPlanesAndStraighten) {
  PerspSession s = fresh();
  s.layer = LayerId{7};
  gesture(s, {10, 10}, {60, 60}, 1);
  auto r = control_verbs(s, parsed(R"({"mode": "Warp"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(s.mode, Mode::Layout);  // the comparison is exact
  ASSERT_TRUE(control_verbs(s, parsed(R"({"mode": "warp"})")));
  EXPECT_EQ(s.mode, Mode::Warp);
  // A drag in progress is dropped when the planes are replaced.
  pointer(s, {K::Press, 10, 10}, 1);
  ASSERT_TRUE(std::holds_alternative<drag::Corners>(s.drag));
  r = control_verbs(s, parsed(R"({"planes": [[[[0,0],[50,0],[50,50],[0,50]], [[0,0],[50,3],[50,50],[0,50]]]]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(std::holds_alternative<drag::Idle>(s.drag));
  r = control_verbs(s, parsed(R"({"straighten": "LEVEL"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(s.planes[0].dst[1], (std::array<double, 2>{50, 1.5}));
  EXPECT_EQ(json::write_compact(*r),
            R"({"layer":7,"mode":"warp","planes":[{"dst":[[0.0,1.5],[50.0,1.5],[50.0,50.0],[0.0,50.0]],"src":[[0.0,0.0],[50.0,0.0],[50.0,50.0],[0.0,50.0]]}]})");
  const auto bad_straighten = control_verbs(s, parsed(R"({"straighten": "diagonal"})"));
  ASSERT_FALSE(bad_straighten);
  EXPECT_EQ(bad_straighten.error(), "straighten: horizontal|vertical|auto");
  const auto bad_planes = control_verbs(s, parsed(R"({"planes": 3})"));
  ASSERT_FALSE(bad_planes);
  EXPECT_TRUE(bad_planes.error().starts_with("bad planes: ")) << bad_planes.error();
  EXPECT_EQ(s.planes.size(), 1u);
}

TEST(PerspectiveWorkspace, PreviewVerticesCarryTheLayersOpacity) {
  EXPECT_EQ(vertex_alpha(0.5f * 0.5f), 63);
  EXPECT_EQ(vertex_alpha(1.0f), 255);
  EXPECT_EQ(vertex_alpha(2.0f), 255);
  EXPECT_EQ(vertex_alpha(-1.0f), 0);
  EXPECT_EQ(vertex_alpha(std::nanf("")), 0);
}

Surface checker(std::int32_t w, std::int32_t h) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  for (std::int32_t y = 0; y < h; y += 8)
    for (std::int32_t x = 0; x < w; x += 8) {
      const float v = ((x + y) / 8) % 2 ? 0.9f : 0.1f;
      s.fill_rect(Rect{x, y, std::min(x + 8, w), std::min(y + 8, h)}, std::array<float, 4>{v, 0.5f, 1 - v, 1});
    }
  return s;
}

struct AppRig {
  std::unique_ptr<BrevantoApp> app;
  ui::driver::Driver drive{[](ui::Ui&) {}};
  AppRig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document d = Document::create("doc", 120, 90, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    l.content.get<Surface>() = checker(120, 90);
    l.opacity = 0.5f;
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    (void)app->session->add_document(std::move(d));
    app->session->active_state()->active_layer = id;
    drive.logic = [this](ui::InputState&) { (void)distort_ui::keys(*app, drive.ctx); };
  }
  CommandResult ui_verb(std::string_view u) {
    auto r = distort_ui::menu(*app, kEditId, parsed(std::string(R"({"ui": )") + std::string(u) + "}"), &drive.ctx);
    EXPECT_TRUE(r.has_value());
    return r ? *r : CommandResult(std::unexpected(std::string("not routed")));
  }
  bool open() {
    auto r = distort_ui::menu(*app, kEditId, json::Value(json::Object{}), &drive.ctx);
    return r && *r;
  }
  const Layer& layer() const { return app->session->active_state()->doc->layers.front(); }
};

constexpr std::string_view kWarped =
    R"({"planes": [{"src": [[10,10],[110,10],[110,80],[10,80]], "dst": [[14,6],[110,10],[104,84],[10,80]]}], "mode": "warp"})";

TEST(PerspectiveWorkspace, OpeningDescribesAndRefusesAnEmptyLayer) {
  AppRig a;
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(a.app->distort.perspective.has_value());
  const PerspSession& s = *a.app->distort.perspective;
  EXPECT_EQ(s.bounds, (Rect{0, 0, 120, 90}));
  EXPECT_FLOAT_EQ(s.alpha, 0.5f);
  EXPECT_EQ(s.command, kEditId);
  EXPECT_EQ(a.app->ui.status, "Perspective Warp: draw planes along the image's perspective, then switch to Warp");
  EXPECT_EQ(json::write_compact(*a.app->distort.describe().find("perspective")),
            R"({"layer":)" + std::to_string(a.layer().id.value) + R"(,"mode":"layout","planes":[]})");
  // An empty layer is refused.
  AppRig b;
  {
    Document d = *b.app->session->active_state()->doc;
    d.layers.front().content.get<Surface>() = Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    b.app->session->active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  const auto refused = distort_ui::menu(*b.app, kEditId, json::Value(json::Object{}), &b.drive.ctx);
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error(), "Could not use Perspective Warp: the layer is empty");
  EXPECT_FALSE(b.app->distort.perspective.has_value());
  // Without a workspace the verbs are refused.
  const auto closed = b.ui_verb(R"({"mode": "warp"})");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Perspective Warp is not active");
}

TEST(PerspectiveWorkspace, CommitReportsARefusalAndKeepsThePlanes) {
  AppRig a;
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(a.ui_verb(kWarped));
  // Lock the layer: the command refuses, and the commit says so.
  {
    Document d = *a.app->session->active_state()->doc;
    d.layers.front().locks.pixels = true;
    a.app->session->active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  const auto refused = a.ui_verb(R"({"commit": true})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "layer \"A\" is locked");
  EXPECT_EQ(a.app->ui.status, "layer \"A\" is locked");
  EXPECT_TRUE(a.app->ui.status_is_error);
  ASSERT_TRUE(a.app->distort.perspective.has_value());
  EXPECT_EQ(a.app->distort.perspective->planes.size(), 1u);
  EXPECT_EQ(a.app->session->active_state()->history.undo_.size(), 0u);
  // Unlocked, Enter commits: one "Perspective Warp" step equal to the command on its own.
  {
    Document d = *a.app->session->active_state()->doc;
    d.layers.front().locks.pixels = false;
    a.app->session->active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  const json::Value params = a.app->distort.perspective->commit_params();
  const Surface before = a.layer().content.get<Surface>();
  a.drive.frame({ui::driver::key_down(ui::Key::Enter)});
  testing::finish_jobs(*a.app->session);
  EXPECT_FALSE(a.app->distort.perspective.has_value());
  EXPECT_EQ(a.app->session->active_state()->history.current_label, "Perspective Warp");
  EXPECT_EQ(a.app->session->active_state()->history.undo_.size(), 1u);
  Session alone;
  {
    Document d = Document::create("doc", 120, 90, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    l.content.get<Surface>() = before;
    json::Value p = params;
    p.if_object()->insert_or_assign("layer", json::Value(static_cast<unsigned long long>(l.id.value)));
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    (void)alone.add_document(std::move(d));
    alone.active_state()->active_layer = id;
    ASSERT_TRUE(alone.execute(kEditId, std::move(p)));
  }
  const Rect all{0, 0, 120, 90};
  EXPECT_EQ(a.layer().content.get<Surface>().read_region(all),
            alone.active_state()->doc->layers.front().content.get<Surface>().read_region(all));
  EXPECT_NE(a.layer().content.get<Surface>().read_region(all), before.read_region(all));
}

TEST(PerspectiveWorkspace, UnchangedPlanesRunNothingAndEscapeCancels) {
  AppRig a;
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(a.ui_verb(R"({"planes": [{"src": [[10,10],[110,10],[110,80],[10,80]], "dst": [[10,10],[110,10],[110,80],[10,80]]}]})"));
  const auto revision = a.app->session->active_state()->revision;
  // {"commit": true, "cancel": true} commits; unchanged planes run no command.
  const auto done = a.ui_verb(R"({"commit": true, "cancel": true})");
  ASSERT_TRUE(done);
  EXPECT_EQ(json::write_compact(*done), R"({"committed":true})");
  EXPECT_FALSE(a.app->distort.perspective.has_value());
  EXPECT_EQ(a.app->session->active_state()->revision, revision);
  // Esc before Enter changes nothing.
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(a.ui_verb(kWarped));
  a.drive.frame({ui::driver::key_down(ui::Key::Escape)});
  EXPECT_FALSE(a.app->distort.perspective.has_value());
  EXPECT_EQ(a.app->session->active_state()->revision, revision);
  EXPECT_EQ(a.app->session->active_state()->history.undo_.size(), 0u);
  // Parameters with planes go to the engine as they are.
  EXPECT_FALSE(distort_ui::menu(*a.app, kEditId, parsed(kWarped), &a.drive.ctx).has_value());
}

}  // namespace perspective_workspace_test
}  // namespace brevanto::interface::perspective_ui
