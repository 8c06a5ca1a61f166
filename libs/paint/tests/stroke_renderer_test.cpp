// The stroke renderer and its compositing: a hard round dab against the analytic disc,
// Normal compositing against the Porter-Duff "over" formula evaluated here, the other blend
// path, erasing, locked transparency, selection masks, dissolve, the 8-bit dither, and the
// invariants a live stroke relies on (batching, dirty cells, idempotent composites, the
// tail preview, symmetry unions).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "color/pixel.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"

namespace brevanto::paint::render {
namespace {

using brush::BrushSettings;

// The float format keeps results unrounded, so tests can compare against formulas with tight
// tolerances; the 8-bit one is for tests that compare stored bytes.
constexpr PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// An opaque red brush with a sharp edge. Tests change single settings on the copy they get back.
BrushSettings hard_brush(float size = 40.0f) {
  BrushSettings b;
  b.size = size;
  b.hardness = 1.0f;
  b.color = {1.0f, 0.0f, 0.0f, 1.0f};
  return b;
}

// Spaces n points evenly from the first end to the second, both included, at constant pressure and
// 10 time units apart. With n = 1 just the first end is used, which also avoids dividing by zero.
std::vector<StrokePoint> line(double x0, double y0, double x1, double y1, int n, float pressure = 1.0f) {
  std::vector<StrokePoint> out;
  for (int i = 0; i < n; ++i) {
    const double t = n == 1 ? 0.0 : static_cast<double>(i) / (n - 1);
    StrokePoint p;
    p.x = x0 + (x1 - x0) * t;
    p.y = y0 + (y1 - y0) * t;
    p.pressure = pressure;
    p.time = 10.0 * i;
    out.push_back(p);
  }
  return out;
}

// Fills r with one colour, converted to the format's own channels. Pixels outside r keep the
// surface's default.
Surface filled(PixelFormat f, const Rect& r, const std::array<float, 4>& rgba) {
  Surface s(f);
  s.fill_rect(r, from_rgba(f, rgba));
  return s;
}

const Rect kArea{0, 0, 160, 160};

// One dab of diameter 40 compared with the ideal disc of radius 20, first pixel by pixel and then
// by total area.
TEST(StrokeRenderer, AHardRoundDabCoversTheDisc) {
  StrokeRenderer r(hard_brush(40.0f), std::nullopt, 1.0f);
  // The centre lies off the pixel grid in x, so the dab's left and right edges fall differently on
  // their pixels.
  const StrokePoint centre{80.25, 79.5};
  r.push(std::span<const StrokePoint>(&centre, 1));
  r.finish();
  ASSERT_EQ(r.dab_count, 1u);
  double sum = 0.0;
  for (std::int32_t y = 40; y < 120; ++y)
    for (std::int32_t x = 40; x < 120; ++x) {
      const float a = r.coverage_at(x, y);
      sum += a;
      // Distances run from the pixel's centre, hence the added 0.5.
      const double d = std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y);
      // Within half a pixel of the radius, coverage falls linearly from 1 to 0. Pixel (99, 79) is
      // 19.25 from the centre and must be exactly 1; pixel (100, 79) is 20.25 away and must be
      // near 20.5 - 20.25 = 0.25.
      if (d < 19.5) EXPECT_EQ(a, 1.0f) << x << "," << y;
      if (d > 20.5) EXPECT_EQ(a, 0.0f) << x << "," << y;
      if (d >= 19.5 && d <= 20.5) EXPECT_NEAR(a, 20.5 - d, 0.05) << x << "," << y;
    }
  // The disc's area is about 1256.6 and the sum may miss it by half a percent, about 6.3. This
  // catches an edge that is slightly off all the way round yet passes the looser test per pixel.
  EXPECT_NEAR(sum, std::numbers::pi * 20.0 * 20.0, 0.005 * std::numbers::pi * 400.0);
  // Nothing outside the dab's cells; negative coordinates read their own cells.
  EXPECT_EQ(r.coverage_at(-1, -1), 0.0f);
  // One value per pixel of the rect, 3 times 2 here, and none for an empty rect.
  EXPECT_EQ(r.coverage_in(Rect{0, 0, 3, 2}).size(), 6u);
  EXPECT_TRUE(r.coverage_in(Rect{5, 5, 5, 9}).empty());
}

// The dab is centred on the corner where four cells meet, at x = -64 and y = 0. Cell indices must
// round down: x = -65 belongs to cell -2 and x = -64 to cell -1, while y = -1 belongs to cell -1.
// Division that truncates toward zero would put y = -1 in the same cell as y = 0.
TEST(StrokeRenderer, NegativeCoordinatesUseArithmeticCells) {
  StrokeRenderer r(hard_brush(8.0f), std::nullopt, 1.0f);
  const StrokePoint p{-64.5, -0.5};
  r.push(std::span<const StrokePoint>(&p, 1));
  r.finish();
  EXPECT_EQ(r.coverage_at(-65, -1), 1.0f);
  EXPECT_EQ(r.coverage_at(-64, 0), 1.0f);
  EXPECT_EQ(r.coverage_at(-80, -1), 0.0f);
  const auto [bounds, dense] = r.dense_coverage();
  EXPECT_FALSE(bounds.is_empty());
  // The dense form holds one value for each pixel of the bounds it returns.
  EXPECT_EQ(dense.size(), static_cast<std::size_t>(bounds.width() * bounds.height()));
}

// Before any point is pushed, the queries return zero or empty results, and rendering a stroke
// without points leaves the surface equal to what it was.
TEST(StrokeRenderer, AnEmptyRendererHasNothing) {
  StrokeRenderer r(hard_brush(), kRgba8, 1.0f);
  EXPECT_TRUE(r.coverage.bounds.is_empty());
  EXPECT_EQ(r.take_dirty_rect(), Rect{});
  EXPECT_EQ(r.coverage_at(3, 3), 0.0f);
  EXPECT_FALSE(r.tail_preview());
  Surface s = filled(kRgba8, kArea, {0, 1, 0, 1});
  const Surface before = s;
  EXPECT_EQ(render_stroke(s, hard_brush(), {}, nullptr, false, 1.0f), Rect{});
  EXPECT_EQ(s, before);
}

// Normal mode on a float target with alpha: every pixel equals the "over" formula evaluated
// here from the renderer's coverage, the brush opacity and colour, and the base pixel.
TEST(StrokeCompositing, NormalModeIsPorterDuffOver) {
  BrushSettings b = hard_brush(30.0f);
  b.hardness = 0.3f;
  b.opacity = 0.7f;
  b.color = {0.2f, 0.6f, 1.0f, 0.8f};
  // The base is half transparent, so the formula's alpha terms matter; over an opaque base the
  // division by the result's alpha would be by 1.
  const std::array<float, 4> under{0.9f, 0.5f, 0.1f, 0.5f};
  Surface base = filled(kRgbaF32, kArea, under);
  Surface target = base;
  StrokeRenderer r(b, kRgbaF32, 1.0f);
  r.push(line(40, 50, 120, 110, 20));
  r.finish();
  const Rect painted = r.composite(base, target, nullptr, false, true);
  // Compositing the whole stroke reports the full coverage bounds as painted.
  EXPECT_EQ(painted, r.coverage.bounds);
  const std::vector<float> got = target.read_region(kArea);
  int touched = 0;
  for (std::int32_t y = 0; y < kArea.y1; ++y)
    for (std::int32_t x = 0; x < kArea.x1; ++x) {
      // Where coverage is 1, p = 0.7 * 0.8 = 0.56 and the result's alpha is 0.56 + 0.5 * 0.44 =
      // 0.78. Red is then (0.2 * 0.56 + 0.9 * 0.5 * 0.44) / 0.78, about 0.397. The divisor cannot
      // drop below the base's 0.5, so the colour check needs no case for zero alpha.
      const float p = r.coverage_at(x, y) * b.opacity * b.color[3];
      const float a = p + under[3] * (1.0f - p);
      const float* px = &got[(static_cast<std::size_t>(y) * 160 + x) * 4];
      touched += p > 0.0f;
      ASSERT_NEAR(px[3], a, 1e-6f) << x << "," << y;
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(px[c], (b.color[c] * p + under[c] * under[3] * (1.0f - p)) / a, 1e-5f) << x << "," << y;
    }
  // Where p is 0 the formula just returns the base, so enough painted pixels are required for the
  // comparison to mean something.
  EXPECT_GT(touched, 2000);
}

TEST(StrokeCompositing, HalfOpacityOnTransparent8BitGivesHalfAlphaWithinTheDither) {
  BrushSettings b = hard_brush(40.0f);
  b.opacity = 0.5f;
  Surface s(kRgba8);
  const StrokePoint p{80, 80};
  render_stroke(s, b, std::span<const StrokePoint>(&p, 1), nullptr, false, 1.0f);
  std::vector<float> px(4);
  s.read_pixel(80, 80, px);
  // Half of 255 is 127.5, which an 8-bit sample cannot hold. The dither may settle on 127 or 128,
  // each half a step away, and the tolerance admits both.
  EXPECT_NEAR(px[3], 0.5f, 0.5f / 255.0f + 1e-6f);
  EXPECT_NEAR(px[0], 1.0f, 1e-6f);
  EXPECT_NEAR(px[1], 0.0f, 1.0f / 255.0f);
  // 16-bit and float targets get no dither: exactly half.
  for (const SampleType t : {SampleType::U16, SampleType::F32}) {
    Surface deep(PixelFormat{ColorMode::Rgb, t, true});
    render_stroke(deep, b, std::span<const StrokePoint>(&p, 1), nullptr, false, 1.0f);
    deep.read_pixel(80, 80, px);
    // The 16-bit tolerance is wider because its samples are still integers; the float result has
    // no such rounding.
    EXPECT_NEAR(px[3], 0.5f, t == SampleType::U16 ? 1e-4f : 1e-7f);
  }
}

TEST(StrokeCompositing, MultiplyOnAnOpaqueBase) {
  BrushSettings b = hard_brush(40.0f);
  b.mode = BlendMode::Multiply;
  b.opacity = 0.5f;
  b.color = {0.5f, 1.0f, 0.25f, 1.0f};
  const std::array<float, 4> under{0.8f, 0.4f, 0.6f, 1.0f};
  Surface s = filled(kRgbaF32, kArea, under);
  const StrokePoint p{80, 80};
  render_stroke(s, b, std::span<const StrokePoint>(&p, 1), nullptr, false, 1.0f);
  std::vector<float> px(4);
  s.read_pixel(80, 80, px);
  // At half opacity the result is half the base and half the product of base and brush. Red gives
  // 0.8 * 0.5 + 0.8 * 0.5 * 0.5 = 0.6.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], under[c] * 0.5f + under[c] * b.color[c] * 0.5f, 1e-5f);
  EXPECT_NEAR(px[3], 1.0f, 1e-6f);
}

// Erasing lowers alpha and leaves the colour channels as they were. Where there is no alpha to
// lower, or transparency is locked, the pixels must stay exactly as they were.
TEST(StrokeCompositing, ErasingClearsAlphaAndLeavesTargetsWithoutAlpha) {
  BrushSettings b = hard_brush(40.0f);
  b.erase = true;
  const StrokePoint p{80, 80};
  Surface s = filled(kRgbaF32, kArea, {0, 0, 1, 1});
  render_stroke(s, b, std::span<const StrokePoint>(&p, 1), nullptr, false, 1.0f);
  std::vector<float> px(4);
  s.read_pixel(80, 80, px);
  // The dab's centre has full coverage at full opacity, so alpha must reach exactly 0 with no
  // remainder.
  EXPECT_EQ(px[3], 0.0f);
  EXPECT_EQ(px[2], 1.0f);  // the colour stays
  // About 99 pixels from the centre of a dab with radius 20, so this one is untouched.
  s.read_pixel(10, 10, px);
  EXPECT_EQ(px[3], 1.0f);
  for (const SampleType t : {SampleType::U16, SampleType::F32}) {
    const PixelFormat f{ColorMode::Rgb, t, false};
    Surface opaque = filled(f, kArea, {0.3f, 0.6f, 0.9f, 1});
    const Surface before = opaque;
    render_stroke(opaque, b, std::span<const StrokePoint>(&p, 1), nullptr, false, 1.0f);
    EXPECT_EQ(opaque.read_region(kArea), before.read_region(kArea));
  }
  // With transparency locked nothing is erased.
  Surface locked = filled(kRgbaF32, kArea, {0, 0, 1, 1});
  const Surface kept = locked;
  render_stroke(locked, b, std::span<const StrokePoint>(&p, 1), nullptr, true, 1.0f);
  EXPECT_EQ(locked.read_region(kArea), kept.read_region(kArea));
}

TEST(StrokeCompositing, LockedTransparencySkipsClearPixelsAndKeepsAlpha) {
  Surface s(kRgbaF32);
  // The right half alone has paint, at half alpha. The dab has radius 30 and is centred on the
  // boundary, so the two pixels read below are both under it and differ just in what was there
  // before.
  s.fill_rect(Rect{80, 0, 160, 160}, from_rgba(kRgbaF32, {0, 1, 0, 0.5f}));
  BrushSettings b = hard_brush(60.0f);
  const StrokePoint p{80, 80};
  render_stroke(s, b, std::span<const StrokePoint>(&p, 1), nullptr, true, 1.0f);
  std::vector<float> px(4);
  s.read_pixel(70, 80, px);
  EXPECT_EQ(px, (std::vector<float>{0, 0, 0, 0}));
  s.read_pixel(90, 80, px);
  // Alpha stays at 0.5 exactly although the dab is opaque; the lock lets colour change but not
  // transparency.
  EXPECT_EQ(px[3], 0.5f);
  EXPECT_NEAR(px[0], 1.0f, 1e-6f);  // p = 1: the source replaces the colour
}

TEST(StrokeCompositing, TheSelectionScalesThePaint) {
  const PixelFormat mask_format{ColorMode::Grayscale, SampleType::F32, false};
  Surface mask(mask_format);
  // The left half is half selected and the right half is never written. The dab lies across both.
  mask.fill_rect(Rect{0, 0, 80, 160}, std::vector<float>{0.5f});
  Surface s(kRgbaF32);
  const StrokePoint p{80, 80};
  render_stroke(s, hard_brush(60.0f), std::span<const StrokePoint>(&p, 1), &mask, false, 1.0f);
  std::vector<float> px(4);
  s.read_pixel(70, 80, px);
  // Full coverage times a selection of 0.5 gives half alpha.
  EXPECT_NEAR(px[3], 0.5f, 1e-6f);
  s.read_pixel(90, 80, px);
  EXPECT_EQ(px[3], 0.0f);  // outside the mask's stored tiles: its default pixel, 0
}

TEST(StrokeCompositing, DissolveSetsAboutTheCoverageShareOfPixelsTheSameEachTime) {
  BrushSettings b = hard_brush(100.0f);
  b.mode = BlendMode::Dissolve;
  b.opacity = 0.3f;
  b.seed = 42;
  const StrokePoint p{80, 80};
  Surface s(kRgbaF32), again(kRgbaF32);
  render_stroke(s, b, std::span<const StrokePoint>(&p, 1), nullptr, false, 1.0f);
  render_stroke(again, b, std::span<const StrokePoint>(&p, 1), nullptr, false, 1.0f);
  // The choice of pixels is repeatable: the same brush, seed included, and the same points pick
  // the same ones.
  EXPECT_EQ(s.read_region(kArea), again.read_region(kArea));
  // The corners of this square are about 28 from the dab's centre and the radius is 50, so
  // coverage is full throughout and the 0.3 opacity alone sets the share of painted pixels.
  const Rect inner{60, 60, 100, 100};
  const std::vector<float> px = s.read_region(inner);
  int full = 0, other = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) (px[i + 3] == 1.0f ? full : other) += 1;
  EXPECT_EQ(full + other, 1600);
  // Of 1600 pixels about 480 should be set, and the tolerance allows 64 more or fewer.
  EXPECT_NEAR(full / 1600.0, 0.3, 0.04);
  // Dissolve sets a pixel fully or not at all, so alpha in between would mean ordinary blending
  // took place.
  for (std::size_t i = 0; i < px.size(); i += 4) EXPECT_TRUE(px[i + 3] == 1.0f || px[i + 3] == 0.0f);
}

