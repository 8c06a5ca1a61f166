/*
 * Checks gradient fill rendering against reference values worked out here in double or long double
 * precision. The ramp tests compare Ramp::sample with Model, a second implementation of the stop,
 * midpoint and opacity rules. The rendering tests mostly use ramp_of_t, where red equals t, so
 * reading one channel through render checks the position formula that oracle_t repeats. Further
 * tests cover dither and quantizing, handle conversion, the snapping done by gradient_layout, the
 * seam of the angle style, and CMYK output. The tests share no state and can run in any order.
 */
#include "compose/content/gradient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "doc/model/fill.hpp"

namespace brevanto {
namespace gradient_test {
using effects::GradientStyle;

Color rgb(float r, float g, float b, float a = 1.0f) {
  Color c;
  c.mode = ColorMode::Rgb;
  c.c = {r, g, b, 0.0f};
  c.alpha = a;
  return c;
}

// Black to white over 0..1: the red channel of a pixel is its t.
Fill::Gradient ramp_of_t(GradientStyle style) {
  Fill::Gradient g;
  g.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  g.style = style;
  return g;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
// A failed render is reported here and comes back as an empty vector, so callers that index the
// result depend on success.
std::vector<Px> render(const Fill& f, const Rect& region, const Rect& frame,
                       std::optional<float> levels = std::nullopt) {
  auto r = render_quantized(f, region, frame, levels);
  EXPECT_TRUE(r.has_value());
  return r ? std::vector<Px>(r->begin(), r->end()) : std::vector<Px>{};
}

// ---- Ramp sampling against an independent model ------------------------------------------

// The value at t of a piecewise function through sorted (location, value) knots, with
// each colour segment bent so that its midpoint maps to half way.
struct Model {
  std::vector<std::pair<double, std::array<double, 4>>> stops;  // already sorted
  // Entry i bends the segment between sorted stops i and i + 1; a segment without an entry uses
  // 0.5, which is straight.
  std::vector<double> mids;
  // (location, opacity) knots, sorted like the stops; an empty list means opacity 1 everywhere.
  std::vector<std::pair<double, double>> opacity;

  // Clamping m to 0.05..0.95 keeps both divisors below at 0.05 or more, so extreme midpoints stay
  // finite.
  static double bend(double f, double m) {
    m = std::min(std::max(m, 0.05), 0.95);
    if (std::fabs(m - 0.5) < 1e-6) return f;
    // Piecewise linear through (0, 0), (m, 0.5), (1, 1).
    return f <= m ? 0.5 * (f / m) : 0.5 + 0.5 * ((f - m) / (1.0 - m));
  }

  // Colour and opacity are looked up separately and meet only in the alpha channel. With the stops
  // of the first test and t = 0.4, the segment is 0.1..0.5, f = 0.75, and midpoint 0.3 bends it to
  // 0.5 + 0.5 * (0.45 / 0.7) = 0.821. Alpha is then 0.179 * 1 + 0.821 * 0.25 = 0.384, and the
  // opacity halfway from 1.0 to 0.2 is 0.6, giving 0.230.
  std::array<double, 4> at(double t) const {
    std::array<double, 4> c{0, 0, 0, 0};
    if (!stops.empty()) {
      // The last knot at or before t (by the "t <= next location" rule, ties go left).
      std::size_t seg = stops.size();
      // Writing i + 1 < size() instead of i < size() - 1 avoids unsigned wraparound. With one stop
      // the loop body never runs and seg keeps its "not found" value.
      for (std::size_t i = 0; i + 1 < stops.size(); ++i)
        if (t > stops[i].first && t <= stops[i + 1].first) {
          seg = i;
          break;
        }
      // Must be tested before seg, because a t at or before the first stop also matches no segment
      // and would otherwise take the last stop's colour.
      if (t <= stops.front().first) {
        c = stops.front().second;
      } else if (seg == stops.size()) {
        c = stops.back().second;
      } else {
        const double span = stops[seg + 1].first - stops[seg].first;
        double f = span > 0 ? (t - stops[seg].first) / span : 0.0;
        f = bend(f, seg < mids.size() ? mids[seg] : 0.5);
        for (int k = 0; k < 4; ++k)
          c[k] = (1.0 - f) * stops[seg].second[k] + f * stops[seg + 1].second[k];
      }
    }
    double o = 1.0;
    if (!opacity.empty()) {
      if (t <= opacity.front().first) {
        o = opacity.front().second;
      } else if (t > opacity.back().first) {
        o = opacity.back().second;
      } else {
        // Here t lies after the first knot and not after the last, so some j always matches.
        // Taking the first match means that knots sharing a location resolve to the earlier one,
        // as for colours.
        for (std::size_t j = 1; j < opacity.size(); ++j)
          if (t <= opacity[j].first) {
            const double span = opacity[j].first - opacity[j - 1].first;
            const double f = span > 0 ? (t - opacity[j - 1].first) / span : 0.0;
            o = (1.0 - f) * opacity[j - 1].second + f * opacity[j].second;
            break;
          }
      }
    }
    // Opacity scales alpha alone; the colour channels are not premultiplied.
    c[3] *= o;
    return c;
  }
};

TEST(GradientRamp, SamplesMatchAnIndependentModel) {
  Fill::Gradient g;
  // Stored out of order; the model gets them sorted by hand.
  g.stops = {{0.8f, rgb(0.0f, 0.0f, 1.0f, 0.5f)},
             {0.1f, rgb(1.0f, 0.0f, 0.0f)},
             {0.5f, rgb(0.0f, 1.0f, 0.0f, 0.25f)}};
  // Midpoints belong to the segments after sorting, not to the stops as stored: 0.3 bends 0.1..0.5
  // and 0.9 bends 0.5..0.8.
  g.midpoints = {0.3f, 0.9f};
  g.opacity_stops = {{0.6f, 0.2f}, {0.2f, 1.0f}};
  // The Fill is a temporary that ends with this statement, so the ramp has to stay usable without
  // it.
  const auto ramp = Ramp::create(Fill(g));
  ASSERT_TRUE(ramp.has_value());

  Model m;
  m.stops = {{0.1, {1, 0, 0, 1}}, {0.5, {0, 1, 0, 0.25}}, {0.8, {0, 0, 1, 0.5}}};
  m.mids = {0.3, 0.9};
  m.opacity = {{0.2, 1.0}, {0.6, 0.2}};
  // Runs from -0.05 to 1.05 so that positions before the first stop, after the last one and at the
  // knots are all sampled.
  for (int i = -5; i <= 105; ++i) {
    const float t = static_cast<float>(i) / 100.0f;
    const auto got = ramp->sample(t);
    const auto want = m.at(t);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 2e-6) << "t=" << t << " k=" << k;
  }
}

TEST(GradientRamp, EqualLocationsKeepStoredOrderAndMakeAHardEdge) {
  Fill::Gradient g;
  // The expected sorted order is black, red, green, blue. An unstable sort could swap the two
  // stops at 0.5 and turn the edge round.
  g.stops = {{1.0f, rgb(0, 0, 1)}, {0.5f, rgb(1, 0, 0)}, {0.5f, rgb(0, 1, 0)}, {0.0f, rgb(0, 0, 0)}};
  const auto ramp = Ramp::create(Fill(g));
  ASSERT_TRUE(ramp);
  EXPECT_EQ(ramp->stops[1].second[0], 1.0f);  // red stored before green
  EXPECT_EQ(ramp->stops[2].second[1], 1.0f);
  // Just below the edge: towards red; just above: from green.
  EXPECT_NEAR(ramp->sample(0.4999f)[0], 1.0f, 1e-3);
  // A t equal to the shared location belongs to the segment on its left, so the result is exactly
  // red with no green mixed in.
  EXPECT_EQ(ramp->sample(0.5f)[0], 1.0f);
  EXPECT_NEAR(ramp->sample(0.5001f)[1], 1.0f, 1e-3);
  // Red must be exactly 0 because this segment runs from green to blue; any red would mean the
  // edge had been blended.
  EXPECT_EQ(ramp->sample(0.5001f)[0], 0.0f);
}

TEST(GradientRamp, NegativeZeroSortsBeforePositiveZero) {
  Fill::Gradient g;
  // The two zeros compare equal with <, so a stable sort on plain < would leave red first. The
  // test needs an order that also looks at the sign bit.
  g.stops = {{0.0f, rgb(1, 0, 0)}, {-0.0f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}};
  const auto ramp = Ramp::create(Fill(g));
  ASSERT_TRUE(ramp);
  EXPECT_TRUE(std::signbit(ramp->stops[0].first));
  EXPECT_EQ(ramp->sample(0.0f)[1], 1.0f);  // t <= the first stop: the -0 stop (green)
}

TEST(GradientRamp, EmptyAndDefaultLists) {
  Fill::Gradient g;
  // An opacity stop on its own must not produce any coverage: without colour stops the sample is
  // transparent black.
  g.opacity_stops = {{0.0f, 0.5f}};
  const auto empty = Ramp::create(Fill(g));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sample(0.3f), (std::array<float, 4>{0, 0, 0, 0}));

