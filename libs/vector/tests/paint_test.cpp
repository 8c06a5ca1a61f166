#include "vector/paint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace brevanto {
namespace paint_test {
using Style = effects::GradientStyle;
using Box = std::array<double, 4>;

Color rgb(float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0}, a}; }

Fill::Gradient black_to_white(Style style = Style::Linear, float angle = 0.0f) {
  Fill::Gradient g;
  g.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  g.style = style;
  g.angle = angle;
  g.align = true;
  return g;
}

Paint make(const Fill::Gradient& g, Box shape = {0, 0, 10, 10}, Box region = {0, 0, 100, 100}) {
  return Paint::from_fill(Fill{g}, shape, region);
}

float red_at_column(const Paint& p, int x, double y = 5.5) { return p.at(x + 0.5, y)[0]; }

TEST(Paint, SolidAndPattern) {
  const Paint solid = Paint::from_fill(Fill{Fill::Solid{rgb(0.2f, 0.4f, 0.6f, 0.5f)}}, {}, {});
  EXPECT_EQ(solid.at(3, 4), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.5f}));
  // A CMYK colour without a colour engine goes through the plain formula.
  const Paint cmyk = Paint::from_fill(
      Fill{Fill::Solid{Color{ColorMode::Cmyk, {0.2f, 0.4f, 0.6f, 0.1f}, 1.0f}}}, {}, {});
  const auto c = cmyk.at(0, 0);
  EXPECT_NEAR(c[0], 0.8 * 0.9, 1e-6);
  EXPECT_NEAR(c[1], 0.6 * 0.9, 1e-6);
  EXPECT_NEAR(c[2], 0.4 * 0.9, 1e-6);
  // Grey repeats its one component.
  const Paint grey =
      Paint::from_fill(Fill{Fill::Solid{Color{ColorMode::Grayscale, {0.3f, 0, 0, 0}, 1.0f}}}, {}, {});
  EXPECT_EQ(grey.at(0, 0), (std::array<float, 4>{0.3f, 0.3f, 0.3f, 1.0f}));
  const Paint pattern = Paint::from_fill(Fill{Fill::Pattern{}}, {}, {});
  EXPECT_TRUE(std::holds_alternative<Paint::Clear>(pattern.value));
  EXPECT_EQ(pattern.at(1, 1), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(Paint, LinearEndsSnapToWholePixels) {
  const Paint p = make(black_to_white());
  const auto& g = std::get<Paint::Gradient>(p.value);
  EXPECT_EQ(g.angle, 0.0f);
  EXPECT_EQ(g.scale, 1.0f);
  EXPECT_EQ(red_at_column(p, 0), 0.0f);
  EXPECT_FLOAT_EQ(red_at_column(p, 9), 0.9f);
  EXPECT_EQ(red_at_column(p, 10), 1.0f);
  for (int x = 0; x <= 10; ++x) EXPECT_NEAR(red_at_column(p, x), x / 10.0, 1e-6) << x;

  // A box off the pixel grid: the ends snap to x = 0 and x = 10.
  const Paint q = make(black_to_white(), {0.3, 0, 10.6, 10});
  const auto& h = std::get<Paint::Gradient>(q.value);
  EXPECT_NE(h.offset.first, 0.0f);
  for (int x = 0; x <= 10; ++x) EXPECT_NEAR(red_at_column(q, x), x / 10.0, 1e-5) << x;
}

TEST(Paint, SnappedLinearRunsFromStartPixelToEndPixel) {
  // The ends computed independently: the gradient's line through the box centre, both
  // ends floored to whole pixels; the snapped gradient must give 0 at S and 1 at E (a
  // pixel is evaluated at its top-left corner, so pixel S holds the start).
  const Box box{3.3, 1.7, 40.2, 25.9};
  for (float angle : {30.0f, 135.0f, -60.0f, 200.0f, 90.0f}) {
    const double w = box[2] - box[0], h = box[3] - box[1];
    const double cx = box[0] + w / 2, cy = box[1] + h / 2;
    const double th = angle * std::numbers::pi / 180.0;
    const double c = std::cos(th), s = std::sin(th);
    const double base = std::max(std::min(w / std::max(std::fabs(c), 1e-6),
                                          h / std::max(std::fabs(s), 1e-6)), 1.0);
    const double hx = c * base / 2, hy = -s * base / 2;
    const double ex = std::floor(cx + hx + 0.0001), ey = std::floor(cy + hy + 0.0001);
    const double sx = std::floor(cx - hx + 0.0001), sy = std::floor(cy - hy + 0.0001);
    const Paint p = make(black_to_white(Style::Linear, angle), box);
    EXPECT_NEAR(p.at(sx + 0.5, sy + 0.5)[0], 0.0f, 1e-4) << angle;
    EXPECT_NEAR(p.at(ex + 0.5, ey + 0.5)[0], 1.0f, 1e-4) << angle;
    EXPECT_NEAR(p.at((sx + ex) / 2 + 0.5, (sy + ey) / 2 + 0.5)[0], 0.5f, 1e-4) << angle;
  }
}

TEST(Paint, AngleAndReverse) {
  // 90 degrees runs upwards: the bottom row is the first stop, the top row the last.
  const Paint up = make(black_to_white(Style::Linear, 90.0f));
  // The ends snap to y = 10 (t = 0) and y = 0 (t = 1); a pixel is evaluated at its corner.
  EXPECT_NEAR(up.at(5.5, 10.5)[0], 0.0f, 1e-6);
  EXPECT_NEAR(up.at(5.5, 9.5)[0], 0.1f, 1e-6);
  EXPECT_NEAR(up.at(5.5, 0.5)[0], 1.0f, 1e-6);
  Fill::Gradient rev = black_to_white();
  rev.reverse = true;
  const Paint r = make(rev);
  for (int x = 0; x <= 10; ++x) EXPECT_NEAR(red_at_column(r, x), 1.0 - x / 10.0, 1e-6) << x;
}

TEST(Paint, ZeroSizeBoxIsOnePixel) {
  for (Style s : {Style::Linear, Style::Radial, Style::Angle, Style::Reflected, Style::Diamond}) {
    const Paint a = make(black_to_white(s, 30.0f), {5, 2, 5, 2});
    const Paint b = make(black_to_white(s, 30.0f), {5, 2, 6, 3});
    for (double y = -3; y < 8; y += 0.7) {
      for (double x = 0; x < 11; x += 0.9) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
    }
  }
}

TEST(Paint, SnappingSkippedForShortEndsAndOtherStyles) {
  Fill::Gradient tiny = black_to_white();
  tiny.scale = 0.01f;  // ends 0.1 apart around (5.2, 5.2): both snap to (5, 5)
  tiny.angle = 17.0f;
  const Paint tp = make(tiny, {0.2, 0.2, 10.2, 10.2});
  const auto& t = std::get<Paint::Gradient>(tp.value);
  EXPECT_EQ(t.angle, 17.0f);
  EXPECT_EQ(t.scale, 0.01f);
  for (Style s : {Style::Radial, Style::Angle, Style::Diamond}) {
    Fill::Gradient g = black_to_white(s, 33.0f);
    g.scale = 0.77f;
    g.offset = {0.1f, -0.2f};
    const Paint kp = make(g, {0.3, 0.1, 9.6, 7.2});
    const auto& k = std::get<Paint::Gradient>(kp.value);
    EXPECT_EQ(k.angle, 33.0f);
    EXPECT_EQ(k.scale, 0.77f);
    EXPECT_EQ(k.offset, (std::pair<float, float>{0.1f, -0.2f}));
  }
}

TEST(Paint, StylesParameter) {
  // Box (0, 0, 10, 10), angle 0: centre (5, 5), radial length 10.
  const Paint radial = make(black_to_white(Style::Radial));
  EXPECT_EQ(radial.at(5, 5)[0], 0.0f);
  EXPECT_NEAR(radial.at(7, 5)[0], 0.4f, 1e-6);
  EXPECT_NEAR(radial.at(5, 1)[0], 0.8f, 1e-6);
  EXPECT_EQ(radial.at(12, 5)[0], 1.0f);
  const Paint diamond = make(black_to_white(Style::Diamond));
  EXPECT_NEAR(diamond.at(6, 6)[0], 0.4f, 1e-6);
  EXPECT_NEAR(diamond.at(4, 7.5)[0], 0.7f, 1e-6);
  const Paint angle = make(black_to_white(Style::Angle));
  EXPECT_EQ(angle.at(8, 5)[0], 0.0f);                 // along +x
  EXPECT_NEAR(angle.at(5, 2)[0], 0.75f, 1e-6);        // straight up
  EXPECT_NEAR(angle.at(5, 8)[0], 0.25f, 1e-6);        // straight down
  // Reflected: mirrored about the snapped centre, reaching the end at x = 10 and x = 0.
  const Paint refl = make(black_to_white(Style::Reflected));
  EXPECT_EQ(red_at_column(refl, 5), 0.0f);
  EXPECT_EQ(red_at_column(refl, 10), 1.0f);
  EXPECT_EQ(red_at_column(refl, 0), 1.0f);
  EXPECT_NEAR(red_at_column(refl, 7), 0.4f, 1e-6);
  EXPECT_NEAR(red_at_column(refl, 3), 0.4f, 1e-6);
}

TEST(Paint, AlignChoosesTheBox) {
  Fill::Gradient g = black_to_white();
  g.align = false;
  const Paint p = make(g, {0, 0, 10, 10}, {0, 0, 100, 100});
  EXPECT_NEAR(red_at_column(p, 50), 0.5f, 1e-6);
  EXPECT_NEAR(red_at_column(p, 10), 0.1f, 1e-6);
}

// On box (0, 0, 100, 1) at angle 0, column x has t = x / 100.
Paint strip(std::vector<std::pair<float, Color>> stops, std::vector<float> midpoints = {},
            std::vector<std::pair<float, float>> opacity = {}) {
  Fill::Gradient g = black_to_white();
  g.stops = std::move(stops);
  g.midpoints = std::move(midpoints);
  g.opacity_stops = std::move(opacity);
  return make(g, {0, 0, 100, 1});
}

TEST(Paint, Midpoints) {
  const std::vector<std::pair<float, Color>> bw{{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
  // Missing or 0.5: plain linear blending.
  for (const auto& mids : {std::vector<float>{}, std::vector<float>{0.5f}}) {
    const Paint p = strip(bw, mids);
    for (int x : {0, 13, 50, 77, 100}) EXPECT_NEAR(red_at_column(p, x, 0.5), x / 100.0, 1e-6);
  }
  // A midpoint m: half-way at m, each side linear in its own part.
  struct Case {
    float stored, effective;
  };
  for (const Case c : {Case{0.25f, 0.25f}, Case{0.0f, 0.05f}, Case{1.0f, 0.95f}}) {
    const Paint p = strip(bw, {c.stored});
    for (int x = 0; x <= 100; x += 5) {
      const double u = x / 100.0;
      const double m = c.effective;
      const double want = u <= m ? u * 0.5 / m : 0.5 + (u - m) * 0.5 / (1 - m);
      EXPECT_NEAR(red_at_column(p, x, 0.5), want, 1e-5) << c.stored << " " << x;
    }
  }
}

TEST(Paint, StopsAreSortedStablyAndSwitchAbruptly) {
  // Stored out of order; red and blue share position 0.5, red stored first.
  const Paint p = strip({{1.0f, rgb(1, 1, 1)}, {0.5f, rgb(1, 0, 0)}, {0.0f, rgb(0, 0, 0)},
                         {0.5f, rgb(0, 0, 1)}});
  EXPECT_EQ(p.at(50.5, 0.5), (std::array<float, 4>{1, 0, 0, 1}));  // red wins at 0.5
  const auto after = p.at(51.5, 0.5);                                // just past: from blue
  EXPECT_NEAR(after[0], 0.02f, 1e-5);
  EXPECT_NEAR(after[2], 1.0f, 1e-5);
  const auto before = p.at(49.5, 0.5);  // from black towards red
  EXPECT_NEAR(before[0], 0.98f, 1e-5);
  EXPECT_NEAR(before[2], 0.0f, 1e-6);
  // Beyond the stops the end colours hold.
  const Paint inner = strip({{0.2f, rgb(0, 1, 0)}, {0.6f, rgb(0, 0, 1)}});
  EXPECT_EQ(inner.at(10.5, 0.5), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(inner.at(90.5, 0.5), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(Paint, OpacityStops) {
  const Paint p = strip({{0.0f, rgb(1, 0, 0, 0.8f)}, {1.0f, rgb(1, 0, 0, 0.8f)}}, {},
                        {{1.0f, 0.0f}, {0.0f, 1.0f}});
  EXPECT_NEAR(p.at(25.5, 0.5)[3], 0.8f * 0.75f, 1e-6);
  EXPECT_NEAR(p.at(100.5, 0.5)[3], 0.0f, 1e-6);
  EXPECT_NEAR(p.at(0.5, 0.5)[3], 0.8f, 1e-6);
  // Without colour stops: transparent black, whatever the opacity stops.
  const Paint none = strip({}, {}, {{0.0f, 1.0f}, {1.0f, 1.0f}});
  EXPECT_EQ(none.at(30.5, 0.5), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(Paint, DitherIsSmallAndDependsOnlyOnPosition) {
  // A single stop paints one colour, so every difference is the noise itself.
  Fill::Gradient g = black_to_white();
  g.stops = {{0.0f, rgb(0.2f, 0.4f, 0.6f, 0.9f)}};
  g.dither = true;
  const Paint p = make(g, {0, 0, 64, 64});
  const std::array<float, 3> base{0.2f, 0.4f, 0.6f};
  std::set<float> noises;
  double mean = 0;
  for (int y = -20; y < 64; ++y) {
    for (int x = -20; x < 64; ++x) {
      const auto c = p.at(x + 0.5, y + 0.5);
      const float n = c[0] - base[0];
      for (int k = 0; k < 3; ++k) {
        ASSERT_LE(std::fabs(c[k] - base[k]), 0.5f / 255.0f + 1e-7f);
        ASSERT_NEAR(c[k] - base[k], n, 2e-7f);  // one noise value for all three channels
      }
      ASSERT_EQ(c[3], 0.9f);
      // The same pixel always gets the same noise, wherever inside it it is sampled.
      ASSERT_EQ(p.at(x + 0.1, y + 0.9), c);
      noises.insert(n);
      mean += n;
    }
  }
  EXPECT_GT(noises.size(), 1000u);
  EXPECT_NEAR(mean / (84.0 * 84.0), 0.0, 0.1 / 255.0);
  // Clamped to 0..1.
  Fill::Gradient white = black_to_white();
  white.stops = {{0.0f, rgb(1, 1, 1)}};
  white.dither = true;
  const Paint w = make(white);
  for (int x = 0; x < 50; ++x) ASSERT_LE(w.at(x + 0.5, 0.5)[0], 1.0f);
}

TEST(Paint, NonFiniteSettingsDoNotCrash) {
  Fill::Gradient g = black_to_white();
  g.angle = std::nanf("");
  g.scale = -INFINITY;
  g.midpoints = {std::nanf("")};
  for (Style s : {Style::Linear, Style::Radial, Style::Angle, Style::Reflected, Style::Diamond}) {
    g.style = s;
    g.dither = true;
    const Paint p = make(g, {0, 0, 1e300, -1e300});
    (void)p.at(3.5, 1e30);
    (void)p.at(std::nan(""), 2);
  }
}

}  // namespace
}  // namespace brevanto
