// The photo-merge numerics and corner features: the dense solver against numpy
// linalg.solve and its pivot rules, CGLS against scipy's lsqr, the row loops' cut, the
// Harris response against a numpy evaluation, the corner margins, the test-pair table and
// the upright descriptor bits against a Python transcription, and the matcher's ratio test
// and cross-check.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "algo/features/features.hpp"
#include "algo/photo_util/par_rows.hpp"
#include "algo/photo_util/solve.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace {

using features::Corner;
using features::Descriptor256;

// Checks the solvers and feature code in two ways: against small cases worked by hand, and against
// reference values computed in Python. For the second, a test flattens its input into one list of
// doubles, sizes first, and oracle() passes it through a file to the script, with a word naming
// the calculation, then reads the answer from another file. Tests look for the Python package
// before they call oracle(). Random inputs come from fixed seeds, and the same values go to both
// sides.
void write_doubles(const std::filesystem::path& p, const std::vector<double>& v) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}

std::vector<double> read_doubles(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary | std::ios::ate);
  // The file was opened at its end, so tellg() is its size in bytes. Bytes short of a whole double
  // are dropped, and an empty file gives an empty vector.
  const auto n = static_cast<std::size_t>(f.tellg()) / sizeof(double);
  std::vector<double> v(n);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(double)));
  return v;
}