  g.stops = {{0.0f, rgb(0.2f, 0.4f, 0.6f, 0.8f)}};
  g.opacity_stops.clear();
  const auto single = Ramp::create(Fill(g));
  // One stop fills the whole range, so a t of 0.7, well past its location, still returns it
  // unchanged.
  EXPECT_EQ(single->sample(0.7f), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.8f}));
  EXPECT_FALSE(Ramp::create(Fill(Fill::Solid{rgb(1, 1, 1)})).has_value());
}

TEST(MidpointRemap, ClampsAndBends) {
  struct Case {
    // Position in the segment, midpoint, and expected bent position. For {0.625, 0.25, 0.75}: 0.5
    // + 0.5 * (0.375 / 0.75) = 0.75.
    float f, m, want;
  };
  const Case cases[] = {
      {0.3f, 0.5f, 0.3f},           {0.3f, 0.5000005f, 0.3f},     // straight within 1e-6
      {0.25f, 0.25f, 0.5f},         {0.625f, 0.25f, 0.75f},       // segment halves
      {0.05f, 0.0f, 0.5f},          {0.05f, 0.01f, 0.5f},         // below 0.05 acts as 0.05
      {0.95f, 1.0f, 0.5f},          {0.0f, 0.7f, 0.0f},
      {1.0f, 0.7f, 1.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(midpoint_remap(c.f, c.m), c.want, 1e-6) << c.f << " " << c.m;
}

// ---- Positions --------------------------------------------------------------------------

TEST(GradientRender, LinearAtZeroAndNinetyDegrees) {
  const Rect frame{0, 0, 100, 50};
  Fill::Gradient g = ramp_of_t(GradientStyle::Linear);
  EXPECT_EQ(fill_layout::gradient_layout(g.style, frame, 0.0f, 1.0f, 0.0f, 0.0f),
            (GradientGeometry{0.0f, 1.0f, 0.0f, 0.0f}));
  const GradientGeometry up = fill_layout::gradient_layout(g.style, frame, 90.0f, 1.0f, 0, 0);
  EXPECT_NEAR(up.angle, 90.0f, 1e-5);
  EXPECT_NEAR(up.scale, 1.0f, 1e-6);

  auto px = render(Fill(g), frame, frame);
  // Linear positions are taken at the pixel's left corner, not its centre: column 25 gives (25 -
  // 50) / 100 + 0.5 = 0.25, and the last column reaches 0.99 rather than 1.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_NEAR(px[y * 100 + x][0], x / 100.0f, 1e-5) << x << "," << y;
  // Angles turn counter-clockwise while y grows downwards, so at 90 degrees the ramp rises towards
  // the top: row 0 is 1 and row 49 is 0.02.
  g.angle = 90.0f;
  px = render(Fill(g), frame, frame);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_NEAR(px[y * 100 + x][0], (50 - y) / 50.0f, 1e-5) << x << "," << y;
}

// t of each style computed in double from the formulas' geometry.
double oracle_t(GradientStyle style, const Rect& frame, const GradientGeometry& geo, int x, int y,
                bool reverse) {
  // A side shorter than one pixel counts as one, which keeps the divisions below defined for an
  // empty frame.
  const double w = std::max<double>(frame.x1 - frame.x0, 1), h = std::max<double>(frame.y1 - frame.y0, 1);
  const double cx = frame.x0 + w / 2 + geo.offset_x * w, cy = frame.y0 + h / 2 + geo.offset_y * h;
  const double th = geo.angle * 0.017453292;
  const double ux = std::cos(th), uy = -std::sin(th);  // direction in image coordinates
  // Length of the line through the frame's centre in this direction, cut off at the nearer pair of
  // edges. The 1e-6 floor handles axis-aligned angles: for 100 x 50 at 0 degrees it is min(100, 50
  // / 1e-6) = 100.
  const double span = std::max(std::min(w / std::max(std::fabs(ux), 1e-6), h / std::max(std::fabs(uy), 1e-6)), 1.0);
  // Radial and diamond use this extent instead of span; the two differ at slanted angles, so they
  // can't be exchanged.
  const double ext = std::max(std::hypot(w * ux, h * uy), 1.0);
  const double s = std::max<double>(geo.scale, 0.001);
  // Projection of the pixel's corner (linear, reflected) or centre (others).
  const double along_corner = (x - cx) * ux + (y - cy) * uy;
  const double px = x + 0.5 - cx, py = y + 0.5 - cy;
  double t = 0;
  switch (style) {
    case GradientStyle::Linear: t = along_corner / (s * span) + 0.5; break;
    // Zero at the centre and 1 at half the span on either side, unlike linear, which has 0.5 at
    // the centre.
    case GradientStyle::Reflected: t = std::fabs(along_corner) / (s * span / 2); break;
    case GradientStyle::Radial: t = std::hypot(px, py) / (s * ext / 2); break;
    case GradientStyle::Diamond: {
      // Coordinates along and across the gradient's axis; the sum of their absolute values gives
      // the diamond its straight sides.
      const double a = px * ux + py * uy, b = -px * uy + py * ux;
      t = (std::fabs(a) + std::fabs(b)) / (s * ext / 2);
      break;
    }
    case GradientStyle::Angle: {
      const double dir = std::atan2(-py, px);  // counter-clockwise, y up
      // Positions grow clockwise from the gradient's direction. With th = 0, a pixel straight
      // below the centre has dir = -pi/2 and so a = 0.25; the floor below wraps negative turns
      // into 0..1.
      double a = (th - dir) / (2 * std::numbers::pi);
      t = a - std::floor(a);
      break;
    }
  }
  // Clamping comes before reversing, so 1 - t also stays within 0..1.
  t = std::clamp(t, 0.0, 1.0);
  return reverse ? 1 - t : t;
}

TEST(GradientRender, EveryStyleMatchesItsGeometry) {
  const Rect frame{-7, 3, 53, 44};
  // Extends past the frame on all four sides and into negative coordinates, so clamped positions
  // are checked too. Its width is 70, the row stride used when indexing px.
  const Rect region{-10, 0, 60, 50};
  for (auto style : {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle,
                     GradientStyle::Reflected, GradientStyle::Diamond}) {
    for (bool reverse : {false, true}) {
      Fill::Gradient g = ramp_of_t(style);
      g.angle = 33.0f;
      g.scale = 0.7f;
      g.offset = {0.1f, -0.2f};
      g.reverse = reverse;
      // The oracle takes the geometry after layout, since linear and reflected gradients may have
      // been snapped to whole pixels and would not match the raw angle and scale.
      const GradientGeometry geo =
          fill_layout::gradient_layout(style, frame, g.angle, g.scale, g.offset.first, g.offset.second);
      const auto px = render(Fill(g), region, frame);
      // Mismatches are counted so that a broken formula gives one failure per style and direction
      // instead of one per pixel.
      int far = 0;
      for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x) {
          const double want = oracle_t(style, frame, geo, x, y, reverse);
          const float got = px[(y - region.y0) * 70 + (x - region.x0)][0];
          // The angle kind wraps at its seam, where rounding may pick either side.
          if (std::fabs(got - want) > 1e-4 && !(style == GradientStyle::Angle && std::fabs(std::fabs(got - want) - 1) < 1e-3))
            ++far;
        }
      EXPECT_EQ(far, 0) << "style " << static_cast<int>(style) << " reverse " << reverse;
    }
  }
}

TEST(GradientRender, ZeroSizedFrameActsAsOnePixel) {
  Fill::Gradient g = ramp_of_t(GradientStyle::Radial);
  const Rect region{0, 0, 8, 8};
  // Both frames have to share the centre (3.5, 3.5) and a size of 1 x 1 for the pixels to be
  // equal.
  EXPECT_EQ(render(Fill(g), region, Rect{3, 3, 3, 3}), render(Fill(g), region, Rect{3, 3, 4, 4}));
}

TEST(GradientRender, NonGradientAndEmptyRegion) {
  const auto px = render(Fill(Fill::Solid{rgb(1, 0, 0)}), Rect{0, 0, 3, 2}, Rect{0, 0, 3, 2});
  // A fill that is not a gradient still succeeds and yields transparent pixels, one for each of
  // the 3 x 2 positions.
  EXPECT_EQ(px, std::vector<Px>(6, Px{0, 0, 0, 0}));
  EXPECT_TRUE(render(Fill(ramp_of_t(GradientStyle::Linear)), Rect{5, 5, 5, 9}, Rect{0, 0, 3, 2}).empty());
  // Each side is 4,000,000,000 pixels, more than a 32-bit int can hold, so the size must be
  // computed in a wider type and refused before anything is allocated.
  const Rect huge{-2000000000, -2000000000, 2000000000, 2000000000};
  EXPECT_FALSE(render_quantized(Fill(ramp_of_t(GradientStyle::Linear)), huge, huge, std::nullopt).has_value());
}

// ---- Dither and quantizing ---------------------------------------------------------------

TEST(GradientDither, HashValues) {
  // The noise is a 16-bit hash scaled to 0..1, shifted by -0.5 and divided by 255, so it never
  // exceeds half of one 8-bit step. A hash of 0 gives the lowest value.
  EXPECT_EQ(dither_noise(0, 0), -0.5f / 255.0f);
  EXPECT_EQ(dither_noise(1, 0), (33763.0f / 65535.0f - 0.5f) / 255.0f);
  EXPECT_NEAR(dither_noise(1, 0), 0.0000596, 1e-7);
  EXPECT_EQ(dither_noise(0, 1), (37503.0f / 65535.0f - 0.5f) / 255.0f);
  // Covers negative coordinates as well, where a signed hash or remainder could leave the range.
  for (int i = -50; i < 50; ++i) EXPECT_LE(std::fabs(dither_noise(i * 977, i * -31)), 0.5f / 255.0f);
}

TEST(GradientDither, LevelsAndAlpha) {
  Fill::Gradient g = ramp_of_t(GradientStyle::Diamond);
  g.opacity_stops = {{0.0f, 0.3f}, {1.0f, 0.9f}};
  const Rect region{-20, -20, 40, 30};
  // Rendered before dither is switched on, as the baseline for every comparison below.
  const auto plain = render(Fill(g), region, region);
  g.dither = true;
  for (auto levels : {std::optional<float>(255.0f), std::optional<float>(32768.0f), std::optional<float>()}) {
    const auto px = render(Fill(g), region, region, levels);
    for (std::size_t i = 0; i < px.size(); ++i) {
      EXPECT_EQ(px[i][3], plain[i][3]);  // alpha neither dithered nor quantized
      for (int c = 0; c < 3; ++c) {
        const float v = px[i][c];
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        if (levels) {
          // Quantized values must sit exactly on a multiple of 1 / levels, hence the exact
          // comparison with the rounded number.
          const float steps = v * *levels;
          ASSERT_EQ(steps, std::round(steps)) << v;
          // Noise moves a value by up to half a step of 1/255 and rounding by up to half a step of
          // 1 / levels. At 255 levels that is about 0.00392, at 32768 about 0.00198.
          ASSERT_LE(std::fabs(v - plain[i][c]), 0.5f / 255.0f + 0.5f / *levels + 1e-6f);
        } else {
          ASSERT_LE(std::fabs(v - plain[i][c]), 0.5f / 255.0f + 1e-7f);
        }
      }
    }
  }
  g.dither = false;
  EXPECT_EQ(render(Fill(g), region, region, 255.0f), plain);  // no dither: no quantizing
}

TEST(GradientDither, TilingDoesNotChangePixels) {
  const Rect region{-37, -11, 91, 70};
  const Rect frame{-5, -5, 80, 60};
  for (auto style : {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle,
                     GradientStyle::Reflected, GradientStyle::Diamond}) {
    Fill::Gradient g = ramp_of_t(style);
    g.angle = -20.0f;
    g.dither = true;
    const auto whole = render(Fill(g), region, frame, 255.0f);
    const int w = region.x1 - region.x0;
    // The region is 128 x 81, so the last row of tiles is a single pixel high and exercises the
    // shortened tile.
    for (int ty = region.y0; ty < region.y1; ty += 16)
      for (int tx = region.x0; tx < region.x1; tx += 32) {
        const Rect tile{tx, ty, std::min(tx + 32, region.x1), std::min(ty + 16, region.y1)};
        // The frame stays the same for each tile: positions must come from the frame and noise
        // from absolute pixel coordinates. Anything measured from the tile's own corner would show
        // up as a difference here.
        const auto part = render(Fill(g), tile, frame, 255.0f);
        const int tw = tile.x1 - tile.x0;
        // Compared row by row because the strides differ, tw in the tile and w in the whole.
        // memcmp demands identical bits, not merely close values.
        for (int y = tile.y0; y < tile.y1; ++y)
          ASSERT_EQ(0, std::memcmp(&part[(y - tile.y0) * tw], &whole[(y - region.y0) * w + (tile.x0 - region.x0)],
                                   tw * sizeof(Px)));
      }
  }
}

// ---- Handles and layout ------------------------------------------------------------------

TEST(GradientHandles, RoundTripForEveryStyle) {
  const Rect frame{10, 20, 110, 80};
  for (auto style : {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle,
                     GradientStyle::Reflected, GradientStyle::Diamond}) {
    for (float angle : {0.0f, 37.5f, 90.0f, -135.0f}) {
      const auto [s, e] = handles(style, frame, angle, 0.8f, 0.15f, -0.1f);
      // The fallback angle of 0 must be ignored here, as the handles are far enough apart to
      // define the direction themselves.
      const GradientGeometry back = from_handles(style, s, e, frame, 0.0f);
      EXPECT_NEAR(back.angle, angle, 1e-3) << static_cast<int>(style);
      EXPECT_NEAR(back.scale, 0.8f, 1e-5);
      EXPECT_NEAR(back.offset_x, 0.15f, 1e-5);
      EXPECT_NEAR(back.offset_y, -0.1f, 1e-5);
    }
  }
  // Linear at angle 0 over the frame: the handles sit on the frame's left and right edges.
  const auto [s, e] = handles(GradientStyle::Linear, frame, 0.0f, 1.0f, 0.0f, 0.0f);
  // The centre is (60, 50) and half the span is 50, which puts the ends at x = 10 and x = 110.
  EXPECT_EQ(s, (FramePoint{10.0f, 50.0f}));
  EXPECT_EQ(e, (FramePoint{110.0f, 50.0f}));
}

TEST(GradientHandles, CloseHandlesKeepTheFallbackAngle) {
  const Rect frame{0, 0, 100, 100};
  const GradientGeometry g =
      from_handles(GradientStyle::Radial, {50.0f, 50.0f}, {50.00001f, 50.0f}, frame, 42.0f);
  EXPECT_EQ(g.angle, 42.0f);
  // Length counted as 0.5 against half the radial extent at 42 degrees.
  const float th = 42.0f * 0.017453292f;
  // On a square frame the extent is 100 at any angle, so the expected scale is 0.5 / 50 = 0.01.
  EXPECT_NEAR(g.scale, 0.5f / (std::hypot(100 * std::cos(th), 100 * std::sin(th)) / 2), 1e-6);
}

TEST(GradientLayout, SnapsLinearAndReflectedEndsToWholePixels) {
  const Rect frame{0, 0, 97, 61};
  for (auto style : {GradientStyle::Linear, GradientStyle::Reflected}) {
    const GradientGeometry geo = fill_layout::gradient_layout(style, frame, 23.0f, 0.77f, 0.013f, 0.0f);
    // Moving the ends to whole pixels turns the line slightly, so the angle only has to stay
    // within one degree.
    EXPECT_NEAR(geo.angle, 23.0f, 1.0f);
    // The snapped end handle lies on whole pixels.
    const auto [s, e] = handles(style, frame, geo.angle, geo.scale, geo.offset_x, geo.offset_y);
    // The handles are rebuilt from angle, scale and offset in single precision, so they come back
    // near whole numbers, not exactly on them.
    EXPECT_NEAR(e.x, std::round(e.x), 2e-3);
    EXPECT_NEAR(e.y, std::round(e.y), 2e-3);
    if (style == GradientStyle::Linear) {
      EXPECT_NEAR(s.x, std::round(s.x), 2e-3);
      EXPECT_NEAR(s.y, std::round(s.y), 2e-3);
    }
  }
}

TEST(GradientLayout, AnglePositionsTakeTheExactSideOfTheSeam) {
  // The oracle: the turn from the seam's ray (ray_x, ray_y) in long double precision, whose
  // side of the seam is exact for these points. The points lie along rays through the
  // centre (one at a pixel centre, one off the grid) and beside them, where a single-
  // precision arc tangent may round the turn to the other side of the jump from 1 to 0.
  const Rect frames[] = {{0, 0, 35, 23}, {-7, 3, 60, 40}};
  const float offsets[][2] = {{0.0f, 0.0f}, {0.13f, -0.21f}};
  // Directions in whole pixels, x to the right and y up. With no offset both frames are centred on
  // a pixel centre, so these rays run through other pixel centres, right on the seam.
  const int steps[][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, -1}, {2, 1}, {1, 2},
                          {-2, 1}, {3, -2}, {5, 1}, {1, -5}, {4, 3}, {-3, 4}, {7, 2}, {-9, -4}};
  std::size_t near_seam = 0;
  for (const Rect& frame : frames)
    for (const auto& off : offsets)
      for (const auto& st : steps) {
        const float angle = static_cast<float>(std::atan2(static_cast<double>(st[1]), static_cast<double>(st[0])) *
                                               180.0 / std::numbers::pi);
        const fill_layout::Turn turn = fill_layout::turn(frame, angle, off[0], off[1]);
        // Measured from the ray that turn reports, not from the angle, so that the oracle and the
        // code under test share exactly the same seam.
        const long double ray = std::atan2(static_cast<long double>(turn.ray_y), static_cast<long double>(turn.ray_x));
        // The seam's ray is the angle's direction, to the last bits.
        EXPECT_NEAR(turn.ray_x * turn.sin_t - turn.ray_y * turn.cos_t, 0.0, 1e-6) << angle;
        // The cross product above is also zero for the opposite direction; the dot product rules
        // that out.
        EXPECT_GT(turn.ray_x * turn.cos_t + turn.ray_y * turn.sin_t, 0.999) << angle;
        for (int y = frame.y0 - 2; y < frame.y1 + 2; ++y)
          for (int x = frame.x0 - 2; x < frame.x1 + 2; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f) - turn.cx;
            const float dy = (static_cast<float>(y) + 0.5f) - turn.cy;
            const float t = fill_layout::angle_position(turn, dx, dy);
            long double q = (ray - std::atan2(static_cast<long double>(-dy), static_cast<long double>(dx))) /
                            (2.0L * std::numbers::pi_v<long double>);
            q -= std::floor(q);
            // For a tiny negative q, subtracting the floor of -1 can round to exactly 1, which is
            // the same place as 0.
            if (q >= 1.0L) q = 0.0L;
            // Counted so that the test can't pass without having visited the seam; the total is
            // checked after the loops.
            if (q < 1e-3L || q > 1.0L - 1e-3L) ++near_seam;
            // The oracle's own rounding may land a point on the ray at 1 - 1e-19.
            if (dx == 0.0f && dy == 0.0f) continue;
            // A point put on the wrong side of the seam is off by almost 1, so this tolerance
            // catches it.
            ASSERT_NEAR(t, static_cast<double>(q), 2e-6)
                << "angle " << angle << " frame " << frame.x0 << " offset " << off[0] << " pixel " << x << ", " << y;
          }
      }
  EXPECT_GT(near_seam, 400u) << "points beside the seam";
  // Pixel centres on the ray of a multiple of 45 degrees (either way round, and past a
  // whole turn) are at 0, as the exact turn has them; a cosine or sine of the rounded
  // radian angle would put those of -90 degrees at 1.
  for (const float angle : {0.0f, 45.0f, 90.0f, 135.0f, 180.0f, 225.0f, 270.0f, 315.0f, -45.0f, -90.0f, -135.0f,
                            -180.0f, -270.0f, 360.0f, 405.0f, 720.0f, -720.0f}) {
    const fill_layout::Turn on = fill_layout::turn(Rect{0, 0, 21, 21}, angle, 0.0f, 0.0f);
    const double a = static_cast<double>(angle) * std::numbers::pi / 180.0;
    for (int k = 1; k <= 9; ++k) {
      // Rounding the cosine and sine gives -1, 0 or 1: at 45 degrees and k = 3 the point is (3,
      // -3). At 0 degrees dy becomes -0.0f, so the sign of a zero must not push the point across
      // the seam.
      const float dx = static_cast<float>(k * static_cast<int>(std::lround(std::cos(a))));
      const float dy = -static_cast<float>(k * static_cast<int>(std::lround(std::sin(a))));
      EXPECT_EQ(fill_layout::angle_position(on, dx, dy), 0.0f) << "angle " << angle << " step " << k;
    }
  }
  // On the ray of angle 0 the position is 0; just above it, almost 1; just below, almost 0.
  const fill_layout::Turn flat = fill_layout::turn(Rect{0, 0, 21, 21}, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(fill_layout::angle_position(flat, 4.0f, 0.0f), 0.0f);
  EXPECT_GT(fill_layout::angle_position(flat, 4.0f, -1e-6f), 0.999f);
  EXPECT_LT(fill_layout::angle_position(flat, 4.0f, 1e-6f), 0.001f);
  // NaN must come out as NaN instead of being wrapped into a valid-looking position.
  EXPECT_TRUE(std::isnan(fill_layout::angle_position(flat, std::nanf(""), 1.0f)));
}

