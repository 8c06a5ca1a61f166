// The pen pressure curve: worked cases, the lenient construction, and the properties any
// curve keeps (through its points, monotone, no overshoot, every float mapped into 0..1)
// over random point lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "engine/prefs/pressure_curve.hpp"

namespace brevanto::prefs {
namespace pressure_curve_test {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct BuildCase {
  std::string name;
  std::vector<PressurePoint> points;
  std::vector<float> inputs, outputs, tangents;
};

TEST(PressureCurveTest, BuildsTheCurveOfItsPoints) {
  const std::vector<float> id01{0.0f, 1.0f};
  const std::vector<BuildCase> cases = {
      {"no points", {}, id01, id01, {1, 1}},
      {"one point", {{0.3f, 0.7f}}, id01, id01, {1, 1}},
      {"identity", {{0, 0}, {1, 1}}, id01, id01, {1, 1}},
      {"identity reversed", {{1, 1}, {0, 0}}, id01, id01, {1, 1}},
      {"clamped to the identity", {{-1, 0}, {2, 1}}, id01, id01, {1, 1}},
      {"clamped onto one input", {{1.5f, 0.2f}, {3, 0.9f}}, id01, id01, {1, 1}},
      {"non-finite points only", {{kNaN, 0.5f}, {0.5f, kInf}}, id01, id01, {1, 1}},
      {"equal inputs: the later output", {{0, 0}, {0.5f, 0.2f}, {0.5f, 0.6f}, {1, 1}},
       {0, 0.5f, 1}, {0, 0.6f, 1}, {1.2f, 1.0f, 0.8f}},
      {"three points", {{0, 0}, {0.5f, 0.8f}, {1, 1}}, {0, 0.5f, 1}, {0, 0.8f, 1},
       {1.6f, 1.0f, 0.4f}},
      {"a falling output is raised", {{0, 0.5f}, {0.5f, 0.2f}, {1, 1}}, {0, 0.5f, 1},
       {0.5f, 0.5f, 1}, {0, 0, 1}},
      {"tangent limited", {{0, 0}, {0.1f, 0.9f}, {0.2f, 1}, {1, 1}}, {0, 0.1f, 0.2f, 1},
       {0, 0.9f, 1, 1}, {9, 3, 0, 0}},
      {"an infinite point is dropped", {{0, 0.2f}, {kInf, 0.5f}, {1, 0.8f}}, id01,
       {0.2f, 0.8f}, {0.6f, 0.6f}},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PressureCurve curve = PressureCurve::create(c.points);
    EXPECT_EQ(curve.inputs, c.inputs);
    EXPECT_EQ(curve.outputs, c.outputs);
    ASSERT_EQ(curve.tangents.size(), c.tangents.size());
    for (std::size_t i = 0; i < c.tangents.size(); ++i)
      EXPECT_NEAR(curve.tangents[i], c.tangents[i], 1e-5) << i;
  }
  // A default value is the identity curve too, so it evaluates safely.
  EXPECT_EQ(PressureCurve{}, PressureCurve::create({}));
  EXPECT_EQ(PressureCurve{}.eval(0.25f), 0.25f);
}

TEST(PressureCurveTest, EvaluatesTheWorkedExamples) {
  struct EvalCase {
    std::vector<PressurePoint> points;
    float pressure;
    float want;
  };
  const std::vector<EvalCase> cases = {
      {{{0, 0}, {0.5f, 0.8f}, {1, 1}}, 0.25f, 0.4375f},
      {{{0, 0}, {0.5f, 0.8f}, {1, 1}}, 0.5f, 0.8f},
      {{{0, 0}, {0.5f, 0.8f}, {1, 1}}, 0.75f, 0.9375f},
      {{{0, 0.2f}, {1, 0.8f}}, 0.5f, 0.5f},
      {{{0, 0.5f}, {0.5f, 0.2f}, {1, 1}}, 0.25f, 0.5f},
      {{{0, 0.5f}, {0.5f, 0.2f}, {1, 1}}, 0.75f, 0.6875f},
      // Flat outside the first and the last point; NaN reads as 0.
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, 0.0f, 0.1f},
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, 0.2f, 0.1f},
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, kNaN, 0.1f},
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, 0.5f, 0.5f},
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, 0.8f, 0.9f},
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, 1.0f, 0.9f},
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, -3.0f, 0.1f},
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, -kInf, 0.1f},
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, 7.0f, 0.9f},
      {{{0.2f, 0.1f}, {0.8f, 0.9f}}, kInf, 0.9f},
  };
  for (const EvalCase& c : cases) {
    const PressureCurve curve = PressureCurve::create(c.points);
    EXPECT_NEAR(curve.eval(c.pressure), c.want, 1e-6) << "pressure " << c.pressure;
  }
}

