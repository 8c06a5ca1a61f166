// The Navigator, Info, Histogram and History panel bodies drawn in headless toolkit frames
// with real pointer and wheel events: the commands a History click sends (recorded by an
// interceptor on the command road), the Navigator's view rectangle against the canvas's
// view transform and the view changes of its click, drag, wheel and buttons, the Histogram
// worker's counts against a plain recount of the document's pixels and its refresh rules,
// and the Info panel's readouts against the canvas's ruler-unit readouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/readouts.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/history_panel.hpp"
#include "interface/panels/info_panel.hpp"
#include "interface/panels/navigator_panel.hpp"
#include "interface/panels/properties_panel.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/panels/histogram/histogram_panel.hpp"
#include "interface/tests/job_waits.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace {
namespace panel_bodies_test {

using ui::event::MouseWheel;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

json::Value obj(std::initializer_list<std::pair<const std::string, json::Value>> members) {
  return json::Value(json::Object(members));
}

// One body drawn in `area` of a 640 x 480 screen, frame after frame; the commands of the
// road are recorded and passed on.
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  ui::PaintRecorder recorder;
  ui::FullOutput out;
  std::vector<std::pair<std::string, std::string>> sent;
  void (*body)(BrevantoApp&, ui::Ui&, ui::Rect) = nullptr;
  ui::Rect area{{340.0f, 20.0f}, {620.0f, 460.0f}};
  double time = 1.0;

  explicit Bench(void (*b)(BrevantoApp&, ui::Ui&, ui::Rect)) : body(b) {
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      return std::nullopt;
    };
    ctx.set_paint_recorder(&recorder);
  }
  void frame(std::vector<ui::Event> events = {}) {
    recorder.clear();
    ui::RawInput raw;
    raw.screen_size = {640.0f, 480.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.5;  // far apart: two clicks never make a double click
    out = ctx.run(std::move(raw), [&](ui::Ui& u) { body(*app, u, area); });
  }
  // The pointer rests a frame first, so that a tooltip of what it left is gone.
  void click(ui::Vec2 p) {
    frame({PointerMoved{p}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    frame();
  }
  std::vector<ui::AccessNode> nodes(ui::Role role) const {
    std::vector<ui::AccessNode> found;
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == role) found.push_back(n);
    return found;
  }
  std::optional<ui::AccessNode> node(ui::Role role, std::string_view label) const {
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == role && n.label == label) return n;
    return std::nullopt;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> v;
    for (const auto& s : sent) v.push_back(s.first);
    return v;
  }
};

// ---- History ------------------------------------------------------------------------------

TEST(HistoryPanel, IconsByLabel) {
  const std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {"Open", "image"},          {"Open File", "sliders-horizontal"}, {"Deselect", "square-dashed"},
      {"deselect", "sliders-horizontal"}, {"Layer Fill", "layers"},    {"Brush Layer", "brush"},
      {"Eraser", "brush"},        {"Lasso", "square-dashed"},          {"Fill", "paint-bucket"},
      {"Rectangular Marquee", "square-dashed"},
  };
  for (const auto& [label, icon] : rows) EXPECT_EQ(panels::history_icon(label), icon) << label;
}

// The rows of a history built through the command road, and the steps a click sends.
TEST(HistoryPanel, RowsFollowTheHistoryAndAClickStepsToItsState) {
  Bench b(&panels::history);
  b.frame();
  ASSERT_TRUE(b.node(ui::Role::Label, "No document"));
  ASSERT_TRUE(b.app->run("file.new", obj({{"width", 40}, {"height", 30}, {"background", "white"}})));
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(b.app->run("select.rect", obj({{"x", i}, {"y", 1}, {"width", 10}, {"height", 10}})));
  ASSERT_TRUE(b.app->run("edit.undo", json::Object{}));
  ASSERT_TRUE(b.app->run("edit.undo", json::Object{}));
  b.sent.clear();
  b.frame();
  b.frame();
  const DocState& st = *b.app->session->active_state();
  std::vector<std::string> expected = st.history.entries();
  ASSERT_EQ(expected.size(), 4u);  // the first state and three selections
  EXPECT_EQ(expected.front(), "Open");
  for (auto it = st.history.redo_.rbegin(); it != st.history.redo_.rend(); ++it) expected.push_back(it->label);
  std::vector<ui::AccessNode> rows = b.nodes(ui::Role::Button);
  std::erase_if(rows, [](const ui::AccessNode& n) { return n.value != "undo" && n.value != "current" && n.value != "redo"; });
  ASSERT_EQ(rows.size(), 6u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].label, expected[i]);
    EXPECT_EQ(rows[i].value, i < 3 ? "undo" : i == 3 ? "current" : "redo") << i;
  }
  // Redo rows in the faint colour, the others in the text colour.
  const Tokens tk = Tokens::get(b.ctx);
  for (const ui::Shape& s : b.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Text && s.rect.min.y > rows[0].rect.min.y - 1.0f) {
      const bool redo = s.rect.min.y > rows[3].rect.max.y;
      EXPECT_EQ(s.color, redo ? tk.text_faint : tk.text) << s.text;
    }

  // The highlighted row runs nothing.
  b.click(rows[3].rect.center());
  EXPECT_TRUE(b.sent.empty());
  // The first row: three undos, each with {}.
  b.click(rows[0].rect.center());
  EXPECT_EQ(b.sent, (std::vector<std::pair<std::string, std::string>>(3, {"edit.undo", "{}"})));
  EXPECT_EQ(b.app->session->active_state()->history.entries().size(), 1u);
  // The last faint row is five states forward.
  b.sent.clear();
  rows = b.nodes(ui::Role::Button);
  std::erase_if(rows, [](const ui::AccessNode& n) { return n.value != "undo" && n.value != "current" && n.value != "redo"; });
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].value, "current");
  b.click(rows[5].rect.center());
  EXPECT_EQ(b.sent, (std::vector<std::pair<std::string, std::string>>(5, {"edit.redo", "{}"})));
  EXPECT_EQ(b.app->session->active_state()->history.entries().size(), 6u);
  EXPECT_TRUE(b.app->session->active_state()->history.redo_.empty());

  // While a transform session is open a click runs nothing.
  b.sent.clear();
  b.app->ui.transform = TransformSession{};
  b.click(rows[0].rect.center());
  EXPECT_TRUE(b.sent.empty());
  b.app->ui.transform.reset();
}

