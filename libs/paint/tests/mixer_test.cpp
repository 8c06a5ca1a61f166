// The mixer brush: the load running out dab by dab, the first pick-up, mix 0, transparent
// sampling, locked alpha, the rectangle of a single dab, a stroke without dabs, a sample
// source, and determinism. Expected values come from the reservoir rules evaluated here
// over the dabs and coverage the stroke lays out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "color/pixel.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/mixer/mixer.hpp"
#include "paint/render/rasterizer.hpp"
#include "paint/retouch/retouch.hpp"
#include "raster/surface.hpp"

namespace brevanto::mixer {
namespace {

// Float samples with alpha, four values per pixel. Nothing is rounded to 8 bits, so the tests can
// compare some colours and alphas exactly.
constexpr PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};

// Spacing is a multiple of the size: the default 10 puts 40 px between dabs 4 px wide at full
// pressure, so each dab can be read back alone. Passing 0.25 gives 1 px steps and overlapping
// dabs.
brush::BrushSettings small_brush(float spacing = 10.0f) {
  brush::BrushSettings b;
  b.size = 4.0f;
  b.hardness = 1.0f;
  b.spacing = spacing;
  b.opacity = 0.3f;  // not used by the mixer
  return b;
}

// Spreads n points evenly from x0 to x1; nine points from 10.5 to 170.5 lie 20 px apart. A single
// point sits at x0, where i / (n - 1) would divide zero by zero.
paint::Stroke line_stroke(double x0, double x1, double y, int n, const brush::BrushSettings& b) {
  paint::Stroke s;
  s.brush = b;
  for (int i = 0; i < n; ++i) {
    paint::StrokePoint p;
    p.x = x0 + (x1 - x0) * (n == 1 ? 0.0 : static_cast<double>(i) / (n - 1));
    p.y = y;
    p.time = 10.0 * i;
    s.points.push_back(p);
  }
  return s;
}

// A full brush holding colour c with nothing picked up: the first flag marks the load, the second
// the pick-up, and the closing 1.0f is the amount of load left.
MixerReservoir loaded(const std::array<float, 4>& c) { return {true, c, false, {0, 0, 0, 1}, 1.0f}; }

std::array<float, 4> px(const Surface& s, std::int32_t x, std::int32_t y) {
  std::array<float, 4> v{};
  s.read_pixel(x, y, v);
  return v;
}

// Each dab lays the load at its current amount and then lowers it by q = 1 - 0.08 * (1 - load).
// For load 0.5, q is 0.96 and the dabs come out with alpha 1, 0.96, 0.9216 and so on; for load 1,
// q is 1 and the brush does not run dry.
TEST(MixerStroke, TheLoadRunsOutByTheDecayFactorPerDab) {
  const paint::Stroke stroke = line_stroke(10.5, 170.5, 10.5, 9, small_brush());
  const std::vector<paint::Dab> dabs = paint::dabs(stroke);
  ASSERT_GE(dabs.size(), 3u);
  for (float load : {0.5f, 1.0f}) {
    Surface s(kRgbaF32);
    MixerReservoir r = loaded({0.2f, 0.4f, 0.8f, 1.0f});
    apply_mixer_stroke(s, nullptr, stroke, MixerSettings{0.0f, load, 0.5f, 1.0f, false}, r, nullptr, false);
    const double q = 1.0 - 0.08 * (1.0 - load);
    // The surface starts out transparent and the dabs lie apart, so the alpha at a dab's centre is
    // what that dab alone laid.
    for (std::size_t i = 0; i < dabs.size(); ++i) {
      const auto p = px(s, static_cast<std::int32_t>(std::floor(dabs[i].x)), static_cast<std::int32_t>(std::floor(dabs[i].y)));
      EXPECT_NEAR(p[3], std::pow(q, static_cast<double>(i)), 1e-5) << "dab " << i;
      // The load fades in alpha only; its colour keeps its value.
      EXPECT_NEAR(p[2], 0.8f, 1e-6);
    }
    // One factor more than in the last dab's alpha, since the amount drops after the dab is laid:
    // five dabs at 0.96 would leave about 0.815, while the fifth has alpha 0.849.
    EXPECT_NEAR(r.amount, std::pow(q, static_cast<double>(dabs.size())), 1e-5);
    EXPECT_FALSE(r.picked);
  }
}

TEST(MixerStroke, AnEmptyBrushPicksUpTheCoverageWeightedAverageAndLaysItDown) {
  Surface s(kRgbaF32);
  s.fill_rect({0, 0, 10, 20}, from_rgba(kRgbaF32, {1.0f, 0.0f, 0.0f, 1.0f}));
  s.fill_rect({10, 0, 20, 20}, from_rgba(kRgbaF32, {0.0f, 0.0f, 1.0f, 1.0f}));
  // The stroke paints over the pixels it samples, so the expected average must come from a copy
  // taken first.
  const Surface before = s;
  // The dab lies across the border between red and blue at x = 10, so both colours enter the
  // average.
  const paint::Stroke stroke = line_stroke(10.2, 10.2, 10.5, 1, small_brush());
  const std::vector<paint::Dab> dabs = paint::dabs(stroke);
  ASSERT_EQ(dabs.size(), 1u);
  paint::Stroke opaque = stroke;
  // The mixer leaves out the brush opacity of 0.3, so the coverage used as weights is rasterized
  // with opacity 1.
  opaque.brush.opacity = 1.0f;
  const auto ctx = paint::render::BrushContext::create(opaque.brush);
  const Rect dr = paint::retouch::dab_rect(dabs[0], false);
  std::vector<float> cov;
  paint::render::rasterize_into(ctx, dabs[0], false, dr, cov, nullptr);
  double sum[3] = {0, 0, 0}, w = 0;
  for (std::int32_t y = dr.y0; y < dr.y1; ++y)
    for (std::int32_t x = dr.x0; x < dr.x1; ++x) {
      // cov holds the dab's rectangle row by row from its (x0, y0) corner, so the canvas position
      // is taken relative to dr.
      const double k = cov[static_cast<std::size_t>((y - dr.y0) * dr.width() + (x - dr.x0))];
      const auto p = px(before, x, y);
      for (int c = 0; c < 3; ++c) sum[c] += k * p[c];
      w += k;
    }
  MixerReservoir r;
  const Rect got = apply_mixer_stroke(s, nullptr, stroke, MixerSettings{1.0f, 0.5f, 1.0f, 1.0f, false}, r, nullptr, false);
  EXPECT_EQ(got, dr);
  ASSERT_TRUE(r.picked);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(r.pick_color[c], sum[c] / w, 1e-5);
  EXPECT_EQ(r.pick_color[3], 1.0f);
  // The brush carried no load to begin with, and picking up colour does not raise the amount.
  EXPECT_EQ(r.amount, 0.0f);
  // Where the coverage is 1 the pixel becomes the average.
  const auto centre = px(s, 10, 10);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], sum[c] / w, 1e-5);
}