TEST(GradientLayout, LeavesOtherCasesUnchanged) {
  const Rect frame{0, 0, 97, 61};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const GradientGeometry radial = fill_layout::gradient_layout(GradientStyle::Radial, frame, 23.0f, 0.77f, 0.1f, 0.2f);
  // Compared exactly: a radial layout returns its inputs untouched, with no snapping.
  EXPECT_EQ(radial, (GradientGeometry{23.0f, 0.77f, 0.1f, 0.2f}));
  const GradientGeometry inf = fill_layout::gradient_layout(GradientStyle::Linear, frame, 23.0f, INFINITY, 0.0f, 0.0f);
  // An infinite scale has no finite ends to snap, so it is expected back as given.
  EXPECT_EQ(inf.scale, INFINITY);
  EXPECT_TRUE(std::isnan(fill_layout::gradient_layout(GradientStyle::Linear, frame, nan, 1, 0, 0).angle));
  // Both ends snap onto one pixel: the layout stays as it was.
  EXPECT_EQ(fill_layout::gradient_layout(GradientStyle::Linear, Rect{0, 0, 5, 5}, 0.0f, 0.01f, 0.0f, 0.0f),
            (GradientGeometry{0.0f, 0.01f, 0.0f, 0.0f}));
}

// ---- CMYK --------------------------------------------------------------------------------