// The Pro look's footer: delete-state runs its command with {}, the snapshot button never
// runs anything; the Studio look has no footer.
TEST(HistoryPanel, FooterButtonsInTheProLook) {
  Bench b(&panels::history);
  ASSERT_TRUE(b.app->run("file.new", obj({{"width", 40}, {"height", 30}})));
  ASSERT_TRUE(b.app->run("select.rect", obj({{"x", 1}, {"y", 1}, {"width", 10}, {"height", 10}})));
  b.frame();
  theme::apply(b.ctx, ThemeKind::Studio);
  b.frame();
  EXPECT_FALSE(b.node(ui::Role::Button, "Delete current state"));
  theme::apply(b.ctx, ThemeKind::Pro);
  b.frame();
  b.frame();
  const auto del = b.node(ui::Role::Button, "Delete current state");
  const auto snap = b.node(ui::Role::Button, "Create new snapshot");
  const auto copy = b.node(ui::Role::Button, "Create new document from current state");
  ASSERT_TRUE(del && snap && copy);
  EXPECT_LT(copy->rect.min.x, snap->rect.min.x);
  EXPECT_LT(snap->rect.min.x, del->rect.min.x);
  b.sent.clear();
  b.ctx.set_tooltip_delay(INFINITY);  // no tooltip over the buttons at the screen's edge
  b.click(snap->rect.center());
  EXPECT_TRUE(b.sent.empty());
  b.click(del->rect.center());
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0], (std::pair<std::string, std::string>{"history.deleteState", "{}"}));
  EXPECT_EQ(b.app->session->active_state()->history.entries().size(), 1u);
  // A body as short as the history group at its smallest Pro height (130 points less the
  // strip and the margins) still shows the footer: its buttons reach at most 6 points into
  // the group's 8-point margin, as in a tall body.
  b.area = ui::Rect::from_min_size(b.area.min, {b.area.width(), 130.0f - 26.0f - 16.0f});
  b.frame();
  b.frame();
  const auto shown = b.node(ui::Role::Button, "Delete current state");
  ASSERT_TRUE(shown);
  EXPECT_LE(shown->rect.max.y, b.area.max.y + 6.0f);
  EXPECT_GE(shown->rect.min.y, b.area.min.y + 38.0f);
}

// ---- Navigator ------------------------------------------------------------------------------

struct NavBench : Bench {
  NavBench() : Bench(&panels::navigator) {
    (void)app->session->add_document(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8));
    document_area::sync_views(*app);
    app->ui.views[0] = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
    app->canvas.primary = canvas::CanvasState::PrimaryView{0, ui::Rect{{0.0f, 0.0f}, {300.0f, 240.0f}}};
    app->canvas.ppp = 1.0f;
    frame();
    frame();
  }
  View& view() { return app->ui.views[0]; }
  // The drawn thumbnail (the texture's rectangle) and view rectangle (the red stroke, half
  // its width outside the rectangle).
  ui::Rect thumb() const {
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::Image) return s.rect;
    ADD_FAILURE() << "no thumbnail";
    return {};
  }
  ui::Rect red() const {
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::RectStroke && s.color == ui::Color32::opaque(255, 84, 84))
        return {{s.rect.min.x + 0.75f, s.rect.min.y + 0.75f}, {s.rect.max.x - 0.75f, s.rect.max.y - 0.75f}};
    ADD_FAILURE() << "no view rectangle";
    return {};
  }
};

// The view rectangle is the canvas area taken through the canvas's own transform to
// document pixels and placed on the thumbnail.
TEST(NavigatorPanel, ViewRectangleIsTheCanvasViewOnTheThumbnail) {
  NavBench b;
  for (const auto& [zoom, center, ppp] : {std::tuple{4.0f, std::array{60.0f, 40.0f}, 1.0f},
                                          std::tuple{8.0f, std::array{120.0f, 60.0f}, 2.0f}}) {
    b.view().zoom = zoom;
    b.view().center = center;
    b.app->canvas.ppp = ppp;
    b.frame();
    const ui::Rect t = b.thumb();
    const float s = t.width() / 200.0f;
    EXPECT_NEAR(t.height() / 100.0f, s, 1e-4f);
    canvas::ViewXform x;
    x.screen = b.app->canvas.primary->rect;
    x.scale = zoom / ppp;
    x.center = center;
    const Point a = x.to_doc({x.screen.min.x, x.screen.min.y}), c = x.to_doc({x.screen.max.x, x.screen.max.y});
    const ui::Rect r = b.red();
    EXPECT_NEAR(r.min.x, t.min.x + s * float(a.x), 0.01f);
    EXPECT_NEAR(r.min.y, t.min.y + s * float(a.y), 0.01f);
    EXPECT_NEAR(r.max.x, t.min.x + s * float(c.x), 0.01f);
    EXPECT_NEAR(r.max.y, t.min.y + s * float(c.y), 0.01f);
  }
  // Zoomed far out the rectangle is cut 1 point inside the preview area; a pixel aspect
  // of 2 halves its width.
  b.view().zoom = 0.01f;
  b.app->canvas.ppp = 1.0f;
  b.frame();
  const ui::Rect wide = b.red();
  EXPECT_NEAR(wide.min.x, b.area.min.x + 1.0f, 0.01f);
  EXPECT_NEAR(wide.max.x, b.area.max.x - 1.0f, 0.01f);
  b.view().zoom = 4.0f;
  b.frame();
  const float plain = b.red().width();
  b.app->canvas.options.pixel_aspect_correction = true;
  b.app->canvas.options.pixel_aspect = 2.0f;
  b.frame();
  EXPECT_NEAR(b.red().width(), plain / 2.0f, 0.01f);
}

