/*
 * Checks the rasterizer that turns one dab of a brush into a list of coverage values for a
 * rectangle of canvas pixels. A brush's settings are first prepared into a context, which is then
 * used for any number of dabs. Expected values come from evaluations written separately in double
 * precision, from geometry such as areas, mirror images and quarter turns, or from comparing two
 * brushes that must paint alike. Later tests cover what is laid over the tip (noise, texture, wet
 * edges, flow), the dual mode, extreme input, and at the end the hand-over of whole strokes to the
 * coverage map.
 */
#include "paint/render/rasterizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "paint/brush/tile.hpp"
#include "paint/procedural/hash.hpp"
#include "paint/procedural/procedural.hpp"
#include "paint/render/coverage.hpp"

namespace brevanto::paint::render {
namespace {

using brush::BrushSettings;
using brush::MaskMode;

// The rectangle the stroke renderer gives a round dab: the floor of the centre +- (ceil(r) + 1).
Rect round_rect(const Dab& d, double extra = 1.0) {
  // The rectangle is half-open, hence the further + 1 on the far side. A centre at 20.3 with
  // radius 10 gives e = 11 and the range 9 to 32, which is 23 pixels. The factor widens it for
  // tips that reach beyond their radius.
  const auto e = static_cast<std::int32_t>(std::ceil(d.radius * extra) + 1);
  const auto cx = static_cast<std::int32_t>(std::floor(d.x)),
             cy = static_cast<std::int32_t>(std::floor(d.y));
  return Rect{cx - e, cy - e, cx + e + 1, cy + e + 1};
}

// Fields not set here keep the defaults of Dab; tests change single ones afterwards.
Dab dab_at(double x, double y, float radius) {
  Dab d;
  d.x = x;
  d.y = y;
  d.radius = radius;
  return d;
}

// Starts from a fresh list on each call, so results can be held side by side. The tests about
// reusing lists call rasterize_into directly.
std::vector<float> raster(const BrushContext& ctx, const Dab& d, const Rect& r, bool dual = false,
                          std::vector<float>* edge = nullptr) {
  std::vector<float> out;
  rasterize_into(ctx, d, dual, r, out, edge);
  return out;
}

// Coordinates are canvas pixels and must lie inside the rectangle; nothing checks them.
float value_at(const std::vector<float>& out, const Rect& r, int x, int y) {
  return out[static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0))];
}

double sum(const std::vector<float>& v) {
  double s = 0;
  for (float x : v) s += x;
  return s;
}

// The number of samples is not compared with the size, which lets a test build a mismatched tile
// on purpose.
std::shared_ptr<const tile::GrayTile> gray(std::uint32_t w, std::uint32_t h,
                                           std::vector<std::uint16_t> data) {
  return std::make_shared<const tile::GrayTile>(tile::GrayTile{w, h, std::move(data)});
}

// An asymmetric tip: random samples, so that every mip level differs from its neighbours.
std::shared_ptr<const tile::GrayTile> random_tip(std::uint32_t w, std::uint32_t h,
                                                 std::uint64_t seed) {
  // The same seed gives the same tip on each run, so a failing pixel can be found again.
  std::mt19937_64 rng(seed);
  std::vector<std::uint16_t> data(std::size_t{w} * h);
  for (auto& s : data) s = static_cast<std::uint16_t>(rng() % 65536);
  return gray(w, h, std::move(data));
}

BrushSettings sampled_brush(std::shared_ptr<const tile::GrayTile> t) {
  BrushSettings b;
  b.tip.value = brush::TipShape::Sampled{std::move(t)};
  return b;
}

// ---- An independent evaluation of the round tip, in double precision ------------------
//
// The pixel's offset from the centre is rotated into the tip frame with an explicit
// rotation matrix (y up), the pen-tilt stretch applied as a rank-one matrix, and the
// distance measured as the ellipse's scaled radius.
struct RoundOracle {
  // All lengths are measured along the tip's short axis: rm is the half axis there, inner the part
  // of it at full strength, and fw the width of the falloff between the two.
  double cx, cy, r, rho, rm, inner, fw, angle;
  bool flip_x, flip_y;
  double proj_k = 0, proj_angle = 0;

  RoundOracle(const Dab& d, double hardness)
      : cx(d.x), cy(d.y), r(d.radius), angle(d.angle), flip_x(d.flip_x), flip_y(d.flip_y) {
    // The lower bound keeps the short half axis at half a pixel or more, for example at least 0.05
    // for radius 10. The radius itself must be 0.5 or more, because std::clamp needs its lower
    // bound not to exceed the upper one.
    rho = std::clamp(static_cast<double>(d.roundness), 0.5 / r, 1.0);
    rm = std::max(r * rho, 0.5);
    inner = std::clamp(hardness, 0.0, 1.0) * rm;
    fw = rm - inner;
    if (d.projection_scale < 0.999f) {
      // A scale of 0.5 gives k = 1, so a point 5 pixels out along the tilt measures as 10 and the
      // mark gets narrower in that direction. The floor of 0.05 limits k to 19.
      proj_k = 1.0 / std::max(static_cast<double>(d.projection_scale), 0.05) - 1.0;
      proj_angle = d.projection_angle;
    }
  }

  // The tip-frame offset (u, v) of the point (px, py).
  std::pair<double, double> tip_frame(double px, double py) const {
    // Canvas rows grow downward while the tip frame has y up, hence the minus sign.
    double X = px - cx, Y = -(py - cy);
    const double c = std::cos(proj_angle), s = std::sin(proj_angle);
    const double along = c * X + s * Y;  // stretch along the tilt direction by 1 + k
    X += proj_k * along * c;
    Y += proj_k * along * s;
    const double ca = std::cos(angle), sa = std::sin(angle);
    // Turns the offset back by the dab's angle. At a quarter turn the point straight above the
    // centre, (0, 1), becomes (1, 0), the end of the tip's long axis.
    double u = ca * X + sa * Y, v = -sa * X + ca * Y;
    // The flips come after the rotation, so they mirror the tip along its own axes and not along
    // those of the canvas.
    if (flip_x) u = -u;
    if (flip_y) v = -v;
    return {u, v};
  }
  double distance(double px, double py) const {
    const auto [u, v] = tip_frame(px, py);
    // Shrinking u by the roundness makes the ellipse a circle of radius rm: the end of the long
    // axis, u = r, measures rho * r, the same as the end of the short one. One distance therefore
    // serves both.
    return std::hypot(rho * u, v);
  }
  double falloff(double d) const {
    // A falloff narrower than a thousandth of a pixel counts as a hard tip, which also avoids
    // dividing by zero below.
    if (fw < 0.001 || d <= inner) return 1.0;
    // Halfway through the falloff t is 0.5 and the result (1 - 0.25)^4, about 0.32.
    const double t = std::clamp((d - inner) / fw, 0.0, 1.0);
    return std::pow(1.0 - t * t, 4);
  }
  // The one-pixel ramp, or the 4 x 4 sub-samples with a quarter-pixel ramp.
  double coverage(int x, int y, bool supersampled) const {
    const double px = x + 0.5, py = y + 0.5;
    if (!supersampled) {
      const double d = distance(px, py);
      if (d >= rm + 0.5) return 0.0;
      // The ramp is centred on the rim. For rm = 10 the value is 1 up to a distance of 9.5, 0.5 at
      // 10 and 0 from 10.5 on.
      return std::clamp(rm + 0.5 - d, 0.0, 1.0) * falloff(d);
    }
    // Without tilt no sub-sample can matter beyond this: the outermost lies about 0.53 from the
    // pixel centre and its ramp reaches another 0.125.
    if (distance(px, py) >= rm + 0.75) return 0.0;
    double total = 0.0;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        // The sub-samples sit at -0.375, -0.125, 0.125 and 0.375 from the pixel centre, the
        // middles of a 4 x 4 grid.
        const double d = distance(px - 0.375 + 0.25 * i, py - 0.375 + 0.25 * j);
        const double e = std::clamp(0.5 + 4.0 * (rm - d), 0.0, 1.0);
        total += e > 0 ? e * falloff(std::min(d, rm)) : 0.0;
      }
    }
    return total / 16.0;
  }
};

