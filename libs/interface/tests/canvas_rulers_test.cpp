// The canvas rulers: their tick steps and labels per unit and zoom against a computation
// of the test's own (the step ladders listed, the document coordinates under the ruler
// worked out from the view's centre and scale), the ticks of turned and mirrored views
// through the view transform, the unit menu's rows, and in headless toolkit frames through
// the document area: the rulers' strips, a guide dragged out of each ruler (one command,
// snapped, one undo step against the real engine), a drop outside the document, and the
// unit menu of a secondary click storing its choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/rulers.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/program/host.hpp"
#include "interface/tests/rows_log.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {
namespace {

namespace canvas_rulers_test {

// ---- Tick steps and labels -------------------------------------------------------------

// The ladders written out: pixels 1, 2, 5 per decade; the other units 1, 2, 2.5, 5 per
// decade from 0.001.
double ladder_step(double target, bool pixels) {
  std::vector<double> ladder;
  for (int e = pixels ? 0 : -3; e <= 12; ++e)
    for (double m : pixels ? std::vector<double>{1, 2, 5} : std::vector<double>{1, 2, 2.5, 5})
      ladder.push_back(m * std::pow(10.0, e));
  std::sort(ladder.begin(), ladder.end());
  for (double v : ladder)
    if (v >= target * (1.0 - 1e-12)) return v;
  return ladder.back();
}

// A label as the test writes it: whole numbers for pixels or steps of 1 and more, else two
// decimals without trailing zeros.
std::string label_of(double v, double step, bool pixels) {
  char buf[64];
  v = std::fabs(v);
  if (pixels || step >= 1.0) {
    std::snprintf(buf, sizeof buf, "%.0f", std::floor(v + 0.5));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.2f", std::floor(v * 100.0 + 0.5) / 100.0);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

ViewXform view(float scale, float cx, float cy) {
  ViewXform x;
  x.screen = {{16.0f, 16.0f}, {816.0f, 616.0f}};
  x.scale = scale;
  x.center = {cx, cy};
  return x;
}

struct TickCase {
  const char* what;
  prefs::Unit unit;
  float zoom;
  double resolution;
  double expect_step;  // the step a worked example gives (0: none given)
};

TEST(CanvasRulers, MajorStepsAndLabelsFollowTheUnitAndZoom) {
  const double W = 1000.0, H = 600.0;
  const std::vector<TickCase> cases{
      {"pixels at 100 %", prefs::Unit::Pixels, 1.0f, 72.0, 100.0},
      {"pixels at 1600 %", prefs::Unit::Pixels, 16.0f, 72.0, 5.0},
      {"pixels at 33 %", prefs::Unit::Pixels, 0.33f, 72.0, 200.0},
      {"pixels at 7 %", prefs::Unit::Pixels, 0.07f, 72.0, 1000.0},
      {"inches at 72 ppi, 100 %", prefs::Unit::Inches, 1.0f, 72.0, 1.0},
      {"inches at 300 ppi, 100 %", prefs::Unit::Inches, 1.0f, 300.0, 0.2},
      {"inches at 300 ppi, 800 %", prefs::Unit::Inches, 8.0f, 300.0, 0.025},
      {"centimetres at 150 ppi, 50 %", prefs::Unit::Cm, 0.5f, 150.0, 0},
      {"millimetres at 96 ppi, 300 %", prefs::Unit::Mm, 3.0f, 96.0, 0},
      {"points at 144 ppi, 100 %", prefs::Unit::Points, 1.0f, 144.0, 0},
      {"picas at 72 ppi, 2400 %", prefs::Unit::Picas, 24.0f, 72.0, 0},
      {"percent at 100 %", prefs::Unit::Percent, 1.0f, 72.0, 10.0},
      {"percent at 3200 %", prefs::Unit::Percent, 32.0f, 72.0, 0},
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool left : {false, true}) {
      SCOPED_TRACE(left ? "left ruler" : "top ruler");
      const double extent = left ? H : W;
      const double u = prefs::unit_in_pixels(c.unit, c.resolution, prefs::PointSize::PostScript, extent);
      const bool pixels = c.unit == prefs::Unit::Pixels;
      // The view centred a little off the document's middle, so that the span crosses 0.
      const ViewXform x = view(c.zoom, float(W / 3), float(H / 4));
      const ui::Vec2 a = left ? ui::Vec2{16.0f, 16.0f} : ui::Vec2{16.0f, 16.0f};
      const ui::Vec2 b = left ? ui::Vec2{16.0f, 616.0f} : ui::Vec2{816.0f, 16.0f};
      const std::vector<rulers::Tick> got = rulers::ticks(x, left, a, b, u, pixels);
      const double step = ladder_step(60.0 / (double(c.zoom) * u), pixels);
      if (c.expect_step > 0.0) EXPECT_NEAR(step, c.expect_step, 1e-12);
      // The document coordinates under the ruler's ends: centre ± half the length / scale.
      const double centre = left ? x.center[1] : x.center[0];
      const double half = (left ? 300.0 : 400.0) / double(c.zoom);
      const double lo = (centre - half) / u, hi = (centre + half) / u;
      std::vector<const rulers::Tick*> majors;
      for (const auto& t : got)
        if (t.length == 0.0f) majors.push_back(&t);
      ASSERT_FALSE(majors.empty());
      const long first = long(std::ceil(lo / step - 1e-9)), last = long(std::floor(hi / step + 1e-9));
      ASSERT_EQ(long(majors.size()), last - first + 1);
      for (std::size_t i = 0; i < majors.size(); ++i) {
        const double v = double(first + long(i)) * step;
        EXPECT_NEAR(majors[i]->value, v, 1e-9 * std::max(1.0, std::fabs(v)));
        const double screen = (left ? 16.0 : 16.0) + (v * u - (centre - half)) * double(c.zoom);
        EXPECT_NEAR(majors[i]->at, screen, 1e-2);
        EXPECT_EQ(majors[i]->label, label_of(v, step, pixels)) << v;
      }
      // Nine minor ticks between majors: 3 points, the half 6 points.
      for (std::size_t i = 0; i + 1 < majors.size(); ++i) {
        const auto from = std::find_if(got.begin(), got.end(), [&](const auto& t) { return &t == majors[i]; });
        for (int k = 1; k < 10; ++k) {
          const rulers::Tick& m = *(from + k);
          EXPECT_EQ(m.length, k == 5 ? 6.0f : 3.0f);
          EXPECT_NEAR(m.value, majors[i]->value + double(k) * step / 10.0, 1e-9 * std::max(1.0, std::fabs(m.value)));
          EXPECT_TRUE(m.label.empty());
        }
      }
    }
  }
}

TEST(CanvasRulers, LabelsHaveNoSignAndPercentCountsAcrossTheDocument) {
  EXPECT_EQ(rulers::tick_label(-200.0, 100.0, true), "200");
  EXPECT_EQ(rulers::tick_label(-0.25, 0.25, false), "0.25");
  EXPECT_EQ(rulers::tick_label(2.5, 0.5, true), "3") << "halves away from zero";
  EXPECT_EQ(rulers::tick_label(-2.5, 0.5, true), "3");
  EXPECT_EQ(rulers::tick_label(1.0, 1.0, false), "1");
  EXPECT_EQ(rulers::major_step(0.8333, false), 1.0);
  EXPECT_EQ(rulers::major_step(0.0001, false), 0.001);
  EXPECT_EQ(rulers::major_step(0.3, true), 1.0);
  // A 500-pixel-wide document fitted across the top ruler, in percent: 0 at its left edge,
  // 100 at its right edge.
  ViewXform x;
  x.screen = {{16.0f, 16.0f}, {516.0f, 316.0f}};
  x.scale = 1.0f;
  x.center = {250.0f, 150.0f};
  const auto ts = rulers::ticks(x, false, {16.0f, 16.0f}, {516.0f, 16.0f}, 5.0, false);
  std::vector<std::string> labels;
  for (const auto& t : ts)
    if (!t.label.empty()) labels.push_back(t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
  EXPECT_NEAR(ts.front().at, 16.0f, 1e-3);
  EXPECT_NEAR(ts.back().at, 516.0f, 1e-3);
  const auto range = rulers::ruler_range(x, false, {16.0f, 16.0f}, {516.0f, 16.0f}, 5.0);
  EXPECT_NEAR(range[0], 0.0, 1e-6);
  EXPECT_NEAR(range[1], 100.0, 1e-6);
}

// A turned, stretched or mirrored view: each tick's screen point on the ruler maps back
// through the view transform to its value along the ruler's axis.
TEST(CanvasRulers, TicksFollowTurnedAndMirroredViews) {
  struct Case {
    const char* what;
    float rotation, aspect;
    bool flip;
  };
  for (const Case& c : {Case{"turned 30 degrees", 30.0f, 1.0f, false}, Case{"turned -75 degrees", -75.0f, 1.0f, false},
                        Case{"pixel aspect 2", 0.0f, 2.0f, false}, Case{"mirrored", 0.0f, 1.0f, true},
                        Case{"mirrored and turned 120 degrees", 120.0f, 1.0f, true}}) {
    SCOPED_TRACE(c.what);
    ViewXform x = view(1.5f, 300.0f, 200.0f);
    x.rotation = c.rotation;
    x.aspect = c.aspect;
    x.flip = c.flip;
    for (const bool left : {false, true}) {
      const ui::Vec2 a{16.0f, 16.0f}, b = left ? ui::Vec2{16.0f, 616.0f} : ui::Vec2{816.0f, 16.0f};
      const auto ts = rulers::ticks(x, left, a, b, 1.0, true);
      ASSERT_GT(ts.size(), 10u);
      for (const auto& t : ts) {
        const Point q = x.to_doc(left ? std::array<float, 2>{16.0f, t.at} : std::array<float, 2>{t.at, 16.0f});
        EXPECT_NEAR(left ? q.y : q.x, t.value, 0.05) << t.at;
      }
      // Majors keep at least 60 points apart along the ruler.
      std::optional<float> prev;
      for (const auto& t : ts)
        if (t.length == 0.0f) {
          if (prev) EXPECT_GE(std::fabs(t.at - *prev), 59.9f);
          prev = t.at;
        }
    }
  }
  // A view turned a quarter: the top ruler runs along no document x.
  ViewXform q = view(1.0f, 100.0f, 100.0f);
  q.rotation = 90.0f;
  EXPECT_TRUE(rulers::ticks(q, false, {16.0f, 16.0f}, {816.0f, 16.0f}, 1.0, true).empty());
}

TEST(CanvasRulers, TheUnitMenuListsTheSevenUnitsWithTheCurrentOneMarked) {
  EXPECT_EQ(rulers::unit_menu_rows(2),
            (std::vector<std::string>{"Pixels", "Inches", "✓ Centimeters", "Millimeters", "Points", "Picas",
                                      "Percent"}));
  EXPECT_EQ(rulers::unit_menu_rows(0).front(), "✓ Pixels");
  EXPECT_EQ(rulers::unit_menu_rows(6).back(), "✓ Percent");
  std::vector<std::string_view> ids;
  for (const auto& u : rulers::kUnits) ids.push_back(u.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"pixels", "inches", "cm", "mm", "points", "picas", "percent"}));
  for (const auto& u : rulers::kUnits) EXPECT_TRUE(prefs::parse_unit(u.id).has_value()) << u.id;
}

// ---- In the document area ----------------------------------------------------------------

using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

struct Recorded {
  std::string id;
  std::string params;
};

// A 200 x 100 document at zoom 1 in a 400 x 300 area with the rulers shown; the commands
// the canvas sends are recorded and, with `pass_through`, run by the engine.
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  ui::PaintRecorder recorder;
  ui::Rect area{{0.0f, 0.0f}, {400.0f, 300.0f}};
  std::vector<Recorded> sent;
  bool pass_through = true;
  double time = 1.0;