// A click centres the view on the clicked place (the round trip through the canvas's
// transform lands on it), a drag pans, the margin clamps; the wheel and the buttons zoom.
TEST(NavigatorPanel, ClickDragWheelAndButtonsChangeTheView) {
  NavBench b;
  const ui::Rect t = b.thumb();
  const float s = t.width() / 200.0f;
  const ui::Vec2 p{t.min.x + s * 30.0f, t.min.y + s * 70.0f};
  b.click(p);
  EXPECT_NEAR(b.view().center[0], 30.0f, 0.01f);
  EXPECT_NEAR(b.view().center[1], 70.0f, 0.01f);
  EXPECT_FALSE(b.view().fit_pending);
  canvas::ViewXform x;
  x.screen = b.app->canvas.primary->rect;
  x.center = b.view().center;
  const Point mid = x.to_doc({x.screen.center().x, x.screen.center().y});
  EXPECT_NEAR(t.min.x + s * float(mid.x), p.x, 0.01f);
  EXPECT_NEAR(t.min.y + s * float(mid.y), p.y, 0.01f);
  // A drag from there to the margin left of the thumbnail: x clamps at 0.
  const ui::Vec2 q{t.min.x + s * 150.0f, t.min.y + s * 20.0f};
  b.frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
  b.frame({PointerMoved{q}});
  EXPECT_NEAR(b.view().center[0], 150.0f, 0.01f);
  EXPECT_NEAR(b.view().center[1], 20.0f, 0.01f);
  b.frame({PointerMoved{{b.area.min.x + 2.0f, q.y}}});
  b.frame({PointerButtonEv{{b.area.min.x + 2.0f, q.y}, ui::PointerButton::Primary, false, {}}});
  EXPECT_EQ(b.view().center[0], 0.0f);
  // The wheel zooms about the view's centre, limited to 128.
  const std::array<float, 2> kept = b.view().center;
  b.frame({PointerMoved{p}, MouseWheel{{0.0f, 1.0f}, {}, ui::event::WheelUnit::Line}});
  EXPECT_NEAR(std::max(b.view().zoom, 1.0f / b.view().zoom), 1.1f, 1e-4f);
  EXPECT_EQ(b.view().center, kept);
  for (int i = 0; i < 2; ++i) b.frame({MouseWheel{{0.0f, i == 0 ? 200.0f : -200.0f}, {}, ui::event::WheelUnit::Line}});
  EXPECT_TRUE(b.view().zoom == 128.0f || std::abs(b.view().zoom - 0.02f) < 1e-6f) << b.view().zoom;
  // The buttons.
  b.frame();
  const auto hundred = b.node(ui::Role::Tab, "100%"), fit = b.node(ui::Role::Tab, "Fit");
  ASSERT_TRUE(hundred && fit);
  b.click(hundred->rect.center());
  EXPECT_EQ(b.view().zoom, 1.0f);
  EXPECT_EQ(b.node(ui::Role::Tab, "100%")->value, "true");
  b.click(fit->rect.center());
  EXPECT_TRUE(b.view().fit_pending);
  EXPECT_EQ(b.view().zoom, 1.0f);
  EXPECT_EQ(b.view().center, kept);
}

TEST(NavigatorPanel, ZoomLimits) {
  EXPECT_EQ(panels::navigator_min_zoom({1, 1}), 2.0f);
  EXPECT_FLOAT_EQ(panels::navigator_min_zoom({10000, 400}), 0.005f);
  EXPECT_EQ(panels::navigator_min_zoom({0, 400}), 0.001f);
}

// ---- Histogram ------------------------------------------------------------------------------

