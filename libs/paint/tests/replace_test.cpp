// Colour replacement and the background eraser, which shares its sampling, limits and
// tolerance rule. Colour replacement: the tolerance table (largest channel difference, soft edge over the
// last quarter) against an evaluation written here, hard matching at tolerance 0, the
// limits, transparent pixels, "once" sampling, matching against the snapshot, and the live
// per-dab effect agreeing with the one-shot stroke.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "color/blend.hpp"
#include "color/pixel.hpp"
#include "paint/bg_erase/bg_erase.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/render/rasterizer.hpp"
#include "paint/replace/replace.hpp"
#include "paint/retouch/retouch.hpp"
#include "raster/surface.hpp"

namespace brevanto::replace {
namespace {

constexpr PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};

// The match the tolerance rule gives, evaluated in double precision.
double expected_match(double d, double t, bool soft) {
  if (d > t) return 0.0;
  if (!soft) return 1.0;
  return std::clamp((t - d) / (0.25 * t), 0.0, 1.0);
}

TEST(ColorReplacementMatch, TheToleranceTableWithAndWithoutTheSoftEdge) {
  struct Case {
    float d, t;
  };
  const Case cases[] = {{0.0f, 0.4f}, {0.2f, 0.4f}, {0.3f, 0.4f}, {0.31f, 0.4f}, {0.35f, 0.4f}, {0.39f, 0.4f},
                        {0.4f, 0.4f}, {0.41f, 0.4f}, {0.0f, 0.0f}, {0.001f, 0.0f}, {0.5f, 1.0f}, {0.9f, 1.0f}};
  for (const Case& c : cases)
    for (bool soft : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.d << " " << c.t << " " << soft);
      EXPECT_NEAR(match_of(c.d, c.t, soft && c.t > 0.0f), expected_match(c.d, c.t, soft && c.t > 0.0f), 1e-6);
    }
  EXPECT_EQ(match_of(0.25f, 0.4f, true), 1.0f);  // below 0.75 t: full
  EXPECT_EQ(match_of(0.4f, 0.4f, true), 0.0f);   // at t: none
}

brush::BrushSettings round_brush(float size) {
  brush::BrushSettings b;
  b.size = size;
  b.hardness = 1.0f;
  b.spacing = 0.25f;
  return b;
}

paint::Stroke dab_at(double x, double y, float size) {
  paint::Stroke s;
  s.brush = round_brush(size);
  paint::StrokePoint p;
  p.x = x;
  p.y = y;
  s.points.push_back(p);
  return s;
}

std::array<float, 4> rgba(const Surface& s, std::int32_t x, std::int32_t y) { return s.rgba(x, y); }

// Pixels of grey g with r, g, b shifted by a distance table; one dab over all of them in
// discontiguous mode: each changes exactly by its match.
TEST(ColorReplacement, EveryPixelMovesByItsMatchTowardTheBlend) {
  const float t = 0.4f;
  const float dists[] = {0.0f, 0.1f, 0.29f, 0.3f, 0.33f, 0.36f, 0.39f, 0.4f, 0.45f};
  Surface s(kRgbaF32);
  s.fill_rect({0, 0, 40, 40}, from_rgba(kRgbaF32, {0.5f, 0.5f, 0.5f, 1.0f}));
  for (std::int32_t i = 0; i < 9; ++i)
    s.write_pixel(15 + i, 20, from_rgba(kRgbaF32, {0.5f, 0.5f - (i % 2 ? dists[i] : 0.0f), 0.5f + (i % 2 ? 0.0f : dists[i]), 1.0f}));
  const Surface before = s;
  for (bool aa : {true, false}) {
    Surface t_s = before;
    ReplacementOptions o;
    o.color = {1.0f, 0.0f, 0.0f, 1.0f};
    o.tolerance = t;
    o.limits = Limits::Discontiguous;
    o.mode = ReplaceMode::Hue;
    o.anti_alias = aa;
    const paint::Stroke stroke = dab_at(20.5, 25.5, 30.0f);
    EXPECT_FALSE(apply_color_replacement(t_s, stroke, o, nullptr, false).is_empty());
    for (std::int32_t i = 0; i < 9; ++i) {
      SCOPED_TRACE(::testing::Message() << "distance " << dists[i] << " aa " << aa);
      const auto p0 = rgba(before, 15 + i, 20);
      const auto p1 = rgba(t_s, 15 + i, 20);
      const double m = expected_match(dists[i], t, aa);
      const blend::Rgb b = blend::blend_rgb_within(BlendMode::Hue, {p0[0], p0[1], p0[2]}, {1.0f, 0.0f, 0.0f}, 1.0f);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(p1[c], p0[c] + (b[c] - p0[c]) * m, 1e-5);
      EXPECT_EQ(p1[3], 1.0f);
    }
  }
}

