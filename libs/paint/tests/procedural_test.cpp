// The procedural tips and textures against a second, independent evaluation of their
// formulas written here in double precision, pixel by pixel, straight from the
// definitions (the hash is the one checked in procedural_hash_test.cpp). The generators
// work in single precision, so the two may differ by a few sample steps; a formula
// transcribed wrongly differs by far more.
#include "paint/procedural/procedural.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/cache_registry.hpp"

namespace brevanto::paint::procedural {
namespace {

using brush::PatternStyle;
using tile::GrayTile;
using tile::PatternImage;

// G is odd, so multiplying by it modulo 2^64 is reversible: two different sums of seed and offset
// cannot collapse into the same key.
constexpr std::uint64_t G = 0xa24baed4963ee407ull;
constexpr double PI = 3.14159265358979323846;

// The float result widens to double exactly, so the hash itself adds no difference between
// reference and generator; any gap comes from the arithmetic done after it.
double H(std::uint64_t key, std::uint64_t n) {
  return unit_hash(key, n);
}
// Packs two indices into one hash input, p in the upper 32 bits and q in the lower. L(7, 9) is (7
// << 32) + 9. Pairs stay distinct as long as both are non-negative and below 2^32.
std::uint64_t L(std::uint64_t p, std::uint64_t q) {
  return p * 4294967296ull + q;
}
// The 64-bit offset widens the seed before the addition, so a large seed does not wrap at 2^32;
// the product then wraps modulo 2^64. Each generator adds its own offset, which keeps equal seeds
// from giving related tips the same hash values.
std::uint64_t K(std::uint32_t seed, std::uint64_t a) {
  return (seed + a) * G;
}
// Smoothstep: 0 at 0, 1/2 at 1/2, 1 at 1, with zero slope at both ends, so interpolated noise has
// no crease where lattice cells meet.
double s(double t) {
  return t * t * (3 - 2 * t);
}
double frac(double t) {
  return t - std::floor(t);
}
double clamp(double v, double lo, double hi) {
  return std::min(std::max(v, lo), hi);
}

// Value noise that repeats after P cells in both directions. The hashes at the four lattice
// corners around (u, v) are blended first along u, then along v, so the result stays within the
// range of the hash.
double N(std::uint64_t key, std::int64_t P, double u, double v) {
  const auto ix = static_cast<std::int64_t>(std::floor(u));
  const auto iy = static_cast<std::int64_t>(std::floor(v));
  // In C++ the remainder of a negative number is not positive, hence the second wrap: with P = 8,
  // index -1 gives -1, then 7, then 7. Index 8 becomes 0, which joins the last cell to the first.
  auto md = [&](std::int64_t i) { return static_cast<std::uint64_t>(((i % P) + P) % P); };
  const auto a = md(ix), a1 = md(ix + 1), b = md(iy), b1 = md(iy + 1);
  // The fractions come from the unwrapped cell indices. Using the wrapped ones would give offsets
  // far outside 0 to 1 once u or v passes the period.
  const double fu = s(u - ix), fv = s(v - iy);
  const double top = H(key, L(a, b)) + fu * (H(key, L(a1, b)) - H(key, L(a, b)));
  const double bottom = H(key, L(a, b1)) + fu * (H(key, L(a1, b1)) - H(key, L(a, b1)));
  return top + fv * (bottom - top);
}

// A tip's reference: f(k, j, x, y, X, Y, c) for every pixel of a size × size square.
using TipFormula =
    std::function<double(int k, int j, double x, double y, double X, double Y, double c)>;

// Evaluates row by row, the order in which expect_tile_near walks the tile's samples. Positions
// are pixel centres relative to the tile's centre: X and Y in pixels, x and y divided by half the
// side.
std::vector<double> reference_tip(std::uint32_t size, const TipFormula& f) {
  std::vector<double> out;
  const double c = size / 2.0;
  for (std::uint32_t j = 0; j < size; ++j)
    for (std::uint32_t k = 0; k < size; ++k) {
      // For size 64 the first column has X = -31.5 and no pixel lies on the centre; for size 33
      // column 16 has X = 0 exactly.
      const double X = k + 0.5 - c, Y = j + 0.5 - c;
      out.push_back(f(static_cast<int>(k), static_cast<int>(j), X / c, Y / c, X, Y, c));
    }
  return out;
}

// Every sample within `steps` sample steps of the reference value.
void expect_tile_near(const GrayTile& t, std::uint32_t size, const std::vector<double>& ref,
                      double steps = 6) {
  // These are assertions rather than expectations because the loop below indexes both arrays
  // together. A failure leaves this helper only, so the caller still goes on to its next case.
  ASSERT_EQ(t.width, size);
  ASSERT_EQ(t.height, size);
  ASSERT_EQ(t.data.size(), ref.size());
  int bad = 0;
  double peak = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    // The reference is scaled to 16 bits but not rounded; the extra 0.5 in the comparison allows
    // for the rounding of the stored sample. Six steps are about 0.00009 of full scale.
    const double want = clamp(ref[i], 0, 1) * 65535;
    peak = std::max(peak, want);
    if (std::fabs(t.data[i] - want) > steps + 0.5) {
      // Counts each bad pixel but prints the first five, so a wrong formula does not flood the
      // log.
      if (++bad <= 5)
        ADD_FAILURE() << "pixel (" << i % size << ", " << i / size << "): " << t.data[i]
                      << ", reference " << want;
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(peak, 0.2 * 65535) << "the reference tile is (nearly) empty; the test tests little";
}

// The tip is an ellipse reaching |y| = 1/1.8, about 0.56. Strength depends on the row alone, which
// draws the bristles as horizontal streaks.
double bristle(std::uint32_t seed, int k, int j, double x, double y) {
  (void)k;
  const double e = (1.8 * y) * (1.8 * y);
  // The cast truncates, so rows 0 and 1 share hash index 0, row 2 has index 1, and rows 3 and 4
  // share index 2: streaks alternate between two rows and one.
  const double b = H(K(seed, 303), static_cast<std::uint64_t>(j / 1.5));
  // Hashes below 0.25 leave a gap, about a quarter of the streaks; the others have strengths from
  // 0.625 up to 1.
  const double g = b >= 0.25 ? 0.5 * b + 0.5 : 0;
  const double r = std::sqrt(e + x * x);
  return r > 1 ? 0 : g * (1 - std::pow(r, 4));
}

// Three keys come from one sum m, with the XOR applied before the multiplication. For seed 4, m is
// 408 and the XORs give 395 and 495. Swapping the two operations would give different keys.
double charcoal(std::uint32_t seed, int k, int j, double x, double y) {
  const std::uint64_t m = seed + 404ull;
  const std::uint64_t Ke = m * G, Ks = (m ^ 0x13) * G, Kg = (m ^ 0x77) * G;
  const double e = (1.6 * y) * (1.6 * y);
  const double t = H(Ke, j) * 0.65 + 0.35;
  const double B = std::sqrt(e + x * x);
  // The outline radius wobbles between 0.85 and 1. Adding 9 puts the noise coordinates between 3
  // and 15, well inside the period of 64, so no repeat shows in the outline.
  const double R = N(Ke, 64, 6 * x + 9, 6 * y + 9) * 0.15 + 0.85;
  if (B > R) return 0;
  // Fades the rim over the last sixth of the half side.
  const double edge = std::min(std::max((R - B) * 6, 0.0), 1.0);
  // Grain cells are 6 pixels wide and 1.5 high, which stretches the texture along the rows.
  const double U = t * (N(Kg, 4096, k / 6.0, j / 1.5) * 0.6 + 0.4);
  const double p = H(Ks, L(k, j));
  // About 15% of the pixels drop to a fifth of their strength, as pits in the grain.
  return (p >= 0.15 ? U : 0.2 * U) * edge;
}

double chalk(std::uint32_t seed, int k, int j, double X, double Y, double c) {
  // The angle is mapped to 0 through 6π, about 18.85, to run along a noise ring of 19 cells.
  // Lattice point 19 wraps to point 0, so at 18.85 the noise is already about 94% of the way to
  // its value at 0, and little of a step remains where atan2 jumps.
  const double a = (std::atan2(Y, X) + PI) * 3;
  const double n = N(K(seed, 101), 19, a, 0.5);
  // The outline lies between 0.8 and 0.95 of the half side, with a fade one eighth wide inside it.
  const double r = std::max(((n * 0.15 + 0.8) - std::sqrt(X * X + Y * Y) / c) * 8, 0.0);
  const double p = H(K(seed, 101), L(k, j));
  // One hash per pixel serves twice: below 0.2 it marks a weak pixel, otherwise it sets a strength
  // from 0.76 up to 1.
  return (p >= 0.2 ? 0.3 * p + 0.7 : 0.2) * std::min(r, 1.0);
}

double star(double x, double y) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  // A horizontal ray that dims and narrows towards its end. The 0.005 keeps the divisor above zero
  // where the taper vanishes; the vertical ray swaps the axes.
  const double hr = std::max((1 - ax) * (1 - std::min(ay / ((1 - ax) * 0.08 + 0.005), 1.0)), 0.0);
  const double vr = std::max((1 - ay) * (1 - std::min(ax / ((1 - ay) * 0.08 + 0.005), 1.0)), 0.0);
  // The round glow ends at radius 0.4. Taking the largest of the three parts, not their sum, keeps
  // the centre from exceeding 1.
  const double g = std::pow(std::max(1 - 2.5 * std::sqrt(x * x + y * y), 0.0), 2);
  return std::min(std::max({hr, vr, g}), 1.0);
}

double rake(std::uint32_t size, std::uint32_t seed, std::uint32_t teeth, int k, int j) {
  // Zero teeth count as one, which also avoids a division by zero below.
  const std::uint32_t t = std::max(teeth, 1u);
  double v = 0;
  for (std::uint32_t i = 0; i < t; ++i) {
    // Teeth sit at the middle of equal shares of the width: with size 64 and 7 teeth the pitch is
    // about 9.14 and the first centre is at 4.57. The radius, 0.22 to 0.40 of the pitch, stays
    // under half of it, and the vertical shift is at most 4% of the size.
    const double px = (i + 0.5) * size / t;
    const double py = size * (H(K(seed, 707), L(i, 0)) - 0.5) * 0.08 + size / 2.0;
    const double r = (H(K(seed, 707), L(i, 1)) * 0.18 + 0.22) * size / t;
    const double d = std::hypot(k + 0.5 - px, j + 0.5 - py);
    // The edge ramps over one pixel, from full at r - 0.5 to nothing at r + 0.5. Overlaps take the
    // maximum, so the 0.9 ceiling holds for the whole tile.
    v = std::max(v, clamp(r + 0.5 - d, 0, 1) * 0.9);
  }
  return v;
}

double spatter(std::uint32_t size, std::uint32_t seed, std::uint32_t drops, int k, int j,
               double c) {
  double v = 0;
  for (std::uint32_t i = 0; i < drops; ++i) {
    const double th = 2 * PI * H(K(seed, 202), L(i, 0));
    // The square root spreads drop centres evenly over the disc's area; without it they would
    // crowd towards the middle.
    const double d = std::sqrt(H(K(seed, 202), L(i, 1))) * 0.38 * size;
    // Squaring the hash favours small drops. The radius stays below 0.12 of the size, and with the
    // centre at most 0.38 away a drop reaches no further than the half side, apart from its
    // half-pixel soft edge.
    const double r = size * (std::pow(H(K(seed, 202), L(i, 2)), 2) * 0.09 + 0.03);
    const double dist =
        std::hypot(k + 0.5 - (c + d * std::cos(th)), j + 0.5 - (c + d * std::sin(th)));
    v = std::max(v, clamp(r + 0.5 - dist, 0, 1));
  }
  return v;
}

double grass(std::uint32_t size, std::uint32_t seed, std::uint32_t blades, int k, int j) {
  double v = 0;
  for (std::uint32_t i = 0; i < blades; ++i) {
    double u[4];
    for (int m = 0; m < 4; ++m) u[m] = H(K(seed, 505), L(i, m));
    const double bx = (u[0] * 0.4 + 0.3) * size, bh = (u[1] * 0.42 + 0.55) * size;
    const double lean = (u[2] - 0.5) * 0.9, w = (u[3] * 0.025 + 0.025) * size;
    // Height is measured from the bottom edge, since row 0 is the top and blades grow upwards.
    const double t = size - (j + 0.5), px = k + 0.5;
    // Skipping pixels above the blade's tip also keeps q at or below 1, so the half-width further
    // down cannot fall below 0.3.
    if (bh < t) continue;
    const double q = t / bh;
    // The sideways offset grows with the square of the height, so a blade leaves the ground
    // upright and bends most near its tip. The tip moves by at most 0.45 of the blade's height.
    const double cx = bx + q * q * bh * lean;
    const double hw = (1 - q) * w + 0.3;
    v = std::max(v, clamp(hw - std::fabs(px - cx), 0, 1));
  }
  return v;
}

double leaf(double x, double y, double c) {
  const double ay = std::fabs(y), m = c * ay;
  // The midrib darkens to 0.55 on the axis and fades out 1.2 pixels away. Measuring in pixels
  // keeps its thickness the same at any tile size.
  const double f = 1 - 0.45 * (1 - std::min(m / 1.2, 1.0));
  const double u = clamp((x + 1) * 0.5, 0, 1);
  // The sine closes the outline at both ends, and the factor falling from 1 to 0.75 shifts the
  // widest part towards negative x.
  const double hw = (1 - 0.25 * u) * 0.42 * std::sin(PI * u);
  const double inside = clamp(c * (hw - ay), 0, 1);
  const double D = 7 * x - 5 * ay;
  // With trunc, a negative D leaves a remainder between -1 and 0, the difference from 0.5 is at
  // least 0.5 and E is 1. Side veins therefore appear only where 7x exceeds 5|y|; floor would draw
  // them elsewhere too.
  const double E = std::min(std::fabs(D - std::trunc(D) - 0.5) * 8, 1.0);
  const double vein = 1 - 0.2 * (1 - E);
  // The stem is solid within 0.9 pixels of the axis: two rows at size 64, whose nearest centres
  // are 0.5 away, but one row at size 51. The maximum below lets it show where the outline is
  // thinner.
  const double stem = (x < -0.75 && m < 0.9) ? 1 : 0;
  return std::min(std::max(vein * f * inside, stem), 1.0);
}

double sponge(std::uint32_t size, std::uint32_t seed, int k, int j, double X, double Y, double c) {
  // The texture is sampled at k / size, without the half pixel that X and Y include, so shifting
  // it to pixel centres would move the holes.
  const double fx = double(k) / size, fy = double(j) / size;
  const double r = std::sqrt(X * X + Y * Y) / c, th = std::atan2(Y, X);
  const double M =
      (N(K(seed, 606), 6, 6 * fx, 6 * fy) + 0.5 * N(K(seed, 8525), 12, 12 * fx, 12 * fy) +
       0.25 * N(K(seed, 16444), 24, 24 * fx, 24 * fy)) /
      1.75;
  // The angle spans 0 through 5π, about 15.7, on a ring of 16 cells, which nearly closes the
  // outline where the angle jumps. The radius varies from 0.78 to 0.98.
  const double w = N(K(seed, 606), 16, 2.5 * (th + PI), 0.5);
  const double R = 0.78 + 0.2 * w;
  // Two ramps multiply: the outline, and the holes where M is 0.42 or less. Full strength needs M
  // of about 0.587.
  return clamp(6 * (R - r), 0, 1) * clamp(6 * (M - 0.42), 0, 1);
}

TEST(ProceduralTips, MatchAnIndependentEvaluation) {
  struct Case {
    std::string name;
    GrayTile tile;
    std::uint32_t size;
    TipFormula f;
  };
  // The built-in presets' calls among them, and odd sizes for the half-pixel centres.
  std::vector<Case> cases;
  for (std::uint32_t seed : {5u, 41u}) {
    // The seed is captured by value because the formula runs after this loop has ended.
    cases.push_back({"bristle " + std::to_string(seed), bristle_tip(64, seed), 64,
                     [=](int k, int j, double x, double y, double, double, double) {
                       return bristle(seed, k, j, x, y);
                     }});
  }
  cases.push_back({"bristle odd", bristle_tip(37, 9), 37,
                   [](int k, int j, double x, double y, double, double, double) {
                     return bristle(9, k, j, x, y);
                   }});
  cases.push_back({"charcoal", charcoal_tip(64, 4), 64,
                   [](int k, int j, double x, double y, double, double, double) {
                     return charcoal(4, k, j, x, y);
                   }});
  for (std::uint32_t seed : {7u, 31u})
    cases.push_back({"chalk " + std::to_string(seed), chalk_tip(64, seed), 64,
                     [=](int k, int j, double, double, double X, double Y, double c) {
                       return chalk(seed, k, j, X, Y, c);
                     }});
  for (std::uint32_t size : {64u, 33u})
    cases.push_back(
        {"star " + std::to_string(size), star_tip(size), size,
         [](int, int, double x, double y, double, double, double) { return star(x, y); }});
  cases.push_back(
      {"rake", rake_tip(64, 3, 7), 64,
       [](int k, int j, double, double, double, double, double) { return rake(64, 3, 7, k, j); }});
  cases.push_back({"spatter", spatter_tip(64, 11, 14), 64,
                   [](int k, int j, double, double, double, double, double c) {
                     return spatter(64, 11, 14, k, j, c);
                   }});
  cases.push_back({"spatter dual", spatter_tip(48, 23, 20), 48,
                   [](int k, int j, double, double, double, double, double c) {
                     return spatter(48, 23, 20, k, j, c);
                   }});
  cases.push_back(
      {"grass", grass_tip(96, 6, 11), 96, [](int k, int j, double, double, double, double, double) {
         return grass(96, 6, 11, k, j);
       }});
  for (std::uint32_t size : {64u, 51u})
    cases.push_back(
        {"leaf " + std::to_string(size), leaf_tip(size), size,
         [](int, int, double x, double y, double, double, double c) { return leaf(x, y, c); }});
  for (std::uint32_t seed : {8u, 19u})
    cases.push_back({"sponge " + std::to_string(seed), sponge_tip(96, seed), 96,
                     [=](int k, int j, double, double, double X, double Y, double c) {
                       return sponge(96, seed, k, j, X, Y, c);
                     }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_tile_near(c.tile, c.size, reference_tip(c.size, c.f));
  }
}

// The texture's reference value at pixel (i, j) of an n × n square.
double reference_pattern(PatternStyle style, std::uint32_t n, std::uint32_t seed, int i, int j) {
  // Pixel centres divided by the side stay between 0 and 1, so O with period P spans exactly P
  // cells and the texture tiles at any side.
  const double tx = (i + 0.5) / n, ty = (j + 0.5) / n;
  const std::uint64_t S = seed * 0x100000001b3ull;
  // The offsets rise in steps of 7919 in the order KA, KB, KD, KC, which is also the order of the
  // octaves below. Exchanging KC and KD would change the noise.
  const std::uint64_t KA = (S + 17) * G, KB = (S + 7936) * G, KC = (S + 23774) * G,
                      KD = (S + 15855) * G, KE = ((S + 17) ^ 85) * G;
  auto O = [&](std::uint64_t key, int P) { return N(key, P, P * tx, P * ty); };
  switch (style) {
    case PatternStyle::Noise:
      // The weights sum to 1.875, so the division brings the result back to the range of a single
      // octave.
      return (O(KA, 8) + 0.5 * O(KB, 16) + 0.25 * O(KD, 32) + 0.125 * O(KC, 64)) / 1.875;
    case PatternStyle::Paper: {
      const double f =
          (O(KA, 16) + 0.5 * O(KB, 32) + 0.25 * O(KD, 64) + 0.125 * O(KC, 128)) / 1.875;
      // The smooth part gains contrast 2.2 around 0.5, then per-pixel grain adds up to 0.175
      // either way; the clamp catches what leaves the range.
      return clamp((H(KE, L(i, j)) - 0.5) * 0.35 + ((f - 0.5) * 2.2 + 0.5), 0, 1);
    }
    case PatternStyle::Canvas: {
      const auto ry = static_cast<long>(std::floor((j + 0.5) / 8));
      const auto cx = static_cast<long>(std::floor((i + 0.5) / 8));
      const double A = std::sin(frac((j + 0.5) / 8) * PI), B = std::sin(frac((i + 0.5) / 8) * PI);
      // Squares of 8 pixels alternate like a chessboard: even ones are shaded across the columns,
      // odd ones down the rows, which gives the over-and-under look of a weave.
      const double thread = (ry + cx) % 2 == 0 ? B : A;
      return clamp(thread * 0.65 + 0.25 + (H(KA, L(i, j)) - 0.5) * 0.15, 0, 1);
    }
    case PatternStyle::Dots: {
      const double a = frac((j + 0.5) / 8) - 0.5, b = frac((i + 0.5) / 8) - 0.5;
      // Distances are in cells of 8 pixels. The edge runs from 0.30 to 0.40 of a cell, 2.4 to 3.2
      // pixels, and the final inversion makes dark dots on a background of 1.
      const double e = clamp((0.35 - std::sqrt(a * a + b * b)) / 0.1 + 0.5, 0, 1);
      return 1 - s(e);
    }
  }
  return -1;
}

TEST(ProceduralPattern, MatchesAnIndependentEvaluation) {
  struct Case {
    PatternStyle style;
    std::uint32_t size, seed;
  };
  // Sides 100 and 37 are not multiples of 8, so canvas cells are cut at the border. At side 8 the
  // finest noise octave advances 8 lattice cells per pixel.
  const Case cases[] = {{PatternStyle::Noise, 128, 1}, {PatternStyle::Paper, 128, 21},
                        {PatternStyle::Paper, 256, 9}, {PatternStyle::Paper, 100, 1},
                        {PatternStyle::Canvas, 64, 2}, {PatternStyle::Canvas, 37, 4},
                        {PatternStyle::Dots, 64, 1},   {PatternStyle::Noise, 8, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.style)) + " " + std::to_string(c.size));
    const PatternImage img = pattern(c.style, c.size, c.seed);
    ASSERT_EQ(img.width, c.size);
    ASSERT_EQ(img.height, c.size);
    ASSERT_EQ(img.values.size(), std::size_t{c.size} * c.size);
    double worst = 0;
    for (std::uint32_t j = 0; j < c.size; ++j)
      for (std::uint32_t i = 0; i < c.size; ++i)
        worst = std::max(worst, std::fabs(img.values[j * c.size + i] -
                                          reference_pattern(c.style, c.size, c.seed, i, j)));
    // Pattern values are floats without 16-bit rounding, so the bound can be tighter than for the
    // tips.
    EXPECT_LT(worst, 2e-5);
  }
}

// Patterns asked for again (the recent ones are kept) and after more others than are kept
// equal the independent evaluation every time, as the first answer did.
TEST(ProceduralPattern, RepeatedRequestsEqualTheIndependentEvaluation) {
  const PatternStyle styles[] = {PatternStyle::Noise, PatternStyle::Paper, PatternStyle::Canvas};
  // The seeds make 12 distinct requests per round, more than the 8 kept, so a later round finds
  // its first request for a triple already displaced.
  for (int round = 0; round < 3; ++round)
    for (std::uint32_t k = 0; k < 12; ++k) {
      const PatternStyle style = styles[k % 3];
      const std::uint32_t n = 16 + 8 * (k % 4), seed = 100 + k;
      SCOPED_TRACE(std::to_string(round) + " " + std::to_string(k));
      const PatternImage img = pattern(style, n, seed);
      ASSERT_EQ(img.values.size(), std::size_t{n} * n);
      double worst = 0;
      for (std::uint32_t j = 0; j < n; j += 3)
        for (std::uint32_t i = 0; i < n; i += 3)
          worst = std::max(worst, std::fabs(img.values[j * n + i] - reference_pattern(style, n, seed, i, j)));
      EXPECT_LT(worst, 2e-5);
      // The same triple again at once, from what was kept.
      EXPECT_EQ(pattern(style, n, seed), img);
    }
}

// The kept patterns are one cache of the registry: the 8 used last, each counted for its
// samples, a side above 512 never kept, and nothing left once every cache is purged; a
// pattern asked for after the purge is made again as it was.
TEST(ProceduralPattern, KeptPatternsAreOneCacheOfTheRegistry) {
  const auto usage = []() -> std::optional<caches::Usage> {
    for (const caches::Usage& u : caches::report())
      if (u.name == "procedural patterns") return u;
    return std::nullopt;
  };
  // Taken before the purge, so the comparison at the end sets two separate computations side by
  // side.
  const PatternImage first = pattern(PatternStyle::Paper, 64, 500);
  (void)caches::purge_all();
  ASSERT_TRUE(usage());
  EXPECT_EQ(usage()->entries, 0u);
  // Ten requests leave eight entries. The byte count, 8 × 64 × 64 × 4 = 131072, also shows that
  // the side of 600 neither entered nor displaced anything.
  for (std::uint32_t k = 0; k < 10; ++k) (void)pattern(PatternStyle::Noise, 64, 500 + k);
  (void)pattern(PatternStyle::Canvas, 600, 1);
  EXPECT_EQ(usage()->entries, 8u);
  EXPECT_EQ(usage()->bytes, 8u * 64 * 64 * sizeof(float));
  (void)caches::purge_all();
  EXPECT_EQ(usage()->entries, 0u);
  EXPECT_EQ(usage()->bytes, 0u);
  EXPECT_EQ(pattern(PatternStyle::Paper, 64, 500), first);
  EXPECT_EQ(usage()->entries, 1u);
}

TEST(ProceduralPattern, SizeIsClampedTo8Through1024) {
  EXPECT_EQ(pattern(PatternStyle::Noise, 4, 1).width, 8u);
  EXPECT_EQ(pattern(PatternStyle::Dots, 0, 1).height, 8u);
  const PatternImage big = pattern(PatternStyle::Paper, 5000, 1);
  EXPECT_EQ(big.width, 1024u);
  EXPECT_EQ(big.height, 1024u);
  EXPECT_EQ(big.values.size(), 1024u * 1024u);
}

// The seam between the last column and the first (and the last row and the first) is no
// larger a step than the steps inside the noise: the lattice has whole cells across.
TEST(ProceduralPattern, NoiseRepeatsSeamlessly) {
  const std::uint32_t n = 128;
  const PatternImage img = pattern(PatternStyle::Noise, n, 3);
  auto at = [&](std::uint32_t i, std::uint32_t j) { return img.values[j * n + i]; };
  double inner = 0, seam_x = 0, seam_y = 0;
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      inner = std::max<double>(inner, std::fabs(at(i + 1, j) - at(i, j)));
      // Swapping the arguments covers vertical steps in the same loop, so both seams are judged
      // against steps in both directions.
      inner = std::max<double>(inner, std::fabs(at(j, i + 1) - at(j, i)));
    }
  for (std::uint32_t j = 0; j < n; ++j) {
    seam_x = std::max<double>(seam_x, std::fabs(at(0, j) - at(n - 1, j)));
    seam_y = std::max<double>(seam_y, std::fabs(at(j, 0) - at(j, n - 1)));
  }
  // A flat image would pass both seam checks with zeros; this rules it out.
  EXPECT_GT(inner, 0.0);
  EXPECT_LE(seam_x, inner);
  EXPECT_LE(seam_y, inner);
}