struct OracleCase {
  double x, y;
  float radius, roundness, angle, hardness, projection_scale, projection_angle;
  bool flip_x, flip_y;
};

TEST(Rasterizer, RoundTipMatchesAnIndependentEvaluation) {
  const OracleCase cases[] = {
      {20.5, 20.5, 10, 1, 0, 1, 1, 0, false, false},             // hard disc
      {20.3, 19.8, 10, 1, 0, 0.5f, 1, 0, false, false},          // soft disc
      {0.25, -3.7, 7.5f, 0.4f, 0.7f, 0.2f, 1, 0, false, false},  // soft ellipse, rotated, negative
      {33.1, 30.9, 12, 0.6f, -1.2f, 0.8f, 0.5f, 0.9f, true, false},   // tilt projection
      {5.5, 5.5, 2.5f, 1, 0, 1, 1, 0, false, false},                  // supersampled hard
      {5.2, 6.9, 2.2f, 0.7f, 2.0f, 0, 1, 0, false, true},             // supersampled soft ellipse
      {5.6, 5.1, 1, 1, 0, 0.3f, 1, 0, false, false},                  // radius 1
      {100.0, 50.0, 40, 0.25f, 0.4f, 0.0f, 0.7f, -2.0f, true, true},  // large, everything
  };
  for (const OracleCase& c : cases) {
    BrushSettings b;
    b.hardness = c.hardness;
    const BrushContext ctx = BrushContext::create(b);
    Dab d = dab_at(c.x, c.y, c.radius);
    d.roundness = c.roundness;
    d.angle = c.angle;
    d.projection_scale = c.projection_scale;
    d.projection_angle = c.projection_angle;
    d.flip_x = c.flip_x;
    d.flip_y = c.flip_y;
    const RoundOracle oracle(d, c.hardness);
    // The way of sampling depends on the short half axis, not on the radius: a dab of radius 10
    // and roundness 0.2 has rm = 2 and is supersampled.
    const bool supersampled = oracle.rm < 3;
    // A tilted dab gets a rectangle widened by the inverse of its scale, so that a good margin of
    // pixels that must be zero is compared as well.
    const Rect r = round_rect(d, c.projection_scale < 1 ? 1.0 / c.projection_scale : 1.0);
    const std::vector<float> out = raster(ctx, d, r);
    double worst = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        worst = std::max(worst,
                         std::fabs(value_at(out, r, x, y) - oracle.coverage(x, y, supersampled)));
      }
    }
    // The tolerance leaves room for single precision in the rasterizer against double precision
    // here.
    EXPECT_LT(worst, 2e-5) << "dab at " << c.x << "," << c.y << " radius " << c.radius;
    EXPECT_GT(sum(out), 0.5);
  }
}

// A sampled tip read the same way: the level-0 image position of the pixel's tip-frame
// offset, the level of the dab's footprint, a bilinear read with zeros outside.
double sampled_oracle(const tile::Mips& mips, const Dab& d, const RoundOracle& frame, int x,
                      int y) {
  const tile::MipLevel& base = mips.levels.front();
  const double w0 = static_cast<double>(base.width), h0 = static_cast<double>(base.height);
  // S is the number of image samples per canvas pixel, with the longer image side spanning the
  // diameter. A 48 wide image at radius 12 gives 2.
  const double m = std::max(w0, h0), S = m / (2.0 * d.radius);
  // Flat dabs choose a finer level, but a roundness below 0.25 counts as 0.25 in this choice.
  const double footprint = std::max(2.0 * d.radius * std::max(frame.rho, 0.25), 1.0);
  const auto level = std::min<std::size_t>(
      mips.levels.size() - 1,
      static_cast<std::size_t>(std::floor(std::log2(std::max(m / footprint, 1.0)))));
  const tile::MipLevel& lv = mips.levels[level];
  const auto [u, v] = frame.tip_frame(x + 0.5, y + 0.5);
  // Dividing v by the roundness squeezes the image along its short axis. The row is counted from
  // the top, so v is subtracted.
  const double sx = u * S + w0 / 2, sy = h0 / 2 - (v / frame.rho) * S;
  // The cut-off is one sample of level 0 beyond the image, even where the wider ramp of a coarse
  // level would still reach a little further.
  if (sx > w0 + 1 || sy > h0 + 1 || sx < -1 || sy < -1) return 0.0;
  // Scales the position to the chosen level. Sample centres lie at half coordinates, so 0.5 is
  // taken off before rounding down to the left or upper neighbour.
  const double fx = sx / w0 * static_cast<double>(lv.width) - 0.5,
               fy = sy / h0 * static_cast<double>(lv.height) - 0.5;
  const double ix = std::floor(fx), iy = std::floor(fy);
  auto at = [&](double cx, double cy) -> double {
    if (cx < 0 || cy < 0 || cx >= static_cast<double>(lv.width) ||
        cy >= static_cast<double>(lv.height))
      return 0.0;
    return lv.values[static_cast<std::size_t>(cy) * lv.width + static_cast<std::size_t>(cx)];
  };
  const double a = fx - ix, b = fy - iy;
  return (1 - b) * ((1 - a) * at(ix, iy) + a * at(ix + 1, iy)) +
         b * ((1 - a) * at(ix, iy + 1) + a * at(ix + 1, iy + 1));
}

// Random dabs of every shape against the two evaluations, over rectangles larger than the
// dab, so that no pixel it reaches is missed anywhere in the rectangle.
TEST(Rasterizer, RandomDabsMatchTheIndependentEvaluations) {
  std::mt19937_64 rng(0x70'207u);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const auto tip = random_tip(48, 30, 21);
  for (int i = 0; i < 160; ++i) {
    // One dab in three uses the image tip and the others the round one.
    const bool sampled = i % 3 == 2;
    BrushSettings b = sampled ? sampled_brush(tip) : BrushSettings{};
    b.hardness = static_cast<float>(uniform(0, 1) < 0.3 ? 1.0 : uniform(0, 1));
    const BrushContext ctx = BrushContext::create(b);
    // Every fourth dab has a radius between 0.5 and 3, so that the supersampled path is met often.
    // No radius goes below 0.5, as RoundOracle requires.
    Dab d = dab_at(uniform(-80, 80), uniform(-80, 80),
                   static_cast<float>(i % 4 == 0 ? uniform(0.5, 3) : uniform(0.5, 30)));
    // Values down to 0.01 reach the lower bound that keeps a dab half a pixel thick.
    d.roundness = static_cast<float>(uniform(0, 1) < 0.3 ? 1.0 : uniform(0.01, 1));
    d.angle = static_cast<float>(uniform(-7, 7));
    d.flip_x = uniform(0, 1) < 0.5;
    d.flip_y = uniform(0, 1) < 0.5;
    if (uniform(0, 1) < 0.4) {
      d.projection_scale = static_cast<float>(uniform(0.05, 1));
      d.projection_angle = static_cast<float>(uniform(-4, 4));
    }
    const RoundOracle oracle(d, b.hardness);
    // An image tip reaches into the corners of its square, 1.42 times the radius, which the factor
    // 1.5 covers. The 6 pixels on top are a margin that has to stay zero.
    const double reach =
        d.radius * (sampled ? 1.5 : 1.0) / std::max(0.05, static_cast<double>(d.projection_scale)) +
        6;
    const auto cx = static_cast<std::int32_t>(std::floor(d.x)),
               cy = static_cast<std::int32_t>(std::floor(d.y));
    const auto e = static_cast<std::int32_t>(std::ceil(reach));
    const Rect r{cx - e, cy - e, cx + e + 1, cy + e + 1};
    const std::vector<float> out = raster(ctx, d, r);
    double worst = 0, total = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        const double expected = sampled ? sampled_oracle(*ctx.tip_mips, d, oracle, x, y)
                                        : oracle.coverage(x, y, oracle.rm < 3);
        worst = std::max(worst, std::fabs(value_at(out, r, x, y) - expected));
        total += expected;
      }
    }
    ASSERT_LT(worst, sampled ? 2e-4 : 2e-5)
        << "dab " << i << " radius " << d.radius << " roundness " << d.roundness << " projection "
        << d.projection_scale;
    // The sum catches a small error of the same sign in many pixels, which the per-pixel bound
    // would let through. The constant part of the tolerance is for dabs with hardly any coverage.
    ASSERT_NEAR(sum(out), total, 1e-3 * total + 1e-3) << i;
  }
}

