#include "compose/effects/sharp_edges.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "compose/effects/distance.hpp"

namespace brevanto::effects {
namespace sharp_edges_test {
// Columns [0, edge) empty, column `edge` at coverage c, the rest full.
Map vertical_edge(std::size_t w, std::size_t h, std::size_t edge, float c) {
  Map m = Map::zeros(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = edge; x < w; ++x) m.values[y * w + x] = x == edge ? c : 1.0f;
  return m;
}

// Anti-aliased discs on a grid: coverage from 4 x 4 supersampling.
Map discs(std::size_t w, std::size_t h, float spacing, float radius) {
  Map m = Map::zeros(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const float px = float(x) + (float(sx) + 0.5f) / 4.0f;
          const float py = float(y) + (float(sy) + 0.5f) / 4.0f;
          const float cx = (std::floor(px / spacing) + 0.5f) * spacing;
          const float cy = (std::floor(py / spacing) + 0.5f) * spacing;
          if ((px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius) ++hits;
        }
      m.values[y * w + x] = float(hits) / 16.0f;
    }
  return m;
}

void expect_consistent(const SharpEdges& se) {
  std::size_t nonzero = 0;
  for (std::uint32_t v : se.lookup) nonzero += v != 0;
  EXPECT_EQ(nonzero, se.edges.size());
  for (std::size_t k = 0; k < se.edges.size(); ++k) {
    ASSERT_EQ(se.lookup[se.edges[k].index], k + 1);
    if (k > 0) {
      EXPECT_LT(se.edges[k - 1].index, se.edges[k].index);
    }
  }
}

// The exact inward and outward maps, from the transform: the bevel maps equal them when
// there are no edges.
std::vector<float> exact_inside(const Map& m) {
  std::vector<std::uint8_t> mask(m.values.size());
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = m.values[i] <= kCovered;
  EdtResult r = edt_nearest(mask, m.width, m.height);
  std::vector<float> out(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) out[i] = mask[i] ? -0.5f : r.distances[i] - 0.5f;
  return out;
}
std::vector<float> exact_outside(const Map& m) {
  std::vector<std::uint8_t> mask(m.values.size());
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = m.values[i] > kCovered;
  EdtResult r = edt_nearest(mask, m.width, m.height);
  std::vector<float> out(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i)
    out[i] = mask[i] ? -0.5f
                     : r.distances[i] - 0.5f + (1.0f - std::min(m.values[r.nearest[i]], 1.0f));
  return out;
}

TEST(SharpEdges, HardShapeHasNoEdgesAndBevelMapsAreTheExactMaps) {
  std::mt19937 rng(1);
  Map m = Map::zeros(23, 17);
  for (float& v : m.values) v = rng() % 3 == 0 ? 1.0f : 0.0f;
  SharpEdges se = sharp_edges(m);
  EXPECT_TRUE(se.edges.empty());
  EXPECT_EQ(se.lookup, std::vector<std::uint32_t>(m.values.size(), 0));
  EXPECT_EQ(bevel_dist_inside(m, se, 4.0f), exact_inside(m));
  EXPECT_EQ(bevel_dist_outside(m, se, 4.0f), exact_outside(m));
}

TEST(SharpEdges, StraightEdgeKeepsItsNormalAndOffset) {
  struct Case {
    float coverage, offset;
  };
  for (Case c : {Case{0.5f, 0.0f}, Case{0.75f, 0.25f}, Case{0.25f, -0.25f}}) {
    const std::size_t w = 8, h = 9, edge = 3;
    Map m = vertical_edge(w, h, edge, c.coverage);
    SharpEdges se = sharp_edges(m);
    expect_consistent(se);
    ASSERT_EQ(se.edges.size(), h) << c.coverage;
    for (std::size_t y = 0; y < h; ++y) {
      const EdgePixel& e = se.edges[y];
      EXPECT_EQ(e.index, y * w + edge);
      EXPECT_EQ(e.coverage, c.coverage);
      EXPECT_NEAR(e.nx, 1.0f, 1e-6f) << y;
      EXPECT_NEAR(e.ny, 0.0f, 1e-6f) << y;
      EXPECT_NEAR(e.offset, c.offset, 1e-6f) << y;
      // Edge point: offset to the left of the pixel centre for coverage above one half.
      EXPECT_NEAR(float(edge) - e.offset * e.nx, float(edge) - c.offset, 1e-6f);
    }
  }
}

TEST(SharpEdges, BlurredEdgeIsNotSharp) {
  const std::size_t w = 8, h = 4;
  Map m = Map::zeros(w, h);
  const float ramp[] = {0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) m.values[y * w + x] = ramp[x];
  EXPECT_TRUE(sharp_edges(m).edges.empty());
}

TEST(SharpEdges, BorderPixelsUseOnlyNeighboursInsideTheMap) {
  // The edge column is on the left border: no empty neighbour inside the map.
  EXPECT_TRUE(sharp_edges(vertical_edge(5, 4, 0, 0.5f)).edges.empty());
  // A two-row map: the edge pixels lie on the top and bottom border, and the gradient reads
  // the clamped rows, so the normal still points straight right.
  SharpEdges se = sharp_edges(vertical_edge(5, 2, 1, 0.5f));
  ASSERT_EQ(se.edges.size(), 2u);
  for (const EdgePixel& e : se.edges) {
    EXPECT_EQ(e.nx, 1.0f);
    EXPECT_EQ(e.ny, 0.0f);
  }
}

TEST(SharpEdges, RefusedMapsGiveNoEdges) {
  for (Map m : {Map{{}, 0, 3}, Map{{0.5f, 1.0f}, 3, 1}, Map{{0.5f}, 1, 0}}) {
    SharpEdges se = sharp_edges(m);
    EXPECT_TRUE(se.lookup.empty());
    EXPECT_TRUE(se.edges.empty());
    EXPECT_EQ(se.width, m.width);
    EXPECT_EQ(se.height, m.height);
  }
}

TEST(SharpEdges, ResultsDoNotDependOnTheThreadCount) {
  // Enough pixels and edges for both the row scan and the refinement to use threads.
  Map m = discs(500, 400, 25.0f, 9.3f);
  SharpEdges one, many;
  std::vector<float> in1, in16, out1, out16;
  {
    const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 1);
    one = sharp_edges(m);
    in1 = bevel_dist_inside(m, one, 6.0f);
    out1 = bevel_dist_outside(m, one, 6.0f);
  }
  {
    const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 16);
    many = sharp_edges(m);
    in16 = bevel_dist_inside(m, many, 6.0f);
    out16 = bevel_dist_outside(m, many, 6.0f);
  }
  ASSERT_GT(one.edges.size(), 2048u);
  expect_consistent(one);
  EXPECT_EQ(one.edges, many.edges);
  EXPECT_EQ(one.lookup, many.lookup);
  EXPECT_EQ(in1, in16);
  EXPECT_EQ(out1, out16);
  // Normals are unit vectors pointing into the shape.
  for (const EdgePixel& e : one.edges) {
    if (e.nx == 0.0f && e.ny == 0.0f) continue;
    EXPECT_NEAR(std::hypot(e.nx, e.ny), 1.0f, 1e-5f);
  }
}

