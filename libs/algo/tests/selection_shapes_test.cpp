// The selection algorithms that make and change shapes: polygon rasterizing against an
// independent even-odd point test at sample points, the exact distance transform, expand,
// contract and smooth against scipy.ndimage (distance_transform_edt, binary dilation and
// erosion, uniform_filter), border by its rule, and the magic wand's region against
// scipy.ndimage.label of the matching pixels and its tiled routes against the wand written
// from its definition, with combine_region's merge cases, and Color Range's Lab, tone and
// hue coverage by their worked values.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "algo/selection/distance.hpp"
#include "algo/selection/mask.hpp"
#include "algo/selection/modify.hpp"
#include "algo/selection/polygon.hpp"
#include "algo/selection/range.hpp"
#include "algo/selection/wand.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace selection_shapes_test {

namespace fs = std::filesystem;
using Pts = std::vector<std::array<float, 2>>;
using selection::Mode;
using selection::Region;
using selection::Rgba8;

bool have_scipy() {
  return testing::python_has("scipy.ndimage");
}

// The oracle's answer for `in` (raw bytes of H rows of W samples), `out_bytes` long.
template <class Out, class In>
std::vector<Out> oracle(const std::string& mode, const std::vector<In>& in, std::size_t w, std::size_t h,
                        const std::string& param, std::size_t out_count) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  {
    std::ofstream f(src, std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * sizeof(In)));
  }
  const auto run = testing::python_oracle(BREVANTO_SELECTION_ORACLE, {mode, src.string(), std::to_string(w),
                                      std::to_string(h), param, dst.string()});
  std::vector<Out> out(out_count);
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << mode << " exited " << run.status;
    return {};
  }
  std::ifstream f(dst, std::ios::binary);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(Out)));
  return out;
}

// ---- Polygon -----------------------------------------------------------------------------

// Even-odd: whether (px, py) lies inside, crossing the edges whose y range holds py
// (lower end included) to the right of px.
bool inside_even_odd(const Pts& p, double px, double py) {
  bool in = false;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double yi = p[i][1], yj = p[j][1];
    if ((yi > py) == (yj > py)) continue;
    const double x = p[i][0] + (py - yi) / (yj - yi) * (p[j][0] - p[i][0]);
    if (x > px) in = !in;
  }
  return in;
}