// The coverage of a hard tip adds up to the analytic area of its disc or ellipse.
TEST(Rasterizer, HardTipCoverageSumsToTheAnalyticArea) {
  struct Case {
    double x, y;
    float radius, roundness, angle;
    double tolerance;  // relative
  };
  const Case cases[] = {
      {50.5, 50.5, 40, 1, 0, 0.001},
      {50.27, 49.61, 40, 1, 0, 0.001},
      {50.1, 50.9, 25, 0.5f, 0.6f, 0.002},
      {50.0, 50.0, 10, 1, 0, 0.005},
      {40.3, 40.3, 30, 0.2f, 1.1f, 0.003},
      // Supersampled small tips.
      {10.5, 10.5, 2.5f, 1, 0, 0.01},
      {10.3, 10.8, 1.7f, 1, 0, 0.02},
      {10.1, 10.2, 2.8f, 0.6f, 0.4f, 0.01},
  };
  // The default settings give the hard round tip that these tests take as their starting point.
  const BrushContext ctx = BrushContext::create(BrushSettings{});
  for (const Case& c : cases) {
    Dab d = dab_at(c.x, c.y, c.radius);
    d.roundness = c.roundness;
    d.angle = c.angle;
    const std::vector<float> out = raster(ctx, d, round_rect(d));
    // The area of an ellipse is pi times both half axes, with the short one held at half a pixel
    // as in the rasterizer. The one-pixel ramp adds outside the rim about what it takes away
    // inside, so the sum can meet the area closely.
    const double area = std::numbers::pi * c.radius * std::max(c.radius * c.roundness, 0.5f);
    EXPECT_NEAR(sum(out), area, area * c.tolerance)
        << "radius " << c.radius << " roundness " << c.roundness;
  }
}

// Per pixel, the anti-aliased edge stays close to the true area fraction of the pixel
// inside the disc (64 x 64 point samples per pixel).
TEST(Rasterizer, HardDiscEdgeApproximatesThePixelArea) {
  // The radii 1.5 and 2.6 take the supersampled path, 12 the one-pixel ramp.
  const BrushContext ctx = BrushContext::create(BrushSettings{});
  for (const float radius : {1.5f, 2.6f, 12.0f}) {
    const Dab d = dab_at(16.37, 15.81, radius);
    const Rect r = round_rect(d);
    const std::vector<float> out = raster(ctx, d, r);
    double worst = 0, mean = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        int inside = 0;
        for (int j = 0; j < 64; ++j) {
          for (int i = 0; i < 64; ++i) {
            // The comparison adds 1 for a point inside the disc, so dividing by 64 * 64 = 4096
            // gives the fraction of the pixel.
            inside += std::hypot(x + (i + 0.5) / 64 - d.x, y + (j + 0.5) / 64 - d.y) < radius;
          }
        }
        const double err = std::fabs(value_at(out, r, x, y) - inside / 4096.0);
        worst = std::max(worst, err);
        mean += err;
      }
    }
    mean /= static_cast<double>(out.size());
    // The ramp knows the distance to the rim but not its direction, so it strays further from the
    // true area where the rim crosses a pixel at a slant. Supersampling gets the tighter bound.
    EXPECT_LT(worst, radius < 3 ? 0.05 : 0.1) << radius;
    EXPECT_LT(mean, 0.01) << radius;
  }
}

TEST(Rasterizer, HardRadiusTenProfile) {
  for (const float hardness : {1.0f, 0.5f}) {
    BrushSettings b;
    b.hardness = hardness;
    const BrushContext ctx = BrushContext::create(b);
    // Centre at a pixel centre: pixel (30 + k, 30) lies at distance k along the row.
    const Dab d = dab_at(30.5, 30.5, 10);
    const Rect r = round_rect(d);
    const std::vector<float> out = raster(ctx, d, r);
    for (int k = 0; k <= 11; ++k) {
      const float v = value_at(out, r, 30 + k, 30);
      const double dist = k;
      double expected = std::clamp(10.5 - dist, 0.0, 1.0);
      // With hardness 0.5 the falloff starts 5 pixels out. At distance 8 it is (1 - 0.6^2)^4,
      // about 0.168.
      if (hardness == 0.5f && dist > 5) expected *= std::pow(1 - std::pow((dist - 5) / 5, 2), 4);
      EXPECT_NEAR(v, expected, 1e-6) << "hardness " << hardness << " distance " << k;
    }
    if (hardness == 1.0f) {
      EXPECT_EQ(value_at(out, r, 39, 30), 1.0f);  // 9 <= 9.5
      EXPECT_EQ(value_at(out, r, 40, 30), 0.5f);  // at the rim
      EXPECT_EQ(value_at(out, r, 41, 30), 0.0f);  // 11 >= 10.5
    }
  }
}

TEST(Rasterizer, EmptyRectangleLeavesTheListsEmptyAndCapacityIsKept) {
  const BrushContext ctx = BrushContext::create(BrushSettings{});
  const Dab d = dab_at(10, 10, 5);
  // Both lists start with old content, so a call that returned early without clearing them would
  // be noticed.
  std::vector<float> out(7, 1.0f), edge(3, 1.0f);
  rasterize_into(ctx, d, false, Rect{5, 5, 5, 20}, out, &edge);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(edge.empty());
  // Corners in the wrong order count as an empty rectangle too, where a width times height would
  // be positive: -2 * -3 = 6.
  rasterize_into(ctx, d, false, Rect{5, 5, 3, 2}, out, nullptr);
  EXPECT_TRUE(out.empty());

  rasterize_into(ctx, d, false, Rect{0, 0, 20, 20}, out, nullptr);
  const float* data = out.data();
  rasterize_into(ctx, d, false, Rect{2, 2, 18, 18}, out, nullptr);
  // The second call needs 16 * 16 = 256 values after 400, so the same address shows that the
  // storage was reused and not allocated again.
  EXPECT_EQ(out.data(), data);
  EXPECT_EQ(out.size(), 256u);
}

// A sub-rectangle gives exactly the same pixels as a larger one (noise and texture are
// fixed to the canvas, not to the rectangle).
TEST(Rasterizer, PixelsDoNotDependOnTheRectangle) {
  // Turns on noise and a per-tip texture, the two effects that would shift if they were counted
  // from the rectangle's corner.
  BrushSettings b;
  b.hardness = 0.3f;
  b.noise = true;
  b.texture.enabled = true;
  b.texture.each_tip = true;
  b.texture.scale = 1.7f;
  const BrushContext ctx = BrushContext::create(b);
  Dab d = dab_at(-20.4, 13.3, 9);
  d.roundness = 0.7f;
  d.angle = 0.4f;
  const Rect big{-40, -10, 0, 40};
  const Rect part{-31, 5, -12, 22};
  const std::vector<float> all = raster(ctx, d, big), some = raster(ctx, d, part);
  for (int y = part.y0; y < part.y1; ++y) {
    for (int x = part.x0; x < part.x1; ++x)
      ASSERT_EQ(value_at(some, part, x, y), value_at(all, big, x, y));
  }
  // Repeating the call gives the same values, so nothing carries over from one call to the next.
  EXPECT_EQ(raster(ctx, d, big), all);
}

