/*
 * Checks the distance transforms against slow references: a minimum over all samples for dt1, a
 * search through every seed for edt_nearest, and dijkstra or two plainly written sweeps for the
 * chamfer functions. Random inputs come from generators with fixed seeds, so a failing round comes
 * up again on the next run. Pixels are flat indices y * w + x throughout, and kFar marks a pixel
 * with no known distance. Many comparisons ask for equal floats or equal bits, so a change that
 * merely reorders additions can fail here.
 */
#include "compose/effects/distance.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "compose/tests/chamfer_oracle.hpp"

namespace brevanto::effects {
namespace distance_test {
using test::dijkstra;

// Pins the exact float, the one nearest 1e20. Its root is the 1e10 that edt_nearest is expected to
// give when a map has no seed.
TEST(Distance, FarValueBits) {
  std::uint32_t bits;
  std::memcpy(&bits, &kFar, sizeof bits);
  EXPECT_EQ(bits, 0x60AD78ECu);
}

// dt1 against the minimum over all samples; small integer samples keep every sum exact, so
// the distances match exactly and the position is the lowest minimiser.
TEST(Dt1, MatchesBruteForceWithLowestPositionOnTies) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    const std::size_t m = 1 + rng() % 40;
    std::vector<float> f(m);
    for (float& v : f) {
      const unsigned r = rng() % 10;
      // Of ten draws, four give a far sample, two a zero and four a whole number from 0 to 29, so
      // ties and runs without a parabola of use both turn up.
      v = r < 4 ? kFar : (r < 6 ? 0.0f : static_cast<float>(rng() % 30));
    }
    Dt1Scratch s = Dt1Scratch::create(m);
    dt1(f, std::span<float>(s.output.data(), m), s.vertices, s.bounds,
        std::span<std::size_t>(s.nearest.data(), m));
    for (std::size_t q = 0; q < m; ++q) {
      float best = 0;
      std::size_t arg = m;
      for (std::size_t p = 0; p < m; ++p) {
        const auto d = static_cast<std::int64_t>(q) - static_cast<std::int64_t>(p);
        // With at most 40 samples the largest finite sum is 39 * 39 + 29 = 1550, which a float
        // holds exactly. Added to kFar, even 1521 is lost in rounding, so a line of far samples
        // has kFar itself as its minimum.
        const float v = static_cast<float>(d * d) + f[p];
        // arg == m means no candidate yet. The strict comparison keeps the first position on a
        // tie: with zeros at 0 and 2, q = 1 costs 1 from both and arg stays 0.
        if (arg == m || v < best) {
          best = v;
          arg = p;
        }
      }
      ASSERT_EQ(s.output[q], best) << "round " << round << " q " << q;
      // Sums with the far value are not exact, so only real minima have a defined position.
      if (best < kFar) {
        ASSERT_EQ(s.nearest[q], arg) << "round " << round << " q " << q;
      }
    }
  }
}

// A percent of 0 gives an empty mask, since no unsigned remainder is below 0; the generator still
// advances by n draws.
std::vector<std::uint8_t> random_mask(std::mt19937& rng, std::size_t n, unsigned percent) {
  std::vector<std::uint8_t> m(n);
  for (auto& v : m) v = rng() % 100 < percent ? 1 : 0;
  return m;
}

// Brute force: the smallest squared distance to any seed, as an exact integer.
void expect_exact(const std::vector<std::uint8_t>& mask, std::size_t w, std::size_t h,
                  const EdtResult& r) {
  // The mask must hold at least one seed: without one, best below stays -1 and its root is NaN,
  // which equals nothing. A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(r.distances.size(), w * h);
  ASSERT_EQ(r.nearest.size(), w * h);
  std::vector<std::size_t> seeds;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) seeds.push_back(i);
  // Splits both flat indices into column and row. The signed casts matter, as a seed to the right
  // or below would make an unsigned difference wrap.
  auto d2 = [&](std::size_t i, std::size_t s) {
    const auto dx = static_cast<std::int64_t>(i % w) - static_cast<std::int64_t>(s % w);
    const auto dy = static_cast<std::int64_t>(i / w) - static_cast<std::int64_t>(s / w);
    return dx * dx + dy * dy;
  };
  for (std::size_t i = 0; i < w * h; ++i) {
    std::int64_t best = -1;
    for (std::size_t s : seeds)
      if (best < 0 || d2(i, s) < best) best = d2(i, s);
    ASSERT_EQ(r.distances[i], std::sqrt(static_cast<float>(best))) << "pixel " << i;
    ASSERT_LT(r.nearest[i], w * h);
    ASSERT_TRUE(mask[r.nearest[i]]) << "pixel " << i;
    // Compares the distance to the reported seed, not its index, because several seeds can be
    // equally near and any of them is accepted here.
    ASSERT_EQ(d2(i, r.nearest[i]), best) << "pixel " << i;
  }
}

