// The Adaptive Wide Angle workspace without a window and in headless frames: the proxy
// size, the orientation words, the premultiplied texture image, the automation verbs and
// their refusals, the overlay camera's model choice, drawing (6 points adds nothing, 6.5
// adds one, Shift at |dx| = |dy| is horizontal), right-click removal (10 points misses, a
// tie takes the first), Escape over the side panel, and the commit: one step equal to the
// engine's command with the same constraints in document pixels, and a refusal that keeps
// the workspace open with its constraints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "base/testing/outside_tool.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/notices.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/wide_angle/wide_angle_model.hpp"
#include "interface/workspaces/wide_angle/wide_angle_ui.hpp"
#include "raster/surface.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/tests/driver.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface::wide_angle_ui {
namespace {

using wideangle::Orientation;
using wideangle::WideModel;

json::Value parsed(std::string_view t) {
  auto v = json::parse(t);
  EXPECT_TRUE(v) << t;
  return v ? *v : json::Value();
}

constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::U8, true};

Surface grid(std::int32_t w, std::int32_t h) {
  Surface s(kFormat);
  for (std::int32_t y = 0; y < h; ++y) {
    const float v = (y / 6) % 2 ? 0.85f : 0.15f;
    s.fill_rect(Rect{0, y, w, y + 1}, std::array<float, 4>{v, 0.5f, 1 - v, 1});
  }
  for (std::int32_t x = 0; x < w; x += 10) s.fill_rect(Rect{x, 0, x + 2, h}, std::array<float, 4>{0, 0, 0, 1});
  return s;
}

// A workspace over a w x h document without the application.
WideAngleDialog bare(std::int64_t w, std::int64_t h) {
  OpenInputs in;
  in.source = grid(static_cast<std::int32_t>(std::min<std::int64_t>(w, 64)), static_cast<std::int32_t>(std::min<std::int64_t>(h, 64)));
  in.width = w;
  in.height = h;
  in.layer_name = "A";
  return open_dialog(std::move(in));
}

TEST(WideAngleWorkspace, ProxySize) {
  struct Case {
    std::int64_t w, h, k;
    std::uint64_t pw, ph;
  };
  for (const Case& c : {Case{800, 600, 1, 800, 600}, Case{801, 600, 2, 401, 300}, Case{600, 1601, 3, 200, 534},
                        Case{1, 1, 1, 1, 1}, Case{0, 0, 1, 0, 0}, Case{-5, 10, 1, 0, 10}}) {
    const ProxySize p = proxy_size(c.w, c.h);
    EXPECT_EQ(p.k, c.k) << c.w << "x" << c.h;
    EXPECT_EQ(p.width, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.ph) << c.w << "x" << c.h;
  }
  const WideAngleDialog d = bare(801, 600);
  EXPECT_EQ(d.proxy_w, 401u);
  EXPECT_EQ(d.proxy_h, 300u);
  EXPECT_DOUBLE_EQ(d.proxy_scale, 0.5);
  EXPECT_FALSE(d.dirty);
  EXPECT_TRUE(d.preview);
}

TEST(WideAngleWorkspace, OrientationWordsAreExact) {
  EXPECT_EQ(parse_orientation("vertical"), Orientation::Vertical);
  EXPECT_EQ(parse_orientation("horizontal"), Orientation::Horizontal);
  for (std::string_view w : {"Vertical", "HORIZONTAL", "free", "", " vertical"}) EXPECT_EQ(parse_orientation(w), Orientation::Free) << w;
}

TEST(WideAngleWorkspace, TextureImageIsPremultiplied) {
  Surface s(kFormat);
  s.fill_rect(Rect{0, 0, 1, 1}, std::array<float, 4>{1, 0.5f, 0, 0});
  s.fill_rect(Rect{1, 0, 2, 1}, std::array<float, 4>{200 / 255.0f, 1, 10 / 255.0f, 1});
  s.fill_rect(Rect{2, 0, 3, 1}, std::array<float, 4>{200 / 255.0f, 1, 10 / 255.0f, 100 / 255.0f});
  const std::vector<std::uint8_t> img = tex_image(s, 3, 1);
  // round(c x a / 255): 200 x 100 / 255 = 78.4, 255 x 100 / 255 = 100, 10 x 100 / 255 = 3.9.
  const std::vector<std::uint8_t> want{0, 0, 0, 0, 200, 255, 10, 255, 78, 100, 4, 100};
  EXPECT_EQ(img, want);
}