// Both files live in a temporary directory owned by dir, so the answer is read into memory before
// dir goes out of scope. The status uses EXPECT because ASSERT macros return void and do not
// compile in a function that returns a value.
std::vector<double> oracle(const std::string& kind, const std::vector<double>& in) {
  testing::TempDir dir;
  const auto src = dir.path / "in", dst = dir.path / "out";
  write_doubles(src, in);
  const auto r = testing::python_oracle(BREVANTO_PHOTO_ORACLE, {kind, src.string(), dst.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  return read_doubles(dst);
}

bool have_numpy() { return testing::python_has("numpy"); }

TEST(PhotoSolvers, DenseSolveCasesAndPivots) {
  using photo_util::solve_dense;
  // An empty system is solvable: the result holds an empty vector, which differs from the no-value
  // result of a singular one.
  EXPECT_EQ(solve_dense(0, {}, {}), std::vector<double>{});
  EXPECT_EQ(solve_dense(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {4, 5, 6}), (std::vector<double>{4, 5, 6}));
  EXPECT_FALSE(solve_dense(2, {1, 0, 3, 0}, {1, 2}));  // a zero column
  // A pivot this small counts as zero, so there is no value rather than an answer of 1e15.
  EXPECT_FALSE(solve_dense(1, {1e-15}, {1}));
  // The first diagonal entry is 0, so this needs a row swap: the rows say x1 = 2 and x0 = 3.
  EXPECT_EQ(solve_dense(2, {0, 1, 1, 0}, {2, 3}), (std::vector<double>{3, 2}));
  // Two rows of equal magnitude below the diagonal: the later one is the pivot, so the
  // elimination order (and so the rounding) is that of rows 2, 1, 0.
  const std::vector<double> a{1e-3, 1, 2, -4, 3, 1, 4, 1, 5};
  const auto x = solve_dense(3, a, {1, 2, 3});
  ASSERT_TRUE(x);
  // Puts the answer back into the equations; the right-hand sides 1, 2, 3 are 1.0 + r.
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(a[r * 3] * (*x)[0] + a[r * 3 + 1] * (*x)[1] + a[r * 3 + 2] * (*x)[2], 1.0 + r, 1e-12);
  photo_util::Normal n = photo_util::Normal::create(3);
  EXPECT_EQ(n.ata, std::vector<double>(9, 0.0));
  EXPECT_EQ(n.atb, std::vector<double>(3, 0.0));
  n.add(1, 2.0);
  // Entry 4 is row 1, column 1 of the 3 x 3 matrix (1 * 3 + 1), the diagonal entry of unknown 1.
  EXPECT_EQ(n.ata[4], 1.0);
}

TEST(PhotoSolvers, DenseSolveEqualsNumpy) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  std::mt19937 rng(7);
  std::normal_distribution<double> g;
  for (std::size_t n : {1u, 2u, 5u, 12u}) {
    std::vector<double> a(n * n), b(n);
    for (double& v : a) v = g(rng);
    for (double& v : b) v = g(rng);
    // The layout is n, the n * n matrix row by row, then the right-hand side: 7 doubles for n = 2.
    std::vector<double> in{static_cast<double>(n)};
    in.insert(in.end(), a.begin(), a.end());
    in.insert(in.end(), b.begin(), b.end());
    const auto want = oracle("solve", in);
    const auto got = photo_util::solve_dense(n, a, b);
    ASSERT_TRUE(got);
    // The tolerance is relative above 1 and absolute below: 5e-7 for an expected 500, 1e-9 for
    // 0.01.
    for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR((*got)[k], want[k], 1e-9 * std::max(1.0, std::fabs(want[k]))) << n;
  }
}

TEST(PhotoSolvers, SparseLeastSquaresEqualsLsqr) {
  if (!testing::python_has("scipy")) BREVANTO_TOOL_MISSING() << "python3-scipy is not installed";
  std::mt19937 rng(11);
  std::normal_distribution<double> g;
  const std::size_t rows = 30, cols = 8;
  photo_util::SparseLs ls;
  std::vector<double> dense(rows * cols, 0.0), target(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    photo_util::SparseLs::Row row;
    // About a third of the terms are left out, and stay 0 in the dense copy. Row 0 lacks columns
    // 0, 3 and 6, so the two forms describe the same system only if absent terms count as zero.
    for (std::size_t c = 0; c < cols; ++c)
      if ((r + c) % 3 != 0) {
        const double v = g(rng);
        row.terms.emplace_back(c, v);
        dense[r * cols + c] = v;
      }
    row.target = target[r] = g(rng);
    ls.rows.push_back(std::move(row));
  }
  std::vector<double> in{static_cast<double>(rows), static_cast<double>(cols)};
  in.insert(in.end(), dense.begin(), dense.end());
  in.insert(in.end(), target.begin(), target.end());
  const auto want = oracle("lsqr", in);
  const auto got = ls.solve(cols, std::vector<double>(cols, 0.0), 500);
  for (std::size_t c = 0; c < cols; ++c) EXPECT_NEAR(got[c], want[c], 1e-6);
  // Started at the answer it does not move.
  photo_util::SparseLs exact;
  // The single equation is 2x = 4. Starting from 2 the residual is zero, so a step length computed
  // as a quotient would be 0 / 0; the exact comparison would catch a NaN.
  exact.rows.push_back({{{0, 2.0}}, 4.0});
  EXPECT_EQ(exact.solve(1, {2.0}, 10), std::vector<double>{2.0});
}

TEST(PhotoSolvers, RowLoopsCutTheBuffer) {
  std::vector<int> data(10, 0);
  std::vector<std::size_t> lengths(3, 0);
  photo_util::par_rows(std::span<int>(data), 4, [&](std::size_t r, std::span<int> row) {
    lengths[r] = row.size();
    for (int& v : row) v = static_cast<int>(r);
  });
  // Ten values cut at width 4 leave a short last row, which is passed on and not dropped.
  EXPECT_EQ(lengths, (std::vector<std::size_t>{4, 4, 2}));
  std::vector<bool> flags_seen(3, false);
  std::vector<float> other(10, 0.0f);
  photo_util::par_rows2(std::span<int>(data), std::span<float>(other), 4,
                        [&](std::size_t r, std::span<int> a, std::span<float> b) {
                          EXPECT_EQ(a.size(), b.size());
                          for (std::size_t i = 0; i < a.size(); ++i) b[i] = static_cast<float>(a[i]);
                          flags_seen[r] = true;
                        });
  // Element 9 lies in row 2, and data still holds the row numbers written by the first loop, so
  // the copy gives 2.
  EXPECT_EQ(other[9], 2.0f);
}

TEST(PhotoFeatures, PairTableIsTheSplitMixDraws) {
  const auto& t = features::pairs();
  // Half a unit in the sixth decimal, the precision of these literals. These values and the range
  // below are checked even without numpy.
  EXPECT_NEAR(t[0][0], -8.491521, 5e-7);
  EXPECT_NEAR(t[0][1], 1.183518, 5e-7);
  EXPECT_NEAR(t[0][2], -7.226776, 5e-7);
  EXPECT_NEAR(t[0][3], 0.605415, 5e-7);
  for (const auto& r : t)
    for (float v : r) {
      EXPECT_GE(v, -13.0f);
      EXPECT_LE(v, 13.0f);
    }
  if (!have_numpy()) return;
  const auto want = oracle("pairs", {});
  ASSERT_EQ(want.size(), 1024u);
  // The flat list has 256 entries of four numbers, so i = 6 is t[1][2]. Equality is exact once the
  // reference is rounded to float.
  for (std::size_t i = 0; i < 1024; ++i) EXPECT_EQ(t[i / 4][i % 4], static_cast<float>(want[i])) << i;
}

TEST(PhotoFeatures, HarrisResponseEqualsNumpy) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  std::mt19937 rng(3);
  testing::UniformFloat u(0.0f, 1.0f);
  const std::size_t w = 64, h = 64;
  std::vector<float> img(w * h);
  for (float& v : img) v = u(rng);
  std::vector<double> in{static_cast<double>(w), static_cast<double>(h)};
  for (float v : img) in.push_back(v);
  const auto want = oracle("harris", in);
  const auto got = features::harris_response(img, w, h);
  double scale = 0.0;
  for (double v : want) scale = std::max(scale, std::fabs(v));
  // The error is measured against the largest response in the image, so entries near zero are not
  // held to a relative error of their own.
  for (std::size_t i = 0; i < w * h; ++i) EXPECT_NEAR(got[i], want[i], 1e-5 * scale) << i;
}