// The same points pushed one at a time, in random batches and all at once give the same
// pixels; so do incremental composites of the dirty cells after each batch.
TEST(StrokeRenderer, BatchingDoesNotChangeThePixels) {
  // Size jitter makes each dab depend on a random draw. If the draws, or the distance left over to
  // the next dab, started again with each push, the batched strokes would differ from the whole
  // one.
  BrushSettings b = hard_brush(24.0f);
  b.hardness = 0.0f;
  b.spacing = 0.15f;
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.size.jitter = 0.5f;
  b.seed = 7;
  std::vector<StrokePoint> pts = line(20, 30, 140, 120, 60, 0.6f);
  // Replaces the constant 0.6 with a ramp from 0.3 to 0.89, so a pressure taken from the wrong
  // point changes the picture.
  for (std::size_t i = 0; i < pts.size(); ++i) pts[i].pressure = 0.3f + 0.01f * static_cast<float>(i);
  const Surface base = filled(kRgba8, kArea, {1, 1, 1, 1});
  Surface whole = base;
  render_stroke(whole, b, pts, nullptr, false, 1.0f);
  const std::vector<std::uint8_t> want = whole.to_interleaved(kArea);

  std::mt19937 rng(3);
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    StrokeRenderer r(b, base.format, 1.0f);
    Surface live = base;
    std::size_t at = 0;
    while (at < pts.size()) {
      // Mode 0 pushes single points, mode 1 random batches of one to nine, mode 2 the entire
      // stroke. The next line cuts the last batch to the points that are left.
      const std::size_t n = mode == 0 ? 1 : mode == 1 ? 1 + rng() % 9 : pts.size();
      const std::size_t take = std::min(n, pts.size() - at);
      r.push(std::span<const StrokePoint>(pts).subspan(at, take));
      at += take;
      // Each composite starts from the untouched base, not from live. Blending onto live would
      // apply earlier dabs again each time a later one marks their cell dirty.
      r.composite(base, live, nullptr, false, false);
    }
    r.finish();
    // Finishing can lay further dabs, so one more composite has to follow or they would be missing
    // from live.
    r.composite(base, live, nullptr, false, false);
    EXPECT_EQ(live.to_interleaved(kArea), want);
  }
}

