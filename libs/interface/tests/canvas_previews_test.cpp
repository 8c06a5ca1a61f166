// The canvas's drag previews on the painter recorder: the readout texts against Python's
// repr(float) and decimal ROUND_HALF_UP, the readout box's layout, the stroke trail's grid
// against a numpy disc rasterisation, the crop frame upright and turned, the ring property,
// and one scripted drag per tool family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/crop/crop_frame.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/crop/crop_overlay.hpp"
#include "interface/tools/crop/crop_shield.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "interface/display/canvas/paint.hpp"
#include "interface/kit/widgets/readouts.hpp"
#include "interface/display/canvas_state/stroke_trail.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "interface/display/canvas/tool_feedback.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/tests/test_catalogs.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {
namespace {
namespace canvas_previews_test {

namespace fs = std::filesystem;

// Runs a Python script over an input file; none (the test skips) without python3 or numpy.
std::optional<std::string> python(const std::string& script, const std::string& input) {
  if (!fs::exists("/usr/bin/python3")) return std::nullopt;
  static testing::TempDir dir("brevanto-previews");
  static int n = 0;
  const fs::path py = dir.path / ("s" + std::to_string(n) + ".py"), in = dir.path / ("i" + std::to_string(n++) + ".txt");
  std::ofstream(py) << script;
  std::ofstream(in) << input;
  const auto r = testing::run_tool({"/usr/bin/python3", py.string(), in.string()});
  if (r.status != 0) return std::nullopt;
  return r.out;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// ---- Readouts -----------------------------------------------------------------------------

TEST(CanvasReadouts, ShortestFormEqualsPythonRepr) {
  std::mt19937_64 rng(152);
  std::vector<double> values{12.6, 0.1, 1.0 / 3.0, 100.0, -0.0, 1e-7, 123456789012345678.0, 5e-324, 1.7976931348623157e308};
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-12, 22);
  for (std::size_t i = 0; i < testing::scaled(2000); ++i) values.push_back(mant(rng) * std::pow(10.0, expo(rng)));
  for (int i = 0; i < 200; ++i) values.push_back(std::round(mant(rng) * 1e5) / 10.0);  // few decimals
  std::ostringstream in;
  in.precision(17);
  for (double v : values) in << v << '\n';
  // repr gives the shortest round-trip digits; Decimal writes them without an exponent.
  const auto out = python(R"(
import sys
from decimal import Decimal
for line in open(sys.argv[1]):
    s = format(Decimal(repr(float(line))), 'f')
    if '.' in s: s = s.rstrip('0').rstrip('.')
    print(s)
)", in.str());
  if (!out) BREVANTO_TOOL_MISSING() << "python3 missing";
  const auto want = lines_of(*out);
  ASSERT_EQ(want.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(shortest_decimal(values[i]), want[i]) << values[i];
  // Without an active document the readout is the plain difference in pixels.
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  EXPECT_EQ(size_readout(*app, {0.0, 0.0, 12.6, 0.1}), (std::pair<std::string, std::string>{"12.6 px", "0.1 px"}));
}

TEST(CanvasReadouts, UnitTextsEqualDecimalRoundHalfUp) {
  std::mt19937_64 rng(153);
  std::uniform_real_distribution<double> len(-5000.0, 5000.0), res(1.0, 600.0), doc(1.0, 8000.0);
  struct Case {
    prefs::Unit unit;
    prefs::PointSize points;
    double w, h, res, dw, dh;
  };
  std::vector<Case> cases;
  for (std::size_t i = 0; i < testing::scaled(1400, 70); ++i) {
    const auto unit = prefs::Unit(i % 7);
    const auto points = prefs::PointSize((i / 7) % 2);
    // Every fourth case has exact binary halves (0.5, 0.25, 0.125 ...) to test the rounding.
    const double w = i % 4 == 0 ? std::ldexp(std::round(len(rng)), -int(i % 5)) : len(rng);
    cases.push_back({unit, points, w, len(rng), i % 4 == 0 ? 1.0 : res(rng), doc(rng), doc(rng)});
  }
  std::ostringstream in;
  in.precision(17);
  for (const Case& c : cases)
    in << int(c.unit) << ' ' << int(c.points) << ' ' << c.w << ' ' << c.h << ' ' << c.res << ' ' << c.dw << ' ' << c.dh << '\n';
  const auto out = python(R"(
import sys
from decimal import Decimal, ROUND_HALF_UP
for line in open(sys.argv[1]):
    u, p, w, h, res, dw, dh = line.split()
    u = int(u); ppi = 72.27 if int(p) == 1 else 72.0
    w, h, res, dw, dh = map(float, (w, h, res, dw, dh))
    def conv(v, ext):
        return [v, v / res, v / res * 2.54, v / res * 25.4, v / res * ppi, v / res * ppi / 12.0, v / ext * 100.0][u]
    dec = [0, 3, 2, 2, 1, 2, 1][u]
    unit = ['px', 'in', 'cm', 'mm', 'pt', 'pica', '%'][u]
    def text(x):
        s = format(Decimal(x).quantize(Decimal(1).scaleb(-dec), rounding=ROUND_HALF_UP), 'f')
        if '.' in s: s = s.rstrip('0').rstrip('.')
        if s == '-0': s = '0'
        return s + ' ' + unit
    print(text(conv(w, dw)) + '|' + text(conv(h, dh)))
)", in.str());
  if (!out) BREVANTO_TOOL_MISSING() << "python3 missing";
  const auto want = lines_of(*out);
  ASSERT_EQ(want.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    prefs::UnitsAndRulers u;
    u.rulers = c.unit;
    u.point_size = c.points;
    const auto [tw, th] = readout_in(u, {c.dw, c.dh}, {10.0, 20.0, 10.0 + c.w, 20.0 + c.h}, c.res);
    EXPECT_EQ(tw + "|" + th, want[i]) << i;
  }
  // Worked examples, each with its unit.
  struct Example {
    prefs::Unit unit;
    prefs::PointSize points;
    double w;
    const char* text;
  };
  const Example examples[] = {
      {prefs::Unit::Pixels, prefs::PointSize::PostScript, 12.6, "13 px"},
      {prefs::Unit::Inches, prefs::PointSize::PostScript, 100, "1.389 in"},
      {prefs::Unit::Inches, prefs::PointSize::PostScript, 108, "1.5 in"},
      {prefs::Unit::Cm, prefs::PointSize::PostScript, 100, "3.53 cm"},
      {prefs::Unit::Mm, prefs::PointSize::PostScript, 100, "35.28 mm"},
      {prefs::Unit::Points, prefs::PointSize::PostScript, 144, "144 pt"},
      {prefs::Unit::Points, prefs::PointSize::Traditional, 144, "144.5 pt"},
      {prefs::Unit::Picas, prefs::PointSize::PostScript, 144, "12 pica"},
      {prefs::Unit::Percent, prefs::PointSize::PostScript, 250, "25 %"},
  };
  for (const Example& e : examples) {
    prefs::UnitsAndRulers u;
    u.rulers = e.unit;
    u.point_size = e.points;
    EXPECT_EQ(readout_in(u, {1000.0, 1000.0}, {0.0, 0.0, e.w, 1.0}, 72.0).first, e.text);
  }
  // A NaN resolution or a zero document size divides by 0.000001.
  prefs::UnitsAndRulers u;
  u.rulers = prefs::Unit::Inches;
  EXPECT_EQ(readout_in(u, {0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, std::nan("")).first, "1000000 in");
}

// A frame of a toolkit context with the painter recorder on; `draw` paints into the root.
struct RecordedFrame {
  ui::Context ctx;
  ui::PaintRecorder rec;
  double time = 1.0;
  RecordedFrame() { ctx.set_paint_recorder(&rec); }
  void run(std::optional<ui::Vec2> pointer, const std::function<void(ui::Ui&)>& draw, ui::Modifiers mods = {}) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.time = time;
    raw.modifiers = mods;
    time += 1.0 / 60.0;
    if (pointer) raw.events.push_back(ui::event::PointerMoved{*pointer});
    rec.clear();
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) { draw(u); });
  }
  std::vector<ui::Shape> of(ui::Shape::Kind k) const {
    std::vector<ui::Shape> out;
    for (const ui::Shape& s : rec.shapes)
      if (s.kind == k) out.push_back(s);
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const ui::Shape& s : of(ui::Shape::Kind::Text)) out.push_back(s.text);
    return out;
  }
};

