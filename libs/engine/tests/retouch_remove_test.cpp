// The Remove tool's command "paint.remove": its box and region, the failure table in its
// order, an object removed as one "Remove" step, closed loops, the selection, transparent
// layers, and the job: progress, cancel (in the failure table), and background runs equal
// to inline ones.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/remove/remove.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_remove_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::run;
using layer_builders::kRgba8;
namespace rr = retouch_cmds::remove;

constexpr std::string_view kRemove = "paint.remove";
constexpr std::int32_t W = 160, H = 120;

// The background: vertical stripes of period 8 in two greys.
float ground(std::int32_t x) { return x % 8 < 4 ? 0.3f : 0.7f; }

// "L" active, opaque: the stripes with a black 10 x 10 object at (75, 55).
Session& with_object(Session& s, bool object = true) {
  Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  std::vector<float> px(static_cast<std::size_t>(W * H) * 4);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      float* p = px.data() + static_cast<std::size_t>(y * W + x) * 4;
      const bool in = object && x >= 75 && x < 85 && y >= 55 && y < 65;
      p[0] = p[1] = p[2] = in ? 0.0f : ground(x);
      p[3] = 1.0f;
    }
  layer_builders::pixels_of(d.layers.back()).write_region(Rect{0, 0, W, H}, px);
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

const Surface& layer_surface(const Session& s, std::string_view name = "L") {
  return *s.active_state()->doc->layer(edit_checks::id_of(*s.active_state()->doc, name))->surface();
}

// The mean absolute difference from the stripes over r (red channel).
double off_ground(const Surface& l, const Rect& r) {
  const std::vector<float> v = l.read_region(r);
  const std::size_t c = l.channels();
  double sum = 0.0;
  std::size_t n = 0;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      sum += std::fabs(v[static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0)) * c] - ground(x));
      ++n;
    }
  return sum / static_cast<double>(n);
}

json::Value point(double x, double y) { return arr({x, y}); }

// A closed ring of points of radius `radius` around (cx, cy).
json::Value ring(double cx, double cy, double radius) {
  json::Array pts;
  for (int k = 0; k <= 64; ++k) {
    const double a = 2.0 * std::numbers::pi * k / 64.0;
    pts.push_back(point(cx + radius * std::cos(a), cy + radius * std::sin(a)));
  }
  return json::Value(std::move(pts));
}

TEST(Remove, BoxAndRegion) {
  struct Case {
    std::vector<std::pair<double, double>> points;
    float size;
    std::uint32_t cw, ch;
    Rect box, region;
  };
  const Case cases[] = {
      // Size 10 at (100, 100): r = 7, the box 93..107; three quarters of 14 is below the
      // margin's minimum of 32: the region 61..139.
      {{{100, 100}}, 10, 400, 400, {93, 93, 107, 107}, {61, 61, 139, 139}},
      // The same clipped to a 120 x 110 canvas.
      {{{100, 100}}, 10, 120, 110, {93, 93, 107, 107}, {61, 61, 120, 110}},
      // A 200-wide box: margin 150; a 1000-wide one: the cap of 512.
      {{{300, 300}, {496, 300}}, 0, 2000, 2000, {298, 298, 498, 302}, {148, 148, 648, 452}},
      {{{500, 500}, {1496, 500}}, 0, 3000, 3000, {498, 498, 1498, 502}, {0, 0, 2010, 1014}},
  };
  for (const Case& c : cases) {
    paint::Stroke stroke;
    for (const auto& [x, y] : c.points) stroke.points.push_back(paint::StrokePoint{.x = x, .y = y});
    stroke.brush.size = c.size;
    auto a = rr::area_of(stroke, c.cw, c.ch);
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->box, c.box);
    EXPECT_EQ(a->region, c.region);
  }
  // 4096 x 4096 passes; 4097 x 4096 is refused with its pixel count before clipping.
  paint::Stroke big;
  big.brush.size = 10;
  big.points = {paint::StrokePoint{.x = 7, .y = 7}, paint::StrokePoint{.x = 4089, .y = 4089}};
  EXPECT_TRUE(rr::area_of(big, 100, 100));
  big.points[1].x = 4090;
  auto refused = rr::area_of(big, 100, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid parameters for `paint.remove`: the stroke is too large to remove (16781312 pixels, at most 16777216)");
}