TEST(ColorReplacement, ToleranceZeroMatchesOnlyTheExactColourAndTransparentPixelsNeverChange) {
  Surface s(kRgbaF32);
  s.fill_rect({0, 0, 20, 20}, from_rgba(kRgbaF32, {0.2f, 0.4f, 0.6f, 1.0f}));
  s.write_pixel(11, 10, from_rgba(kRgbaF32, {0.2f, 0.4f, 0.601f, 1.0f}));
  s.write_pixel(9, 10, from_rgba(kRgbaF32, {0.2f, 0.4f, 0.6f, 0.0f}));
  const Surface before = s;
  ReplacementOptions o;
  o.color = {1.0f, 1.0f, 0.0f, 1.0f};
  o.tolerance = 0.0f;
  o.limits = Limits::Discontiguous;
  apply_color_replacement(s, dab_at(10.5, 10.5, 8.0f), o, nullptr, false);
  EXPECT_NE(rgba(s, 10, 10), rgba(before, 10, 10));
  EXPECT_EQ(rgba(s, 11, 10), rgba(before, 11, 10));
  std::array<float, 4> t{};
  s.read_pixel(9, 10, t);
  EXPECT_EQ(t, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.0f}));
}

// A ring of another colour cuts the centre off from the outside.
Surface ringed() {
  Surface s(kRgbaF32);
  s.fill_rect({0, 0, 40, 40}, from_rgba(kRgbaF32, {0.2f, 0.2f, 0.8f, 1.0f}));
  for (std::int32_t y = 14; y < 27; ++y)
    for (std::int32_t x = 14; x < 27; ++x)
      if (std::max(std::abs(x - 20), std::abs(y - 20)) == 4) s.write_pixel(x, y, from_rgba(kRgbaF32, {1, 1, 1, 1}));
  return s;
}

TEST(ColorReplacement, ContiguousStopsAtNonMatchingPixelsAndAMissedCentreChangesNothing) {
  const Surface before = ringed();
  ReplacementOptions o;
  o.color = {1.0f, 0.0f, 0.0f, 1.0f};
  o.tolerance = 0.2f;
  for (Limits lim : {Limits::Contiguous, Limits::Discontiguous}) {
    Surface s = before;
    o.limits = lim;
    apply_color_replacement(s, dab_at(20.5, 20.5, 24.0f), o, nullptr, false);
    EXPECT_NE(rgba(s, 20, 20), rgba(before, 20, 20));
    EXPECT_EQ(rgba(s, 24, 20), rgba(before, 24, 20));  // the ring itself
    EXPECT_EQ(rgba(s, 27, 20) != rgba(before, 27, 20), lim == Limits::Discontiguous) << "outside the ring";
  }
  Surface s = before;
  o.limits = Limits::Contiguous;
  apply_color_replacement(s, dab_at(24.5, 20.5, 24.0f), o, nullptr, false);  // centre on the ring, sample white
  EXPECT_EQ(s.read_region({0, 0, 40, 40}), before.read_region({0, 0, 40, 40}));
}

TEST(ColorReplacement, FindEdgesIsContiguousWithoutAntiAliasing) {
  Surface base = ringed();
  for (std::int32_t x = 0; x < 40; ++x)
    base.write_pixel(x, 18, from_rgba(kRgbaF32, {0.2f, 0.2f, 0.8f + 0.004f * static_cast<float>(x % 10), 1.0f}));
  ReplacementOptions o;
  o.color = {0.0f, 1.0f, 0.0f, 1.0f};
  o.tolerance = 0.03f;
  o.limits = Limits::FindEdges;
  Surface a = base, b = base;
  apply_color_replacement(a, dab_at(20.5, 20.5, 30.0f), o, nullptr, false);
  o.limits = Limits::Contiguous;
  o.anti_alias = false;
  apply_color_replacement(b, dab_at(20.5, 20.5, 30.0f), o, nullptr, false);
  EXPECT_EQ(a.read_region({0, 0, 40, 40}), b.read_region({0, 0, 40, 40}));
}