TEST(WideAngleWorkspace, AddAndRemoveVerbs) {
  WideAngleDialog d = bare(120, 90);
  EXPECT_EQ(d.verbs(parsed(R"({"add": {"a": [0, 0]}})")), "`add` needs a and b points");
  EXPECT_EQ(d.verbs(parsed(R"({"add": {"a": [0, 0], "b": ["x", 1]}})")), "`add` needs a and b points");
  EXPECT_EQ(d.verbs(parsed(R"({"add": [1, 2]})")), "`add` needs a and b points");
  EXPECT_TRUE(d.settings.constraints.empty());
  EXPECT_FALSE(d.dirty);
  EXPECT_EQ(d.verbs(parsed(R"({"add": {"a": [0, 0], "b": [10, 10], "orientation": "Vertical"}})")), std::nullopt);
  EXPECT_EQ(d.verbs(parsed(R"({"add": {"a": [1.5, 2, 9], "b": [30, 40], "orientation": "vertical"}})")), std::nullopt);
  ASSERT_EQ(d.settings.constraints.size(), 2u);
  EXPECT_EQ(d.settings.constraints[0].orientation, Orientation::Free);
  EXPECT_EQ(d.settings.constraints[1].orientation, Orientation::Vertical);
  EXPECT_EQ(d.settings.constraints[1].a, (Point{1.5, 2}));
  EXPECT_TRUE(d.dirty);
  d.dirty = false;
  for (std::string_view bad : {R"({"remove": 5})", R"({"remove": -1})", R"({"remove": 1.5})", R"({"remove": "0"})", R"({"remove": 2})"}) {
    EXPECT_EQ(d.verbs(parsed(bad)), std::nullopt);
    EXPECT_EQ(d.settings.constraints.size(), 2u) << bad;
    EXPECT_FALSE(d.dirty) << bad;
  }
  EXPECT_EQ(d.verbs(parsed(R"({"remove": 0})")), std::nullopt);
  ASSERT_EQ(d.settings.constraints.size(), 1u);
  EXPECT_EQ(d.settings.constraints[0].orientation, Orientation::Vertical);
  EXPECT_TRUE(d.dirty);
}

TEST(WideAngleWorkspace, SetVerb) {
  WideAngleDialog d = bare(120, 90);
  ASSERT_EQ(d.verbs(parsed(R"({"add": {"a": [0, 0], "b": [10, 10]}, "set": {"scale": 120}})")), std::nullopt);
  ASSERT_EQ(d.verbs(parsed(R"({"set": {"model": "fisheye"}})")), std::nullopt);
  EXPECT_EQ(d.settings.model, WideModel::Fisheye);
  EXPECT_EQ(d.settings.scale, 120);
  EXPECT_EQ(d.settings.constraints.size(), 1u);
  const wideangle::WideAngle before = d.settings;
  const auto bad = d.verbs(parsed(R"({"set": {"model": "wide"}})"));
  ASSERT_TRUE(bad.has_value());
  EXPECT_TRUE(bad->starts_with("bad Adaptive Wide Angle settings: ")) << *bad;
  EXPECT_EQ(d.settings, before);
  // What "set" changed stays when "add" then fails.
  d.dirty = false;
  EXPECT_EQ(d.verbs(parsed(R"({"set": {"focalLength": 15}, "add": {"b": [1, 1]}})")), "`add` needs a and b points");
  EXPECT_EQ(d.settings.focal_length, 15);
  EXPECT_TRUE(d.dirty);
  ASSERT_EQ(d.verbs(parsed(R"({"set": {"constraints": []}})")), std::nullopt);
  EXPECT_TRUE(d.settings.constraints.empty());
  EXPECT_EQ(d.settings.model, WideModel::Fisheye);
}

