// The Puppet Warp workspace without a window and in headless frames: opening and its
// refusals, the description, pins hit within 8 points (the nearer of two, exactly 8 still
// hits), Alt removing a pin, a press on folded mesh taking the top triangle, a press off
// the mesh adding nothing, drags solved live, the density and expansion fallbacks with
// their texts, the automation settings, and the commit: nothing run for unmoved pins, one
// "Puppet Warp" step equal to the command with the pins sent, and a refusal shown with the
// error mark that keeps the workspace open with its pins.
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
#include "interface/workspaces/puppet/puppet_model.hpp"
#include "interface/workspaces/puppet/puppet_ui.hpp"
#include "raster/surface.hpp"
#include "ui/tests/driver.hpp"
#include "interface/tests/job_waits.hpp"

namespace brevanto::interface::puppet_ui {
namespace {

using K = PointerEvent::Kind;

json::Value parsed(std::string_view t) {
  auto v = json::parse(t);
  EXPECT_TRUE(v) << t;
  return v ? *v : json::Value();
}

constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::U8, true};

Surface blocks(const std::vector<Rect>& rects) {
  Surface s(kFormat);
  for (const Rect& r : rects)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const float v = (x / 3) % 2 ? 0.9f : 0.1f;
      s.fill_rect(Rect{x, r.y0, x + 1, r.y1}, std::array<float, 4>{v, 0.4f, 1 - v, 1});
    }
  return s;
}