TEST(ProceduralPattern, SeedsChangeEveryStyleButDots) {
  for (PatternStyle st : {PatternStyle::Noise, PatternStyle::Canvas, PatternStyle::Paper}) {
    EXPECT_EQ(pattern(st, 64, 5), pattern(st, 64, 5));
    EXPECT_NE(pattern(st, 64, 5), pattern(st, 64, 6));
  }
  EXPECT_EQ(pattern(PatternStyle::Dots, 64, 5), pattern(PatternStyle::Dots, 64, 6));
  for (float v : pattern(PatternStyle::Dots, 64, 1).values) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(ProceduralTips, SameArgumentsSameTileOtherSeedOtherTile) {
  using Gen = std::function<GrayTile(std::uint32_t seed)>;
  // Wrapping the calls to take a seed alone holds the size and counts fixed, so a difference can
  // come only from the seed.
  const Gen gens[] = {
      [](std::uint32_t s) { return bristle_tip(64, s); },
      [](std::uint32_t s) { return charcoal_tip(64, s); },
      [](std::uint32_t s) { return chalk_tip(64, s); },
      [](std::uint32_t s) { return rake_tip(64, s, 7); },
      [](std::uint32_t s) { return spatter_tip(64, s, 14); },
      [](std::uint32_t s) { return grass_tip(96, s, 11); },
      [](std::uint32_t s) { return sponge_tip(96, s); },
  };
  for (std::size_t g = 0; g < std::size(gens); ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(gens[g](5), gens[g](5));
    EXPECT_NE(gens[g](5), gens[g](6));
  }
  EXPECT_EQ(star_tip(64), star_tip(64));
  EXPECT_EQ(leaf_tip(64), leaf_tip(64));
}

TEST(ProceduralTips, EdgeCases) {
  const GrayTile empty{0, 0, {}};
  EXPECT_EQ(bristle_tip(0, 1), empty);
  EXPECT_EQ(leaf_tip(0), empty);
  // Unlike a tip, which is empty at size 0, a pattern is raised to side 8 and has 64 values.
  EXPECT_EQ(pattern(PatternStyle::Noise, 0, 0).values.size(), 64u);

  auto all_zero = [](const GrayTile& t) {
    return std::all_of(t.data.begin(), t.data.end(), [](std::uint16_t s) { return s == 0; });
  };
  EXPECT_TRUE(all_zero(spatter_tip(64, 11, 0)));
  EXPECT_TRUE(all_zero(grass_tip(64, 6, 0)));
  EXPECT_EQ(spatter_tip(64, 11, 0).data.size(), 64u * 64u);
  EXPECT_EQ(rake_tip(64, 3, 0), rake_tip(64, 3, 1));

  const GrayTile rake = rake_tip(64, 3, 7);
  // 0.9 × 65535 is 58981.5, hence the upper bound. The lower one needs a pixel at full coverage,
  // which exists because the smallest tooth radius here is about 2 pixels.
  EXPECT_LE(*std::max_element(rake.data.begin(), rake.data.end()), 58982);
  EXPECT_GE(*std::max_element(rake.data.begin(), rake.data.end()), 58900);

  // Odd side: the centre pixel is exactly 1; corners 0 at any side.
  const GrayTile odd = star_tip(33);
  EXPECT_EQ(odd.data[16 * 33 + 16], 65535);
  const GrayTile even = star_tip(64);
  for (const GrayTile* t : {&odd, &even}) {
    const std::uint32_t n = t->width;
    EXPECT_EQ(t->data[0], 0);
    EXPECT_EQ(t->data[n - 1], 0);
    EXPECT_EQ(t->data[(n - 1) * n], 0);
    EXPECT_EQ(t->data[n * n - 1], 0);
  }
  // The four centre pixels of an even side are the brightest.
  const std::uint16_t centre = even.data[31 * 64 + 31];
  EXPECT_EQ(*std::max_element(even.data.begin(), even.data.end()), centre);
  EXPECT_EQ(even.data[31 * 64 + 32], centre);
  EXPECT_EQ(even.data[32 * 64 + 31], centre);
  EXPECT_EQ(even.data[32 * 64 + 32], centre);
}

}  // namespace
}  // namespace brevanto::paint::procedural