TEST(CanvasReadouts, TheBoxSitsBesideThePointerWithValuesFlushRight) {
  const float lw[] = {14.0f, 30.0f}, vw[] = {40.0f, 21.3f};
  const ReadoutLayout l = readout_layout(lw, vw, 13.0f);
  EXPECT_EQ(l.size.x, 7.0f + 30.0f + 12.0f + 40.0f + 7.0f);
  EXPECT_EQ(l.size.y, 4.0f + 13.0f + 1.0f + 13.0f + 4.0f);
  EXPECT_EQ(l.rows[0].label_x, 7.0f);
  EXPECT_EQ(l.rows[1].y, 18.0f);
  EXPECT_EQ(l.rows[0].value_x + 40.0f, 7.0f + 30.0f + 12.0f + 40.0f) << "values end flush right";
  // The second gap (30 - 30 + 12 + 40 - 21.3 = 30.7) is rounded to 1/32 point.
  EXPECT_EQ(l.rows[1].value_x - 7.0f - 30.0f, std::round(30.7f * 32.0f) / 32.0f);
  RecordedFrame f;
  static constexpr std::string_view kLabels[] = {"W:", "H:"};
  const std::string values[] = {"120 px", "8 px"};
  f.run(std::nullopt, [&](ui::Ui& u) { draw_readout(u, "marquee-readout", kLabels, values, {100.0f, 50.0f}); });
  f.run(std::nullopt, [&](ui::Ui& u) { draw_readout(u, "marquee-readout", kLabels, values, {100.0f, 50.0f}); });
  const auto fill = f.of(ui::Shape::Kind::RectFill);
  ASSERT_EQ(fill.size(), 1u);
  EXPECT_EQ(fill[0].rect.min, (ui::Vec2{116.0f, 68.0f})) << "16 right of and 18 below the pointer";
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"W:", "120 px", "H:", "8 px"}));
  const auto text = f.of(ui::Shape::Kind::Text);
  // Flush right up to the gap's rounding to 1/32 point.
  EXPECT_NEAR(text[1].rect.max.x, text[3].rect.max.x, 1.0 / 64.0) << "values end flush right";
  EXPECT_NEAR(text[1].rect.max.x, fill[0].rect.max.x - 7.0f, 1.0 / 64.0);
}

// The labels pass through the catalogue when drawn, and the box is laid out around the
// translated texts (a longer label widens the label column).
TEST(CanvasReadouts, LabelsAreTranslatedAndTheBoxFitsThem) {
  static const i18n::LangInfo kTest{"de", "Deutsch", i18n::test_catalog("test"), i18n::plural_one_other};
  static constexpr std::string_view kSize[] = {"W:", "H:"};
  static constexpr std::string_view kAngle[] = {"Angle:"};
  const std::string sizes[] = {"120 px", "8 px"}, angle[] = {"12.5\u00b0"};
  auto drawn = [&](std::optional<i18n::Lang> lang, std::span<const std::string_view> labels,
                   std::span<const std::string> values) {
    std::optional<i18n::LangScope> scope;
    if (lang) scope.emplace(*lang);
    RecordedFrame f;
    for (int i = 0; i < 2; ++i)
      f.run(std::nullopt, [&](ui::Ui& u) { draw_readout(u, "readout", labels, values, {100.0f, 50.0f}); });
    const auto fill = f.of(ui::Shape::Kind::RectFill);
    const auto text = f.of(ui::Shape::Kind::Text);
    struct Drawn {
      std::vector<std::string> texts;
      float box = 0.0f, label = 0.0f;
    };
    return Drawn{f.texts(), fill.empty() ? 0.0f : fill[0].rect.width(), text.empty() ? 0.0f : text[0].rect.width()};
  };
  const i18n::Lang de(kTest);
  EXPECT_EQ(drawn(de, kSize, sizes).texts, (std::vector<std::string>{"B:", "120 px", "H:", "8 px"}))
      << "H: has no entry and stays";
  const auto english = drawn(std::nullopt, kAngle, angle);
  const auto german = drawn(de, kAngle, angle);
  ASSERT_EQ(english.texts.size(), 2u);
  ASSERT_EQ(german.texts.size(), 2u);
  EXPECT_EQ(english.texts[0], "Angle:");
  EXPECT_EQ(german.texts[0], "Drehwinkel:");
  const float grown = german.label - english.label;
  EXPECT_GT(grown, 5.0f);
  EXPECT_NEAR(german.box - english.box, grown, 0.5f) << "the box grows by the longer label";
}