TEST(Rasterizer, RadiusOneIsSupersampledUnlessAliased) {
  const Dab d = dab_at(10.3, 10.7, 1);
  const Rect r{7, 7, 14, 14};
  const std::vector<float> smooth = raster(BrushContext::create(BrushSettings{}), d, r);
  const RoundOracle oracle(d, 1.0);
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      // The supersampled evaluation is asked for explicitly here, as the short half axis is 1.
      EXPECT_NEAR(value_at(smooth, r, x, y), oracle.coverage(x, y, true), 1e-6);
    }
  }
  BrushSettings b;
  b.aliased = true;
  const std::vector<float> hard = raster(BrushContext::create(b), d, r);
  // Diameter 2 is even: the centre snaps to the corner (10, 11); the pixels whose centre
  // lies within distance 1 of it are the 2 x 2 block around it.
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      const bool inside = std::hypot(x + 0.5 - 10, y + 0.5 - 11) <= 1;
      EXPECT_EQ(value_at(hard, r, x, y), inside ? 1.0f : 0.0f) << x << "," << y;
    }
  }
  // An aliased tip has no partial pixels, so the sum is a plain count of the 2 x 2 block.
  EXPECT_EQ(sum(hard), 4.0);
}

TEST(Rasterizer, AliasedCentresOddOnPixelsEvenOnCorners) {
  BrushSettings b;
  b.aliased = true;
  // Even sizes round the centre to the nearest corner, odd sizes to the middle of the pixel it
  // lies in.
  b.square = true;  // the square shows the centre directly: |dx| < r and |dy| < r
  const BrushContext ctx = BrushContext::create(b);
  const Rect r{0, 0, 21, 21};
  // Size 3 at (10.3, 10.7): centred on (10.5, 10.5), pixels 9..11.
  const std::vector<float> odd = raster(ctx, dab_at(10.3, 10.7, 1.5f), r);
  // Size 4: centred on (10, 11), pixels 8..11 by 9..12.
  const std::vector<float> even = raster(ctx, dab_at(10.3, 10.7, 2), r);
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 21; ++x) {
      EXPECT_EQ(value_at(odd, r, x, y), (x >= 9 && x <= 11 && y >= 9 && y <= 11) ? 1.0f : 0.0f);
      EXPECT_EQ(value_at(even, r, x, y), (x >= 8 && x <= 11 && y >= 9 && y <= 12) ? 1.0f : 0.0f);
    }
  }
  // A round aliased dab of size 3 covers the pixels within 1.5 of (10.5, 10.5).
  BrushSettings round;
  round.aliased = true;
  const std::vector<float> disc = raster(BrushContext::create(round), dab_at(10.3, 10.7, 1.5f), r);
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 21; ++x) {
      // The diagonal neighbours are about 1.41 away, inside 1.5, so at this size the round tip
      // fills the same 3 x 3 block as the square one.
      EXPECT_EQ(value_at(disc, r, x, y), std::hypot(x - 10, y - 10) <= 1.5 ? 1.0f : 0.0f);
    }
  }
}

TEST(Rasterizer, SquareTipIgnoresAngleRoundnessAndProjection) {
  BrushSettings b;
  b.aliased = true;
  b.square = true;
  b.noise = true;  // skipped for the square tip
  const BrushContext ctx = BrushContext::create(b);
  Dab d = dab_at(20.2, 20.9, 2);
  d.angle = 0.8f;
  // Each of these settings would change the count of covered pixels if it were applied; a
  // roundness of 0.1, for one, would flatten the tip.
  d.roundness = 0.1f;
  d.projection_scale = 0.3f;
  d.projection_angle = 1.0f;
  d.flow = 0.75f;
  const Rect r = round_rect(d);
  const std::vector<float> out = raster(ctx, d, r);
  int covered = 0;
  for (float v : out) {
    if (v > 0) {
      // Flow is the one factor left, so covered pixels carry it unchanged.
      EXPECT_EQ(v, 0.75f);
      ++covered;
    }
  }
  // Radius 2 means a square of 4 x 4 pixels, whatever the angle.
  EXPECT_EQ(covered, 16);
}

TEST(Rasterizer, RoundnessBelowHalfAPixelIsClamped) {
  const BrushContext ctx = BrushContext::create(BrushSettings{});
  Dab tiny = dab_at(20.5, 20.5, 10), clamped = tiny;
  tiny.roundness = 0.001f;
  // 0.05 is the lower bound for radius 10, half a pixel divided by 10, so both dabs end up with
  // the same shape.
  clamped.roundness = 0.05f;
  const Rect r = round_rect(tiny);
  EXPECT_EQ(raster(ctx, tiny, r), raster(ctx, clamped, r));
  Dab nan = tiny;
  // A NaN roundness has to land on the lower bound as well, not spread through the distances.
  nan.roundness = NAN;
  EXPECT_EQ(raster(ctx, nan, r), raster(ctx, clamped, r));
}

// ---- Symmetry -----------------------------------------------------------------------------

// The dab is centred on the corner (32, 32) of a square rectangle, so mirroring and turning
// the rectangle map pixels onto pixels: flipping the tip mirrors the image exactly, and
// turning the tip by 90 degrees turns it.
TEST(Rasterizer, FlipsMirrorTheDab) {
  const Rect r{12, 12, 52, 52};
  // The centre at 32 lies between pixels 31 and 32, which therefore swap places. The rectangle's
  // ends, 12 and 51, do the same.
  auto mirror_x = [](int x) { return 63 - x; };
  for (const bool sampled : {false, true}) {
    BrushSettings b = sampled ? sampled_brush(random_tip(64, 48, 7)) : BrushSettings{};
    b.hardness = 0.4f;
    const BrushContext ctx = BrushContext::create(b);
    Dab d = dab_at(32, 32, 18);
    d.roundness = 0.6f;
    // The flips act along the tip's own axes. They match a mirrored canvas only when the tip is
    // not turned, so the image tip stays at angle 0.
    d.angle = sampled ? 0.0f : 0.35f;
    const std::vector<float> plain = raster(ctx, d, r);
    Dab fx = d, fy = d;
    fx.flip_x = true;
    fy.flip_y = true;
    const std::vector<float> hx = raster(ctx, fx, r), hy = raster(ctx, fy, r);
    if (!sampled) {
      // A round tip is the same ellipse either way.
      EXPECT_EQ(hx, plain);
      EXPECT_EQ(hy, plain);
      continue;
    }
    // Shows that the flip changes the image at all; with a symmetric tip the mirror checks below
    // would prove nothing.
    EXPECT_NE(hx, plain);
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        ASSERT_EQ(value_at(hx, r, mirror_x(x), y), value_at(plain, r, x, y)) << x << "," << y;
        ASSERT_EQ(value_at(hy, r, x, mirror_x(y)), value_at(plain, r, x, y)) << x << "," << y;
      }
    }
  }
}