namespace brevanto::paint::procedural {
namespace {

// Folds in one byte at a time, XOR before multiplication, wrapping modulo 2^64. The start value
// and multiplier are part of the digests pinned below; changing either invalidates them all.
std::uint64_t fnv1a(const void* p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// The same tiles on every run and build: digests of the samples (little-endian bytes) of
// generator calls the built-in presets make, pinned when they were first computed (and
// found equal between an -O0 build of a plain per-pixel version and the tabled, banded
// one). Only generators without sin, cos or atan2 are pinned, as those may differ in the
// last bit between maths libraries; the evaluation above checks the others.
TEST(ProceduralTips, StableAcrossRuns) {
  struct Case {
    const char* name;
    GrayTile tile;
    std::uint64_t digest;
  };
  const Case tips[] = {
      {"bristle 64 5", bristle_tip(64, 5), 0x83b3acc886a56963ull},
      {"bristle 64 41", bristle_tip(64, 41), 0xd5b3cd35b0e0d57bull},
      {"charcoal 64 4", charcoal_tip(64, 4), 0x7530a3dbd87a67cbull},
      {"star 64", star_tip(64), 0xc4d818432c91a663ull},
      {"rake 64 3 7", rake_tip(64, 3, 7), 0xb861148184455499ull},
      {"grass 96 6 11", grass_tip(96, 6, 11), 0x82f92f163ee6a102ull},
  };
  // The length is in bytes, two per sample. A digest has no tolerance, so a change of one step in
  // one sample fails here even if the reference comparison accepts it.
  for (const Case& c : tips)
    EXPECT_EQ(fnv1a(c.tile.data.data(), c.tile.data.size() * 2), c.digest) << c.name;
  struct PatternCase {
    const char* name;
    PatternImage image;
    std::uint64_t digest;
  };
  const PatternCase patterns[] = {
      {"noise 128 1", pattern(PatternStyle::Noise, 128, 1), 0x721ec4dec6442ff3ull},
      {"paper 128 21", pattern(PatternStyle::Paper, 128, 21), 0xd57a3c8cfd6261bbull},
      {"dots 64 1", pattern(PatternStyle::Dots, 64, 1), 0x40cd78e5e6397383ull},
  };
  for (const PatternCase& c : patterns)
    EXPECT_EQ(fnv1a(c.image.values.data(), c.image.values.size() * 4), c.digest) << c.name;
}

}  // namespace
}  // namespace brevanto::paint::procedural