struct AppRig {
  std::unique_ptr<BrevantoApp> app;
  ui::driver::Driver drive{[](ui::Ui&) {}};
  explicit AppRig(const std::vector<Rect>& rects = {{10, 20, 110, 70}}, std::uint32_t w = 120, std::uint32_t h = 90) {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document d = Document::create("doc", w, h, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("A", kFormat);
    l.content.get<Surface>() = blocks(rects);
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    (void)app->session->add_document(std::move(d));
    app->session->active_state()->active_layer = id;
    drive.logic = [this](ui::InputState&) { (void)distort_ui::keys(*app, drive.ctx); };
  }
  PuppetSession& s() { return *app->distort.puppet; }
  CommandResult menu(std::string_view id, std::string_view params) {
    auto r = distort_ui::menu(*app, id, parsed(params), &drive.ctx);
    EXPECT_TRUE(r.has_value());
    return r ? *r : CommandResult(std::unexpected(std::string("not routed")));
  }
  bool open() { return menu(kEditId, "{}").has_value(); }
  void press(double x, double y, bool alt = false) { (void)pointer(*app, {K::Press, x, y}, alt, 1.0); }
  void drag(double x, double y) { (void)pointer(*app, {K::Drag, x, y}, false, 1.0); }
  void release(double x, double y) { (void)pointer(*app, {K::Release, x, y}, false, 1.0); }
  const Layer& layer() const { return app->session->active_state()->doc->layers.front(); }
  std::size_t steps() const { return app->session->active_state()->history.undo_.size(); }
};

TEST(PuppetWorkspace, OpeningAndTheDescription) {
  AppRig a;
  const CommandResult r = a.menu(kEditId, "{}");
  ASSERT_TRUE(r) << r.error();
  const json::Value& d = *r->find("puppet");
  EXPECT_EQ(json::write_compact(*d.find("pins")), "[]");
  EXPECT_EQ(*d.find("mode"), json::Value("normal"));
  EXPECT_EQ(*d.find("density"), json::Value("normal"));
  EXPECT_EQ(*d.find("expansion"), json::Value(2.0));
  EXPECT_TRUE(d.find("selected")->is_null());
  EXPECT_GT(d.find("triangles")->if_number()->as_f64(), 0);
  EXPECT_EQ(a.s().command, "edit.puppetWarp");
  EXPECT_EQ(*a.app->distort.describe().find("puppet"), a.s().describe());
  // An empty layer is refused; so is a Free Transform in progress.
  AppRig empty({});
  const CommandResult no = empty.menu(kSmartId, "{}");
  ASSERT_FALSE(no);
  EXPECT_EQ(no.error(), "Could not use Puppet Warp: the layer is empty");
  // Automation on a closed workspace.
  const CommandResult closed = empty.menu(kEditId, R"({"ui": {"mode": "rigid"}})");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Puppet Warp is not active");
  // Pins sent with the command go to the engine.
  EXPECT_FALSE(distort_ui::menu(*a.app, kEditId, parsed(R"({"pins": []})"), &a.drive.ctx).has_value());
}

TEST(PuppetWorkspace, PinsPlacedHitAndRemoved) {
  AppRig a;
  ASSERT_TRUE(a.open());
  // Off the mesh: nothing; Alt on the mesh without a pin: nothing.
  a.press(2, 2);
  a.press(50, 40, true);
  EXPECT_TRUE(a.s().pins.empty());
  a.press(40, 40);
  a.release(40, 40);
  a.press(52, 40);
  a.release(52, 40);
  ASSERT_EQ(a.s().pins.size(), 2u);
  EXPECT_EQ(a.s().pins[0].src, (Vec2{40, 40}));
  EXPECT_EQ(a.s().pins[1].dst, (Vec2{52, 40}));
  EXPECT_EQ(a.s().selected, 1u);
  EXPECT_EQ(json::write_compact(record::to_value(a.s().pins[0])), R"({"dst":[40.0,40.0],"src":[40.0,40.0]})");
  // Within 8 points of both: the nearer; exactly 8 from one still hits it.
  EXPECT_EQ(a.s().pin_at(45, 40, 8), 0u);
  EXPECT_EQ(a.s().pin_at(47, 40, 8), 1u);
  EXPECT_EQ(a.s().pin_at(32, 40, 8), 0u);
  EXPECT_EQ(a.s().pin_at(31.9, 40, 8), std::nullopt);
  EXPECT_EQ(a.s().pin_at(46, 40, 8), 0u) << "equal distances: the earlier pin";
  EXPECT_DOUBLE_EQ(pin_tolerance(2.0), 4.0);
  EXPECT_DOUBLE_EQ(pin_tolerance(0.0), 8.0);
  EXPECT_DOUBLE_EQ(pin_tolerance(0.001), 800.0);
  // A press on a pin selects it without adding one.
  a.press(41, 41);
  a.release(40, 40);
  EXPECT_EQ(a.s().pins.size(), 2u);
  EXPECT_EQ(a.s().selected, 0u);
  // Alt-click on the other pin removes it and clears the selection.
  a.press(52, 40, true);
  ASSERT_EQ(a.s().pins.size(), 1u);
  EXPECT_EQ(a.s().selected, std::nullopt);
  EXPECT_EQ(a.s().pins[0].src, (Vec2{40, 40}));
}

TEST(PuppetWorkspace, ADragBendsTheMeshLive) {
  AppRig a;
  ASSERT_TRUE(a.open());
  a.press(20, 45);
  a.release(20, 45);
  a.press(100, 45);
  const std::vector<Vec2> rest = a.s().deformed;
  const std::uint64_t generation = a.s().generation;
  a.drag(100, 60);
  EXPECT_GT(a.s().generation, generation);
  EXPECT_NE(a.s().deformed, rest);
  // The same point again solves nothing.
  const std::uint64_t after = a.s().generation;
  a.drag(100, 60);
  EXPECT_EQ(a.s().generation, after);
  a.release(100, 62);
  EXPECT_EQ(a.s().pins[1].dst, (Vec2{100, 62}));
  EXPECT_EQ(a.s().dragged, std::nullopt);
  EXPECT_EQ(a.s().selected, 1u);
  // The full solve equals the solver's own 40 iterations from the rest shape.
  std::vector<Vec2> targets{a.s().pins[0].dst, a.s().pins[1].dst};
  std::vector<std::optional<double>> rot(2);
  EXPECT_EQ(a.s().deformed, a.s().solver->solve(targets, rot, a.s().mode, 40));
  // The canvas preview shows the deformation over the document without the layer.
  const auto shown = display_doc(*a.app, 0);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->key, 0u);
  const Surface& px = shown->doc->layers.front().content.get<Surface>();
  EXPECT_GT(px.rgba(100, 66)[3], 0.5f);
  EXPECT_EQ(display_doc(*a.app, 0)->doc, shown->doc) << "kept until the deformation changes";
}