TEST(EdtNearest, MatchesBruteForceOnRandomMasks) {
  std::mt19937 rng(7);
  const auto rounds = static_cast<int>(brevanto::testing::scaled(120));
  for (int round = 0; round < rounds; ++round) {
    const std::size_t w = 1 + rng() % 64, h = 1 + rng() % 64;
    const unsigned percent = std::array<unsigned, 4>{1, 5, 30, 90}[round % 4];
    auto mask = random_mask(rng, w * h, percent);
    mask[rng() % (w * h)] = 1;  // at least one seed
    expect_exact(mask, w, h, edt_nearest(mask, w, h));
  }
}

TEST(EdtNearest, ThreadedTransformMatchesBruteForceAndOneThread) {
  std::mt19937 rng(3);
  const std::size_t w = 301, h = 257;  // above the single-thread limit
  auto mask = random_mask(rng, w * h, 0);
  for (int k = 0; k < 40; ++k) mask[rng() % mask.size()] = 1;
  EdtResult one, many;
  {
    // The limit lasts as long as this object. TBB applies the smallest of the limits alive at
    // once, so without the enclosing braces the later 16 would still be held to 1.
    const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 1);
    one = edt_nearest(mask, w, h);
  }
  {
    const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 16);
    many = edt_nearest(mask, w, h);
  }
  EXPECT_EQ(one.distances, many.distances);
  EXPECT_EQ(one.nearest, many.nearest);
  expect_exact(mask, w, h, many);
}

TEST(EdtNearest, OnePixelWideMapOnManyThreads) {
  const std::size_t h = 70'000;  // units of one element in the row pass
  std::vector<std::uint8_t> mask(h, 0);
  mask[12'345] = 1;
  mask[50'000] = 1;
  EdtResult one, many;
  {
    const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 1);
    one = edt_nearest(mask, 1, h);
  }
  {
    const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 16);
    many = edt_nearest(mask, 1, h);
  }
  EXPECT_EQ(one.distances, many.distances);
  EXPECT_EQ(one.nearest, many.nearest);
  // The seeds lie an odd 37'655 apart, so no pixel is equally far from both: y = 31'172 is 18'827
  // from the first and 18'828 from the second.
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t a = y > 12'345 ? y - 12'345 : 12'345 - y;
    const std::size_t b = y > 50'000 ? y - 50'000 : 50'000 - y;
    // Squares such as 18'827 * 18'827 exceed the whole numbers a float holds exactly, but the root
    // of the rounded square still rounds to the whole distance, so equality can be asked for.
    ASSERT_EQ(many.distances[y], float(std::min(a, b))) << y;
    ASSERT_EQ(many.nearest[y], a <= b ? 12'345u : 50'000u) << y;
  }
}

TEST(EdtNearest, AllSeedsAndSingleSeed) {
  const std::size_t w = 7, h = 5;
  EdtResult all = edt_nearest(std::vector<std::uint8_t>(w * h, 1), w, h);
  for (std::size_t i = 0; i < w * h; ++i) {
    EXPECT_EQ(all.distances[i], 0.0f);
    EXPECT_EQ(all.nearest[i], i);
  }
  std::vector<std::uint8_t> one(w * h, 0);
  // Index 3 * 7 + 2 = 23, the pixel in column 2 of row 3.
  one[3 * w + 2] = 1;
  EdtResult r = edt_nearest(one, w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const float dx = float(x) - 2, dy = float(y) - 3;
      EXPECT_EQ(r.distances[y * w + x], std::sqrt(dx * dx + dy * dy));
      EXPECT_EQ(r.nearest[y * w + x], 3 * w + 2);
    }
}