// Each row of the failure table, in the table's order, leaves everything as it was.
TEST(Remove, FailureTable) {
  const std::string bad = "invalid parameters for `paint.remove`: ";
  {  // Stroke parameter errors.
    Session s;
    with_object(s);
    EXPECT_EQ(edit_checks::refused(s, kRemove, parsed(R"({"points":[]})")), bad + "`points` is empty");
    EXPECT_EQ(edit_checks::refused(s, kRemove, parsed(R"({"points":[[1e9,0]]})")),
              bad + "point coordinates must be finite and within ±1000000");
  }
  {  // No document: dispatch's enable test, and the handler's own text.
    Session s;
    EXPECT_EQ(edit_checks::refused(s, kRemove, obj({{"points", arr({point(5, 5)})}})),
              "command `paint.remove` is not available right now: no document open");
    auto r = rr::remove(s, obj({{"points", arr({point(5, 5)})}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineError::Kind::NoActiveDocument);
  }
  Session s;
  with_object(s);
  EXPECT_EQ(edit_checks::refused(s, kRemove, obj({{"points", arr({point(7, 7), point(4090, 4089)})}, {"size", 10}})),
            bad + "the stroke is too large to remove (16781312 pixels, at most 16777216)");
  EXPECT_EQ(edit_checks::refused(s, kRemove, obj({{"points", arr({point(-100, -100)})}, {"size", 10}})),
            bad + "the stroke is outside the canvas");
  {  // Outside the selection.
    Session t;
    with_object(t);
    DocState* st = t.active_state();
    Document d = *st->doc;
    Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    sel.fill_rect(Rect{0, 0, 20, 20}, std::array{1.0f});
    d.selection = std::move(sel);
    st->doc = std::make_shared<const Document>(std::move(d));
    EXPECT_EQ(edit_checks::refused(t, kRemove, obj({{"points", arr({point(80, 60)})}, {"size", 20}})),
              bad + "the stroke doesn't cover anything that can change (check the selection)");
  }
  // A brush larger than the canvas covers the whole region.
  EXPECT_EQ(edit_checks::refused(s, kRemove, obj({{"points", arr({point(80, 60)})}, {"size", 600}})),
            bad + "nothing is left around the stroke to fill it from");
  {  // The target cannot be resolved: a layer without a mask, its own refusal.
    Document copy = *s.active_state()->doc;
    const json::Value p = obj({{"points", arr({point(80, 60)})}, {"size", 20}, {"target", "mask"}});
    auto want = channel_cmds::target_surface(copy, s.active_state()->active_layer, p);
    ASSERT_FALSE(want);
    EXPECT_EQ(edit_checks::refused(s, kRemove, p), want.error().message());
  }
  {  // Cancelled.
    const JobCtx ctx;
    ctx.cancel();
    s.jobs->ctx = ctx;
    EXPECT_EQ(edit_checks::refused(s, kRemove, obj({{"points", arr({point(80, 60)})}, {"size", 20}})), "cancelled");
    s.jobs->ctx.reset();
  }
}

TEST(Remove, AnObjectIsFilledAsOneStep) {
  Session s;
  with_object(s);
  const std::vector<float> before = layer_surface(s).read_region(Rect{0, 0, W, H});
  const json::Value r = edit_checks::edited(s, kRemove, obj({{"points", arr({point(80, 60)})}, {"size", 24}}), "Remove");
  // Box 66..94 x 46..74 (r = 14), margin 32.
  EXPECT_EQ(r, obj({{"damage", arr({34, 14, 92, 92})}}));
  const Surface& l = layer_surface(s);
  EXPECT_LT(off_ground(l, Rect{75, 55, 85, 65}), 0.08);
  // Only the footprint changed: outside the stroke's box every sample is as it was.
  const std::vector<float> after = l.read_region(Rect{0, 0, W, H});
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x)
      if (x < 66 || x >= 94 || y < 46 || y >= 74)
        for (std::size_t k = 0; k < 4; ++k) {
          const std::size_t i = static_cast<std::size_t>(y * W + x) * 4 + k;
          ASSERT_EQ(after[i], before[i]) << x << "," << y;
        }
  EXPECT_EQ(l.rgba(80, 60)[3], 1.0f);
}

TEST(Remove, ClosedLoopsRemoveWhatTheyEnclose) {
  const json::Value around = ring(80, 60, 14);
  Session on, off, word;
  with_object(on), with_object(off), with_object(word);
  edit_checks::edited(on, kRemove, obj({{"points", around}, {"size", 4}}), "Remove");
  edit_checks::edited(off, kRemove, obj({{"points", around}, {"size", 4}, {"closeLoops", false}}), "Remove");
  // "no" is not a boolean: it is refused, and removes nothing.
  EXPECT_EQ(edit_checks::refused(word, kRemove,
                                 obj({{"points", around}, {"size", 4}, {"closeLoops", "no"}})),
            "invalid parameters for `paint.remove`: `closeLoops`: invalid type: string \"no\", "
            "expected a boolean");
  edit_checks::edited(word, kRemove, obj({{"points", around}, {"size", 4}, {"closeLoops", true}}),
                      "Remove");
  EXPECT_LT(off_ground(layer_surface(on), Rect{75, 55, 85, 65}), 0.08);
  // Without closing only the ring is filled: the object inside stays black.
  EXPECT_EQ(layer_surface(off).rgba(80, 60)[0], 0.0f);
  EXPECT_EQ(layer_surface(off).rgba(76, 56)[0], 0.0f);
  EXPECT_EQ(layer_surface(word).read_region(Rect{0, 0, W, H}), layer_surface(on).read_region(Rect{0, 0, W, H}));
  EXPECT_NE(layer_surface(off).read_region(Rect{0, 0, W, H}), layer_surface(on).read_region(Rect{0, 0, W, H}));
}

TEST(Remove, TransparentLayersAnswerNoChangeUnlessAllLayersAreSampled) {
  Session s;
  with_object(s);
  Document d = *s.active_state()->doc;
  d.layers.push_back(Layer::raster("T", kRgba8));
  const LayerId t = d.layers.back().id;
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  ASSERT_TRUE(s.select_layer(t));
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto r = run(s, kRemove, obj({{"points", arr({point(80, 60)})}, {"size", 24}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, obj({{"changed", false}}));
  edit_checks::expect_unchanged(s, before);
  // Sampling all layers fills the transparent layer from the composite.
  edit_checks::edited(s, kRemove, obj({{"points", arr({point(80, 60)})}, {"size", 24}, {"sampleAllLayers", true}}),
                      "Remove");
  const Surface& top = layer_surface(s, "T");
  EXPECT_EQ(top.rgba(80, 60)[3], 1.0f);
  EXPECT_LT(off_ground(top, Rect{75, 55, 85, 65}), 0.08);
  EXPECT_EQ(top.rgba(5, 5)[3], 0.0f);
}

TEST(Remove, ProgressAndBackgroundRuns) {
  const json::Value p = obj({{"points", arr({point(70, 50), point(90, 70)})}, {"size", 16}});
  {  // Progress under the label up to 1.
    Session s;
    with_object(s);
    const JobCtx ctx;
    s.jobs->ctx = ctx;
    ASSERT_TRUE(run(s, kRemove, p));
    EXPECT_EQ(ctx.fraction(), 1.0f);
    EXPECT_EQ(ctx.message(), "Remove");
  }
  Session s;
  with_object(s);
  ASSERT_TRUE(run(s, kRemove, p));
  const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
  const std::vector<std::string> steps = s.active_state()->history.entries();
  ASSERT_TRUE(s.undo());
  auto started = s.dispatch(kRemove, p, true);
  ASSERT_TRUE(started);
  ASSERT_TRUE(started->pending);
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(edit_checks::same_document(*inline_doc, *s.active_state()->doc));
  EXPECT_EQ(s.active_state()->history.entries(), steps);
}

}  // namespace retouch_remove_test
}  // namespace brevanto
