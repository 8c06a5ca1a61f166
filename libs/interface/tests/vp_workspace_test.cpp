// The Dudivavoz Ezada workspace: its gestures (four presses draw a plane, a corner drags, a
// Ctrl press on an edge's middle tears a plane off, Alt sets the clone source and a drag
// records a stroke), its pastes and plane removal, and OK sending "filter.vanishingPoint"
// as one undo step equal to the engine's own run of the same parameters; the scene the
// window draws is the one the engine solves; a refusal keeps the workspace with all it holds.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/vanishing/vp_ui.hpp"
#include "raster/surface.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface::vp_ui {
namespace {

using K = PointerEvent::Kind;

Surface gradient(std::int32_t w, std::int32_t h) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      float* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = float(x) / w, p[1] = float(y) / h, p[2] = float((x * 7 + y * 3) % 17) / 16, p[3] = 1;
    }
  s.write_region(Rect{0, 0, w, h}, px);
  return s;
}

Document fixture(LayerId& id) {
  Document d = Document::create("doc", 64, 48, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.content.get<Surface>() = gradient(64, 48);
  id = l.id;
  d.layers.push_back(std::move(l));
  return d;
}

VpSession blank() {
  VpSession s;
  s.width = 64;
  s.height = 48;
  return s;
}

void press(VpSession& s, double x, double y, bool alt = false, bool ctrl = false) {
  s.pointer({K::Press, x, y, alt, ctrl}, 2.0);
}

// The first plane, in perspective, drawn by four presses.
void draw_plane(VpSession& s) {
  for (const Pt& p : {Pt{4, 4}, Pt{40, 8}, Pt{38, 40}, Pt{6, 36}}) press(s, p[0], p[1]);
}

TEST(VanishingWorkspace, FourPressesDrawAPlaneAndAQuadWithoutPerspectiveIsRefused) {
  VpSession s = blank();
  press(s, 1, 1);
  press(s, 20, 1);
  press(s, 40, 1);
  EXPECT_TRUE(s.planes.empty());
  EXPECT_EQ(s.pending.size(), 3u);
  press(s, 60, 1);
  EXPECT_TRUE(s.planes.empty()) << "four corners on one line make no plane";
  EXPECT_TRUE(s.pending.empty());
  EXPECT_EQ(s.message, kDegenerate);
  EXPECT_EQ(s.tool, Tool::CreatePlane);
  draw_plane(s);
  ASSERT_EQ(s.planes.size(), 1u);
  EXPECT_EQ(s.planes[0].corners, (Quad{Pt{4, 4}, Pt{40, 8}, Pt{38, 40}, Pt{6, 36}}));
  EXPECT_EQ(s.selected, std::optional<std::size_t>(0));
  EXPECT_EQ(s.tool, Tool::EditPlane) << "a drawn plane is edited next";
  EXPECT_TRUE(s.message.empty());
}

TEST(VanishingWorkspace, EditPlaneDragsCornersTearsOffEdgesAndSelects) {
  VpSession s = blank();
  draw_plane(s);
  // A corner dragged, within the handles' reach.
  press(s, 39, 41);
  s.pointer({K::Drag, 44, 42}, 2.0);
  s.pointer({K::Release, 46, 44}, 2.0);
  EXPECT_EQ((*s.planes[0].corners)[2], (Pt{46, 44}));
  // A later move without the button changes nothing.
  s.pointer({K::Drag, 10, 10}, 2.0);
  EXPECT_EQ((*s.planes[0].corners)[2], (Pt{46, 44}));
  // Ctrl and a press on the right edge's middle tears a plane off it.
  const Quad q = *s.planes[0].corners;
  press(s, (q[1][0] + q[2][0]) / 2, (q[1][1] + q[2][1]) / 2, false, true);
  ASSERT_EQ(s.planes.size(), 2u);
  EXPECT_FALSE(s.planes[1].corners);
  EXPECT_EQ(s.planes[1].from, 0u);
  EXPECT_EQ(s.planes[1].edge, vanishing::kRight);
  EXPECT_EQ(s.planes[1].angle, 90.0);
  EXPECT_EQ(s.selected, std::optional<std::size_t>(1));
  // The torn plane shares the edge it hinges on.
  const std::vector<Quad> quads = s.solved();
  ASSERT_EQ(quads.size(), 2u);
  for (const Pt& c : {q[1], q[2]}) {
    bool shared = false;
    for (const Pt& d : quads[1]) shared = shared || std::hypot(c[0] - d[0], c[1] - d[1]) < 1e-6;
    EXPECT_TRUE(shared) << c[0] << "," << c[1];
  }
  // A press inside the first plane selects it, one outside every plane selects nothing.
  press(s, 20, 20);
  EXPECT_EQ(s.selected, std::optional<std::size_t>(0));
  press(s, -30, -30);
  EXPECT_FALSE(s.selected);
  // Tearing off a plane that does not exist is refused.
  EXPECT_FALSE(s.tear_off(7, 0));
  EXPECT_EQ(s.planes.size(), 2u);
}

TEST(VanishingWorkspace, TheStampNeedsASourceAndRecordsItsStroke) {
  VpSession s = blank();
  draw_plane(s);
  s.tool = Tool::Stamp;
  press(s, 20, 20);
  EXPECT_TRUE(s.strokes.empty());
  EXPECT_EQ(s.message, kNeedsSource);
  press(s, 12, 14, true);
  EXPECT_EQ(s.source, (std::optional<Pt>(Pt{12, 14})));
  EXPECT_TRUE(s.strokes.empty()) << "setting the source paints nothing";
  s.size = 9, s.hardness = 80, s.opacity = 60;
  press(s, 20, 20);
  s.pointer({K::Drag, 20.5, 20}, 2.0);  // under a pixel from the last: not kept
  s.pointer({K::Drag, 22, 20}, 2.0);
  s.pointer({K::Release, 24, 21}, 2.0);
  s.pointer({K::Drag, 30, 30}, 2.0);  // after the release: no stroke
  ASSERT_EQ(s.strokes.size(), 1u);
  EXPECT_EQ(s.strokes[0], (CloneEntry{Pt{12, 14}, {Pt{20, 20}, Pt{22, 20}, Pt{24, 21}}, 9, 80, 60}));
}

TEST(VanishingWorkspace, PastesGoOntoTheSelectedPlaneAndRemovingAPlaneTakesItsDependantsAlong) {
  VpSession s = blank();
  EXPECT_FALSE(s.add_paste(true));
  EXPECT_EQ(s.message, kNoPlane);
  draw_plane(s);
  EXPECT_FALSE(s.add_paste(false));
  EXPECT_EQ(s.message, kNoClipboard);
  ASSERT_TRUE(s.tear_off(0, vanishing::kRight));
  ASSERT_TRUE(s.tear_off(1, vanishing::kTop));
  ASSERT_TRUE(s.tear_off(0, vanishing::kBottom));
  ASSERT_EQ(s.planes.size(), 4u);
  for (std::size_t p : {0u, 1u, 2u, 3u}) {
    s.selected = p;
    ASSERT_TRUE(s.add_paste(true));
    EXPECT_EQ(s.pastes.back().plane, p);
  }
  // Plane 1 goes, and plane 2 torn off it; plane 3 becomes plane 1 and keeps its paste.
  s.selected = 1;
  s.delete_selected();
  ASSERT_EQ(s.planes.size(), 2u);
  EXPECT_EQ(s.planes[1].from, 0u);
  EXPECT_EQ(s.planes[1].edge, vanishing::kBottom);
  ASSERT_EQ(s.pastes.size(), 2u);
  EXPECT_EQ(s.pastes[0].plane, 0u);
  EXPECT_EQ(s.pastes[1].plane, 1u);
  // The first plane goes with all torn off it.
  s.selected = 0;
  s.delete_selected();
  EXPECT_TRUE(s.planes.empty());
  EXPECT_TRUE(s.pastes.empty());
}

TEST(VanishingWorkspace, TheParametersAreTheCommandsAndItsSceneIsTheWindows) {
  VpSession s = blank();
  draw_plane(s);
  s.angle = 120;
  ASSERT_TRUE(s.tear_off(0, vanishing::kLeft));
  s.selected = 1;
  ASSERT_TRUE(s.add_paste(true));
  s.pastes[0].u = 0.5;
  s.tool = Tool::Stamp;
  press(s, 10, 10, true);
  press(s, 20, 20);
  s.pointer({K::Release, 21, 22}, 2.0);
  EXPECT_EQ(json::write_compact(s.params()),
            R"({"clone":[{"hardness":50.0,"opacity":100.0,"points":[[20.0,20.0],[21.0,22.0]],"size":40.0,"source":[10.0,10.0]}],)"
            R"("focalLength":0.0,"newLayer":false,"paste":[{"at":[0.5,0.25],"plane":1,"width":0.5}],)"
            R"("planes":[{"corners":[[4.0,4.0],[40.0,8.0],[38.0,40.0],[6.0,36.0]]},{"angle":120.0,"depth":1.0,"edge":"left","from":0}]})");
  // The engine solves the same scene: its answer's corners are the ones the window draws.
  Session engine;
  LayerId lid;
  (void)engine.add_document(fixture(lid));
  engine.active_state()->active_layer = lid;
  json::Value only_planes(json::Object{{"planes", *s.params().find("planes")}});
  auto ran = engine.dispatch(kCommandId, only_planes, false);
  ASSERT_TRUE(ran) << ran.error().message();
  const json::Array& planes = *ran->value.find("planes")->if_array();
  const std::vector<Quad> drawn = s.solved();
  ASSERT_EQ(planes.size(), drawn.size());
  for (std::size_t i = 0; i < drawn.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k)
      for (std::size_t c = 0; c < 2; ++c)
        EXPECT_NEAR(planes[i].find("corners")->if_array()->at(k).if_array()->at(c).if_number()->as_f64(), drawn[i][k][c], 1e-9)
            << "plane " << i << " corner " << k;
}

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  ui::driver::Driver drive{[](ui::Ui&) {}};
  LayerId layer;
  Rig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    (void)app->session->add_document(fixture(layer));
    app->session->active_state()->active_layer = layer;
  }
  void copy_all() {
    const Document& d = *app->session->active_state()->doc;
    app->session->clipboard.emplace(Clip{Rect{0, 0, 64, 48}, *d.layer(layer)->surface(), d.id, nullptr});
  }
  CommandResult invoke(json::Value params) { return menus::invoke_unguarded(*app, drive.ctx, kCommandId, std::move(params)); }
  std::vector<float> pixels() const {
    const Document& d = *app->session->active_state()->doc;
    return d.layer(layer)->surface()->read_region(Rect{0, 0, 64, 48});
  }
};

