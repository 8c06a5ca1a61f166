// The tile grid walk (Rect::grid) and the tile driver over it.
#include "geom/tile_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto {
namespace tile_driver_test {

// Goes through the grid's iterators, so comparing the result with g[i] also checks that iteration
// and indexing agree.
std::vector<Rect> walk(const TileGrid& g) {
  std::vector<Rect> out;
  for (const Rect& r : g) out.push_back(r);
  return out;
}

TEST(TileGrid, Table) {
  struct Case {
    Rect region;
    std::int32_t size;
    std::vector<Rect> want;
  };
  const Case cases[] = {
      {{0, 0, 0, 5}, 4, {}},
      {{3, 3, 2, 9}, 4, {}},
      {{0, 0, 4, 4}, 4, {{0, 0, 4, 4}}},
      {{10, 5, 19, 9}, 4, {{10, 5, 14, 9}, {14, 5, 18, 9}, {18, 5, 19, 9}}},
      // Pieces start at the rectangle's own corner, not on a global grid.
      {{-3, -2, 2, 4}, 3, {{-3, -2, 0, 1}, {0, -2, 2, 1}, {-3, 1, 0, 4}, {0, 1, 2, 4}}},
      // Sizes below 1 count as 1.
      {{0, 0, 2, 1}, 0, {{0, 0, 1, 1}, {1, 0, 2, 1}}},
      {{0, 0, 1, 2}, -5, {{0, 0, 1, 1}, {0, 1, 1, 2}}},
  };
  for (const Case& c : cases) {
    // One grid is read four ways: iteration, size(), empty() and indexing. The 9 wide row in the
    // table splits into widths 4, 4 and 1, because the last piece is cut at the region's edge.
    const TileGrid g = c.region.grid(c.size);
    EXPECT_EQ(walk(g), c.want) << c.region.x0 << "," << c.region.y0 << " size " << c.size;
    EXPECT_EQ(g.size(), c.want.size());
    EXPECT_EQ(g.empty(), c.want.empty());
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(g[i], c.want[i]);
  }
}

// Every pixel of the rectangle lies in exactly one piece; pieces run row by row.
TEST(TileGrid, MatchesPixelwiseModel) {
  // The fixed seed gives the same rectangles on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  // A side of 0 is allowed, so empty regions turn up too. They must give no pieces, and then the
  // loop with its modulo by columns() is not entered.
  std::uniform_int_distribution<int> coord(-20, 20), side(0, 30), size(1, 12);
  for (int round = 0; round < 200; ++round) {
    const int x0 = coord(rng), y0 = coord(rng);
    const Rect region{x0, y0, x0 + side(rng), y0 + side(rng)};
    const std::int32_t s = size(rng);
    const std::int64_t w = region.width(), h = region.height();
    std::vector<int> hits(static_cast<std::size_t>(w * h), 0);
    const TileGrid g = region.grid(s);
    const std::vector<Rect> pieces = walk(g);
    ASSERT_EQ(pieces.size(), g.columns() * g.rows());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Rect& p = pieces[i];
      ASSERT_FALSE(p.is_empty());
      ASSERT_LE(p.width(), s);
      ASSERT_LE(p.height(), s);
      // Row-major order: with 3 columns, piece 4 is column 1 of row 1. Starts are whole multiples
      // of s from the region's corner, even where the last piece is narrower.
      ASSERT_EQ(p.x0, region.x0 + static_cast<std::int32_t>(i % g.columns()) * s);
      ASSERT_EQ(p.y0, region.y0 + static_cast<std::int32_t>(i / g.columns()) * s);
      for (int y = p.y0; y < p.y1; ++y)
        for (int x = p.x0; x < p.x1; ++x) {
          ASSERT_TRUE(region.contains(x, y));
          ++hits[static_cast<std::size_t>((y - region.y0) * w + (x - region.x0))];
        }
    }
    for (int v : hits) ASSERT_EQ(v, 1);
  }
}

// The width here is 4294967295, which does not fit in 32 signed bits. Divided by 256 and rounded
// up it gives 16777216 columns, the last one 255 pixels wide. The grid is only indexed, as walking
// 2^48 pieces would never finish.
TEST(TileGrid, ExtremeRectangleWithoutOverflow) {
  const Rect all{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  const TileGrid g = all.grid(256);
  EXPECT_EQ(g.columns(), 16'777'216u);
  EXPECT_EQ(g.rows(), 16'777'216u);
  EXPECT_EQ(g.size(), 16'777'216ull * 16'777'216ull);
  EXPECT_EQ(g[0], (Rect{INT32_MIN, INT32_MIN, INT32_MIN + 256, INT32_MIN + 256}));
  EXPECT_EQ(g[g.size() - 1], (Rect{INT32_MAX - 255, INT32_MAX - 255, INT32_MAX, INT32_MAX}));
  const TileGrid ones = all.grid(1);
  // The product (2^32 - 1)^2 is just below 2^64, so the largest possible count still fits an
  // unsigned 64-bit size.
  EXPECT_EQ(ones.size(), 4'294'967'295ull * 4'294'967'295ull);
  EXPECT_EQ(ones[ones.size() - 1], (Rect{INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}));
}

TEST(TileDriver, VisitsEveryPieceOnce) {
  for (const Rect& region : {Rect{0, 0, 0, 0}, Rect{5, 7, 6, 8}, Rect{-100, 30, 900, 777}}) {
    for (std::int32_t size : {1, 13, 256}) {
      const TileGrid g = region.grid(size);
      std::mutex lock;
      std::vector<Rect> seen;
      // The lock lets the callback run on several threads at once. After the call, seen is read
      // without it, so for_each_tile must not return before its last callback has finished.
      for_each_tile(g, [&](const Rect& piece) {
        std::lock_guard guard(lock);
        seen.push_back(piece);
      });
      std::vector<Rect> want = walk(g);
      // Visiting order is not part of the check, so both lists are sorted first. No two pieces of
      // a grid share a corner, which makes the sorted order unique; a piece visited twice would
      // leave seen too long.
      auto by_corner = [](const Rect& a, const Rect& b) {
        return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
      };
      std::sort(seen.begin(), seen.end(), by_corner);
      std::sort(want.begin(), want.end(), by_corner);
      EXPECT_EQ(seen, want) << "size " << size;
    }
  }
}

}  // namespace tile_driver_test
}  // namespace brevanto