// A 30 x 20 layer over nothing: every byte pattern exact, a transparent column that must
// not count.
Document histogram_doc() {
  Document d = Document::create("h", 30, 20, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("px", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  Surface* s = l.content.get_if<LayerContent::Raster>();
  for (std::int32_t y = 0; y < 20; ++y)
    for (std::int32_t x = 0; x < 30; ++x) {
      const std::vector<float> px{float((x * 7) % 256) / 255.0f, float((y * 13) % 256) / 255.0f,
                                  float((x * y) % 256) / 255.0f, x == 29 ? 0.0f : 1.0f};
      s->write_pixel(x, y, std::span<const float>(px.data(), px.size()));
    }
  (void)d.insert_above(std::nullopt, std::move(l));
  return d;
}

void wait_shown(BrevantoApp& app, tone::HistogramPanelState& s, double now) {
  for (int i = 0; i < 2000; ++i) {
    (void)tone::update_histogram(app, s, now, nullptr);
    if (!s.receiver) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(HistogramPanel, CountsMatchARecountOfThePixels) {
  Bench b(&tone::histogram_panel);
  (void)b.app->session->add_document(histogram_doc());
  tone::HistogramPanelState& s = tone::histogram_state(*b.app);
  EXPECT_TRUE(tone::update_histogram(*b.app, s, 1000.0, nullptr));
  EXPECT_EQ(s.workers_started, 1u);
  wait_shown(*b.app, s, 1000.0);
  ASSERT_TRUE(s.shown);
  std::array<std::array<std::uint32_t, 256>, 4> want{};
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 29; ++x) {
      const int r = (x * 7) % 256, g = (y * 13) % 256, bl = (x * y) % 256;
      ++want[0][(r + g + bl) / 3], ++want[1][r], ++want[2][g], ++want[3][bl];
    }
  ASSERT_EQ(s.shown->channels.size(), 4u);
  for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(s.shown->channels[c], want[c]) << "channel " << c;
  EXPECT_FALSE(tone::update_histogram(*b.app, s, 1001.0, nullptr));

  // The panel shows the statistics of the chosen channel.
  b.frame();
  const std::optional<tone::ToneStats> st = tone::tone_stats(want[0]);
  ASSERT_TRUE(st);
  double n = 0.0, sum = 0.0;
  for (std::size_t i = 0; i < 256; ++i) n += want[0][i], sum += double(i) * want[0][i];
  EXPECT_NEAR(st->mean, sum / n, 1e-9);
  bool shown_pixels = false;
  for (const ui::Shape& sh : b.recorder.shapes) shown_pixels = shown_pixels || (sh.kind == ui::Shape::Kind::Text && sh.text == "600");
  EXPECT_TRUE(shown_pixels);
}

// The refresh rules: no start within 250 ms of a result, none for a change without pixels,
// a start at once for another document whose late result is dropped.
TEST(HistogramPanel, RefreshRules) {
  Bench b(&tone::histogram_panel);
  (void)b.app->session->add_document(histogram_doc());
  tone::HistogramPanelState& s = tone::histogram_state(*b.app);
  (void)tone::update_histogram(*b.app, s, 1000.0, nullptr);
  wait_shown(*b.app, s, 1000.0);
  ASSERT_TRUE(s.shown);
  DocState& st = *b.app->session->active_state();
  // A change that touched no pixels keeps the result fresh.
  st.revision += 1;
  st.damage = Damage::nothing();
  EXPECT_FALSE(tone::update_histogram(*b.app, s, 1010.0, nullptr));
  EXPECT_EQ(s.workers_started, 1u);
  // Pixel changes 50 and 150 ms after the result: stale, nothing started; after 250 ms a start.
  st.revision += 1;
  st.damage = Damage::area(Rect{0, 0, 4, 4});
  EXPECT_TRUE(tone::update_histogram(*b.app, s, 1050.0, nullptr));
  st.revision += 1;
  EXPECT_TRUE(tone::update_histogram(*b.app, s, 1150.0, nullptr));
  EXPECT_EQ(s.workers_started, 1u);
  EXPECT_TRUE(tone::update_histogram(*b.app, s, 1260.0, nullptr));
  EXPECT_EQ(s.workers_started, 2u);
  EXPECT_TRUE(tone::update_histogram(*b.app, s, 1270.0, nullptr));  // the same request is not started twice
  EXPECT_EQ(s.workers_started, 2u);
  wait_shown(*b.app, s, 1300.0);
  EXPECT_EQ(s.shown_revision, st.revision);
  const std::uint64_t first = st.doc->id.value;
  // Another document (the document list may move: `st` is not used after this): started at once, the old result stays on view marked stale.
  const auto old = s.shown;
  (void)b.app->session->add_document(Document::create("other", 10, 10, ColorMode::Rgb, SampleType::U8));
  EXPECT_TRUE(tone::update_histogram(*b.app, s, 1310.0, nullptr));
  EXPECT_EQ(s.workers_started, 3u);
  EXPECT_EQ(s.shown, old);
  // Back to the first document before that result arrives: it is dropped.
  ASSERT_TRUE(b.app->session->set_active(0));
  wait_shown(*b.app, s, 1320.0);
  EXPECT_EQ(s.shown_doc, first);
  EXPECT_EQ(s.shown, old);
}

TEST(HistogramPanel, CurveScaleAndCacheLevel) {
  ui::Context ctx;
  ui::PaintRecorder rec;
  ctx.set_paint_recorder(&rec);
  std::array<std::uint32_t, 256> flat{};
  flat[40] = 500;
  (void)ctx.run(ui::RawInput{}, [&](ui::Ui& u) {
    ui::Painter p = u.paint();
    tone::draw_histogram(p, {{0.0f, 0.0f}, {256.0f, 100.0f}}, flat, ui::Color32::opaque(1, 2, 3));
  });
  ASSERT_EQ(rec.shapes.size(), 512u);  // two triangles per bin
  float top = 100.0f;
  for (const ui::Shape& s : rec.shapes) top = std::min({top, s.from.y, s.to.y, s.center.y});
  EXPECT_EQ(top, 0.0f);  // the one bin reaches the top edge
  EXPECT_EQ(tone::cache_level(384, 200), 1u);
  EXPECT_EQ(tone::cache_level(769, 10), 3u);
  EXPECT_FALSE(tone::tone_stats(std::array<std::uint32_t, 256>{}));
}

// ---- Info ------------------------------------------------------------------------------------

TEST(InfoPanel, ReadoutsFollowThePointerAndTheRulerUnit) {
  Bench b(&panels::info_panel);
  Document d = Document::with_background("i", 200, 100, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f});
  d.resolution = 300.0f;
  (void)b.app->session->add_document(std::move(d));
  BrevantoApp& app = *b.app;
  auto units = [&](prefs::Unit u) { app.session->prefs->units_and_rulers.rulers = u; };
  // Outside the document (floored, not truncated): every pointer value is a dash.
  app.canvas.pointer_doc = std::array{-0.4, 5.0};
  auto r = panels::info_readout(app);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rgb[0], "—");
  EXPECT_EQ(r->cmyk[3], "—");
  EXPECT_EQ(r->xy[0], "—");
  EXPECT_EQ(r->wh[0], "—");
  EXPECT_EQ(r->doc, "Doc: 200 × 100 px");
  // Inside: the red background, and the position as the canvas's readouts write it.
  const auto& ur = app.session->prefs->units_and_rulers;
  for (const prefs::Unit u : {prefs::Unit::Pixels, prefs::Unit::Inches, prefs::Unit::Cm, prefs::Unit::Points,
                              prefs::Unit::Percent}) {
    units(u);
    app.canvas.pointer_doc = std::array{150.7, 50.2};
    r = panels::info_readout(app);
    const auto [rx, ry] = canvas::readout_in(ur, {200.0, 100.0}, {0.0, 0.0, 150.0, 50.0}, 300.0);
    EXPECT_EQ(r->xy[0] + rx.substr(rx.find(' ')), rx);
    EXPECT_EQ(r->xy[1] + ry.substr(ry.find(' ')), ry);
  }
  units(prefs::Unit::Inches);
  EXPECT_EQ(panels::info_readout(app)->xy[0], "0.5");
  units(prefs::Unit::Percent);
  app.canvas.pointer_doc = std::array{50.0, 5.0};
  EXPECT_EQ(panels::info_readout(app)->xy[0], "25");
  units(prefs::Unit::Pixels);
  r = panels::info_readout(app);
  EXPECT_EQ(r->rgb, (std::array<std::string, 3>{"255", "0", "0"}));
  EXPECT_EQ(r->cmyk, (std::array<std::string, 4>{"0%", "100%", "100%", "0%"}));
  // The cache answers the same pixel, revision and size without a command; a new revision
  // samples again.
  ASSERT_TRUE(app.canvas.info_sample);
  app.canvas.info_sample->rgba = {1.0f, 1.0f, 1.0f, 1.0f};
  EXPECT_EQ(panels::info_readout(app)->cmyk, (std::array<std::string, 4>{"0%", "0%", "0%", "0%"}));
  ++app.session->active_state()->revision;
  EXPECT_EQ(panels::info_readout(app)->rgb[0], "255");
  EXPECT_EQ(panels::info_readout(app)->rgb[1], "0");
  // The selection's size in the ruler unit.
  ASSERT_TRUE(app.run("select.rect", obj({{"x", 10}, {"y", 20}, {"width", 100}, {"height", 30}})));
  r = panels::info_readout(app);
  EXPECT_EQ(r->wh, (std::array<std::string, 2>{"100", "30"}));
  units(prefs::Unit::Mm);
  const auto [sw, sh] = canvas::readout_in(ur, {200.0, 100.0}, {10.0, 20.0, 110.0, 50.0}, 300.0);
  r = panels::info_readout(app);
  EXPECT_EQ(r->wh[0] + " mm", sw);
  EXPECT_EQ(r->wh[1] + " mm", sh);
  // Drawn: the rows' labels and values.
  units(prefs::Unit::Pixels);
  b.frame();
  EXPECT_TRUE(b.node(ui::Role::Label, "R: 255"));
  EXPECT_TRUE(b.node(ui::Role::Label, "M: 100%"));
  EXPECT_TRUE(b.node(ui::Role::Label, "W: 100"));
  EXPECT_TRUE(b.node(ui::Role::Label, "Doc: 200 × 100 px"));
  // The colour samplers: one block of rows per point, numbered from 1.
  ASSERT_TRUE(app.run("view.colorSamplers.add", obj({{"x", 5.7}, {"y", 9}})));
  ASSERT_TRUE(app.run("view.colorSamplers.add", obj({{"x", 150}, {"y", 50}})));
  r = panels::info_readout(app);
  ASSERT_EQ(r->samplers.size(), 2u);
  EXPECT_EQ(r->samplers[0], (std::array<std::string, 4>{"#1", "X: 5  Y: 9", "R:255 G:0 B:0", "C:0% M:100% Y:100% K:0%"}));
  EXPECT_EQ(r->samplers[1][0], "#2");
  b.frame();
  EXPECT_TRUE(b.node(ui::Role::Label, "#2 X: 150  Y: 50"));
  EXPECT_TRUE(b.node(ui::Role::Label, "C:0% M:100% Y:100% K:0%"));
}

TEST(InfoPanel, CmykSplit) {
  EXPECT_EQ(panels::info_cmyk(1.0f, 1.0f, 1.0f), (std::array<long, 4>{0, 0, 0, 0}));
  EXPECT_EQ(panels::info_cmyk(0.0f, 0.0f, 0.0f), (std::array<long, 4>{0, 0, 0, 100}));
  EXPECT_EQ(panels::info_cmyk(1.0f, 0.0f, 0.0f), (std::array<long, 4>{0, 100, 100, 0}));
  EXPECT_EQ(panels::info_byte(0.5f), 128);
  EXPECT_EQ(panels::info_byte(1.7f), 255);
}

// The canvas records the pointer's document position for the panel while it is over the
// active document's view.
TEST(InfoPanel, TheCanvasKeepsThePointersDocumentPosition) {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  (void)app->session->add_document(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8));
  document_area::sync_views(*app);
  app->ui.views[0] = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
  ui::Context ctx;
  double time = 1.0;
  auto frame = [&](std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    raw.time = time += 0.5;
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) { document_area::document_area(*app, u, {{0, 0}, {400, 300}}); });
  };
  frame({});
  frame({});
  ASSERT_TRUE(app->canvas.primary);
  const ui::Rect v = app->canvas.primary->rect;
  frame({PointerMoved{{v.center().x + 12.0f, v.center().y - 7.0f}}});
  ASSERT_TRUE(app->canvas.pointer_doc);
  EXPECT_NEAR((*app->canvas.pointer_doc)[0], 112.0, 0.01);
  EXPECT_NEAR((*app->canvas.pointer_doc)[1], 43.0, 0.01);
  frame({ui::event::PointerGone{}});
  EXPECT_FALSE(app->canvas.pointer_doc);
}

