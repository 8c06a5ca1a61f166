// The Artboard tool: the drag's preview rectangle (create, move, resize with flips and the
// one-pixel minimum, saturation), the pointer's commands (create above the 3-point length,
// the topmost board selected and moved, a handle resize without moving the contents, a
// click that sends only the selection), the handle test's 6-point tolerance, and the
// options bar drawn by the program's frame (presets, W and H, orientation, Add New
// Artboard).
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/window/bars/options_bar.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/tools/artboard/artboard_tool.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace artboard_tool_test {

namespace at = artboard_tool;
namespace d = ui::driver;
using Kind = canvas::ToolEvent::Kind;

ArtboardDrag create(std::array<double, 2> a, std::array<double, 2> b) {
  ArtboardDrag g;
  g.kind = ArtboardDrag::Kind::Create;
  g.start = g.press = a;
  g.current = b;
  return g;
}
ArtboardDrag resize(at::Rect64 r, int h, int v, double dx, double dy) {
  ArtboardDrag g;
  g.kind = ArtboardDrag::Kind::Resize;
  g.h = std::int8_t(h);
  g.v = std::int8_t(v);
  g.initial = r;
  g.press = {0, 0};
  g.current = {dx, dy};
  return g;
}

TEST(ArtboardTool, PreviewRectangles) {
  EXPECT_EQ(at::preview(create({10.4, 10.6}, {109.5, 60.4})), (at::Rect64{10, 11, 110, 60}));
  EXPECT_EQ(at::preview(create({50, 50}, {20.5, -0.5})), (at::Rect64{21, -1, 50, 50})) << "halves away from zero";
  ArtboardDrag move;
  move.kind = ArtboardDrag::Kind::Move;
  move.initial = {0, 0, 100, 100};
  move.press = {10, 10};
  move.current = {35.4, -4.6};
  EXPECT_EQ(at::preview(move), (at::Rect64{25, -15, 125, 85}));
  // The right edge dragged 150 left over the left edge flips the board.
  EXPECT_EQ(at::preview(resize({0, 0, 100, 100}, 1, 0, -150, 0)), (at::Rect64{-50, 0, 0, 100}));
  // Exactly onto the left edge: one pixel wide, not zero.
  EXPECT_EQ(at::preview(resize({0, 0, 100, 100}, 1, 0, -100, 0)), (at::Rect64{0, 0, 1, 100}));
  EXPECT_EQ(at::preview(resize({0, 0, 100, 100}, -1, 1, 20, 30)), (at::Rect64{20, 0, 100, 130}));
  // Extreme drags saturate instead of overflowing.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(at::preview(resize({0, 0, 100, 100}, 1, 0, 1e30, 0))[2], big);
  EXPECT_EQ(at::nearest(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(at::nearest(-2.5), -3);
}

// A 1000 x 800 document with the Artboard tool; every command it runs is recorded.
struct Rig {
  std::unique_ptr<BrevantoApp> app;
  std::vector<std::string> sent;
  Rig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    app->background_jobs = false;
    EXPECT_TRUE(app->run("file.new", json::Object{{"width", 1000}, {"height", 800}, {"name", "a"}}));
    app->ui.tool = Tool::Artboard;
    app->ui.views.resize(app->session->docs.size());
    app->ui.views[0].zoom = 1.0f;
    app->canvas.ppp = 1.0f;
  }
  void board(int x, int y, int w, int h) {
    ASSERT_TRUE(app->run("layer.new.artboard", json::Object{{"rect", json::Array{x, y, w, h}}}));
  }
  std::vector<Document::ArtboardEntry> boards() const { return app->session->active_state()->doc->artboards(); }
  void gesture(std::vector<std::array<double, 2>> points) {
    // The canvas sends a drag to every point after the press, then the release.
    for (std::size_t i = 0; i < points.size(); ++i)
      EXPECT_TRUE(at::pointer(*app, canvas::ToolEvent{i == 0 ? Kind::Press : Kind::Drag, points[i][0], points[i][1]},
                              canvas::Mods{}));
    EXPECT_TRUE(at::pointer(*app, canvas::ToolEvent{Kind::Release, points.back()[0], points.back()[1]}, canvas::Mods{}));
  }
};

TEST(ArtboardTool, ADragOnEmptyCanvasMakesABoardAboveThreePoints) {
  Rig rig;
  rig.gesture({{10.4, 10.6}, {50, 30}, {109.5, 60.4}});
  ASSERT_EQ(rig.boards().size(), 1u);
  EXPECT_EQ(rig.boards()[0].artboard->rect, (Rect{10, 11, 110, 60}));
  EXPECT_FALSE(rig.app->ui.artboard_drag) << "the release ends the drag";
  // At 100 %, a 2 x 2 drag is 2.83 points: nothing; at 200 % it is 5.66 points: a board.
  rig.gesture({{300, 300}, {302, 302}});
  EXPECT_EQ(rig.boards().size(), 1u);
  rig.app->ui.views[0].zoom = 2.0f;
  rig.gesture({{300, 300}, {302, 302}});
  ASSERT_EQ(rig.boards().size(), 2u);
  EXPECT_EQ(rig.boards()[1].artboard->rect, (Rect{300, 300, 302, 302}));
  // Long enough but rounding to no height: nothing.
  rig.gesture({{600, 600}, {609, 600.4}});
  EXPECT_EQ(rig.boards().size(), 2u);
}

TEST(ArtboardTool, APressOnOverlappingBoardsMovesTheUpperOne) {
  Rig rig;
  rig.board(0, 0, 400, 400);
  rig.board(200, 200, 400, 400);
  const LayerId lower = rig.boards()[0].id, upper = rig.boards()[1].id;
  ASSERT_TRUE(rig.app->run("layer.select", json::Object{{"layer", lower.value}}));
  // A click without movement selects the upper board and sends nothing else.
  rig.gesture({{300, 300}, {300, 300}});
  EXPECT_EQ(rig.app->session->active_state()->active_layer, std::optional<LayerId>(upper));
  EXPECT_EQ(rig.boards()[1].artboard->rect, (Rect{200, 200, 600, 600}));
  // A drag moves it with its contents.
  rig.gesture({{300, 300}, {320, 310}, {350.4, 289.6}});
  EXPECT_EQ(rig.boards()[1].artboard->rect, (Rect{250, 190, 650, 590}));
  EXPECT_EQ(rig.boards()[0].artboard->rect, (Rect{0, 0, 400, 400}));
}

TEST(ArtboardTool, HandlesResizeTheCurrentBoardOnly) {
  Rig rig;
  rig.board(0, 0, 100, 100);
  rig.board(500, 500, 100, 100);
  const LayerId first = rig.boards()[0].id;
  ASSERT_TRUE(rig.app->run("layer.select", json::Object{{"layer", first.value}}));
  // The right-edge handle within 6 points, at 100 % and at 400 %.
  auto hit = at::handle_at(*rig.app, {104, 50});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->h, 1);
  EXPECT_EQ(hit->v, 0);
  EXPECT_FALSE(at::handle_at(*rig.app, {108, 50}));
  rig.app->ui.views[0].zoom = 4.0f;
  EXPECT_FALSE(at::handle_at(*rig.app, {104, 50})) << "6 points at 400 % is 1.5 pixels";
  EXPECT_TRUE(at::handle_at(*rig.app, {101, 50}));
  rig.app->ui.views[0].zoom = 1.0f;
  EXPECT_FALSE(at::handle_at(*rig.app, {600, 550})) << "only the current board has handles";
  // Each handle shows the resize cursor across its sides; elsewhere, with another tool or
  // during a drag the canvas chooses.
  using C = ui::CursorIcon;
  const std::vector<std::pair<std::array<double, 2>, std::optional<C>>> cursors{
      {{104, 50}, C::ResizeHorizontal}, {{-3, 50}, C::ResizeHorizontal}, {{50, -2}, C::ResizeVertical},
      {{50, 103}, C::ResizeVertical},   {{-2, -2}, C::ResizeNwSe},       {{103, 103}, C::ResizeNwSe},
      {{103, -2}, C::ResizeNeSw},       {{-2, 103}, C::ResizeNeSw},      {{50, 50}, std::nullopt},
      {{600, 550}, std::nullopt}};
  for (const auto& [p, icon] : cursors) EXPECT_EQ(at::cursor(*rig.app, Tool::Artboard, p), icon) << p[0] << "," << p[1];
  EXPECT_FALSE(at::cursor(*rig.app, Tool::Move, {104, 50}));
  rig.app->ui.artboard_drag = ArtboardDrag{};
  EXPECT_FALSE(at::cursor(*rig.app, Tool::Artboard, {104, 50})) << "a drag keeps its own cursor";
  rig.app->ui.artboard_drag.reset();
  // Dragged 150 left: the board flips to [-50, 0) and its contents stay.
  rig.gesture({{100, 50}, {0, 50}, {-50, 50}});
  EXPECT_EQ(rig.boards()[0].artboard->rect, (Rect{-50, 0, 0, 100}));
}

TEST(ArtboardTool, NoDocumentTakesTheEventAndDoesNothing) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->ui.tool = Tool::Artboard;
  EXPECT_TRUE(at::pointer(*app, canvas::ToolEvent{Kind::Press, 1, 1}, canvas::Mods{}));
  EXPECT_FALSE(app->ui.artboard_drag);
  app->ui.tool = Tool::Move;
  EXPECT_FALSE(at::pointer(*app, canvas::ToolEvent{Kind::Press, 1, 1}, canvas::Mods{}));
}