TEST(VanishingWorkspace, OkRunsTheCommandInOneStepAndARefusalKeepsTheWorkspace) {
  Rig a;
  a.copy_all();
  CommandResult opened = a.invoke(json::Value(json::Object{}));
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(a.app->distort.vanishing);
  VpSession& s = a.app->distort.vanishing->session;
  EXPECT_EQ(s.width, 64u);
  const std::vector<float> before = a.pixels();
  const std::size_t steps = a.app->session->active_state()->history.entries().size();
  // Nothing drawn: OK is refused and the workspace stays.
  CommandResult empty = a.invoke(json::Value(json::Object{{"ui", json::Object{{"commit", true}}}}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), kNoPlane);
  ASSERT_TRUE(a.app->distort.vanishing);
  // A plane, one torn off it, a paste onto each and a clone stroke.
  draw_plane(s);
  ASSERT_TRUE(s.tear_off(0, vanishing::kRight));
  for (std::size_t p : {0u, 1u}) {
    s.selected = p;
    ASSERT_TRUE(s.add_paste(true));
  }
  s.pastes[1].width = 0.3;
  s.tool = Tool::Stamp;
  s.size = 8;
  press(s, 10, 12, true);
  press(s, 20, 24);
  for (const Pt& p : {Pt{24, 24}, Pt{28, 25}}) s.pointer({K::Drag, p[0], p[1]}, 2.0);
  s.pointer({K::Release, 30, 26}, 2.0);
  const json::Value sent = s.params();
  // A second document made active: the workspace runs on the one it opened on or not at all.
  {
    LayerId other;
    const auto active = a.app->session->active;
    (void)a.app->session->add_document(fixture(other));
    CommandResult stale = a.invoke(json::Value(json::Object{{"ui", json::Object{{"commit", true}}}}));
    ASSERT_FALSE(stale);
    ASSERT_TRUE(a.app->distort.vanishing);
    a.app->session->active = active;
  }
  CommandResult ok = a.invoke(json::Value(json::Object{{"ui", json::Object{{"commit", true}}}}));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(a.app->distort.vanishing) << "OK closes the workspace";
  EXPECT_EQ(*ok->find("result")->find("pasted"), json::Value(2));
  EXPECT_GT(ok->find("result")->find("dabs")->if_number()->as_u64().value_or(0), 0u);
  EXPECT_EQ(a.app->session->active_state()->history.entries().size(), steps + 1);
  EXPECT_EQ(a.app->session->active_state()->history.current_label, "Dudivavoz Ezada");
  EXPECT_NE(a.pixels(), before);
  // The engine's own run of what OK sent, on the same document.
  Session engine;
  LayerId lid;
  (void)engine.add_document(fixture(lid));
  engine.active_state()->active_layer = lid;
  engine.clipboard.emplace(*a.app->session->clipboard.get());
  auto ran = engine.dispatch(kCommandId, sent, false);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(engine.active_state()->doc->layer(lid)->surface()->read_region(Rect{0, 0, 64, 48}), a.pixels());
}