// Near an anti-aliased disc the bevel maps measure the distance to the true circle, much
// closer than the plain maps that measure to pixel centres.
TEST(BevelDistance, FollowsACircleWithinAFractionOfAPixel) {
  const float spacing = 40.0f, radius = 12.3f, size = 4.0f;
  Map m = discs(40, 40, spacing, radius);  // one disc centred at (20, 20) in cell units
  SharpEdges se = sharp_edges(m);
  ASSERT_GT(se.edges.size(), 40u);
  auto worst_error = [&](const SharpEdges& edges) {
    const std::vector<float> in = bevel_dist_inside(m, edges, size);
    const std::vector<float> out = bevel_dist_outside(m, edges, size);
    float worst = 0.0f;
    for (std::size_t y = 0; y < 40; ++y)
      for (std::size_t x = 0; x < 40; ++x) {
        // Pixel centres sit at x + 0.5 in the coordinates the coverage was sampled in.
        const float r = std::hypot(float(x) + 0.5f - 20.0f, float(y) + 0.5f - 20.0f);
        const float true_in = radius - r, true_out = r - radius;
        const std::size_t i = y * 40 + x;
        if (true_in > 0.6f && true_in < size) worst = std::max(worst, std::fabs(in[i] - true_in));
        if (true_out > 0.6f && true_out < size)
          worst = std::max(worst, std::fabs(out[i] - true_out));
      }
    return worst;
  };
  EXPECT_LT(worst_error(se), 0.1f);
  EXPECT_GT(worst_error(SharpEdges{}), 0.2f);  // no edges: the plain exact maps
}

