#include "compose/effects/effect_strength.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "compose/effects/fx_maps.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/effects/tent_blur.hpp"
#include "compose/tests/compose_test_util.hpp"

namespace brevanto::effects {
namespace effect_strength_test {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Map make_map(std::size_t w, std::size_t h, const std::function<float(int, int)>& f) {
  Map m = Map::zeros(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) m.values[y * w + x] = f(int(x), int(y));
  return m;
}

float at(const Map& m, int x, int y) { return m.values[std::size_t(y) * m.width + std::size_t(x)]; }

// Value at (x, y), or `fill` outside the map.
float at_or(const Map& m, int x, int y, float fill) {
  if (x < 0 || y < 0 || x >= int(m.width) || y >= int(m.height)) return fill;
  return at(m, x, y);
}

Shadow plain_shadow(float angle, float distance, float size = 0.0f, float spread = 0.0f) {
  Shadow s;
  s.common.enabled = true;
  s.angle = angle;
  s.distance = distance;
  s.size = size;
  s.spread = spread;
  return s;
}

// The effect noise of a document pixel, written out from its definition.
float noise_oracle(std::int64_t x, std::int64_t y) {
  std::uint32_t h = (std::uint32_t(x) * 0x8DA6B343u) ^ (std::uint32_t(y) * 0xD8163841u) ^ 0x9E3779B9u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return (float(h & 0xFFFFu) / 65536.0f - 0.5f) * 2.0f;
}

// ---- dilate ------------------------------------------------------------------------------

TEST(EffectStrengthDilate, SinglePixelGrowsByTwo) {
  const Map m = make_map(15, 15, [](int x, int y) { return x == 7 && y == 7 ? 1.0f : 0.0f; });
  const Map d = dilate(m, 2.0f);
  ASSERT_EQ(d.width, 15u);
  ASSERT_EQ(d.height, 15u);
  EXPECT_EQ(at(d, 7, 7), 1.0f);
  for (int side : {-1, 1}) {
    EXPECT_EQ(at(d, 7 + side, 7), 1.0f);      // outward distance 0.5
    EXPECT_EQ(at(d, 7 + 2 * side, 7), 1.0f);  // 1.5
    EXPECT_EQ(at(d, 7 + 3 * side, 7), 0.0f);  // 2.5
    EXPECT_EQ(at(d, 7, 7 + 2 * side), 1.0f);
    EXPECT_EQ(at(d, 7, 7 + 3 * side), 0.0f);
  }
  EXPECT_EQ(at(d, 0, 0), 0.0f);
}

TEST(EffectStrengthDilate, CoveredPixelsGainTheAmountAndRimIsAntiAliased) {
  // A half-covered column next to a fully covered block: the half-covered pixels gain the
  // amount; the first empty column lies at outward distance 0.5 + its neighbour's empty
  // share, so a fractional amount leaves a partial rim.
  const Map m = make_map(12, 3, [](int x, int) { return x < 4 ? 1.0f : (x == 4 ? 0.5f : 0.0f); });
  const Map d = dilate(m, 0.25f);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(at(d, 0, y), 1.0f);
    EXPECT_FLOAT_EQ(at(d, 4, y), 0.75f);
    // Column 5: distance 0.5 + 0.5 (empty share of column 4) = 1.0 -> 0.25 + 0.5 - 1 < 0.
    EXPECT_EQ(at(d, 5, y), 0.0f);
  }
  const Map e = dilate(m, 1.0f);
  for (int y = 0; y < 3; ++y) EXPECT_FLOAT_EQ(at(e, 5, y), 0.5f);  // 1 + 0.5 - 1.0
}

TEST(EffectStrengthDilate, NoGrowthForNonPositiveOrNaNAmounts) {
  const Map m = make_map(6, 4, [](int x, int y) { return (x + y) % 3 == 0 ? 0.6f : 0.0f; });
  for (float a : {0.0f, -2.0f, kNaN}) EXPECT_EQ(dilate(m, a), m) << a;
  EXPECT_EQ(dilate(Map{}, 3.0f), Map{});
}

// ---- shadows -----------------------------------------------------------------------------

struct OffsetCase {
  float angle;
  float distance;
  int dx;
  int dy;
};

TEST(EffectStrengthShadow, OffsetsFollowTheLightAngle) {
  const OffsetCase cases[] = {
      {0.0f, 4.0f, -4, 0}, {180.0f, 4.0f, 4, 0}, {90.0f, 4.0f, 0, 4},
      {45.0f, 10.0f, -7, 7}, {-90.0f, 3.0f, 0, -3}, {270.0f, 2.0f, 0, -2},
  };
  const Map shape = make_map(25, 25, [](int x, int y) { return x == 12 && y == 12 ? 1.0f : 0.0f; });
  for (const OffsetCase& c : cases) {
    const Map m = shadow_map(shape, plain_shadow(c.angle, c.distance), false, 0, 0, 0.0f);
    ASSERT_EQ(m.values.size(), shape.values.size());
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 25; ++x)
        EXPECT_EQ(at(m, x, y), x == 12 + c.dx && y == 12 + c.dy ? 1.0f : 0.0f)
            << "angle " << c.angle << " at " << x << "," << y;
  }
}