TEST(VanishingWorkspace, CancelClosesWithNothingRunAndParametersRunAsGiven) {
  Rig a;
  ASSERT_TRUE(a.invoke(json::Value(json::Object{})));
  draw_plane(a.app->distort.vanishing->session);
  const std::vector<float> before = a.pixels();
  const std::size_t steps = a.app->session->active_state()->history.entries().size();
  ASSERT_TRUE(a.invoke(json::Value(json::Object{{"ui", json::Object{{"cancel", true}}}})));
  EXPECT_FALSE(a.app->distort.vanishing);
  EXPECT_EQ(a.pixels(), before);
  EXPECT_EQ(a.app->session->active_state()->history.entries().size(), steps);
  // With parameters the command runs as given and nothing opens.
  auto params = json::parse(R"({"planes":[{"corners":[[0,0],[64,0],[64,48],[0,48]]}]})");
  ASSERT_TRUE(params);
  CommandResult ran = a.invoke(*params);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_NE(ran->find("planes"), nullptr);
  EXPECT_FALSE(a.app->distort.vanishing);
  // A closed workspace refuses its verbs.
  CommandResult shut = a.invoke(json::Value(json::Object{{"ui", json::Object{{"tool", "stamp"}}}}));
  ASSERT_FALSE(shut);
}