  Bench() {
    Session& s = *app->session;
    s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
    s.active = 0;
    app->ui.menu_facts.snap = false;
    app->ui.menu_facts.rulers = true;
    document_area::sync_views(*app);
    for (View& v : app->ui.views) v = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.push_back({std::string(id), json::write_compact(p)});
      if (pass_through) return std::nullopt;
      return CommandResult(json::Value());
    };
    ctx.set_paint_recorder(&recorder);
    frame({});
  }
  void frame(std::vector<ui::Event> events) {
    recorder.clear();
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 1.0 / 60.0;
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      ui::Rect drawn = area;
      drawn.min.y -= document_area::tab_strip_height(*app, Tokens::get(u.ctx()).pro != 0);
      document_area::document_area(*app, u, drawn);
    });
  }
  ViewXform xf() const { return *ViewXform::active(*app); }
  void press(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    frame({PointerMoved{p}, PointerButtonEv{p, b, true, {}}});
  }
  void move(ui::Vec2 p) { frame({PointerMoved{p}}); }
  void release(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    frame({PointerButtonEv{p, b, false, {}}});
  }
  void drag(ui::Vec2 a, ui::Vec2 b) {
    press(a);
    move({(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f});
    move(b);
    release(b);
    frame({});
  }
  std::vector<ui::Shape> texts(std::string_view label) const {
    std::vector<ui::Shape> out;
    for (const auto& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::Text && s.text == label) out.push_back(s);
    return out;
  }
  const Guides& guides() const { return app->session->docs[0].doc->guides; }
};