TEST(PressureCurveTest, KeepsTheSixteenLowestInputs) {
  std::vector<PressurePoint> points;
  for (int i = 19; i >= 0; --i) points.push_back({i / 19.0f, std::sqrt(i / 19.0f)});
  const PressureCurve curve = PressureCurve::create(points);
  ASSERT_EQ(curve.inputs.size(), 16u);
  EXPECT_EQ(curve.inputs.back(), 15 / 19.0f);
  for (float p : {15 / 19.0f, 0.9f, 1.0f}) EXPECT_EQ(curve.eval(p), std::sqrt(15 / 19.0f)) << p;
}

// The properties, over random lists: some well-formed (distinct inputs far apart, so the
// kept points are known in advance), some hostile (non-finite, out of range, repeated,
// more than sixteen).
TEST(PressureCurveTest, RandomCurvesKeepTheirProperties) {
  std::mt19937 rng(20261217);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> wide(-2.0f, 3.0f);
  const std::vector<float> specials{kNaN, kInf, -kInf, 0.0f, 1.0f, -0.0f, 1e-7f, 0.5f};
  const std::size_t rounds = testing::scaled(3000, 100);
  for (std::size_t round = 0; round < rounds; ++round) {
    std::vector<PressurePoint> points;
    std::vector<PressurePoint> expected_kept;  // well-formed lists only
    const bool well_formed = round % 2 == 0;
    if (well_formed) {
      // 2..16 distinct inputs on a grid of 1/64, shuffled, outputs anywhere in 0..1.
      std::vector<int> grid(65);
      for (int i = 0; i < 65; ++i) grid[i] = i;
      std::shuffle(grid.begin(), grid.end(), rng);
      const std::size_t n = 2 + rng() % 15;
      for (std::size_t i = 0; i < n; ++i) points.push_back({grid[i] / 64.0f, unit(rng)});
      expected_kept = points;
      std::sort(expected_kept.begin(), expected_kept.end());
      for (std::size_t i = 1; i < expected_kept.size(); ++i)
        expected_kept[i][1] = std::max(expected_kept[i][1], expected_kept[i - 1][1]);
    } else {
      const std::size_t n = rng() % 24;
      for (std::size_t i = 0; i < n; ++i) {
        auto coord = [&] {
          const unsigned pick = rng() % 4;
          return pick == 0 ? specials[rng() % specials.size()] : (pick == 1 ? wide(rng) : unit(rng));
        };
        points.push_back({coord(), coord()});
        if (rng() % 5 == 0) points.push_back(points.back());
      }
    }
    const PressureCurve curve = PressureCurve::create(points);
    SCOPED_TRACE("round " + std::to_string(round));

    // The data model's invariants.
    const std::size_t n = curve.inputs.size();
    ASSERT_GE(n, 2u);
    ASSERT_LE(n, 16u);
    ASSERT_EQ(curve.outputs.size(), n);
    ASSERT_EQ(curve.tangents.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_TRUE(curve.inputs[k] >= 0.0f && curve.inputs[k] <= 1.0f);
      EXPECT_TRUE(curve.outputs[k] >= 0.0f && curve.outputs[k] <= 1.0f);
      EXPECT_TRUE(std::isfinite(curve.tangents[k]) && curve.tangents[k] >= 0.0f);
      if (k > 0) {
        EXPECT_GE(curve.inputs[k] - curve.inputs[k - 1], 1e-6f);
        EXPECT_GE(curve.outputs[k], curve.outputs[k - 1]);
      }
    }
    if (well_formed) {
      ASSERT_EQ(n, expected_kept.size());
      for (std::size_t k = 0; k < n; ++k) {
        EXPECT_EQ(curve.inputs[k], expected_kept[k][0]);
        EXPECT_EQ(curve.outputs[k], expected_kept[k][1]);
      }
    }
    // Through every kept point.
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(curve.eval(curve.inputs[k]), curve.outputs[k]);
    // Monotone, and between the outputs of the points around each pressure, on a fine
    // sweep that includes the points themselves.
    std::vector<float> sweep;
    for (int i = -8; i <= 520; ++i) sweep.push_back(i / 512.0f);
    sweep.insert(sweep.end(), curve.inputs.begin(), curve.inputs.end());
    std::sort(sweep.begin(), sweep.end());
    float previous = -1.0f;
    for (float p : sweep) {
      const float v = curve.eval(p);
      ASSERT_GE(v, previous) << "pressure " << p;
      previous = v;
      const std::size_t above = static_cast<std::size_t>(
          std::upper_bound(curve.inputs.begin(), curve.inputs.end(), p) - curve.inputs.begin());
      const float lo = curve.outputs[above == 0 ? 0 : above - 1];
      const float hi = curve.outputs[std::min(above, n - 1)];
      EXPECT_TRUE(v >= lo && v <= hi) << "pressure " << p << " gives " << v;
    }
    // Every float maps into 0..1, the non-finite ones to the ends.
    for (float p : specials) {
      const float v = curve.eval(p);
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << p;
    }
    EXPECT_EQ(curve.eval(kNaN), curve.outputs.front());
    EXPECT_EQ(curve.eval(-kInf), curve.outputs.front());
    EXPECT_EQ(curve.eval(kInf), curve.outputs.back());
    // The same points always give the same curve.
    EXPECT_EQ(PressureCurve::create(points), curve);
  }
}