// ---- Stroke trail -------------------------------------------------------------------------

TEST(CanvasStrokeTrail, GridSizesOfThePart) {
  struct Size {
    std::uint32_t w, h, scale, cols, rows;
  };
  for (const Size& s : {Size{3000, 2000, 3, 1000, 667}, Size{1024, 10, 1, 1024, 10}, Size{1025, 1, 2, 513, 1},
                        Size{0, 0, 1, 1, 1}, Size{4294967295u, 1, 4194304, 1024, 1}}) {
    const auto t = stroke_trail::Trail::create(s.w, s.h);
    EXPECT_EQ(t.scale, float(s.scale)) << s.w;
    EXPECT_EQ(t.cols, s.cols) << s.w;
    EXPECT_EQ(t.rows, s.rows) << s.w;
    EXPECT_EQ(t.grid.size(), std::size_t(s.cols) * s.rows);
  }
}

// A document and its view in a 380 x 280 view centred in a 400 x 300 window.
struct PreviewBench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  RecordedFrame f;
  ViewXform x;
  PreviewBench(std::uint32_t w = 200, std::uint32_t h = 100, float zoom = 1.0f) {
    Session& s = *app->session;
    s.docs.push_back(DocState::create(Document::create("d", w, h, ColorMode::Rgb, SampleType::U8), std::nullopt));
    s.active = 0;
    document_area::sync_views(*app);
    app->ui.views[0] = View{{float(w) / 2.0f, float(h) / 2.0f}, {w, h}, zoom, 0.0f, false, false, {0, 0}};
    x.screen = {{10.0f, 10.0f}, {390.0f, 290.0f}};  // inside the root area's clip
    x.scale = zoom;
    x.center = {float(w) / 2.0f, float(h) / 2.0f};
  }
  Drag& drag(Tool t, std::array<double, 2> start, std::vector<std::array<double, 3>> points = {}) {
    Drag d;
    d.tool = t;
    d.start = start;
    d.points = std::move(points);
    app->canvas.tools.drag = d;
    return *app->canvas.tools.drag;
  }
  void frame(std::optional<ui::Vec2> pointer = std::nullopt, ui::Modifiers mods = {}) {
    f.run(pointer, [&](ui::Ui& u) { draw_drag_preview(*app, u, x, 0); }, mods);
  }
  std::vector<ui::Shape> lines(float width, ui::Color32 c) const {
    std::vector<ui::Shape> out;
    for (const ui::Shape& s : f.of(ui::Shape::Kind::Line))
      if (s.width == width && s.color == c) out.push_back(s);
    return out;
  }
};

TEST(CanvasStrokeTrail, TheGridEqualsANumpyDiscRasterisationAndGoesWithTheDrag) {
  PreviewBench b(2100, 1000, 0.25f);  // scale 3, 700 x 334 cells
  ASSERT_TRUE(b.app->run("tools.setBrush", json::Object{{"size", 37.0}}));
  std::mt19937 rng(154);
  std::uniform_real_distribution<double> ux(-40.0, 2140.0), uy(-40.0, 1040.0);
  std::vector<std::array<double, 3>> pts;
  Drag& d = b.drag(Tool::MixerBrush, {100.0, 100.0});
  for (int step = 0; step < 3; ++step) {
    for (int i = 0; i < 40; ++i) pts.push_back({ux(rng), uy(rng), 1.0});
    if (step == 1) pts.push_back({std::nan(""), 5.0, 1.0});
    b.app->canvas.tools.drag->points = pts;
    b.frame();
  }
  (void)d;
  ASSERT_TRUE(b.app->canvas.trail);
  const auto& t = *b.app->canvas.trail;
  EXPECT_EQ(t.fed, pts.size());
  EXPECT_EQ(t.cols, 700u);
  EXPECT_EQ(t.rows, 334u);
  const auto images = b.f.of(ui::Shape::Kind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].color, (ui::Color32{60, 60, 60, 60}));
  EXPECT_FLOAT_EQ(images[0].to.x, 2100.0f / 2100.0f);
  EXPECT_FLOAT_EQ(images[0].to.y, 1000.0f / 1002.0f) << "only the part over the document";
  std::ostringstream in;
  in.precision(17);
  in << t.cols << ' ' << t.rows << ' ' << t.scale << " 37\n";
  for (const auto& p : pts) in << p[0] << ' ' << p[1] << '\n';
  const auto out = python(R"(
import sys, numpy as np
lines = open(sys.argv[1]).read().split('\n')
cols, rows, s, size = map(float, lines[0].split())
cols, rows = int(cols), int(rows)
r = max(size, 1) / 2
cx = (np.arange(cols) + 0.5) * s
cy = (np.arange(rows) + 0.5) * s
grid = np.zeros((rows, cols), dtype=np.uint8)
for l in lines[1:]:
    if not l.strip(): continue
    x, y = map(float, l.split())
    if not (np.isfinite(x) and np.isfinite(y)): continue
    grid[((cx[None, :] - x) ** 2 + (cy[:, None] - y) ** 2) <= r * r] = 255
print(grid.tobytes().hex())
)", in.str());
  if (!out) BREVANTO_TOOL_MISSING() << "python3 or numpy missing";
  std::string got;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::uint8_t c : t.grid) got += {kHex[c >> 4], kHex[c & 15]};
  EXPECT_EQ(got + "\n", *out);
  // The release drops the trail (and its texture) in the same frame.
  b.app->canvas.tools.drag.reset();
  b.frame();
  EXPECT_FALSE(b.app->canvas.trail);
  EXPECT_TRUE(b.f.of(ui::Shape::Kind::Image).empty());
}

// ---- Crop frame ---------------------------------------------------------------------------

