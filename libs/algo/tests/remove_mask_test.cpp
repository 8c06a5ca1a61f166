// The Remove tool's mask operations beside scipy.ndimage: the hole radius against the
// chessboard distance transform, the square dilation against binary_dilation, and loop
// closing against binary_fill_holes; plus their own edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "algo/remove/mask.hpp"
#include "base/splitmix.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace remove_mask_test {

struct Mask {
  std::size_t w = 0, h = 0;
  std::vector<std::uint8_t> bytes;
};

// Random rectangles, discs and rings (with and without gaps), diagonal strokes and sparse
// noise: blobs whose widths, enclosures and border contacts differ.
std::vector<Mask> fixtures() {
  std::vector<Mask> out;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SplitMix64 rng{seed * 7919};
    Mask m;
    m.w = 20 + rng.next() % 60;
    m.h = 20 + rng.next() % 60;
    m.bytes.assign(m.w * m.h, 0);
    const int shapes = 1 + static_cast<int>(rng.next() % 5);
    for (int s = 0; s < shapes; ++s) {
      const auto cx = static_cast<std::int64_t>(rng.next() % m.w), cy = static_cast<std::int64_t>(rng.next() % m.h);
      const auto r = static_cast<std::int64_t>(2 + rng.next() % 15);
      const int kind = static_cast<int>(rng.next() % 4);
      for (std::size_t y = 0; y < m.h; ++y)
        for (std::size_t x = 0; x < m.w; ++x) {
          const std::int64_t dx = static_cast<std::int64_t>(x) - cx, dy = static_cast<std::int64_t>(y) - cy;
          const std::int64_t d2 = dx * dx + dy * dy;
          bool set = false;
          if (kind == 0) set = std::abs(dx) <= r && std::abs(dy) <= r / 2;
          if (kind == 1) set = d2 <= r * r;
          if (kind == 2) set = d2 <= r * r && d2 >= (r - 2) * (r - 2) && !(dy == 0 && dx > 0 && seed % 2 == 0);
          if (kind == 3) set = std::abs(dx - dy) <= 1 && std::abs(dx) <= r;
          if (set) m.bytes[y * m.w + x] = static_cast<std::uint8_t>(1 + seed % 3);
        }
    }
    // Sparse noise, with bytes other than 1 (any non-zero byte is set).
    for (int k = 0; k < 30; ++k) m.bytes[rng.next() % m.bytes.size()] = 200;
    out.push_back(std::move(m));
  }
  return out;
}

template <class T>
void write_raw(const std::filesystem::path& p, const std::vector<T>& v) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}
template <class T>
std::vector<T> read_raw(const std::filesystem::path& p, std::size_t n) {
  std::vector<T> v(n);
  std::ifstream f(p, std::ios::binary);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
  EXPECT_TRUE(f);
  return v;
}

// Runs the oracle in `mode` on the mask; returns `n` values of T.
template <class T>
std::vector<T> oracle(const std::string& mode, const Mask& m, std::size_t n, const std::string& r = "") {
  testing::TempDir dir;
  write_raw(dir.path / "m", m.bytes);
  std::vector<std::string> args{mode, (dir.path / "m").string(), (dir.path / "o").string(), std::to_string(m.w),
                                std::to_string(m.h)};
  if (!r.empty()) args.push_back(r);
  const auto run = testing::python_oracle(BREVANTO_NONLOCAL_ORACLE, args);
  EXPECT_EQ(run.status, 0) << run.out;
  return read_raw<T>(dir.path / "o", n);
}

TEST(RemoveMask, HoleRadiusIsTheLargestChessboardDistance) {
  if (!testing::python_has("numpy, scipy.ndimage")) BREVANTO_TOOL_MISSING() << "python3 with numpy and scipy is needed";
  for (const Mask& m : fixtures()) {
    SCOPED_TRACE(std::to_string(m.w) + "x" + std::to_string(m.h));
    EXPECT_EQ(remove::hole_radius(m.w, m.h, m.bytes), oracle<std::uint32_t>("cdt", m, 1)[0]);
  }
}

TEST(RemoveMask, DilateIsBinaryDilationByTheSquare) {
  if (!testing::python_has("numpy, scipy.ndimage")) BREVANTO_TOOL_MISSING() << "python3 with numpy and scipy is needed";
  const auto all = fixtures();
  for (std::size_t k = 0; k < all.size(); ++k)
    for (const std::size_t r : {1u, 2u, 5u, 16u}) {
      const Mask& m = all[k];
      SCOPED_TRACE(std::to_string(k) + " r " + std::to_string(r));
      EXPECT_EQ(remove::dilate(m.w, m.h, m.bytes, r), oracle<std::uint8_t>("dilate", m, m.w * m.h, std::to_string(r)));
    }
}

