#include "compose/effects/effect_contour.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compose/adjust/adjust_tone.hpp"
#include "geom/geom.hpp"

namespace brevanto::effects {
namespace effect_contour_test {
using adjust::CurvePoint;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Contour custom(std::vector<CurvePoint> points, std::vector<bool> corners = {}) {
  return Contour::Custom{"Test", std::move(points), std::move(corners)};
}

Map map_of(std::vector<float> values) {
  Map m;
  m.width = values.size();
  m.height = 1;
  m.values.assign(values.begin(), values.end());
  return m;
}

// The value of a one-entry-per-input map after the contour.
float through(const Contour& c, float x) {
  return apply_contour(map_of({x}), c).values[0];
}

TEST(EffectContourTest, LookupInterpolatesAndClamps) {
  const Lut table{0.0f, 1.0f, 0.5f};
  struct Case {
    float x;
    float want;
  };
  const Case cases[] = {
      {0.0f, 0.0f},  {0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 0.75f}, {1.0f, 0.5f},
      {-0.3f, 0.0f}, {1.7f, 0.5f},  {kNaN, 0.0f}, {-kInf, 0.0f},  {kInf, 0.5f},
  };
  for (const Case& c : cases) EXPECT_EQ(lut_lookup(table, c.x), c.want) << c.x;
}

TEST(EffectContourTest, ApplyLutMapsEveryValueAndClampsInputs) {
  const Lut table{0.2f, 0.6f};
  const Map in = map_of({-0.3f, 0.0f, 0.5f, 1.0f, 1.7f});
  const Map out = apply_lut(in, table);
  ASSERT_EQ(out.width, in.width);
  ASSERT_EQ(out.height, in.height);
  const std::vector<float> want{0.2f, 0.2f, 0.2f + 0.5f * 0.4f, 0.6f, 0.6f};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(out.values[i], want[i]) << i;
  // Without a table the map passes unchanged, out-of-range values included.
  EXPECT_EQ(apply_lut(in, std::nullopt), in);
}

TEST(EffectContourTest, LinearAndDiagonalContoursAreTheIdentity) {
  const Map in = map_of({-0.5f, 0.0f, 0.1f, 0.37f, 0.5f, 0.99f, 1.0f, 2.0f});
  // Linear has no table at all: even values outside 0..1 stay.
  EXPECT_EQ(apply_contour(in, Contour{}), in);
  // A curve through the diagonal gives the identity on 0..1, clamped outside.
  const Map diag = apply_contour(in, custom({{0, 0}, {1, 1}}));
  const std::vector<float> want{0.0f, 0.0f, 0.1f, 0.37f, 0.5f, 0.99f, 1.0f, 1.0f};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(diag.values[i], want[i], 1e-6) << i;
  // Three points on the diagonal, one of them a corner: still the identity.
  for (float x : {0.05f, 0.3f, 0.6f, 0.95f})
    EXPECT_NEAR(through(custom({{0, 0}, {0.4f, 0.4f}, {1, 1}}, {false, true}), x), x, 1e-6);
}

TEST(EffectContourTest, CornerPointSplitsTheCurve) {
  const std::vector<CurvePoint> cone{{0, 0}, {0.5f, 1}, {1, 0}};
  // Split at the corner: two straight segments, 2x up to the peak and 2(1 - x) after it.
  const Contour split = custom(cone, {false, true, false});
  for (float x : {0.1f, 0.25f, 0.4f, 0.6f, 0.75f, 0.9f})
    EXPECT_NEAR(through(split, x), x <= 0.5f ? 2 * x : 2 * (1 - x), 1e-5) << x;
  // Unsplit: one natural cubic spline. Through (0,0), (0.5,1), (1,0) its second derivative
  // at the middle knot is -12, which puts 0.6875 at x = 0.25 and x = 0.75.
  const Contour smooth = custom(cone);
  EXPECT_NEAR(through(smooth, 0.25f), 0.6875f, 1e-4);
  EXPECT_NEAR(through(smooth, 0.75f), 0.6875f, 1e-4);
  // A flag list shorter than the points counts the missing flags as false.
  EXPECT_NEAR(through(custom(cone, {false}), 0.25f), 0.6875f, 1e-4);
}

TEST(EffectContourTest, RangedLutOfLinearContour) {
  EXPECT_FALSE(ranged_lut(Contour{}, 1.0f).has_value());
  EXPECT_FALSE(ranged_lut(Contour{}, 0.999f).has_value());
  EXPECT_FALSE(ranged_lut(Contour{}, 5.0f).has_value());
  EXPECT_FALSE(ranged_lut(Contour{}, kNaN).has_value());
  EXPECT_FALSE(ranged_lut(Contour{}, kInf).has_value());

  const std::optional<Lut> half = ranged_lut(Contour{}, 0.5f);
  ASSERT_TRUE(half.has_value());
  ASSERT_EQ(half->size(), 4096u);
  for (std::size_t i = 0; i < 2048; ++i)
    ASSERT_EQ((*half)[i], 2.0f * static_cast<float>(i) / 4095.0f) << i;
  for (std::size_t i = 2048; i < 4096; ++i) ASSERT_EQ((*half)[i], 1.0f) << i;

  // Ranges below 0.01 count as 0.01: entry 41 is the first at or beyond 41 / 4095 >= 0.01.
  const std::optional<Lut> tiny = ranged_lut(Contour{}, 0.01f);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(ranged_lut(Contour{}, 0.0f), tiny);
  EXPECT_EQ(ranged_lut(Contour{}, -3.0f), tiny);
  EXPECT_LT((*tiny)[40], 1.0f);
  EXPECT_EQ((*tiny)[41], 1.0f);
}

TEST(EffectContourTest, RangedLutOfCustomContour) {
  const std::vector<CurvePoint> ring{{0, 0}, {0.25f, 0.7f}, {0.5f, 1}, {0.75f, 0.7f}, {1, 0}};
  const Contour c = custom(ring);
  const Lut own = adjust::contour_curve_lut(ring, {});
  // Full or undefined ranges give the contour's own table.
  for (float range : {1.0f, 0.999f, kNaN, kInf, -kInf})
    EXPECT_EQ(ranged_lut(c, range), own) << range;

  const std::optional<Lut> half = ranged_lut(c, 0.5f);
  ASSERT_TRUE(half.has_value());
  ASSERT_EQ(half->size(), 4096u);
  // Entry i is the contour at i / 4095 / 0.5: the whole curve squeezed into the first half,
  // and beyond it the curve's end value.
  for (std::size_t i = 0; i < 4096; i += 97) {
    const float x = std::fmin(static_cast<float>(i) / 4095.0f / 0.5f, 1.0f);
    ASSERT_EQ((*half)[i], lut_lookup(own, x)) << i;
  }
  for (std::size_t i = 2048; i < 4096; ++i) ASSERT_EQ((*half)[i], own.back()) << i;
  EXPECT_NEAR((*half)[1024], 1.0f, 1e-3);  // the ring's peak at input 0.5 lands on 0.25
}

Gradient gradient_of(ColorStops stops, OpacityStops opacity = {}) {
  Gradient g;
  g.stops = std::move(stops);
  g.opacity_stops = std::move(opacity);
  return g;
}

Color rgb(float r, float g, float b) {
  return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
}

TEST(EffectContourTest, PreparedGradientConvertsColoursOnce) {
  const Color cmyk{ColorMode::Cmyk, {0.1f, 0.6f, 0.3f, 0.2f}, 1.0f};
  const PreparedGradient p =
      PreparedGradient::create(gradient_of({{0.3f, cmyk}, {0.1f, rgb(1, 0, 0)}}, {{0.7f, 0.4f}}));
  const std::array<float, 3> c = cmyk.to_rgb();
  ASSERT_EQ(p.stops.size(), 2u);
  EXPECT_EQ(p.stops[0], (PreparedGradient::Stop{0.3f, c[0], c[1], c[2]}));
  EXPECT_EQ(p.stops[1], (PreparedGradient::Stop{0.1f, 1, 0, 0}));  // order kept
  ASSERT_EQ(p.opacity_stops.size(), 1u);
  EXPECT_EQ(p.opacity_stops[0], (PreparedGradient::OpacityStop{0.7f, 0.4f}));
}

TEST(EffectContourTest, PreparedGradientSamples) {
  using Px = std::array<float, 4>;
  const Color black = rgb(0, 0, 0), white = rgb(1, 1, 1), red = rgb(1, 0, 0), blue = rgb(0, 0, 1);
  struct Case {
    const char* what;
    Gradient g;
    float t;
    Px want;
  };
  const Case cases[] = {
      {"black to white, middle",
       gradient_of({{0, black}, {1, white}}),
       0.5f,
       {0.5f, 0.5f, 0.5f, 1}},
      {"no stops: grey of t", gradient_of({}), 0.3f, {0.3f, 0.3f, 0.3f, 1}},
      {"one stop", gradient_of({{0.6f, red}}, {{0.2f, 0.25f}}), 0.9f, {1, 0, 0, 0.25f}},
      {"before the first stop", gradient_of({{0.4f, red}, {1, blue}}), 0.1f, {1, 0, 0, 1}},
      {"beyond every stop",
       gradient_of({{0, red}, {0.6f, blue}}, {{0, 1}, {0.5f, 0.2f}}),
       0.8f,
       {0, 0, 1, 0.2f}},
      {"a quarter of the way",
       gradient_of({{0.2f, red}, {0.6f, blue}}, {{0, 0}, {1, 1}}),
       0.3f,
       {0.75f, 0, 0.25f, 0.3f}},
      {"coincident stops: the earlier at the spot",
       gradient_of({{0, black}, {0.5f, red}, {0.5f, blue}, {1, white}}),
       0.5f,
       {1, 0, 0, 1}},
      // Out of order: the first stop in list order not below t decides the segment.
      {"unsorted, before first",
       gradient_of({{0.8f, red}, {0.2f, blue}, {1, white}}),
       0.5f,
       {1, 0, 0, 1}},
      {"unsorted, later segment",
       gradient_of({{0.8f, red}, {0.2f, blue}, {1, white}}),
       0.9f,
       {0.875f, 0.875f, 1, 1}},
  };
  for (const Case& c : cases) {
    const Px got = PreparedGradient::create(c.g).sample(c.t);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6) << c.what << " channel " << i;
  }
  // Just beyond a pair of coincident stops the later one gives the colour.
  const Px after = PreparedGradient::create(cases[6].g).sample(0.5f + 1e-6f);
  EXPECT_NEAR(after[2], 1.0f, 1e-4);
  EXPECT_NEAR(after[0], 0.0f, 1e-4);
}

// The gradient record walks its stops on its own; a prepared copy must agree with it.
TEST(EffectContourTest, PreparedGradientAgreesWithTheRecord) {
  const Gradient g = gradient_of({{0.1f, rgb(0.2f, 0.4f, 0.9f)},
                                  {0.35f, rgb(1, 0.5f, 0)},
                                  {0.3f, rgb(0, 1, 0)},
                                  {0.9f, rgb(0.3f, 0.3f, 0.3f)}},
                                 {{0.0f, 0.0f}, {0.5f, 1.0f}, {0.5f, 0.3f}, {0.8f, 0.6f}});
  const PreparedGradient p = PreparedGradient::create(g);
  for (int i = -10; i <= 110; ++i) {
    const float t = static_cast<float>(i) / 100.0f;
    const std::array<float, 4> got = p.sample(t);
    const std::array<float, 3> want = g.rgb_at(t);
    ASSERT_EQ(got[0], want[0]) << t;
    ASSERT_EQ(got[1], want[1]) << t;
    ASSERT_EQ(got[2], want[2]) << t;
    ASSERT_EQ(got[3], g.opacity_at(t)) << t;
  }
}

TEST(EffectContourTest, GradientPositionByStyle) {
  const Rect wide{0, 0, 100, 50};
  const Rect square{0, 0, 100, 100};
  struct Case {
    const char* what;
    GradientStyle style;
    Rect frame;
    float angle, scale, ox, oy, px, py;
    float want;
  };
  // Expected values from the geometry by hand: centre of `wide` (50, 25), of `square`
  // (50, 50); at angle 0 the linear span is the width, the radial extent the width.
  const Case cases[] = {
      // Linear, angle 0: pixel x has centre x + 0.5 and position x / 100.
      {"linear left edge", GradientStyle::Linear, wide, 0, 1, 0, 0, 0.5f, 10.5f, 0.0f},
      {"linear pixel 30", GradientStyle::Linear, wide, 0, 1, 0, 0, 30.5f, 3.5f, 0.30f},
      {"linear pixel 99", GradientStyle::Linear, wide, 0, 1, 0, 0, 99.5f, 40.5f, 0.99f},
      {"linear scale 2", GradientStyle::Linear, wide, 0, 2, 0, 0, 70.5f, 0.5f, 0.6f},
      {"linear offset", GradientStyle::Linear, wide, 0, 1, 0.25f, 0, 30.5f, 0.5f, 0.05f},
      {"linear beyond", GradientStyle::Linear, wide, 0, 1, 0, 0, 180.5f, 0.5f, 1.0f},
      // Angle 90 runs bottom to top over the height: row y gives (50 - y) / 50.
      {"linear up, top", GradientStyle::Linear, wide, 90, 1, 0, 0, 7.5f, 0.5f, 1.0f},
      {"linear up, row 40", GradientStyle::Linear, wide, 90, 1, 0, 0, 7.5f, 40.5f, 0.2f},
      // Radial: distance over half the extent.
      {"radial centre", GradientStyle::Radial, square, 0, 1, 0, 0, 50, 50, 0.0f},
      {"radial 25 right", GradientStyle::Radial, square, 0, 1, 0, 0, 75, 50, 0.5f},
      {"radial 3-4-5", GradientStyle::Radial, square, 0, 1, 0, 0, 62, 66, 0.4f},
      {"radial scale 0.5", GradientStyle::Radial, square, 0, 0.5f, 0, 0, 60, 50, 0.4f},
      // Angle: counter-clockwise from the gradient's angle, y growing downwards.
      {"angle right", GradientStyle::Angle, square, 0, 1, 0, 0, 80, 50, 0.0f},
      {"angle above", GradientStyle::Angle, square, 0, 1, 0, 0, 50, 20, 0.75f},
      {"angle left", GradientStyle::Angle, square, 0, 1, 0, 0, 20, 50, 0.5f},
      {"angle below", GradientStyle::Angle, square, 0, 1, 0, 0, 50, 80, 0.25f},
      {"angle 90, right", GradientStyle::Angle, square, 90, 1, 0, 0, 80, 50, 0.25f},
      {"angle 90, left", GradientStyle::Angle, square, 90, 1, 0, 0, 20, 50, 0.75f},
      // Reflected: distance from the centre line over half the span, both sides alike.
      {"reflected right", GradientStyle::Reflected, wide, 0, 1, 0, 0, 75.5f, 0.5f, 0.5f},
      {"reflected left", GradientStyle::Reflected, wide, 0, 1, 0, 0, 25.5f, 0.5f, 0.5f},
      // Diamond: |dx| + |dy| over half the extent at angle 0.
      {"diamond", GradientStyle::Diamond, square, 0, 1, 0, 0, 60, 70, 0.6f},
      // At 45 degrees both terms are 10 cos 45 and the extent is still 100.
      {"diamond 45", GradientStyle::Diamond, square, 45, 1, 0, 0, 60, 50, 0.2828427f},
      // An empty frame counts as one pixel: centre (10.5, 10.5), extent 1.
      {"degenerate radial", GradientStyle::Radial, Rect{10, 10, 10, 10}, 0, 1, 0, 0, 10.75f, 10.5f,
       0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gradient_t(c.style, false, c.frame, c.angle, c.scale, c.ox, c.oy, c.px, c.py),
                c.want, 2e-5)
        << c.what;
    EXPECT_NEAR(gradient_t(c.style, true, c.frame, c.angle, c.scale, c.ox, c.oy, c.px, c.py),
                1.0f - c.want, 2e-5)
        << c.what << " reversed";
  }
}

TEST(EffectContourTest, GradientPositionScaleFloor) {
  const Rect square{0, 0, 100, 100};
  const auto radial = [&](float scale) {
    return gradient_t(GradientStyle::Radial, false, square, 0, scale, 0, 0, 50.01f, 50);
  };
  // 0, negative and NaN scales all count as 0.001.
  const float floor = radial(0.001f);
  EXPECT_GT(floor, 0.1f);
  EXPECT_LT(floor, 1.0f);
  EXPECT_EQ(radial(0.0f), floor);
  EXPECT_EQ(radial(-2.0f), floor);
  EXPECT_EQ(radial(kNaN), floor);
}

TEST(EffectContourTest, GradientPositionOfNaNInputsIsZero) {
  const Rect square{0, 0, 100, 100};
  for (GradientStyle style : {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle,
                              GradientStyle::Reflected, GradientStyle::Diamond}) {
    EXPECT_EQ(gradient_t(style, false, square, 0, 1, 0, 0, kNaN, 50), 0.0f);
    EXPECT_EQ(gradient_t(style, false, square, 0, 1, 0, 0, 60, kNaN), 0.0f);
    EXPECT_EQ(gradient_t(style, true, square, 0, 1, kNaN, 0, 60, 50), 1.0f);
  }
}

}  // namespace
}  // namespace brevanto::effects