TEST(SelectionPolygon, WorkedCases) {
  struct Case {
    const char* name;
    Pts points;
    Rect rect;
    bool aa;
    std::vector<float> want;
  };
  const Pts square{{0.5f, 0.5f}, {2.5f, 0.5f}, {2.5f, 2.5f}, {0.5f, 2.5f}};
  const Case cases[] = {
      {"square aa", square, {0, 0, 4, 4}, true,
       {0.25f, 0.5f, 0.25f, 0, 0.5f, 1, 0.5f, 0, 0.25f, 0.5f, 0.25f, 0, 0, 0, 0, 0}},
      {"square sharp", square, {0, 0, 4, 4}, false, {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"square reversed", Pts(square.rbegin(), square.rend()), {0, 0, 4, 4}, true,
       {0.25f, 0.5f, 0.25f, 0, 0.5f, 1, 0.5f, 0, 0.25f, 0.5f, 0.25f, 0, 0, 0, 0, 0}},
      {"triangle aa", {{0, 0}, {4, 0}, {0, 4}}, {0, 0, 4, 4}, true,
       {1, 1, 1, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f, 0, 0, 0.5f, 0, 0, 0}},
      {"two points", {{0, 0}, {4, 4}}, {0, 0, 2, 2}, true, {0, 0, 0, 0}},
      {"empty rect", square, {3, 3, 3, 9}, true, {}},
      // Outline beyond the rect on every side: only the rect's own pixels, clipped.
      {"clipped", {{-10, -10}, {20, -10}, {20, 20}, {-10, 20}}, {1, 1, 3, 2}, true, {1, 1}},
      {"outside", {{10, 10}, {12, 10}, {12, 12}}, {0, 0, 2, 2}, true, {0, 0, 0, 0}},
      {"offset rect", square, {1, 1, 3, 3}, false, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = selection::polygon(c.points, c.rect, c.aa);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.name << " " << i;
  }
  // A five-pointed star in one stroke: its inner pentagon is outside by the even-odd rule.
  Pts star;
  for (int k = 0; k < 5; ++k) {
    const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
    star.push_back({static_cast<float>(50 + 40 * std::cos(a)), static_cast<float>(50 + 40 * std::sin(a))});
  }
  const std::vector<float> s = selection::polygon(star, {0, 0, 100, 100}, false);
  EXPECT_EQ(s[50 * 100 + 50], 0.0f);
  EXPECT_EQ(s[(50 - 30) * 100 + 50], 1.0f);  // inside the top point
  // Points that are not numbers give no crossing a span can use, and no fault.
  const float nan = std::nanf("");
  const std::vector<float> bad = selection::polygon(Pts{{nan, 0}, {5, nan}, {INFINITY, 3}, {-INFINITY, 1}},
                                                    {0, 0, 8, 8}, true);
  EXPECT_EQ(bad.size(), 64u);
  for (float v : bad) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST(SelectionPolygon, AgreesWithPointSamplingOnRandomOutlines) {
  std::mt19937 rng(11);
  testing::UniformFloat u(-6.0f, 46.0f);
  const Rect rect{-2, 3, 38, 35};
  const std::size_t w = 40, h = 32;
  const std::size_t rounds = testing::scaled(24, 4);
  for (std::size_t round = 0; round < rounds; ++round) {
    Pts pts(3 + rng() % 9);
    for (auto& p : pts) p = {u(rng), u(rng)};
    const std::vector<float> sharp = selection::polygon(pts, rect, false);
    const std::vector<float> soft = selection::polygon(pts, rect, true);
    ASSERT_EQ(sharp.size(), w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const double px = rect.x0 + static_cast<double>(x), py = rect.y0 + static_cast<double>(y);
        EXPECT_EQ(sharp[y * w + x], inside_even_odd(pts, px + 0.5, py + 0.5) ? 1.0f : 0.0f)
            << round << " at " << x << "," << y;
        // The mean over the four sub-scanlines of the inside share of 64 points each.
        int in = 0;
        for (int k = 0; k < 4; ++k)
          for (int i = 0; i < 64; ++i) in += inside_even_odd(pts, px + (i + 0.5) / 64, py + (k + 0.5) / 4);
        EXPECT_NEAR(soft[y * w + x], std::min(in / 256.0, 1.0), 0.04) << round << " at " << x << "," << y;
      }
  }
}

// ---- Distance transform -------------------------------------------------------------------

TEST(SelectionDistance, WorkedCases) {
  using selection::distance::edt;
  std::vector<std::uint8_t> one(8 * 8, 0);
  one[4 * 8 + 3] = 1;
  const std::vector<float> d = edt(one, 8, 8);
  ASSERT_EQ(d.size(), 64u);
  EXPECT_EQ(d[0], 5.0f);
  EXPECT_EQ(d[4 * 8 + 3], 0.0f);
  for (std::size_t i : {3u * 8 + 3, 5u * 8 + 3, 4u * 8 + 2, 4u * 8 + 4}) EXPECT_EQ(d[i], 1.0f);
  EXPECT_FLOAT_EQ(d[3 * 8 + 2], std::sqrt(2.0f));
  EXPECT_EQ(edt(std::vector<std::uint8_t>(12, 0), 4, 3), std::vector<float>(12, 1e10f));
  EXPECT_EQ(edt(std::vector<std::uint8_t>(12, 1), 4, 3), std::vector<float>(12, 0.0f));
  EXPECT_TRUE(edt(std::vector<std::uint8_t>(11, 0), 4, 3).empty());
  EXPECT_TRUE(edt({}, 0, 3).empty());
  std::vector<std::uint8_t> column(30 * 7, 0), top(30 * 7, 0);
  for (std::size_t y = 0; y < 7; ++y) column[y * 30] = 1;
  for (std::size_t x = 0; x < 30; ++x) top[x] = 1;
  const std::vector<float> dc = edt(column, 30, 7), dt = edt(top, 30, 7);
  for (std::size_t i = 0; i < dc.size(); ++i) {
    EXPECT_EQ(dc[i], static_cast<float>(i % 30));
    EXPECT_EQ(dt[i], static_cast<float>(i / 30));
  }
}

// Sparse random masks on both sides of the parallel threshold (65535 and 65536 pixels).
TEST(SelectionDistance, MatchesScipyOnBothPaths) {
  if (!have_scipy()) BREVANTO_TOOL_MISSING() << "scipy missing";
  std::mt19937 rng(5);
  const std::pair<std::size_t, std::size_t> sizes[] = {{255, 257}, {256, 256}, {700, 3}, {1, 90}};
  for (const auto& [w, h] : sizes)
    for (unsigned density : {2u, 200u, 5000u}) {
      std::vector<std::uint8_t> m(w * h);
      for (auto& b : m) b = rng() % density == 0 ? 1 : 0;
      m[rng() % m.size()] = 1;
      const std::vector<float> got = selection::distance::edt(m, w, h);
      const std::vector<float> want = oracle<float>("edt", m, w, h, "0", w * h);
      ASSERT_EQ(got, want) << w << "x" << h << " density " << density;
    }
}

// ---- Expand, contract, border ----------------------------------------------------------

TEST(SelectionModify, WorkedCases) {
  const std::size_t w = 9, h = 9;
  std::vector<float> dot(w * h, 0.0f);
  dot[4 * w + 4] = 1.0f;
  dot[0] = 0.3f;
  const std::vector<float> e = selection::expand(dot, w, h, 2.5f);
  EXPECT_EQ(e[4 * w + 6], 1.0f);                                 // distance 2
  EXPECT_EQ(e[5 * w + 6], 1.0f);                                 // sqrt 5
  EXPECT_FLOAT_EQ(e[4 * w + 7], 0.5f);                           // distance 3
  EXPECT_NEAR(e[5 * w + 7], 3.5f - std::sqrt(10.0f), 1e-6f);     // sqrt 10
  EXPECT_EQ(e[4 * w + 8], 0.0f);                                 // distance 4
  EXPECT_EQ(e[0], 0.3f);                                         // keeps its own coverage
  // Radius 0 raises the pixels of coverage >= 0.5 to 1 only; -1 changes nothing; an
  // empty selection comes back with its faint coverage.
  std::vector<float> soft(w * h, 0.2f);
  soft[10] = 0.6f;
  const std::vector<float> e0 = selection::expand(soft, w, h, 0.0f);
  EXPECT_EQ(e0[10], 1.0f);
  EXPECT_EQ(e0[11], 0.2f);
  EXPECT_EQ(selection::expand(soft, w, h, -1.0f), soft);
  const std::vector<float> faint(w * h, 0.4f);
  EXPECT_EQ(selection::expand(faint, w, h, 5.0f), faint);
  EXPECT_TRUE(selection::expand(faint, w, h + 1, 5.0f).empty());
  EXPECT_TRUE(selection::contract(faint, w + 1, h, 5.0f).empty());
  // Contract by 1 of a 5 x 5 square keeps its inner 3 x 3; a full buffer stays full.
  std::vector<float> sq(w * h, 0.0f);
  for (std::size_t y = 2; y < 7; ++y)
    for (std::size_t x = 2; x < 7; ++x) sq[y * w + x] = 1.0f;
  const std::vector<float> c = selection::contract(sq, w, h, 1.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      EXPECT_EQ(c[y * w + x], (x >= 3 && x <= 5 && y >= 3 && y <= 5) ? 1.0f : 0.0f) << x << "," << y;
  EXPECT_EQ(selection::contract(std::vector<float>(w * h, 1.0f), w, h, 3.0f), std::vector<float>(w * h, 1.0f));
  // Border 2 around a large square: rings 1, 0.5, 0 on both sides of the edge.
  const std::size_t bw = 30;
  std::vector<float> big(bw * bw, 0.0f);
  for (std::size_t y = 5; y < 25; ++y)
    for (std::size_t x = 5; x < 25; ++x) big[y * bw + x] = 1.0f;
  const std::vector<float> b = selection::border(big, bw, bw, 2.0f);
  const float want_row[] = {0, 0.5f, 1, 1, 0.5f, 0, 0};  // columns 2..8 of row 15
  for (std::size_t i = 0; i < std::size(want_row); ++i) EXPECT_FLOAT_EQ(b[15 * bw + 2 + i], want_row[i]) << i;
  for (float bad : {0.0f, -1.0f, NAN}) EXPECT_EQ(selection::border(big, bw, bw, bad), std::vector<float>(bw * bw, 0.0f));
  EXPECT_EQ(selection::border(std::vector<float>(bw * bw, 1.0f), bw, bw, 3.0f), std::vector<float>(bw * bw, 0.0f));
  EXPECT_EQ(selection::border(big, bw, bw - 1, 3.0f), std::vector<float>(bw * (bw - 1), 0.0f));
}

// On binary masks: expand by r selects exactly the dilation by the disk of radius r,
// contract keeps exactly the erosion that no pixel within r + 1 of an unselected one
// survives, the buffer's edge counting as selected.
TEST(SelectionModify, ExpandAndContractMatchScipyMorphology) {
  if (!have_scipy()) BREVANTO_TOOL_MISSING() << "scipy missing";
  std::mt19937 rng(9);
  const std::size_t w = 71, h = 53;
  for (int r : {1, 2, 3, 6}) {
    std::vector<std::uint8_t> bits(w * h);
    for (auto& b : bits) b = rng() % (r > 2 ? 40 : 9) == 0 ? 1 : 0;
    std::vector<float> cov(w * h);
    for (std::size_t i = 0; i < cov.size(); ++i) cov[i] = bits[i];
    const std::vector<float> e = selection::expand(cov, w, h, static_cast<float>(r));
    const std::vector<std::uint8_t> dil = oracle<std::uint8_t>("dilate", bits, w, h, std::to_string(r), w * h);
    ASSERT_EQ(dil.size(), w * h);
    for (std::size_t i = 0; i < w * h; ++i) ASSERT_EQ(e[i] == 1.0f, dil[i] == 1) << "r " << r << " at " << i;

    std::vector<std::uint8_t> holes(w * h);
    for (auto& b : holes) b = rng() % 30 == 0 ? 0 : 1;
    for (std::size_t i = 0; i < cov.size(); ++i) cov[i] = holes[i];
    const std::vector<float> c = selection::contract(cov, w, h, static_cast<float>(r));
    const std::vector<std::uint8_t> ero = oracle<std::uint8_t>("erode", holes, w, h, std::to_string(r), w * h);
    ASSERT_EQ(ero.size(), w * h);
    for (std::size_t i = 0; i < w * h; ++i) ASSERT_EQ(c[i] == 1.0f, ero[i] == 1) << "r " << r << " at " << i;
  }
}

// ---- Smooth -------------------------------------------------------------------------------

TEST(SelectionSmooth, WorkedCases) {
  const std::size_t w = 12, h = 10;
  auto at = [&](const UninitVector<float>& m, std::size_t x, std::size_t y) { return m[y * w + x]; };
  std::vector<float> m(w * h, 0.0f);
  m[1 * w + 1] = 1.0f;  // an isolated pixel
  for (std::size_t y = 4; y < 9; ++y)
    for (std::size_t x = 4; x < 10; ++x) m[y * w + x] = (x == 6 && y == 6) ? 0.0f : 1.0f;  // with a hole
  const UninitVector<float> s = selection::smooth(m, w, h, 1.0f);
  EXPECT_EQ(at(s, 1, 1), 0.0f);
  EXPECT_EQ(at(s, 6, 6), 1.0f);
  EXPECT_EQ(at(s, 4, 4), 0.0f);  // corner: 4/9
  EXPECT_EQ(at(s, 5, 4), 1.0f);  // edge: 6/9
  // Radius below one half thresholds; halves round away from zero (0.5 acts as r = 1).
  std::vector<float> grey(w * h, 0.3f);
  grey[5] = 0.5f;
  for (float r : {0.0f, 0.49f, -3.0f, NAN}) {
    const UninitVector<float> t = selection::smooth(grey, w, h, r);
    for (std::size_t i = 0; i < grey.size(); ++i) ASSERT_EQ(t[i], i == 5 ? 1.0f : 0.0f) << r;
  }
  EXPECT_EQ(at(selection::smooth(m, w, h, 0.5f), 1, 1), 0.0f);
  // A uniform 0.5 wider than the box becomes 1; an all-zero mask stays zero; a mask of the
  // wrong length is thresholded only; a selection flush with the edge stays flush.
  for (float v : selection::smooth(std::vector<float>(w * h, 0.5f), w, h, 2.0f)) ASSERT_EQ(v, 1.0f);
  for (float v : selection::smooth(std::vector<float>(w * h, 0.0f), w, h, 2.0f)) ASSERT_EQ(v, 0.0f);
  const UninitVector<float> odd = selection::smooth(std::vector<float>{0.2f, 0.7f, 0.5f}, w, h, 3.0f);
  EXPECT_EQ(std::vector<float>(odd.begin(), odd.end()), (std::vector<float>{0, 1, 1}));
  std::vector<float> left(w * h, 0.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < 3; ++x) left[y * w + x] = 1.0f;
  const UninitVector<float> l = selection::smooth(left, w, h, 2.0f);
  for (std::size_t y = 0; y < h; ++y) EXPECT_EQ(at(l, 0, y), 1.0f) << y;
  // A box far wider than the rect reads mostly its repeated edge columns, so the flush
  // band of three columns comes back as it was; infinity is r = 2^24.
  const UninitVector<float> wide = selection::smooth(left, w, h, 10000.0f);
  EXPECT_EQ(std::vector<float>(wide.begin(), wide.end()), left);
  const UninitVector<float> inf = selection::smooth(left, w, h, INFINITY), most = selection::smooth(left, w, h, 16777216.0f);
  EXPECT_EQ(std::vector<float>(inf.begin(), inf.end()), std::vector<float>(most.begin(), most.end()));
}

TEST(SelectionSmooth, MatchesScipyUniformFilter) {
  if (!have_scipy()) BREVANTO_TOOL_MISSING() << "scipy missing";
  std::mt19937 rng(3);
  const std::size_t w = 150, h = 70;  // three strips
  for (int r : {1, 2, 5}) {
    std::vector<float> m(w * h, 0.0f);
    // Blobs and specks, some touching the edges.
    for (int k = 0; k < 12; ++k) {
      const std::size_t cx = rng() % w, cy = rng() % h, rad = 2 + rng() % 9;
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          const double dx = double(x) - double(cx), dy = double(y) - double(cy);
          if (dx * dx + dy * dy <= double(rad * rad)) m[y * w + x] = 1.0f;
        }
    }
    for (int k = 0; k < 200; ++k) m[rng() % m.size()] = static_cast<float>(rng() % 2);
    const UninitVector<float> got = selection::smooth(m, w, h, static_cast<float>(r));
    const std::vector<float> want = oracle<float>("smooth", m, w, h, std::to_string(r), w * h);
    ASSERT_EQ(want.size(), w * h);
    for (std::size_t i = 0; i < w * h; ++i) ASSERT_EQ(got[i], want[i]) << "r " << r << " at " << i % w << "," << i / w;
  }
}

// ---- Magic wand -------------------------------------------------------------------------

std::vector<Rgba8> plain(std::size_t n, Rgba8 c) { return std::vector<Rgba8>(n, c); }

TEST(SelectionWand, WorkedCases) {
  const Rect r{10, 20, 15, 25};  // 5 x 5
  const Rgba8 white{255, 255, 255, 255}, black{0, 0, 0, 255};
  std::vector<Rgba8> island = plain(25, white);
  island[2 * 5 + 2] = black;
  EXPECT_FALSE(selection::wand_region(island, r, 15, 22, true, true, 10));
  EXPECT_FALSE(selection::wand_region(island, r, 12, 25, true, true, 10));
  EXPECT_FALSE(selection::wand_region(island, r, 9, 22, false, true, 10));
  // A one-pixel island, anti-aliased: 142 inside, 14 around it, a 3 x 3 region.
  const auto aa = selection::wand_region(island, r, 12, 22, true, true, 0);
  ASSERT_TRUE(aa);
  EXPECT_EQ(aa->bounds, (Rect{11, 21, 14, 24}));
  EXPECT_EQ(aa->coverage, (std::vector<std::uint8_t>{14, 14, 14, 14, 142, 14, 14, 14, 14}));
  // At a corner of the rect the rim shrinks to 2 x 2.
  std::vector<Rgba8> corner = plain(25, white);
  corner[0] = black;
  const auto c = selection::wand_region(corner, r, 10, 20, true, true, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->bounds, (Rect{10, 20, 12, 22}));
  EXPECT_GE(c->coverage[0], 142);
  // Tolerance: 0 exact, -5 as 0, 254.9995 everything.
  std::vector<Rgba8> ramp(25);
  for (std::size_t i = 0; i < 25; ++i) ramp[i] = {static_cast<std::uint8_t>(i * 10), 0, 0, 255};
  const auto exact = selection::wand_region(ramp, r, 10, 20, false, false, -5);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->bounds, (Rect{10, 20, 11, 21}));
  const auto all = selection::wand_region(ramp, r, 10, 20, true, false, 254.9995f);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->bounds, r);
  EXPECT_TRUE(std::all_of(all->coverage.begin(), all->coverage.end(), [](std::uint8_t b) { return b == 255; }));
  EXPECT_EQ(selection::wand_region(ramp, r, 10, 20, true, false, NAN)->bounds, (Rect{10, 20, 11, 21}));
  // Two patches touching at a corner: contiguous takes the seed's, global takes both.
  std::vector<Rgba8> diag = plain(25, white);
  diag[0] = diag[6] = black;
  const auto one = selection::wand_region(diag, r, 10, 20, true, false, 0);
  const auto both = selection::wand_region(diag, r, 10, 20, false, false, 0);
  EXPECT_EQ(one->bounds, (Rect{10, 20, 11, 21}));
  EXPECT_EQ(both->bounds, (Rect{10, 20, 12, 22}));
  EXPECT_EQ(both->coverage, (std::vector<std::uint8_t>{255, 0, 0, 255}));
  // A transparent seed matches every transparent pixel whatever its colour.
  std::vector<Rgba8> clear = plain(25, white);
  for (std::size_t i = 0; i < 10; ++i) clear[i] = {static_cast<std::uint8_t>(i * 20), 7, 3, 0};
  const auto t = selection::wand_region(clear, r, 14, 20, true, false, 0);
  EXPECT_EQ(t->bounds, (Rect{10, 20, 15, 22}));
}

// Random few-colour pictures: the found pixels (at or above the 50 % rim line) are the
// seed's 4-connected component of matching pixels, or every matching pixel.
TEST(SelectionWand, ContiguousRegionMatchesScipyLabel) {
  if (!have_scipy()) BREVANTO_TOOL_MISSING() << "scipy missing";
  std::mt19937 rng(21);
  const std::size_t w = 60, h = 45;
  const Rect r{-7, 4, -7 + static_cast<std::int32_t>(w), 4 + static_cast<std::int32_t>(h)};
  for (int round = 0; round < 6; ++round) {
    std::vector<Rgba8> px(w * h);
    for (auto& p : px) {
      const std::uint8_t v = static_cast<std::uint8_t>((rng() % 4) * 30 + rng() % 8);
      p = {v, static_cast<std::uint8_t>(v / 2), 40, static_cast<std::uint8_t>(rng() % 9 == 0 ? 0 : 255)};
    }
    const std::size_t sx = rng() % w, sy = rng() % h;
    const int tol = static_cast<int>(rng() % 40);
    std::vector<std::uint8_t> bytes(w * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) std::copy(px[i].begin(), px[i].end(), bytes.begin() + 4 * i);
    const std::vector<std::uint8_t> want = oracle<std::uint8_t>(
        "label", bytes, w, h, std::to_string(sx) + "," + std::to_string(sy) + "," + std::to_string(tol), w * h);
    ASSERT_EQ(want.size(), w * h);
    for (bool aa : {false, true}) {
      const auto got = selection::wand_region(px, r, r.x0 + static_cast<std::int32_t>(sx),
                                              r.y0 + static_cast<std::int32_t>(sy), true, aa, static_cast<float>(tol));
      ASSERT_TRUE(got);
      const Rect b = got->bounds;
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          const std::int32_t dx = r.x0 + static_cast<std::int32_t>(x), dy = r.y0 + static_cast<std::int32_t>(y);
          const bool in_b = dx >= b.x0 && dx < b.x1 && dy >= b.y0 && dy < b.y1;
          const std::uint8_t v =
              in_b ? got->coverage[static_cast<std::size_t>((dy - b.y0) * b.width() + (dx - b.x0))] : 0;
          ASSERT_EQ(v >= 128, want[y * w + x] == 1) << round << " aa " << aa << " at " << x << "," << y;
          ASSERT_TRUE(aa || v == 0 || v == 255);
        }
    }
  }
}