// The Info panel beside the canvas, drawn first as the right dock is.
void info_beside_canvas(BrevantoApp& app, ui::Ui& ui, ui::Rect area) {
  panels::info_panel(app, ui, area);
  document_area::document_area(app, ui, {{0.0f, 0.0f}, {330.0f, 480.0f}});
}

// The dock is drawn before the canvas finds where the pointer went, so the pass of a move
// shows the readout of the place before; that pass asks for the next one at once, which
// shows the new place, instead of leaving the old readout up until the next input. A pass
// in which the pointer stayed asks for nothing more.
TEST(InfoPanel, AMoveOverTheCanvasIsReadOutInThePassRightAfterIt) {
  Bench b(&info_beside_canvas);
  b.area = {{340.0f, 20.0f}, {620.0f, 460.0f}};
  BrevantoApp& app = *b.app;
  Document d = Document::with_background("i", 200, 100, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f});
  (void)app.session->add_document(std::move(d));
  // The right half green, so that a move across the middle changes the colour too.
  ASSERT_TRUE(app.run("select.rect", obj({{"x", 100}, {"y", 0}, {"width", 100}, {"height", 100}})));
  ASSERT_TRUE(app.run("edit.fill", obj({{"contents", "color"}, {"color", "#00ff00"}})));
  brevanto::testing::finish_jobs(*app.session);  // the fill's job ends and its step is applied
  ASSERT_TRUE(app.run("select.deselect", obj({})));
  document_area::sync_views(app);
  app.ui.views[0] = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
  b.frame();
  b.frame();
  ASSERT_TRUE(app.canvas.primary);
  const ui::Vec2 c = app.canvas.primary->rect.center();  // document pixel (100, 50)
  auto asks_again = [&] { return b.out.repaint_after && *b.out.repaint_after <= 0.0; };
  struct Step {
    ui::Vec2 to;
    const char* x;  // the X readout once shown
    const char* r;  // the red readout once shown
  };
  const Step steps[] = {
      {{c.x - 30.5f, c.y}, "X: 69", "R: 255"},
      {{c.x + 12.0f, c.y - 7.0f}, "X: 112", "R: 0"},
      {{c.x + 13.0f, c.y - 7.0f}, "X: 113", "R: 0"},
      {{c.x - 1.0f, c.y + 20.0f}, "X: 99", "R: 255"},
      {{500.0f, 200.0f}, "X: —", "R: —"},  // over the panel: no document pixel
      {{c.x, c.y}, "X: 100", "R: 0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.x);
    b.frame({PointerMoved{s.to}});
    EXPECT_TRUE(asks_again()) << "the readout of this pass is the place before";
    b.frame();
    EXPECT_TRUE(b.node(ui::Role::Label, s.x));
    EXPECT_TRUE(b.node(ui::Role::Label, s.r));
    EXPECT_FALSE(asks_again()) << "the readout shows where the pointer is";
    b.frame();
    EXPECT_TRUE(b.node(ui::Role::Label, s.x));
    EXPECT_FALSE(asks_again());
  }
}