// The canvas is red and the load green. A pick-up is recorded, yet with mix 0 none of it reaches
// the paint, and with load 1 nothing decays, so the dabs are exactly the loaded green.
TEST(MixerStroke, MixZeroKeepsThePickupOutOfThePaint) {
  Surface s(kRgbaF32);
  s.fill_rect({0, 0, 200, 30}, from_rgba(kRgbaF32, {1.0f, 0.0f, 0.0f, 1.0f}));
  const paint::Stroke stroke = line_stroke(10.5, 170.5, 10.5, 9, small_brush());
  MixerReservoir r = loaded({0.0f, 1.0f, 0.0f, 1.0f});
  apply_mixer_stroke(s, nullptr, stroke, MixerSettings{1.0f, 1.0f, 0.0f, 1.0f, false}, r, nullptr, false);
  for (const paint::Dab& d : paint::dabs(stroke)) {
    const auto p = px(s, static_cast<std::int32_t>(d.x), static_cast<std::int32_t>(d.y));
    EXPECT_EQ(p, (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}));
  }
  EXPECT_TRUE(r.picked);
  EXPECT_EQ(r.amount, 1.0f);
}

// With neither a load nor anything to pick up the brush has no colour to lay, so even overlapping
// dabs must leave all samples at 0.
TEST(MixerStroke, TransparentCanvasLeavesThePickupAloneAndNothingIsPainted) {
  Surface s(kRgbaF32);
  MixerReservoir r;
  const paint::Stroke stroke = line_stroke(10.5, 60.5, 10.5, 5, small_brush(0.25f));
  apply_mixer_stroke(s, nullptr, stroke, MixerSettings{1.0f, 0.5f, 1.0f, 1.0f, false}, r, nullptr, false);
  EXPECT_FALSE(r.picked);
  EXPECT_EQ(s.read_region({0, 0, 80, 20}), std::vector<float>(80 * 20 * 4, 0.0f));
}

