/*
 * Checks the inward and outward distance maps of a coverage map, and the choice distance_field
 * makes among them, against slow but simple references. Exact maps are compared with brute-force
 * searches over the seed pixels. Chamfer maps are compared with chamfer_from run on starting
 * distances rebuilt here, and again with dijkstra over the same starts. In these references a
 * pixel is covered when its value is strictly above kT0, and pixels on the side not being measured
 * hold -0.5. The random generators have fixed seeds, so a failing input can be reproduced.
 */
#include "compose/effects/inout_distance.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "base/testing/scale.hpp"
#include "compose/effects/distance.hpp"
#include "compose/effects/sharp_edges.hpp"
#include "compose/tests/chamfer_oracle.hpp"

namespace brevanto::effects {
namespace inout_distance_test {
using test::dijkstra;

// Half of one 8-bit step. The tests compare with a strict >, so 1/255 counts as covered while a
// value equal to kT0 does not.
const float kT0 = 0.5f / 255.0f;
// Midway between 254/255 and 1. inside_start takes relative coverage at or above this as full, so
// such a pixel gets no starting distance of its own.
const float kT1 = 254.5f / 255.0f;

// The size of v is not checked against w * h; MalformedMapsDoNotCrash relies on this to build maps
// whose values and dimensions disagree.
Map map_of(std::size_t w, std::size_t h, const std::vector<float>& v) {
  return Map{FloatVector(v.begin(), v.end()), w, h};
}

// Squared distance between two row-major pixel indices. The casts to signed come before the
// subtraction because std::size_t would wrap when j lies to the right of or below i. Staying in
// integers keeps ties exact, which brute_outside needs. With w = 9, pixels 0 and 20 are (0, 0) and
// (2, 2), giving 8.
std::int64_t d2(std::size_t i, std::size_t j, std::size_t w) {
  const auto dx = static_cast<std::int64_t>(i % w) - static_cast<std::int64_t>(j % w);
  const auto dy = static_cast<std::int64_t>(i / w) - static_cast<std::int64_t>(j / w);
  return dx * dx + dy * dy;
}

// The pixels whose coverage is above the threshold (covered) or not.
std::vector<std::size_t> pixels_where(const Map& m, bool covered) {
  std::vector<std::size_t> out;
  // One test serves both sides, so the lists for true and false share no pixel and together hold
  // them all.
  for (std::size_t j = 0; j < m.values.size(); ++j)
    if ((m.values[j] > kT0) == covered) out.push_back(j);
  return out;
}

// Brute-force exact inward map: distance to the nearest uncovered pixel; none when the map
// has no uncovered pixel.
std::optional<std::vector<float>> brute_inside(const Map& m) {
  const std::vector<std::size_t> seeds = pixels_where(m, false);
  if (seeds.empty()) return std::nullopt;
  // Uncovered pixels keep this -0.5; the loop overwrites only covered ones. A covered pixel next
  // to an uncovered one gets sqrt(1) - 0.5 = 0.5.
  std::vector<float> out(m.values.size(), -0.5f);
  for (std::size_t i : pixels_where(m, true)) {
    // -1 means no distance yet. The seed list is not empty here, so best is replaced before the
    // square root is taken.
    std::int64_t best = -1;
    for (std::size_t j : seeds)
      if (best < 0 || d2(i, j, m.width) < best) best = d2(i, j, m.width);
    out[i] = std::sqrt(static_cast<float>(best)) - 0.5f;
  }
  return out;
}

// Brute-force exact outward map: for each uncovered pixel, the values that each of its
// equally nearest covered pixels would give; the result must be one of them.
std::optional<std::vector<std::vector<float>>> brute_outside(const Map& m) {
  const std::vector<std::size_t> seeds = pixels_where(m, true);
  if (seeds.empty()) return std::nullopt;
  std::vector<std::vector<float>> out(m.values.size(), std::vector<float>{-0.5f});
  for (std::size_t i : pixels_where(m, false)) {
    std::int64_t best = -1;
    for (std::size_t j : seeds)
      if (best < 0 || d2(i, j, m.width) < best) best = d2(i, j, m.width);
    out[i].clear();
    // A second pass is needed because best is final only after the first. Ties matter since the
    // seeds can differ in coverage: two seeds at distance 1 with values 0.25 and 1 give the
    // candidates 1.25 and 0.5.
    for (std::size_t j : seeds)
      if (d2(i, j, m.width) == best)
        out[i].push_back(std::sqrt(static_cast<float>(best)) - 0.5f +
                         (1.0f - std::min(m.values[j], 1.0f)));
  }
  return out;
}

// Relative coverage over the 3 x 3 block, written out directly.
float relative(const Map& m, std::size_t i) {
  // Signed coordinates let x - 1 and y - 1 reach -1 at the border, where the bounds test drops
  // them.
  const auto w = static_cast<std::int64_t>(m.width), h = static_cast<std::int64_t>(m.height);
  const std::int64_t x = static_cast<std::int64_t>(i) % w, y = static_cast<std::int64_t>(i) / w;
  // Call this only for a covered pixel. The block includes pixel i itself, so mx then ends above
  // zero, whereas a block of zeros would divide zero by zero.
  float mx = 0.0f;
  for (std::int64_t v = y - 1; v <= y + 1; ++v)
    for (std::int64_t u = x - 1; u <= x + 1; ++u)
      if (u >= 0 && v >= 0 && u < w && v < h) mx = std::max(mx, m.values[std::size_t(v * w + u)]);
  return std::min(m.values[i] / mx, 1.0f);
}

// The chamfer maps' starting distances.
std::vector<float> inside_start(const Map& m) {
  std::vector<float> s(m.values.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Uncovered pixels are the seeds, at distance 0. A partly covered pixel starts at its relative
    // coverage, for example 0.5 beside a full pixel. A full one starts at kFar and so depends on
    // its neighbours for a distance.
    if (!(m.values[i] > kT0)) {
      s[i] = 0.0f;
    } else {
      const float r = relative(m, i);
      s[i] = r < kT1 ? r : kFar;
    }
  }
  return s;
}
// Here the covered pixels are the seeds, each starting at its empty part: 0.25 starts at 0.75,
// while 1.5 is capped to full and starts at 0.
std::vector<float> outside_start(const Map& m) {
  std::vector<float> s(m.values.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = m.values[i] > kT0 ? 1.0f - std::min(m.values[i], 1.0f) : kFar;
  return s;
}

// Coverage values that probe the thresholds as well as ordinary anti-aliased values.
Map random_map(std::mt19937& rng, std::size_t w, std::size_t h, unsigned empty_percent) {
  // The first three entries are uncovered: 0.001 is below kT0 (about 0.00196), and kT0 is not
  // above itself. The nextafter value is the smallest covered float, and 1.5 exercises the cap at
  // full coverage.
  const float special[] = {0.0f,  0.001f, kT0, std::nextafter(kT0, 1.0f), 0.25f, 0.5f,
                           kT1,   1.0f,   1.0f, 1.5f};
  Map m = Map::zeros(w, h);
  for (float& v : m.values) {
    if (rng() % 100 < empty_percent) continue;
    v = rng() % 3 == 0 ? float(rng() % 1000) / 999.0f : special[rng() % std::size(special)];
  }
  return m;
}

// Accepts any candidate from brute_outside, because a tie between equally near pixels may be
// settled either way. The map must have a covered pixel. A failed ASSERT leaves only this helper,
// so the caller carries on after it.
void expect_outside_matches(const Map& m, const std::vector<float>& got, const char* what) {
  auto want = brute_outside(m);
  ASSERT_TRUE(want.has_value());
  ASSERT_EQ(got.size(), m.values.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& c = (*want)[i];
    ASSERT_TRUE(std::find(c.begin(), c.end(), got[i]) != c.end())
        << what << " pixel " << i << " got " << got[i] << " first candidate " << c[0];
  }
}

// Sizes run from 1 x 1 to 24 x 24 and the share of empty pixels cycles through four settings. A
// map without seeds has no brute-force answer and is skipped, so the counters guard against a run
// that checks hardly anything. Inward distances do not depend on which of several nearest pixels
// is chosen, so whole vectors can be compared with ==.
TEST(InOutDistance, ExactMapsMatchBruteForceOnRandomMaps) {
  std::mt19937 rng(17);
  int checked_in = 0, checked_out = 0;
  const auto rounds = static_cast<int>(brevanto::testing::scaled(300));
  for (int round = 0; round < rounds; ++round) {
    const std::size_t w = 1 + rng() % 24, h = 1 + rng() % 24;
    const Map m = random_map(rng, w, h, std::array<unsigned, 4>{10, 40, 70, 95}[round % 4]);
    if (auto want = brute_inside(m)) {
      ASSERT_EQ(dist_inside_by(m, false), *want) << "round " << round;
      ++checked_in;
    }
    if (brute_outside(m)) {
      expect_outside_matches(m, dist_outside_by(m, false), "outside");
      ++checked_out;
    }
  }
  // Most rounds have something to check both ways (over 200 of 300).
  EXPECT_GT(checked_in, rounds * 2 / 3);
  EXPECT_GT(checked_out, rounds * 2 / 3);
}

TEST(InOutDistance, ChamferMapsFollowTheirStartingDistances) {
  std::mt19937 rng(23);
  for (int round = 0; round < 200; ++round) {
    const std::size_t w = 1 + rng() % 24, h = 1 + rng() % 24;
    const Map m = random_map(rng, w, h, std::array<unsigned, 4>{10, 40, 70, 95}[round % 4]);
    const std::vector<float> in = dist_inside_by(m, true), out = dist_outside_by(m, true);
    ASSERT_EQ(in.size(), m.values.size());
    ASSERT_EQ(out.size(), m.values.size());
    // Bit for bit: the two sweeps over the written-out starting distances.
    const ChamferResult ci = chamfer_from(inside_start(m), w, h);
    const ChamferResult co = chamfer_from(outside_start(m), w, h);
    // Independently: shortest chamfer paths, up to the order of the float additions.
    const std::vector<float> pi = dijkstra(inside_start(m), w, h);
    const std::vector<float> po = dijkstra(outside_start(m), w, h);
    for (std::size_t i = 0; i < m.values.size(); ++i) {
      const bool cov = m.values[i] > kT0;
      ASSERT_EQ(in[i], cov ? ci.distances[i] - 0.5f : -0.5f) << "round " << round << " px " << i;
      ASSERT_EQ(out[i], cov ? -0.5f : co.distances[i] - 0.5f) << "round " << round << " px " << i;
      // When no seed reaches the pixel its distance stays at the far value, so the path check is
      // skipped; the exact comparison above still applies. A map of only full pixels is such a
      // case for the inward side.
      if (cov && pi[i] < kFar) {
        ASSERT_NEAR(in[i], pi[i] - 0.5f, 1e-4f) << "round " << round << " px " << i;
      }
      if (!cov && po[i] < kFar) {
        ASSERT_NEAR(out[i], po[i] - 0.5f, 1e-4f) << "round " << round << " px " << i;
      }
    }
  }
}

// A fully covered 5 x 5 square at (2, 2) in a 9 x 9 empty map.
Map square() {
  Map m = Map::zeros(9, 9);
  for (std::size_t y = 2; y <= 6; ++y)
    for (std::size_t x = 2; x <= 6; ++x) m.values[y * 9 + x] = 1.0f;
  return m;
}

// Rings count from 0 at the rim of the square, and the nearest empty pixel is ring + 1 steps away,
// hence ring + 1 - 0.5. The centre (4, 4) is on ring 2 and gets 2.5.
TEST(InOutDistance, SquareExactInwardCountsRings) {
  const std::vector<float> d = dist_inside_by(square(), false);
  ASSERT_EQ(d.size(), 81u);
  for (std::size_t y = 0; y < 9; ++y)
    for (std::size_t x = 0; x < 9; ++x) {
      const bool in = x >= 2 && x <= 6 && y >= 2 && y <= 6;
      // The std::size_t subtractions would wrap outside the square; testing the flag first means
      // they are evaluated only for x and y from 2 to 6.
      const float ring = in ? float(std::min({x - 2, 6 - x, y - 2, 6 - y})) : 0.0f;
      EXPECT_EQ(d[y * 9 + x], in ? ring + 0.5f : -0.5f) << x << "," << y;
    }
  EXPECT_EQ(d[4 * 9 + 4], 2.5f);
}

TEST(InOutDistance, SquareExactOutward) {
  const std::vector<float> d = dist_outside_by(square(), false);
  ASSERT_EQ(d.size(), 81u);
  const float diag = std::sqrt(2.0f) - 0.5f;
  struct Case {
    std::size_t x, y;
    float want;
  };
  // The square is fully covered, so no empty part is added and ties cannot change the result. A
  // pixel beside an edge is 1 away and gets 0.5; (0, 0) is nearest to (2, 2), giving sqrt(8) -
  // 0.5.
  for (Case c : {Case{1, 4, 0.5f}, Case{7, 2, 0.5f}, Case{4, 1, 0.5f}, Case{6, 7, 0.5f},
                 Case{1, 1, diag}, Case{7, 1, diag}, Case{1, 7, diag}, Case{7, 7, diag},
                 Case{0, 4, 1.5f}, Case{0, 0, std::sqrt(8.0f) - 0.5f}, Case{8, 0, std::sqrt(8.0f) - 0.5f},
                 Case{2, 2, -0.5f}, Case{4, 4, -0.5f}, Case{6, 6, -0.5f}})
    EXPECT_EQ(d[c.y * 9 + c.x], c.want) << c.x << "," << c.y;
}

TEST(InOutDistance, ChamferInwardStartsAtRelativeCoverage) {
  struct Case {
    std::vector<float> row;
    std::vector<float> want;
  };
  const Case cases[] = {
      // Half-covered edge pixel beside a full one: relative coverage 0.5, ends at 0; the
      // full pixels behind it at 1 and 2.
      {{0.0f, 0.5f, 1.0f, 1.0f}, {-0.5f, 0.0f, 1.0f, 2.0f}},
      // A lone half-covered pixel is its own largest neighbour: relative coverage 1, so it
      // counts as full and measures one step from the empty pixel.
      {{0.0f, 0.5f, 0.0f}, {-0.5f, 0.5f, -0.5f}},
      // A quarter-covered pixel beside a half one: relative 0.5.
      {{0.25f, 0.5f, 0.0f}, {0.0f, 0.5f, -0.5f}},
  };
  // The rows are one pixel high, so paths can be added by hand. In the first, the full pixel next
  // to the half one gets 0.5 + 1 - 0.5 = 1. In the third, the half pixel is the largest in its
  // block and starts at kFar, then takes 0 + 1 from the empty pixel rather than 0.5 + 1 from the
  // left, ending at 0.5.
  for (const Case& c : cases) {
    const Map m = map_of(c.row.size(), 1, c.row);
    EXPECT_EQ(dist_inside_by(m, true), c.want);
  }
}

// The only covered pixel of the first map is a quarter full, so each distance grows by 1 - 0.25 =
// 0.75 and its neighbour gets 1.25. These values are exact in binary, so == holds without a
// tolerance.
TEST(InOutDistance, ExactOutwardAddsTheNearestPixelsEmptyPart) {
  const Map m = map_of(4, 1, {0.25f, 0.0f, 0.0f, 0.0f});
  const std::vector<float> d = dist_outside_by(m, false);
  EXPECT_EQ(d, (std::vector<float>{-0.5f, 1.0f - 0.5f + 0.75f, 2.0f - 0.5f + 0.75f,
                                   3.0f - 0.5f + 0.75f}));
  // Over-full coverage counts as full.
  EXPECT_EQ(dist_outside_by(map_of(2, 1, {3.0f, 0.0f}), false), (std::vector<float>{-0.5f, 0.5f}));
  // The chamfer outward map starts covered pixels at their empty part.
  EXPECT_EQ(dist_outside_by(m, true), (std::vector<float>{-0.5f, 0.75f + 1.0f - 0.5f,
                                                          0.75f + 2.0f - 0.5f, 0.75f + 3.0f - 0.5f}));
}

TEST(InOutDistance, CoverageAtOrBelowThresholdIsUncoveredInEveryMap) {
  std::mt19937 rng(5);
  Map base = random_map(rng, 12, 10, 30);
  // The reference map has exactly 0 at these pixels, 119 being the last of 12 x 10. Each low value
  // must give the same results as that 0, also where it enters a neighbour's relative coverage.
  for (std::size_t i : {0u, 17u, 55u, 119u}) base.values[i] = 0.0f;
  for (float low : {0.001f, kT0, -0.25f}) {
    Map m = base;
    for (std::size_t i : {0u, 17u, 55u, 119u}) m.values[i] = low;
    for (bool chamfer : {false, true}) {
      EXPECT_EQ(dist_inside_by(m, chamfer), dist_inside_by(base, chamfer)) << low << chamfer;
      EXPECT_EQ(dist_outside_by(m, chamfer), dist_outside_by(base, chamfer)) << low << chamfer;
    }
  }
  // Just above the threshold the pixel is covered.
  const float above = std::nextafter(kT0, 1.0f);
  // A covered pixel shows as -0.5 in the outward map and, one step from the empty pixel, as 1 -
  // 0.5 = 0.5 in the inward one.
  EXPECT_EQ(dist_outside_by(map_of(2, 1, {above, 0.0f}), false)[0], -0.5f);
  EXPECT_EQ(dist_inside_by(map_of(2, 1, {above, 0.0f}), false)[0], 0.5f);
}

// With nothing to measure to, exact maps hold about 1e10 and chamfer maps about 1e20. The
// tolerances allow for float spacing at that size, which is 1024 near 1e10. The last two loops
// check that the side not measured still holds -0.5.
TEST(InOutDistance, MapsWithoutSeedsHoldTheFarValue) {
  const Map full = map_of(6, 4, std::vector<float>(24, 1.0f));
  const Map none = map_of(6, 4, std::vector<float>(24, 0.0f));
  for (float v : dist_inside_by(full, false)) EXPECT_NEAR(v, 1e10f, 1e4f);
  for (float v : dist_outside_by(none, false)) EXPECT_NEAR(v, 1e10f, 1e4f);
  for (float v : dist_inside_by(full, true)) EXPECT_NEAR(v, 1e20f, 1e15f);
  for (float v : dist_outside_by(none, true)) EXPECT_NEAR(v, 1e20f, 1e15f);
  for (float v : dist_outside_by(full, false)) EXPECT_EQ(v, -0.5f);
  for (float v : dist_inside_by(none, true)) EXPECT_EQ(v, -0.5f);
}

TEST(InOutDistance, EmptyMapsGiveEmptyLists) {
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{0, 0}, {0, 5}, {7, 0}}) {
    const Map m = map_of(w, h, {});
    for (bool chamfer : {false, true}) {
      EXPECT_TRUE(dist_inside_by(m, chamfer).empty());
      EXPECT_TRUE(dist_outside_by(m, chamfer).empty());
    }
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int kind = 0; kind < 256; ++kind)
      EXPECT_TRUE(distance_field(std::uint8_t(kind), {}, w, h, 3.0f).empty()) << kind;
  }
}