TEST(Rasterizer, TurningTheTipByNinetyDegreesTurnsTheDab) {
  const Rect r{4, 4, 60, 60};
  struct Case {
    bool sampled;
    float radius, roundness, hardness;
    double tolerance;
  };
  const Case cases[] = {
      {false, 20, 0.45f, 0.3f, 1e-4}, {false, 2.2f, 0.8f, 0.6f, 1e-4}, {true, 22, 0.7f, 1, 2e-3}};
  for (const Case& c : cases) {
    BrushSettings b = c.sampled ? sampled_brush(random_tip(40, 40, 11)) : BrushSettings{};
    b.hardness = c.hardness;
    const BrushContext ctx = BrushContext::create(b);
    Dab d = dab_at(32, 32, c.radius);
    d.roundness = c.roundness;
    d.angle = 0.3f;
    Dab turned = d;
    // A float quarter turn is not exact and its sine and cosine are rounded, so the comparison
    // needs a tolerance. The image tip gets a larger one because neighbouring random samples
    // differ strongly and magnify small shifts.
    turned.angle = 0.3f + std::numbers::pi_v<float> / 2;
    const std::vector<float> a = raster(ctx, d, r), t = raster(ctx, turned, r);
    // A pixel at offset (X, Y) (y up) of the turned dab reads the unturned dab at (Y, -X).
    double worst = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        // The offset rule in pixel numbers: column x' + 0.5 - 32 = 32 - (y + 0.5) gives x' = 63 -
        // y, and the row works out as x itself.
        worst = std::max(worst, static_cast<double>(
                                    std::fabs(value_at(t, r, x, y) - value_at(a, r, 63 - y, x))));
      }
    }
    EXPECT_LT(worst, c.tolerance) << "radius " << c.radius;
    EXPECT_GT(sum(a), 1.0);
  }
}

// ---- Sampled tips ---------------------------------------------------------------------------

// The rasterizer reads the level min(levels - 1, floor(log2(M / footprint))) bilinearly,
// the larger side of the image spanning the dab's diameter.
TEST(Rasterizer, SampledTipReadsTheMipLevelOfItsFootprint) {
  const auto t = random_tip(512, 256, 3);
  const BrushContext ctx = BrushContext::create(sampled_brush(t));
  ASSERT_TRUE(ctx.tip_mips);
  const tile::Mips& mips = *ctx.tip_mips;
  // Halving 512 down to 1 takes nine steps, which makes ten levels.
  EXPECT_EQ(mips.levels.size(), 10u);
  // Off the pixel grid: sampled at the centres of a coarser level's pixels, bilinear reads
  // of the finer level would be the coarser level's means.
  const Dab d = dab_at(100.3, 100.6, 16);
  // The factor is the square root of 2, so that the rectangle holds the corners of the image at
  // any angle.
  const Rect r = round_rect(d, std::sqrt(2.0));
  const std::vector<float> out = raster(ctx, d, r);

  // Bilinear read of one level at the level-0 position of pixel (x, y).
  const auto read = [&](const tile::MipLevel& lv, int x, int y) {
    // One canvas pixel covers 16 samples of level 0, as 512 samples span the diameter of 32
    // pixels.
    const double scale = 512.0 / 32.0;
    const double u = x + 0.5 - d.x, v = -(y + 0.5 - d.y);
    const double sx = u * scale + 256, sy = 128 - v * scale;
    if (sx > 513 || sy > 257 || sx < -1 || sy < -1) return 0.0;
    const double fx = sx / 512 * static_cast<double>(lv.width) - 0.5;
    const double fy = sy / 256 * static_cast<double>(lv.height) - 0.5;
    const double ix = std::floor(fx), iy = std::floor(fy);
    auto at = [&](double cx, double cy) -> double {
      if (cx < 0 || cy < 0 || cx >= static_cast<double>(lv.width) ||
          cy >= static_cast<double>(lv.height))
        return 0.0;
      return lv.values[static_cast<std::size_t>(cy) * lv.width + static_cast<std::size_t>(cx)];
    };
    const double a = fx - ix, b = fy - iy;
    return (1 - b) * ((1 - a) * at(ix, iy) + a * at(ix + 1, iy)) +
           b * ((1 - a) * at(ix, iy + 1) + a * at(ix + 1, iy + 1));
  };
  // A footprint of 32 pixels gives log2(512 / 32) = 4. Levels 3 and 5 are read as well and must
  // differ clearly, or the match with level 4 would say nothing about the choice.
  for (const std::size_t level : {3u, 4u, 5u}) {
    double worst = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        worst = std::max(worst, std::fabs(value_at(out, r, x, y) - read(mips.levels[level], x, y)));
      }
    }
    if (level == 4) {
      EXPECT_LT(worst, 1e-5);
    } else {
      EXPECT_GT(worst, 0.01) << level;
    }
  }
  // The tip spans 32 x 16 pixels: nothing beyond a pixel outside that box.
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      // Half the spans are 16 and 8 pixels, and one more is allowed for the bilinear ramp at the
      // border.
      if (std::fabs(x + 0.5 - d.x) > 17 || std::fabs(y + 0.5 - d.y) > 9) {
        ASSERT_EQ(value_at(out, r, x, y), 0.0f) << x << "," << y;
      }
    }
  }
}

TEST(Rasterizer, SampledTipIgnoresHardnessAndThresholdsWhenAliased) {
  const auto t = random_tip(32, 32, 5);
  BrushSettings soft = sampled_brush(t);
  soft.hardness = 0.1f;
  const Dab d = dab_at(40.5, 40.5, 16);
  const Rect r = round_rect(d, std::sqrt(2.0));
  // The reference brush keeps its default hardness, and the soft one has to give identical values:
  // an image tip brings its own falloff.
  const std::vector<float> plain = raster(BrushContext::create(sampled_brush(t)), d, r);
  EXPECT_EQ(raster(BrushContext::create(soft), d, r), plain);
  BrushSettings aliased = sampled_brush(t);
  aliased.aliased = true;
  // Diameter 32 (even) snaps (40.5, 40.5) to the corner (41, 41).
  const std::vector<float> hard = raster(BrushContext::create(aliased), d, r);
  const std::vector<float> moved =
      raster(BrushContext::create(sampled_brush(t)), dab_at(41, 41, 16), r);
  for (std::size_t i = 0; i < hard.size(); ++i) {
    // The threshold counts 0.5 itself as covered. The comparison dab is moved to the corner, so
    // that snapping and thresholding are tested together.
    ASSERT_EQ(hard[i], moved[i] < 0.5f ? 0.0f : 1.0f) << i;
  }
}

TEST(Rasterizer, UnusableTipsPaintRound) {
  const BrushContext round = BrushContext::create(BrushSettings{});
  const Dab d = dab_at(30.2, 30.6, 12);
  const Rect r = round_rect(d, std::sqrt(2.0));
  const std::vector<float> expected = raster(round, d, r);
  const std::vector<BrushSettings> brushes = {
      sampled_brush(gray(4, 4, {1, 2, 3})),  // sample count differs from width x height
      sampled_brush(gray(0, 0, {})),
      sampled_brush(nullptr),
  };
  for (const BrushSettings& b : brushes) {
    const BrushContext ctx = BrushContext::create(b);
    // An empty pointer in the context is what makes the rasterizer fall back to the round tip.
    EXPECT_FALSE(ctx.tip_mips);
    EXPECT_EQ(raster(ctx, d, r), expected);
  }
  // A stored tip paints its full tile once attached, its preview before.
  tile::StoredTile stored;
  stored.key = "k";
  stored.width = stored.height = 64;
  stored.preview = random_tip(16, 16, 1);
  BrushSettings s;
  s.tip.value = stored;
  // The level-0 width tells which image was taken: 16 for the preview, although the tile states
  // 64.
  EXPECT_EQ(BrushContext::create(s).tip_mips->levels.front().width, 16u);
  stored.full = random_tip(64, 64, 2);
  // The brush holds its own copy of the stored tile, so it must be assigned again after the full
  // tile is attached.
  s.tip.value = stored;
  EXPECT_EQ(BrushContext::create(s).tip_mips->levels.front().width, 64u);
}

