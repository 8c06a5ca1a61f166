// The non-local completion and the Remove fill: the solver's rules (source centres, the
// distance, band propagation, the vote and the best copy), repeatability on any number of
// threads, the untouched outside, the membrane fallback, cancel and progress, non-finite
// samples, tiling, and the quality on a textured fixture beside OpenCV's inpainting and a
// numpy PatchMatch written from the paper.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "algo/inpaint/membrane.hpp"
#include "algo/nonlocal/complete.hpp"
#include "algo/nonlocal/solver.hpp"
#include "algo/remove/fill.hpp"
#include "algo/remove/mask.hpp"
#include "algo/tests/hole_fixture.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace nonlocal_test {

using nonlocal::NonlocalParams;
using nonlocal::Pos;

constexpr float kInf = std::numeric_limits<float>::infinity();

using hole_fixture::box_mask;
using hole_fixture::psnr;
using hole_fixture::texture;

std::vector<float> completed(std::size_t w, std::size_t h, std::size_t c, const std::vector<float>& img,
                             const std::vector<std::uint8_t>& mask, const NonlocalParams& params = {},
                             const Interrupt& cb = interrupt::never()) {
  auto r = nonlocal::complete_with(w, h, c, img, mask, params, cb);
  EXPECT_TRUE(r && *r);
  return r && *r ? **r : std::vector<float>{};
}

// Every sample outside the hole keeps its bits.
void expect_outside_unchanged(const std::vector<float>& got, const std::vector<float>& img,
                              const std::vector<std::uint8_t>& mask, std::size_t c) {
  ASSERT_EQ(got.size(), img.size());
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i] == 0)
      for (std::size_t k = 0; k < c; ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i * c + k]), std::bit_cast<std::uint32_t>(img[i * c + k])) << i;
}

// A small solver over a given feature image (c colour channels and two zero texture ones).
nonlocal::Solver make_solver(std::size_t w, std::size_t h, std::size_t c, std::vector<float> features,
                             const std::vector<std::uint8_t>& mask, std::int32_t r) {
  nonlocal::Solver s;
  auto src = nonlocal::valid_sources(w, h, mask, r);
  s.features = std::move(features);
  s.valid = std::move(src.valid);
  s.sources = std::move(src.list);
  s.target = nonlocal::target_cells(w, h, mask, r);
  s.mask = mask;
  s.callbacks = &interrupt::never();
  s.width = w, s.height = h, s.channels = c + 2, s.colour_channels = c, s.radius = r;
  return s;
}

TEST(NonlocalSolver, ValidSourcesAndTargets) {
  // 12 x 10 with a hole pixel at (6, 5), r 2: a centre is valid when its 5 x 5 patch is
  // inside and misses (6, 5).
  const std::size_t w = 12, h = 10;
  std::vector<std::uint8_t> mask(w * h, 0);
  mask[5 * w + 6] = 1;
  const auto src = nonlocal::valid_sources(w, h, mask, 2);
  std::vector<Pos> want;
  for (std::int32_t y = 2; y <= 7; ++y)
    for (std::int32_t x = 2; x <= 9; ++x)
      if (std::abs(x - 6) > 2 || std::abs(y - 5) > 2) want.push_back({x, y});
  EXPECT_EQ(src.list, want);
  for (const Pos p : want) EXPECT_EQ(src.valid[static_cast<std::size_t>(p.y) * w + static_cast<std::size_t>(p.x)], 1);
  const auto t = nonlocal::target_cells(w, h, mask, 2);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      EXPECT_EQ(t[y * w + x], x >= 4 && x <= 8 && y >= 3 && y <= 7 ? 1 : 0);
  // 2r >= width or height: no centre at all.
  EXPECT_TRUE(nonlocal::valid_sources(6, 6, std::vector<std::uint8_t>(36, 0), 3).list.empty());
  EXPECT_TRUE(nonlocal::valid_sources(20, 4, std::vector<std::uint8_t>(80, 0), 2).list.empty());
  EXPECT_EQ(nonlocal::valid_sources(7, 7, std::vector<std::uint8_t>(49, 0), 3).list, (std::vector<Pos>{{3, 3}}));
}