TEST(CanvasRulers, TheRulersTakeTheirStripsAndLabelTheDocumentsPixels) {
  Bench t;
  const ViewXform x = t.xf();
  EXPECT_EQ(x.screen.min.x, 16.0f);
  EXPECT_EQ(x.screen.min.y, 16.0f);
  // 0 and 100 on the top ruler, 2 points right of the document's edge and its 100th column.
  const auto zero = x.to_screen({0.0f, 0.0f});
  const auto hundred = x.to_screen({100.0f, 0.0f});
  bool zero_found = false, hundred_found = false;
  for (const auto& s : t.texts("0"))
    zero_found = zero_found || (std::fabs(s.rect.min.x - (zero[0] + 2.0f)) < 0.01f && std::fabs(s.rect.min.y - 1.0f) < 0.01f);
  for (const auto& s : t.texts("1"))  // the left ruler stacks "100" a character a line
    hundred_found = hundred_found || (std::fabs(s.rect.min.x - 3.0f) < 0.01f);
  EXPECT_TRUE(zero_found);
  EXPECT_FALSE(t.texts("100").empty());
  EXPECT_TRUE(hundred_found);
  (void)hundred;
  // Rulers off: no strips, no labels.
  t.app->ui.menu_facts.rulers = false;
  t.frame({});
  t.frame({});
  EXPECT_EQ(t.xf().screen.min.x, 0.0f);
  EXPECT_TRUE(t.texts("100").empty());
}