TEST(GradientCmyk, InterpolatesInks) {
  Fill::Gradient g;
  const Color a = rgb(1.0f, 0.2f, 0.0f), b = rgb(0.0f, 0.3f, 0.9f, 0.5f);
  g.stops = {{0.0f, a}, {1.0f, b}};
  const Rect frame{0, 0, 64, 4};
  auto s = render_cmyk_fill(Fill(g), frame, frame, SampleType::F32);
  // Two layers are checked: the outer one tells whether the call succeeded, the inner one whether
  // it produced a surface.
  ASSERT_TRUE(s && s->has_value());
  EXPECT_EQ((*s)->format, (PixelFormat{ColorMode::Cmyk, SampleType::F32, true}));
  // The stops are converted to CMYK first and the inks blended afterwards. Blending in RGB and
  // converting each pixel could give different inks between the stops.
  const Color ka = a.in_mode(ColorMode::Cmyk), kb = b.in_mode(ColorMode::Cmyk);
  std::vector<float> px = (*s)->read_region(frame);
  for (int x = 0; x < 64; ++x) {
    const double t = x / 64.0;
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(px[x * 5 + c], (1 - t) * ka.c[c] + t * kb.c[c], 1e-5) << x;
    EXPECT_NEAR(px[x * 5 + 4], (1 - t) * 1.0 + t * 0.5, 1e-5);
  }
}