TEST(NonlocalSolver, DistanceRules) {
  // One colour channel: the left half 0, the right half 1; a hole at (1, 1).
  const std::size_t w = 10, h = 6, c = 1, ch = 3;
  std::vector<float> f(w * h * ch, 0.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 5; x < w; ++x) f[(y * w + x) * ch] = 1.0f;
  std::vector<std::uint8_t> mask(w * h, 0);
  mask[1 * w + 1] = 1;
  const auto s = make_solver(w, h, c, f, mask, 1);
  // Inside: 9 pixels of 3 channels; the patch at (6, 3) against the centre (3, 3) differs
  // in its column 5 and 7 pixels... (5..7 all 1, 2..4 all 0): 9 differences of 1 over 27.
  EXPECT_FLOAT_EQ(s.dist(6, 3, 3, 3, nullptr, kInf), 9.0f / 27.0f);
  // A border cell compares only its pixels inside: (0, 0) has 4, all 0 like (3, 3).
  EXPECT_EQ(s.dist(0, 0, 3, 3, nullptr, kInf), 0.0f);
  // A bound: the first row already exceeds bound x 27.
  EXPECT_EQ(s.dist(6, 3, 3, 3, nullptr, 0.01f), kInf);
  // Known flags: only known target pixels count, and no known pixel gives +inf.
  std::vector<std::uint8_t> known(w * h, 0);
  EXPECT_EQ(s.dist(6, 3, 3, 3, known.data(), kInf), kInf);
  known[3 * w + 5] = 1;
  EXPECT_FLOAT_EQ(s.dist(6, 3, 3, 3, known.data(), 0.0f), 1.0f / 3.0f);
  // A NaN sample makes the distance +inf (no finite distance known), never NaN.
  auto g = f;
  g[(3 * w + 6) * ch] = std::numeric_limits<float>::quiet_NaN();
  const auto sn = make_solver(w, h, c, g, mask, 1);
  EXPECT_EQ(sn.dist(6, 3, 3, 3, nullptr, kInf), kInf);
}

TEST(NonlocalSolver, PropagationStaysInsideItsBand) {
  // A 40 x 40 level: bands of rows 0..15, 16..31 and 32..39. Every target cell has cost
  // +inf but one with a perfect match in row 15; a forward pass with reach 0 (no search)
  // spreads that match along row 15 and nothing across the band edge into row 16.
  const std::size_t w = 40, h = 40, c = 1, ch = 3;
  std::vector<float> f(w * h * ch, 0.0f);
  for (std::size_t i = 0; i < w * h; ++i) f[i * ch] = static_cast<float>((i % w) % 5) * 0.1f;
  std::vector<std::uint8_t> mask(w * h, 0);
  for (std::size_t y = 10; y < 22; ++y)
    for (std::size_t x = 10; x < 30; ++x) mask[y * w + x] = 1;
  const auto s = make_solver(w, h, c, f, mask, 1);
  std::vector<Pos> field(w * h, Pos{0, 0});
  std::vector<float> costs(w * h, kInf);
  const std::size_t seed_cell = 15 * w + 9;
  field[seed_cell] = Pos{4, 35};  // same column phase (9 mod 5 = 4)
  costs[seed_cell] = s.dist(9, 15, 4, 35, nullptr, kInf);
  s.patchmatch(field, costs, 1, 0, false, 0);
  EXPECT_TRUE(std::isfinite(costs[15 * w + 20]));
  EXPECT_EQ(field[15 * w + 20], (Pos{15, 35}));
  EXPECT_EQ(costs[16 * w + 9], kInf);   // the next band's first row
  // A reverse pass propagates from the right and from below.
  std::vector<Pos> f2(w * h, Pos{0, 0});
  std::vector<float> c2(w * h, kInf);
  f2[22 * w + 30] = Pos{30, 3};
  c2[22 * w + 30] = s.dist(30, 22, 30, 3, nullptr, kInf);
  s.patchmatch(f2, c2, 1, 1, true, 0);
  EXPECT_EQ(f2[22 * w + 29], (Pos{29, 3}));
  EXPECT_EQ(f2[21 * w + 30], (Pos{30, 2}));
  EXPECT_EQ(f2[20 * w + 30], (Pos{30, 1}));
  EXPECT_EQ(c2[19 * w + 30], kInf);  // (30, 0) is no valid centre: the walk upwards stops
}