TEST(CanvasCropFrame, AnglesShieldAndGuides) {
  struct AngleCase {
    double angle;
    const char* text;
  };
  for (const AngleCase& c : {AngleCase{540.0, "180.0°"}, AngleCase{-190.0, "170.0°"}, AngleCase{180.0, "180.0°"},
                             AngleCase{-180.0, "180.0°"}, AngleCase{std::nan(""), "0.0°"}, AngleCase{-0.0, "0.0°"}})
    EXPECT_EQ(angle_text(normalised_angle(c.angle)), c.text) << c.angle;
  CropShield o;
  const ui::Color32 board{14, 14, 15, 255};
  EXPECT_EQ(crop_shield::fill(o, board, false), (ui::Color32{10, 10, 11, 191})) << "75 %: round(c * 191 / 255)";
  EXPECT_EQ(crop_shield::fill(o, board, true), (ui::Color32{5, 5, 6, 96})) << "halved during a drag";
  o.opacity = 100.0f;
  EXPECT_EQ(crop_shield::fill(o, board, false), board);
  o.opacity = std::nanf("");
  o.color = "custom";
  o.custom_color = {200, 0, 100};
  o.auto_adjust = false;
  EXPECT_EQ(crop_shield::fill(o, board, true), (ui::Color32{150, 0, 75, 191}));
  o.enabled = false;
  EXPECT_FALSE(crop_shield::fill(o, board, false));
  const auto thirds = crop_overlay::guides(CropOverlay::Thirds, 0, 300.0f, 200.0f);
  ASSERT_EQ(thirds.size(), 4u);
  EXPECT_FLOAT_EQ(thirds[0][0].x, 1.0f / 3.0f);
  // Every guide of every kind and orientation lies in the unit frame.
  for (int k = 0; k < 6; ++k)
    for (std::uint8_t orient = 0; orient < 4; ++orient)
      for (const auto& l : crop_overlay::guides(CropOverlay(k), orient, 300.0f, 200.0f)) {
        EXPECT_GE(l.size(), 2u);
        for (ui::Vec2 p : l) {
          EXPECT_TRUE(p.x >= -1e-5f && p.x <= 1.00001f && p.y >= -1e-5f && p.y <= 1.00001f) << k << " " << int(orient);
        }
      }
}

TEST(CanvasCropFrame, UprightFrameShieldHandlesAndReadouts) {
  PreviewBench b;  // screen = document + (100, 100)
  b.app->ui.tool = Tool::Crop;
  crop_ui::CropState& c = crop_ui::state_of(b.app->canvas.tools);
  c.box = std::array<double, 4>{10.0, 0.0, 40.0, 100.0};  // 30 x 100 points on screen
  b.app->ui.tool_options.crop_overlay_show = OverlayShow::Never;
  b.frame({{300.0f, 200.0f}});
  const auto fills = b.f.of(ui::Shape::Kind::RectFill);
  ASSERT_EQ(fills.size(), 4u) << "the shield; no readout without a drag";
  EXPECT_EQ(fills[0].rect, (ui::Rect{{10.0f, 10.0f}, {390.0f, 100.0f}}));
  EXPECT_EQ(fills[1].rect, (ui::Rect{{10.0f, 200.0f}, {390.0f, 290.0f}}));
  EXPECT_EQ(fills[2].rect, (ui::Rect{{10.0f, 100.0f}, {110.0f, 200.0f}}));
  EXPECT_EQ(fills[3].rect, (ui::Rect{{140.0f, 100.0f}, {390.0f, 200.0f}}));
  const auto frame = b.f.of(ui::Shape::Kind::RectStroke);
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].rect, (ui::Rect{{110.0f, 100.0f}, {140.0f, 200.0f}}));
  // H = min(30/3, 14, 100/3) = 10; top and bottom edge handles min(10, 7.5) = 7.5.
  const auto handles = b.lines(3.0f, {255, 255, 255, 255});
  ASSERT_EQ(handles.size(), 12u);
  EXPECT_EQ(handles[0].from, (ui::Vec2{110.0f, 100.0f}));
  EXPECT_EQ(handles[0].to, (ui::Vec2{120.0f, 100.0f}));
  EXPECT_EQ(handles[1].to, (ui::Vec2{110.0f, 110.0f}));
  EXPECT_FLOAT_EQ(handles[8].to.x - handles[8].from.x, 7.5f);
  EXPECT_FLOAT_EQ(handles[10].to.y - handles[10].from.y, 10.0f) << "left edge: min(10, 25)";
  EXPECT_TRUE(b.lines(1.0f, {90, 90, 90, 90}).empty()) << "guides never";
  // A new-frame drag: guides on "auto", no size readout until the pointer left the press.
  b.app->ui.tool_options.crop_overlay_show = OverlayShow::Auto;
  c.drag = crop_ui::CropDrag{crop_ui::CropDragKind::NewFrame, {10.0, 0.0}, {10.0, 0.0}};
  b.frame({{300.0f, 200.0f}});
  EXPECT_EQ(b.lines(1.0f, {90, 90, 90, 90}).size(), 4u) << "thirds while a crop drag is present";
  EXPECT_TRUE(b.f.texts().empty());
  c.drag->current = {40.0, 100.0};
  b.frame({{300.0f, 200.0f}});
  EXPECT_EQ(b.f.texts(), (std::vector<std::string>{"W:", "30 px", "H:", "100 px"}));
  // Rotating the image at 12.5 degrees reads -12.5; at 0 it reads 0.0.
  c.drag->kind = crop_ui::CropDragKind::RotateImage;
  c.angle = 12.5;
  b.frame({{300.0f, 200.0f}});
  EXPECT_EQ(b.f.texts(), (std::vector<std::string>{"Angle:", "-12.5°"}));
  c.angle = 0.0;
  b.frame({{300.0f, 200.0f}});
  EXPECT_EQ(b.f.texts(), (std::vector<std::string>{"Angle:", "0.0°"}));
  // Another tool: no guides; the preference off: no readout, the frame still drawn.
  b.app->ui.tool = Tool::Move;
  b.app->session->prefs->tools.show_transformation_values = false;
  b.frame({{300.0f, 200.0f}});
  EXPECT_TRUE(b.lines(1.0f, {90, 90, 90, 90}).empty());
  EXPECT_TRUE(b.f.texts().empty());
  EXPECT_EQ(b.f.of(ui::Shape::Kind::RectStroke).size(), 1u);
}