TEST(EdtNearest, NoSeedGivesFarDistancesAndIndicesInRange) {
  const std::size_t w = 9, h = 4;
  EdtResult r = edt_nearest(std::vector<std::uint8_t>(w * h, 0), w, h);
  for (std::size_t i = 0; i < w * h; ++i) {
    // Neighbouring floats near 1e10 are 1024 apart, so the tolerance allows about ten steps of
    // rounding. With no seed there is no right source, and the index need only be usable.
    EXPECT_NEAR(r.distances[i], 1e10f, 1e4f);
    EXPECT_LT(r.nearest[i], w * h);
  }
  EdtResult single = edt_nearest(std::vector<std::uint8_t>{0}, 1, 1);
  EXPECT_NEAR(single.distances[0], 1e10f, 1e4f);
  EdtResult seed = edt_nearest(std::vector<std::uint8_t>{1}, 1, 1);
  EXPECT_EQ(seed.distances[0], 0.0f);
  EXPECT_EQ(seed.nearest[0], 0u);
}

TEST(EdtNearest, TieOnARowGoesToTheLowerSeed) {
  EdtResult r = edt_nearest(std::vector<std::uint8_t>{1, 0, 1}, 3, 1);
  EXPECT_EQ(r.distances[1], 1.0f);
  EXPECT_EQ(r.nearest[1], 0u);
}

// The mask is all seeds, so a transform that ran would give zeros. The far result has one entry
// per mask element, whatever w and h say, and holds kFar itself, not its root as for a map without
// seeds.
TEST(EdtNearest, MismatchedOrOversizedDimensionsGiveTheFarResult) {
  struct Case {
    std::size_t len, w, h;
  };
  // The first two lengths simply differ from w * h. In 64 bits, SIZE_MAX * 3 wraps to SIZE_MAX - 2
  // and 2^32 * 2^32 wraps to 0, while 2^33 becomes 0 only if cut to 32 bits.
  for (Case c : {Case{5, 2, 3}, Case{6, 2, 2}, Case{4, std::size_t(1) << 33, 1},
                 Case{4, SIZE_MAX, 3}, Case{3, std::size_t(1) << 32, std::size_t(1) << 32}}) {
    EdtResult r = edt_nearest(std::vector<std::uint8_t>(c.len, 1), c.w, c.h);
    EXPECT_EQ(r.distances, std::vector<float>(c.len, kFar));
    EXPECT_EQ(r.nearest, std::vector<std::uint32_t>(c.len, 0));
  }
  EdtResult empty = edt_nearest({}, 0, 5);
  EXPECT_TRUE(empty.distances.empty());
  EXPECT_TRUE(empty.nearest.empty());
}

TEST(ChamferFrom, SingleZeroGivesChamferCosts) {
  const std::size_t w = 7, h = 7;
  std::vector<float> d(w * h, kFar);
  d[3 * w + 3] = 0.0f;
  ChamferResult r = chamfer_from(d, w, h);
  auto at = [&](int x, int y) { return r.distances[std::size_t(y) * w + std::size_t(x)]; };
  EXPECT_EQ(at(3, 3), 0.0f);
  EXPECT_EQ(at(2, 3), 1.0f);
  EXPECT_EQ(at(3, 4), 1.0f);
  EXPECT_EQ(at(4, 4), 1.4142135f);
  EXPECT_EQ(at(2, 2), 1.4142135f);
  // Two across and one down is a single step costing the root of 5, cheaper than a straight plus a
  // diagonal step at about 2.414.
  EXPECT_EQ(at(5, 4), 2.236068f);
  EXPECT_EQ(at(2, 1), 2.236068f);
  EXPECT_EQ(at(5, 3), 2.0f);
  EXPECT_EQ(at(3, 1), 2.0f);
  for (std::size_t i = 0; i < w * h; ++i) EXPECT_EQ(r.nearest[i], 3 * w + 3);
}

TEST(ChamferFrom, KeepsFractionalStartingValues) {
  const std::size_t w = 5, h = 5;
  std::vector<float> d(w * h, kFar);
  d[2 * w + 2] = 0.3f;
  ChamferResult r = chamfer_from(d, w, h);
  // The expected value is added in float as well, so it rounds just as one step from the seed
  // does.
  EXPECT_EQ(r.distances[2 * w + 1], 0.3f + 1.0f);
  EXPECT_EQ(r.distances[1 * w + 2], 0.3f + 1.0f);
  EXPECT_EQ(r.distances[2 * w + 2], 0.3f);
}

