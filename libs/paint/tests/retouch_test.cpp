// Retouch regions: crop, applying a stroke's coverage, mixing a processed region back, and
// the smudge dab, each against the formulas evaluated here in double precision on float
// surfaces (so no quantisation hides a difference).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "color/pixel.hpp"
#include "paint/retouch/retouch.hpp"
#include "raster/surface.hpp"

namespace brevanto::paint::retouch {
namespace {

constexpr PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kGrayF32{ColorMode::Grayscale, SampleType::F32, false};

// A region whose samples count up from `start` by 0.01 (kept in 0..1).
Region ramp(const Rect& r, std::size_t channels, float start = 0.0f) {
  Region g;
  g.rect = r;
  g.channels = channels;
  g.data.resize(static_cast<std::size_t>(r.width() * r.height()) * channels);
  // Wrapping at 1 keeps long ramps inside the sample range: from 0.37, sample 70 gives about 0.07
  // instead of 1.07. When the region has an alpha channel its alphas come from the same ramp, so
  // they differ from pixel to pixel too.
  for (std::size_t i = 0; i < g.data.size(); ++i) g.data[i] = std::fmod(start + 0.01f * static_cast<float>(i), 1.0f);
  return g;
}

// The data is handed over as it stands, so the region's channel count, alpha included, has to
// match that of the format.
Surface from_region(PixelFormat f, const Region& g) {
  Surface s(f);
  s.write_region(g.rect, g.data);
  return s;
}

TEST(RetouchRegion, CropKeepsTheInsideAndRefusesTheOutside) {
  // 5 x 6 pixels of 3 channels make 90 samples, fewer than the 100 steps before the ramp wraps.
  // All values differ, so a crop that is off by a row, column or channel cannot pass by chance.
  const Region g = ramp({2, 3, 7, 9}, 3);
  // A crop that misses the region answers the zero rectangle, not a degenerate one at the
  // requested place, and still carries the channel count.
  const Region outside = g.crop({20, 20, 30, 30});
  EXPECT_EQ(outside.rect, (Rect{0, 0, 0, 0}));
  EXPECT_TRUE(outside.data.empty());
  EXPECT_EQ(outside.channels, 3u);
  EXPECT_EQ(g.crop({-5, -5, 50, 50}), g);
  // The request runs past the bottom edge at y = 9, so y1 is cut from 20 to 9 and 2 x 4 pixels
  // remain.
  const Region part = g.crop({4, 5, 6, 20});
  ASSERT_EQ(part.rect, (Rect{4, 5, 6, 9}));
  for (std::int32_t y = 5; y < 9; ++y)
    for (std::int32_t x = 4; x < 6; ++x)
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(part.pixel(x, y)[c], g.pixel(x, y)[c]);
}

// Normal mode with alpha, per pixel: w = min(mask * opacity * coverage, 1), w' = w * Sa,
// out alpha = w' + Da (1 - w'), colour (w' S + (1 - w') Da D) / out alpha.
TEST(RetouchApplyCoverage, NormalModeWithAlphaFollowsTheFormula) {
  const Rect r{0, 0, 4, 3};
  Region dst = ramp(r, 4, 0.05f);
  // The source region is one pixel larger on each side than the rectangle, so its samples have to
  // be found by position. Pixel (0, 0) is at sample (1 * 6 + 1) * 4 = 28 here, but at sample 0 in
  // the destination.
  Region src = ramp({-1, -1, 5, 4}, 4, 0.37f);
  Surface s = from_region(kRgbaF32, dst);
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  const std::vector<float> mvals{1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.2f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  mask.write_region(r, mvals);
  const std::vector<float> cov{1.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.9f, 0.25f, 1.0f, 0.3f, 0.7f, 1.0f, 0.6f};
  const float opacity = 0.8f;
  // The answer is the whole rectangle, although pixel 2 has mask 0 and pixel 3 has coverage 0 and
  // neither changes.
  EXPECT_EQ(apply_coverage(s, r, cov, &mask, false, src, BlendMode::Normal, opacity), r);
  const std::vector<float> got = s.read_region(r);
  // 0.5 has no exact 8-bit value, and the rounding error would be far above the 1e-6 tolerance, so
  // the expected weights start from what the mask really holds.
  const std::vector<float> m8 = mask.read_region(r);  // the mask as stored (8-bit)
  for (std::size_t i = 0; i < cov.size(); ++i) {
    const std::int32_t x = static_cast<std::int32_t>(i % 4), y = static_cast<std::int32_t>(i / 4);
    const float* D = dst.pixel(x, y);
    const float* S = src.pixel(x, y);
    const double w = std::min(static_cast<double>(m8[i]) * (opacity * cov[i]), 1.0);
    for (std::size_t c = 0; c < 4; ++c) {
      double want = D[c];
      // A pixel without weight is expected back as it was. For pixel 0, w = 0.8 and Sa = 0.68 give
      // w' = 0.544, and with Da = 0.08 the out alpha is 0.544 + 0.08 * 0.456, about 0.580.
      if (w > 0) {
        const double wp = w * S[3];
        const double oa = wp + D[3] * (1 - wp);
        want = c == 3 ? oa : (wp * S[c] + (1 - wp) * D[3] * D[c]) / oa;
      }
      EXPECT_NEAR(got[i * 4 + c], want, 1e-6) << "pixel " << i << " channel " << c;
    }
  }
}

TEST(RetouchApplyCoverage, OpaqueSourceAtFullCoverageReplacesAndTransparentDestinationTakesItsColour) {
  const Rect r{0, 0, 2, 1};
  Surface s(kRgbaF32);
  // The two pixels are the two extremes: an opaque one, which the source must replace exactly, and
  // a fully transparent one, whose stored black must not darken the result.
  s.write_region(r, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  Region src;
  src.rect = r;
  src.channels = 4;
  src.data = {0.9f, 0.1f, 0.3f, 1.0f, 0.5f, 0.25f, 0.75f, 0.6f};
  apply_coverage(s, r, std::vector<float>{1.0f, 0.5f}, nullptr, false, src, BlendMode::Normal, 1.0f);
  const std::vector<float> got = s.read_region(r);
  EXPECT_EQ((std::vector<float>(got.begin(), got.begin() + 4)), (std::vector<float>{0.9f, 0.1f, 0.3f, 1.0f}));
  // With Da = 0 the colour is w' S / w', which is S itself. Coverage 0.5 shows only in the alpha,
  // 0.5 * 0.6 = 0.3.
  EXPECT_FLOAT_EQ(got[4], 0.5f);
  EXPECT_FLOAT_EQ(got[5], 0.25f);
  EXPECT_FLOAT_EQ(got[6], 0.75f);
  EXPECT_FLOAT_EQ(got[7], 0.5f * 0.6f);
}

TEST(RetouchApplyCoverage, LockedAlphaSkipsTransparentPixelsAndKeepsAlpha) {
  const Rect r{0, 0, 2, 1};
  Surface s(kRgbaF32);
  s.write_region(r, std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.2f, 0.2f, 0.4f});
  Region src;
  src.rect = r;
  src.channels = 4;
  src.data = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  for (BlendMode m : {BlendMode::Normal, BlendMode::Multiply}) {
    // Each mode starts from a fresh copy, otherwise Multiply would be tested on what Normal had
    // already painted.
    Surface t = s;
    apply_coverage(t, r, std::vector<float>{1.0f, 1.0f}, nullptr, true, src, m, 1.0f);
    const std::vector<float> got = t.read_region(r);
    EXPECT_EQ((std::vector<float>(got.begin(), got.begin() + 4)), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(got[7], 0.4f);
    // Multiplying 0.2 by white gives 0.2 again, so under Multiply the pixel can only brighten
    // through the source's unblended share, which exists because the destination alpha is below 1.
    EXPECT_GT(got[4], 0.2f);
  }
}

// The other modes: B = blend(D, S) (Multiply: D * S), R = Da (1 - w'), out alpha = w' + R,
// colour (D R + S (1 - Da) w' + B Da w') / out alpha.
TEST(RetouchApplyCoverage, MultiplyFollowsTheSeparableFormula) {
  const Rect r{0, 0, 3, 1};
  Region dst;
  dst.rect = r;
  dst.channels = 4;
  // Destination alphas 1, 0.5 and 0 make the blended colour count fully, in part and not at all.
  // For the middle pixel's first channel w' = 0.7, R = 0.15 and out alpha = 0.85, so the result is
  // (0.045 + 0.315 + 0.0945) / 0.85, about 0.535.
  dst.data = {0.8f, 0.5f, 0.2f, 1.0f, 0.3f, 0.6f, 0.9f, 0.5f, 0.1f, 0.1f, 0.1f, 0.0f};
  Region src = dst;
  src.data = {0.5f, 0.5f, 0.5f, 1.0f, 0.9f, 0.2f, 0.4f, 0.7f, 0.6f, 0.3f, 0.8f, 1.0f};
  Surface s = from_region(kRgbaF32, dst);
  const std::vector<float> cov{0.6f, 1.0f, 0.5f};
  apply_coverage(s, r, cov, nullptr, false, src, BlendMode::Multiply, 1.0f);
  const std::vector<float> got = s.read_region(r);
  for (std::size_t i = 0; i < 3; ++i) {
    const float* D = &dst.data[i * 4];
    const float* S = &src.data[i * 4];
    const double wp = cov[i] * S[3];
    const double rr = D[3] * (1 - wp);
    const double oa = wp + rr;
    for (std::size_t c = 0; c < 3; ++c) {
      const double b = static_cast<double>(D[c]) * S[c];
      EXPECT_NEAR(got[i * 4 + c], (D[c] * rr + S[c] * (1 - D[3]) * wp + b * D[3] * wp) / oa, 1e-6);
    }
    EXPECT_NEAR(got[i * 4 + 3], oa, 1e-6);
  }
}

TEST(RetouchApplyCoverage, WithoutAlphaInterpolatesAndAnEmptyRectangleChangesNothing) {
  const Rect r{0, 0, 2, 1};
  Surface s(kGrayF32);
  s.write_region(r, std::vector<float>{0.2f, 0.8f});
  Region src;
  src.rect = r;
  src.channels = 1;
  src.data = {1.0f, 0.0f};
  // The rectangle has height but no width, so an empty coverage vector fits it. The checks further
  // down start from the original 0.2 and 0.8, so they would also notice if this call had written
  // something.
  EXPECT_EQ(apply_coverage(s, {5, 5, 5, 9}, {}, nullptr, false, src, BlendMode::Normal, 1.0f), (Rect{0, 0, 0, 0}));
  apply_coverage(s, r, std::vector<float>{0.25f, 0.0f}, nullptr, false, src, BlendMode::Normal, 1.0f);
  const std::vector<float> got = s.read_region(r);
  EXPECT_FLOAT_EQ(got[0], 0.2f + 0.25f * 0.8f);
  EXPECT_FLOAT_EQ(got[1], 0.8f);
}

TEST(RetouchMixBack, OpacityZeroWritesBaseAboveOneActsAsOneAndBothAlphasZeroInterpolate) {
  const Rect r{0, 0, 3, 1};
  Region base;
  base.rect = r;
  base.channels = 4;
  base.data = {0.2f, 0.3f, 0.4f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.2f, 0.3f, 0.0f};
  Region processed = base;
  processed.data = {0.9f, 0.8f, 0.7f, 0.6f, 0.1f, 0.2f, 0.3f, 1.0f, 0.7f, 0.6f, 0.5f, 0.0f};
  Surface zero(kRgbaF32);
  mix_back(zero, base, processed, r, nullptr, false, 0.0f);
  // The target starts out empty, so this shows that opacity 0 still writes the base pixels rather
  // than skipping the write.
  EXPECT_EQ(zero.read_region(r), base.data);
  Surface one(kRgbaF32), two(kRgbaF32);
  mix_back(one, base, processed, r, nullptr, false, 1.0f);
  mix_back(two, base, processed, r, nullptr, false, 2.0f);
  EXPECT_EQ(one.read_region(r), two.read_region(r));
  const std::vector<float> full = one.read_region(r);
  for (std::size_t i = 0; i < full.size(); ++i) EXPECT_NEAR(full[i], processed.data[i], 1e-6);
  Surface half(kRgbaF32);
  mix_back(half, base, processed, r, nullptr, false, 0.5f);
  const std::vector<float> got = half.read_region(r);
  for (std::size_t i = 0; i < 3; ++i) {
    const double Y = base.data[i * 4 + 3], Z = processed.data[i * 4 + 3];
    const double a = Y + 0.5 * (Z - Y);
    for (std::size_t c = 0; c < 3; ++c) {
      const double O = base.data[i * 4 + c], P = processed.data[i * 4 + c];
      // Colours are mixed weighted by alpha, and the threshold avoids dividing by a vanishing one.
      // Pixel 0 has a = 0.8 and red (0.2 + 0.5 * (0.54 - 0.2)) / 0.8 = 0.4625; pixel 2 has a = 0
      // and is interpolated plainly, 0.1 + 0.5 * 0.6 = 0.4.
      const double want = a > 1e-6 ? (Y * O + 0.5 * (Z * P - Y * O)) / a : O + 0.5 * (P - O);
      EXPECT_NEAR(got[i * 4 + c], want, 1e-6);
    }
    EXPECT_NEAR(got[i * 4 + 3], a, 1e-6);
  }
}

TEST(RetouchMixBack, LockedAlphaKeepsAlphaAndTheMaskScales) {
  const Rect r{0, 0, 2, 1};
  Region base;
  base.rect = r;
  base.channels = 4;
  base.data = {0.2f, 0.2f, 0.2f, 0.3f, 0.4f, 0.4f, 0.4f, 0.6f};
  Region processed = base;
  processed.data = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  mask.write_region(r, std::vector<float>{0.5f, 0.0f});
  Surface s(kRgbaF32);
  mix_back(s, base, processed, r, &mask, true, 1.0f);
  const std::vector<float> got = s.read_region(r);
  // With alpha locked the colour is interpolated plainly: 0.2 + 0.5 * (1 - 0.2) = 0.6. The
  // alpha-weighted mix would give about 0.815 here.
  EXPECT_FLOAT_EQ(got[0], 0.6f);
  EXPECT_FLOAT_EQ(got[3], 0.3f);
  EXPECT_EQ((std::vector<float>(got.begin() + 4, got.end())), (std::vector<float>{0.4f, 0.4f, 0.4f, 0.6f}));
}

// The in-place form writes exactly what mix_back writes, and leaves those pixels in the
// processed region; a processed region that is not the rectangle falls back to mix_back.
TEST(RetouchMixBack, InPlaceWritesTheSamePixelsAsACopy) {
  constexpr PixelFormat kGrayAlphaF32{ColorMode::Grayscale, SampleType::F32, true};
  struct Case {
    const char* name;
    PixelFormat format;
    bool masked, lock_alpha;
    float opacity;
    Rect processed;  // the processed region's rectangle; the one written is {1, 1, 7, 6}
  };
  const Rect r{1, 1, 7, 6};
  const Case cases[] = {
      {"alpha", kRgbaF32, false, false, 1.0f, r},
      {"alpha, half opacity", kRgbaF32, false, false, 0.5f, r},
      {"alpha locked, masked", kRgbaF32, true, true, 0.8f, r},
      {"alpha, masked", kRgbaF32, true, false, 1.0f, r},
      {"opacity zero", kRgbaF32, false, false, 0.0f, r},
      {"no alpha, masked", kGrayF32, true, false, 0.7f, r},
      {"gray with alpha", kGrayAlphaF32, false, false, 0.6f, r},
      {"processed wider than the rectangle", kRgbaF32, true, false, 0.9f, {0, 0, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Colour channels plus one for alpha, so the ramps have as many samples per pixel as the
    // surface format.
    const std::size_t C = channels(c.format.mode) + (c.format.alpha ? 1 : 0);
    const Region base = ramp({0, 0, 8, 8}, C, 0.13f);
    Region processed = ramp(c.processed, C, 0.71f);
    // Some alphas at zero, where the alpha-weighted mix takes its other branch.
    if (c.format.alpha)
      for (std::size_t i = 0; i < processed.data.size(); i += 5 * C) processed.data[i + C - 1] = 0.0f;
    Surface mask(kGrayF32);
    mask.write_region(r, ramp(r, 1, 0.05f).data);
    const Surface* m = c.masked ? &mask : nullptr;
    // Both surfaces start with the base over the full 8 x 8 area, so comparing that whole area
    // also shows a write outside the rectangle.
    Surface copy = from_region(c.format, base), in_place = from_region(c.format, base);
    // The copying form has to run first, because the in-place form overwrites the processed region
    // that both read.
    mix_back(copy, base, processed, r, m, c.lock_alpha, c.opacity);
    mix_back_in_place(in_place, base, processed, r, m, c.lock_alpha, c.opacity);
    const std::vector<float> want = copy.read_region({0, 0, 8, 8});
    EXPECT_EQ(in_place.read_region({0, 0, 8, 8}), want);
    // Only a processed region that is exactly the rectangle is used as the buffer for the result,
    // so its contents are not compared in the wider case.
    if (c.processed == r) EXPECT_EQ(processed.data, copy.read_region(r));
  }
}

// Coverage is uniform, one value per pixel of the rectangle in row order. The rectangle is not
// derived from the dab centre, so the caller must pick one that suits it.
Footprint footprint(double x, double y, const Rect& r, float k) {
  Footprint f;
  f.dab.x = x;
  f.dab.y = y;
  f.rect = r;
  f.coverage.assign(static_cast<std::size_t>(r.width() * r.height()), k);
  return f;
}

TEST(RetouchSmudge, StrengthZeroNeverChangesAndPicksUpWhatLiesUnder) {
  Region g = ramp({0, 0, 12, 12}, 3);
  const Region before = g;
  // Radius 2 gives a carried window of 5 x 5 pixels around the dab's pixel. The window is empty
  // until the first dab fills it.
  Smudge s{.has_alpha = false, .alpha_index = 3, .finger_color = {}, .carried = {}, .strength = 0.0f, .radius = 2};
  s.dab(g, footprint(5.5, 5.5, {2, 2, 9, 9}, 1.0f));
  s.dab(g, footprint(7.5, 6.5, {4, 3, 11, 10}, 1.0f));
  EXPECT_EQ(g, before);
  ASSERT_TRUE(s.carried);
  // The window of the last dab holds the pixels under it.
  for (std::int32_t wy = 0; wy < 5; ++wy)
    for (std::int32_t wx = 0; wx < 5; ++wx)
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ((*s.carried)[static_cast<std::size_t>(wy * 5 + wx) * 3 + c], g.pixel(7 - 2 + wx, 6 - 2 + wy)[c]);
}

TEST(RetouchSmudge, StrengthOneDragsTheFirstPickUpAndStopsAtTheWindow) {
  Region g = ramp({0, 0, 20, 20}, 3);
  const Region before = g;
  Smudge s{.has_alpha = false, .alpha_index = 3, .finger_color = {}, .carried = {}, .strength = 1.0f, .radius = 1};
  s.dab(g, footprint(4.5, 4.5, {0, 0, 10, 10}, 1.0f));
  // Copied by value, since the next dab may update the carried window in place.
  const std::vector<float> first = *s.carried;
  // First dab: the finger lays down exactly what it picked up there: nothing changes.
  EXPECT_EQ(g, before);
  s.dab(g, footprint(10.5, 4.5, {5, 0, 16, 10}, 1.0f));
  EXPECT_EQ(*s.carried, first);
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 5; x < 16; ++x) {
      const bool inside = std::abs(x - 10) <= 1 && std::abs(y - 4) <= 1;
      for (std::size_t c = 0; c < 3; ++c) {
        // Inside the 3 x 3 window the offset from its corner (9, 3) selects the carried pixel:
        // (10, 4) takes the centre one, picked up at (4, 4). Pixels that are covered but outside
        // the window keep their old values.
        const float want = inside ? first[static_cast<std::size_t>((y - 3) * 3 + (x - 9)) * 3 + c] : before.pixel(x, y)[c];
        EXPECT_EQ(g.pixel(x, y)[c], want) << x << "," << y;
      }
    }
}

TEST(RetouchSmudge, FingerPaintingLaysTheColourOnTransparentCanvas) {
  Region g;
  g.rect = {0, 0, 6, 6};
  g.channels = 4;
  g.data.assign(6 * 6 * 4, 0.0f);
  Smudge s{.has_alpha = true,
           .alpha_index = 3,
           .finger_color = std::vector<float>{1.0f, 0.5f, 0.0f},  // extended with alpha 1
           .carried = {},
           .strength = 0.5f,
           .radius = 1};
  // The 3 x 3 rectangle starts at (1, 1), so index 4 is (2, 2) and index 0 is (1, 1). The
  // remaining pixels have coverage 0 and must stay transparent.
  Footprint f = footprint(2.5, 2.5, {1, 1, 4, 4}, 0.0f);
  f.coverage[4] = 1.0f;  // the centre pixel (2, 2)
  f.coverage[0] = 0.5f;  // pixel (1, 1)
  s.dab(g, f);
  // K = 0.5 at the centre: alpha 0 -> 0.5 with the finger's colour; K = 0.25 at (1, 1).
  const float* c = g.pixel(2, 2);
  EXPECT_FLOAT_EQ(c[3], 0.5f);
  // The colour arrives undiluted on a transparent pixel; the half strength goes into the alpha
  // alone.
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.5f);
  EXPECT_FLOAT_EQ(c[2], 0.0f);
  EXPECT_FLOAT_EQ(g.pixel(1, 1)[3], 0.25f);
  EXPECT_FLOAT_EQ(g.pixel(3, 3)[3], 0.0f);
  // Pick-up after the smear: B = (1 - t) Pa P + t B, premultiplied.
  const float* b = &(*s.carried)[static_cast<std::size_t>(1 * 3 + 1) * 4];
  EXPECT_FLOAT_EQ(b[3], 0.5f * 0.5f + 0.5f * 1.0f);
  EXPECT_FLOAT_EQ(b[0], 0.5f * 0.5f * 1.0f + 0.5f * 1.0f);
}

TEST(RetouchDabRect, RoundAndSampledTipsAndTheUnionRule) {
  Dab d;
  d.x = 10.7;
  d.y = -3.2;
  d.radius = 2.5f;
  // The centre is floored to (10, -4), which matters for the negative y, and the reach is
  // ceil(2.5) + 1 = 4. The upper edges are exclusive, hence + 5.
  EXPECT_EQ(dab_rect(d, false), (Rect{10 - 4, -4 - 4, 10 + 5, -4 + 5}));
  // A sampled tip reaches out to radius * sqrt(2), the half diagonal of its square.
  EXPECT_EQ(dab_rect(d, true), (Rect{10 - 5, -4 - 5, 10 + 6, -4 + 6}));  // ceil(3.5355) + 1
  // An empty rectangle on either side is ignored. Taking plain minima and maxima here would
  // stretch the result to {1, 1, 5, 5}.
  EXPECT_EQ(grow(Rect{5, 5, 5, 5}, Rect{1, 1, 2, 2}), (Rect{1, 1, 2, 2}));
  EXPECT_EQ(grow(Rect{1, 1, 2, 2}, Rect{9, 9, 9, 12}), (Rect{1, 1, 2, 2}));
  EXPECT_EQ(grow(Rect{1, 1, 2, 2}, Rect{3, 0, 4, 1}), (Rect{1, 0, 4, 2}));
}

}  // namespace
}  // namespace brevanto::paint::retouch
