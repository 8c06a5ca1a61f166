// Tracing coverage masks: the traced outlines against the mask's own 0.5 level sampled
// independently, holes and islands alternating, the fitting tolerance and the empty cases.
#include "vector/trace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vector/shape_render.hpp"

namespace brevanto::trace {
namespace trace_test {

// A ring (outer radius 14, inner 7) around (20, 20) with an island of radius 3 inside the
// hole, as values at the pixel centres: 1 inside, 0 outside.
std::vector<float> nested_discs(const Rect& r) {
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const double d = std::hypot(x + 0.5 - 20.0, y + 0.5 - 20.0);
      v.push_back((d < 14.0 && d >= 7.0) || d < 3.0 ? 1.0f : 0.0f);
    }
  return v;
}

TEST(TraceMask, NestedOutlinesAlternateAndCoverTheMaskedPixels) {
  const Rect r{0, 0, 40, 40};
  const std::vector<float> mask = nested_discs(r);
  const vector::Path p = trace_mask(mask, r, 0.0f, 0.2);
  ASSERT_EQ(p.subpaths.size(), 3u);
  EXPECT_EQ(p.subpaths[0].op, vector::PathOp::Combine);
  EXPECT_EQ(p.subpaths[1].op, vector::PathOp::Exclude);
  EXPECT_EQ(p.subpaths[2].op, vector::PathOp::Exclude);
  EXPECT_EQ(p.fill_rule, vector::FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
  for (const vector::Subpath& sp : p.subpaths) EXPECT_TRUE(sp.closed);
  // Rendered back, every pixel centre lands on the side of the 0.5 level its value says
  // (the contour passes half way between centres of different values).
  const std::vector<float> back = fill_rasterizer(p, 0.01).render(r);
  int wrong = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) wrong += (back[i] >= 0.5f) != (mask[i] >= 0.5f);
  EXPECT_EQ(wrong, 0);
}

TEST(TraceMask, TheFitStaysWithinTheTolerance) {
  // A smooth ramp: the 0.5 level of v = x / 40 is the line x = 20 - 0.5 (pixel centres),
  // bent by a sine in y; the traced knots lie on the interpolated level.
  const Rect r{0, 0, 40, 30};
  std::vector<float> v;
  for (std::int32_t y = 0; y < 30; ++y)
    for (std::int32_t x = 0; x < 40; ++x)
      v.push_back(static_cast<float>(std::clamp((x + 0.5 - 20.0 - 3.0 * std::sin(y / 5.0)) / 6.0 + 0.5, 0.0, 1.0)));
  for (double tol : {0.1, 1.0, 4.0}) {
    const vector::Path p = trace_mask(v, r, 1.0f, tol);
    ASSERT_EQ(p.subpaths.size(), 1u) << tol;
    // Every knot on the level line within the interpolation's own error.
    for (const vector::Knot& k : p.subpaths[0].knots) {
      if (k.anchor.y < 0.5 || k.anchor.y > 29.5 || k.anchor.x > 39.5 || k.anchor.x < 0.5) continue;
      const double level = 20.0 + 3.0 * std::sin((k.anchor.y - 0.5) / 5.0);
      EXPECT_NEAR(k.anchor.x, level, 0.2 + 0.05) << tol;
    }
    // Between knots the outline stays within half the tolerance of the level (plus the
    // interpolation's error): checked at the middle of every segment inside the grid.
    const auto& knots = p.subpaths[0].knots;
    for (std::size_t i = 0; i < knots.size(); ++i) {
      const Point a = knots[i].anchor, b = knots[(i + 1) % knots.size()].anchor;
      const Point m{(a.x + b.x) / 2, (a.y + b.y) / 2};
      if (m.y < 1 || m.y > 29 || m.x > 39 || m.x < 1 || std::abs(b.y - a.y) < 1e-9) continue;
      const double level = 20.0 + 3.0 * std::sin((m.y - 0.5) / 5.0);
      EXPECT_LE(std::abs(m.x - level), std::max(tol / 2, 0.05) + 0.25) << tol;
    }
  }
  // A coarser tolerance keeps fewer knots.
  EXPECT_GT(trace_mask(v, r, 1.0f, 0.1).subpaths[0].knots.size(), trace_mask(v, r, 1.0f, 4.0).subpaths[0].knots.size());
}

TEST(TraceMask, EmptyAndFullMasks) {
  const Rect r{0, 0, 8, 8};
  EXPECT_TRUE(trace_mask(std::vector<float>(64, 0.0f), r, 0.0f, 1.0).subpaths.empty());
  EXPECT_TRUE(trace_mask(std::vector<float>(64, 1.0f), r, 1.0f, 1.0).subpaths.empty());
  // Full inside an empty outside: one outline around the rectangle's pixel centres.
  const vector::Path full = trace_mask(std::vector<float>(64, 1.0f), r, 0.0f, 0.1);
  ASSERT_EQ(full.subpaths.size(), 1u);
  const auto b = full.control_bounds();
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->x0, 0.0, 1e-9);
  EXPECT_NEAR(b->x1, 8.0, 1e-9);
  EXPECT_TRUE(trace_mask({}, Rect{0, 0, 0, 0}, 0.0f, 1.0).subpaths.empty());
}

}  // namespace trace_test
}  // namespace brevanto::trace