// ---- Properties ---------------------------------------------------------------------------

// A drag from `a` to `b` in `steps` moves, the button held throughout.
void drag(Bench& b, ui::Vec2 a, ui::Vec2 to, int steps) {
  b.frame({PointerMoved{a}});
  b.frame({PointerButtonEv{a, ui::PointerButton::Primary, true, {}}});
  for (int i = 1; i <= steps; ++i)
    b.frame({PointerMoved{{a.x + (to.x - a.x) * float(i) / float(steps),
                           a.y + (to.y - a.y) * float(i) / float(steps)}}});
  b.frame({PointerButtonEv{to, ui::PointerButton::Primary, false, {}}});
  b.frame();
}

struct PropsBench : Bench {
  PropsBench() : Bench(&panels::properties_body) { theme::apply(ctx, ThemeKind::Pro); }
  LayerId active() const { return *app->session->active_state()->active_layer; }
  const Layer& layer() const { return *app->session->active_state()->doc->layer(active()); }
  std::vector<ui::AccessNode> sliders() const { return nodes(ui::Role::Slider); }
};

// Which sections the body shows for each target, as the toolkit reports them.
TEST(PropertiesPanel, SectionsFollowTheTarget) {
  PropsBench b;
  b.frame();
  EXPECT_TRUE(b.node(ui::Role::Label, "No properties"));
  ASSERT_TRUE(
      b.app->run("file.new", obj({{"width", 40}, {"height", 30}, {"background", "white"}})));
  b.frame();
  b.frame();
  // The Background layer: the document sections.
  EXPECT_TRUE(b.node(ui::Role::Label, "Document"));
  EXPECT_TRUE(b.node(ui::Role::Button, "Canvas"));
  EXPECT_TRUE(b.node(ui::Role::Label, "Resolution: 72 pixels/inch"));
  ASSERT_TRUE(b.app->run("layer.new.layer", json::Object{}));
  b.frame();
  b.frame();
  const std::string name = b.layer().name;
  EXPECT_TRUE(b.node(ui::Role::Label, name + " — Pixel Layer"));
  EXPECT_TRUE(b.node(ui::Role::Button, "Transform"));
  EXPECT_TRUE(b.node(ui::Role::Button, "Align and Distribute"));
  EXPECT_FALSE(b.node(ui::Role::Button, "Layer Mask"));
  // Its mask targeted: the mask sections.
  ASSERT_TRUE(b.app->run("layer.layerMask.revealAll", json::Object{}));
  b.app->ui.mask_targeted = true;
  b.app->sync_mask_targets();
  b.frame();
  b.frame();
  EXPECT_TRUE(b.node(ui::Role::Button, "Layer Mask"));
  EXPECT_FALSE(b.node(ui::Role::Button, "Transform"));
  EXPECT_EQ(b.sliders().size(), 2u);  // Density and Feather
  EXPECT_TRUE(b.node(ui::Role::Button, "Invert"));
  // A new adjustment layer: its mask is the target, yet its settings show.
  ASSERT_TRUE(b.app->run("layer.newAdjustmentLayer.levels", json::Object{}));
  ASSERT_TRUE(b.app->ui.mask_targeted);
  b.frame();
  b.frame();
  EXPECT_TRUE(b.node(ui::Role::Label, b.layer().name + " — Levels"));
  EXPECT_TRUE(b.node(ui::Role::CheckBox, "Adjustment visible"));
  EXPECT_TRUE(b.node(ui::Role::Button, "Reset to defaults"));
  EXPECT_FALSE(b.node(ui::Role::Button, "Layer Mask"));
  // Targeting the layer and then its mask again shows the mask.
  b.app->ui.mask_targeted = false;
  b.app->sync_mask_targets();
  b.app->ui.mask_targeted = true;
  b.app->sync_mask_targets();
  b.frame();
  b.frame();
  EXPECT_TRUE(b.node(ui::Role::Button, "Layer Mask"));
  // A folded section stays folded for every layer.
  b.click(b.node(ui::Role::Button, "Layer Mask")->rect.center());
  EXPECT_EQ(b.node(ui::Role::Button, "Layer Mask")->value, "closed");
  EXPECT_TRUE(b.sliders().empty());
}