TEST(GradientCmyk, SolidPatternAndDitherTiling) {
  const Color red = rgb(1, 0, 0, 0.75f);
  auto solid = render_cmyk_fill(Fill(Fill::Solid{red}), Rect{0, 0, 1, 1}, Rect{0, 0, 9, 9}, SampleType::U16);
  ASSERT_TRUE(solid && solid->has_value());
  std::vector<float> p((*solid)->channels());
  (*solid)->read_pixel(0, 0, p);
  const Color k = red.in_mode(ColorMode::Cmyk);
  // U16 storage rounds each channel, so the tolerance is wider than for F32 output.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], k.c[c], 1.0 / 32768);
  EXPECT_NEAR(p[4], 0.75, 1.0 / 32768);

  auto pattern = render_cmyk_fill(Fill(Fill::Pattern{}), Rect{0, 0, 4, 4}, Rect{0, 0, 4, 4}, SampleType::U8);
  ASSERT_TRUE(pattern);
  // A pattern is reported as a success without a surface, which callers must tell apart from a
  // failed call.
  EXPECT_FALSE(pattern->has_value());

  Fill::Gradient g = ramp_of_t(GradientStyle::Angle);
  g.dither = true;
  const Rect region{0, 0, 40, 40};
  auto whole = render_cmyk_fill(Fill(g), region, region, SampleType::F32);
  auto part = render_cmyk_fill(Fill(g), Rect{13, 7, 29, 33}, region, SampleType::F32);
  ASSERT_TRUE(whole && part);
  // Both surfaces are read with the same absolute coordinates, and exact equality shows that
  // neither position nor noise depends on the region requested.
  EXPECT_EQ((*whole)->read_region(Rect{13, 7, 29, 33}), (*part)->read_region(Rect{13, 7, 29, 33}));
  // Noise added near 0 or 1 could step outside the range, so the inks have to be clamped after
  // dithering.
  for (float v : (*whole)->read_region(region)) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

}  // namespace
}  // namespace brevanto