TEST(WideAngleWorkspace, OverlayCameraModel) {
  struct Case {
    std::int64_t w, h;
    WideModel model;
    double focal, crop;
    WideModel want;
    double n;  // the 35 mm equivalent focal length used
  };
  for (const Case& c : {Case{200, 100, WideModel::Auto, 0, 1, WideModel::FullSpherical, 24},
                        Case{201, 100, WideModel::Auto, 0, 1, WideModel::FullSpherical, 24},
                        Case{203, 100, WideModel::Auto, 0, 1, WideModel::Perspective, 24},
                        Case{150, 100, WideModel::Auto, 16, 1, WideModel::Fisheye, 16},
                        Case{150, 100, WideModel::Auto, 17, 1, WideModel::Perspective, 17},
                        Case{150, 100, WideModel::Auto, 8, 2, WideModel::Fisheye, 16},
                        Case{150, 100, WideModel::Fisheye, 0, 1, WideModel::Fisheye, 12},
                        Case{150, 100, WideModel::Perspective, -3, 1, WideModel::Perspective, 24},
                        Case{150, 100, WideModel::FullSpherical, 10, 0.01, WideModel::FullSpherical, 1}}) {
    WideAngleDialog d = bare(c.w, c.h);
    d.settings.model = c.model;
    d.settings.focal_length = c.focal;
    d.settings.crop_factor = c.crop;
    const wideangle::Camera cam = d.overlay_camera();
    EXPECT_EQ(cam.model, c.want) << c.w << "x" << c.h << " " << c.focal;
    EXPECT_NEAR(cam.f, c.n / 36 * double(std::max(c.w, c.h)), 1e-9) << c.w << "x" << c.h << " " << c.focal;
    EXPECT_DOUBLE_EQ(cam.cx, double(c.w) / 2);
    EXPECT_DOUBLE_EQ(cam.cy, double(c.h) / 2);
  }
}

TEST(WideAngleWorkspace, DrawnLinesNeedMoreThanSixPoints) {
  // A 1000 x 500 document: k = 2, proxy_scale 0.5; at s = 2 one document pixel is one point.
  WideAngleDialog d = bare(1000, 500);
  ASSERT_DOUBLE_EQ(d.proxy_scale, 0.5);
  d.drag = Drag{{100, 100}, {106, 100}};
  EXPECT_FALSE(d.end_drag(2, false));
  EXPECT_TRUE(d.settings.constraints.empty());
  EXPECT_FALSE(d.drag.has_value());
  d.drag = Drag{{100, 100}, {106.5, 100}};
  EXPECT_TRUE(d.end_drag(2, false));
  ASSERT_EQ(d.settings.constraints.size(), 1u);
  EXPECT_EQ(d.settings.constraints[0].orientation, Orientation::Free);
  EXPECT_EQ(d.settings.constraints[0].b, (Point{106.5, 100}));
  struct Case {
    Point end;
    Orientation want;
  };
  for (const Case& c : {Case{{150, 150}, Orientation::Horizontal}, Case{{50, 150}, Orientation::Horizontal},
                        Case{{110, 150}, Orientation::Vertical}, Case{{150, 110}, Orientation::Horizontal}}) {
    d.drag = Drag{{100, 100}, c.end};
    ASSERT_TRUE(d.end_drag(2, true));
    EXPECT_EQ(d.settings.constraints.back().orientation, c.want) << c.end.x << "," << c.end.y;
  }
  EXPECT_FALSE(d.end_drag(2, true));  // idle: nothing to end
}

TEST(WideAngleWorkspace, RightClickRemovesTheNearestCurve) {
  WideAngleDialog d = bare(1000, 500);
  // Two equal horizontal lines through the centre row: the same curve, a tie.
  d.settings.model = WideModel::Perspective;
  d.settings.constraints = {{{300, 250}, {700, 250}, Orientation::Free}, {{300, 250}, {700, 250}, Orientation::Vertical}};
  d.dirty = false;
  // At s = 2 a document pixel is one point: 10 points off the line misses.
  EXPECT_EQ(d.remove_near({500, 260}, 2), std::nullopt);
  EXPECT_EQ(d.settings.constraints.size(), 2u);
  EXPECT_FALSE(d.dirty);
  EXPECT_EQ(d.remove_near({500, 259}, 2), std::optional<std::size_t>(0));
  ASSERT_EQ(d.settings.constraints.size(), 1u);
  EXPECT_EQ(d.settings.constraints[0].orientation, Orientation::Vertical);
  EXPECT_TRUE(d.dirty);
}

TEST(WideAngleWorkspace, ParamsInProxyAndDocumentPixels) {
  WideAngleDialog d = bare(1600, 800);  // k = 2
  d.settings.constraints = {{{400, 100}, {1200, 300}, Orientation::Horizontal}};
  const wideangle::WideAngle p = d.proxy_params();
  EXPECT_EQ(p.constraints[0].a, (Point{200, 50}));
  EXPECT_EQ(p.constraints[0].b, (Point{600, 150}));
  EXPECT_EQ(p.constraints[0].orientation, Orientation::Horizontal);
  d.layer = LayerId{77};
  const json::Value c = d.commit_params();
  EXPECT_EQ(json::write_compact(c),
            R"({"constraints":[{"a":[400.0,100.0],"b":[1200.0,300.0],"orientation":"horizontal"}],"cropFactor":1.0,)"
            R"("focalLength":0.0,"layer":77,"model":"auto","scale":100.0})");
}