TEST(CanvasCropFrame, TurnedFramesUseTheMeshRingAndTheStraightenLine) {
  PreviewBench b;
  b.app->ui.tool = Tool::Crop;
  crop_ui::CropState& c = crop_ui::state_of(b.app->canvas.tools);
  c.box = std::array<double, 4>{50.0, 20.0, 150.0, 80.0};
  b.x.rotation = 90.0f;  // angle 0 on a turned view takes the turned path
  b.frame();
  EXPECT_TRUE(b.f.of(ui::Shape::Kind::RectStroke).empty());
  const auto tris = b.f.of(ui::Shape::Kind::Triangle);
  ASSERT_EQ(tris.size(), 8u);
  const auto p0 = b.x.to_screen({50.0f, 20.0f}), p1 = b.x.to_screen({150.0f, 20.0f});
  EXPECT_NEAR(tris[0].from.x, p0[0], 1e-3);
  EXPECT_NEAR(tris[0].to.y, p1[1], 1e-3);
  // The ring covers the clip rectangle: its outer corners lie beyond every clip corner.
  for (const ui::Shape& t : tris)
    for (ui::Vec2 v : {t.from, t.to, t.center}) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
  EXPECT_EQ(b.lines(1.0f, {255, 255, 255, 255}).size(), 4u) << "the closed frame";
  EXPECT_EQ(b.lines(3.0f, {255, 255, 255, 255}).size(), 12u);
  // A degenerate turned frame draws nothing of the frame.
  c.box = std::array<double, 4>{50.0, 20.0, 50.0, 80.0};
  c.angle = 30.0;
  b.x.rotation = 0.0f;
  b.frame();
  EXPECT_TRUE(b.f.rec.shapes.empty());
  // The straighten line, two-tone, with its angle at the pointer (rising to the right: +).
  c.box.reset();
  c.straighten = std::array<std::array<double, 2>, 2>{{{0.0, 50.0}, {100.0, 0.0}}};
  b.frame({{200.0f, 100.0f}});
  const Tokens tk = Tokens::dark();
  ASSERT_EQ(b.lines(3.0f, tk.shadow).size(), 1u);
  ASSERT_EQ(b.lines(1.0f, tk.on_accent).size(), 1u);
  EXPECT_EQ(b.f.texts(), (std::vector<std::string>{"Angle:", "26.6°"}));
}

TEST(CanvasPaint, RingPiecesAreDisjointAndCoverOuterMinusInner) {
  std::mt19937 rng(133);
  std::uniform_int_distribution<int> c(-20, 20);
  auto area = [](const Rect& r) { return std::int64_t(std::max(0, r.x1 - r.x0)) * std::max(0, r.y1 - r.y0); };
  auto meet = [](const Rect& a, const Rect& b) {
    return Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  };
  for (std::size_t i = 0; i < testing::scaled(20000, 1000); ++i) {
    auto rect = [&] {
      const int x = c(rng), y = c(rng);
      return Rect{x, y, x + c(rng) + 10, y + c(rng) + 10};  // sometimes empty or inverted
    };
    const Rect outer = rect(), inner = rect();
    const auto pieces = ring(outer, inner);
    ASSERT_LE(pieces.size(), 4u);
    std::int64_t sum = 0;
    for (std::size_t a = 0; a < pieces.size(); ++a) {
      EXPECT_GT(area(pieces[a]), 0) << "no empty pieces";
      EXPECT_EQ(area(meet(pieces[a], outer)), area(pieces[a])) << "inside the outer rectangle";
      EXPECT_EQ(area(meet(pieces[a], inner)), 0);
      for (std::size_t b = a + 1; b < pieces.size(); ++b) EXPECT_EQ(area(meet(pieces[a], pieces[b])), 0);
      sum += area(pieces[a]);
    }
    EXPECT_EQ(sum, area(outer) - area(meet(outer, inner))) << i;
  }
}

// ---- Drag previews per tool family --------------------------------------------------------

constexpr ui::Color32 kW{255, 255, 255, 255}, kB{0, 0, 0, 255};