TEST(NonlocalSolver, VoteAndBestCopy) {
  const std::size_t w = 20, h = 20, c = 1, ch = 3;
  std::vector<float> f(w * h * ch, 0.0f);
  for (std::size_t i = 0; i < w * h; ++i) f[i * ch] = static_cast<float>(i % 7) * 0.1f;
  std::vector<std::uint8_t> mask(w * h, 0);
  mask[10 * w + 10] = 1;
  auto s = make_solver(w, h, c, f, mask, 1);
  std::vector<Pos> field(w * h, Pos{0, 0});
  std::vector<float> costs(w * h, kInf);
  // No neighbouring target has a finite cost: the vote leaves the pixel and counts nothing.
  EXPECT_EQ(s.vote(field, costs, false), 0.0f);
  EXPECT_EQ(s.features[(10 * w + 10) * ch], f[(10 * w + 10) * ch]);
  EXPECT_TRUE(s.copy_best(field, costs).empty());
  // Two cells with equal cost: the first in neighbourhood order (the upper-left (9, 9))
  // gives the best copy; the vote is their uniform mean.
  field[9 * w + 9] = Pos{4, 4};     // proposes (5, 5) for (10, 10)
  field[11 * w + 11] = Pos{14, 14};  // proposes (13, 13)
  costs[9 * w + 9] = costs[11 * w + 11] = 0.5f;
  const auto list = s.copy_best(field, costs);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (nonlocal::Assignment{10 * w + 10, 5 * w + 5, 0.5f}));
  EXPECT_EQ(s.features[(10 * w + 10) * ch], f[(5 * w + 5) * ch]);
  auto v = make_solver(w, h, c, f, mask, 1);
  const float before = v.features[(10 * w + 10) * ch];
  const float want = (f[(5 * w + 5) * ch] + f[(13 * w + 13) * ch]) / 2.0f;
  EXPECT_FLOAT_EQ(v.vote(field, costs, true), std::fabs(want - before));
  EXPECT_FLOAT_EQ(v.features[(10 * w + 10) * ch], want);
}

// The seam steps on a 24 x 16 level of one colour channel: a 4 x 4 hole at (4, 4) in a
// field of 0 whose pixels were copied from the right half (0.2 above row 9, 0.6 below).
struct SeamBench {
  static constexpr std::size_t w = 24, h = 16, ch = 3;
  std::vector<std::uint8_t> mask = box_mask(w, h, 4, 4, 4, 4);
  std::vector<float> f = std::vector<float>(w * h * ch, 0.0f);
  SeamBench() {
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 12; x < w; ++x) f[(y * w + x) * ch] = y < 9 ? 0.2f : 0.6f;
  }
  // Hole pixels with x < split copy from p + (12, 0), the others from p + (12, 6).
  std::vector<nonlocal::Assignment> copy(std::size_t split) {
    std::vector<nonlocal::Assignment> list;
    for (std::size_t y = 4; y < 8; ++y)
      for (std::size_t x = 4; x < 8; ++x) {
        const std::size_t src = x < split ? y * w + x + 12 : (y + 6) * w + x + 12;
        f[(y * w + x) * ch] = f[src * ch];
        list.push_back({y * w + x, src, 0.0f});
      }
    return list;
  }
  float at(const nonlocal::Solver& s, std::size_t x, std::size_t y) const { return s.features[(y * w + x) * ch]; }
};