TEST(WideAngleWorkspace, BackgroundRenderReplacesThePreviewWhenDone) {
  WideAngleDialog d = bare(120, 90);
  const Surface before = d.corrected;
  std::vector<std::function<void()>> bodies;
  const StartThread held = [&](std::function<void()> body) {
    bodies.push_back(std::move(body));
    return true;
  };
  d.settings.model = WideModel::Fisheye;
  d.settings.constraints = {{{10, 20}, {110, 25}, Orientation::Horizontal}};
  d.dirty = true;
  d.start_render(held);
  EXPECT_FALSE(d.dirty);
  EXPECT_TRUE(d.solving());
  EXPECT_FALSE(d.poll_render()) << "nothing yet";
  EXPECT_TRUE(d.overlay_for.constraints.empty()) << "the preview shown is still the older one";
  // A newer change stops the running render: its body ends without an answer.
  d.settings.constraints.push_back({{60, 5}, {62, 85}, Orientation::Vertical});
  d.start_render(held);
  ASSERT_EQ(bodies.size(), 2u);
  bodies[0]();
  EXPECT_FALSE(d.poll_render());
  EXPECT_TRUE(d.solving());
  bodies[1]();
  EXPECT_TRUE(d.poll_render());
  EXPECT_FALSE(d.solving());
  EXPECT_EQ(d.overlay_for, d.settings);
  EXPECT_TRUE(d.out_changed);
  // The same preview as one rendered here.
  WideAngleDialog here = bare(120, 90);
  here.settings = d.settings;
  here.render();
  const Rect r{0, 0, 120, 90};
  EXPECT_EQ(d.corrected.read_region(r), here.corrected.read_region(r));
  EXPECT_NE(d.corrected.read_region(r), before.read_region(r));
  EXPECT_EQ(d.residual, here.residual);
  // No thread: it renders at once.
  d.settings.scale = 90;
  d.dirty = true;
  d.start_render([](std::function<void()>) { return false; });
  EXPECT_FALSE(d.solving());
  EXPECT_FALSE(d.dirty);
  EXPECT_EQ(d.overlay_for, d.settings);
}

// ---- In the application -------------------------------------------------------------------