// The workspace fills the window only as far as the work area of its monitor reaches: in a
// 640 x 480 window that lies 450 points down a 640 x 800 monitor (its top 302 points in the
// work area) its OK and Cancel buttons stand above 302, where on a monitor that holds the
// window they stand lower.
TEST(VanishingWorkspace, ItsButtonsStayWithinTheWorkAreaOfTheWindowsMonitor) {
  std::optional<ui::Rect> ok[2], cancel[2];
  for (const bool low : {false, true}) {
    Rig a;
    ui::driver::Driver shown{[&a](ui::Ui& u) { show(*a.app, u); }};
    shown.logic = [low](ui::InputState& in) {
      in.outer_rect = low ? ui::Rect{{0, 450}, {640, 930}} : ui::Rect{{0, 0}, {640, 480}};
      in.monitor_size = ui::Vec2{640, 800};
    };
    ASSERT_TRUE(menus::invoke_unguarded(*a.app, shown.ctx, kCommandId, json::Value(json::Object{})));
    std::vector<ui::AccessNode> nodes;
    for (int i = 0; i < 3; ++i) nodes = shown.frame().accessibility;
    for (const ui::AccessNode& n : nodes) {
      if (n.label == "OK") ok[low] = n.rect;
      if (n.label == "Cancel") cancel[low] = n.rect;
    }
    ASSERT_TRUE(ok[low] && cancel[low]) << (low ? "low" : "whole");
  }
  EXPECT_GT(ok[0]->max.y, 302.0f);
  EXPECT_LE(ok[1]->max.y, 302.0f);
  EXPECT_LE(cancel[1]->max.y, 302.0f);
  EXPECT_FLOAT_EQ(ok[0]->max.y - ok[1]->max.y, 480.0f - 302.0f) << "the same place from the bottom";
}

}  // namespace
}  // namespace brevanto::interface::vp_ui