TEST(PhotoFeatures, CornerMarginsAndLimits) {
  std::mt19937 rng(5);
  testing::UniformFloat u(0.0f, 1.0f);
  std::vector<float> tall(32 * 1000);
  for (float& v : tall) v = u(rng);
  // With 16 pixels kept free on each side, a width of 32 leaves no column, however tall the image,
  // while 33 leaves just column 16.
  EXPECT_TRUE(features::harris(32, 1000, tall, 800, nullptr, 3.0f).empty());
  std::vector<float> small(33 * 33);
  for (float& v : small) v = u(rng);
  for (const Corner& c : features::harris(33, 33, small, 800, nullptr, 3.0f)) {
    EXPECT_EQ(c.x, 16.0f);
    EXPECT_EQ(c.y, 16.0f);
  }
  EXPECT_TRUE(features::harris(64, 64, std::vector<float>(64 * 64, 0.5f), 800, nullptr, 3.0f).empty());
  // A checkerboard of squares has many corners: at most the count, strongest first, none
  // nearer than the spacing.
  std::vector<float> board(200 * 200);
  // Squares are 10 pixels wide, so there are 19 x 19 inner crossings, far more than the 40 corners
  // asked for.
  for (std::size_t y = 0; y < 200; ++y)
    for (std::size_t x = 0; x < 200; ++x) board[y * 200 + x] = ((x / 10 + y / 10) % 2) ? 0.9f : 0.1f;
  const auto many = features::harris(200, 200, board, 40, nullptr, 8.0f);
  ASSERT_EQ(many.size(), 40u);
  for (std::size_t i = 1; i < many.size(); ++i) EXPECT_GE(many[i - 1].score, many[i].score);
  for (std::size_t i = 0; i < many.size(); ++i)
    for (std::size_t j = i + 1; j < many.size(); ++j)
      EXPECT_GE(std::hypot(many[i].x - many[j].x, many[i].y - many[j].y), 8.0f);
  // A mask unset at one lattice point 15 pixels right of a corner removes that corner.
  const Corner first = many.front();
  std::vector<bool> mask(200 * 200, true);
  // The margin keeps x at 183 or less, so x + 15 stays in the same row.
  mask[static_cast<std::size_t>(first.y) * 200 + static_cast<std::size_t>(first.x + 15)] = false;
  // Another corner may take the freed place, so only the absence of the first one is checked.
  for (const Corner& c : features::harris(200, 200, board, 40, &mask, 8.0f))
    EXPECT_FALSE(c.x == first.x && c.y == first.y);
}