TEST(CanvasRulers, AGuideDraggedOutOfEachRulerIsOneUndoStep) {
  Bench t;
  const ViewXform x = t.xf();
  const auto at = [&](float dx, float dy) {
    const auto p = x.to_screen({dx, dy});
    return ui::Vec2{p[0], p[1]};
  };
  const std::size_t steps = t.app->session->docs[0].history.entries().size();
  // Out of the top ruler down to document row 37.4 (x anywhere).
  t.drag({200.0f, 8.0f}, at(50.0f, 37.4f));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "view.newGuide");
  EXPECT_EQ(t.sent[0].params, R"({"orientation":"horizontal","position":37.4})");
  EXPECT_EQ(t.guides().horizontal, std::vector<double>{37.4});
  EXPECT_EQ(t.app->session->docs[0].history.entries().size(), steps + 1);
  // Drawn: a line across the view at the guide's row in the guide colour.
  bool drawn = false;
  for (const auto& s : t.recorder.shapes)
    drawn = drawn || (s.kind == ui::Shape::Kind::RectFill && s.color == ui::Color32::opaque(74, 255, 255) &&
                      s.rect.min.y == std::floor(at(0, 37.4f).y) && s.rect.max.y == s.rect.min.y + 1.0f &&
                      s.rect.min.x <= at(0, 0).x && s.rect.max.x >= at(200, 0).x);
  EXPECT_TRUE(drawn);
  // Out of the left ruler to document column 120.
  t.drag({8.0f, 150.0f}, at(120.0f, 70.0f));
  ASSERT_EQ(t.sent.size(), 2u);
  EXPECT_EQ(t.sent[1].params, R"({"orientation":"vertical","position":120.0})");
  EXPECT_EQ(t.guides().vertical, std::vector<double>{120.0});
  ASSERT_TRUE(t.app->session->execute("edit.undo", json::Object{}));
  ASSERT_TRUE(t.app->session->execute("edit.undo", json::Object{}));
  EXPECT_TRUE(t.guides().horizontal.empty());
  EXPECT_TRUE(t.guides().vertical.empty());
  // Dropped above the document (back over the ruler, beyond its top edge): nothing.
  t.drag({200.0f, 8.0f}, at(50.0f, 20.0f));
  const std::size_t before = t.sent.size();
  t.press({200.0f, 8.0f});
  t.move(at(50.0f, 20.0f));
  t.move({200.0f, 4.0f});
  t.release({200.0f, 4.0f});
  EXPECT_EQ(t.sent.size(), before) << "a new guide dropped outside the document makes nothing";
  // With guides hidden, a new guide shows them again.
  t.app->ui.menu_facts.guides = false;
  t.drag({200.0f, 8.0f}, at(50.0f, 60.0f));
  EXPECT_TRUE(t.app->ui.menu_facts.guides);
}

