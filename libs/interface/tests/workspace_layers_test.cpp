// The full-window workspaces over the floating windows, in headless frames through the real
// drawing pass: with the Timeline window open, the Adaptive Wide Angle, Liquify and Filter
// Gallery workspaces lie above it, the pointer over the Timeline's place reaches the
// workspace (a line dragged there becomes a constraint), the workspace's buttons answer, and
// a list opened inside a workspace lies above the workspace.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/panels/timeline/timeline_ui.hpp"
#include "interface/workspaces/gallery/commands.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/liquify/liquify_ui.hpp"
#include "interface/workspaces/wide_angle/wide_angle_ui.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace workspace_layers_test {

constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::U8, true};

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::shared_ptr<RawInputHook> hook;
  std::vector<ui::AccessNode> nodes;
  double time = 1.0;

  Rig() {
    Seams seams;
    install_basic_chrome(seams);
    timeline_ui::install(seams);
    gallery_ui::install(seams);
    liquify_ui::install(seams);
    wide_angle_ui::install(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    app->background_jobs = false;
    hook = std::make_shared<RawInputHook>(*app);
    ctx.add_plugin(hook);
    Document d = Document::create("doc", 300, 200, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("A", kFormat);
    Surface s(kFormat);
    for (std::int32_t y = 0; y < 200; y += 10)
      s.fill_rect(Rect{0, y, 300, y + 5}, std::array<float, 4>{0.8f, 0.4f, 0.2f, 1});
    l.content.get<Surface>() = std::move(s);
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    (void)app->session->add_document(std::move(d));
    app->session->active_state()->active_layer = id;
  }
  ui::FullOutput frame(std::vector<ui::Event> events = {}) {
    time += 1.0 / 60.0;
    ui::RawInput raw;
    raw.time = time;
    raw.screen_size = {1280, 900};
    raw.events = std::move(events);
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    ui::FullOutput out = ctx.end_pass();
    nodes = out.accessibility;
    return out;
  }
  void settle() {
    for (int i = 0; i < 4; ++i) frame();
  }
  std::optional<ui::AccessNode> node(std::string_view label, ui::Role role) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label && n.role == role) return n;
    return std::nullopt;
  }
  std::optional<CommandResult> menu(std::string_view id, std::string_view params) {
    auto v = json::parse(params);
    EXPECT_TRUE(v) << params;
    return distort_ui::menu(*app, id, v ? *v : json::Value(), &ctx);
  }
  void click(ui::Vec2 at) {
    frame({ui::driver::move_to(at)});
    frame({ui::driver::press(at)});
    frame({ui::driver::release(at)});
    settle();
  }
  std::size_t steps() const { return app->session->active_state()->history.undo_.size(); }
  // The workspace opened and cancelled once, then the Timeline window opened and clicked
  // (it is then the newest and the last raised of the windows), then the workspace opened
  // again. The Timeline's title label.
  std::optional<ui::AccessNode> reopen_over_timeline(std::string_view id, const std::function<void()>& cancel) {
    const auto first = menu(id, "{}");
    EXPECT_TRUE(first && *first) << (first ? first->error() : "not routed");
    settle();
    cancel();
    settle();
    app->ui.timeline_open = true;
    settle();
    std::optional<ui::AccessNode> title = node("Timeline", ui::Role::Label);
    EXPECT_TRUE(title.has_value()) << "the Timeline window is drawn";
    if (!title) return std::nullopt;
    click(title->rect.center());
    const std::optional<ui::LayerId> before = ctx.layer_at(title->rect.center());
    EXPECT_TRUE(before.has_value() && before->id == ui::Id::from_salt("timeline-window"));
    const auto again = menu(id, "{}");
    EXPECT_TRUE(again && *again) << (again ? again->error() : "not routed");
    settle();
    return title;
  }
};

struct Workspace {
  std::string_view id;
  std::function<bool(const BrevantoApp&)> open;
  std::function<void(BrevantoApp&, ui::Context&)> cancel;
};

const Workspace kWorkspaces[] = {
    {"filter.adaptiveWideAngle", [](const BrevantoApp& a) { return a.distort.wide_angle.has_value(); },
     [](BrevantoApp& a, ui::Context& c) { wide_angle_ui::cancel(a, &c); }},
    {"filter.liquify", [](const BrevantoApp& a) { return a.distort.liquify.has_value(); },
     [](BrevantoApp& a, ui::Context& c) { liquify_ui::cancel(a, &c); }},
    {"filter.filterGallery", [](const BrevantoApp& a) { return a.distort.gallery.has_value(); },
     [](BrevantoApp& a, ui::Context&) { a.distort.gallery.reset(); }},
};

// The workspaces reach their slots of the application's Distort record through the
// declarations they share, each its own member (a crossed wire would open one workspace in
// another's slot).
TEST(WorkspaceLayers, EachWorkspaceSlotIsItsOwnMemberOfTheDistortRecord) {
  const std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  const BrevantoApp& a = *app;
  EXPECT_EQ(&distort_ui::liquify_slot(a), &app->distort.liquify);
  EXPECT_EQ(&distort_ui::perspective_slot(a), &app->distort.perspective);
  EXPECT_EQ(&distort_ui::puppet_slot(a), &app->distort.puppet);
  EXPECT_EQ(&distort_ui::wide_angle_slot(a), &app->distort.wide_angle);
  EXPECT_EQ(&distort_ui::texture_counter(a), &app->distort.texture_counter);
}