// A Density drag: "layer.layerMask.edit" with one coalesce text for the whole drag, one undo
// step; the next drag counts one gesture more. A refusal reaches the status line.
TEST(PropertiesPanel, MaskSlidersCoalesceADragAndReportARefusal) {
  PropsBench b;
  ASSERT_TRUE(
      b.app->run("file.new", obj({{"width", 40}, {"height", 30}, {"background", "white"}})));
  ASSERT_TRUE(b.app->run("layer.new.layer", json::Object{}));
  ASSERT_TRUE(b.app->run("layer.layerMask.revealAll", json::Object{}));
  b.app->ui.mask_targeted = true;
  b.app->sync_mask_targets();
  b.frame();
  b.frame();
  const std::string doc = std::to_string(b.app->session->active_state()->doc->id.value);
  const std::string layer = std::to_string(b.active().value);
  ASSERT_EQ(b.sliders().size(), 2u);
  const ui::Rect density = b.sliders()[0].rect;
  const std::size_t undo_before = b.app->session->active_state()->history.entries().size();
  b.sent.clear();
  drag(b, {density.max.x - 7.0f, density.center().y},
       {density.min.x + density.width() * 0.4f, density.center().y}, 4);
  ASSERT_GE(b.sent.size(), 2u);
  std::set<std::string> coalesce;
  for (const auto& [id, params] : b.sent) {
    EXPECT_EQ(id, "layer.layerMask.edit");
    const json::Value v = *json::parse(params);
    EXPECT_EQ(*v.find("document"), json::Value(b.app->session->active_state()->doc->id.value));
    EXPECT_EQ(*v.find("layer"), json::Value(b.active().value));
    ASSERT_TRUE(v.find("density") && v.find("density")->is_number()) << params;
    coalesce.insert(*v.find("coalesce")->if_string());
  }
  ASSERT_EQ(coalesce.size(), 1u);
  EXPECT_EQ(*coalesce.begin(), "pixel-mask:" + doc + ":" + layer + ":density:1");
  EXPECT_EQ(b.app->session->active_state()->history.entries().size(), undo_before + 1);
  EXPECT_LT(b.layer().mask->density, 0.6f);
  b.sent.clear();
  const ui::Rect feather = b.sliders()[1].rect;
  drag(b, {feather.min.x + 7.0f, feather.center().y}, {feather.min.x + 40.0f, feather.center().y},
       3);
  ASSERT_FALSE(b.sent.empty());
  EXPECT_EQ(*json::parse(b.sent.front().second)->find("coalesce")->if_string(),
            "pixel-mask:" + doc + ":" + layer + ":feather:2");
  EXPECT_EQ(b.app->session->active_state()->history.entries().size(), undo_before + 2);
  // The road refuses the next edit: the status line says why.
  b.app->seams.delete_layer_prompt = [](BrevantoApp&, std::string_view id,
                                        const json::Value&) -> Intercepted {
    if (id == "layer.layerMask.edit")
      return CommandResult(std::unexpected(std::string("mask edits refused")));
    return std::nullopt;
  };
  const float kept = b.layer().mask->density;
  drag(b, {density.min.x + 7.0f, density.center().y}, {density.min.x + 30.0f, density.center().y},
       2);
  EXPECT_EQ(b.app->ui.status, "mask edits refused");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_EQ(b.layer().mask->density, kept);
}

// An adjustment layer's editor edits the layer through "layer.setAdjustment"; the toggles
// and Reset send their parameter objects; the Adjustments grid makes layers.
TEST(PropertiesPanel, AdjustmentControlsAndTheGrid) {
  PropsBench b;
  ASSERT_TRUE(
      b.app->run("file.new", obj({{"width", 40}, {"height", 30}, {"background", "white"}})));
  b.body = &panels::adjustments_grid;
  b.sent.clear();
  b.frame();
  b.frame();
  b.app->ui.dock_tabs.properties = 1;
  b.click(b.node(ui::Role::Button, "Brightness/Contrast")->rect.center());
  ASSERT_EQ(b.ids(), std::vector<std::string>{"layer.newAdjustmentLayer.brightnessContrast"});
  EXPECT_EQ(b.sent[0].second, "{}");
  EXPECT_EQ(b.app->ui.dock_tabs.properties, 0u);
  b.body = &panels::properties_body;
  b.frame();
  b.frame();
  const std::string id = std::to_string(b.active().value);
  ASSERT_FALSE(b.sliders().empty());
  const ui::Rect brightness = b.sliders()[0].rect;
  b.sent.clear();
  drag(b, {brightness.center().x, brightness.center().y},
       {brightness.center().x + 30.0f, brightness.center().y}, 3);
  ASSERT_FALSE(b.sent.empty());
  for (const auto& [cmd, params] : b.sent) {
    EXPECT_EQ(cmd, "layer.setAdjustment");
    EXPECT_EQ(*json::parse(params)->find("layer"), json::Value(b.active().value));
  }
  const auto* adj = b.layer().content.get_if<LayerContent::Adjustment>();
  ASSERT_TRUE(adj);
  EXPECT_GT(std::get<adjust::BrightnessContrast>(adj->value).brightness, 0.0f);
  b.sent.clear();
  b.click(b.node(ui::Role::CheckBox, "Adjustment visible")->rect.center());
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.setProps");
  EXPECT_EQ(b.sent[0].second, R"({"layer":)" + id + R"(,"visible":false})");
  EXPECT_FALSE(b.layer().visible);
  b.sent.clear();
  b.click(b.node(ui::Role::Button, "Reset to defaults")->rect.center());
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].second, R"({"layer":)" + id + "}");
  EXPECT_EQ(std::get<adjust::BrightnessContrast>(
                b.layer().content.get_if<LayerContent::Adjustment>()->value)
                .brightness,
            0.0f);
}