// ---- Noise, texture, wet edges, flow, dual ---------------------------------------------------

TEST(Rasterizer, NoiseIsCanvasFixedAndLeavesFullCoverage) {
  BrushSettings b;
  b.noise = true;
  const BrushContext noisy = BrushContext::create(b);
  const BrushContext clean = BrushContext::create(BrushSettings{});
  // Pixel (x, 30) at distance exactly 10 from a centre (x - 9.5, 30.5): coverage 0.5.
  int high = 0, low = 0;
  for (int x = -40; x < 40; ++x) {
    const Dab d = dab_at(x - 9.5, 30.5, 10);
    const Rect r = round_rect(d);
    const std::vector<float> plain = raster(clean, d, r), grain = raster(noisy, d, r);
    ASSERT_EQ(value_at(plain, r, x, 30), 0.5f);
    // The column goes into the upper 32 bits and the row into the lower ones. The cast to an
    // unsigned 32-bit value comes first, so that a negative column does not spill its sign into
    // further bits.
    const std::uint64_t n = (std::uint64_t{static_cast<std::uint32_t>(x)} << 32) | 30u;
    // The constant has to equal the one the rasterizer hashes with, or the expected draws no
    // longer match the painted ones.
    const bool up = procedural::unit_hash(0x78c2590a171e1bc3ull, n) < 0.5f;
    // Noise moves the half coverage by 0.35 up or down, depending on which half of the range the
    // draw falls in.
    EXPECT_FLOAT_EQ(value_at(grain, r, x, 30), up ? 0.85f : 0.15f) << x;
    (up ? high : low)++;
    // Pixels at full coverage are left alone.
    EXPECT_EQ(value_at(grain, r, x - 10, 30), 1.0f);
    // The same pixel in another dab gets the same draw.
    const Dab other = dab_at(x + 10.5, 30.5, 10);
    // This dab lies on the other side of the pixel, also at distance 10, so the coverage before
    // noise is 0.5 again and any difference could come only from the draw.
    const Rect ro = round_rect(other);
    EXPECT_EQ(value_at(raster(noisy, other, ro), ro, x, 30), value_at(grain, r, x, 30));
  }
  // Makes sure that both directions occur often enough among the 80 pixels to have been tested.
  EXPECT_GT(high, 10);
  EXPECT_GT(low, 10);
}

// A texture of one constant value T applied per tip in each mode, against the table.
TEST(Rasterizer, PerTipTextureModes) {
  const float T = 0.3f, D = 0.6f;
  // The table's formulas, "lerp" written out as c + D (o - c).
  struct Case {
    // The formulas take the coverage before flow, the texture value and the depth. They are
    // captureless lambdas, so they convert to plain function pointers.
    MaskMode mode;
    float (*formula)(float c, float t, float depth);
  };
  const Case cases[] = {
      {MaskMode::Multiply, [](float c, float t, float dp) { return c * (1 - dp + dp * t); }},
      {MaskMode::Subtract,
       [](float c, float t, float dp) { return std::max(c - dp * (1 - t), 0.0f); }},
      {MaskMode::Darken, [](float c, float t, float dp) { return std::min(c, 1 - dp + dp * t); }},
      {MaskMode::Overlay,
       [](float c, float t, float dp) {
         return c + dp * ((c < 0.5f ? 2 * c * t : 1 - 2 * (1 - c) * (1 - t)) - c);
       }},
      {MaskMode::ColorDodge,
       [](float c, float t, float dp) {
         return c + dp * (std::min(c / std::max(1 - t, 0.001f), 1.0f) - c);
       }},
      {MaskMode::ColorBurn,
       [](float c, float t, float dp) {
         return c + dp * ((1 - std::min((1 - c) / std::max(t, 0.001f), 1.0f)) - c);
       }},
      {MaskMode::LinearBurn,
       [](float c, float t, float dp) { return c + dp * (std::max(t + c - 1, 0.0f) - c); }},
      {MaskMode::HardMix,
       [](float c, float t, float dp) { return c + dp * ((t + c > 1 ? 1.0f : 0.0f) - c); }},
      {MaskMode::LinearHeight,
       [](float c, float t, float dp) {
         return c * std::clamp(0.5f + 4 * (t - (1 - dp * c)), 0.0f, 1.0f);
       }},
      {MaskMode::Height, [](float c, float t, float dp) { return t < 1 - dp * c ? 0.0f : c; }},
  };
  const auto sample = static_cast<std::uint16_t>(std::lround(T * 65535));
  // 0.3 has no exact 16-bit sample, so the formulas use the stored sample converted back and not T
  // itself.
  const float t_exact = static_cast<float>(sample) / 65535.0f;
  BrushSettings base;
  // Hardness 0 spreads the coverage over the whole range from 0 to 1, which reaches both branches
  // of the modes that switch on c.
  base.hardness = 0;
  const BrushContext clean = BrushContext::create(base);
  Dab d = dab_at(20.5, 20.5, 10);
  d.depth = D;
  d.flow = 0.9f;
  const Rect r = round_rect(d);
  const std::vector<float> plain = raster(clean, d, r);
  for (const Case& c : cases) {
    BrushSettings b = base;
    b.texture.enabled = true;
    b.texture.each_tip = true;
    b.texture.mode = c.mode;
    // All six samples are equal, so neither wrapping nor interpolation can change the value read.
    b.texture.pattern.value =
        brush::Pattern::Tile{gray(2, 3, std::vector<std::uint16_t>(6, sample))};
    const std::vector<float> out = raster(BrushContext::create(b), d, r);
    int changed = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // The texture acts before the flow. Dividing the untextured result by the flow recovers the
      // coverage the mode works on, and the expected value is multiplied by it again.
      const float cov = plain[i] / d.flow;
      const float expected =
          cov > 0 ? d.flow * std::clamp(c.formula(cov, t_exact, D), 0.0f, 1.0f) : 0.0f;
      ASSERT_NEAR(out[i], expected, 2e-6)
          << static_cast<int>(c.mode) << " at " << i << " coverage " << cov;
      changed += out[i] != plain[i];
    }
    // A mode that left the dab alone might slip through near the tolerance; this demands that it
    // visibly did something.
    EXPECT_GT(changed, 10) << static_cast<int>(c.mode);
  }
  // Without eachTip the rasterizer leaves the texture to the stroke.
  BrushSettings stroke_level = base;
  stroke_level.texture.enabled = true;
  stroke_level.texture.pattern.value = brush::Pattern::Tile{gray(1, 1, {0})};
  EXPECT_EQ(raster(BrushContext::create(stroke_level), d, r), plain);
}