TEST(PhotoFeatures, DescriptorBitsEqualPython) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  for (const bool upright : {true, false}) {
  // Seeding inside the loop gives both passes the same image.
  std::mt19937 rng(9);
  testing::UniformFloat u(0.0f, 1.0f);
  const std::size_t w = 80, h = 70;
  std::vector<float> img(w * h);
  for (float& v : img) v = u(rng);
  // The last corner is nearer to the edge than the pair table's reach of 13, so sampling beyond
  // the image must agree too.
  const std::vector<Corner> corners{{20, 20, 1}, {40, 35, 1}, {60, 50, 1}, {2, 3, 1}};
  const auto mine = features::describe(w, h, img, corners, upright);
  std::vector<double> in{static_cast<double>(w), static_cast<double>(h), static_cast<double>(corners.size())};
  for (float v : img) in.push_back(v);
  for (const Corner& c : corners) {
    in.push_back(c.x);
    in.push_back(c.y);
  }
  in.push_back(upright ? 1.0 : 0.0);
  const auto want = oracle("describe", in);
  ASSERT_EQ(want.size(), corners.size() * 256);
  std::size_t differ = 0;
  for (std::size_t c = 0; c < corners.size(); ++c)
    for (std::size_t i = 0; i < 256; ++i)
      if ((((mine[c].words[i / 64] >> (i % 64)) & 1) != 0) != (want[c * 256 + i] != 0.0)) ++differ;
  EXPECT_EQ(differ, 0u) << (upright ? "upright" : "turned");
  }
}

TEST(PhotoFeatures, RatioTestAndCrossCheck) {
  // Sets the lowest n bits, so the distance to zero is n, and between bits(3) and bits(1) it is 2.
  const auto bits = [](unsigned n) {
    Descriptor256 d;
    for (unsigned i = 0; i < n; ++i) d.words[i / 64] |= std::uint64_t{1} << (i % 64);
    return d;
  };
  const Descriptor256 zero{};
  // One train descriptor: no ratio test; 81 differing bits are too many.
  EXPECT_EQ(features::match_descriptors(std::vector{zero}, std::vector{bits(80)}, 0.8f).size(), 1u);
  EXPECT_TRUE(features::match_descriptors(std::vector{zero}, std::vector{bits(81)}, 0.8f).empty());
  // Two equally close train descriptors: refused below ratio 1 at a non-zero distance...
  EXPECT_TRUE(features::match_descriptors(std::vector{zero}, std::vector{bits(5), bits(5)}, 0.99f).empty());
  // ...accepted at distance 0 (0.99 x 0 < 0 is false), taking the first.
  const auto tie = features::match_descriptors(std::vector{zero}, std::vector{zero, zero}, 0.5f);
  ASSERT_EQ(tie.size(), 1u);
  EXPECT_EQ(tie[0].second, 0u);
  // Cross-check: two queries want the same train descriptor; only its own best is kept.
  const auto cross = features::match_descriptors(std::vector{bits(3), bits(1)}, std::vector{zero}, 0.8f);
  ASSERT_EQ(cross.size(), 1u);
  // The distances are 3 and 1, so query 1 wins; first is the query index and second the train
  // index.
  EXPECT_EQ(cross[0].first, 1u);
}

TEST(PhotoFeatures, FitsNeedEnoughPairs) {
  using features::FitKind;
  using features::Pt;
  const std::vector<Pt> one{{1, 1}}, three{{0, 0}, {1, 0}, {0, 1}}, line{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  // A similarity has four unknowns and a homography eight, and each pair gives two equations, so
  // one pair and three pairs fall short.
  EXPECT_FALSE(features::fit(FitKind::Similarity, one, one));
  EXPECT_FALSE(features::fit(FitKind::Homography, three, three));
  // Four pairs are enough by count, but points on one line do not determine a homography.
  EXPECT_FALSE(features::fit(FitKind::Homography, line, line));
  // The second unknown has coefficient 0 in both rows, so nothing fixes it.
  EXPECT_FALSE(features::least_squares(std::vector<features::LsRow>{{{1.0, 0.0}, 1.0}, {{2.0, 0.0}, 1.0}}, 2));
  const std::vector<Pt> src{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 3}};
  std::vector<Pt> dst;
  const Homography h{{1.1, 0.1, 3, -0.05, 0.95, -2, 1e-3, 2e-3, 1}};
  for (const Pt& p : src) {
    const auto q = h.map(p.first, p.second);
    dst.emplace_back(q[0], q[1]);
  }
  const auto got = features::fit(FitKind::Homography, src, dst);
  ASSERT_TRUE(got);
  // A homography is defined only up to scale, so comparing entries relies on the fit also having 1
  // as its last entry.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(got->m[i], h.m[i], 1e-9) << i;
}

}  // namespace
}  // namespace brevanto