TEST(SelectionWand, Rgba8ImageReadsBandsOfTheSurface) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U16, true});
  const Rect r{-3, -40, 301, 530};
  std::mt19937 rng(2);
  for (int k = 0; k < 30; ++k) {
    const std::int32_t x = static_cast<std::int32_t>(rng() % 300) - 3, y = static_cast<std::int32_t>(rng() % 560) - 40;
    s.fill_rect(Rect{x, y, x + 40, y + 33},
                std::array<float, 4>{float(rng() % 100) / 99, float(rng() % 100) / 99, 0.5f, float(rng() % 3) / 2});
  }
  const std::vector<Rgba8> got = selection::rgba8_image(s, r);
  std::vector<Rgba8> want(static_cast<std::size_t>(r.width() * r.height()));
  s.read_rgba8_into(r, want);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(selection::rgba8_image(s, Rect{0, 0, 0, 5}).empty());
}

// Paints `surface` over `r` for the wand's tests: ramps in steps of one byte over the left
// half, then `blocks` rectangles of sizes 1 to `largest` (half as tall) at random places in
// random colours and alphas drawn from `rng`. Returns the ramps' rect.
Rect paint_ramp_and_blocks(Surface& surface, const Rect& r, std::mt19937& rng, int blocks, std::uint32_t largest) {
  const Rect ramp{r.x0, r.y0, std::max(r.x0 + 1, (r.x0 + r.x1) / 2), r.y1};
  std::vector<float> values;
  for (std::int32_t y = ramp.y0; y < ramp.y1; ++y)
    for (std::int32_t x = ramp.x0; x < ramp.x1; ++x)
      for (std::size_t c = 0; c < surface.channels(); ++c)
        values.push_back(c == 3 ? 1.0f : float(((x - ramp.x0) * (c + 1) + (y - ramp.y0)) % 256) / 255);
  surface.write_region(ramp, values);
  for (int k = 0; k < blocks; ++k) {
    const std::int32_t x = r.x0 + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(r.width()));
    const std::int32_t y = r.y0 + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(r.height()));
    const std::int32_t size = 1 + static_cast<std::int32_t>(rng() % largest);
    surface.fill_rect(Rect{x, y, x + size, y + size / 2 + 1},
                      std::array<float, 4>{float(rng() % 4) / 3, float(110 + rng() % 64) / 255, float(rng() % 8) / 7,
                                           float(rng() % 3) / 2});
  }
  return ramp;
}