TEST(Rasterizer, TextureFieldAppliesBrightnessContrastAndInvert) {
  BrushSettings b;
  b.texture.enabled = true;
  b.texture.brightness = 0.2f;
  b.texture.contrast = 3.0f;  // clamped to 1
  b.texture.invert = true;
  const std::vector<std::uint16_t> samples{0, 16384, 32768, 49152, 65535, 1000};
  b.texture.pattern.value = brush::Pattern::Tile{gray(3, 2, samples)};
  const BrushContext ctx = BrushContext::create(b);
  ASSERT_TRUE(ctx.texture_field);
  EXPECT_EQ(ctx.texture_field->width, 3u);
  EXPECT_EQ(ctx.texture_field->height, 2u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double v = samples[i] / 65535.0;
    // Contrast 1 doubles the distance from the middle, then brightness is added, the sum clamped
    // and at last inverted. The sample 16384, about 0.25, becomes 0.2 and ends as 0.8.
    const double expected = 1 - std::clamp(0.2 + (v - 0.5) * 2 + 0.5, 0.0, 1.0);
    EXPECT_NEAR(ctx.texture_field->values[i], expected, 1e-6) << i;
  }
  // A procedural texture is the generator's grid, adjusted the same way.
  BrushSettings p;
  p.texture.enabled = true;
  p.texture.contrast = -0.5f;
  p.texture.pattern.value = brush::Pattern::Procedural{brush::PatternStyle::Noise, 16, 9};
  const BrushContext pc = BrushContext::create(p);
  const tile::PatternImage grid = procedural::pattern(brush::PatternStyle::Noise, 16, 9);
  ASSERT_TRUE(pc.texture_field);
  ASSERT_EQ(pc.texture_field->values.size(), grid.values.size());
  for (std::size_t i = 0; i < grid.values.size(); ++i) {
    // A negative contrast shrinks the distance from the middle: at -0.5 a value of 1 becomes 0.75.
    EXPECT_NEAR(pc.texture_field->values[i],
                std::clamp((grid.values[i] - 0.5) * 0.5 + 0.5, 0.0, 1.0), 1e-6);
  }
  // No texture when disabled or unusable.
  BrushSettings off = b;
  off.texture.enabled = false;
  EXPECT_FALSE(BrushContext::create(off).texture_field);
  BrushSettings bad = b;
  // A 3 x 3 tile with one sample is unusable, and the context then goes without a texture, just as
  // when it is switched off.
  bad.texture.pattern.value = brush::Pattern::Tile{gray(3, 3, {1})};
  EXPECT_FALSE(BrushContext::create(bad).texture_field);
}

TEST(Rasterizer, TextureAtWrapsAndInterpolates) {
  tile::PatternImage t;
  t.width = 3;
  t.height = 2;
  // Two rows of three values, all different, so that each result names the position it was read
  // from.
  t.values = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  EXPECT_EQ(texture_at(t, -1, 0, 1), 0.2f);  // the last column
  EXPECT_EQ(texture_at(t, 4, -1, 1), 0.4f);
  EXPECT_EQ(texture_at(t, 3, 2, 1), 0.0f);
  // The smallest int has to wrap without overflowing. Its remainder by 3 is -2, and adding 3 gives
  // column 1.
  EXPECT_EQ(texture_at(t, -2147483647 - 1, 0, 1),
            t.values[static_cast<std::size_t>(((-2147483648LL % 3) + 3) % 3)]);
  // Scale 2: canvas pixel x reads texture position (x + 0.5) / 2 - 0.5.
  for (int y = -4; y < 4; ++y) {
    for (int x = -6; x < 6; ++x) {
      // Pixel 0 reads position -0.25, between the last column, reached by wrapping, and column 0,
      // with weights 0.25 and 0.75.
      const double u = (x + 0.5) / 2 - 0.5, v = (y + 0.5) / 2 - 0.5;
      const double x0 = std::floor(u), y0 = std::floor(v);
      auto at = [&](double cx, double cy) {
        // The remainder keeps the sign of a negative column, so 3 is added and the remainder taken
        // once more: -1 becomes 2.
        const auto c = static_cast<int>(((static_cast<long>(cx) % 3) + 3) % 3);
        const auto rr = static_cast<int>(((static_cast<long>(cy) % 2) + 2) % 2);
        return static_cast<double>(t.values[static_cast<std::size_t>(rr * 3 + c)]);
      };
      const double a = u - x0, b = v - y0;
      const double expected = (1 - b) * ((1 - a) * at(x0, y0) + a * at(x0 + 1, y0)) +
                              b * ((1 - a) * at(x0, y0 + 1) + a * at(x0 + 1, y0 + 1));
      EXPECT_NEAR(texture_at(t, x, y, 2), expected, 1e-6) << x << "," << y;
    }
  }
  // Scales below 0.01 and NaN count as 0.01.
  EXPECT_EQ(texture_at(t, 5, 1, 0.0f), texture_at(t, 5, 1, 0.01f));
  EXPECT_EQ(texture_at(t, 5, 1, NAN), texture_at(t, 5, 1, 0.01f));
}

TEST(Rasterizer, WetEdgesHalveTheCentreButNotTheRim) {
  BrushSettings b;
  b.hardness = 0.5f;
  b.wet_edges = true;
  const BrushContext wet = BrushContext::create(b);
  b.wet_edges = false;
  const BrushContext dry = BrushContext::create(b);
  const Dab d = dab_at(30.5, 30.5, 10);
  const Rect r = round_rect(d);
  const std::vector<float> w = raster(wet, d, r), plain = raster(dry, d, r);
  for (int k = 0; k <= 10; ++k) {
    const double q = k / 10.0;
    // The factor stays at 0.5 up to half the radius and then climbs smoothly to 1 at the rim. At
    // three quarters t is 0.5 and the factor 0.75.
    const double t = std::clamp((q - 0.5) * 2, 0.0, 1.0);
    EXPECT_NEAR(value_at(w, r, 30 + k, 30),
                value_at(plain, r, 30 + k, 30) * (0.5 + 0.5 * t * t * (3 - 2 * t)), 1e-6);
  }
  EXPECT_FLOAT_EQ(value_at(w, r, 30, 30), 0.5f);
  // With an edge list the coverage carries no wet edge and the list carries 1 - d / rm.
  std::vector<float> edge;
  const std::vector<float> with_edge = raster(wet, d, r, false, &edge);
  EXPECT_EQ(with_edge, plain);
  ASSERT_EQ(edge.size(), plain.size());
  for (int k = 0; k <= 11; ++k) {
    // Pixels without coverage get an edge value of 0. At k = 10 the pixel is still half covered,
    // but 1 - 10 / 10 gives 0 too.
    const float expected =
        value_at(plain, r, 30 + k, 30) > 0 ? std::max(1.0f - k / 10.0f, 0.0f) : 0.0f;
    EXPECT_NEAR(value_at(edge, r, 30 + k, 30), expected, 1e-6) << k;
  }
}

TEST(Rasterizer, FlowScalesTheCoverage) {
  BrushSettings b;
  b.hardness = 0.2f;
  const BrushContext ctx = BrushContext::create(b);
  Dab d = dab_at(12.3, 14.1, 6);
  const Rect r = round_rect(d);
  const std::vector<float> full = raster(ctx, d, r);
  d.flow = 0.25f;
  const std::vector<float> quarter = raster(ctx, d, r);
  // Multiplying by a quarter loses nothing in binary, so the values can be compared exactly.
  for (std::size_t i = 0; i < full.size(); ++i) EXPECT_EQ(quarter[i], 0.25f * full[i]);
}

TEST(Rasterizer, DualModeIgnoresTheBrushOnlyEffects) {
  BrushSettings b;
  // The main brush gets settings that would each show in the result: a hard aliased square, noise,
  // wet edges and a texture. The dual mode must take up none of them.
  b.hardness = 1;
  b.aliased = true;
  b.square = true;
  b.noise = true;
  b.wet_edges = true;
  b.texture.enabled = true;
  b.texture.each_tip = true;
  b.texture.pattern.value = brush::Pattern::Tile{gray(1, 1, {0})};
  b.dual_brush.enabled = true;
  b.dual_brush.hardness = 0.4f;
  const BrushContext ctx = BrushContext::create(b);
  Dab d = dab_at(20.3, 20.6, 8);
  d.projection_scale = 0.3f;
  d.projection_angle = 0.5f;
  d.roundness = 0.8f;
  const Rect r = round_rect(d, 4);
  // The plain soft round tip of the dual brush's hardness, unprojected.
  BrushSettings plain;
  plain.hardness = 0.4f;
  // Angle and roundness stay as they are, since they do apply to the dual tip. The tilt alone is
  // removed for the comparison.
  Dab flat = d;
  flat.projection_scale = 1;
  EXPECT_EQ(raster(ctx, d, r, true), raster(BrushContext::create(plain), flat, r));

  // The dual brush's sampled tip is used in dual mode only.
  const auto dual_tip = random_tip(32, 32, 9);
  BrushSettings s;
  s.dual_brush.enabled = true;
  s.dual_brush.tip.value = brush::TipShape::Sampled{dual_tip};
  const BrushContext sc = BrushContext::create(s);
  ASSERT_TRUE(sc.dual_mips);
  // The two tips are prepared separately, so an image for the dual brush leaves the main tip
  // round, as the call without dual mode below confirms.
  EXPECT_FALSE(sc.tip_mips);
  const Rect rs = round_rect(flat, std::sqrt(2.0));
  EXPECT_EQ(raster(sc, flat, rs, true),
            raster(BrushContext::create(sampled_brush(dual_tip)), flat, rs));
  EXPECT_EQ(raster(sc, flat, rs, false), raster(BrushContext::create(BrushSettings{}), flat, rs));
  // Switched off, the dual tip is not prepared.
  s.dual_brush.enabled = false;
  EXPECT_FALSE(BrushContext::create(s).dual_mips);
}