TEST(EdgeDistance, MeasuresToTheEdgeLineOnTheAskedSide) {
  const std::size_t w = 12, h = 9, edge = 4;
  SharpEdges se = sharp_edges(vertical_edge(w, h, edge, 0.75f));  // line at x = 3.75
  const std::int64_t ey = 4;
  auto d = edge_distance(se, 7, ey, edge, ey, true);
  ASSERT_TRUE(d.has_value());
  EXPECT_NEAR(*d, 3.25f, 1e-5f);
  d = edge_distance(se, 1, ey, edge, ey, false);
  ASSERT_TRUE(d.has_value());
  EXPECT_NEAR(*d, 2.75f, 1e-5f);
  // The wrong side, a pixel that is no edge, and a position outside the map.
  EXPECT_FALSE(edge_distance(se, 1, ey, edge, ey, true).has_value());
  EXPECT_FALSE(edge_distance(se, 7, ey, edge, ey, false).has_value());
  EXPECT_FALSE(edge_distance(se, 7, ey, edge + 1, ey, true).has_value());
  EXPECT_FALSE(edge_distance(se, 7, ey, -1, ey, true).has_value());
  EXPECT_FALSE(edge_distance(se, 7, ey, edge, std::int64_t(h), true).has_value());
}

TEST(BevelDistance, InwardRefinesUpToSizePlusTwo) {
  const std::size_t w = 16, h = 9, edge = 3;
  Map m = vertical_edge(w, h, edge, 0.75f);  // edge line at x = 2.75
  SharpEdges se = sharp_edges(m);
  const float size = 3.0f;
  std::vector<float> in = bevel_dist_inside(m, se, size);
  const std::size_t y = 4;
  for (std::size_t x = 0; x < edge; ++x) EXPECT_EQ(in[y * w + x], -0.5f);
  EXPECT_NEAR(in[y * w + edge], 0.25f, 1e-6f);
  for (std::size_t j = 1; j + edge < w; ++j) {
    const float dist = float(j + 1);  // to the uncovered column edge - 1
    const float want = dist <= size + 2.0f ? float(j) + 0.25f : dist - 0.5f;
    EXPECT_NEAR(in[y * w + edge + j], want, 1e-5f) << j;
  }
  // A pixel exactly size + 2 away is still refined; one farther is not.
  EXPECT_NEAR(in[y * w + edge + 4], 4.25f, 1e-5f);
  EXPECT_EQ(in[y * w + edge + 5], 5.5f);
}

TEST(BevelDistance, OutwardKeepsTheEdgeLineAtAnyDistance) {
  const std::size_t w = 16, h = 9, edge = 12;
  Map m = vertical_edge(w, h, edge, 0.75f);  // edge line at x = 11.75
  SharpEdges se = sharp_edges(m);
  std::vector<float> out = bevel_dist_outside(m, se, 2.0f);
  const std::size_t y = 4;
  EXPECT_NEAR(out[y * w + edge], -0.25f, 1e-6f);
  for (std::size_t x = edge + 1; x < w; ++x) EXPECT_EQ(out[y * w + x], -0.5f);
  for (std::size_t x = 0; x < edge; ++x)
    EXPECT_NEAR(out[y * w + x], 11.75f - float(x), 1e-5f) << x;
}

TEST(BevelDistance, EdgesOfAnotherMapAreIgnored) {
  Map m = vertical_edge(10, 6, 4, 0.75f);
  SharpEdges other = sharp_edges(vertical_edge(7, 6, 4, 0.75f));
  Map hard = vertical_edge(10, 6, 4, 1.0f);
  // Treated as a map without edges: the plain exact maps.
  std::vector<float> in = bevel_dist_inside(m, other, 3.0f);
  EXPECT_EQ(in, exact_inside(m));
  EXPECT_EQ(bevel_dist_outside(hard, other, 3.0f), exact_outside(hard));
}

}  // namespace
}  // namespace brevanto::effects
