/*
 * Checks integer rectangles, 256-pixel tile coordinates, lazy tile walks, 2x3 affine transforms
 * and their debug and JSON text. Two kinds of check complement each other: tables of hand-worked
 * boundary cases with exact results, and seeded random inputs compared with a slow, plain model or
 * with an algebraic identity. Helpers at namespace scope turn a tile walk into a vector, supply
 * floor division as an oracle and draw random inputs. The tests share no mutable state and seed
 * their own generators, so they can run alone or in any order.
 */
#include "geom/geom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "geom/geom_records.hpp"

namespace brevanto {
namespace geom_test {
// The ends of the int32 range are used throughout, since edge arithmetic such as x1 - x0 or tile *
// 256 would overflow there first.
constexpr std::int32_t kMin = INT32_MIN;
constexpr std::int32_t kMax = INT32_MAX;

// Keeps the walk order, so one vector comparison checks both which tiles come out and in what
// sequence. It stores the whole walk, so use it for small ranges only; the tests with 2^24 tiles
// loop in place instead.
std::vector<TileCoord> collect(const TileRange& r) {
  std::vector<TileCoord> out;
  for (TileCoord t : r) out.push_back(t);
  return out;
}

// Floor division by the tile size written without shifts, as an oracle for p >> 8.
std::int32_t floor_div_256(std::int32_t p) {
  // Division in C++ truncates toward zero, so negative values with a remainder need one more step
  // down. For p = -1 the quotient is 0 with remainder -1, giving -1; for -256 the remainder is 0
  // and -1 stays; for -257 the quotient -1 becomes -2.
  std::int64_t q = std::int64_t{p} / 256;
  if (std::int64_t{p} % 256 != 0 && p < 0) --q;
  return static_cast<std::int32_t>(q);
}

// A random rectangle with its origin in [lo, hi] and sides of -3 .. max_len pixels
// (some empty or inverted).
Rect random_rect(std::mt19937& rng, int lo, int hi, int max_len) {
  // Both bounds are inclusive. The caller must keep hi + max_len within int, because the far edges
  // are formed by plain addition.
  std::uniform_int_distribution<int> pos(lo, hi);
  std::uniform_int_distribution<int> len(-3, max_len);
  Rect r;
  r.x0 = pos(rng);
  r.y0 = pos(rng);
  // A drawn length of 0 gives x1 == x0 and a negative one gives x1 < x0, so degenerate rectangles
  // turn up regularly without a special case.
  r.x1 = r.x0 + len(rng);
  r.y1 = r.y0 + len(rng);
  return r;
}

// ---- Rect operations ------------------------------------------------------------------

TEST(Rect, EmptinessRule) {
  struct Case {
    Rect r;
    bool empty;
  };
  // A rectangle is empty as soon as one axis has its end at or before its start, whatever the
  // other axis holds. The extreme rows rule out a test by 32-bit subtraction: kMin - kMax wraps to
  // 1 and would look like a positive width, and the full range has a width that does not fit in
  // int32.
  const Case cases[] = {
      {{0, 0, 1, 1}, false},   {{0, 0, 0, 1}, true},       {{0, 0, 1, 0}, true},
      {{5, 5, 5, 9}, true},    {{3, 3, 1, 9}, true},       {{0, 9, 5, 1}, true},
      {{-5, -5, -4, -4}, false}, {{kMin, kMin, kMax, kMax}, false}, {{kMax, 0, kMin, 1}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.r.is_empty(), c.empty) << c.r;
}

TEST(Rect, UnionTable) {
  struct Case {
    Rect a, b, want;
  };
  // Argument order matters, because two empty inputs give back the second one; that is why the
  // calls are not repeated with swapped arguments. The bounding box takes the smaller start and
  // larger end per axis: {-10, 3, -2, 4} with {1, -7, 2, 0} gives x from -10 to 2 and y from -7 to
  // 4.
  const Case cases[] = {
      // Empty a: b exactly as passed.
      {{5, 5, 5, 9}, {0, 0, 2, 2}, {0, 0, 2, 2}},
      // Empty b: a.
      {{0, 0, 2, 2}, {5, 5, 5, 9}, {0, 0, 2, 2}},
      // Both empty: the second one unchanged, not normalised.
      {{5, 5, 5, 9}, {7, 3, 1, 1}, {7, 3, 1, 1}},
      {{1, 1, 0, 0}, {-4, 8, -4, 20}, {-4, 8, -4, 20}},
      // An empty a far away does not stretch the result.
      {{-100, -100, -200, 50}, {3, 4, 5, 6}, {3, 4, 5, 6}},
      // General: bounding box.
      {{0, 0, 2, 2}, {5, 6, 7, 8}, {0, 0, 7, 8}},
      {{-10, 3, -2, 4}, {1, -7, 2, 0}, {-10, -7, 2, 4}},
      {{kMin, 0, 0, 1}, {0, kMin, kMax, 1}, {kMin, kMin, kMax, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Rect::union_(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST(Rect, UnionCoversBothOnRandomRects) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    Rect a = random_rect(rng, -40, 40, 40), b = random_rect(rng, -40, 40, 40);
    Rect u = Rect::union_(a, b);
    // Origins lie in -40..40 and sides reach 40, so the last possible pixel is 79 and the scan
    // leaves a margin all round. Only one direction is tested, since a bounding box may also cover
    // pixels that belong to neither input.
    for (int y = -45; y < 85; ++y)
      for (int x = -45; x < 85; ++x)
        if (a.contains(x, y) || b.contains(x, y)) {
          ASSERT_TRUE(u.contains(x, y)) << a << b;
        }
  }
}

TEST(Rect, IntersectTable) {
  struct Case {
    Rect a, b, want;
  };
  // The result is the larger start and the smaller end on each axis, with no clean-up when they
  // cross. For {0, 0, 2, 2} and {5, 5, 9, 9} that is start 5 and end 2, which callers must
  // recognise through is_empty().
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
      // Disjoint: the raw max/min result, empty by the rule.
      {{0, 0, 2, 2}, {5, 5, 9, 9}, {5, 5, 2, 2}},
      // Touching edges share no pixel.
      {{0, 0, 4, 4}, {4, 0, 8, 4}, {4, 0, 4, 4}},
      {{-300, -300, -1, 5}, {-256, -512, 0, 0}, {-256, -300, -1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rect::intersect(c.a, c.b), c.want) << c.a << " * " << c.b;
    // Taking a maximum and a minimum is symmetric, so swapping the inputs must give the identical
    // rectangle even when the result is empty.
    EXPECT_EQ(Rect::intersect(c.b, c.a), c.want);
  }
}

TEST(Rect, IntersectMatchesPixelwiseAnd) {
  std::mt19937 rng(11);
  for (int i = 0; i < 500; ++i) {
    Rect a = random_rect(rng, -30, 30, 30), b = random_rect(rng, -30, 30, 30);
    Rect r = Rect::intersect(a, b);
    // The last pixel a rectangle can hold here is 59, so the window covers all of them. Equality
    // is required in both directions, which also demands that an inverted rectangle contains no
    // pixel.
    for (int y = -35; y < 65; ++y)
      for (int x = -35; x < 65; ++x)
        ASSERT_EQ(r.contains(x, y), a.contains(x, y) && b.contains(x, y)) << a << b;
  }
}

// ---- Tile coordinates ------------------------------------------------------------------

TEST(TileCoord, OfPixelIsFloorDivision) {
  // The values sit on both sides of multiples of 256, where truncation and flooring differ. kMin
  // is exactly the start of column -8388608, and kMin + 256 starts the next; kMax - 255 starts
  // column 8388607, and kMax - 256 is the last pixel before it.
  const std::int32_t pixels[] = {0, 1, 255, 256, 257, -1, -255, -256, -257, -512, -513,
                                 kMin, kMin + 255, kMin + 256, kMax, kMax - 255, kMax - 256};
  for (std::int32_t p : pixels) {
    EXPECT_EQ(TileCoord::of_pixel(p, 0).x, floor_div_256(p)) << p;
    EXPECT_EQ(TileCoord::of_pixel(0, p).y, floor_div_256(p)) << p;
  }
}

TEST(TileCoord, RectTable) {
  struct Case {
    TileCoord t;
    Rect want;
  };
  // Column 8388607 starts at 8388607 * 256 = 2147483392, and its far edge would be 2147483648, one
  // above kMax. Saturating leaves that rectangle 255 pixels wide instead of 256, which callers
  // must not assume away.
  const Case cases[] = {
      {{0, 0}, {0, 0, 256, 256}},
      {{1, 2}, {256, 512, 512, 768}},
      {{-1, -2}, {-256, -512, 0, -256}},
      // Last representable column: the far edge saturates instead of wrapping.
      {{8388607, 8388607}, {2147483392, 2147483392, kMax, kMax}},
      // First column: starts exactly at INT32_MIN.
      {{-8388608, -8388608}, {kMin, kMin, kMin + 256, kMin + 256}},
      // Columns whose start is not representable clamp to an empty rectangle at the edge.
      {{8388608, 0}, {kMax, 0, kMax, 256}},
      {{kMax, kMin}, {kMax, kMin, kMax, kMin}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.rect(), c.want) << c.t;
  EXPECT_TRUE((TileCoord{8388608, 0}.rect().is_empty()));
  // Tile -8388609 would span -2147483904 to -2147483648. The start clamps to kMin and the end
  // already equals kMin, so nothing is left.
  EXPECT_TRUE((TileCoord{-8388609, 0}.rect().is_empty()));
}

TEST(TileCoord, RectPixelsMapBackToTheTile) {
  std::mt19937 rng(3);
  // These are the columns that contain an int32 pixel, kMin >> 8 to kMax >> 8. Outside them rect()
  // clamps to an empty rectangle and the mapping back would have no pixel to test.
  std::uniform_int_distribution<std::int32_t> col(-8388608, 8388607);
  for (int i = 0; i < 2000; ++i) {
    TileCoord t{col(rng), col(rng)};
    Rect r = t.rect();
    ASSERT_FALSE(r.is_empty());
    EXPECT_EQ(TileCoord::of_pixel(r.x0, r.y0), t);
    // Far edges are exclusive, so the last pixel of the tile is one less on each axis.
    EXPECT_EQ(TileCoord::of_pixel(r.x1 - 1, r.y1 - 1), t);
    // A saturated far edge is skipped: that tile is 255 wide, and pixel kMax still belongs to the
    // same column, so both checks below would fail for a correct result.
    if (r.x1 != kMax) {
      EXPECT_EQ(r.width(), 256);
      EXPECT_EQ(TileCoord::of_pixel(r.x1, r.y0).x, t.x + 1);
    }
  }
}

TEST(TileCoord, OrderIsColumnThenRow) {
  std::map<TileCoord, int> m;
  // The walk goes along rows, (0, 0), (1, 0), (0, 1), (1, 1), while the map sorts by x first. The
  // two orders differ on purpose here, so code that needs walk order must not rely on sorted keys.
  for (TileCoord t : Rect{0, 0, 512, 512}.tiles()) m[t] = 0;
  std::vector<TileCoord> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<TileCoord>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_LT((TileCoord{-1, 5}), (TileCoord{0, -5}));
  EXPECT_LT((TileCoord{0, -5}), (TileCoord{0, 4}));
}

// ---- Tile walk ----------------------------------------------------------------------------

TEST(RectTiles, Table) {
  struct Case {
    Rect r;
    std::vector<TileCoord> want;
  };
  // The last tile on an axis comes from the last pixel, end - 1. An end of 256 therefore stays in
  // tile 0 and 257 adds tile 1, while {-257, 0, -256, 1} holds the single pixel -257 and yields
  // column -2. Inverted and zero-sized rectangles yield no tile even at the extremes of the range.
  const Case cases[] = {
      {{0, 0, 256, 256}, {{0, 0}}},
      {{0, 0, 257, 256}, {{0, 0}, {1, 0}}},
      {{-1, -1, 1, 1}, {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}},
      {{0, 0, 512, 512}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {{-257, 0, -256, 1}, {{-2, 0}}},
      {{255, 255, 257, 257}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {{0, 0, 0, 0}, {}},
      {{5, 5, 5, 9}, {}},
      {{10, 10, 0, 20}, {}},
      {{kMin, kMin, kMin, kMax}, {}},
      {{kMax, kMax, kMin, kMin}, {}},
  };
  for (const auto& c : cases) {
    const TileRange range = c.r.tiles();
    EXPECT_EQ(collect(range), c.want) << c.r;
    // The size is compared with the table rather than with the walk, so an iterator and a count
    // that are wrong in the same way are still caught.
    EXPECT_EQ(range.size(), c.want.size()) << c.r;
    EXPECT_EQ(range.empty(), c.want.empty()) << c.r;
  }
}

// Model: the tiles computed pixel by pixel, ordered by row then column. A rectangle is
// the product of its column and row ranges, so its tiles are the product of the tiles its
// columns touch and the tiles its rows touch.
TEST(RectTiles, MatchesPixelwiseModel) {
  std::mt19937 rng(42);
  for (int i = 0; i < 2000; ++i) {
    // Sides alternate between up to 300 pixels, which touch at most three tiles per axis, and up
    // to 1200, which touch at most six.
    Rect r = random_rect(rng, -1500, 1500, i % 2 ? 1200 : 300);
    // Sets drop the repeats from neighbouring pixels and iterate in ascending order, which is the
    // order the walk must follow within a row and from row to row.
    std::set<std::int32_t> cols, rows;
    for (std::int32_t x = r.x0; x < r.x1; ++x) cols.insert(floor_div_256(x));
    for (std::int32_t y = r.y0; y < r.y1; ++y) rows.insert(floor_div_256(y));
    std::vector<TileCoord> want;
    if (!r.is_empty())
      for (std::int32_t row : rows)
        for (std::int32_t col : cols) want.push_back({col, row});
    const TileRange range = r.tiles();
    ASSERT_EQ(collect(range), want) << r;
    ASSERT_EQ(range.size(), want.size()) << r;
  }
}

TEST(RectTiles, WalkSupportsEarlyExitAndAlgorithms) {
  // Pixel -300 falls in tile -2 and the last pixel 299 in tile 1, so the range is 4 by 4, or 16
  // tiles.
  const TileRange range = Rect{-300, -300, 300, 300}.tiles();
  int visited = 0;
  for (TileCoord t : range) {
    ++visited;
    if (t == TileCoord{0, -1}) break;
  }
  // Columns and rows -2..1: the first row has four tiles, (0, -1) is the third of the next.
  EXPECT_EQ(visited, 7);
  // The range is const and begin() starts afresh after the loop above broke off, so the position
  // of a walk lives in the iterator and not in the range.
  EXPECT_EQ(*range.begin(), (TileCoord{-2, -2}));
  EXPECT_TRUE(std::any_of(range.begin(), range.end(), [](TileCoord t) { return t.x == 1 && t.y == 1; }));
  EXPECT_FALSE(std::any_of(range.begin(), range.end(), [](TileCoord t) { return t.x == 2; }));
  EXPECT_EQ(std::count_if(range.begin(), range.end(), [](TileCoord) { return true; }), 16);
}

TEST(RectTiles, ExtremeRectangleCountsWithoutOverflow) {
  const TileRange all = Rect{kMin, kMin, kMax, kMax}.tiles();
  // There are 2^24 columns and 2^24 rows. Their product needs 64 bits, so size() must widen before
  // multiplying, and the expected value is shifted as a 64-bit number for the same reason.
  EXPECT_EQ(all.size(), std::uint64_t{1} << 48);
  EXPECT_EQ(*all.begin(), (TileCoord{-8388608, -8388608}));
  // Only the first two tiles are visited, since walking 2^48 of them would not finish.
  auto it = all.begin();
  ++it;
  EXPECT_EQ(*it, (TileCoord{-8388607, -8388608}));
}

TEST(RectTiles, WalkTerminatesAtTheLastColumnAndRow) {
  // The last tile column and row are INT32_MAX >> 8; the walk must end right after them.
  const Rect corner{kMax - 300, kMax - 300, kMax, kMax};
  // The start kMax - 300 is 2147483347, 45 pixels before the last column begins, so both of the
  // last two columns and rows are touched.
  EXPECT_EQ(collect(corner.tiles()),
            (std::vector<TileCoord>{{8388606, 8388606}, {8388607, 8388606},
                                    {8388606, 8388607}, {8388607, 8388607}}));

  const Rect last{kMax - 1, kMax - 1, kMax, kMax};
  EXPECT_EQ(collect(last.tiles()), (std::vector<TileCoord>{{8388607, 8388607}}));

  // A full-width band: 2^24 columns in one row, walked to the end.
  const TileRange band = Rect{kMin, kMax - 5, kMax, kMax}.tiles();
  EXPECT_EQ(band.size(), std::uint64_t{1} << 24);
  std::uint64_t n = 0;
  TileCoord first{}, prev{};
  // The ordering result is gathered in one flag and asserted once after the loop, which avoids
  // running millions of assertions.
  bool ordered = true;
  for (TileCoord t : band) {
    // The first tile has no predecessor, so it is recorded instead of compared; prev still holds
    // its default value at that point.
    if (n == 0) first = t;
    else ordered = ordered && t.x == prev.x + 1 && t.y == prev.y;
    prev = t;
    ++n;
  }
  EXPECT_EQ(n, std::uint64_t{1} << 24);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(first, (TileCoord{-8388608, 8388607}));
  EXPECT_EQ(prev, (TileCoord{8388607, 8388607}));

  // A full-height column band: 2^24 rows, each of one column.
  const TileRange column = Rect{-3, kMin, -1, kMax}.tiles();
  // Counting starts over, and prev is overwritten by the first tile of the new walk. Pixels -3 and
  // -2 both lie in column -1, so each step must move to a new row.
  n = 0;
  for (TileCoord t : column) {
    prev = t;
    ++n;
  }
  EXPECT_EQ(n, std::uint64_t{1} << 24);
  EXPECT_EQ(prev, (TileCoord{-1, 8388607}));
}

TEST(RectTiles, EndIteratorIsStable) {
  const TileRange range = Rect{0, 0, 1, 1}.tiles();
  auto it = range.begin();
  ASSERT_NE(it, range.end());
  ++it;
  EXPECT_EQ(it, range.end());
  ++it;  // incrementing past the end stays at the end
  EXPECT_EQ(it, range.end());
  // The two iterators come from separate ranges, so equality has to depend on their values and not
  // on which range produced them.
  EXPECT_EQ(Rect{}.tiles().begin(), Rect{}.tiles().end());
}

// ---- Affine transforms ------------------------------------------------------------------

void expect_affine_near(const Affine& got, const Affine& want, double tol) {
  // The tolerance is absolute and applies to each coefficient separately; a failure names the
  // index and prints the whole transform.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got.m[i], want.m[i], tol) << "m[" << i << "] of " << got;
}

TEST(Affine, InverseTable) {
  struct Case {
    Affine a;
    std::optional<Affine> want;
  };
  // The coefficients act as x' = m0 * x + m2 * y + m4 and y' = m1 * x + m3 * y + m5. Inverting
  // scale 2 with offset (10, 20) gives scale 0.5 and offset (-5, -10). In the last row the origin
  // goes to (3, 4), and the inverse takes it back: 4 - 4 = 0 and -3 + 3 = 0.
  const Case cases[] = {
      {Affine{{2, 0, 0, 2, 10, 20}}, Affine{{0.5, 0, 0, 0.5, -5, -10}}},
      {Affine{{1, 2, 2, 4, 0, 0}}, std::nullopt},           // det 0
      {Affine{{1e-13, 0, 0, 1, 5, 5}}, std::nullopt},       // det 1e-13
      {Affine{{0, 0, 0, 0, 0, 0}}, std::nullopt},
      {Affine{}, Affine{}},
      {Affine{{0, 1, -1, 0, 3, 4}}, Affine{{0, -1, 1, 0, -4, 3}}},
  };
  for (const auto& c : cases) {
    auto inv = c.a.inverse();
    // Stops the test on a mismatch, so that *c.want is not read when the table expects no inverse.
    ASSERT_EQ(inv.has_value(), c.want.has_value()) << c.a;
    if (inv) {
      EXPECT_EQ(*inv, *c.want) << c.a;
    }
  }
}

TEST(Affine, InverseAtTheDeterminantThreshold) {
  // det exactly 1e-12 is computed; just below is refused.
  const Affine at{{1e-12, 0, 0, 1, 0, 0}};
  // Confirms that the determinant comes out as exactly 1e-12 in floating point; the threshold
  // checks below mean nothing if rounding has moved it.
  ASSERT_EQ(at.m[0] * at.m[3] - at.m[1] * at.m[2], 1e-12);
  auto inv = at.inverse();
  ASSERT_TRUE(inv.has_value());
  EXPECT_EQ(inv->m[0], 1.0 / 1e-12);
  // The expected value repeats the arithmetic, reciprocal of the determinant first and then the
  // product, because the result may differ from 1 in the last bit. Dividing directly in inverse()
  // could break this exact comparison.
  EXPECT_EQ(inv->m[3], 1e-12 * (1.0 / 1e-12));
  // The next double toward zero is the closest value that must be refused, which fixes the
  // comparison as inclusive.
  const Affine below{{std::nextafter(1e-12, 0.0), 0, 0, 1, 0, 0}};
  EXPECT_FALSE(below.inverse().has_value());
  // Negative determinants count by magnitude.
  EXPECT_TRUE((Affine{{-1e-12, 0, 0, 1, 0, 0}}.inverse().has_value()));
  EXPECT_FALSE((Affine{{-1e-13, 0, 0, 1, 0, 0}}.inverse().has_value()));
}

TEST(Affine, InverseOfNonFiniteTransformIsNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN coefficient makes the determinant NaN, and ordered comparisons with NaN are false. A
  // plain "magnitude below the limit" rejection would let it through, so the condition has to fail
  // for NaN as well.
  EXPECT_FALSE((Affine{{nan, 0, 0, 1, 0, 0}}.inverse().has_value()));
}

TEST(Affine, TranslateThenRotateMapsOriginToUnitY) {
  // The transform on the left of then() acts first: (0, 0) moves to (1, 0) and is then turned to
  // (0, 1). In the opposite order the origin would stay put under the rotation and end at (1, 0).
  const Affine t = Affine::translate(1, 0).then(Affine{{0, 1, -1, 0, 0, 0}});
  EXPECT_EQ(t.apply({0, 0}), (Point{0, 1}));
  const Affine r = Affine::translate(1, 0).then(Affine::rotate(std::numbers::pi / 2));
  const Point p = r.apply({0, 0});
  // The double nearest to pi / 2 has a cosine that is tiny but not zero, so the computed rotation
  // needs a tolerance where the integer matrix above does not.
  EXPECT_NEAR(p.x, 0.0, 1e-15);
  EXPECT_NEAR(p.y, 1.0, 1e-15);
}

TEST(Affine, RotateAndApply) {
  for (double t : {0.0, 0.3, 1.0, -2.0, std::numbers::pi}) {
    const Affine r = Affine::rotate(t);
    // Exact equality holds because both sides call the same functions on the same angle, and
    // applying the result to (1, 0) only multiplies by 1 and adds zeros.
    EXPECT_EQ(r, (Affine{{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0}}));
    const Point p = r.apply({1, 0});
    EXPECT_EQ(p, (Point{std::cos(t), std::sin(t)}));
  }
  // Six different coefficients and unequal inputs make a swapped index visible: the expected point
  // is (315, 426).
  EXPECT_EQ((Affine{{1, 2, 3, 4, 5, 6}}.apply({10, 100})), (Point{1 * 10 + 3 * 100 + 5, 2 * 10 + 4 * 100 + 6}));
  EXPECT_EQ(Affine::scale(2, 3).apply({4, 5}), (Point{8, 15}));
  EXPECT_EQ(Affine::translate(-1, 2).apply({4, 5}), (Point{3, 7}));
}

Affine random_affine(std::mt19937& rng) {
  std::uniform_real_distribution<double> d(-4.0, 4.0);
  Affine a;
  for (double& v : a.m) v = d(rng);
  return a;
}

TEST(Affine, ThenEqualsApplyingBothInOrder) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-100.0, 100.0);
  for (int i = 0; i < 1000; ++i) {
    const Affine a = random_affine(rng), b = random_affine(rng);
    const Point p{d(rng), d(rng)};
    const Point want = b.apply(a.apply(p));
    const Point got = a.then(b).apply(p);
    // The margin grows with the expected value, and the added 1 keeps it usable near zero. Exact
    // equality cannot be asked for, since combining the matrices first rounds differently from
    // applying them in turn.
    EXPECT_NEAR(got.x, want.x, 1e-9 * (1 + std::fabs(want.x)));
    EXPECT_NEAR(got.y, want.y, 1e-9 * (1 + std::fabs(want.y)));
  }
}

TEST(Affine, InverseComposesToIdentity) {
  std::mt19937 rng(6);
  std::uniform_real_distribution<double> d(-100.0, 100.0);
  int tested = 0;
  for (int i = 0; i < 1000; ++i) {
    const Affine a = random_affine(rng);
    const double det = a.m[0] * a.m[3] - a.m[1] * a.m[2];
    // Dividing by a small determinant magnifies rounding error, so near-singular transforms would
    // fail the fixed tolerances without being wrong.
    if (std::fabs(det) < 0.1) continue;  // keep the check well conditioned
    auto inv = a.inverse();
    ASSERT_TRUE(inv.has_value());
    expect_affine_near(a.then(*inv), Affine::identity(), 1e-9);
    // The product is checked from both sides, which exercises the offset terms in both orders of
    // composition.
    expect_affine_near(inv->then(a), Affine::identity(), 1e-9);
    const Point p{d(rng), d(rng)};
    const Point back = inv->apply(a.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-8);
    EXPECT_NEAR(back.y, p.y, 1e-8);
    ++tested;
  }
  // Guards against the skip above discarding so many transforms that the test passes while
  // checking little.
  EXPECT_GT(tested, 500);
}

// ---- Debug text ---------------------------------------------------------------------------

TEST(DebugText, Forms) {
  // Whole doubles keep a trailing ".0" while integers have none, so the text shows which kind of
  // number a field holds.
  EXPECT_EQ(to_string(Rect{0, 0, 256, 256}), "Rect { x0: 0, y0: 0, x1: 256, y1: 256 }");
  EXPECT_EQ(to_string(Rect{kMin, -1, kMax, 0}),
            "Rect { x0: -2147483648, y0: -1, x1: 2147483647, y1: 0 }");
  EXPECT_EQ(to_string(Point{1.5, 2.0}), "Point { x: 1.5, y: 2.0 }");
  EXPECT_EQ(to_string(Point{-0.1, 0.5}), "Point { x: -0.1, y: 0.5 }");
  EXPECT_EQ(to_string(Size{4294967295u, 0}), "Size { width: 4294967295, height: 0 }");
  EXPECT_EQ(to_string(Affine{}), "Affine { m: [1.0, 0.0, 0.0, 1.0, 0.0, 0.0] }");
  EXPECT_EQ(to_string(TileCoord{-1, 2}), "TileCoord { x: -1, y: 2 }");
  std::ostringstream os;
  // Streaming must give the same form as to_string(), including for values built from integer
  // literals such as the -2 here.
  os << Rect{1, 2, 3, 4} << ' ' << Point{0, -2} << ' ' << Size{1, 2} << ' ' << TileCoord{};
  EXPECT_EQ(os.str(),
            "Rect { x0: 1, y0: 2, x1: 3, y1: 4 } Point { x: 0.0, y: -2.0 } "
            "Size { width: 1, height: 2 } TileCoord { x: 0, y: 0 }");
}

// ---- Stored forms -----------------------------------------------------------------------

TEST(StoredForm, Written) {
  // The far edge lies below the near one, so this also shows that an inverted rectangle is written
  // unchanged.
  EXPECT_EQ(record::to_text(Rect{0, -1, 256, kMin}),
            R"({"x0":0,"y0":-1,"x1":256,"y1":-2147483648})");
  EXPECT_EQ(record::to_text(Point{1.5, 2.0}), R"({"x":1.5,"y":2.0})");
  EXPECT_EQ(record::to_text(Size{4294967295u, 7}), R"({"width":4294967295,"height":7})");
  EXPECT_EQ(record::to_text(Affine{{2, 0, 0.5, 1, -3, 4}}),
            R"({"m":[2.0,0.0,0.5,1.0,-3.0,4.0]})");
}

TEST(StoredForm, NonFiniteIsWrittenAsNullAndCannotBeReadBack) {
  // JSON has no way to write infinity or NaN. The writer does not fail on them, so the loss shows
  // up only when the text is read back.
  const Point p{std::numeric_limits<double>::infinity(), 1.0};
  const std::string text = record::to_text(p);
  EXPECT_EQ(text, R"({"x":null,"y":1.0})");
  auto back = record::read_text<Point>(text);
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().msg, "invalid type: null, expected f64");
  const Affine a{{1, 0, 0, 1, std::numeric_limits<double>::quiet_NaN(), 0}};
  EXPECT_FALSE(record::read_text<Affine>(record::to_text(a)).has_value());
}

// One table per type: the text, then either the value or the exact error message.
template <class T>
struct ReadCase {
  const char* text;
  // Holds the expected value when the read must succeed, or the expected message when it must
  // fail. The alternative that is present decides which checks run.
  std::variant<T, const char*> want;
};

// Callers must name T, because it cannot be deduced from the nested braced lists.
template <class T>
void check_reads(std::initializer_list<ReadCase<T>> cases) {
  for (const auto& c : cases) {
    auto got = record::read_text<T>(c.text);
    if (const T* v = std::get_if<T>(&c.want)) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, *v) << c.text;
    } else {
      // The streamed text is evaluated only when the assertion fails, which is the case where got
      // does hold a value to print.
      ASSERT_FALSE(got.has_value()) << c.text << " read as " << *got;
      EXPECT_EQ(got.error().msg, std::get<const char*>(c.want)) << c.text;
    }
  }
}

TEST(StoredForm, ReadRect) {
  // Objects accept fields in any order and skip unknown ones with all they contain, so the nested
  // x0 is no duplicate. Arrays need exactly four elements in field order. A whole number outside
  // int32 is an invalid value, while a fraction, string, null or boolean is an invalid type. A
  // repeated field fails even with an equal value, and {} reports the first field, x0.
  check_reads<Rect>({
      {R"({"x0":1,"y0":2,"x1":3,"y1":4})", Rect{1, 2, 3, 4}},
      {R"({"y1":4,"x1":3,"y0":2,"x0":1})", Rect{1, 2, 3, 4}},
      {R"({"x0":1,"y0":2,"name":"r","x1":3,"y1":4})", Rect{1, 2, 3, 4}},
      {R"({"x0":1,"extra":{"deep":[1,{"x0":9}]},"y0":2,"x1":3,"y1":4})", Rect{1, 2, 3, 4}},
      {R"([1,2,3,4])", Rect{1, 2, 3, 4}},
      {R"([-2147483648,0,2147483647,0])", Rect{kMin, 0, kMax, 0}},
      {R"({"x0":-2147483648,"y0":0,"x1":2147483647,"y1":0})", Rect{kMin, 0, kMax, 0}},
      {R"([5,5,5,9])", Rect{5, 5, 5, 9}},  // empty rectangles read as they are
      {R"([1,2,3])", "invalid length 3, expected struct Rect with 4 elements"},
      {R"([1,2,3,4,5])", "invalid length 5, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct Rect with 4 elements"},
      {R"({"x0":1,"y0":2,"x1":3})", "missing field `y1`"},
      {R"({})", "missing field `x0`"},
      {R"({"x0":1.5,"y0":2,"x1":3,"y1":4})", "invalid type: floating point `1.5`, expected i32"},
      {R"([1,2,3,4.5])", "invalid type: floating point `4.5`, expected i32"},
      {R"({"x0":2147483648,"y0":2,"x1":3,"y1":4})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"x0":1,"y0":-2147483649,"x1":3,"y1":4})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"x0":"1","y0":2,"x1":3,"y1":4})", "invalid type: string \"1\", expected i32"},
      {R"({"x0":null,"y0":2,"x1":3,"y1":4})", "invalid type: null, expected i32"},
      {R"({"x0":true,"y0":2,"x1":3,"y1":4})", "invalid type: boolean `true`, expected i32"},
      {R"(5)", "invalid type: integer `5`, expected struct Rect"},
      {R"("Rect")", "invalid type: string \"Rect\", expected struct Rect"},
      {R"(null)", "invalid type: null, expected struct Rect"},
      {R"({"x0":1,"x0":1,"y0":2,"x1":3,"y1":4})", "duplicate field `x0`"},
      {R"({"x0":1,"y0":2,"x1":3,"y1":4,"y1":4})", "duplicate field `y1`"},
  });
}

TEST(StoredForm, ReadRectRefusesExponents) {
  // A number with an exponent is a float even when its value is whole.
  for (const char* text : {R"([1e2,2,3,4])", R"([1,2,3,4E0])", R"([1.0,2,3,4])"}) {
    auto got = record::read_text<Rect>(text);
    ASSERT_FALSE(got.has_value()) << text;
    // Only the start and end of the message are compared, which leaves open how the number itself
    // is spelled in it.
    EXPECT_TRUE(got.error().msg.starts_with("invalid type: floating point `")) << got.error().msg;
    EXPECT_TRUE(got.error().msg.ends_with("`, expected i32")) << got.error().msg;
  }
}

TEST(StoredForm, ReadPoint) {
  // Integers are accepted for double fields, unlike fractions for integer fields.
  // 18446744073709551615 has no exact double and rounds to 2^64, just as the C++ literal beside it
  // does, so the comparison can be exact.
  check_reads<Point>({
      {R"({"x":1.5,"y":2.0})", Point{1.5, 2.0}},
      {R"({"x":1,"y":-2})", Point{1.0, -2.0}},
      {R"({"y":1e3,"x":-0.25,"z":7})", Point{-0.25, 1000.0}},
      {R"([18446744073709551615,-9223372036854775808])",
       Point{18446744073709551615.0, -9223372036854775808.0}},
      {R"([0.1,2])", Point{0.1, 2.0}},
      {R"([0.1])", "invalid length 1, expected struct Point with 2 elements"},
      {R"([1,2,3])", "invalid length 3, expected fewer elements in array"},
      {R"({"x":1})", "missing field `y`"},
      {R"({"x":null,"y":1})", "invalid type: null, expected f64"},
      {R"({"x":"1","y":1})", "invalid type: string \"1\", expected f64"},
      {R"({"x":1,"y":2,"x":3})", "duplicate field `x`"},
      {R"(true)", "invalid type: boolean `true`, expected struct Point"},
  });
}

TEST(StoredForm, ReadSize) {
  // A negative number is still an integer, so -1 is reported as an invalid value and not as a
  // wrong type; 4294967296 is the first value too large for 32 unsigned bits.
  check_reads<Size>({
      {R"({"width":0,"height":4294967295})", Size{0, 4294967295u}},
      {R"([3,4])", Size{3, 4}},
      {R"({"height":4,"width":3,"depth":1})", Size{3, 4}},
      {R"({"width":-1,"height":4})", "invalid value: integer `-1`, expected u32"},
      {R"({"width":4294967296,"height":4})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"width":1.5,"height":4})", "invalid type: floating point `1.5`, expected u32"},
      {R"([3])", "invalid length 1, expected struct Size with 2 elements"},
      {R"([3,4,5])", "invalid length 3, expected fewer elements in array"},
      {R"({"width":3})", "missing field `height`"},
      {R"({"width":3,"height":4,"width":3})", "duplicate field `width`"},
      {R"("3x4")", "invalid type: string \"3x4\", expected struct Size"},
  });
}

TEST(StoredForm, ReadAffine) {
  // The struct has a single field, so its array form is an outer array of one element around the
  // six numbers. A flat list of six fails at its first element, where an inner array is due. Too
  // few and too many coefficients give different messages.
  check_reads<Affine>({
      {R"({"m":[1,2,3,4,5,6]})", Affine{{1, 2, 3, 4, 5, 6}}},
      {R"({"m":[0.5,0,0,0.5,-1e2,2.25],"kind":"scale"})", Affine{{0.5, 0, 0, 0.5, -100, 2.25}}},
      {R"([[1,0,0,1,0,0]])", Affine{}},
      {R"({"m":[1,2,3,4,5]})", "invalid length 5, expected an array of length 6"},
      {R"({"m":[1,2,3,4,5,6,7]})", "invalid length 7, expected fewer elements in array"},
      {R"([[1,2,3,4,5]])", "invalid length 5, expected an array of length 6"},
      {R"({"m":[1,2,3,4,5,null]})", "invalid type: null, expected f64"},
      {R"({"m":{"a":1}})", "invalid type: map, expected an array of length 6"},
      {R"({})", "missing field `m`"},
      {R"([])", "invalid length 0, expected struct Affine with 1 element"},
      {R"([[1,0,0,1,0,0],[1,0,0,1,0,0]])", "invalid length 2, expected fewer elements in array"},
      {R"([1,0,0,1,0,0])", "invalid type: integer `1`, expected an array of length 6"},
      {R"({"m":[1,0,0,1,0,0],"m":[1,0,0,1,0,0]})", "duplicate field `m`"},
      {R"(7.5)", "invalid type: floating point `7.5`, expected struct Affine"},
  });
}

TEST(StoredForm, FailureInsideAContainingRecordFailsTheRead) {
  // The first rectangle is valid and in array form, the second lacks y1. One bad element refuses
  // the whole vector, and the inner message arrives unchanged.
  auto got = record::read_text<std::vector<Rect>>(R"([[0,0,1,1],{"x0":0,"y0":0,"x1":1}])");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().msg, "missing field `y1`");
}

TEST(StoredForm, RandomValuesRoundTrip) {
  std::mt19937_64 rng(2024);
  auto random_finite = [&] {
    for (;;) {
      // Reinterpreting 64 random bits reaches subnormals, huge magnitudes and both signs, which a
      // uniform distribution over an interval would hardly produce. Infinities and NaNs are drawn
      // again because they are written as null.
      double v = std::bit_cast<double>(rng());
      if (std::isfinite(v)) return v;
    }
  };
  auto i32 = [&] { return static_cast<std::int32_t>(static_cast<std::uint32_t>(rng())); };
  auto u32 = [&] { return static_cast<std::uint32_t>(rng()); };
  for (int i = 0; i < 300; ++i) {
    // Odd rounds use the pretty layout, so both layouts are read back over the run.
    const bool pretty = i % 2 == 1;
    const Rect r{i32(), i32(), i32(), i32()};
    const Point p{random_finite(), random_finite()};
    const Size s{u32(), u32()};
    Affine a;
    for (double& v : a.m) v = random_finite();

    auto r2 = record::read_text<Rect>(record::to_text(r, pretty));
    auto p2 = record::read_text<Point>(record::to_text(p, pretty));
    auto s2 = record::read_text<Size>(record::to_text(s, pretty));
    auto a2 = record::read_text<Affine>(record::to_text(a, pretty));
    // The reads must all have succeeded before their results are dereferenced below.
    ASSERT_TRUE(r2 && p2 && s2 && a2);
    EXPECT_EQ(*r2, r);
    // Comparing bits is stricter than ==, which treats -0.0 and 0.0 as equal and would miss a lost
    // sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p2->x), std::bit_cast<std::uint64_t>(p.x));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p2->y), std::bit_cast<std::uint64_t>(p.y));
    EXPECT_EQ(*s2, s);
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a2->m[k]), std::bit_cast<std::uint64_t>(a.m[k]));

    // Through a JSON value too.
    auto r3 = record::read_value<Rect>(record::to_value(r));
    ASSERT_TRUE(r3);
    EXPECT_EQ(*r3, r);
  }
}

}  // namespace
}  // namespace brevanto