// The options bar as the program's frame draws it.
struct BarBench {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::vector<ui::AccessNode> access;
  double time = 1.0;
  BarBench() {
    Seams seams;
    install_basic_chrome(seams);
    document_area::install(seams);
    panels::install_options_bar(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    app->background_jobs = false;
    theme::apply(ctx, ThemeKind::Studio);
    EXPECT_TRUE(app->run("file.new", json::Object{{"width", 2000}, {"height", 2000}, {"name", "a"}}));
    app->ui.tool = Tool::Artboard;
    frame();
    frame();
  }
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1400.0f, 500.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.05;
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    access = ctx.end_pass().accessibility;
  }
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  void click(std::string_view label) {
    const ui::AccessNode* n = node(label);
    ASSERT_NE(n, nullptr) << label;
    const ui::Vec2 p = n->rect.center();
    frame({d::move_to(p), d::press(p, ui::PointerButton::Primary)});
    frame({d::release(p, ui::PointerButton::Primary)});
    frame();
    time += 1.0;
  }
  std::vector<Document::ArtboardEntry> boards() const { return app->session->active_state()->doc->artboards(); }
};

TEST(ArtboardToolBar, OrientationAndAddNewArtboard) {
  BarBench b;
  ASSERT_NE(b.node("Add New Artboard"), nullptr);
  ASSERT_NE(b.node("Make Portrait"), nullptr);
  // Without a board, Add New Artboard sends {} and the engine places one.
  b.click("Add New Artboard");
  ASSERT_EQ(b.boards().size(), 1u);
  ASSERT_TRUE(b.app->run("layer.artboard.set",
                         json::Object{{"layer", b.boards()[0].id.value}, {"width", 390}, {"height", 844}}));
  b.frame();
  const Rect before = b.boards()[0].artboard->rect;
  b.click("Make Portrait");
  EXPECT_EQ(b.boards()[0].artboard->rect, before) << "already portrait";
  b.click("Make Landscape");
  EXPECT_EQ(b.boards()[0].artboard->rect.width(), 844);
  EXPECT_EQ(b.boards()[0].artboard->rect.height(), 390);
  // With a current board, Add New Artboard makes one of its size.
  b.click("Add New Artboard");
  ASSERT_EQ(b.boards().size(), 2u);
  EXPECT_EQ(b.boards()[1].artboard->rect.width(), 844);
  EXPECT_EQ(b.boards()[1].artboard->rect.height(), 390);
}