TEST(CanvasRulers, ANewGuideSnapsToTheDocumentsEdge) {
  Bench t;
  t.app->ui.menu_facts.snap = true;
  const auto p = t.xf().to_screen({50.0f, 97.0f});
  t.drag({200.0f, 8.0f}, {p[0], p[1]});
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].params, R"({"orientation":"horizontal","position":100.0})");
}

TEST(CanvasRulers, ASecondaryClickOpensTheUnitMenuAndAChoiceIsStored) {
  Bench t;
  t.press({200.0f, 8.0f}, ui::PointerButton::Secondary);
  t.release({200.0f, 8.0f}, ui::PointerButton::Secondary);
  ASSERT_TRUE(t.app->canvas.tools.unit_menu.has_value());
  t.frame({});
  ASSERT_FALSE(t.texts("✓ Pixels").empty());
  const auto rows = t.texts("Centimeters");
  ASSERT_EQ(rows.size(), 1u);
  const ui::Vec2 c = rows[0].rect.center();
  t.press(c);
  t.release(c);
  t.frame({});
  EXPECT_FALSE(t.app->canvas.tools.unit_menu.has_value());
  ASSERT_FALSE(t.sent.empty());
  EXPECT_EQ(t.sent.back().id, "prefs.set");
  EXPECT_EQ(t.sent.back().params, R"({"path":"unitsAndRulers.rulers","value":"cm"})");
  EXPECT_EQ(t.app->session->prefs->units_and_rulers.rulers, prefs::Unit::Cm);
  EXPECT_TRUE(t.guides().horizontal.empty()) << "the click on the menu made no guide";
  // The corner opens it too; a press elsewhere closes it.
  t.press({8.0f, 8.0f}, ui::PointerButton::Secondary);
  t.release({8.0f, 8.0f}, ui::PointerButton::Secondary);
  ASSERT_TRUE(t.app->canvas.tools.unit_menu.has_value());
  t.frame({});
  EXPECT_FALSE(t.texts("✓ Centimeters").empty());
  t.press({390.0f, 290.0f});
  EXPECT_FALSE(t.app->canvas.tools.unit_menu.has_value());
}


struct GridCase {
  const char* what;
  double every;
  prefs::Unit unit;
  std::uint32_t subdivisions;
  float zoom;
  double major, minor;  // spacings in document pixels, worked out by hand (0: none drawn)
};

