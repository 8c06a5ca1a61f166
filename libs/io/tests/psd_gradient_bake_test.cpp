// Gradient baking: the behaviour's edge cases, then a numpy transcription of the rule (sRGB
// transfer curves and the published Oklab matrices, all in float32) as an independent
// oracle for the 97 stops of each blending space at several smoothnesses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "io/psd/descriptors/gradient_bake.hpp"

namespace brevanto {
namespace psd_gradient_bake_test {

namespace gb = io::gradient_bake;

// Pins down gb::bake, which either hands a stop list back untouched or replaces it with 97 evenly
// spaced samples at t = j/96. The first two tests draw the line between those outcomes, and the
// third works single samples out by hand: ends, midpoints, steps, alpha and colour mode. The last
// sends one set of stops through both bake and the Python script, passing the input as
// command-line text and reading one printed line per sample. The script's formulas also explain
// the numbers that the hand-worked checks expect.
Color rgb(float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; }
Color lab(float l, float a, float b) { return Color{ColorMode::Lab, {l, a, b, 0.0f}, 1.0f}; }
// Takes the stops by value so that the tests can pass constants and braced lists. The test for
// unbaked lists calls gb::bake directly instead, because it compares buffer addresses.
ColorStops bk(ColorStops stops, const std::vector<float>& mids, std::uint8_t space, float smooth) {
  return gb::bake(std::move(stops), mids, space, smooth);
}

TEST(GradientBake, WhatIsNotBakedComesBackAsTheSameList) {
  struct Case {
    const char* what;
    ColorStops stops;
    // One entry per segment, in order of location. A segment without an entry uses 0.5.
    std::vector<float> mids;
    // 0 blends the stored components, 1 blends in Oklab and 2 in linear light.
    std::uint8_t space;
    // 0 is the straight blend between two stops, 1 the cubic Hermite curve, and values between mix
    // the two.
    float smooth;
  };
  // The midpoints 0.5005 and 0.4996 still count as 0.5, while 0.502 in the next test does not, so
  // the tolerance lies between 0.0005 and 0.002. A single stop comes back whatever the other
  // arguments ask for, as there is no segment to shape.
  const std::vector<Case> cases = {
      {"plain two stops", {{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, {0.5f}, 0, 0},
      {"reverse order", {{1, rgb(1, 1, 1)}, {0, rgb(0, 0, 0)}}, {}, 0, 0},
      {"one stop, shaped midpoint, linear space", {{0.3f, rgb(1, 0, 0)}}, {0.1f}, 2, 0.5f},
      {"no stops", {}, {0.1f}, 1, 1},
      {"midpoints 0.5005", {{0, rgb(0, 0, 0)}, {0.5f, rgb(1, 0, 0)}, {1, rgb(1, 1, 1)}}, {0.5005f, 0.4996f}, 0, 0},
      {"a Lab and an RGB stop", {{0, lab(0.5f, 0.5f, 0.5f)}, {1, rgb(1, 1, 1)}}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColorStops in = c.stops;
    // Taken before the move: a moved vector keeps its buffer, so an equal address afterwards shows
    // that the list was passed through.
    const auto* data = in.data();
    const ColorStops out = gb::bake(std::move(in), c.mids, c.space, c.smooth);
    EXPECT_EQ(out, c.stops);
    // data() of an empty vector has no meaningful address to compare.
    if (!c.stops.empty()) {
      EXPECT_EQ(out.data(), data);  // the same list, not a copy
    }
  }
}

TEST(GradientBake, WhatIsBaked) {
  // Listed from the high location to the low one, so a bake that skipped sorting would start from
  // white and fail the check of the first sample.
  const ColorStops two{{1, rgb(1, 1, 1)}, {0, rgb(0, 0, 0)}};
  struct Case {
    const char* what;
    ColorStops stops;
    std::vector<float> mids;
    std::uint8_t space;
    float smooth;
  };
  // Here one departure from the defaults is enough to cause a bake. Ordered comparisons with NaN
  // are false, so the two NaN cases pin that NaN counts as a departure. Two Lab stops are baked
  // even with every setting at its default.
  const std::vector<Case> cases = {
      {"smoothness 0.5, reversed input", two, {}, 0, 0.5f},
      {"NaN smoothness", two, {}, 0, NAN},
      {"midpoint 0.502", two, {0.502f}, 0, 0},
      {"NaN midpoint", two, {NAN}, 0, 0},
      {"perceptual", two, {}, 1, 0},
      {"linear", two, {}, 2, 0},
      {"code 7 as linear", two, {}, 7, 0},
      {"two Lab stops", {{0, lab(0.2f, 0.4f, 0.6f)}, {1, lab(0.8f, 0.6f, 0.4f)}}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ColorStops out = bk(c.stops, c.mids, c.space, c.smooth);
    ASSERT_EQ(out.size(), 97u);
    for (int j = 0; j < 97; ++j) EXPECT_EQ(out[static_cast<std::size_t>(j)].first, static_cast<float>(j) / 96.0f);
    // Looks at two stops only, which is enough because each case above has exactly two.
    const Color& lowest = c.stops[0].first < c.stops[1].first ? c.stops[0].second : c.stops[1].second;
    // Exact equality also holds in the linear and Oklab cases, because their lowest stop is black
    // and zeros pass through the curves and matrices unchanged.
    EXPECT_EQ(out.front().second.c, lowest.c) << "runs from the first stop by location";
  }
  // Lab stops blend in stored components and stay Lab.
  const auto l = bk({{0, lab(0.2f, 0.4f, 0.6f)}, {1, lab(0.8f, 0.6f, 0.4f)}}, {}, 0, 0);
  EXPECT_EQ(l[48].second.mode, ColorMode::Lab);
  // Sample 48 is t = 0.5, where 0.2 and 0.8 average to 0.5, as do 0.4 and 0.6.
  EXPECT_NEAR(l[48].second.c[0], 0.5f, 1e-6);
  EXPECT_NEAR(l[48].second.c[1], 0.5f, 1e-6);
  // With code 7 the result equals that of code 2.
  EXPECT_EQ(bk(two, {}, 7, 0.3f), bk(two, {}, 2, 0.3f));
  EXPECT_EQ(gb::space_of_method("Perc"), 1);
  // The trailing space belongs to the key: without it, the next line gets 0.
  EXPECT_EQ(gb::space_of_method("Lnr "), 2);
  EXPECT_EQ(gb::space_of_method("Lnr"), 0);
  EXPECT_EQ(gb::space_of_method(""), 0);
}

TEST(GradientBake, ShapeOfTheSamples) {
  // Outside the stops the end colours hold.
  const auto a = bk({{0.2f, rgb(1, 0, 0)}, {0.8f, rgb(0, 0, 1)}}, {}, 0, 1);
  // The stops lie at 19.2/96 and 76.8/96, so samples 0 to 19 and 77 to 96 are checked and those
  // between are not.
  for (const auto& [t, c] : a) {
    if (t <= 0.2f) {
      EXPECT_EQ(c, rgb(1, 0, 0)) << t;
    }
    if (t >= 0.8f) {
      EXPECT_EQ(c, rgb(0, 0, 1)) << t;
    }
  }
  // Midpoint 0.25: the quarter point of the segment is mid grey (t = 24/96).
  const auto q = bk({{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, {0.25f}, 0, 0);
  // At t = 0.25 the position equals the midpoint, so u = 0.5 * 0.25 / 0.25 = 0.5, which at
  // smoothness 0 is the grey value itself.
  EXPECT_FLOAT_EQ(q[24].second.c[0], 0.5f);
  // A midpoint of 0 or 1 acts as 0.05 or 0.95.
  EXPECT_EQ(bk({{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, {0.0f}, 0, 0),
            bk({{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, {0.05f}, 0, 0));
  // These limits keep both divisors of the midpoint formula, mp and 1 - mp, away from zero.
  EXPECT_EQ(bk({{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, {1.0f}, 0, 0),
            bk({{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}, {0.95f}, 0, 0));
  // A step at 0.5: t = 0.5 takes the first of the two stops there, the next sample follows
  // the segment that starts at the second.
  const auto s = bk({{0, rgb(0, 0, 0)}, {0.5f, rgb(1, 0, 0)}, {0.5f, rgb(0, 1, 0)}, {1, rgb(0, 0, 1)}}, {}, 0, 0.5f);
  EXPECT_EQ(s[48].second, rgb(1, 0, 0));
  // Sample 49 is t = 0.5104, about 0.021 of the way from green to blue. Green is still near 0.99,
  // and the curve's slightly negative red is clamped to 0.
  EXPECT_GT(s[49].second.c[1], 0.9f);
  EXPECT_LT(s[49].second.c[0], 0.05f);
  // Smoothness 1 passes through each stop and clamps the overshoot.
  const ColorStops three{{0, rgb(0, 0, 0)}, {0.5f, rgb(1, 1, 1)}, {1, rgb(0, 0, 0)}};
  const auto c = bk(three, {}, 0, 1);
  // At the middle stop u = 1, where the Hermite weight h01 is 1 and the others are 0, so the curve
  // meets the stop.
  EXPECT_FLOAT_EQ(c[48].second.c[0], 1.0f);
  for (const auto& [t, col] : c) {
    EXPECT_GE(col.c[0], 0.0f);
    EXPECT_LE(col.c[0], 1.0f);
  }
  // The alpha is the nearest stop's, the earlier on a tie.
  const auto al = bk({{0, rgb(0, 0, 0, 0.2f)}, {1, rgb(1, 1, 1, 0.8f)}}, {}, 0, 0.5f);
  EXPECT_EQ(al[47].second.alpha, 0.2f);
  // Sample 48 is 0.5 away from both stops. The jump from here to sample 49 also shows that alpha
  // is not interpolated.
  EXPECT_EQ(al[48].second.alpha, 0.2f);
  EXPECT_EQ(al[49].second.alpha, 0.8f);
  // A Lab stop beside an RGB stop under code 0 blends in sRGB.
  const auto m = bk({{0, lab(0.5f, 0.5f, 0.5f)}, {1, rgb(1, 1, 1)}}, {}, 0, 0.5f);
  // Sample 10 lies close to the Lab stop, yet its mode is Rgb. The smoothness of 0.5 is what
  // causes the bake: at 0 the same kind of pair comes back as it was.
  EXPECT_EQ(m[10].second.mode, ColorMode::Rgb);
}

// The rule written once more in numpy, float32 throughout.
constexpr const char* kOracle = R"PY(
import sys
import numpy as np
f = np.float32
space = int(sys.argv[1]); s = f(sys.argv[2])
stops = [[f(v) for v in st.split(',')] for st in sys.argv[3].split(';')]
mids = [f(v) for v in sys.argv[4].split(';')] if sys.argv[4] != '-' else []
order = sorted(range(len(stops)), key=lambda k: stops[k][0])
x = [stops[k][0] for k in order]
P = [np.array(stops[k][1:4], dtype=np.float32) for k in order]
A = [stops[k][4] for k in order]
# Powers and cube roots rounded once from double precision, as libm's single-precision
# functions give them (numpy's own float32 kernels may be a few units less exact).
def pw(a, e): return f(np.power(np.float64(a), np.float64(e)))
def dec(v): return np.array([c / f(12.92) if c <= f(0.04045) else pw((c + f(0.055)) / f(1.055), f(2.4)) for c in v], dtype=np.float32)
def enc(v): return np.array([c * f(12.92) if c <= f(0.0031308) else f(1.055) * pw(c, f(1) / f(2.4)) - f(0.055) for c in v], dtype=np.float32)
def cbrt(v): return np.array([f(np.cbrt(np.float64(c))) for c in v], dtype=np.float32)
M1 = np.array([[0.4122214708, 0.5363325363, 0.0514459929], [0.2119034982, 0.6806995451, 0.1073969566], [0.0883024619, 0.2817188376, 0.6299787005]], dtype=np.float32)
M2 = np.array([[0.2104542553, 0.7936177850, -0.0040720468], [1.9779984951, -2.4285922050, 0.4505937099], [0.0259040371, 0.7827717662, -0.8086757660]], dtype=np.float32)
I1 = np.array([[1, 0.3963377774, 0.2158037573], [1, -0.1055613458, -0.0638541728], [1, -0.0894841775, -1.2914855480]], dtype=np.float32)
I2 = np.array([[4.0767416621, -3.3077115913, 0.2309699292], [-1.2684380046, 2.6097574011, -0.3413193965], [-0.0041960863, -0.7034186147, 1.7076147010]], dtype=np.float32)
if space != 0: P = [dec(p) for p in P]
def mul(M, v): return np.array([M[r, 0] * v[0] + M[r, 1] * v[1] + M[r, 2] * v[2] for r in range(3)], dtype=np.float32)
if space == 1: P = [mul(M2, cbrt(mul(M1, p))) for p in P]
n = len(x); s = min(max(s, f(0)), f(1)); eps = f(0.000001)
for j in range(97):
    t = f(j) / f(96)
    if t <= x[0]: v = P[0]
    elif t >= x[n - 1]: v = P[n - 1]
    else:
        i = next((k for k in range(n - 1) if x[k] <= t <= x[k + 1]), 0)
        d = max(x[i + 1] - x[i], eps); m = (t - x[i]) / d
        mp = min(max(mids[i] if i < len(mids) else f(0.5), f(0.05)), f(0.95))
        u = f(0.5) * m / mp if m <= mp else f(0.5) + f(0.5) * (m - mp) / (f(1) - mp)
        p = i - 1 if i > 0 else 0; q = i + 2 if i + 1 < n - 1 else i + 1
        f0 = f(0.5) if i == 0 else f(1); f1 = f(0.5) if i + 1 == n - 1 else f(1)
        T0 = f0 * (P[i + 1] - P[p]) / max(x[i + 1] - x[p], eps)
        T1 = f1 * (P[q] - P[i]) / max(x[q] - x[i], eps)
        u2 = u * u; u3 = u2 * u
        h00 = f(2) * u3 - f(3) * u2 + f(1); h10 = u3 - f(2) * u2 + u; h01 = f(3) * u2 - f(2) * u3; h11 = u3 - u2
        L = P[i] + u * (P[i + 1] - P[i])
        C = h00 * P[i] + h10 * d * T0 + h01 * P[i + 1] + h11 * d * T1
        v = (L + s * (C - L)).astype(np.float32)
    if space == 1:
        w = mul(I1, v)
        v = mul(I2, w * w * w)
    v = np.clip(v, f(0), f(1)).astype(np.float32)
    if space != 0: v = enc(v)
    a = A[int(np.argmin([abs(t - xx) for xx in x]))]
    print('%.9g %.9g %.9g %.9g %.9g' % (t, v[0], v[1], v[2], a))
)PY";

TEST(GradientBakeOracle, NinetySevenStopsEqualANumpyTranscription) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  // Unsorted and unevenly spaced on purpose. By location they run 0, 0.35, 0.6, 0.9, and the
  // samples from 87 on lie past the last stop and hold its colour.
  const ColorStops stops{{0.9f, rgb(0.1f, 0.8f, 0.3f, 0.6f)},
                         {0.0f, rgb(1.0f, 0.2f, 0.0f, 1.0f)},
                         {0.35f, rgb(0.05f, 0.1f, 0.95f, 0.3f)},
                         {0.6f, rgb(0.9f, 0.9f, 0.2f, 1.0f)}};
  // These go with the sorted segments, not with the listing order: 0.3 shapes 0 to 0.35, 0.7
  // shapes 0.35 to 0.6.
  const std::vector<float> mids{0.3f, 0.7f, 0.5f};
  std::string arg, marg;
  for (const auto& [loc, c] : stops) {
    char b[160];
    // Nine significant digits bring a float back exactly, so the script starts from the same
    // values as bake.
    std::snprintf(b, sizeof b, "%s%.9g,%.9g,%.9g,%.9g,%.9g", arg.empty() ? "" : ";", double{loc}, double{c.c[0]},
                  double{c.c[1]}, double{c.c[2]}, double{c.alpha});
    arg += b;
  }
  // std::to_string keeps six decimals, which is enough for these midpoints. One with more digits
  // would reach the script rounded.
  for (const float m : mids) marg += (marg.empty() ? "" : ";") + std::to_string(m);
  for (const std::uint8_t space : {0, 1, 2})
    for (const float smooth : {0.0f, 0.5f, 1.0f}) {
      SCOPED_TRACE("space " + std::to_string(space) + " smoothness " + std::to_string(smooth));
      const ColorStops ours = gb::bake(stops, mids, space, smooth);
      ASSERT_EQ(ours.size(), 97u);
      const auto run = testing::python_code_oracle(kOracle, {std::to_string(space), std::to_string(smooth), arg, marg});
      ASSERT_EQ(run.status, 0);
      std::istringstream in(run.out);
      for (const auto& [t, c] : ours) {
        // Filled in the script's print order: location, three colour components, alpha.
        double v[5] = {};
        for (double& e : v) in >> e;
        // A failed read leaves the stream failed, so the test stops here instead of comparing
        // leftover zeros.
        ASSERT_TRUE(in) << "the oracle gave fewer than 97 lines";
        EXPECT_NEAR(t, v[0], 1e-6);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.c[static_cast<std::size_t>(k)], v[k + 1], 1e-6) << t << " " << k;
        // Alpha is copied from a stop rather than computed, so it must match exactly, while the
        // colours pass through powers and cube roots and get a tolerance.
        EXPECT_EQ(c.alpha, static_cast<float>(v[4])) << t;
      }
    }
}

}  // namespace psd_gradient_bake_test
}  // namespace brevanto