TEST(SelectionWand, SurfaceSearchMatchesThePictureSearch) {
  // Blocks of random colours (green in steps of one byte, around the tolerances) and alphas
  // (some fully transparent) on surfaces of several
  // formats, rects not a multiple of the tile size and off the origin.
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, false},
                                 {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Grayscale, SampleType::U8, false},
                                 {ColorMode::Rgb, SampleType::F32, true}};
  const Rect rects[] = {{0, 0, 1, 1}, {-3, -40, 301, 530}, {0, 0, 256, 256}, {10, 7, 700, 95}};
  for (std::size_t f = 0; f < std::size(formats); ++f)
    for (const Rect& r : rects) {
      Surface s(formats[f]);
      std::mt19937 rng(static_cast<std::uint32_t>(f * 31 + static_cast<std::size_t>(r.width())));
      // Under the blocks, ramps in steps of one byte over the left half of the rect.
      paint_ramp_and_blocks(s, r, rng, 60, 60);
      const std::vector<Rgba8> picture = selection::rgba8_image(s, r);
      const std::array<std::int32_t, 2> seeds[] = {{r.x0, r.y0}, {r.x0 + 1, r.y1 - 2}, {r.x1 - 1, r.y1 - 1}, {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2},
                                                    {r.x1, r.y0}};
      for (const auto& seed : seeds)
        for (float tolerance : {0.0f, 40.0f, 300.0f})
          for (bool anti_alias : {false, true})
            for (bool contiguous : {false, true}) {
              const std::optional<Region> want =
                  selection::wand_region(picture, r, seed[0], seed[1], contiguous, anti_alias, tolerance);
              for (int threads : {1, 3, 8}) {
                SCOPED_TRACE("format " + std::to_string(f) + ", rect w " + std::to_string(r.width()) +
                             ", seed " + std::to_string(seed[0]) + "," + std::to_string(seed[1]) +
                             ", tolerance " + std::to_string(tolerance) + ", aa " + std::to_string(anti_alias) +
                             ", contiguous " + std::to_string(contiguous) + ", threads " + std::to_string(threads));
                std::optional<Region> got;
                tbb::task_arena(threads).execute([&] {
                  got = selection::wand_region_of_surface(s, r, seed[0], seed[1], contiguous, anti_alias, tolerance);
                });
                ASSERT_EQ(got.has_value(), want.has_value());
                if (got) EXPECT_TRUE(*got == *want);
              }
            }
    }
}