TEST(EffectStrengthShadow, GlobalLightReplacesTheOwnAngle) {
  const Map shape = make_map(21, 5, [](int x, int y) { return x == 10 && y == 2 ? 1.0f : 0.0f; });
  Shadow s = plain_shadow(0.0f, 4.0f);
  s.use_global_light = true;
  const Map m = shadow_map(shape, s, false, 0, 0, 180.0f);
  EXPECT_EQ(at(m, 14, 2), 1.0f);
  EXPECT_EQ(at(m, 6, 2), 0.0f);
}

TEST(EffectStrengthShadow, FullSpreadDilatesWithoutBlur) {
  const Map shape = make_map(41, 41, [](int x, int y) { return x == 20 && y == 20 ? 1.0f : 0.0f; });
  const Map m = shadow_map(shape, plain_shadow(0.0f, 0.0f, 10.0f, 1.0f), false, 0, 0, 0.0f);
  EXPECT_EQ(m, dilate(shape, 10.0f));
  // Grown by exactly 10 pixels along the row, hard edge (no blur).
  for (int x = 0; x < 41; ++x) EXPECT_EQ(at(m, x, 20), std::abs(x - 20) <= 10 ? 1.0f : 0.0f) << x;
}

TEST(EffectStrengthShadow, SizeWithoutSpreadBlurs) {
  const Map shape = make_map(21, 21, [](int x, int y) { return x == 10 && y == 10 ? 1.0f : 0.0f; });
  const Map m = shadow_map(shape, plain_shadow(0.0f, 0.0f, 2.0f, 0.0f), false, 0, 0, 0.0f);
  // The 5-tap tent of width 2 in both directions: 0.375 * 0.375 at the centre.
  EXPECT_NEAR(at(m, 10, 10), 0.375f * 0.375f, 1e-6f);
  EXPECT_NEAR(at(m, 12, 10), 0.0625f * 0.375f, 1e-6f);
  EXPECT_NEAR(at(m, 13, 10), 0.0f, 1e-7f);
}

TEST(EffectStrengthShadow, InnerShadowOfFullAreaShowsOnlyWhereOutsideShiftsIn) {
  struct Case {
    float angle, distance;
    std::function<bool(int, int)> lit;
  };
  const int w = 8, h = 6;
  const Case cases[] = {
      {0.0f, 2.0f, [](int x, int) { return x >= w - 2; }},  // moves left: right border
      {180.0f, 1.0f, [](int x, int) { return x == 0; }},
      {90.0f, 1.0f, [](int, int y) { return y == 0; }},  // moves down: top border
      {45.0f, 1.5f, [](int x, int y) { return x == w - 1 || y == 0; }},
      {0.0f, 0.0f, [](int, int) { return false; }},
  };
  const Map full = make_map(w, h, [](int, int) { return 1.0f; });
  for (const Case& c : cases) {
    const Map m = shadow_map(full, plain_shadow(c.angle, c.distance), true, 0, 0, 0.0f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(at(m, x, y), c.lit(x, y) ? 1.0f : 0.0f) << "angle " << c.angle << " " << x << "," << y;
  }
}

TEST(EffectStrengthShadow, InnerShadowIsMaskedByTheShape) {
  // A square inside an empty area: the inner shadow never shows outside the shape, and
  // inside it equals the shifted outside (1 - S) times S.
  const Map shape = make_map(12, 12, [](int x, int y) { return x >= 3 && x < 9 && y >= 3 && y < 9 ? 0.8f : 0.0f; });
  const Map m = shadow_map(shape, plain_shadow(180.0f, 2.0f), true, 0, 0, 0.0f);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const float expect = (1.0f - at_or(shape, x - 2, y, 0.0f)) * at(shape, x, y);
      EXPECT_FLOAT_EQ(at(m, x, y), expect) << x << "," << y;
    }
}

// ---- noise -------------------------------------------------------------------------------

TEST(EffectStrengthNoise, EmptyMapStaysZero) {
  Shadow s = plain_shadow(30.0f, 3.0f, 4.0f, 0.2f);
  s.noise = 1.0f;
  Glow g;
  g.size = 5.0f;
  g.noise = 1.0f;
  const Map empty = Map::zeros(9, 7);
  for (const Map& m : {shadow_map(empty, s, false, 5, -3, 0.0f), glow_map(empty, g, false, 5, -3)})
    for (float v : m.values) EXPECT_EQ(v, 0.0f);
}