paint::Stroke across(double x0, double x1, double y, int n, float size) {
  paint::Stroke s;
  s.brush = round_brush(size);
  for (int i = 0; i < n; ++i) {
    paint::StrokePoint p;
    p.x = x0 + (x1 - x0) * i / (n - 1);
    p.y = y;
    p.time = i;
    s.points.push_back(p);
  }
  return s;
}

TEST(ColorReplacement, OnceKeepsTheFirstSampleAndContinuousFollowsTheBrush) {
  Surface base(kRgbaF32);
  base.fill_rect({0, 0, 30, 20}, from_rgba(kRgbaF32, {1.0f, 0.0f, 0.0f, 1.0f}));
  base.fill_rect({30, 0, 60, 20}, from_rgba(kRgbaF32, {0.0f, 0.0f, 1.0f, 1.0f}));
  ReplacementOptions o;
  o.color = {0.0f, 1.0f, 0.0f, 1.0f};
  o.tolerance = 0.1f;
  o.limits = Limits::Discontiguous;
  o.mode = ReplaceMode::Color;
  const paint::Stroke stroke = across(5.5, 55.5, 10.5, 10, 6.0f);
  Surface once = base, cont = base;
  o.sampling = Sampling::Once;
  apply_color_replacement(once, stroke, o, nullptr, false);
  o.sampling = Sampling::Continuous;
  apply_color_replacement(cont, stroke, o, nullptr, false);
  EXPECT_NE(rgba(once, 10, 10), rgba(base, 10, 10));
  EXPECT_EQ(rgba(once, 50, 10), rgba(base, 50, 10));
  EXPECT_NE(rgba(cont, 50, 10), rgba(base, 50, 10));
  o.sampling = Sampling::BackgroundSwatch;
  o.background = {0.0f, 0.0f, 1.0f, 1.0f};
  Surface swatch = base;
  apply_color_replacement(swatch, stroke, o, nullptr, false);
  EXPECT_EQ(rgba(swatch, 10, 10), rgba(base, 10, 10));
  EXPECT_NE(rgba(swatch, 50, 10), rgba(base, 50, 10));
}

TEST(ColorReplacement, OverlappingDabsMatchTheSnapshotNotEachOther) {
  // Luminosity toward black leaves nothing near the sample if dabs saw earlier ones;
  // with the snapshot, every pixel of the line changes as one dab would change it.
  Surface base(kRgbaF32);
  base.fill_rect({0, 0, 60, 20}, from_rgba(kRgbaF32, {0.6f, 0.6f, 0.6f, 1.0f}));
  ReplacementOptions o;
  o.color = {0.0f, 0.0f, 0.0f, 1.0f};
  o.mode = ReplaceMode::Luminosity;
  o.tolerance = 0.05f;
  o.anti_alias = false;
  o.limits = Limits::Discontiguous;
  Surface s = base;
  apply_color_replacement(s, across(10.5, 40.5, 10.5, 8, 10.0f), o, nullptr, false);
  for (std::int32_t x = 12; x < 40; ++x) EXPECT_NEAR(rgba(s, x, 10)[0], 0.0f, 1e-6) << x;
}