// Anti-aliased discs from 4 x 4 supersampling, so that the maps have soft edges.
Map discs(std::size_t w, std::size_t h, float spacing, float radius) {
  Map m = Map::zeros(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // Each spacing x spacing cell has one disc at its centre. A pixel's value is the share of
      // its 16 sample points inside that disc, so 8 hits give 0.5.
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

TEST(DistanceField, KindsSelectTheirMaps) {
  const Map m = discs(23, 19, 11.0f, 4.3f);
  Map inverted = m;
  for (float& v : inverted.values) v = 1.0f - v;
  const float size = 5.0f;
  const SharpEdges se = sharp_edges(m);
  // The position in this array is the kind expected to select that map. The last entry also stands
  // for the kinds above 7, so kind 200 must give the same result as kind 7.
  const std::vector<float> want[] = {
      dist_outside_by(m, false),
      dist_inside_by(m, false),
      bevel_dist_outside(m, se, size),
      bevel_dist_inside(m, se, size),
      dist_outside_by(m, true),
      dist_outside_by(inverted, true),
      dist_inside_by(m, true),
      dist_outside_by(local_coverage(m), true),
  };
  for (int kind = 0; kind < 256; ++kind) {
    const auto& w = want[std::min(kind, 7)];
    const std::vector<float> got = distance_field(std::uint8_t(kind), m.values, m.width, m.height, size);
    ASSERT_EQ(got.size(), w.size()) << kind;
    EXPECT_EQ(got, w) << "kind " << kind;
  }
  // The inverted map really differs from the direct one, and the bevel size matters.
  EXPECT_NE(want[5], want[4]);
  EXPECT_NE(distance_field(3, m.values, m.width, m.height, 0.0f),
            distance_field(3, m.values, m.width, m.height, 40.0f));
}

TEST(InOutDistance, ResultsDoNotDependOnTheThreadCount) {
  const Map m = discs(301, 257, 37.0f, 13.7f);  // above the single-thread limit
  std::vector<std::vector<float>> one, many;
  for (auto [procs, out] : {std::pair{std::size_t(1), &one}, std::pair{std::size_t(16), &many}}) {
    // The control lives for one pass of the loop, so the limit of 1 is gone before the pass with
    // 16 begins; if both were alive, the smaller would apply.
    const tbb::global_control scoped(tbb::global_control::max_allowed_parallelism, procs);
    for (int kind = 0; kind < 8; ++kind)
      out->push_back(distance_field(std::uint8_t(kind), m.values, m.width, m.height, 6.0f));
  }
  ASSERT_EQ(one.size(), many.size());
  for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(one[kind], many[kind]) << "kind " << kind;
}

// Maps large enough for the chamfer to be swept in blocks on the pool: bit for bit the
// sweeps over the written-out starting distances, and within float rounding of the
// shortest chamfer paths.
TEST(InOutDistance, LargeChamferMapsFollowTheirStartingDistances) {
  const tbb::global_control scoped(tbb::global_control::max_allowed_parallelism, 16);
  // 301 x 257 is 77357 pixels, against at most 576 in the random chamfer test.
  const Map m = discs(301, 257, 37.0f, 13.7f);
  const std::vector<float> in = dist_inside_by(m, true), out = dist_outside_by(m, true);
  ASSERT_EQ(in.size(), m.values.size());
  ASSERT_EQ(out.size(), m.values.size());
  const ChamferResult ci = chamfer_from(inside_start(m), m.width, m.height);
  const ChamferResult co = chamfer_from(outside_start(m), m.width, m.height);
  const std::vector<float> pi = dijkstra(inside_start(m), m.width, m.height);
  const std::vector<float> po = dijkstra(outside_start(m), m.width, m.height);
  for (std::size_t i = 0; i < m.values.size(); ++i) {
    const bool cov = m.values[i] > kT0;
    ASSERT_EQ(in[i], cov ? ci.distances[i] - 0.5f : -0.5f) << "px " << i;
    ASSERT_EQ(out[i], cov ? -0.5f : co.distances[i] - 0.5f) << "px " << i;
    if (cov && pi[i] < kFar) {
      ASSERT_NEAR(in[i], pi[i] - 0.5f, 1e-3f) << "px " << i;
    }
    if (!cov && po[i] < kFar) {
      ASSERT_NEAR(out[i], po[i] - 0.5f, 1e-3f) << "px " << i;
    }
  }
}

TEST(InOutDistance, ThreadedExactMapsMatchBruteForce) {
  const tbb::global_control scoped(tbb::global_control::max_allowed_parallelism, 16);
  std::mt19937 rng(9);
  // Sparse covered pixels for the outward map, sparse holes for the inward one.
  Map sparse = Map::zeros(290, 240);
  Map holes = map_of(290, 240, std::vector<float>(290 * 240, 1.0f));
  // A pixel may be drawn twice, so there are at most 30 seeds, which keeps the brute force near
  // 69600 x 30 distances per map. The smallest covered value drawn is 1/255, above kT0, so each
  // one is a seed.
  for (int k = 0; k < 30; ++k) {
    sparse.values[rng() % sparse.values.size()] = float(1 + rng() % 255) / 255.0f;
    holes.values[rng() % holes.values.size()] = 0.0f;
  }
  expect_outside_matches(sparse, dist_outside_by(sparse, false), "sparse");
  auto want = brute_inside(holes);
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(dist_inside_by(holes, false), *want);
}

TEST(InOutDistance, MalformedMapsDoNotCrash) {
  // Fewer values than width * height, more, and a size past 32-bit pixel indices.
  const Map maps[] = {map_of(4, 4, {0.0f, 1.0f, 0.5f}), map_of(2, 2, {0.0f, 1.0f, 0.5f, 1.0f, 0.0f}),
                      map_of(std::size_t(1) << 33, 1, {0.0f, 1.0f, 0.5f, 0.0f})};
  // Result sizes follow the number of values, not width * height: 3 for the 4 x 4 map and 5 for
  // the 2 x 2 one.
  for (const Map& m : maps) {
    for (bool chamfer : {false, true}) {
      EXPECT_EQ(dist_inside_by(m, chamfer).size(), m.values.size());
      EXPECT_EQ(dist_outside_by(m, chamfer).size(), m.values.size());
    }
    for (int kind = 0; kind < 9; ++kind) distance_field(std::uint8_t(kind), m.values, m.width, m.height, 2.0f);
  }
  // Past the transform's limit the exact maps hold about the far value on their measured side.
  const Map& big = maps[2];
  const std::vector<float> in = dist_inside_by(big, false), out = dist_outside_by(big, false);
  // For the values 0, 1, 0.5, 0 the inward map is -0.5 at both ends and about 1e20 between, and
  // the outward map is the reverse, even though both kinds of pixel exist. This is the
  // chamfer-sized far value, not the 1e10 of a small exact map without seeds.
  for (std::size_t i = 0; i < big.values.size(); ++i) {
    const bool cov = big.values[i] > kT0;
    EXPECT_EQ(in[i] == -0.5f, !cov) << i;
    EXPECT_EQ(out[i] == -0.5f, cov) << i;
    EXPECT_NEAR(cov ? in[i] : out[i], 1e20f, 1e15f) << i;
  }
}

}  // namespace
}  // namespace brevanto::effects