TEST(CanvasDragPreview, EachToolFamilyDrawsItsPreview) {
  PreviewBench b;  // screen = document + (100, 100)
  const Tokens tk = Tokens::dark();
  // Move: an arrow from the start along the vector, 2 points in the accent colour.
  b.drag(Tool::Move, {10.0, 10.0}, {{50.0, 40.0, 1.0}});
  b.frame();
  auto arrow = b.lines(2.0f, tk.accent);
  ASSERT_EQ(arrow.size(), 3u);
  EXPECT_EQ(arrow[0].from, (ui::Vec2{110.0f, 110.0f}));
  EXPECT_EQ(arrow[0].to, (ui::Vec2{150.0f, 140.0f}));
  // ... and nothing while the move preview holds its preview document.
  b.app->canvas.slots.previews[std::size_t(Preview::Move)] = [](BrevantoApp& a, std::size_t) {
    return std::optional<Shown>(Shown{a.session->docs[0].doc, keys::move_base});
  };
  b.frame();
  EXPECT_TRUE(b.lines(2.0f, tk.accent).empty());
  // Rectangular Marquee: closed ants along the whole-pixel rectangle and the W/H readout.
  b.drag(Tool::RectMarquee, {10.2, 10.7}, {{12.0, 12.0, 1.0}, {20.6, 15.1, 1.0}});
  b.frame();
  auto white = b.lines(1.0f, kW);
  ASSERT_EQ(white.size(), 4u);
  EXPECT_EQ(white[0].from, (ui::Vec2{110.5f, 110.5f}));
  EXPECT_EQ(white[0].to, (ui::Vec2{121.5f, 110.5f}));
  EXPECT_EQ(white[2].to, (ui::Vec2{110.5f, 116.5f}));
  EXPECT_FALSE(b.lines(1.0f, kB).empty());
  EXPECT_EQ(b.f.texts(), (std::vector<std::string>{"W:", "11 px", "H:", "6 px"}));
  // Less than 3 screen points: neither ants nor readout; readouts off: the ants alone.
  b.drag(Tool::RectMarquee, {10.0, 10.0}, {{11.0, 11.5, 1.0}});
  b.frame();
  EXPECT_TRUE(b.f.rec.shapes.empty());
  b.app->session->prefs->tools.show_transformation_values = false;
  b.drag(Tool::RectMarquee, {10.0, 10.0}, {{30.0, 30.0, 1.0}});
  b.frame();
  EXPECT_EQ(b.lines(1.0f, kW).size(), 4u);
  EXPECT_TRUE(b.f.texts().empty());
  // Lasso: open ants through the points on pixel centres, then the segment's pointer.
  b.drag(Tool::Lasso, {0.0, 0.0}, {{0.2, 0.0, 1.0}, {10.6, 0.0, 1.0}, {10.6, 9.4, 1.0}}).lasso_pointer = {{0.0, 9.4}};
  b.frame();
  white = b.lines(1.0f, kW);
  ASSERT_EQ(white.size(), 3u);
  EXPECT_EQ(white[0].from, (ui::Vec2{100.5f, 100.5f}));
  EXPECT_EQ(white[0].to, (ui::Vec2{111.5f, 100.5f}));
  EXPECT_EQ(white[2].to, (ui::Vec2{100.5f, 109.5f}));
  // Gradient of zero length: a degenerate two-tone line and two coincident dots.
  b.drag(Tool::Gradient, {20.0, 20.0});
  b.frame();
  ASSERT_EQ(b.lines(3.0f, {0, 0, 0, 140}).size(), 1u);
  ASSERT_EQ(b.lines(1.0f, kW).size(), 1u);
  const auto dots = b.f.of(ui::Shape::Kind::CircleFill);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[0].center, dots[1].center);
  EXPECT_EQ(dots[0].radius, 3.0f);
  // Type box: a white outline and black dashes 3 long every 6 from the top-left corner.
  b.drag(Tool::Type, {40.0, 30.0}, {{10.0, 10.0, 1.0}});
  b.frame();
  white = b.lines(1.0f, kW);
  ASSERT_EQ(white.size(), 4u);
  EXPECT_EQ(white[0].from, (ui::Vec2{110.0f, 110.0f}));
  const auto dashes = b.lines(1.0f, kB);
  ASSERT_FALSE(dashes.empty());
  EXPECT_EQ(dashes[0].from, (ui::Vec2{110.0f, 110.0f}));
  EXPECT_EQ(dashes[0].to, (ui::Vec2{113.0f, 110.0f}));
  EXPECT_EQ(dashes[1].from, (ui::Vec2{116.0f, 110.0f}));
  // A 100-point perimeter holds 17 dashes; the two that turn a corner (at 48 and 78 points)
  // are drawn in two pieces.
  EXPECT_EQ(dashes.size(), 19u);
  // Freeform Pen: the polyline at 1.5 points in the accent colour.
  b.drag(Tool::FreeformPen, {0.0, 0.0}, {{0.0, 0.0, 1.0}, {5.0, 0.0, 1.0}, {5.0, 5.0, 1.0}});
  b.frame();
  EXPECT_EQ(b.lines(1.5f, tk.accent).size(), 2u);
  // Shape tools hand the drag to the shape module with the current modifiers.
  std::vector<std::string> seen;
  b.app->canvas.drag_hooks.shape_preview = [&](BrevantoApp&, ui::Painter&, ui::Context&, const ViewXform&, Tool t,
                                               std::array<double, 2> s, std::array<double, 2> c, const Mods& m,
                                               ui::Color32) {
    seen.push_back(std::string(name_of(t)) + " " + std::to_string(int(s[0])) + " " + std::to_string(int(c[0])) +
                   (m.shift ? " shift" : ""));
  };
  b.drag(Tool::EllipseShape, {3.0, 4.0}, {{30.0, 40.0, 1.0}}).current.shift = true;
  b.frame();
  EXPECT_EQ(seen, (std::vector<std::string>{"EllipseShape 3 30 shift"}));
  // An Outline drag (a selection move) has no tool preview.
  b.drag(Tool::Gradient, {20.0, 20.0}).kind = DragKind::Outline;
  b.frame();
  EXPECT_TRUE(b.f.rec.shapes.empty());
}

TEST(CanvasDragPreview, PatchDragsMoveTheOutlineAndTrailsFollowTheTable) {
  PreviewBench b;
  // The patch drag that moves the selection: the outline's segments shifted by the offset.
  b.app->canvas.outline = CanvasState::Outline{b.app->session->docs[0].doc->id.value, 0,
                                               std::make_shared<const std::vector<std::array<std::int32_t, 4>>>(
                                                   std::vector<std::array<std::int32_t, 4>>{{10, 10, 30, 10}})};
  b.app->canvas.drag_hooks.patch_drags_selection = [](const BrevantoApp&, std::array<double, 2>, const Mods& m) {
    return !m.alt;
  };
  b.app->canvas.drag_hooks.patch_offset = [](const BrevantoApp&, std::array<double, 2> s, std::array<double, 2> c) {
    return std::array<std::int32_t, 2>{std::int32_t(std::lround(c[0] - s[0])), std::int32_t(std::lround(c[1] - s[1]))};
  };
  b.drag(Tool::Patch, {15.0, 10.0}, {{20.0, 17.0, 1.0}});
  b.frame();
  auto white = b.lines(1.0f, kW);
  ASSERT_EQ(white.size(), 1u);
  EXPECT_EQ(white[0].from, (ui::Vec2{115.5f, 117.5f}));
  EXPECT_EQ(white[0].to, (ui::Vec2{135.5f, 117.5f}));
  // Alt at the press: the drag draws a new outline, as the lasso does.
  b.drag(Tool::Patch, {15.0, 10.0}, {{20.0, 17.0, 1.0}, {30.0, 17.0, 1.0}}).press.alt = true;
  b.frame();
  white = b.lines(1.0f, kW);
  ASSERT_EQ(white.size(), 1u);
  EXPECT_EQ(white[0].from, (ui::Vec2{120.5f, 117.5f}));
  // The trail tints of the table; live-stroke tools only without a live stroke.
  const ui::Color32 danger = Tokens::dark().danger;
  EXPECT_EQ(trail_tint(Tool::Remove, false, danger), (ui::Color32{108, 43, 43, 115}));
  EXPECT_EQ(trail_tint(Tool::QuickSelection, false, danger), (ui::Color32{40, 40, 40, 40}));
  EXPECT_EQ(trail_tint(Tool::Brush, false, danger), (ui::Color32{60, 60, 60, 60}));
  EXPECT_FALSE(trail_tint(Tool::Brush, true, danger));
  EXPECT_EQ(trail_tint(Tool::MixerBrush, true, danger), (ui::Color32{60, 60, 60, 60}));
  EXPECT_FALSE(trail_tint(Tool::MagicWand, false, danger));
  b.drag(Tool::Remove, {5.0, 5.0}, {{5.0, 5.0, 1.0}});
  b.frame();
  const auto img = b.f.of(ui::Shape::Kind::Image);
  ASSERT_EQ(img.size(), 1u);
  EXPECT_EQ(img[0].color, (ui::Color32{108, 43, 43, 115}));
  EXPECT_EQ(img[0].rect, (ui::Rect{{100.0f, 100.0f}, {300.0f, 200.0f}})) << "over the whole document";
  // Spot Healing fills the trail through the healing stroke's coverage when it is there.
  b.app->canvas.tools.drag.reset();
  b.frame();
  std::size_t healed = 0;
  b.app->canvas.drag_hooks.healing_trail = [&](BrevantoApp&, stroke_trail::Trail& t, const Drag& d) {
    healed += d.points.size() - t.fed;
    t.fed = d.points.size();
  };
  b.drag(Tool::SpotHealing, {5.0, 5.0}, {{5.0, 5.0, 1.0}, {6.0, 5.0, 1.0}});
  b.frame();
  b.frame();  // no new points: nothing rendered, the trail still drawn
  EXPECT_EQ(healed, 2u);
  EXPECT_EQ(b.f.of(ui::Shape::Kind::Image).size(), 1u);
  EXPECT_EQ(std::count(b.app->canvas.trail->grid.begin(), b.app->canvas.trail->grid.end(), 255), 0) << "no discs";
  // A drag whose tool wants no trail leaves the trail as it is until the drag ends.
  b.drag(Tool::MagicWand, {5.0, 5.0}, {{9.0, 9.0, 1.0}});
  b.frame();
  EXPECT_TRUE(b.app->canvas.trail);
  b.app->canvas.tools.drag.reset();
  b.frame();
  EXPECT_FALSE(b.app->canvas.trail);
}