// ---- The wand by its definition ------------------------------------------------------------

// The region the magic wand finds in `px` (the picture of r), from the rule alone: every
// channel within t = floor(tolerance + 0.001) of the seed's (or both fully transparent);
// contiguous, the seed's 4-connected patch of such pixels by a breadth-first walk;
// anti-aliased, a pixel whose 3 x 3 neighbourhood (neighbours outside r counting as the
// pixel itself) is not all alike gets sum / 2295 / 2 of the neighbourhood's 0 / 255 values,
// plus one half when found, times 255, rounded; the bounds those of the found pixels, grown
// by one within r when anti-aliased.
std::optional<Region> wand_by_definition(const std::vector<Rgba8>& px, const Rect& r, std::int32_t x, std::int32_t y,
                                         bool contiguous, bool anti_alias, float tolerance) {
  if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return std::nullopt;
  const std::int64_t w = r.width(), h = r.height();
  const int t = std::max(0, static_cast<int>(std::floor(tolerance + 0.001f)));
  const Rgba8 seed = px[static_cast<std::size_t>((y - r.y0) * w + (x - r.x0))];
  auto match = [&](std::int64_t i) {
    const Rgba8& p = px[static_cast<std::size_t>(i)];
    if (p[3] == 0 && seed[3] == 0) return true;
    for (int c = 0; c < 4; ++c)
      if (std::abs(int(p[c]) - int(seed[c])) > t) return false;
    return true;
  };
  std::vector<char> found(static_cast<std::size_t>(w * h), 0);
  if (contiguous) {
    std::queue<std::int64_t> todo;
    const std::int64_t s0 = (y - r.y0) * w + (x - r.x0);
    found[static_cast<std::size_t>(s0)] = 1;
    todo.push(s0);
    while (!todo.empty()) {
      const std::int64_t i = todo.front();
      todo.pop();
      const std::int64_t cx = i % w, cy = i / w;
      const std::int64_t next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
        const std::int64_t j = n[1] * w + n[0];
        if (found[static_cast<std::size_t>(j)] || !match(j)) continue;
        found[static_cast<std::size_t>(j)] = 1;
        todo.push(j);
      }
    }
  } else {
    for (std::int64_t i = 0; i < w * h; ++i) found[static_cast<std::size_t>(i)] = match(i) ? 1 : 0;
  }
  std::int64_t left = w, right = -1, top = h, bottom = -1;
  for (std::int64_t i = 0; i < w * h; ++i)
    if (found[static_cast<std::size_t>(i)]) {
      left = std::min(left, i % w), right = std::max(right, i % w);
      top = std::min(top, i / w), bottom = std::max(bottom, i / w);
    }
  const std::int64_t a = anti_alias ? 1 : 0;
  const Rect b{static_cast<std::int32_t>(r.x0 + std::max<std::int64_t>(left - a, 0)),
               static_cast<std::int32_t>(r.y0 + std::max<std::int64_t>(top - a, 0)),
               static_cast<std::int32_t>(r.x0 + std::min(right + a + 1, w)),
               static_cast<std::int32_t>(r.y0 + std::min(bottom + a + 1, h))};
  Region out{{}, b};
  for (std::int64_t py = b.y0 - r.y0; py < b.y1 - r.y0; ++py)
    for (std::int64_t qx = b.x0 - r.x0; qx < b.x1 - r.x0; ++qx) {
      const int own = found[static_cast<std::size_t>(py * w + qx)] ? 255 : 0;
      if (!anti_alias) {
        out.coverage.push_back(static_cast<std::uint8_t>(own));
        continue;
      }
      int sum = 0;
      bool alike = true;
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
          const std::int64_t nx = qx + dx, ny = py + dy;
          const bool in = nx >= 0 && ny >= 0 && nx < w && ny < h;
          const int v = in ? (found[static_cast<std::size_t>(ny * w + nx)] ? 255 : 0) : own;
          sum += v;
          alike = alike && v == own;
        }
      if (alike) {
        out.coverage.push_back(static_cast<std::uint8_t>(own));
        continue;
      }
      float v = static_cast<float>(sum) / 2295.0f * 0.5f;
      if (own != 0) v += 0.5f;
      out.coverage.push_back(static_cast<std::uint8_t>(std::min(std::round(v * 255.0f), 255.0f)));
    }
  return out;
}