TEST(EffectStrengthNoise, NoiseIsAPureFunctionOfTheDocumentPixel) {
  Shadow s = plain_shadow(0.0f, 0.0f);
  s.noise = 0.4f;
  const Map half = make_map(10, 8, [](int, int) { return 0.5f; });
  struct Origin {
    std::int32_t x0, y0;
  };
  for (Origin o : {Origin{0, 0}, Origin{13, -7}, Origin{-2147483647 - 1, 2147483640}}) {
    const Map m = shadow_map(half, s, false, o.x0, o.y0, 0.0f);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        const float n = noise_oracle(std::int64_t(o.x0) + x, std::int64_t(o.y0) + y);
        EXPECT_FLOAT_EQ(at(m, x, y), std::clamp(0.5f + 0.4f * n, 0.0f, 1.0f)) << x << "," << y;
      }
  }
  // Two areas that overlap agree on the shared document pixels.
  const Map a = shadow_map(half, s, false, 100, 200, 0.0f);
  const Map b = shadow_map(half, s, false, 103, 198, 0.0f);
  for (int y = 0; y < 6; ++y)
    for (int x = 3; x < 10; ++x) EXPECT_EQ(at(a, x, y), at(b, x - 3, y + 2));
}

TEST(EffectStrengthNoise, NonFiniteOrZeroAmountAddsNothing) {
  const Map shape = make_map(6, 6, [](int x, int) { return x * 0.15f; });
  const Map plain = shadow_map(shape, plain_shadow(0.0f, 0.0f), false, 4, 4, 0.0f);
  EXPECT_EQ(plain, shape);
  for (float k : {0.0f, -1.0f, kNaN, kInf}) {
    Shadow s = plain_shadow(0.0f, 0.0f);
    s.noise = k;
    EXPECT_EQ(shadow_map(shape, s, false, 4, 4, 0.0f), plain) << k;
  }
}

// ---- glows -------------------------------------------------------------------------------

TEST(EffectStrengthGlow, PreciseOuterGlowProfile) {
  Glow g;
  g.technique = GlowTechnique::Precise;
  g.size = 10.0f;
  g.spread = 0.5f;
  // Columns 0..9 fully covered: the exact outward distance of column 10 + j is j + 0.5.
  const Map shape = make_map(30, 3, [](int x, int) { return x < 10 ? 1.0f : 0.0f; });
  const Map m = glow_map(shape, g, false, 0, 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(at(m, x, y), 1.0f);
    for (int x = 10; x < 30; ++x) {
      const double d = x - 10 + 0.5;
      const double expect = d <= 5.0 ? 1.0 : std::clamp(1.0 - (d - 5.0) / 5.0, 0.0, 1.0);
      EXPECT_NEAR(at(m, x, y), expect, 1e-6) << "column " << x;
    }
  }
}

TEST(EffectStrengthGlow, InnerCenterIsTheComplementOfEdge) {
  const Map shape = make_map(20, 16, [](int x, int y) {
    const float dx = x - 9.5f, dy = y - 7.5f;
    return std::clamp(6.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
  });
  for (GlowTechnique t : {GlowTechnique::Softer, GlowTechnique::Precise}) {
    Glow g;
    g.technique = t;
    g.size = 4.0f;
    g.spread = 0.25f;
    g.source = GlowSource::Edge;
    const Map edge = glow_map(shape, g, true, 0, 0);
    g.source = GlowSource::Center;
    const Map center = glow_map(shape, g, true, 0, 0);
    for (std::size_t i = 0; i < shape.values.size(); ++i) {
      EXPECT_NEAR(edge.values[i] + center.values[i], shape.values[i], 1e-6f) << i;
      if (shape.values[i] == 0.0f) {
        EXPECT_EQ(edge.values[i], 0.0f);
      }
    }
  }
}

TEST(EffectStrengthGlow, SofterOuterGlowIsDilatedThenBlurred) {
  const Map shape = make_map(21, 21, [](int x, int y) { return x == 10 && y == 10 ? 1.0f : 0.0f; });
  Glow g;
  g.size = 4.0f;
  g.spread = 0.5f;
  const Map m = glow_map(shape, g, false, 0, 0);
  // Grown by 2, then blurred with width 2 (5 taps), so it reaches exactly 2 + 2 pixels.
  EXPECT_GT(at(m, 14, 10), 0.001f);
  EXPECT_NEAR(at(m, 15, 10), 0.0f, 1e-7f);
  EXPECT_NEAR(at(m, 16, 10), 0.0f, 1e-7f);
}

TEST(EffectStrengthGlow, RangeStretchesTheContour) {
  // With range 0.5, a Linear contour saturates at half strength.
  const Map shape = make_map(30, 1, [](int x, int) { return x < 10 ? 1.0f : 0.0f; });
  Glow g;
  g.technique = GlowTechnique::Precise;
  g.size = 10.0f;
  g.range = 0.5f;
  const Map full = glow_map(shape, g, false, 0, 0);
  g.range = 1.0f;
  const Map plain = glow_map(shape, g, false, 0, 0);
  for (std::size_t i = 0; i < full.values.size(); ++i)
    EXPECT_NEAR(full.values[i], std::min(plain.values[i] * 2.0f, 1.0f), 1e-3f) << i;
}

// ---- satin -------------------------------------------------------------------------------

TEST(EffectStrengthSatin, DifferenceOfOppositeShiftsTimesShape) {
  const Map shape = make_map(17, 13, [](int x, int y) {
    return (x > 2 && x < 14 && y > 1 && y < 11) ? 0.3f + 0.05f * float((x * 7 + y * 3) % 15) : 0.0f;
  });
  struct Case {
    float angle, distance;
  };
  for (Case c : {Case{0, 3}, Case{37, 5}, Case{200, 2}, Case{90, 1}}) {
    const double rad = c.angle * std::numbers::pi / 180.0;
    const int dx = int(std::lround(-std::cos(rad) * c.distance));
    const int dy = int(std::lround(std::sin(rad) * c.distance));
    for (bool invert : {false, true}) {
      Satin s;
      s.angle = c.angle;
      s.distance = c.distance;
      s.size = 0.0f;
      s.invert = invert;
      const Map m = satin_map(shape, s);
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 17; ++x) {
          const float a = at_or(shape, x - dx, y - dy, 0.0f);
          const float b = at_or(shape, x + dx, y + dy, 0.0f);
          float v = std::fabs(a - b);
          if (invert) v = 1.0f - v;
          EXPECT_FLOAT_EQ(at(m, x, y), v * at(shape, x, y)) << c.angle << " " << x << "," << y;
        }
    }
  }
}