TEST(StrokeRenderer, CompositingTwiceEqualsOnceAndDirtyCellsAreConsumed) {
  const Surface base = filled(kRgba8, kArea, {0, 0, 0, 1});
  StrokeRenderer r(hard_brush(), base.format, 1.0f);
  r.push(line(10, 10, 150, 150, 30));
  r.finish();
  Surface once = base;
  r.composite(base, once, nullptr, false, true);
  Surface twice = once;
  // The target already holds the painted stroke, but pixels are worked out from base and coverage,
  // so nothing builds up.
  r.composite(base, twice, nullptr, false, true);
  EXPECT_EQ(once.to_interleaved(kArea), twice.to_interleaved(kArea));
  // The composites of the whole stroke used up the dirty marks as well, so nothing is left for one
  // that takes dirty cells.
  EXPECT_EQ(r.composite(base, twice, nullptr, false, false), Rect{});
  // The stroke begins at (10, 10) with a radius of 20, so there is coverage under this rect to
  // mark.
  r.mark_dirty(Rect{0, 0, 10, 10});
  EXPECT_FALSE(r.take_dirty_rect().is_empty());
  r.mark_dirty(Rect{1000, 1000, 1010, 1010});  // no coverage there
  EXPECT_EQ(r.take_dirty_rect(), Rect{});
}