TEST(CanvasDragPreview, PolygonLassoRubberBandSnapsWithShift) {
  // 30 degrees snaps to 45, 20 to 0; the length stays the pointer's.
  const auto e30 = rubber_band_end({0.0, 0.0}, {10.0 * std::cos(0.5235987755982988), 10.0 * std::sin(0.5235987755982988)});
  EXPECT_NEAR(e30[0], 10.0 * std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(e30[1], 10.0 * std::sqrt(0.5), 1e-9);
  const auto e20 = rubber_band_end({1.0, 1.0}, {1.0 + 10.0 * std::cos(0.3490658503988659), 1.0 + 10.0 * std::sin(0.3490658503988659)});
  EXPECT_NEAR(e20[0], 11.0, 1e-9);
  EXPECT_NEAR(e20[1], 1.0, 1e-9);
  EXPECT_EQ(rubber_band_end({1.0, 1.0}, {1.0, 1.0}), (std::array<double, 2>{1.0, 1.0}));
  PreviewBench b;
  b.app->ui.tool = Tool::PolygonLasso;
  b.app->canvas.popups.polygon = {{0.0, 0.0}};
  b.frame();
  EXPECT_TRUE(b.f.rec.shapes.empty()) << "one placed point and no pointer: nothing to join";
  // The pointer 30 degrees below the horizontal through the point (screen y grows down).
  const ui::Vec2 p{100.0f + 20.0f * std::cos(0.5235988f), 100.0f + 20.0f * std::sin(0.5235988f)};
  b.frame(p);
  auto white = b.lines(1.0f, kW);
  ASSERT_EQ(white.size(), 1u);
  EXPECT_EQ(white[0].to, p);
  ui::Modifiers shift;
  shift.shift = true;
  b.frame(p, shift);
  white = b.lines(1.0f, kW);
  ASSERT_EQ(white.size(), 1u);
  EXPECT_NEAR(white[0].to.x, 100.0f + 20.0f * std::sqrt(0.5f), 1e-3);
  EXPECT_NEAR(white[0].to.y, 100.0f + 20.0f * std::sqrt(0.5f), 1e-3);
  shift.alt = true;
  b.frame(p, shift);
  EXPECT_EQ(b.lines(1.0f, kW)[0].to, p) << "Shift with Alt does not constrain";
  // The ants run on along the polyline and move 10 points a second.
  const auto a0 = tool_feedback::ants({{0.0f, 0.0f}, {6.0f, 0.0f}, {6.0f, 10.0f}}, false, 0.0);
  // Segment 1: dashes 0..4; segment 2 starts 6 along: the dash 8..12 begins 2 into it.
  ASSERT_EQ(a0.size(), 4u);
  EXPECT_EQ(a0[1].b, (ui::Vec2{4.0f, 0.0f}));
  EXPECT_EQ(a0[3].a, (ui::Vec2{6.0f, 2.0f}));
  EXPECT_EQ(a0[3].b, (ui::Vec2{6.0f, 6.0f}));
  const auto a1 = tool_feedback::ants({{0.0f, 0.0f}, {6.0f, 0.0f}}, false, 1.0);
  EXPECT_EQ(a1[1].a, (ui::Vec2{0.0f, 0.0f}));
  EXPECT_EQ(a1[1].b, (ui::Vec2{3.0f, 0.0f}));
  EXPECT_EQ(tool_feedback::ants({{0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 4.0f}}, true, 0.0).front().white, true);
}

// Points the Polygonal Lasso places by clicks through the document area show as one
// rubber band of marching ants (white lines under black dashes) from the first point to
// the pointer; no second, plain drawing of the same polygon.
TEST(CanvasDragPreview, ClickedPolygonLassoPointsShowOneAntsRubberBand) {
  PreviewBench b;
  b.app->ui.tool = Tool::PolygonLasso;
  auto frame = [&](std::vector<ui::Event> ev, ui::Modifiers mods = {}) {
    b.f.rec.clear();
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(ev);
    raw.modifiers = mods;
    raw.time = b.f.time += 1.0 / 60.0;
    (void)b.f.ctx.run(std::move(raw), [&](ui::Ui& u) {
      document_area::document_area(*b.app, u, {{0.0f, 0.0f}, {400.0f, 300.0f}});
    });
  };
  frame({});
  const ui::Vec2 a{150.0f, 140.0f}, c{230.0f, 140.0f}, e{230.0f, 180.0f};
  for (const ui::Vec2 at : {a, c}) {
    frame({ui::event::PointerMoved{at}, ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
  }
  ASSERT_EQ(b.app->canvas.popups.polygon.size(), 2u);
  frame({ui::event::PointerMoved{e}});
  const auto white = b.lines(1.0f, kW);
  ASSERT_EQ(white.size(), 2u) << "the placed edge and the band to the pointer, once each";
  EXPECT_NEAR(white[0].from.x, a.x, 1.0f);
  EXPECT_NEAR(white[1].to.x, e.x, 1e-3);
  EXPECT_NEAR(white[1].to.y, e.y, 1e-3);
  EXPECT_FALSE(b.lines(1.0f, kB).empty()) << "the black dashes of the ants";
  // Shift constrains the band's end to 45 degrees: straight down from the last point.
  ui::Modifiers shift;
  shift.shift = true;
  frame({ui::event::PointerMoved{{e.x + 6.0f, e.y}}}, shift);
  const auto snapped = b.lines(1.0f, kW);
  ASSERT_EQ(snapped.size(), 2u);
  EXPECT_NEAR(snapped[1].to.x, snapped[1].from.x, 1e-3) << "a vertical band";
}

// A classic Gradient drag driven by pointer events through the document area: while the
// button is held the frame holds the preview line from the press to the pointer; the release
// ends it.
TEST(CanvasDragPreview, ARealGradientDragShowsItsLineUntilTheRelease) {
  PreviewBench b;
  b.app->ui.tool = Tool::Gradient;
  b.app->ui.tool_options.gradient_classic = true;
  auto frame = [&](std::vector<ui::Event> ev) {
    b.f.rec.clear();
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(ev);
    raw.time = b.f.time += 1.0 / 60.0;
    (void)b.f.ctx.run(std::move(raw), [&](ui::Ui& u) {
      document_area::document_area(*b.app, u, {{0.0f, 0.0f}, {400.0f, 300.0f}});
    });
  };
  frame({});
  const ui::Vec2 a{150.0f, 140.0f}, c{230.0f, 180.0f};
  frame({ui::event::PointerMoved{a}, ui::event::PointerButtonEv{a, ui::PointerButton::Primary, true, {}}});
  frame({ui::event::PointerMoved{{190.0f, 160.0f}}});
  frame({ui::event::PointerMoved{c}});
  ASSERT_TRUE(b.app->canvas.tools.drag);
  const auto shadow = b.lines(3.0f, {0, 0, 0, 140});
  ASSERT_EQ(shadow.size(), 1u);
  EXPECT_NEAR(shadow[0].from.x, a.x, 1e-3);
  EXPECT_NEAR(shadow[0].from.y, a.y, 1e-3);
  EXPECT_NEAR(shadow[0].to.x, c.x, 1e-3);
  EXPECT_NEAR(shadow[0].to.y, c.y, 1e-3);
  frame({ui::event::PointerButtonEv{c, ui::PointerButton::Primary, false, {}}});
  EXPECT_FALSE(b.app->canvas.tools.drag);
  EXPECT_TRUE(b.lines(3.0f, {0, 0, 0, 140}).empty());
}

// A Spot Healing drag's trail is the healing stroke's own coverage: every cell the byte of
// the coverage at the pixel at its centre, as the brush engine renders the stroke with the
// healing brush (the stroke so far, its tail included), here rendered once more on its own;
// a frame without new points changes nothing, and points that are not finite or too far
// are left out.
TEST(CanvasStrokeTrail, ASpotHealingTrailIsTheHealingStrokesCoverage) {
  PreviewBench b(300, 200, 1.0f);  // scale 1: a cell per pixel
  ASSERT_TRUE(b.app->run("tools.setBrush", json::Object{{"size", 21.0}}));
  ASSERT_TRUE(bool(b.app->canvas.drag_hooks.healing_trail)) << "the canvas fills its hook";
  const std::vector<std::array<double, 3>> pts{{40.0, 50.0, 1.0}, {60.0, 52.0, 0.8}, {90.0, 60.0, 1.0},
                                               {120.0, 61.0, 0.6}};
  std::vector<std::array<double, 3>> given = pts;
  given.insert(given.begin() + 2, {std::nan(""), 50.0, 1.0});
  given.insert(given.begin() + 3, {2.0e7, 50.0, 1.0});
  b.drag(Tool::SpotHealing, {40.0, 50.0}, given);
  b.frame();
  ASSERT_TRUE(b.app->canvas.trail);
  const stroke_trail::Trail& t = *b.app->canvas.trail;
  EXPECT_EQ(t.fed, given.size());
  // The oracle: the same stroke rendered at once.
  paint::render::StrokeRenderer r(
      retouch_cmds::stroke_brush(brush_state(*b.app->session).brush, json::Value(json::Object{})), std::nullopt, 1.0f);
  std::vector<paint::StrokePoint> samples;
  for (const auto& p : pts) samples.push_back({p[0], p[1], float(p[2]), 0.0f, 0.0f, 0.0f, 0.0, 1.0f});
  r.push(samples);
  const std::optional<paint::render::StrokeRenderer> tail = r.tail_preview();
  std::size_t covered = 0, wrong = 0;
  for (std::uint32_t y = 0; y < t.rows; ++y)
    for (std::uint32_t x = 0; x < t.cols; ++x) {
      float c = r.coverage_at(std::int32_t(x), std::int32_t(y));
      if (tail) c = std::max(c, tail->coverage_at(std::int32_t(x), std::int32_t(y)));
      const auto want = std::uint8_t(std::lround(255.0 * std::clamp(double(c), 0.0, 1.0)));
      if (t.grid[std::size_t(y) * t.cols + x] != want) ++wrong;
      if (want != 0) ++covered;
    }
  EXPECT_GT(covered, 100u) << "the stroke covers cells";
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(t.grid[std::size_t(150) * t.cols + 250], 0) << "far from the stroke";
  // A frame with no new points renders nothing: the grid stays as it is.
  const std::vector<std::uint8_t> before = t.grid;
  b.frame();
  EXPECT_EQ(b.app->canvas.trail->grid, before);
  // More points: the trail grows along them.
  b.app->canvas.tools.drag->points.push_back({200.0, 100.0, 1.0});
  b.frame();
  EXPECT_GT(b.app->canvas.trail->grid[std::size_t(100) * t.cols + 200], 0);
  EXPECT_EQ(b.app->canvas.trail->fed, given.size() + 1);
  // The drag's end drops the trail with its stroke.
  b.app->canvas.tools.drag.reset();
  b.frame();
  EXPECT_FALSE(b.app->canvas.trail);
}

}  // namespace canvas_previews_test
}  // namespace
}  // namespace brevanto::interface::canvas