TEST(MixerStroke, LockedAlphaKeepsEveryAlpha) {
  Surface s(kRgbaF32);
  // Columns one pixel wide cycle through the alphas 0, 0.25, 0.5, 0.75 and 1, so the stroke
  // crosses clear, partial and opaque pixels.
  for (std::int32_t x = 0; x < 80; ++x)
    s.fill_rect({x, 0, x + 1, 20}, from_rgba(kRgbaF32, {0.5f, 0.5f, 0.5f, static_cast<float>(x % 5) / 4.0f}));
  const Surface before = s;
  MixerReservoir r = loaded({1.0f, 0.0f, 0.0f, 1.0f});
  const paint::Stroke stroke = line_stroke(5.5, 70.5, 10.5, 6, small_brush(0.25f));
  apply_mixer_stroke(s, nullptr, stroke, MixerSettings{0.5f, 0.5f, 0.5f, 1.0f, false}, r, nullptr, true);
  // Without this flag a stroke that did nothing at all would also pass, as it too keeps the
  // alphas.
  bool changed = false;
  for (std::int32_t y = 0; y < 20; ++y)
    for (std::int32_t x = 0; x < 80; ++x) {
      EXPECT_EQ(px(s, x, y)[3], px(before, x, y)[3]);
      changed = changed || px(s, x, y) != px(before, x, y);
    }
  EXPECT_TRUE(changed);
}

TEST(MixerStroke, NoDabsReturnsTheZeroRectangleButWritesBackTheReservoir) {
  Surface s(kRgbaF32);
  paint::Stroke empty;
  empty.brush = small_brush();
  // Values out of range are brought in line even without a dab: the amount 1.7 comes back as 1,
  // and so does the pick-up's alpha of 0.3.
  MixerReservoir r{true, {1, 0, 0, 1}, true, {0.2f, 0.3f, 0.4f, 0.3f}, 1.7f};
  EXPECT_EQ(apply_mixer_stroke(s, nullptr, empty, MixerSettings{}, r, nullptr, false), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(r.amount, 1.0f);
  EXPECT_TRUE(r.picked);
  EXPECT_EQ(r.pick_color[3], 1.0f);
  // With the load flag off there is nothing to run out, so the amount 0.7 comes back as 0.
  MixerReservoir none{false, {1, 0, 0, 1}, false, {0, 0, 0, 1}, 0.7f};
  apply_mixer_stroke(s, nullptr, empty, MixerSettings{}, none, nullptr, false);
  EXPECT_EQ(none.amount, 0.0f);
  EXPECT_TRUE(s.tiles.empty());
}

TEST(MixerStroke, ASampleSourceIsReadInsteadOfTheTargetInAnyFormat) {
  Surface blue8(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  // Three values, as this format has no alpha. Its pixels count as opaque, which is why the
  // painted alpha below is 1.
  blue8.fill_rect({0, 0, 40, 40}, std::vector<float>{0.0f, 0.0f, 1.0f});
  const paint::Stroke stroke = line_stroke(20.5, 20.5, 20.5, 1, small_brush());
  Surface s(kRgbaF32);
  MixerReservoir r;
  apply_mixer_stroke(s, &blue8, stroke, MixerSettings{1.0f, 0.5f, 1.0f, 1.0f, false}, r, nullptr, false);
  ASSERT_TRUE(r.picked);
  EXPECT_NEAR(r.pick_color[2], 1.0f, 1e-6);
  EXPECT_NEAR(r.pick_color[0], 0.0f, 1e-6);
  EXPECT_NEAR(px(s, 20, 20)[2], 1.0f, 1e-6);
  EXPECT_NEAR(px(s, 20, 20)[3], 1.0f, 1e-6);
}

TEST(MixerStroke, TheSameStrokeGivesTheSamePixelsAndReservoir) {
  // Surface, stroke and reservoir are built anew in each run. Scattering moves the dabs by random
  // offsets, so the runs agree only if those follow from the seed and not from state that outlives
  // a stroke.
  auto run = [] {
    Surface s(kRgbaF32);
    s.fill_rect({0, 0, 100, 100}, from_rgba(kRgbaF32, {0.3f, 0.6f, 0.1f, 0.8f}));
    brush::BrushSettings b = small_brush(0.2f);
    b.size = 14.0f;
    b.scattering.enabled = true;
    b.scattering.scatter.jitter = 1.0f;
    b.seed = 99;
    paint::Stroke stroke = line_stroke(5.5, 90.5, 40.0, 12, b);
    MixerReservoir r = loaded({0.9f, 0.1f, 0.5f, 1.0f});
    apply_mixer_stroke(s, nullptr, stroke, MixerSettings{0.7f, 0.2f, 0.6f, 0.9f, false}, r, nullptr, false);
    return std::make_pair(s.read_region({0, 0, 100, 100}), r);
  };
  EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace brevanto::mixer