// Steep next to nearly flat: a segment whose output rises by the smallest float while its
// neighbour climbs at the steepest slope the input gap allows. The limiting ratio of such a
// tangent to the flat segment's slope leaves the float range; the curve must still have
// finite tangents, pass through its points and map every pressure into the range of its
// outputs.
TEST(PressureCurveTest, ExtremeSlopesStayFinite) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float step = 0.5f + 1e-6f;
  const std::vector<std::vector<PressurePoint>> cases = {
      {{0, 0}, {0.5f, tiny}, {step, 1}},
      {{0, 0}, {0.5f, tiny}, {step, 1}, {1, 1}},
      {{0, tiny}, {0.5f, 2 * tiny}, {step, 0.75f}, {0.75f, 0.75f + 6e-8f}, {0.75f + 1e-6f, 1}},
      {{0, 0}, {1e-6f, 1}, {1, 1}},
      {{0, 0}, {0.999999f, tiny}, {1, 1}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    const PressureCurve curve = PressureCurve::create(cases[c]);
    for (float m : curve.tangents) EXPECT_TRUE(std::isfinite(m) && m >= 0.0f) << m;
    for (std::size_t k = 0; k < curve.inputs.size(); ++k)
      EXPECT_EQ(curve.eval(curve.inputs[k]), curve.outputs[k]) << k;
    for (int i = 0; i <= 4096; ++i) {
      const float p = i / 4096.0f;
      const float v = curve.eval(p);
      ASSERT_TRUE(v >= curve.outputs.front() && v <= curve.outputs.back()) << p << " gives " << v;
    }
    for (float p : {0.5f + 1e-7f, 0.5f + 5e-7f, 0.999999f + 5e-7f}) {
      const float v = curve.eval(p);
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << p << " gives " << v;
    }
  }
}

}  // namespace pressure_curve_test
}  // namespace brevanto::prefs