// Every boundary offset (0 - 0.2) is clamped to the flat allowance 0.05, also at a pixel
// whose texture feature is NaN: the membrane of -0.05 leaves every hole pixel at 0.15.
TEST(NonlocalSeams, BlendingClampsANonFiniteActivityToTheFlatAllowance) {
  SeamBench b;
  const auto list = b.copy(8);
  b.f[(5 * b.w + 3) * b.ch + 1] = std::numeric_limits<float>::quiet_NaN();  // a boundary pixel left of the hole
  auto s = make_solver(b.w, b.h, 1, b.f, b.mask, 1);
  s.blend_seams(list, 1.0f);
  for (std::size_t y = 4; y < 8; ++y)
    for (std::size_t x = 4; x < 8; ++x) EXPECT_FLOAT_EQ(b.at(s, x, y), 0.2f - 0.05f) << x << "," << y;
  // Outside the hole nothing moves.
  EXPECT_EQ(b.at(s, 3, 5), 0.0f);
}

// A step of 0.4 between the halves copied from different places is fused; a pixel whose
// texture feature is NaN is left unfused while its neighbours move.
TEST(NonlocalSeams, FusionLeavesAPixelWithANonFiniteActivityUnfused) {
  SeamBench b;
  const auto list = b.copy(6);
  b.f[(5 * b.w + 7) * b.ch + 2] = std::numeric_limits<float>::quiet_NaN();
  auto s = make_solver(b.w, b.h, 1, b.f, b.mask, 1);
  s.fuse_seams(list, 1.0f);
  EXPECT_EQ(b.at(s, 7, 5), 0.6f);
  EXPECT_LT(b.at(s, 7, 4), 0.6f);
  EXPECT_LT(b.at(s, 6, 5), 0.6f);
  EXPECT_GT(b.at(s, 5, 5), 0.2f);
  for (std::size_t y = 4; y < 8; ++y)
    for (std::size_t x = 4; x < 8; ++x) EXPECT_TRUE(std::isfinite(b.at(s, x, y)));
  // Without a seam (one continuous copy) the fusion changes nothing.
  SeamBench one;
  const auto whole = one.copy(8);
  auto t = make_solver(one.w, one.h, 1, one.f, one.mask, 1);
  t.fuse_seams(whole, 1.0f);
  EXPECT_EQ(t.features, one.f);
}

TEST(NonlocalComplete, RepeatableOnOneTwoAndEightThreadsAndLeavesTheRestAlone) {
  const std::size_t w = 150, h = 140, c = 3;
  const auto img = texture(w, h);
  // A square with a thin stroke (three levels), and the thin stroke alone (one level of
  // 21000 pixels, peeled on the pool).
  std::vector<std::uint8_t> stroke(w * h, 0);
  for (std::size_t y = 100; y < 104; ++y)
    for (std::size_t x = 20; x < 130; ++x) stroke[y * w + x] = 1;
  auto square = box_mask(w, h, 50, 45, 40, 40);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] |= stroke[i];
  for (const auto& mask : {square, stroke}) {
    NonlocalParams params;
    params.seed = 77;
    std::vector<float> one, two, eight;
    tbb::task_arena(1).execute([&] { one = completed(w, h, c, img, mask, params); });
    tbb::task_arena(2).execute([&] { two = completed(w, h, c, img, mask, params); });
    tbb::task_arena(8).execute([&] { eight = completed(w, h, c, img, mask, params); });
    EXPECT_EQ(one, two);
    EXPECT_EQ(one, eight);
    expect_outside_unchanged(one, img, mask, c);
    bool changed = false;
    for (std::size_t i = 0; i < mask.size(); ++i) changed |= mask[i] != 0 && one[i * c] != img[i * c];
    EXPECT_TRUE(changed);
  }
}

TEST(NonlocalComplete, NoSourceGivesNoneAndTheRemoveFillTheMembrane) {
  // 6 x 6 with r 3: 2r >= width, no source centre.
  const std::size_t w = 6, h = 6, c = 2;
  std::vector<float> img(w * h * c);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<float>(i % 11) / 10.0f;
  const auto mask = box_mask(w, h, 2, 2, 2, 2);
  auto r = nonlocal::complete_with(w, h, c, img, mask, NonlocalParams{}, interrupt::never());
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  auto filled = remove::remove_with(w, h, c, img, mask, remove::kRemoveSeed, interrupt::never());
  ASSERT_TRUE(filled);
  EXPECT_EQ(*filled, poisson::membrane_fill(w, h, c, img, mask));
}