TEST(WorkspaceLayers, WorkspacesLieAboveTheTimelineAndTakeThePointer) {
  for (const Workspace& w : kWorkspaces) {
    SCOPED_TRACE(std::string(w.id));
    Rig r;
    const std::optional<ui::AccessNode> title = r.reopen_over_timeline(w.id, [&] { w.cancel(*r.app, r.ctx); });
    ASSERT_TRUE(title.has_value());
    const ui::Vec2 over = title->rect.center();
    ASSERT_TRUE(w.open(*r.app));
    EXPECT_TRUE(r.node("Timeline", ui::Role::Label).has_value()) << "the Timeline stays open below";
    const std::optional<ui::LayerId> top = r.ctx.layer_at(over);
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->order, ui::Order::Modal);
    EXPECT_NE(top->id, ui::Id::from_salt("timeline-window"));
    // The topmost window of all is the workspace's.
    const std::vector<ui::LayerId> order = r.ctx.layer_order();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), *top);
    // Its Cancel button answers.
    const std::optional<ui::AccessNode> cancel = r.node("Cancel", ui::Role::Button);
    ASSERT_TRUE(cancel.has_value());
    r.click(cancel->rect.center());
    EXPECT_FALSE(w.open(*r.app));
    EXPECT_EQ(r.steps(), 0u);
  }
}

TEST(WorkspaceLayers, ALineDrawnWhereTheTimelineLiesIsAConstraint) {
  Rig r;
  const std::optional<ui::AccessNode> title =
      r.reopen_over_timeline("filter.adaptiveWideAngle", [&] { wide_angle_ui::cancel(*r.app, &r.ctx); });
  ASSERT_TRUE(title.has_value());
  ASSERT_TRUE(r.app->distort.wide_angle.has_value());
  // From the Timeline's title 200 points to the left: inside the workspace's image.
  const ui::Vec2 a = title->rect.center(), b{a.x - 200, a.y + 10};
  r.frame({ui::driver::move_to(a)});
  r.frame({ui::driver::press(a)});
  for (int i = 1; i <= 8; ++i) r.frame({ui::driver::move_to({a.x + (b.x - a.x) * float(i) / 8, a.y + (b.y - a.y) * float(i) / 8})});
  r.frame({ui::driver::release(b)});
  r.settle();
  ASSERT_TRUE(r.app->distort.wide_angle.has_value());
  EXPECT_EQ(r.app->distort.wide_angle->settings.constraints.size(), 1u);
  const std::optional<ui::AccessNode> ok = r.node("OK", ui::Role::Button);
  ASSERT_TRUE(ok.has_value());
  const std::shared_ptr<const Document> before = r.app->session->active_state()->doc;
  r.click(ok->rect.center());
  EXPECT_FALSE(r.app->distort.wide_angle.has_value());
  // One step when the correction moved pixels; none when it left every pixel in place.
  EXPECT_EQ(r.steps(), r.app->session->active_state()->doc == before ? 0u : 1u);
}

TEST(WorkspaceLayers, AListOpenedInAWorkspaceLiesAboveIt) {
  Rig r;
  ASSERT_TRUE(r.menu("filter.adaptiveWideAngle", "{}").value());
  r.settle();
  // The model list of the side panel.
  std::optional<ui::AccessNode> model;
  for (const ui::AccessNode& n : r.nodes)
    if (n.label == "Auto") model = n;
  ASSERT_TRUE(model.has_value());
  r.click(model->rect.center());
  // The open list and where its rows are (what the list logs for the end-to-end tests).
  const ImGuiContext& g = *r.ctx.imgui();
  ASSERT_EQ(g.OpenPopupStack.Size, 1) << "the list is open";
  const ImGuiWindow* list = g.OpenPopupStack[0].Window;
  ASSERT_NE(list, nullptr);
  const std::string* placed = r.ctx.memory().get_temp<std::string>(ui::Id{list->ID}.with("dropdown-rows-logged"));
  ASSERT_NE(placed, nullptr);
  const std::size_t at = placed->find("[Fisheye ");
  ASSERT_NE(at, std::string::npos) << *placed;
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(placed->c_str() + at + 9, "%d,%d %dx%d", &x, &y, &w, &h), 4) << *placed;
  struct Row {
    ui::Rect rect;
  };
  const std::optional<Row> row = Row{{{float(x), float(y)}, {float(x + w), float(y + h)}}};
  const std::optional<ui::LayerId> top = r.ctx.layer_at(row->rect.center());
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->order, ui::Order::Modal);
  r.click(row->rect.center());
  ASSERT_TRUE(r.app->distort.wide_angle.has_value());
  EXPECT_EQ(r.app->distort.wide_angle->settings.model, wideangle::WideModel::Fisheye);
}

}  // namespace workspace_layers_test
}  // namespace brevanto::interface