TEST(StrokeRenderer, TheTailPreviewLeavesTheLiveRendererAlone) {
  BrushSettings b = hard_brush(10.0f);
  // Smoothing holds the drawn path behind the input, so points remain to be drawn after the push.
  // Without it there might be no tail to preview.
  b.smoothing.amount = 0.8f;
  StrokeRenderer r(b, kRgba8, 1.0f);
  r.push(line(10, 10, 100, 40, 12));
  // The renderer's state is copied out before the preview is asked for, so that changes to it can
  // be seen afterwards.
  const std::uint64_t count = r.dab_count;
  const Rect bounds = r.coverage.bounds;
  const std::size_t cells = r.coverage.tiles.size();
  const auto dirty = r.coverage.dirty;
  const auto tiles = r.coverage.tiles;
  const std::optional<StrokeRenderer> tail = r.tail_preview();
  ASSERT_TRUE(tail);
  EXPECT_GT(tail->dab_count, count);
  EXPECT_EQ(r.dab_count, count);
  EXPECT_EQ(r.coverage.bounds, bounds);
  EXPECT_EQ(r.coverage.tiles.size(), cells);
  EXPECT_EQ(r.coverage.tiles, tiles);
  EXPECT_EQ(r.coverage.dirty, dirty);
  EXPECT_FALSE(r.tail_dabs().empty());
  // Finishing gives what the preview showed.
  r.finish();
  // Each cell the preview holds must equal the finished stroke's cell, so the picture does not
  // jump when the pen lifts.
  for (const auto& [key, tile] : tail->coverage.tiles) EXPECT_EQ(tile, *r.coverage.tile(key));
}