std::optional<Surface> region_by_bytes(const Region& r);

// The tiled routes (the Region from the surface, and the selection stored straight from
// the surface or from a picture) against the wand by its definition: pictures of several
// depths with ramps a byte a step, blocks of random colours and alphas and a plain patch
// across tile edges; rects off the tile grid, one pixel, one column, one tile; seeds at the
// corners, in the patch and in the ramp.
TEST(SelectionWand, TiledRoutesMatchTheWandByDefinition) {
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, false},
                                 {ColorMode::Rgb, SampleType::U8, true},
                                 {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Rgb, SampleType::F32, true},
                                 {ColorMode::Grayscale, SampleType::U8, false}};
  const std::int32_t big = static_cast<std::int32_t>(testing::scaled(290, 270));
  const Rect rects[] = {{-3, -20, big, big - 10}, {250, 251, 530, 262}, {7, -300, 8, 10}, {0, 0, 256, 256}, {0, 0, 1, 1}};
  for (std::size_t f = 0; f < std::size(formats); ++f)
    for (const Rect& r : rects) {
      Surface s(formats[f]);
      std::mt19937 rng(static_cast<std::uint32_t>(f * 131 + static_cast<std::size_t>(r.width() + r.height())));
      const Rect ramp = paint_ramp_and_blocks(s, r, rng, 40, 50);
      // A plain patch with a hole across the tile edges at 0 and 256.
      const std::int32_t third_w = static_cast<std::int32_t>(r.width() / 3), half_h = static_cast<std::int32_t>(r.height() / 2);
      const Rect patch{r.x0 + third_w, r.y0 + static_cast<std::int32_t>(r.height() / 3), r.x1 - 2, r.y1 - 1};
      s.fill_rect(patch, std::array<float, 4>{0.2f, 0.6f, 0.4f, 1.0f});
      s.fill_rect(Rect{patch.x0 + 3, patch.y0 + 2, patch.x0 + 9, patch.y0 + 5}, std::array<float, 4>{0, 0, 0, 0});
      std::vector<Rgba8> picture(static_cast<std::size_t>(r.width() * r.height()));
      s.read_rgba8_into(r, picture);
      const std::array<std::int32_t, 2> seeds[] = {
          {r.x0, r.y0}, {r.x1 - 1, r.y1 - 1}, {patch.x0, patch.y1 - 1}, {(ramp.x0 + ramp.x1) / 2, r.y0 + half_h}};
      for (std::array<std::int32_t, 2> seed : seeds) {
        seed = {std::clamp(seed[0], r.x0, r.x1 - 1), std::clamp(seed[1], r.y0, r.y1 - 1)};
        for (float tolerance : {0.0f, 40.0f, 300.0f})
          for (bool anti_alias : {false, true})
            for (bool contiguous : {false, true}) {
              const std::optional<Region> want =
                  wand_by_definition(picture, r, seed[0], seed[1], contiguous, anti_alias, tolerance);
              ASSERT_TRUE(want);
              const std::optional<Surface> stored = region_by_bytes(*want);
              const Rect around{r.x0 - 300, r.y0 - 300, r.x1 + 300, r.y1 + 300};
              for (int threads : {1, 3, 8}) {
                SCOPED_TRACE("format " + std::to_string(f) + ", rect " + std::to_string(r.x0) + "," +
                             std::to_string(r.y0) + " w " + std::to_string(r.width()) + ", seed " +
                             std::to_string(seed[0]) + "," + std::to_string(seed[1]) + ", tolerance " +
                             std::to_string(tolerance) + ", aa " + std::to_string(anti_alias) + ", contiguous " +
                             std::to_string(contiguous) + ", threads " + std::to_string(threads));
                std::optional<Region> region;
                std::optional<Surface> from_surface, from_picture;
                tbb::task_arena(threads).execute([&] {
                  region = selection::wand_region_of_surface(s, r, seed[0], seed[1], contiguous, anti_alias, tolerance);
                  from_surface = selection::wand_selection_of_surface(s, r, seed[0], seed[1], contiguous, anti_alias, tolerance);
                  from_picture = selection::wand_selection(picture, r, seed[0], seed[1], contiguous, anti_alias, tolerance);
                });
                ASSERT_TRUE(region);
                EXPECT_TRUE(*region == *want);
                for (const std::optional<Surface>* got : {&from_surface, &from_picture}) {
                  ASSERT_EQ(got->has_value(), stored.has_value());
                  if (!stored) continue;
                  EXPECT_TRUE(**got == *stored);
                  EXPECT_EQ((*got)->to_interleaved(around), stored->to_interleaved(around));
                }
              }
            }
      }
    }
  // A seed outside the rect stores nothing; a picture shorter than the rect neither.
  Surface plain_surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const Rect r{0, 0, 20, 10};
  EXPECT_FALSE(selection::wand_selection_of_surface(plain_surface, r, 20, 3, true, true, 10));
  EXPECT_FALSE(selection::wand_selection_of_surface(plain_surface, r, 3, -1, false, true, 10));
  EXPECT_FALSE(selection::wand_selection(std::vector<Rgba8>(200), r, -1, 0, true, true, 10));
  EXPECT_FALSE(selection::wand_selection(std::vector<Rgba8>(199), r, 0, 0, false, true, 10));
  EXPECT_TRUE(selection::wand_selection(std::vector<Rgba8>(200), r, 0, 0, false, true, 10));
}