TEST(RemoveMask, CloseLoopsIsBinaryFillHoles) {
  if (!testing::python_has("numpy, scipy.ndimage")) BREVANTO_TOOL_MISSING() << "python3 with numpy and scipy is needed";
  auto all = fixtures();
  // A ring closed only through diagonal steps: a diamond of 8-connected pixels.
  Mask diamond{15, 15, std::vector<std::uint8_t>(225, 0)};
  for (int t = 0; t <= 5; ++t) {
    const int pts[4][2] = {{7 + t, 2 + t}, {12 - t, 7 + t}, {7 - t, 12 - t}, {2 + t, 7 - t}};
    for (const auto& p : pts) diamond.bytes[static_cast<std::size_t>(p[1]) * 15 + static_cast<std::size_t>(p[0])] = 1;
  }
  all.push_back(diamond);
  for (std::size_t k = 0; k < all.size(); ++k) {
    const Mask& m = all[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(remove::close_loops(m.w, m.h, m.bytes), oracle<std::uint8_t>("fillholes", m, m.w * m.h));
  }
}

// A square ring removes its inside; the same ring with a one-pixel gap only itself; a ring
// of diagonal steps still counts as closed.
TEST(RemoveMask, RingsGapsAndDiagonals) {
  const std::size_t w = 12, h = 12;
  std::vector<std::uint8_t> ring(w * h, 0);
  for (std::size_t k = 2; k <= 9; ++k) ring[2 * w + k] = ring[9 * w + k] = ring[k * w + 2] = ring[k * w + 9] = 1;
  const auto closed = remove::close_loops(w, h, ring);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      EXPECT_EQ(closed[y * w + x], x >= 2 && x <= 9 && y >= 2 && y <= 9 ? 1 : 0) << x << "," << y;
  auto gap = ring;
  gap[2 * w + 5] = 0;
  const auto open = remove::close_loops(w, h, gap);
  for (std::size_t i = 0; i < w * h; ++i) EXPECT_EQ(open[i], gap[i]) << i;
  std::vector<std::uint8_t> diag(w * h, 0);
  const int pts[][2] = {{5, 1}, {6, 2}, {7, 3}, {6, 4}, {5, 5}, {4, 4}, {3, 3}, {4, 2}};
  for (const auto& p : pts) diag[static_cast<std::size_t>(p[1]) * w + static_cast<std::size_t>(p[0])] = 1;
  const auto d = remove::close_loops(w, h, diag);
  EXPECT_EQ(d[3 * w + 5], 1);  // the one pixel inside the diamond
  EXPECT_EQ(d[3 * w + 8], 0);
}

TEST(RemoveMask, EdgeCases) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(remove::hole_radius(4, 3, std::vector<std::uint8_t>(12, 1)), kMax);
  EXPECT_EQ(remove::hole_radius(4, 3, std::vector<std::uint8_t>(12, 0)), 0u);
  std::vector<std::uint8_t> one(25, 0);
  one[12] = 1;
  EXPECT_EQ(remove::hole_radius(5, 5, one), 1u);
  // Malformed sizes: 0 and copies.
  EXPECT_EQ(remove::hole_radius(5, 4, one), 0u);
  EXPECT_EQ(remove::hole_radius(std::size_t{1} << 40, std::size_t{1} << 40, one), 0u);
  EXPECT_EQ(remove::dilate(5, 4, one, 2), one);
  EXPECT_EQ(remove::close_loops(5, 4, one), one);
  EXPECT_EQ(remove::close_loops(0, 5, std::vector<std::uint8_t>{}), std::vector<std::uint8_t>{});
  // Radius 0 copies; radius 2 makes a single pixel a 5 x 5 square, clipped at the border.
  EXPECT_EQ(remove::dilate(5, 5, one, 0), one);
  EXPECT_EQ(remove::dilate(5, 5, one, 2), std::vector<std::uint8_t>(25, 1));
  std::vector<std::uint8_t> corner(36, 0);
  corner[0] = 1;
  const auto grown = remove::dilate(6, 6, corner, 2);
  for (std::size_t y = 0; y < 6; ++y)
    for (std::size_t x = 0; x < 6; ++x) EXPECT_EQ(grown[y * 6 + x], x <= 2 && y <= 2 ? 1 : 0);
}

}  // namespace remove_mask_test
}  // namespace brevanto