TEST(EffectStrengthSatin, OppositeAnglesGiveTheSameMap) {
  const Map shape = make_map(24, 20, [](int x, int y) {
    const float dx = x - 11.0f, dy = y - 9.0f;
    return std::clamp(7.0f - std::sqrt(dx * dx + 2.0f * dy * dy), 0.0f, 1.0f);
  });
  Satin s;
  s.angle = 30.0f;
  s.distance = 4.0f;
  s.size = 5.0f;
  const Map a = satin_map(shape, s);
  s.angle = 210.0f;
  EXPECT_EQ(satin_map(shape, s), a);
  // The two copies differ, so the satin shows somewhere.
  float total = 0;
  for (float v : a.values) total += v;
  EXPECT_GT(total, 0.5f);
}

// ---- bevel -------------------------------------------------------------------------------

TEST(EffectStrengthBevel, KindsOfStyles) {
  EXPECT_EQ(bevel_kind(BevelStyle::InnerBevel), 0);
  EXPECT_EQ(bevel_kind(BevelStyle::StrokeEmboss), 0);
  EXPECT_EQ(bevel_kind(BevelStyle::OuterBevel), 1);
  EXPECT_EQ(bevel_kind(BevelStyle::Emboss), 2);
  EXPECT_EQ(bevel_kind(BevelStyle::PillowEmboss), 2);
}

Bevel plain_bevel(BevelStyle style, BevelTechnique technique, float size, float angle, float altitude) {
  Bevel b;
  b.enabled = true;
  b.style = style;
  b.technique = technique;
  b.size = size;
  b.angle = angle;
  b.altitude = altitude;
  b.depth = 1.0f;
  b.up = true;
  return b;
}

const PreparedPatterns& no_patterns() {
  static const PreparedPatterns p{{}, kPatternBudget, ColorMode::Rgb};
  return p;
}

// The lit value of a height field with gradient (hx, hy) (per pixel, y down) and slope
// factor k, lit from `angle` and `altitude` degrees, less the level surface's value.
double lit_oracle(double hx, double hy, double k, double angle, double altitude) {
  const double t = angle * std::numbers::pi / 180.0, p = altitude * std::numbers::pi / 180.0;
  // Surface normal of z = k * H(x, y), unit length; light direction towards the light
  // (y down, so a light at 90 degrees sits above, at -y).
  const double nx = -k * hx, ny = -k * hy, nz = 1.0;
  const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  const double lx = std::cos(t) * std::cos(p), ly = -std::sin(t) * std::cos(p), lz = std::sin(p);
  return (nx * lx + ny * ly + nz * lz) / len - std::sin(p);
}