TEST(ChamferFrom, MatchesShortestChamferPathsAndPointsAtItsSource) {
  std::mt19937 rng(5);
  for (int round = 0; round < 60; ++round) {
    const std::size_t w = 1 + rng() % 40, h = 1 + rng() % 40;
    std::vector<float> start(w * h, kFar);
    const int seeds = 1 + int(rng() % 6);
    for (int k = 0; k < seeds; ++k) start[rng() % start.size()] = float(rng() % 100) / 100.0f;
    ChamferResult r = chamfer_from(start, w, h);
    const std::vector<float> want = dijkstra(start, w, h);
    for (std::size_t i = 0; i < w * h; ++i) {
      // Both sides add up the same step costs, but possibly in another order, so the last bits may
      // differ and a tolerance is needed.
      ASSERT_NEAR(r.distances[i], want[i], 1e-4f) << "round " << round << " pixel " << i;
      ASSERT_LT(r.nearest[i], w * h);
      // The source must be a pixel that started with a value, not one that was merely reached on
      // the way.
      EXPECT_LT(start[r.nearest[i]], kFar);
    }
  }
}

// The two sweeps written plainly, every step bounds-checked: the transform must give these
// bits exactly on any map, borders and interior alike.
ChamferResult plain_sweeps(std::vector<float> d, std::size_t w, std::size_t h) {
  constexpr float kS2 = 1.4142135f, kS5 = 2.236068f;
  // Each offset points to a pixel above, or to the left in the same row, which a row-by-row
  // forward sweep has already settled. The backward sweep negates them through sign.
  const struct { int dx, dy; float cost; } steps[] = {
      {-1, 0, 1.0f}, {-1, -1, kS2}, {0, -1, 1.0f}, {1, -1, kS2},
      {-1, -2, kS5}, {1, -2, kS5},  {-2, -1, kS5}, {2, -1, kS5}};
  std::vector<std::size_t> near(d.size());
  for (std::size_t i = 0; i < near.size(); ++i) near[i] = i;
  auto relax = [&](long x, long y, int sign) {
    const std::size_t i = std::size_t(y) * w + std::size_t(x);
    for (const auto& st : steps) {
      const long nx = x + sign * st.dx, ny = y + sign * st.dy;
      if (nx < 0 || ny < 0 || nx >= long(w) || ny >= long(h)) continue;
      const std::size_t j = std::size_t(ny) * w + std::size_t(nx);
      // On a tie the present value and source stay, so the order of the steps decides which source
      // wins. A step cost added to kFar rounds back to kFar, so a far neighbour changes nothing
      // and an unreached pixel keeps its own index.
      if (st.cost + d[j] < d[i]) {
        d[i] = st.cost + d[j];
        near[i] = near[j];
      }
    }
  };
  for (long y = 0; y < long(h); ++y)
    for (long x = 0; x < long(w); ++x) relax(x, y, 1);
  // Must follow the forward sweep, whose results it extends. From a seed at (3, 3), the first
  // sweep reaches (4, 4), but (2, 2) gets its value only here.
  for (long y = long(h) - 1; y >= 0; --y)
    for (long x = long(w) - 1; x >= 0; --x) relax(x, y, -1);
  return ChamferResult{std::move(d), std::move(near)};
}

TEST(ChamferFrom, SameBitsAsPlainCheckedSweeps) {
  std::mt19937 rng(23);
  for (int round = 0; round < 80; ++round) {
    // Sides from 1 (all border) to well past the 2-pixel border band.
    const std::size_t w = 1 + rng() % 24, h = 1 + rng() % 24;
    std::vector<float> start(w * h, kFar);
    const int seeds = 1 + int(rng() % 8);
    for (int k = 0; k < seeds; ++k) start[rng() % start.size()] = float(rng() % 1000) / 7.0f;
    const ChamferResult got = chamfer_from(start, w, h);
    const ChamferResult want = plain_sweeps(start, w, h);
    ASSERT_EQ(got.nearest, want.nearest) << "round " << round << ", " << w << " x " << h;
    // Compares bytes, so even 0 and -0, which are equal as floats, would count as different.
    ASSERT_EQ(0, std::memcmp(got.distances.data(), want.distances.data(), w * h * sizeof(float)))
        << "round " << round << ", " << w << " x " << h;
  }
}

// Random starting distances: mostly far, with seeds at fractional values.
std::vector<float> chamfer_start(std::mt19937& rng, std::size_t n, unsigned percent) {
  std::vector<float> start(n, kFar);
  for (float& v : start)
    if (rng() % 100 < percent) v = float(rng() % 1000) / 7.0f;
  // Written last so that it survives the random fill; at 0 percent it is the only seed. n must not
  // be zero, as it is the divisor.
  start[rng() % n] = 0.25f;  // at least one seed
  return start;
}