struct AppRig {
  std::unique_ptr<BrevantoApp> app;
  // The notices are drawn before the workspace, as in the program's frame.
  bool with_notices = false;
  ui::driver::Driver drive{[this](ui::Ui& ui) {
    if (with_notices) notices::show(*app, ui);
    show(*app, ui);
  }};
  explicit AppRig(std::uint32_t w = 120, std::uint32_t h = 90, bool group_active = false) {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document d = Document::create("doc", w, h, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("A", kFormat);
    l.content.get<Surface>() = grid(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    LayerId id = l.id;
    d.layers.push_back(std::move(l));
    if (group_active) {
      Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
      id = g.id;
      d.layers.push_back(std::move(g));
    }
    (void)app->session->add_document(std::move(d));
    app->session->active_state()->active_layer = id;
    drive.logic = [this](ui::InputState&) { (void)distort_ui::keys(*app, drive.ctx); };
  }
  std::optional<CommandResult> menu(std::string_view params) {
    return distort_ui::menu(*app, kWideAngleId, parsed(params), &drive.ctx);
  }
  WideAngleDialog& d() { return *app->distort.wide_angle; }
  const Layer& layer() const { return app->session->active_state()->doc->layers.front(); }
  std::size_t steps() const { return app->session->active_state()->history.undo_.size(); }
  // The image rectangle of the window on the driver's 640 x 480 screen.
  ui::Rect image() {
    const ui::Rect well{{16, 46}, {640 - 316, 480 - 64}};
    const float s = std::min(well.width() / float(d().proxy_w), well.height() / float(d().proxy_h));
    const float w = float(d().proxy_w) * s, h = float(d().proxy_h) * s;
    const ui::Vec2 c{well.min.x + (well.width() - w) / 2, well.min.y + (well.height() - h) / 2};
    return {c, {c.x + w, c.y + h}};
  }
  std::optional<ui::Rect> button(std::string_view label) {
    for (const ui::AccessNode& n : drive.frame().accessibility)
      if (n.role == ui::Role::Button && n.label == label) return n.rect;
    return std::nullopt;
  }
};

TEST(WideAngleWorkspace, OpeningDescribingAndAutomation) {
  AppRig a;
  // Parameters without "ui" are the engine's.
  EXPECT_FALSE(a.menu(R"({"model": "fisheye"})").has_value());
  EXPECT_FALSE(a.app->distort.wide_angle.has_value());
  const auto r = a.menu(R"({"ui": {}})");
  ASSERT_TRUE(r && *r) << (r ? r->error() : "not routed");
  const json::Value& desc = **r;
  EXPECT_EQ(json::write_compact(*desc.find("proxy")), "[120,90]");
  EXPECT_EQ(json::write_compact(*desc.find("params")),
            R"({"constraints":[],"cropFactor":1.0,"focalLength":0.0,"model":"auto","scale":100.0})");
  EXPECT_EQ(desc.find("layer")->if_number()->as_u64(), a.layer().id.value);
  EXPECT_EQ(*desc.find("preview")->if_bool(), true);
  EXPECT_EQ(a.d().title, "A");
  const auto c = a.menu(R"({"ui": {"add": {"a": [10, 45], "b": [110, 45]}, "cancel": true, "commit": true}})");
  ASSERT_TRUE(c && *c);
  EXPECT_EQ(json::write_compact(**c), R"({"cancelled":true})");
  EXPECT_FALSE(a.app->distort.wide_angle.has_value());
  EXPECT_EQ(a.steps(), 0u);
  const CommandResult none = commit(*a.app, &a.drive.ctx);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Adaptive Wide Angle isn't open");
}

TEST(WideAngleWorkspace, RefusalsOfOpening) {
  AppRig a(120, 90, true);
  const auto r = a.menu("{}");
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(*r);
  // The command's enable test answers first, unchanged.
  EXPECT_EQ(r->error(), "filters need a pixel layer (active layer is a Group layer)");
  EXPECT_FALSE(a.app->distort.wide_angle.has_value());
}

TEST(WideAngleWorkspace, CommitEqualsTheEngineCommand) {
  AppRig a(300, 200);
  AppRig b(300, 200);
  const std::string add = R"({"a": [20, 30], "b": [280, 40], "orientation": "horizontal"})";
  ASSERT_TRUE(a.menu("{}").value());
  ASSERT_TRUE(a.menu(R"({"ui": {"add": )" + add + "}}").value());
  const CommandResult done = a.menu(R"({"ui": {"commit": true}})").value();
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(a.app->distort.wide_angle.has_value());
  EXPECT_EQ(a.steps(), 1u);
  const CommandResult direct = b.app->run(kWideAngleId, parsed(R"({"constraints": [)" + add + "]}"));
  ASSERT_TRUE(direct) << direct.error();
  const Rect r{0, 0, 300, 200};
  EXPECT_EQ(a.layer().surface()->read_region(r), b.layer().surface()->read_region(r));
  EXPECT_NE(a.layer().surface()->read_region(r), grid(300, 200).read_region(r));
}

TEST(WideAngleWorkspace, RefusedCommitKeepsTheWorkspace) {
  AppRig a;
  ASSERT_TRUE(a.menu(R"({"ui": {"add": {"a": [10, 45], "b": [110, 50]}}})").value());
  a.d().layer = LayerId{999999};  // the layer went away
  const CommandResult r = a.menu(R"({"ui": {"commit": true}})").value();
  ASSERT_FALSE(r);
  ASSERT_TRUE(a.app->distort.wide_angle.has_value());
  EXPECT_EQ(a.d().settings.constraints.size(), 1u);
  EXPECT_TRUE(a.app->ui.status_is_error);
  EXPECT_EQ(a.app->ui.status, r.error());
  EXPECT_EQ(a.steps(), 0u);
}

TEST(WideAngleWorkspace, ARefusedOkIsShownAsANoticeAboveTheWorkspace) {
  AppRig a;
  a.with_notices = true;
  ASSERT_TRUE(a.menu("{}").value());
  a.drive.frame();
  a.d().layer = LayerId{999999};  // the layer went away
  const std::optional<ui::Rect> ok = a.button("OK");
  ASSERT_TRUE(ok.has_value());
  a.drive.frame(ui::driver::click_at(ok->center()));
  a.drive.frame();
  a.drive.frame();
  ASSERT_TRUE(a.app->distort.wide_angle.has_value());
  ASSERT_EQ(a.app->ui.notices.size(), 1u);
  EXPECT_EQ(a.app->ui.notices[0].level, 1);
  EXPECT_EQ(a.app->ui.notices[0].title, a.app->ui.status);
  EXPECT_NE(a.app->ui.status.find("999999"), std::string::npos) << a.app->ui.status;
  // The card in the bottom right corner lies in front of the workspace, which covers the
  // rest of the window.
  const std::optional<ui::LayerId> card = a.drive.ctx.layer_at({600, 430});
  const std::optional<ui::LayerId> workspace = a.drive.ctx.layer_at({100, 100});
  ASSERT_TRUE(card.has_value());
  ASSERT_TRUE(workspace.has_value());
  EXPECT_NE(card->id, workspace->id);
}

TEST(WideAngleWorkspace, WindowDrawsDeletesAndCommits) {
  AppRig a;
  ASSERT_TRUE(a.menu("{}").value());
  a.drive.frame();
  const ui::Rect img = a.image();
  const ui::Vec2 p0{img.min.x + img.width() * 0.2f, img.min.y + img.height() * 0.5f};
  const ui::Vec2 p1{img.min.x + img.width() * 0.8f, img.min.y + img.height() * 0.5f};
  // A drag with Shift ends as a horizontal constraint.
  a.drive.frame({ui::driver::move_to(p0), ui::driver::press(p0)});
  a.drive.frame({ui::driver::move_to({p0.x + 20, p0.y})});
  EXPECT_TRUE(a.d().drag.has_value());
  a.drive.frame({ui::driver::move_to(p1)});
  ui::event::PointerButtonEv up{p1, ui::PointerButton::Primary, false, ui::Modifiers{.shift = true}};
  ui::Modifiers shift{};
  shift.shift = true;
  a.drive.frame({ui::driver::key_down(ui::Key::ShiftLeft, shift), ui::Event(up)});
  a.drive.frame();
  ASSERT_EQ(a.d().settings.constraints.size(), 1u);
  EXPECT_FALSE(a.d().drag.has_value());
  const wideangle::Constraint& c = a.d().settings.constraints[0];
  EXPECT_NEAR(c.a.x, 24, 0.5);
  EXPECT_NEAR(c.b.x, 96, 0.5);
  EXPECT_NEAR(c.a.y, 45, 0.5);
  EXPECT_FALSE(a.d().dirty);  // rendered by the frame after
  // A tiny drag adds nothing.
  a.drive.frame({ui::driver::key_up(ui::Key::ShiftLeft)});
  a.drive.frame({ui::driver::move_to(p0), ui::driver::press(p0)});
  a.drive.frame({ui::driver::move_to({p0.x + 5, p0.y})});
  a.drive.frame({ui::driver::release({p0.x + 5, p0.y})});
  EXPECT_EQ(a.d().settings.constraints.size(), 1u);
  // A right click far from the curve keeps it; one on it deletes it.
  const ui::Vec2 far{img.min.x + 5, img.min.y + 5};
  a.drive.frame({ui::driver::move_to(far), ui::driver::press(far, ui::PointerButton::Secondary)});
  a.drive.frame({ui::driver::release(far, ui::PointerButton::Secondary)});
  EXPECT_EQ(a.d().settings.constraints.size(), 1u);
  ASSERT_TRUE(a.menu(R"({"ui": {"set": {"model": "perspective"}}})").value());
  a.drive.frame();
  const ui::Vec2 on{(p0.x + p1.x) / 2, p0.y + 2};
  a.drive.frame({ui::driver::move_to(on), ui::driver::press(on, ui::PointerButton::Secondary)});
  a.drive.frame({ui::driver::release(on, ui::PointerButton::Secondary)});
  EXPECT_TRUE(a.d().settings.constraints.empty());
  // Redraw one and press OK.
  ASSERT_TRUE(a.menu(R"({"ui": {"add": {"a": [10, 40], "b": [110, 50]}}})").value());
  const std::optional<ui::Rect> ok = a.button("OK");
  ASSERT_TRUE(ok.has_value());
  const std::shared_ptr<const Document> before = a.app->session->active_state()->doc;
  a.drive.frame(ui::driver::click_at(ok->center()));
  a.drive.frame();
  EXPECT_FALSE(a.app->distort.wide_angle.has_value());
  // One step when the correction moved pixels; none when it left every pixel in place.
  EXPECT_EQ(a.steps(), a.app->session->active_state()->doc == before ? 0u : 1u);
}

TEST(WideAngleWorkspace, ADrawnLineCountsAtOnceWhileItsPreviewIsSolved) {
  AppRig a(300, 200);
  a.app->background_jobs = true;
  ASSERT_TRUE(a.menu("{}").value());
  a.drive.frame();
  const ui::Rect img = a.image();
  const ui::Vec2 p0{img.min.x + img.width() * 0.2f, img.min.y + img.height() * 0.3f};
  const ui::Vec2 p1{img.min.x + img.width() * 0.8f, img.min.y + img.height() * 0.35f};
  a.drive.frame({ui::driver::move_to(p0), ui::driver::press(p0)});
  a.drive.frame({ui::driver::move_to({p0.x + 20, p0.y})});
  a.drive.frame({ui::driver::move_to(p1)});
  a.drive.frame({ui::driver::release(p1)});
  const auto shows = [&](const ui::FullOutput& out, std::string_view text) {
    for (const ui::AccessNode& n : out.accessibility)
      if (n.label == text) return true;
    return false;
  };
  // The frame after the release: the line is counted and its preview is being solved.
  const ui::FullOutput next = a.drive.frame();
  ASSERT_EQ(a.d().settings.constraints.size(), 1u);
  EXPECT_TRUE(shows(next, "Constraints (1)"));
  EXPECT_TRUE(shows(next, "Solving\xE2\x80\xA6"));
  // The frames go on until the solved preview arrives, which then holds the line.
  const auto start = std::chrono::steady_clock::now();
  while (a.d().solving() && std::chrono::steady_clock::now() - start < std::chrono::minutes(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    a.drive.frame();
  }
  ASSERT_FALSE(a.d().solving());
  EXPECT_EQ(a.d().overlay_for, a.d().settings);
  EXPECT_FALSE(shows(a.drive.frame(), "Solving\xE2\x80\xA6"));
  // The preview equals one rendered in place.
  OpenInputs in;
  in.source = grid(300, 200);
  in.width = 300;
  in.height = 200;
  in.settings = a.d().settings;
  const WideAngleDialog here = open_dialog(std::move(in));
  const Rect r{0, 0, 300, 200};
  EXPECT_EQ(a.d().corrected.read_region(r), here.corrected.read_region(r));
  // OK commits one step while nothing is being solved.
  const std::optional<ui::Rect> ok = a.button("OK");
  ASSERT_TRUE(ok.has_value());
  const std::shared_ptr<const Document> before = a.app->session->active_state()->doc;
  a.drive.frame(ui::driver::click_at(ok->center()));
  a.drive.frame();
  EXPECT_FALSE(a.app->distort.wide_angle.has_value());
  // One step when the correction moved pixels; none when it left every pixel in place.
  EXPECT_EQ(a.steps(), a.app->session->active_state()->doc == before ? 0u : 1u);
}

// The preview of a layer transparent but for a band, drawn in headless frames with the
// pixels read back: below the band (the constraint is drawn above it) the checkerboard
// shows as one board of 8-point squares laid from the image's corner, no pixel of it out of
// phase, through the corrected preview and the source, over zero-alpha pixels that hold a
// colour too, at three proxy scales.
TEST(WideAngleWorkspace, PreviewOfATransparentLayerShowsOneContinuousCheckerboard) {
  auto made = shared_gpu::runner();
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU context";
  std::unique_ptr<ui::FrameRunner> runner = std::move(*made);
  struct Size {
    std::int32_t w, h;
  };
  for (const Size size : {Size{120, 90}, Size{801, 600}, Size{1500, 380}}) {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  const std::int32_t W = size.w, H = size.h;
  Document doc = Document::create("doc", W, H, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("A", kFormat);
  l.content.get<Surface>().fill_rect(Rect{0, H * 4 / 9, W, H * 5 / 9}, std::array<float, 4>{0.8f, 0.1f, 0.1f, 1.0f});
  l.content.get<Surface>().fill_rect(Rect{0, H * 3 / 4, W, H}, std::array<float, 4>{0.1f, 0.1f, 0.8f, 0.0f});
  const LayerId id = l.id;
  doc.layers.push_back(std::move(l));
  (void)app->session->add_document(std::move(doc));
  app->session->active_state()->active_layer = id;
  ui::Context& ctx = runner->ctx();
  const std::string add = R"({"ui": {"add": {"a": [)" + std::to_string(W / 12) + ", " + std::to_string(H / 5) +
                          "], \"b\": [" + std::to_string(W * 11 / 12) + ", " + std::to_string(H / 3) + "]}}}";
  ASSERT_TRUE(distort_ui::menu(*app, kWideAngleId, parsed(add), &ctx).value());
  const auto draw = [&](ui::Ui& u) { show(*app, u); };
  for (const bool preview : {true, false}) {
    app->distort.wide_angle->preview = preview;
    (void)runner->frames(3, draw);
    const WideAngleDialog& w = *app->distort.wide_angle;
    const std::vector<std::uint8_t> px = runner->read_pixels().value();
    // The image rectangle in the well, as the window lays it out on the 640 x 480 screen.
    const ui::Rect well{{16, 46}, {640 - 316, 480 - 64}};
    const float s = std::min(well.width() / float(w.proxy_w), well.height() / float(w.proxy_h));
    const float iw = float(w.proxy_w) * s, ih = float(w.proxy_h) * s;
    const ui::Vec2 c{well.min.x + (well.width() - iw) / 2, well.min.y + (well.height() - ih) / 2};
    // Pixel centres below the band, away from the squares' edges: the expected square
    // colour, the other one (out of phase), or anything else (the layer, the line).
    std::size_t judged = 0, right = 0, wrong = 0;
    std::string first;
    for (int y = int(std::ceil(c.y)) + 1; y + 1 < int(c.y + ih); ++y) {
      const double fy = (y + 0.5 - c.y) / 8.0;
      if (std::fabs(fy - std::round(fy)) * 8.0 < 1.0) continue;
      // Below the band (in the source, clear of its blurred edge).
      if ((y + 0.5 - c.y) / s < (H * 5 / 9) * w.proxy_scale + (preview ? 0.0 : 2.0)) continue;
      for (int x = int(std::ceil(c.x)) + 1; x + 1 < int(c.x + iw); ++x) {
        const double fx = (x + 0.5 - c.x) / 8.0;
        if (std::fabs(fx - std::round(fx)) * 8.0 < 1.0) continue;
        const bool dark = (static_cast<int>(std::floor(fx)) + static_cast<int>(std::floor(fy))) % 2 == 1;
        const std::uint8_t* p = &px[(std::size_t(y) * 640 + std::size_t(x)) * 4];
        const auto is = [&](const ui::Color32& k) {
          return std::abs(int(p[0]) - int(k.r)) <= 1 && std::abs(int(p[1]) - int(k.g)) <= 1 &&
                 std::abs(int(p[2]) - int(k.b)) <= 1;
        };
        ++judged;
        if (is(dark ? widgets::checker_dark : widgets::checker_light)) {
          ++right;
        } else if (is(dark ? widgets::checker_light : widgets::checker_dark) && wrong++ == 0) {
          first = std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    EXPECT_GT(judged, 2000u) << W << " x " << H;
    // None of it out of phase; in the source all of it is bare board (the corrected
    // preview bends the band into part of it).
    if (preview) EXPECT_GT(right, judged / 3) << W << " x " << H;
    else EXPECT_EQ(right, judged) << W << " x " << H;
    EXPECT_EQ(wrong, 0u) << W << " x " << H << " preview " << preview << ", first at " << first;
  }
  }
}

TEST(WideAngleWorkspace, EscapeOverTheSidePanelCancels) {
  AppRig a;
  ASSERT_TRUE(a.menu(R"({"ui": {"add": {"a": [10, 40], "b": [110, 50]}}})").value());
  a.drive.frame({ui::driver::move_to({560, 200})});
  a.drive.frame({ui::driver::key_down(ui::Key::Escape)});
  EXPECT_FALSE(a.app->distort.wide_angle.has_value());
  EXPECT_EQ(a.steps(), 0u);
}

TEST(WideAngleWorkspace, CancelButtonCloses) {
  AppRig a;
  ASSERT_TRUE(a.menu("{}").value());
  const std::optional<ui::Rect> cancel = a.button("Cancel");
  ASSERT_TRUE(cancel.has_value());
  a.drive.frame(ui::driver::click_at(cancel->center()));
  a.drive.frame();
  EXPECT_FALSE(a.app->distort.wide_angle.has_value());
  EXPECT_EQ(a.steps(), 0u);
}

}  // namespace
}  // namespace brevanto::interface::wide_angle_ui