TEST(EffectStrengthBevel, RampLitFromItsSideGetsHighlightOtherwiseShadow) {
  // Size 1: the Smooth height field is the shape itself, so a ramp shape is a ramp surface.
  struct Case {
    float angle;
    int gx, gy;  // direction in which the ramp rises
    bool up;
    bool highlight;
  };
  const Case cases[] = {
      {0.0f, -1, 0, true, true},    // light at +x, surface falls toward +x: faces it
      {0.0f, 1, 0, true, false},    // rises toward the light: turned away
      {180.0f, 1, 0, true, true},   // light at -x
      {90.0f, 0, 1, true, true},    // light above (-y), surface rises downward: faces up
      {90.0f, 0, -1, true, false},
      {0.0f, -1, 0, false, false},  // direction down flips the relief
      {270.0f, 0, -1, true, true},
  };
  const float slope = 0.04f;
  for (const Case& c : cases) {
    const Map shape = make_map(30, 30, [&](int x, int y) { return 0.4f + slope * (c.gx * (x - 15) + c.gy * (y - 15)) / 2.0f; });
    Bevel b = plain_bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 1.0f, c.angle, 30.0f);
    b.up = c.up;
    const BevelMaps m = bevel_maps(shape, b, 0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
    const double k = c.up ? 1.0 : -1.0;
    for (int y = 2; y < 28; ++y)
      for (int x = 2; x < 28; ++x) {
        const double lit = lit_oracle(c.gx * slope / 2.0, c.gy * slope / 2.0, k, c.angle, 30.0);
        const double s = at(shape, x, y);
        const double hi = lit > 0 ? s * std::min(lit / (1.0 - 0.5), 1.0) : 0.0;
        const double sh = lit > 0 ? 0.0 : s * std::min(-lit / 0.5, 1.0);
        ASSERT_NEAR(at(m.highlight, x, y), hi, 1e-5) << c.angle << " " << x << "," << y;
        ASSERT_NEAR(at(m.shadow, x, y), sh, 1e-5) << c.angle << " " << x << "," << y;
        if (c.highlight) {
          ASSERT_GT(at(m.highlight, x, y), 0.001f);
        } else {
          ASSERT_GT(at(m.shadow, x, y), 0.001f);
        }
      }
  }
}

TEST(EffectStrengthBevel, GlobalLightReplacesOwnAngleAndAltitude) {
  const Map shape = make_map(20, 20, [](int x, int) { return 0.2f + 0.03f * x; });
  Bevel own = plain_bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 1.0f, 180.0f, 40.0f);
  Bevel global = plain_bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 1.0f, 0.0f, 10.0f);
  global.use_global_light = true;
  const BevelMaps a = bevel_maps(shape, own, 0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
  const BevelMaps b = bevel_maps(shape, global, 0, 0, 0, 0, no_patterns(), 180.0f, 40.0f);
  EXPECT_EQ(a.highlight, b.highlight);
  EXPECT_EQ(a.shadow, b.shadow);
}

TEST(EffectStrengthBevel, FlatInsideGivesNeitherHighlightNorShadow) {
  const Map shape = make_map(40, 40, [](int x, int y) { return x >= 5 && x < 35 && y >= 5 && y < 35 ? 1.0f : 0.0f; });
  const BevelMaps m = bevel_maps(shape, plain_bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 4.0f, 120.0f, 30.0f),
                                 0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
  // Width 4 blurs over 4 pixels each way; one more for the gradient.
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) {
      EXPECT_NEAR(at(m.highlight, x, y), 0.0f, 1e-6f) << x << "," << y;
      EXPECT_NEAR(at(m.shadow, x, y), 0.0f, 1e-6f) << x << "," << y;
    }
  // The edges do light up (the bevel is there at all).
  float total = 0;
  for (std::size_t i = 0; i < m.highlight.values.size(); ++i) total += m.highlight.values[i] + m.shadow.values[i];
  EXPECT_GT(total, 1.0f);
}

// Columns with any highlight or shadow above `eps`, on the rows 10..29 of a 60-wide map.
std::vector<int> lit_columns(const BevelMaps& m, float eps) {
  std::vector<int> cols;
  for (int x = 0; x < int(m.highlight.width); ++x) {
    bool any = false;
    for (int y = 10; y < 30; ++y) any = any || at(m.highlight, x, y) > eps || at(m.shadow, x, y) > eps;
    if (any) cols.push_back(x);
  }
  return cols;
}