TEST(ColorReplacement, NoDabsChangesNothing) {
  Surface s(kRgbaF32);
  s.fill_rect({0, 0, 10, 10}, from_rgba(kRgbaF32, {0.5f, 0.5f, 0.5f, 1.0f}));
  const Surface before = s;
  paint::Stroke empty;
  empty.brush = round_brush(10.0f);
  EXPECT_EQ(apply_color_replacement(s, empty, ReplacementOptions{}, nullptr, false), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(s, before);
}

// The live form run through the per-dab pipeline gives the one-shot form's pixels.
TEST(ColorReplacement, TheLiveEffectAgreesWithTheOneShotStroke) {
  Surface base = ringed();
  ReplacementOptions o;
  o.color = {1.0f, 0.5f, 0.0f, 1.0f};
  o.tolerance = 0.25f;
  o.sampling = Sampling::Once;
  const paint::Stroke stroke = across(8.5, 32.5, 20.5, 6, 9.0f);
  Surface one = base;
  const Rect r = apply_color_replacement(one, stroke, o, nullptr, false);

  Surface live = base;
  const std::vector<paint::Dab> dabs = paint::dabs(stroke);
  const auto ctx = paint::render::BrushContext::create(stroke.brush);
  const paint::retouch::Region read = paint::retouch::Region::read(live, r);
  paint::retouch::Region work = read;
  paint::retouch::DabEffect effect = color_replacement_effect(base, o, base.format);
  for (std::size_t i = 0; i < dabs.size(); ++i) {
    paint::retouch::Footprint f;
    f.dab = dabs[i];
    f.index = i;
    f.rect = paint::retouch::dab_rect(dabs[i], false);
    paint::render::rasterize_into(ctx, dabs[i], false, f.rect, f.coverage, nullptr);
    effect(work, f);
  }
  paint::retouch::mix_back(live, read, work, r, nullptr, false, stroke.brush.opacity);
  EXPECT_EQ(live.read_region(r), one.read_region(r));
  EXPECT_NE(one.read_region(r), base.read_region(r));
}

// ---- The background eraser ----------------------------------------------------------------

using bg_erase::apply_background_eraser;
using bg_erase::BackgroundEraserOptions;

constexpr PixelFormat kRgbF32{ColorMode::Rgb, SampleType::F32, false};

// The direct evaluation of one hard dab of full coverage: alpha x (1 - match), every
// sample 0 once alpha reaches 0.
std::array<float, 4> erased(std::array<float, 4> p, double m) {
  p[3] = static_cast<float>(p[3] * (1.0 - std::min(m, 1.0)));
  if (!(p[3] > 0.0f)) p = {0.0f, 0.0f, 0.0f, 0.0f};
  return p;
}

// A row of pixels at growing distances (in one channel each) from the swatch colour
// (0.5, 0.5, 0.5), on a field of that colour, erased by one large hard dab: each loses
// exactly the alpha its match gives (soft but for Find Edges), discontiguous or, the row
// being connected through the field, contiguous.
TEST(BackgroundEraser, EachPixelLosesTheAlphaItsMatchGives) {
  const float dists[] = {0.0f, 0.1f, 0.29f, 0.3f, 0.33f, 0.36f, 0.39f, 0.4f, 0.45f, 0.8f};
  Surface base(kRgbaF32);
  base.fill_rect({0, 0, 40, 40}, from_rgba(kRgbaF32, {0.5f, 0.5f, 0.5f, 1.0f}));
  for (std::int32_t i = 0; i < 10; ++i) {
    std::array<float, 4> p{0.5f, 0.5f, 0.5f, 0.75f};
    p[static_cast<std::size_t>(i % 3)] += (i % 2 ? -1.0f : 1.0f) * dists[i] * 0.5f;
    p[static_cast<std::size_t>((i + 1) % 3)] += (i % 2 ? 1.0f : -1.0f) * dists[i];
    base.write_pixel(15 + i, 20, from_rgba(kRgbaF32, p));
  }
  struct Case {
    float t;
    Limits limits;
  };
  const Case cases[] = {{0.4f, Limits::Discontiguous}, {0.4f, Limits::Contiguous}, {0.4f, Limits::FindEdges},
                        {0.0f, Limits::Discontiguous}, {1.0f, Limits::Contiguous}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tolerance " << c.t << " limits " << int(c.limits));
    Surface s = base;
    BackgroundEraserOptions o;
    o.background = {0.5f, 0.5f, 0.5f, 1.0f};
    o.sampling = Sampling::BackgroundSwatch;
    o.tolerance = c.t;
    o.limits = c.limits;
    EXPECT_FALSE(apply_background_eraser(s, dab_at(20.5, 25.5, 30.0f), o, nullptr).is_empty());
    const bool soft = c.t > 0.0f && c.limits != Limits::FindEdges;
    for (std::int32_t i = 0; i < 10; ++i) {
      const auto p0 = rgba(base, 15 + i, 20);
      const double d = std::max({std::abs(p0[0] - 0.5), std::abs(p0[1] - 0.5), std::abs(p0[2] - 0.5)});
      const auto want = erased(p0, expected_match(d, c.t, soft));
      const auto got = rgba(s, 15 + i, 20);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << "pixel " << i << " sample " << k;
    }
    EXPECT_EQ(rgba(s, 20, 25), (std::array<float, 4>{0, 0, 0, 0}));  // the field, erased and zeroed
  }
}

// Contiguous limits keep the erasing inside the ring around the dab centre; a centre on the
// ring samples the ring's white and erases only the ring; a surface without alpha is left
// alone; the foreground colour, protected, survives a sample of its own colour.
TEST(BackgroundEraser, LimitsProtectionAndASurfaceWithoutAlpha) {
  const Surface before = ringed();
  BackgroundEraserOptions o;
  o.tolerance = 0.2f;
  for (Limits lim : {Limits::Contiguous, Limits::Discontiguous}) {
    Surface s = before;
    o.limits = lim;
    apply_background_eraser(s, dab_at(20.5, 20.5, 24.0f), o, nullptr);
    EXPECT_EQ(rgba(s, 20, 20)[3], 0.0f);
    EXPECT_EQ(rgba(s, 24, 20), rgba(before, 24, 20));  // the ring itself
    EXPECT_EQ(rgba(s, 27, 20)[3] == 0.0f, lim == Limits::Discontiguous) << "outside the ring";
  }
  Surface ring = before;
  o.limits = Limits::Contiguous;
  apply_background_eraser(ring, dab_at(24.5, 20.5, 24.0f), o, nullptr);
  EXPECT_EQ(rgba(ring, 24, 22)[3], 0.0f);
  EXPECT_EQ(rgba(ring, 20, 20), rgba(before, 20, 20));

  Surface guarded = before;
  o.protect_foreground = true;
  o.foreground = {0.2f, 0.2f, 0.8f, 1.0f};  // the sampled colour
  apply_background_eraser(guarded, dab_at(20.5, 20.5, 24.0f), o, nullptr);
  EXPECT_EQ(guarded.read_region({0, 0, 40, 40}), before.read_region({0, 0, 40, 40}));

  Surface opaque(kRgbF32);
  opaque.fill_rect({0, 0, 20, 20}, from_rgba(kRgbF32, {0.2f, 0.2f, 0.8f, 1.0f}));
  const Surface opaque_before = opaque;
  EXPECT_EQ(apply_background_eraser(opaque, dab_at(10.5, 10.5, 10.0f), BackgroundEraserOptions{}, nullptr),
            (Rect{0, 0, 0, 0}));
  EXPECT_EQ(opaque, opaque_before);
}

// Red then blue then transparent along one stroke: "once" erases the red only, "continuous"
// the red and the blue, and its dabs centred on transparent pixels erase nothing; "once"
// starting on a transparent pixel erases nothing at all; the brush opacity changes nothing.
TEST(BackgroundEraser, OnceContinuousAndTransparentCentres) {
  Surface base(kRgbaF32);
  base.fill_rect({0, 0, 30, 20}, from_rgba(kRgbaF32, {1.0f, 0.0f, 0.0f, 1.0f}));
  base.fill_rect({30, 0, 60, 20}, from_rgba(kRgbaF32, {0.0f, 0.0f, 1.0f, 1.0f}));
  base.write_pixel(75, 10, from_rgba(kRgbaF32, {0.0f, 0.0f, 1.0f, 1.0f}));  // beside a transparent centre
  BackgroundEraserOptions o;
  o.tolerance = 0.1f;
  o.limits = Limits::Discontiguous;
  const paint::Stroke stroke = across(5.5, 78.5, 10.5, 12, 6.0f);
  Surface once = base, cont = base;
  o.sampling = Sampling::Once;
  apply_background_eraser(once, stroke, o, nullptr);
  o.sampling = Sampling::Continuous;
  apply_background_eraser(cont, stroke, o, nullptr);
  EXPECT_EQ(rgba(once, 10, 10)[3], 0.0f);
  EXPECT_EQ(rgba(once, 50, 10), rgba(base, 50, 10));
  EXPECT_EQ(rgba(cont, 50, 10)[3], 0.0f);
  EXPECT_EQ(rgba(cont, 75, 10), rgba(base, 75, 10)) << "a dab centred on a transparent pixel erased";

  paint::Stroke weak = stroke;
  weak.brush.opacity = 0.3f;
  Surface faint = base;
  apply_background_eraser(faint, weak, o, nullptr);
  EXPECT_EQ(faint.read_region({0, 0, 80, 20}), cont.read_region({0, 0, 80, 20}));

  Surface late = base;
  o.sampling = Sampling::Once;
  apply_background_eraser(late, across(65.5, 5.5, 10.5, 12, 6.0f), o, nullptr);
  EXPECT_EQ(late.read_region({0, 0, 80, 20}), base.read_region({0, 0, 80, 20}));
}

}  // namespace
}  // namespace brevanto::replace
