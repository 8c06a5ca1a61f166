// The stroke renderer's clip rectangle: strokes that leave the clip paint exactly the same
// pixels inside it and answer the same rectangle as unclipped ones, for every built-in
// preset and the brush sections that read pixel positions (wet edges, dual brush, texture,
// noise, colour dynamics), scripted and pushed a few points at a time with live
// composites; and a huge brush swept across a million pixels each way keeps coverage cells
// only on the clip and finishes in a bounded CPU time.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/testing/cpu_time.hpp"
#include "color/pixel.hpp"
#include "paint/presets/builtin.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"

namespace brevanto::paint::render {
namespace stroke_clip_test {

using brush::BrushSettings;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
const Rect kCanvas{0, 0, 90, 70};

std::vector<StrokePoint> path(std::initializer_list<std::array<double, 2>> corners, int per_leg) {
  std::vector<StrokePoint> out;
  double t = 0.0;
  const auto* c = corners.begin();
  for (std::size_t leg = 0; leg + 1 < corners.size(); ++leg) {
    for (int i = 0; i < per_leg; ++i) {
      const double f = static_cast<double>(i) / per_leg;
      StrokePoint p;
      p.x = c[leg][0] + (c[leg + 1][0] - c[leg][0]) * f;
      p.y = c[leg][1] + (c[leg + 1][1] - c[leg][1]) * f;
      p.pressure = 0.4f + 0.6f * static_cast<float>(f);
      p.time = t;
      t += 9.0;
      out.push_back(p);
    }
  }
  StrokePoint last;
  last.x = c[corners.size() - 1][0];
  last.y = c[corners.size() - 1][1];
  last.time = t;
  out.push_back(last);
  return out;
}

// A half-covered base, so erasing and locked transparency have something to act on.
Surface base_surface() {
  Surface s(kRgba8);
  s.fill_rect(Rect{-40, -40, 60, 40}, from_rgba(kRgba8, {0.2f, 0.6f, 0.3f, 0.8f}));
  return s;
}

struct Case {
  std::string name;
  BrushSettings brush;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const brush::BrushPreset& p : presets::builtin()) out.push_back({p.name, p.brush});
  BrushSettings wet;
  wet.size = 30.0f;
  wet.hardness = 0.3f;
  wet.wet_edges = true;
  wet.noise = true;
  out.push_back({"wet edges and noise", wet});
  BrushSettings dual = wet;
  dual.wet_edges = false;
  dual.dual_brush.enabled = true;
  dual.dual_brush.size = 12.0f;
  dual.dual_brush.scatter = 2.0f;
  out.push_back({"dual brush", dual});
  BrushSettings coloured;
  coloured.size = 24.0f;
  coloured.color_dynamics.enabled = true;
  coloured.color_dynamics.hue_jitter = 0.5f;
  coloured.scattering.enabled = true;
  coloured.scattering.scatter.jitter = 1.5f;
  coloured.scattering.count = 3;
  out.push_back({"colour dynamics and scatter", coloured});
  BrushSettings erase = wet;
  erase.erase = true;
  out.push_back({"erase", erase});
  return out;
}

TEST(StrokeClip, PixelsOnTheCanvasAndTheAnswerAreThoseOfTheUnclippedStroke) {
  // In from the left, across, out at the bottom right and back over the top edge.
  const std::vector<StrokePoint> points = path({{-50, 20}, {40, 35}, {130, 95}, {70, -30}}, 12);
  for (const Case& c : cases()) {
    for (const bool locked : {false, true}) {
      Surface plain = base_surface(), clipped = base_surface();
      const Rect a = render_stroke(plain, c.brush, points, nullptr, locked, 1.0f);
      const Rect b = render_stroke(clipped, c.brush, points, nullptr, locked, 1.0f, kCanvas);
      EXPECT_EQ(a, b) << c.name;
      EXPECT_EQ(plain.read_region(kCanvas), clipped.read_region(kCanvas)) << c.name << " locked " << locked;
      // Nothing is written off the canvas.
      const Surface before = base_surface();
      EXPECT_EQ(clipped.read_region(Rect{-60, -60, 0, 160}), before.read_region(Rect{-60, -60, 0, 160})) << c.name;
      EXPECT_EQ(clipped.read_region(Rect{90, -60, 200, 160}), before.read_region(Rect{90, -60, 200, 160})) << c.name;
    }
  }
}

// A live stroke: a few points a push, the dirty cells and the tail preview composited
// each time, against the same done unclipped.
TEST(StrokeClip, ALiveStrokeShowsTheSamePixelsFrameByFrame) {
  const std::vector<StrokePoint> points = path({{-30, 60}, {50, 10}, {120, 50}}, 10);
  for (const Case& c : cases()) {
    const Surface base = base_surface();
    Surface plain = base, clipped = base;
    StrokeRenderer rp(c.brush, kRgba8, 1.0f), rc(c.brush, kRgba8, 1.0f);
    rc.clip = kCanvas;
    for (std::size_t at = 0; at < points.size(); at += 3) {
      const std::span<const StrokePoint> batch(points.data() + at, std::min<std::size_t>(3, points.size() - at));
      rp.push(batch);
      rc.push(batch);
      rp.composite(base, plain, nullptr, false, false);
      rc.composite(base, clipped, nullptr, false, false);
      Surface tail_plain = plain, tail_clipped = clipped;
      auto pp = rp.tail_preview();
      auto pc = rc.tail_preview();
      ASSERT_EQ(pp.has_value(), pc.has_value()) << c.name;
      if (pp) {
        pp->composite(base, tail_plain, nullptr, false, false);
        pc->composite(base, tail_clipped, nullptr, false, false);
      }
      ASSERT_EQ(tail_plain.read_region(kCanvas), tail_clipped.read_region(kCanvas)) << c.name << " at " << at;
    }
    rp.finish();
    rc.finish();
    EXPECT_EQ(rp.coverage.bounds, rc.coverage.bounds) << c.name;
    EXPECT_EQ(rp.dab_count, rc.dab_count) << c.name;
    EXPECT_EQ(rp.composite(base, plain, nullptr, false, true), rc.composite(base, clipped, nullptr, false, true));
    EXPECT_EQ(plain.read_region(kCanvas), clipped.read_region(kCanvas)) << c.name;
  }
}

// Size 5000 at 1% spacing from (-1e6, -1e6) to (1e6, 1e6): some 56 000 dabs of
// 10 000 x 10 000 pixels, which unclipped would rasterize 10^8 pixels each and keep
// cells for all of them. Clipped to a 90 x 70 canvas, only the canvas's four cells exist.
TEST(StrokeClip, AHugeBrushFarOffTheCanvasKeepsCellsOnlyOnIt) {
  BrushSettings b;
  b.size = 5000.0f;
  b.spacing = 0.01f;
  b.hardness = 1.0f;
  b.dual_brush.enabled = true;
  b.dual_brush.size = 5000.0f;
  b.dual_brush.spacing = 0.01f;
  std::vector<StrokePoint> points(2);
  points[0].x = points[0].y = -1e6;
  points[1].x = points[1].y = 1e6;
  points[1].time = 100.0;
  const double start = brevanto::testing::process_cpu_seconds();
  StrokeRenderer r(b, kRgba8, 1.0f);
  r.clip = kCanvas;
  r.push(points);
  r.finish();
  Surface target(kRgba8);
  const Surface base = target;
  const Rect painted = r.composite(base, target, nullptr, false, true);
  const double seconds = brevanto::testing::process_cpu_seconds() - start;
  EXPECT_GT(r.dab_count, 50000u);
  EXPECT_LE(r.coverage.tiles.size(), 4u);
  ASSERT_TRUE(r.dual_coverage.has_value());
  EXPECT_LE(r.dual_coverage->tiles.size(), 4u);
  // The answer covers every dab (radius 2500; the last within one 50-pixel step of the
  // end), as unclipped.
  EXPECT_LE(painted.x0, -1000000 - 2500);
  EXPECT_GE(painted.x1, 1000000 + 2500 - 50);
  EXPECT_EQ(r.coverage_at(45, 35), 1.0f);
  EXPECT_EQ(target.rgba(45, 35)[3] > 0.9f, true);
  EXPECT_LT(seconds, 20.0);
}

}  // namespace stroke_clip_test
}  // namespace brevanto::paint::render