TEST(NonlocalComplete, UnchangedCopiesForEmptyHolesAndMalformedSizes) {
  const std::size_t w = 30, h = 30;
  const auto img = texture(w, h, 1);
  const std::vector<std::uint8_t> none(w * h, 0);
  auto r = nonlocal::complete_with(w, h, 1, img, none, NonlocalParams{}, interrupt::never());
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, img);
  r = nonlocal::complete_with(w, h, 2, img, box_mask(w, h, 5, 5, 4, 4), NonlocalParams{}, interrupt::never());
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, img);
  r = nonlocal::complete_with(w, h, 0, img, box_mask(w, h, 5, 5, 4, 4), NonlocalParams{}, interrupt::never());
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, img);
  auto f = remove::remove_with(w + 1, h, 1, img, none, 1, interrupt::never());
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, img);
}

TEST(NonlocalComplete, PlannedLevelsFollowTheHoleRadius) {
  // p = 7: a hole of radius at most 7 plans one level; 32 plans ceil(log2(64 / 7)) = 4.
  EXPECT_EQ(nonlocal::planned_levels(200, 200, 7, 3), 1u);
  EXPECT_EQ(nonlocal::planned_levels(200, 200, 32, 3), 4u);
  // A level is added only while both halves are at least three patch widths.
  EXPECT_EQ(nonlocal::planned_levels(41, 400, 32, 3), 1u);
  EXPECT_EQ(nonlocal::planned_levels(84, 84, 1000000000, 3), 3u);
}

TEST(NonlocalComplete, TextureWeightZeroComparesColourAlone) {
  const std::size_t w = 8, h = 6;
  std::vector<float> grey(w * h);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<float>(i % w) * 0.25f;
  std::vector<std::uint8_t> mask(w * h, 0);
  mask[2 * w + 3] = 1;
  // Horizontal steps of 0.25 everywhere; pairs with the hole pixel do not count; the hole
  // itself is 0.
  const auto th = nonlocal::texture_features(w, h, grey, mask, 2, 1, 0);
  EXPECT_EQ(th[2 * w + 3], 0.0f);
  EXPECT_FLOAT_EQ(th[0], 0.25f);
  const auto tv = nonlocal::texture_features(w, h, grey, mask, 2, 0, 1);
  EXPECT_EQ(tv[0], 0.0f);
  // Weight 0: the completion of a picture runs on colour alone and is still repeatable.
  const auto img = texture(60, 60);
  NonlocalParams p;
  p.texture_weight = 0.0f;
  const auto m = box_mask(60, 60, 20, 20, 12, 12);
  EXPECT_EQ(completed(60, 60, 3, img, m, p), completed(60, 60, 3, img, m, p));
}

TEST(NonlocalComplete, CancelAndProgress) {
  const std::size_t w = 120, h = 120, c = 3;
  const auto img = texture(w, h);
  const auto mask = box_mask(w, h, 40, 40, 40, 40);
  std::vector<float> seen;
  const Interrupt watch{[] { return false; }, [&](float f) { seen.push_back(f); }};
  (void)completed(w, h, c, img, mask, NonlocalParams{}, watch);
  ASSERT_GE(seen.size(), 2u);  // one report per level
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 1.0f);
  // A cancel at any poll: the first, after some polls (inside the pyramid, the peeling or
  // an iteration), and late.
  for (const int after : {0, 3, 40, 400}) {
    std::atomic<int> polls{0};
    const Interrupt stop{[&] { return polls.fetch_add(1) >= after; }, [](float) {}};
    auto r = nonlocal::complete_with(w, h, c, img, mask, NonlocalParams{}, stop);
    EXPECT_FALSE(r) << after;
    std::atomic<int> fill_polls{0};
    const Interrupt stop2{[&] { return fill_polls.fetch_add(1) >= after; }, [](float) {}};
    EXPECT_FALSE(remove::remove_with(w, h, c, img, mask, 1, stop2)) << after;
  }
}