// A width typed into the bar resizes the board once, when the typing ends with Enter; the
// digits on the way ("1", "12", "120") resize nothing.
TEST(ArtboardToolBar, ATypedWidthAppliesWhenTheEditEnds) {
  BarBench b;
  b.click("Add New Artboard");
  ASSERT_EQ(b.boards().size(), 1u);
  ASSERT_TRUE(b.app->run("layer.artboard.set",
                         json::Object{{"layer", b.boards()[0].id.value}, {"width", 390}, {"height", 844}}));
  b.frame();
  b.frame();
  const ui::AccessNode* caption = b.node("W");
  ASSERT_NE(caption, nullptr);
  const ui::AccessNode* field = nullptr;
  for (const ui::AccessNode& n : b.access)
    if (n.role == ui::Role::TextInput && n.rect.min.x >= caption->rect.max.x &&
        (field == nullptr || n.rect.min.x < field->rect.min.x))
      field = &n;
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->value, "390");
  const std::size_t undo_before = b.app->session->active_state()->history.undo_.size();
  const ui::Vec2 p = field->rect.center();
  b.frame({d::move_to(p), d::press(p, ui::PointerButton::Primary)});
  b.frame({d::release(p, ui::PointerButton::Primary)});
  b.frame();
  b.frame();
  for (const char* digit : {"1", "2", "0", "0"}) {
    b.frame({d::text(digit)});
    b.frame();
    EXPECT_EQ(b.boards()[0].artboard->rect.width(), 390) << "resized while typing, at " << digit;
  }
  b.frame({d::key_down(ui::Key::Enter), d::key_up(ui::Key::Enter)});
  b.frame();
  b.frame();
  EXPECT_EQ(b.boards()[0].artboard->rect.width(), 1200);
  EXPECT_EQ(b.boards()[0].artboard->rect.height(), 844);
  EXPECT_EQ(b.app->session->active_state()->history.undo_.size(), undo_before + 1);
  // Digits ended with Escape change nothing.
  b.frame({d::move_to(p), d::press(p, ui::PointerButton::Primary)});
  b.frame({d::release(p, ui::PointerButton::Primary)});
  b.frame();
  b.frame();
  b.frame({d::text("7")});
  b.frame();
  b.frame({d::key_down(ui::Key::Escape), d::key_up(ui::Key::Escape)});
  b.frame();
  b.frame();
  EXPECT_EQ(b.boards()[0].artboard->rect.width(), 1200);
  EXPECT_EQ(b.app->session->active_state()->history.undo_.size(), undo_before + 1);
}

}  // namespace artboard_tool_test
}  // namespace brevanto::interface