TEST(EffectStrengthBevel, EmbossSizeSevenSmoothsWithWidthFour) {
  // Covered columns 4..23. Width 4 blurs 4 columns each way, the gradient reaches one more:
  // columns 19..28 around the right edge and 0..8 around the left one (the map ends there).
  // Width 7 would reach 6 + 1 columns.
  const Map shape = make_map(60, 40, [](int x, int) { return x >= 4 && x < 24 ? 1.0f : 0.0f; });
  for (BevelStyle style : {BevelStyle::Emboss, BevelStyle::PillowEmboss}) {
    const BevelMaps m = bevel_maps(shape, plain_bevel(style, BevelTechnique::Smooth, 7.0f, 0.0f, 30.0f),
                                   0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
    std::vector<int> expect;
    for (int x = 0; x <= 8; ++x) expect.push_back(x);
    for (int x = 19; x <= 28; ++x) expect.push_back(x);
    EXPECT_EQ(lit_columns(m, 1e-4f), expect);
  }
  const BevelMaps inner = bevel_maps(shape, plain_bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 7.0f, 0.0f, 30.0f),
                                     0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
  // Inner bevel of size 7 smooths with the full 7 (6 taps each way), inside the shape only.
  std::vector<int> expect;
  for (int x = 4; x <= 23; ++x)
    if (x <= 4 + 6 || x >= 23 - 6) expect.push_back(x);
  EXPECT_EQ(lit_columns(inner, 1e-4f), expect);
}

TEST(EffectStrengthBevel, PillowEmbossReversesTheOutsideSlope) {
  const Map shape = make_map(40, 20, [](int x, int) { return x >= 10 && x < 30 ? 1.0f : 0.0f; });
  const BevelMaps e = bevel_maps(shape, plain_bevel(BevelStyle::Emboss, BevelTechnique::Smooth, 6.0f, 180.0f, 30.0f),
                                 0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
  const BevelMaps p = bevel_maps(shape, plain_bevel(BevelStyle::PillowEmboss, BevelTechnique::Smooth, 6.0f, 180.0f, 30.0f),
                                 0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
  // Inside the shape both agree; just outside the left edge (light from the left) emboss
  // lights the rising slope, the pillow shades it.
  for (int x = 10; x < 30; ++x) EXPECT_EQ(at(e.highlight, x, 10), at(p.highlight, x, 10));
  EXPECT_GT(at(e.highlight, 8, 10), 0.01f);
  EXPECT_EQ(at(e.shadow, 8, 10), 0.0f);
  EXPECT_GT(at(p.shadow, 8, 10), 0.01f);
  EXPECT_EQ(at(p.highlight, 8, 10), 0.0f);
}

TEST(EffectStrengthBevel, ChiselHardInnerBevelHasStraightSlopes) {
  // No partial coverage, so the chisel distances are the exact ones: column 10 + j inside
  // the left edge has height (j + 0.5) / 5, a straight slope of 1/5 per pixel. With depth 1
  // the scaled slope is exactly 1, lit from the left (180 degrees).
  const Map shape = make_map(50, 20, [](int x, int) { return x >= 10 && x < 40 ? 1.0f : 0.0f; });
  const BevelMaps m = bevel_maps(shape, plain_bevel(BevelStyle::InnerBevel, BevelTechnique::ChiselHard, 5.0f, 180.0f, 30.0f),
                                 0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
  const double rise = lit_oracle(0.2, 0.0, 5.0, 180.0, 30.0);   // left slope faces the light
  const double fall = lit_oracle(-0.2, 0.0, 5.0, 180.0, 30.0);  // right slope turned away
  ASSERT_GT(rise, 0.0);
  ASSERT_LT(fall, 0.0);
  // Rows 1..18: the map's top and bottom rows see the zero heights beyond the map.
  for (int y = 1; y < 19; ++y) {
    for (int x = 11; x <= 13; ++x) {
      EXPECT_NEAR(at(m.highlight, x, y), std::min(rise / 0.5, 1.0), 1e-5) << x;
      EXPECT_EQ(at(m.shadow, x, y), 0.0f);
      EXPECT_NEAR(at(m.shadow, 49 - x, y), std::min(-fall / 0.5, 1.0), 1e-5) << 49 - x;
      EXPECT_EQ(at(m.highlight, 49 - x, y), 0.0f);
    }
    for (int x = 16; x < 34; ++x) {
      EXPECT_EQ(at(m.highlight, x, y), 0.0f);
      EXPECT_EQ(at(m.shadow, x, y), 0.0f);
    }
    for (int x : {0, 5, 9, 40, 45}) {
      EXPECT_EQ(at(m.highlight, x, y), 0.0f);
      EXPECT_EQ(at(m.shadow, x, y), 0.0f);
    }
  }
}

TEST(EffectStrengthBevel, OuterBevelLeavesFullyCoveredPixelsAlone) {
  const Map shape = make_map(40, 40, [](int x, int y) {
    const float dx = x - 19.5f, dy = y - 19.5f;
    return std::clamp(10.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
  });
  for (BevelTechnique t : {BevelTechnique::Smooth, BevelTechnique::ChiselHard, BevelTechnique::ChiselSoft}) {
    const BevelMaps m = bevel_maps(shape, plain_bevel(BevelStyle::OuterBevel, t, 5.0f, 120.0f, 30.0f), 0, 0, 0, 0,
                                   no_patterns(), 0.0f, 0.0f);
    float outside = 0;
    for (std::size_t i = 0; i < shape.values.size(); ++i) {
      ASSERT_TRUE(std::isfinite(m.highlight.values[i]) && std::isfinite(m.shadow.values[i]));
      if (shape.values[i] >= 254.5f / 255.0f) {
        EXPECT_EQ(m.highlight.values[i], 0.0f);
        EXPECT_EQ(m.shadow.values[i], 0.0f);
      } else {
        outside += m.highlight.values[i] + m.shadow.values[i];
      }
    }
    EXPECT_GT(outside, 1.0f) << int(t);
    // Far corners lie beyond the relief.
    EXPECT_EQ(at(m.highlight, 0, 0), 0.0f);
    EXPECT_EQ(at(m.shadow, 39, 39), 0.0f);
  }
}

TEST(EffectStrengthBevel, ProfileContourReshapesTheHeight) {
  const Map shape = make_map(30, 10, [](int x, int) { return x >= 5 && x < 25 ? 1.0f : 0.0f; });
  Bevel b = plain_bevel(BevelStyle::InnerBevel, BevelTechnique::ChiselHard, 6.0f, 180.0f, 30.0f);
  const BevelMaps plain = bevel_maps(shape, b, 0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
  b.contour = BevelContour{};  // Linear profile: the identity table
  const BevelMaps linear = bevel_maps(shape, b, 0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
  for (std::size_t i = 0; i < plain.highlight.values.size(); ++i) {
    EXPECT_NEAR(linear.highlight.values[i], plain.highlight.values[i], 1e-4f);
    EXPECT_NEAR(linear.shadow.values[i], plain.shadow.values[i], 1e-4f);
  }
  // A flat profile (output 0.5 everywhere) levels the relief: nothing is lit.
  Contour::Custom flat{"flat", {{0.0f, 0.5f}, {1.0f, 0.5f}}, {}};
  b.contour = BevelContour{Contour(flat), 0.5f, false};
  const BevelMaps level = bevel_maps(shape, b, 0, 0, 0, 0, no_patterns(), 0.0f, 0.0f);
  // Inside the shape, away from the top and bottom rows (heights beyond the map count 0).
  for (int x = 5; x < 25; ++x)
    for (int y = 1; y < 9; ++y) {
      EXPECT_NEAR(at(level.highlight, x, y), 0.0f, 1e-5f) << x;
      EXPECT_NEAR(at(level.shadow, x, y), 0.0f, 1e-5f) << x;
    }
}

pattern::Pattern stripes() {
  // Vertical stripes 3 pixels wide: black, grey, white, with varying alpha.
  Surface s = brevanto::test::surface_of(brevanto::test::rgba_format(), Rect{0, 0, 9, 4}, [](std::int32_t x, std::int32_t y) {
    const float v = float(x / 3) * 0.5f;
    return Px{v, v, v, 1.0f - 0.1f * float(y)};
  });
  return pattern::Pattern::create("stripes", std::move(s), 9, 4);
}

TEST(EffectStrengthBevel, TextureScaleZeroSamplesAtScaleOne) {
  const PreparedPatterns patterns{{stripes()}, kPatternBudget, ColorMode::Rgb};
  const Map shape = make_map(32, 24, [](int x, int y) { return x >= 4 && x < 28 && y >= 4 && y < 20 ? 1.0f : 0.0f; });
  Bevel b = plain_bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 3.0f, 120.0f, 30.0f);
  const BevelMaps without = bevel_maps(shape, b, 5, 7, 2.0, 3.0, patterns, 0.0f, 0.0f);
  BevelTexture tex;
  tex.name = "stripes";
  tex.scale = 1.0f;
  tex.depth = 1.0f;
  b.texture = tex;
  const BevelMaps one = bevel_maps(shape, b, 5, 7, 2.0, 3.0, patterns, 0.0f, 0.0f);
  EXPECT_NE(one.highlight, without.highlight);
  for (float scale : {0.0f, -2.0f, 0.001f, kNaN, kInf}) {
    b.texture->scale = scale;
    const BevelMaps m = bevel_maps(shape, b, 5, 7, 2.0, 3.0, patterns, 0.0f, 0.0f);
    EXPECT_EQ(m.highlight, one.highlight) << scale;
    EXPECT_EQ(m.shadow, one.shadow) << scale;
  }
  b.texture->scale = 2.0f;
  EXPECT_NE(bevel_maps(shape, b, 5, 7, 2.0, 3.0, patterns, 0.0f, 0.0f).highlight, one.highlight);
  // A pattern the render does not have is skipped.
  b.texture->scale = 1.0f;
  b.texture->name = "missing";
  const BevelMaps missing = bevel_maps(shape, b, 5, 7, 2.0, 3.0, patterns, 0.0f, 0.0f);
  EXPECT_EQ(missing.highlight, without.highlight);
  EXPECT_EQ(missing.shadow, without.shadow);
}

TEST(EffectStrengthBevel, TexturePlacementFollowsOriginAndPhase) {
  const PreparedPatterns patterns{{stripes()}, kPatternBudget, ColorMode::Rgb};
  const Map shape = make_map(32, 24, [](int x, int y) { return x >= 4 && x < 28 && y >= 4 && y < 20 ? 1.0f : 0.0f; });
  Bevel b = plain_bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 3.0f, 0.0f, 30.0f);
  BevelTexture tex;
  tex.name = "stripes";
  tex.link = true;
  b.texture = tex;
  // Linked to origin (4, 1) equals unlinked with the phase (4, 1).
  const BevelMaps linked = bevel_maps(shape, b, 0, 0, 4.0, 1.0, patterns, 0.0f, 0.0f);
  b.texture->link = false;
  b.texture->phase = {4.0f, 1.0f};
  const BevelMaps phased = bevel_maps(shape, b, 0, 0, 99.0, 99.0, patterns, 0.0f, 0.0f);
  EXPECT_EQ(linked.highlight, phased.highlight);
  EXPECT_EQ(linked.shadow, phased.shadow);
  // The texture is fixed to document pixels: an area one pattern period (9 columns) to the
  // right with the same shape gives the same maps.
  b.texture->phase = {0.0f, 0.0f};
  const BevelMaps a = bevel_maps(shape, b, 0, 0, 0, 0, patterns, 0.0f, 0.0f);
  const BevelMaps c = bevel_maps(shape, b, 9, 4, 0, 0, patterns, 0.0f, 0.0f);
  for (std::size_t i = 0; i < a.highlight.values.size(); ++i)
    EXPECT_NEAR(a.highlight.values[i], c.highlight.values[i], 1e-5f) << i;
  // Inverting turns the texture's relief over: its height change flips sign.
  b.texture->invert = true;
  const BevelMaps inv = bevel_maps(shape, b, 0, 0, 0, 0, patterns, 0.0f, 0.0f);
  EXPECT_NE(inv.highlight, a.highlight);
}

// ---- degenerate input ----------------------------------------------------------------------

TEST(EffectStrengthDegenerate, EmptyAndMalformedShapesGiveEmptyMaps) {
  Map malformed;
  malformed.values = {1.0f, 0.5f};
  malformed.width = 5;
  malformed.height = 5;
  Glow g;
  g.size = 3;
  g.noise = 0.5f;
  Satin sat;
  sat.size = 3;
  sat.distance = 2;
  for (const Map& shape : {Map{}, Map::zeros(0, 7), malformed}) {
    EXPECT_TRUE(shadow_map(shape, plain_shadow(0, 3, 5, 0.5f), true, 0, 0, 0).values.empty());
    EXPECT_TRUE(glow_map(shape, g, false, 0, 0).values.empty());
    g.technique = GlowTechnique::Precise;
    EXPECT_TRUE(glow_map(shape, g, true, 0, 0).values.empty());
    EXPECT_TRUE(satin_map(shape, sat).values.empty());
    for (BevelStyle st : {BevelStyle::InnerBevel, BevelStyle::OuterBevel, BevelStyle::Emboss})
      for (BevelTechnique t : {BevelTechnique::Smooth, BevelTechnique::ChiselSoft}) {
        const BevelMaps m = bevel_maps(shape, plain_bevel(st, t, 4, 0, 30), 0, 0, 0, 0, no_patterns(), 0, 0);
        EXPECT_TRUE(m.highlight.values.empty());
        EXPECT_TRUE(m.shadow.values.empty());
      }
  }
}

TEST(EffectStrengthDegenerate, NonFiniteSettingsGiveFiniteStrengths) {
  const Map shape = make_map(16, 12, [](int x, int y) {
    const float dx = x - 7.5f, dy = y - 5.5f;
    return std::clamp(4.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
  });
  auto finite01 = [](const Map& m, const std::string& what) {
    for (float v : m.values) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << what << " value " << v;
  };
  for (float bad : {kNaN, kInf, -kInf}) {
    const std::string tag = std::to_string(bad);
    Shadow s = plain_shadow(bad, bad, bad, bad);
    s.noise = bad;
    finite01(shadow_map(shape, s, false, 0, 0, bad), "drop " + tag);
    finite01(shadow_map(shape, s, true, 0, 0, bad), "inner " + tag);
    for (GlowTechnique t : {GlowTechnique::Softer, GlowTechnique::Precise})
      for (bool inner : {false, true}) {
        Glow g;
        g.technique = t;
        g.size = bad;
        g.spread = bad;
        g.range = bad;
        g.noise = bad;
        finite01(glow_map(shape, g, inner, 0, 0), "glow " + tag);
      }
    Satin sat;
    sat.angle = bad;
    sat.distance = bad;
    sat.size = bad;
    finite01(satin_map(shape, sat), "satin " + tag);
    for (BevelTechnique t : {BevelTechnique::Smooth, BevelTechnique::ChiselHard})
      for (BevelStyle st : {BevelStyle::InnerBevel, BevelStyle::OuterBevel, BevelStyle::PillowEmboss}) {
        Bevel b = plain_bevel(st, t, bad, bad, bad);
        b.depth = bad;
        b.soften = bad;
        const BevelMaps m = bevel_maps(shape, b, 0, 0, 0, 0, no_patterns(), bad, bad);
        finite01(m.highlight, "bevel hi " + tag);
        finite01(m.shadow, "bevel sh " + tag);
      }
  }
}

}  // namespace
}  // namespace brevanto::effects