// Samples of a float layer next to the hole that make features non-finite: one NaN, one
// infinity, and a block of huge alternating values whose texture feature overflows once
// weighted. The fill stays finite and the samples outside the hole keep their bits.
TEST(NonlocalComplete, NonFiniteSamplesLeaveTheResultFinite) {
  const std::size_t w = 100, h = 90, c = 4;
  const auto mask = box_mask(w, h, 40, 30, 24, 24);
  for (const int fixture : {0, 1, 2}) {
    SCOPED_TRACE(fixture);
    auto img = texture(w, h, c);
    if (fixture == 0) img[(29 * w + 50) * c + 1] = std::numeric_limits<float>::quiet_NaN();
    if (fixture == 1) img[(40 * w + 64) * c + 0] = std::numeric_limits<float>::infinity();
    if (fixture == 2)
      for (std::size_t y = 24; y < 30; ++y)
        for (std::size_t x = 44; x < 56; ++x)
          for (std::size_t k = 0; k < c; ++k) img[(y * w + x) * c + k] = x % 2 == 0 ? 1e38f : -1e38f;
    img[(70 * w + 10) * c + 2] = std::numeric_limits<float>::quiet_NaN();
    const auto got = completed(w, h, c, img, mask);
    ASSERT_EQ(got.size(), img.size());
    expect_outside_unchanged(got, img, mask, c);
    for (std::size_t i = 0; i < mask.size(); ++i)
      if (mask[i])
        for (std::size_t k = 0; k < c; ++k) ASSERT_TRUE(std::isfinite(got[i * c + k])) << i << " " << k;
    auto fill = remove::remove_with(w, h, c, img, mask, remove::kRemoveSeed, interrupt::never());
    ASSERT_TRUE(fill);
    for (std::size_t i = 0; i < mask.size(); ++i)
      if (mask[i])
        for (std::size_t k = 0; k < c; ++k) ASSERT_TRUE(std::isfinite((*fill)[i * c + k])) << i;
  }
}

TEST(RemoveFill, TilesLongThinStrokesAndFillsDiscsInOnePiece) {
  // A diagonal stroke 5 pixels wide from corner to corner of 2000 x 2000: tiles of 256.
  const std::size_t n = 2000;
  std::vector<std::uint8_t> diag(n * n, 0), disc(n * n, 0);
  for (std::size_t y = 0; y < n; ++y)
    for (std::size_t x = 0; x < n; ++x) {
      const auto d = static_cast<std::int64_t>(x) - static_cast<std::int64_t>(y);
      if (d >= -2 && d <= 2) diag[y * n + x] = 1;
      const double dx = static_cast<double>(x) - 999.5, dy = static_cast<double>(y) - 999.5;
      if (dx * dx + dy * dy <= 1000.0 * 1000.0) disc[y * n + x] = 1;
    }
  const auto t = remove::tile_plan(n, n, diag);
  EXPECT_TRUE(t.tiled);
  EXPECT_EQ(t.tile, 256u);
  EXPECT_EQ(t.margin, 48u);
  const auto d = remove::tile_plan(n, n, disc);
  EXPECT_FALSE(d.tiled);
  EXPECT_EQ(remove::tile_plan(n, n, std::vector<std::uint8_t>(n * n, 1)).tile, 8u * 1048576u);
  // A tiled fill of a thin diagonal in 600 x 600: only the stroke changes, finite, tile by
  // tile, and the same again.
  const std::size_t m = 600, c = 3;
  const auto img = texture(m, m, c);
  std::vector<std::uint8_t> stroke(m * m, 0);
  for (std::size_t y = 0; y < m; ++y)
    for (std::size_t x = y > 1 ? y - 1 : 0; x <= std::min(y + 1, m - 1); ++x) stroke[y * m + x] = 1;
  ASSERT_TRUE(remove::tile_plan(m, m, stroke).tiled);
  std::vector<float> seen;
  const Interrupt watch{[] { return false; }, [&](float f) { seen.push_back(f); }};
  auto a = remove::remove_with(m, m, c, img, stroke, 9, watch);
  ASSERT_TRUE(a);
  expect_outside_unchanged(*a, img, stroke, c);
  double err = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < stroke.size(); ++i)
    if (stroke[i])
      for (std::size_t k = 0; k < c; ++k) {
        ASSERT_TRUE(std::isfinite((*a)[i * c + k]));
        err += std::fabs((*a)[i * c + k] - img[i * c + k]), ++count;
      }
  EXPECT_LT(err / static_cast<double>(count), 0.1);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(*remove::remove_with(m, m, c, img, stroke, 9, interrupt::never()), *a);
}