TEST(CanvasRulers, TheGridDrawsEachFamilyAtItsSpacingWhenFarEnoughApart) {
  const std::vector<GridCase> cases{
      {"1 pixel at 100 %: 1 point apart, nothing", 1.0, prefs::Unit::Pixels, 1, 1.0f, 0.0, 0.0},
      {"1 pixel at 800 %", 1.0, prefs::Unit::Pixels, 1, 8.0f, 1.0, 0.0},
      {"20 pixels in 4: the quarters 5 points apart are left out", 20.0, prefs::Unit::Pixels, 4, 1.0f, 20.0, 0.0},
      {"20 pixels in 2", 20.0, prefs::Unit::Pixels, 2, 1.0f, 20.0, 10.0},
      {"the defaults: 1 inch at 72 ppi in 4", 1.0, prefs::Unit::Inches, 4, 1.0f, 72.0, 18.0},
      {"1 cm at 72 ppi at 300 %", 1.0, prefs::Unit::Cm, 1, 3.0f, 72.0 / 2.54, 0.0},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bench t;
    t.app->ui.menu_facts.rulers = false;
    t.app->ui.menu_facts.grid = true;
    t.app->session->edit_prefs([&](prefs::Preferences& p) {
      p.guides_grid_and_slices.gridline_every = c.every;
      p.guides_grid_and_slices.grid_unit = c.unit;
      p.guides_grid_and_slices.subdivisions = c.subdivisions;
    });
    t.app->ui.views[0].zoom = c.zoom;
    t.frame({});
    t.frame({});
    const ViewXform x = t.xf();
    // The document columns and rows the view shows: the centre ± half the view / zoom.
    const double lo[2] = {100.0 - 200.0 / c.zoom, 50.0 - 150.0 / c.zoom};
    const double hi[2] = {100.0 + 200.0 / c.zoom, 50.0 + 150.0 / c.zoom};
    const double extent[2] = {200.0, 100.0};
    const ui::Color32 major = ui::Color32::opaque(140, 140, 140);
    const ui::Color32 minor = ui::Color32::from_straight(63, 63, 63, 115);
    for (int axis = 0; axis < 2; ++axis) {
      for (const auto& [colour, spacing] : {std::pair{major, c.major}, std::pair{minor, c.minor}}) {
        std::vector<double> got, want;
        for (const auto& s : t.recorder.shapes) {
          if (s.kind != ui::Shape::Kind::RectFill || !(s.color == colour)) continue;
          const bool vertical = s.rect.max.x - s.rect.min.x == 1.0f && s.rect.max.y - s.rect.min.y > 1.0f;
          const bool horizontal = s.rect.max.y - s.rect.min.y == 1.0f && s.rect.max.x - s.rect.min.x > 1.0f;
          if (axis == 0 && vertical) got.push_back(x.to_doc({s.rect.min.x + 0.5f, 150.0f}).x);
          if (axis == 1 && horizontal) got.push_back(x.to_doc({200.0f, s.rect.min.y + 0.5f}).y);
        }
        if (spacing > 0.0)
          for (int k = 1; k * spacing < extent[axis]; ++k)
            if (k * spacing >= lo[axis] && k * spacing <= hi[axis]) want.push_back(k * spacing);
        ASSERT_EQ(got.size(), want.size()) << (axis == 0 ? "vertical" : "horizontal") << " lines every " << spacing;
        for (std::size_t i = 0; i < got.size(); ++i)
          EXPECT_NEAR(got[i], want[i], 0.5 / c.zoom + 1e-3) << i;  // on the pixel holding the line
      }
    }
  }
}