// ---- combine_region ---------------------------------------------------------------------

std::vector<std::uint8_t> bytes_of(const std::optional<Surface>& s, const Rect& r) {
  if (!s) return std::vector<std::uint8_t>(static_cast<std::size_t>(r.width() * r.height()), 0);
  return s->to_interleaved(r);
}

TEST(SelectionWand, CombineRegionModes) {
  const Rect canvas{0, 0, 300, 20};
  Surface current = selection::empty_selection();
  current.fill_rect(Rect{0, 0, 300, 10}, std::array<float, 1>{200.0f / 255.0f});
  const Region region{std::vector<std::uint8_t>(10 * 20, 255), Rect{5, 5, 15, 25}};
  Region half = region;
  std::fill(half.coverage.begin(), half.coverage.end(), std::uint8_t{128});
  const Region zeros{std::vector<std::uint8_t>(4, 0), Rect{0, 0, 2, 2}};
  const Region nothing{{}, Rect{}};

  // Replace (and add to nothing) keep only the region.
  for (const Surface* cur : {static_cast<const Surface*>(&current), static_cast<const Surface*>(nullptr)}) {
    const auto rep = selection::combine_region(cur, &region, cur ? Mode::Replace : Mode::Add);
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->content_bounds(), region.bounds);
  }
  for (const Region* r : {&zeros, &nothing, static_cast<const Region*>(nullptr)})
    EXPECT_FALSE(selection::combine_region(&current, r, Mode::Replace));
  EXPECT_FALSE(selection::combine_region(nullptr, &region, Mode::Subtract));
  EXPECT_FALSE(selection::combine_region(nullptr, &region, Mode::Intersect));
  // Add keeps the selection outside the region; subtract of 128 from 200 leaves 72.
  const auto add = selection::combine_region(&current, &half, Mode::Add);
  const auto sub = selection::combine_region(&current, &half, Mode::Subtract);
  const auto both = bytes_of(add, canvas), less = bytes_of(sub, canvas);
  EXPECT_EQ(both[0], 200);
  EXPECT_EQ(both[12 * 300 + 6], 128);
  EXPECT_EQ(both[7 * 300 + 6], 200);
  EXPECT_EQ(less[7 * 300 + 6], 72);
  EXPECT_EQ(less[12 * 300 + 6], 0);
  EXPECT_EQ(less[7 * 300 + 200], 200);
  // Intersect keeps nothing outside the region's bounds.
  const auto inter = selection::combine_region(&current, &region, Mode::Intersect);
  ASSERT_TRUE(inter);
  EXPECT_EQ(inter->content_bounds(), (Rect{5, 5, 15, 10}));
  EXPECT_FALSE(selection::combine_region(&current, &zeros, Mode::Intersect));
  // Add with empty bounds gives the selection back; nothing when it selects nothing.
  const auto same = selection::combine_region(&current, &nothing, Mode::Add);
  ASSERT_TRUE(same);
  EXPECT_EQ(bytes_of(same, canvas), current.to_interleaved(canvas));
  const Surface blank = selection::empty_selection();
  EXPECT_FALSE(selection::combine_region(&blank, &nothing, Mode::Subtract));
  // Subtracting 255 over the whole selection leaves nothing.
  const Region cover{std::vector<std::uint8_t>(300 * 20, 255), canvas};
  EXPECT_FALSE(selection::combine_region(&current, &cover, Mode::Subtract));
}

// ---- Colour, tone and hue ranges ------------------------------------------------------------