template <class T>
void write_raw(const std::filesystem::path& p, const std::vector<T>& v) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}
std::vector<float> read_raw(const std::filesystem::path& p, std::size_t n) {
  std::vector<float> v(n);
  std::ifstream f(p, std::ios::binary);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * 4));
  EXPECT_TRUE(f);
  return v;
}

// A 64 x 64 hole in a 160 x 160 crop of the periodic texture: not below OpenCV's Telea or
// Navier-Stokes inpainting and no more than 1 dB below the numpy PatchMatch.
TEST(NonlocalComplete, TexturedFixtureBesideOpenCvAndPatchMatch) {
  if (!testing::python_has("numpy, cv2")) BREVANTO_TOOL_MISSING() << "python3 with numpy and OpenCV is needed";
  const std::size_t w = 160, h = 160, c = 3;
  const auto truth = texture(w, h);
  const auto mask = box_mask(w, h, 48, 50, 64, 64);
  auto holed = truth;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t k = 0; k < c; ++k) holed[i * c + k] = 0.0f;
  const auto ours_img = completed(w, h, c, holed, mask);
  expect_outside_unchanged(ours_img, holed, mask, c);
  const double ours = psnr(ours_img, truth, mask, c);
  testing::TempDir dir;
  write_raw(dir.path / "i", holed);
  write_raw(dir.path / "m", mask);
  const std::string sw = std::to_string(w), sh = std::to_string(h), sc = std::to_string(c);
  auto run = testing::python_oracle(BREVANTO_INPAINT_ORACLE, {"cvinpaint", (dir.path / "i").string(),
                                                              (dir.path / "m").string(), (dir.path / "cv").string(), sw, sh, sc});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto cv = read_raw(dir.path / "cv", w * h * c * 2);
  std::vector<float> telea(w * h * c), ns(w * h * c);
  for (std::size_t i = 0; i < w * h * c; ++i) telea[i] = cv[2 * i], ns[i] = cv[2 * i + 1];
  const double p_telea = psnr(telea, truth, mask, c), p_ns = psnr(ns, truth, mask, c);
  run = testing::python_oracle(BREVANTO_INPAINT_ORACLE, {"patchmatch", (dir.path / "i").string(), (dir.path / "m").string(),
                                                         (dir.path / "pm").string(), sw, sh, sc, "1"});
  ASSERT_EQ(run.status, 0) << run.out;
  const double p_pm = psnr(read_raw(dir.path / "pm", w * h * c), truth, mask, c);
  RecordProperty("psnr_ours", std::to_string(ours));
  RecordProperty("psnr_telea", std::to_string(p_telea));
  RecordProperty("psnr_ns", std::to_string(p_ns));
  RecordProperty("psnr_patchmatch", std::to_string(p_pm));
  std::printf("PSNR over the 64 x 64 hole: non-local %.2f dB, TELEA %.2f, NS %.2f, numpy PatchMatch %.2f\n", ours,
              p_telea, p_ns, p_pm);
  EXPECT_GE(ours, p_telea);
  EXPECT_GE(ours, p_ns);
  EXPECT_GE(ours, p_pm - 1.0);
}

}  // namespace nonlocal_test
}  // namespace brevanto