// The second pass is a clone with the same coverage, and the union of a stroke with itself is that
// stroke. Compositing the passes one over the other would instead raise a paint strength of 0.6 to
// 1 - 0.4 * 0.4 = 0.84.
TEST(StrokeRenderer, MirrorPassesAreAUnionThatDoesNotBuildUp) {
  BrushSettings b = hard_brush(30.0f);
  b.hardness = 0.0f;
  b.opacity = 0.6f;
  const Surface base = filled(kRgbaF32, kArea, {1, 1, 1, 1});
  const std::vector<StrokePoint> pts = line(40, 80, 120, 80, 10);
  StrokeRenderer main(b, base.format, 1.0f);
  main.push(pts);
  main.finish();
  std::vector<StrokeRenderer> same;
  same.push_back(main.clone());
  Surface with_copy = base, alone = base;
  StrokeRenderer::composite_union_many(main, same, base, with_copy, nullptr, false);
  // Composites the whole stroke, so the result does not depend on which dirty marks the union left
  // behind.
  main.composite(base, alone, nullptr, false, true);
  EXPECT_EQ(with_copy.read_region(kArea), alone.read_region(kArea));
}


// The final-coverage steps on stored values set by hand: wet edges thin the interior to half
// and keep the rim; a dual map without a dab at a pixel removes "multiply" coverage there.
TEST(StrokeRenderer, WetEdgesAndTheDualMaskShapeTheStoredCoverage) {
  BrushSettings wet = hard_brush();
  wet.wet_edges = true;
  StrokeRenderer r(wet, std::nullopt, 1.0f);
  // Three neighbouring pixels get full coverage and differ in their edge value, from 0 at the rim
  // to 0.9 near the middle.
  const float full[1] = {1.0f}, rim[1] = {0.0f}, inner[1] = {0.5f}, centre[1] = {0.9f};
  r.coverage.accumulate(Rect{0, 0, 1, 1}, full, std::nullopt, std::span<const float>(rim), 1.0f);
  r.coverage.accumulate(Rect{1, 0, 2, 1}, full, std::nullopt, std::span<const float>(inner), 1.0f);
  r.coverage.accumulate(Rect{2, 0, 3, 1}, full, std::nullopt, std::span<const float>(centre), 1.0f);
  // The rim keeps its coverage of 1, while 0.5 and 0.9 both give 0.5: the thinning has reached its
  // limit by an edge value of 0.5.
  EXPECT_FLOAT_EQ(r.coverage_at(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(r.coverage_at(1, 0), 0.5f);
  EXPECT_FLOAT_EQ(r.coverage_at(2, 0), 0.5f);

  BrushSettings dual = hard_brush();
  dual.dual_brush.enabled = true;
  StrokeRenderer d(dual, std::nullopt, 1.0f);
  // The second map exists because the brush had its dual brush enabled when the renderer was
  // built.
  ASSERT_TRUE(d.dual_coverage);
  d.coverage.accumulate(Rect{0, 0, 2, 1}, std::vector<float>{1.0f, 1.0f}, std::nullopt, std::nullopt, 1.0f);
  // The second map gets a value at x = 1 and none at x = 0. The final coverage is the product, 1 *
  // 0.25 at x = 1, and a pixel without a dual dab counts as 0.
  d.dual_coverage->accumulate(Rect{1, 0, 2, 1}, std::vector<float>{0.25f}, std::nullopt, std::nullopt, 1.0f);
  EXPECT_EQ(d.coverage_at(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(d.coverage_at(1, 0), 0.25f);
}
}  // namespace
}  // namespace brevanto::paint::render