TEST(CanvasRulers, TheEndOfAGuideDragSendsItsCommandRoundedToThousandths) {
  struct Row {
    const char* what;
    GuideDrag drag;
    std::vector<Recorded> expected;
  };
  const double nan = std::nan("");
  const std::vector<Row> rows{
      {"a new guide at 10.0004", {0, 0, 10.0004, 0}, {{"view.newGuide", R"({"orientation":"horizontal","position":10.0})"}}},
      {"a new guide at 10.0006", {0, 0, 10.0006, 1}, {{"view.newGuide", R"({"orientation":"vertical","position":10.001})"}}},
      {"a new guide on the bottom edge", {0, 0, 100.0, 0}, {{"view.newGuide", R"({"orientation":"horizontal","position":100.0})"}}},
      {"a new guide beyond the right edge", {0, 0, 200.0004, 1}, {}},
      {"a new guide that is not a number", {0, 0, nan, 1}, {}},
      {"an existing guide moved", {1, 1, 10.0006, 0},
       {{"view.moveGuide", R"({"orientation":"horizontal","index":1,"position":10.001})"}}},
      {"an existing guide dropped above the document", {1, 0, -0.5, 0},
       {{"view.deleteGuide", R"({"orientation":"horizontal","index":0})"}}},
      {"an existing guide that is not a number", {1, 2, nan, 1},
       {{"view.deleteGuide", R"({"orientation":"vertical","index":2})"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bench t;
    t.pass_through = false;
    rulers::finish_drag(*t.app, r.drag);
    ASSERT_EQ(t.sent.size(), r.expected.size());
    for (std::size_t i = 0; i < t.sent.size(); ++i) {
      EXPECT_EQ(t.sent[i].id, r.expected[i].id);
      EXPECT_EQ(t.sent[i].params, json::write_compact(*json::parse(r.expected[i].params)));
    }
  }
}


TEST(CanvasRulers, LineStylesAndGuideSegments) {
  struct Row {
    const char* what;
    prefs::LineStyle style;
    std::size_t shapes;
    ui::Shape::Kind kind;
  };
  // A 20-point horizontal line: dashes of 4 every 7 points start at 0, 7 and 14; dots
  // every 3 points at 0, 3, ..., 18; a solid line is one piece.
  for (const Row& r : {Row{"lines", prefs::LineStyle::Lines, 1, ui::Shape::Kind::RectFill},
                       Row{"dashed lines", prefs::LineStyle::DashedLines, 3, ui::Shape::Kind::RectFill},
                       Row{"dots", prefs::LineStyle::Dots, 7, ui::Shape::Kind::CircleFill}}) {
    SCOPED_TRACE(r.what);
    ui::PaintRecorder rec;
    ui::Context ctx;
    ctx.set_paint_recorder(&rec);
    ui::RawInput raw;
    raw.screen_size = {100.0f, 100.0f};
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      rec.clear();
      ui::Painter p = u.paint();
      rulers::styled_line(p, 1.0f, ui::Color32::opaque(1, 2, 3), std::uint8_t(r.style), {10.0f, 5.5f}, {30.0f, 5.5f});
    });
    ASSERT_EQ(rec.shapes.size(), r.shapes);
    for (const auto& s : rec.shapes) EXPECT_EQ(s.kind, r.kind);
    if (r.style == prefs::LineStyle::DashedLines) {
      EXPECT_EQ(rec.shapes[1].rect.min.x, 17.0f);
      EXPECT_EQ(rec.shapes[1].rect.max.x, 21.0f);
      EXPECT_EQ(rec.shapes[2].rect.max.x, 28.0f);
    }
    if (r.style == prefs::LineStyle::Dots) {
      EXPECT_EQ(rec.shapes.back().center.x, 28.0f);
      EXPECT_FLOAT_EQ(rec.shapes.back().radius, 0.6f);
    }
  }
  // A vertical guide in a view turned 30 degrees runs between the clip rectangle's edges
  // along the document's x = 40 line.
  ViewXform x = view(2.0f, 50.0f, 50.0f);
  x.rotation = 30.0f;
  const auto seg = rulers::guide_segment(x, x.screen, true, 40.0);
  for (const ui::Vec2 e : seg) EXPECT_NEAR(x.to_doc({e.x, e.y}).x, 40.0, 1e-3);
  EXPECT_NEAR(std::atan2(seg[1].x - seg[0].x, seg[1].y - seg[0].y), -30.0 * std::acos(-1.0) / 180.0, 1e-4);
}

// The document tabs and the unit menu log their places a line a row, and each layout ends
// with the line of its row count after all its rows: read back, the whole layouts hold the
// tabs of the documents shown and the seven units.
TEST(RowsLog, TheTabsAndTheUnitMenuEndEachLayoutWithItsRowCountAfterItsRows) {
  if (!rows_log::install_debug_logger()) GTEST_SKIP() << "a logger without the rows' debug lines was installed before";
  const std::size_t first = rows_log::held();
  Bench t;
  Session& s = *t.app->session;
  s.docs.push_back(DocState::create(Document::create("e", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
  document_area::sync_views(*t.app);
  t.frame({});
  t.frame({});
  const auto tabs = rows_log::layouts(first, "brevanto_ui::document_area", "tab ", "document tabs");
  ASSERT_GE(tabs.size(), 2u) << "one document's tab, then two";
  ASSERT_EQ(tabs.front().size(), 1u);
  EXPECT_TRUE(tabs.front()[0].starts_with("tab 0 \"d\" at ")) << tabs.front()[0];
  ASSERT_EQ(tabs.back().size(), 2u);
  EXPECT_TRUE(tabs.back()[0].starts_with("tab 0 \"d\" at ")) << tabs.back()[0];
  EXPECT_TRUE(tabs.back()[1].starts_with("tab 1 \"e\" at ")) << tabs.back()[1];
  t.press({200.0f, 8.0f}, ui::PointerButton::Secondary);
  t.release({200.0f, 8.0f}, ui::PointerButton::Secondary);
  ASSERT_TRUE(t.app->canvas.tools.unit_menu.has_value());
  t.frame({});
  t.frame({});
  const auto menus = rows_log::layouts(first, "brevanto_ui::rulers", "ruler unit menu row ", "ruler unit menu");
  ASSERT_FALSE(menus.empty()) << "the open unit menu logged no layout";
  const std::vector<std::string> labels = rulers::unit_menu_rows(0);
  ASSERT_EQ(labels.size(), 7u);
  for (const std::vector<std::string>& rows : menus) {
    ASSERT_EQ(rows.size(), labels.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_TRUE(rows[i].starts_with("ruler unit menu row \"" + labels[i] + "\" at ")) << rows[i];
  }
}

}  // namespace canvas_rulers_test
}  // namespace
}  // namespace brevanto::interface::canvas