// Blocked sweeps against the plain ones on awkward shapes: single rows and columns, blocks
// that do not divide the map, blocks of the smallest size, one block larger than the map,
// and last blocks one pixel wide or high. Small blocks put many blocks in every wave, so
// the waves run on the pool.
TEST(ChamferBlocks, SameBitsAsPlainSweepsForAnyBlockSize) {
  struct Case {
    std::size_t w, h, bw, bh;
  };
  // 129 x 65 in blocks of 128 x 64 leaves one pixel over each way, and 33 x 17 fits inside one 64
  // x 64 block. The last case asks for blocks of 0 x 1 and still expects the plain bits.
  const Case cases[] = {
      {1, 57, 2, 2},   {57, 1, 2, 2},   {1, 1, 2, 2},     {2, 2, 2, 2},     {37, 29, 2, 2},
      {37, 29, 3, 5},  {37, 29, 5, 3},  {40, 30, 8, 6},   {33, 17, 64, 64}, {70, 3, 4, 2},
      {3, 70, 2, 4},   {129, 65, 128, 64}, {65, 129, 64, 128}, {37, 29, 0, 1},
  };
  const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 8);
  std::mt19937 rng(31);
  const auto rounds = static_cast<int>(brevanto::testing::scaled(6, 2));
  for (const Case& c : cases) {
    for (int round = 0; round < rounds; ++round) {
      const unsigned percent = std::array<unsigned, 3>{0, 2, 40}[round % 3];
      const std::vector<float> start = chamfer_start(rng, c.w * c.h, percent);
      const ChamferResult got = chamfer_blocks(start, c.w, c.h, c.bw, c.bh);
      const ChamferResult want = plain_sweeps(start, c.w, c.h);
      const std::string where = std::to_string(c.w) + " x " + std::to_string(c.h) + " in " +
                                std::to_string(c.bw) + " x " + std::to_string(c.bh) +
                                " blocks, round " + std::to_string(round);
      ASSERT_EQ(got.nearest, want.nearest) << where;
      ASSERT_EQ(got.distances.size(), want.distances.size()) << where;
      ASSERT_EQ(0, std::memcmp(got.distances.data(), want.distances.data(),
                               want.distances.size() * sizeof(float)))
          << where;
    }
  }
}

// Maps large enough to be swept in blocks on the pool, through both entries: the same bits
// as the plain sweeps, and the distances alone equal to those with sources.
TEST(ChamferFrom, LargeMapsOnThePoolKeepThePlainBits) {
  const tbb::global_control procs(tbb::global_control::max_allowed_parallelism, 16);
  std::mt19937 rng(37);
  const std::size_t sizes[][2] = {{300, 260}, {70'000, 1}, {1, 70'000}, {1'031, 67}};
  for (const auto& size : sizes) {
    const std::size_t w = size[0], h = size[1];
    const std::vector<float> start = chamfer_start(rng, w * h, 1);
    const ChamferResult want = plain_sweeps(start, w, h);
    const ChamferResult got = chamfer_from(start, w, h);
    EXPECT_EQ(got.nearest, want.nearest) << w << " x " << h;
    EXPECT_EQ(0, std::memcmp(got.distances.data(), want.distances.data(), w * h * sizeof(float)))
        << w << " x " << h;
    // chamfer_distances overwrites its argument, so it gets a copy of the start.
    std::vector<float> only = start;
    chamfer_distances(only, w, h);
    EXPECT_EQ(0, std::memcmp(only.data(), want.distances.data(), w * h * sizeof(float)))
        << w << " x " << h;
  }
}

TEST(ChamferFrom, ShortOrEmptyInputIsLeftAlone) {
  // Three values cannot fill a 2 x 2 map, so they come back as given; a sweep would have turned
  // the second into 1.
  ChamferResult r = chamfer_from({0.0f, kFar, kFar}, 2, 2);
  EXPECT_EQ(r.distances, (std::vector<float>{0.0f, kFar, kFar}));
  ChamferResult e = chamfer_from({}, 0, 0);
  EXPECT_TRUE(e.distances.empty());
  std::vector<float> short_list{0.0f, kFar, kFar};
  chamfer_distances(short_list, 2, 2);
  EXPECT_EQ(short_list, (std::vector<float>{0.0f, kFar, kFar}));
}

}  // namespace
}  // namespace brevanto::effects