TEST(PuppetWorkspace, APressOnFoldedMeshTakesTheTopTriangle) {
  // Two islands dragged onto each other; the right one's pin is deeper, so it is on top.
  AppRig a({{5, 20, 35, 50}, {85, 20, 115, 50}});
  ASSERT_TRUE(a.open());
  PuppetSession& s = a.s();
  s.pins = {PuppetPin{{20, 35}, {60, 35}, std::nullopt, 0}, PuppetPin{{100, 35}, {60, 35}, std::nullopt, 1}};
  s.rebind();
  const auto rest = s.rest_point_at(62, 37);
  ASSERT_TRUE(rest);
  EXPECT_NEAR((*rest)[0], 102, 1e-3);
  EXPECT_NEAR((*rest)[1], 37, 1e-3);
  s.pins[1].depth = -1;
  s.solve(true);
  EXPECT_NEAR((*s.rest_point_at(62, 37))[0], 22, 1e-3);
}

TEST(PuppetWorkspace, DensityAndExpansionFallBack) {
  // A 1200 x 10 bar: at fewer points an expansion of -12 keeps the mesh, at normal it
  // shrinks the bar away.
  AppRig a({{0, 100, 1200, 110}}, 1200, 200);
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(a.menu(kEditId, R"({"ui": {"density": "FEWERpoints", "expansion": -12}})"));
  EXPECT_EQ(a.s().density, PuppetDensity::fewer);
  const std::size_t triangles = a.s().mesh.triangles.size();
  ASSERT_GT(triangles, 0u);
  const CommandResult no = a.menu(kEditId, R"({"ui": {"density": "normal"}})");
  ASSERT_FALSE(no);
  EXPECT_EQ(no.error(), "Could not use Puppet Warp: no opaque pixels at this density and expansion");
  EXPECT_EQ(a.s().density, PuppetDensity::fewer);
  EXPECT_EQ(a.s().expansion, -12);
  EXPECT_EQ(a.s().mesh.triangles.size(), triangles);
  // The options bar's own path falls back silently through the same call.
  a.s().density = PuppetDensity::more;
  EXPECT_TRUE(a.s().remesh_or_restore(PuppetDensity::fewer, -12));
  EXPECT_EQ(a.s().density, PuppetDensity::fewer);
  // Expansion is clamped to ±200 through automation.
  const CommandResult big = a.menu(kEditId, R"({"ui": {"expansion": 500}})");
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(*big->find("expansion"), json::Value(200.0));
}