namespace selection_range_cases {

using selection::LabRange;
using Px4 = std::array<float, 4>;

TEST(SelectionRange, LabCoverageFuzzinessAndClusters) {
  const LabRange box{{40, 0, 0}, {60, 10, 10}};
  auto one = [&](Px4 p, float fuzz, bool eight = false) {
    return selection::color_range_lab(std::vector<Px4>{p}, 1, box, eight, std::nullopt, fuzz)[0];
  };
  EXPECT_EQ(one({50, 5, 5, 1}, 0), 1.0f);
  EXPECT_EQ(one({50, 10.4f, 5, 1}, 0), 1.0f);
  EXPECT_EQ(one({50, 10.5f, 5, 1}, 0), 0.0f);
  EXPECT_EQ(one({60 + 0.4f / 2.55f, 5, 5, 1}, 0), 1.0f);
  EXPECT_EQ(one({50, 5, 5, 1}, NAN), 1.0f);
  // Fuzziness 40, 10 outside in a: d = 30, u = 0.747, f = 0.128, 32 / 255.
  EXPECT_EQ(one({50, 20, 5, 1}, 40), 32.0f / 255.0f);
  EXPECT_EQ(one({50, 5, 5, 1}, 40), 1.0f);
  // The 8-bit variant adds half a step outside the box.
  EXPECT_LT(one({50, 20, 5, 1}, 40, true), 32.0f / 255.0f);
  for (float fuzz : {0.0f, 40.0f}) EXPECT_EQ(one({50, 5, 5, 0}, fuzz), 0.0f);
  // Clusters: none without points; a radius below 1 acts as 1.
  const std::vector<Px4> row(3, Px4{50, 5, 5, 1});
  const auto empty = selection::color_range_lab(row, 3, box, false, selection::RangeClusters{5, {}}, 40);
  EXPECT_EQ(empty, std::vector<float>(3, 0.0f));
  const auto near = selection::color_range_lab(row, 3, box, false, selection::RangeClusters{0.2f, {{1, 0}}}, 40);
  EXPECT_EQ(near, (std::vector<float>{0, 1, 0}));
}

TEST(SelectionRange, SubtractMovesOneBoundByFifths) {
  const LabRange box{{40, 0, 0}, {60, 10, 10}};
  // A sample at the exact middle of a moves max there; inside and nearer min moves min.
  EXPECT_EQ(LabRange::subtract(box, {50, 5, 20}, 0).max[1], 5.0f);
  EXPECT_EQ(LabRange::subtract(box, {45, 1, 20}, 0).min[0], 45.0f);
  // Fuzziness 0 and a sample outside: nothing changes.
  EXPECT_EQ(LabRange::subtract(box, {70, 20, -5}, 0), box);
  // Fuzziness 40: step h = 40.156 / 3 / 5 for a; 2 outside is one step, so max goes to
  // 12 - h; farther than five steps nothing moves.
  const float h = 40.0f * 256.0f / 255.0f / 3.0f / 5.0f;
  EXPECT_FLOAT_EQ(LabRange::subtract(box, {50, 12, 5}, 40).max[1], 12.0f - h);
  EXPECT_EQ(LabRange::subtract(box, {50, 10 + 5.5f * h, 5}, 40).max[1], 10.0f);
  // A channel whose sample is not a number stays; the others tie in the middle (max moves).
  EXPECT_EQ(LabRange::subtract(box, {50, NAN, 5}, 40), (LabRange{{40, 0, 0}, {50, 10, 5}}));
}

TEST(SelectionRange, TonesAndHues) {
  const float g128 = 128.0f / 255.0f, g129 = 129.0f / 255.0f;
  const auto tones = selection::tone_range(std::vector<Px4>{{g128, g128, g128, 1}, {g129, g129, g129, 1}, {0, 0, 0, 0}},
                                           128, 128, 0);
  EXPECT_NEAR(tones[0], 1.0f, 0.01f);
  EXPECT_EQ(tones[1], 0.0f);
  EXPECT_EQ(tones[2], 0.0f);
  // A ramp one fuzziness wide: 10 levels below the band with fuzziness 20 is one half.
  EXPECT_NEAR(selection::tone_range(std::vector<Px4>{{0.2f, 0.2f, 0.2f, 1}}, 0.2f * 255 + 10, 255, 20)[0], 0.5f, 1e-4f);
  const std::vector<Px4> px{{1, 0, 0, 1}, {1, 0.5f, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 0}, {0, 0, 1, 1}};
  const auto reds = selection::hue_range(px, 0), yellows = selection::hue_range(px, 60);
  EXPECT_EQ(reds, (std::vector<float>{1, 0.5f, 0, 0, 0}));
  EXPECT_EQ(yellows, (std::vector<float>{0, 0.5f, 0, 0, 0}));
  EXPECT_EQ(selection::hue_range(px, 240)[4], 1.0f);
}

}  // namespace selection_range_cases

// A region stored by its definition: its bytes written over its bounds (those past the end
// of the coverage 0) into a new selection, tiles without a selected pixel pruned, nothing
// when none is left.
std::optional<Surface> region_by_bytes(const Region& r) {
  const std::size_t n = static_cast<std::size_t>(r.bounds.width()) * static_cast<std::size_t>(r.bounds.height());
  std::vector<std::uint8_t> bytes(r.coverage.begin(), r.coverage.begin() + static_cast<std::ptrdiff_t>(std::min(n, r.coverage.size())));
  bytes.resize(n, 0);
  Surface s = selection::empty_selection();
  s.write_interleaved(r.bounds, bytes);
  s.prune();
  if (s.tiles.size() == 0) return std::nullopt;
  return s;
}

TEST(SelectionWand, TiledRegionStoreMatchesTheByteRoute) {
  const Rect bounds[] = {{0, 0, 1, 1},     {0, 0, 256, 256},   {-3, 5, 254, 262},
                         {100, 40, 900, 333}, {-600, -1, -30, 700}};
  enum Fill { Zeros, Ones, Random, Short, Soft };
  for (const Rect& b : bounds)
    for (Fill f : {Zeros, Ones, Random, Short, Soft}) {
      const std::size_t n = static_cast<std::size_t>(b.width()) * static_cast<std::size_t>(b.height());
      Region r{std::vector<std::uint8_t>(f == Short ? n / 2 + 1 : n, f == Ones ? 255 : 0), b};
      std::mt19937 rng(static_cast<std::uint32_t>(n + static_cast<std::size_t>(f)));
      if (f == Random || f == Short)
        for (auto& v : r.coverage) v = rng() % 3 == 0 ? 0 : 255;
      if (f == Soft)  // a ramp with a block of 255 and a band of zeros
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t x = i % static_cast<std::size_t>(b.width()), y = i / static_cast<std::size_t>(b.width());
          r.coverage[i] = y < 260 ? 255 : x % 300 < 40 ? 0 : static_cast<std::uint8_t>(x + y);
        }
      const std::optional<Surface> want = region_by_bytes(r);
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE("bounds x0 " + std::to_string(b.x0) + " w " + std::to_string(b.width()) + ", fill " +
                     std::to_string(static_cast<int>(f)) + ", threads " + std::to_string(threads));
        std::optional<Surface> got;
        tbb::task_arena(threads).execute([&] { got = selection::combine_region(nullptr, &r, Mode::Replace); });
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!got) continue;
        EXPECT_TRUE(*got == *want);
        const Rect around{b.x0 - 256, b.y0 - 256, b.x1 + 256, b.y1 + 256};
        EXPECT_EQ(got->to_interleaved(around), want->to_interleaved(around));
        // Adding to no selection stores the same.
        std::optional<Surface> added;
        tbb::task_arena(threads).execute([&] { added = selection::combine_region(nullptr, &r, Mode::Add); });
        ASSERT_TRUE(added.has_value());
        EXPECT_TRUE(*added == *want);
      }
    }
}

}  // namespace selection_shapes_test
}  // namespace brevanto