// The parameter rules of the size and transform fields, and the button rows.
TEST(PropertiesPanel, SizeTransformAndRowRules) {
  using doc_props_ui::canvas_resize_params;
  EXPECT_EQ(*canvas_resize_params(4000, 3000, true, false, true, 2000.0f, 0.0f),
            *json::parse(R"({"width":2000.0,"height":1500.0,"anchor":"center"})"));
  EXPECT_EQ(*canvas_resize_params(4000, 3000, true, false, false, 2000.0f, 0.0f),
            *json::parse(R"({"width":2000.0,"height":3000.0,"anchor":"center"})"));
  EXPECT_FALSE(canvas_resize_params(4000, 3000, true, false, true, 4000.3f, 0.0f));
  EXPECT_EQ(*canvas_resize_params(40, 30, false, true, true, 0.0f, NAN),
            *json::parse(R"({"width":1.0,"height":1.0,"anchor":"center"})"));
  using layer_props_ui::transform_params;
  EXPECT_EQ(
      *transform_params(7, {100, 50, 500, 350}, true, false, true, 200.0f, 0.0f),
      *json::parse(
          R"({"layer":7,"rect":[100,50,500,350],"quad":[[100.0,50.0],[300.0,50.0],[300.0,200.0],[100.0,200.0]]})"));
  EXPECT_EQ(json::write_compact(
                *json::parse(json::write_compact(*transform_params(7, {100, 50, 500, 350}, true,
                                                                   false, false, 200.0f, 0.0f)))
                     ->find("quad")),
            "[[100.0,50.0],[300.0,50.0],[300.0,350.0],[100.0,350.0]]");
  EXPECT_FALSE(transform_params(7, {100, 50, 500, 350}, true, false, true, 400.3f, 0.0f));
  EXPECT_TRUE(transform_params(7, {100, 50, 500, 350}, true, false, true, 400.6f, 0.0f));
  EXPECT_FALSE(transform_params(7, {0, 0, 0, 5}, true, false, true, 10.0f, 0.0f));
  EXPECT_EQ(props_layout::button_rows(300.0f, 2), (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(props_layout::button_rows(400.0f, 3), (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(props_layout::button_rows(359.0f, 3), (std::vector<std::size_t>{1, 1, 1}));
}

// The document sections send their commands the menu way; a refused one reaches the status
// line and the later ones of the frame still run.
TEST(PropertiesPanel, DocumentSectionsSendTheirCommands) {
  PropsBench b;
  ASSERT_TRUE(
      b.app->run("file.new", obj({{"width", 30}, {"height", 40}, {"background", "white"}})));
  b.frame();
  b.frame();
  b.ctx.set_tooltip_delay(INFINITY);
  b.sent.clear();
  b.click(b.node(ui::Role::Button, "Portrait")->rect.center());
  EXPECT_TRUE(b.sent.empty());  // already portrait
  b.click(b.node(ui::Role::Button, "Landscape")->rect.center());
  ASSERT_EQ(b.ids(), std::vector<std::string>{"image.canvasSize"});
  EXPECT_EQ(*json::parse(b.sent[0].second),
            *json::parse(R"({"width":40,"height":30,"anchor":"center"})"));
  brevanto::testing::finish_jobs(*b.app->session);  // the canvas size's job ends and its step is applied
  EXPECT_EQ(b.app->session->active_state()->doc->width, 40u);
  b.app->seams.delete_layer_prompt = [](BrevantoApp&, std::string_view id,
                                        const json::Value&) -> Intercepted {
    if (id == "image.canvasSize")
      return CommandResult(std::unexpected(std::string("size refused")));
    return std::nullopt;
  };
  b.click(b.node(ui::Role::Button, "Portrait")->rect.center());
  EXPECT_EQ(b.app->ui.status, "size refused");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_EQ(b.app->session->active_state()->doc->width, 40u);
}

// The floating card of the Studio look: shown for an adjustment layer and a targeted mask,
// not for a plain pixel layer; its drag stops at the document area's right edge; its
// button hides it.
TEST(PropertiesPanel, TheStudioCardFollowsTheTargetAndStaysInTheDocumentArea) {
  Bench b(+[](BrevantoApp& a, ui::Ui& u, ui::Rect) { panels::properties_window(a, u); });
  theme::apply(b.ctx, ThemeKind::Studio);
  b.ctx.set_tooltip_delay(INFINITY);
  const ui::Rect area{{20.0f, 20.0f}, {620.0f, 460.0f}};
  b.app->canvas_area = area;
  ASSERT_TRUE(b.app->run("file.new", obj({{"width", 40}, {"height", 30}, {"background", "white"}})));
  ASSERT_TRUE(b.app->run("layer.new.layer", json::Object{}));
  b.frame();
  b.frame();
  EXPECT_FALSE(b.node(ui::Role::Button, "Hide Properties"));
  ASSERT_TRUE(b.app->run("layer.layerMask.revealAll", json::Object{}));
  b.app->ui.mask_targeted = true;
  b.app->sync_mask_targets();
  b.frame();
  b.frame();
  EXPECT_TRUE(b.node(ui::Role::Label, "Pixel Layer"));
  EXPECT_TRUE(b.node(ui::Role::Button, "Layer Mask"));
  ASSERT_TRUE(b.app->run("layer.newAdjustmentLayer.levels", json::Object{}));
  b.frame();
  b.frame();
  EXPECT_TRUE(b.node(ui::Role::Label, "Levels Properties"));
  const auto hide = b.node(ui::Role::Button, "Hide Properties");
  ASSERT_TRUE(hide);
  EXPECT_NEAR(hide->rect.max.x, area.max.x - 12.0f - 14.0f, 1.0f);
  const ui::Vec2 grip{hide->rect.min.x - 120.0f, hide->rect.center().y};
  drag(b, grip, {grip.x + 200.0f, grip.y + 1000.0f}, 4);
  b.frame();
  const auto moved = b.node(ui::Role::Button, "Hide Properties");
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->rect.max.x, area.max.x - 14.0f, 1.0f);  // the card's right edge at the area's
  EXPECT_NEAR(moved->rect.min.y, area.max.y - 40.0f + 14.0f, 1.0f);  // its top 40 above the bottom
  b.click(moved->rect.center());
  EXPECT_FALSE(b.app->ui.panels.properties);
  EXPECT_FALSE(b.node(ui::Role::Button, "Hide Properties"));
}

// Drawing an adjustment layer's controls sends nothing until the user edits: no editor
// writes its settings back on its own.
TEST(PropertiesPanel, AdjustmentEditorsSendNothingUntilEdited) {
  PropsBench b;
  ASSERT_TRUE(b.app->run("file.new", obj({{"width", 16}, {"height", 16}, {"background", "white"}})));
  for (const std::string_view kind :
       {"brightnessContrast", "levels", "curves", "exposure", "vibrance", "hueSaturation",
        "colorBalance", "blackWhite", "photoFilter", "channelMixer", "invert", "posterize",
        "threshold", "gradientMap", "selectiveColor", "colorLookup"}) {
    ASSERT_TRUE(b.app->run("layer.newAdjustmentLayer." + std::string(kind), json::Object{})) << kind;
    b.sent.clear();
    b.frame();
    b.frame();
    b.frame();
    EXPECT_TRUE(b.sent.empty()) << kind << ": " << (b.sent.empty() ? "" : b.sent[0].first);
    EXPECT_TRUE(b.node(ui::Role::Button, "Reset to defaults")) << kind;
  }
}

}  // namespace panel_bodies_test
}  // namespace
}  // namespace brevanto::interface