TEST(PuppetWorkspace, AutomationSettings) {
  AppRig a;
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(a.menu(kEditId, R"({"ui": {"mode": "DISTORT", "showMesh": false}})"));
  EXPECT_EQ(a.s().mode, PuppetMode::distort);
  EXPECT_FALSE(a.s().show_mesh);
  const CommandResult bad = a.menu(kEditId, R"({"ui": {"mode": "twist"}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "mode: rigid|normal|distort");
  EXPECT_EQ(a.s().mode, PuppetMode::distort);
  ASSERT_TRUE(a.menu(kEditId, R"({"ui": {"mode": 3}})"));
  EXPECT_EQ(a.s().mode, PuppetMode::distort);
  const CommandResult dens = a.menu(kEditId, R"({"ui": {"density": "many"}})");
  ASSERT_FALSE(dens);
  EXPECT_EQ(dens.error(), "density: fewer|normal|more");
  const CommandResult cancelled = a.menu(kEditId, R"({"ui": {"cancel": true}})");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(json::write_compact(*cancelled), R"({"cancelled":true})");
  EXPECT_FALSE(a.app->distort.puppet);
}

TEST(PuppetWorkspace, UnmovedPinsRunNoCommand) {
  struct Case {
    std::optional<double> rotate;
    bool runs;
  };
  for (const Case c : {Case{std::nullopt, false}, Case{360.0, false}, Case{-720.0, false}, Case{90.0, true}}) {
    AppRig a;
    ASSERT_TRUE(a.open());
    a.press(50, 40);
    a.release(50, 40);
    a.s().pins[0].rotate = c.rotate;
    a.s().rebind();
    EXPECT_EQ(a.s().changes(), c.runs);
    const json::Value params = a.s().commit_params();
    EXPECT_EQ(params.find("interpolation"), nullptr);
    a.drive.frame({ui::driver::key_down(ui::Key::Enter)});
    testing::finish_jobs(*a.app->session);
    EXPECT_FALSE(a.app->distort.puppet);
    EXPECT_EQ(a.steps(), c.runs ? 1u : 0u);
    // A commit that runs nothing says so on the status line.
    if (!c.runs) EXPECT_EQ(a.app->ui.status, "Puppet Warp: no pin was moved, so the layer is unchanged");
  }
}

TEST(PuppetWorkspace, CommitIsOneStepEqualToTheCommandAndKeepsTheWorkspaceWhenRefused) {
  AppRig a;
  ASSERT_TRUE(a.open());
  a.press(20, 45);
  a.release(20, 45);
  a.press(100, 45);
  a.drag(100, 55);
  a.release(104, 60);
  const json::Value params = a.s().commit_params();
  const Surface before = a.layer().content.get<Surface>();
  // Lock the layer: the command refuses; the workspace stays with its pins.
  {
    Document d = *a.app->session->active_state()->doc;
    d.layers.front().locks.pixels = true;
    a.app->session->active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  const CommandResult refused = a.menu(kEditId, R"({"ui": {"commit": true}})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "layer \"A\" is locked");
  EXPECT_EQ(a.app->ui.status, "layer \"A\" is locked");
  EXPECT_TRUE(a.app->ui.status_is_error);
  ASSERT_TRUE(a.app->distort.puppet);
  EXPECT_EQ(a.s().pins.size(), 2u);
  a.drive.frame({ui::driver::key_down(ui::Key::Enter)});
  EXPECT_TRUE(a.app->distort.puppet) << "Enter refused the same way";
  EXPECT_EQ(a.steps(), 0u);
  {
    Document d = *a.app->session->active_state()->doc;
    d.layers.front().locks.pixels = false;
    a.app->session->active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  a.drive.frame({ui::driver::key_down(ui::Key::Enter)});
  testing::finish_jobs(*a.app->session);
  EXPECT_FALSE(a.app->distort.puppet);
  EXPECT_EQ(a.app->session->active_state()->history.current_label, "Puppet Warp");
  EXPECT_EQ(a.steps(), 1u);
  // The same command run on its own gives the same pixels.
  Session fresh;
  {
    Document d = Document::create("doc", 120, 90, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("A", kFormat);
    l.content.get<Surface>() = before;
    json::Value p = params;
    p.if_object()->insert_or_assign("layer", json::Value(static_cast<unsigned long long>(l.id.value)));
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    (void)fresh.add_document(std::move(d));
    fresh.active_state()->active_layer = id;
    ASSERT_TRUE(fresh.execute("edit.puppetWarp", std::move(p)));
  }
  const Rect all{0, 0, 120, 90};
  EXPECT_EQ(a.layer().content.get<Surface>().read_region(all),
            fresh.active_state()->doc->layers.front().content.get<Surface>().read_region(all));
  // Esc before Enter changes nothing.
  ASSERT_TRUE(a.open());
  a.press(50, 40);
  a.drag(60, 40);
  a.release(60, 40);
  const auto revision = a.app->session->active_state()->revision;
  a.drive.frame({ui::driver::key_down(ui::Key::Escape)});
  EXPECT_FALSE(a.app->distort.puppet);
  EXPECT_EQ(a.app->session->active_state()->revision, revision);
  EXPECT_EQ(a.steps(), 1u);
}

}  // namespace
}  // namespace brevanto::interface::puppet_ui