TEST(Rasterizer, ContextClampsSizesAndScatters) {
  BrushSettings b;
  b.size = NAN;
  b.dual_brush.size = 1e9f;
  b.scattering.scatter.jitter = NAN;
  b.dual_brush.scatter = 50;
  BrushContext ctx = BrushContext::create(b);
  // A NaN size becomes the lower bound 0.5 and one too large the upper bound 5000. The scatter
  // values are held the same way, with NaN and negative jitter going to 0.
  EXPECT_EQ(ctx.settings.size, 0.5f);
  EXPECT_EQ(ctx.settings.dual_brush.size, 5000.0f);
  EXPECT_EQ(ctx.settings.scattering.scatter.jitter, 0.0f);
  EXPECT_EQ(ctx.settings.dual_brush.scatter, 10.0f);
  b.size = -INFINITY;
  b.dual_brush.size = 0.1f;
  b.scattering.scatter.jitter = -3;
  b.dual_brush.scatter = INFINITY;
  ctx = BrushContext::create(b);
  EXPECT_EQ(ctx.settings.size, 0.5f);
  EXPECT_EQ(ctx.settings.dual_brush.size, 0.5f);
  EXPECT_EQ(ctx.settings.scattering.scatter.jitter, 0.0f);
  EXPECT_EQ(ctx.settings.dual_brush.scatter, 10.0f);
  // Copies share the prepared parts.
  b.tip.value = brush::TipShape::Sampled{random_tip(8, 8, 1)};
  b.texture.enabled = true;
  const BrushContext a = BrushContext::create(b);
  const BrushContext copy = a;
  // The same address shows that copying a context does not build the mip levels or the texture
  // again.
  EXPECT_EQ(copy.tip_mips.get(), a.tip_mips.get());
  EXPECT_EQ(copy.texture_field.get(), a.texture_field.get());
}

// Degenerate dabs produce no NaN and never crash.
TEST(Rasterizer, DegenerateDabsStayFinite) {
  BrushSettings b;
  b.hardness = 0.5f;
  b.texture.enabled = true;
  b.texture.each_tip = true;
  const BrushContext round = BrushContext::create(b);
  const BrushContext sampled = BrushContext::create(sampled_brush(random_tip(16, 16, 4)));
  // A fixed rectangle, because round_rect would convert NaN or infinity to an integer, which is
  // undefined.
  const Rect r{-5, -5, 6, 6};
  for (const float radius : {0.0f, 0.1f, NAN, INFINITY, 1e30f}) {
    for (const double pos : {0.0, std::nan(""), 1e300}) {
      Dab d = dab_at(pos, pos, radius);
      d.projection_scale = 0.0f;
      for (const BrushContext* ctx : {&round, &sampled}) {
        std::vector<float> edge;
        const std::vector<float> out = raster(*ctx, d, r, false, &edge);
        // Comparisons with NaN are false, so this one condition rejects NaN and values out of
        // range alike.
        for (float v : out) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << radius << " " << pos << " " << v;
        for (float v : edge) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
      }
    }
  }
}

// A stroke's dabs rasterized and accumulated give the same map whether each dab's
// rectangle is taken whole or cut into pieces, and in any order for one common opacity.
TEST(Rasterizer, FeedsTheCoverageMapTheSameHoweverTheWorkIsCut) {
  BrushSettings b;
  b.hardness = 0.6f;
  b.noise = true;
  b.texture.enabled = true;
  b.texture.each_tip = true;
  const BrushContext ctx = BrushContext::create(b);
  std::vector<Dab> dabs;
  for (int i = 0; i < 12; ++i) {
    // The dabs run from x = -30 to 28.3 and swing above and below y = 0, so they overlap and touch
    // the four cells around the origin. Size, angle and position all vary.
    Dab d = dab_at(-30.0 + 5.3 * i, 10.0 * std::sin(i * 0.7), 6.0f + static_cast<float>(i % 4));
    d.flow = 0.4f;
    d.angle = 0.3f * static_cast<float>(i);
    d.roundness = 0.7f;
    dabs.push_back(d);
  }
  std::vector<float> cov, edge;
  CoverageMap whole;
  for (const Dab& d : dabs) {
    const Rect r = round_rect(d);
    // The two lists are used again for each dab. They are refilled for the given rectangle before
    // accumulate reads them.
    rasterize_into(ctx, d, false, r, cov, &edge);
    whole.accumulate(r, cov, std::nullopt, edge, 0.8f);
  }
  EXPECT_EQ(whole.take_dirty(), (std::vector<CellKey>{{-1, -1}, {-1, 0}, {0, -1}, {0, 0}}));

  CoverageMap pieces;
  for (const Dab& d : dabs) {
    const Rect r = round_rect(d);
    // The cut is off centre, so the four pieces differ in size. They share borders but no pixels,
    // because the rectangles are half-open; an overlap would add coverage twice.
    const std::int32_t mx = (r.x0 + r.x1) / 2 + 1, my = (r.y0 + r.y1) / 2 - 2;
    for (const Rect& part : {Rect{r.x0, r.y0, mx, my}, Rect{mx, r.y0, r.x1, my},
                             Rect{r.x0, my, mx, r.y1}, Rect{mx, my, r.x1, r.y1}}) {
      rasterize_into(ctx, d, false, part, cov, &edge);
      pieces.accumulate(part, cov, std::nullopt, edge, 0.8f);
    }
  }
  // Exactly equal, as each pixel receives the same values in the same order of dabs. The cutting
  // changes just how the work is grouped.
  EXPECT_EQ(pieces.tiles, whole.tiles);
  EXPECT_EQ(pieces.bounds, whole.bounds);

  // Reversed, the same opacity gives the same coverage up to rounding.
  CoverageMap reversed;
  // A dab of coverage c multiplies the gap to the opacity by 1 - c, and products do not depend on
  // order. From a gap of 0.8, coverages 0.25 and 0.5 leave 0.6 then 0.3, or 0.4 then 0.3. With
  // differing opacities this would not hold.
  for (auto it = dabs.rbegin(); it != dabs.rend(); ++it) {
    const Rect r = round_rect(*it);
    rasterize_into(ctx, *it, false, r, cov, &edge);
    reversed.accumulate(r, cov, std::nullopt, edge, 0.8f);
  }
  ASSERT_EQ(reversed.tiles.size(), whole.tiles.size());
  for (const auto& [key, tile] : whole.tiles) {
    const CovTile* other = reversed.tile(key);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->edge, tile.edge);  // a maximum: exactly the same
    for (std::size_t i = 0; i < kCellPixels; ++i)
      ASSERT_NEAR(other->coverage[i], tile.coverage[i], 1e-6);
  }
}

}  // namespace
}  // namespace brevanto::paint::render
