/*
 * Exercises the sparse coverage map that collects the dabs of a stroke in cells of 64 x 64 pixels.
 * The first tests fix single rules with small, exactly representable numbers: how coverage rises
 * toward an opacity, how colour and edge values follow it, and which cells come into being and get
 * marked dirty. The second half is a model test: a random generator feeds the same operations to a
 * map and to a dense array that applies the rules pixel by pixel, and the two are compared after
 * each step. That comparison is exact, so the arithmetic of the model has to stay in step with the
 * map's down to the last bit.
 */
#include "paint/render/coverage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "base/testing/scale.hpp"

namespace brevanto::paint::render {
namespace {

// Gives one value per pixel of the rectangle, in the row by row order that accumulate reads. An
// empty rectangle yields an empty list.
std::vector<float> filled(const Rect& r, float v) {
  return std::vector<float>(static_cast<std::size_t>(r.width() * r.height()), v);
}

// A cell made after others were written and dropped on the same thread (its storage
// reused) starts at zero everywhere, at the full cell size, as a first cell does.
TEST(CoverageMap, ANewCellStartsAtZeroWhenStorageIsReused) {
  // The first round may get new storage, so further rounds are needed to meet cells whose storage
  // was used before. The written value changes from round to round (0.5, 0.6, 0.7).
  for (int round = 0; round < 3; ++round) {
    {
      std::vector<CovTile> written(4);
      for (CovTile& t : written) std::fill(t.coverage.begin(), t.coverage.end(), 0.5f + 0.1f * round);
      CovTile moved = std::move(written[0]);  // the moved-from cell keeps nothing to give back
      CovTile copied = moved;
      EXPECT_EQ(copied.coverage, moved.coverage);
    }
    for (int k = 0; k < 6; ++k) {
      // Each of these cells is dropped before the next is made, so the same storage can come round
      // several times. The size is asserted first because all_of over an empty list would be true.
      const CovTile fresh;
      ASSERT_EQ(fresh.coverage.size(), kCellPixels);
      EXPECT_TRUE(std::all_of(fresh.coverage.begin(), fresh.coverage.end(), [](float v) { return v == 0.0f; }))
          << "round " << round << " cell " << k;
    }
  }
}

TEST(CoverageMap, CellsOfNegativePixels) {
  // Cell coordinates round down, not toward zero: pixels -64 to -1 belong to cell -1 and pixel -65
  // starts cell -2. A truncating division would put pixel -1 into cell 0 together with pixel 1.
  EXPECT_EQ(CellKey::of_pixel(-1, -1), (CellKey{-1, -1}));
  EXPECT_EQ(CellKey::of_pixel(-64, 63), (CellKey{-1, 0}));
  EXPECT_EQ(CellKey::of_pixel(-65, 64), (CellKey{-2, 1}));
  // The index inside a cell is the row times 64 plus the column, both taken modulo 64 without a
  // sign. Pixel (-1, -1) is the last one, 63 * 64 + 63 = 4095, and (3, 2) is 2 * 64 + 3 = 131.
  EXPECT_EQ(cell_index(-1, -1), 4095u);
  EXPECT_EQ(cell_index(-64, 1), 64u);
  EXPECT_EQ(cell_index(3, 2), 131u);
}

TEST(CoverageMap, FlowBuildsUpTowardTheOpacityAndNoFurther) {
  const Rect px{5, 5, 6, 6};
  CoverageMap half;
  // A dab moves the stored value by its coverage times the remaining distance to the opacity. Full
  // coverage arrives at 0.5 in one go, and the repeat finds no distance left.
  half.accumulate(px, filled(px, 1.0f), std::nullopt, std::nullopt, 0.5f);
  EXPECT_EQ(half.coverage_at(5, 5), 0.5f);
  half.accumulate(px, filled(px, 1.0f), std::nullopt, std::nullopt, 0.5f);
  EXPECT_EQ(half.coverage_at(5, 5), 0.5f);

  CoverageMap flow;
  // Each dab covers half of what is missing to 1, giving 0.5, 0.75 and 0.875. These are exact in
  // binary, which is why plain equality works here.
  for (float expected : {0.5f, 0.75f, 0.875f}) {
    flow.accumulate(px, filled(px, 0.5f), std::nullopt, std::nullopt, 1.0f);
    EXPECT_EQ(flow.coverage_at(5, 5), expected);
  }
}

TEST(CoverageMap, LowerOpacityChangesNothingNotEvenTheColour) {
  const Rect px{0, 0, 1, 1};
  CoverageMap m;
  m.channels = 3;
  m.accumulate(px, filled(px, 1.0f), std::vector<float>{1, 0, 0}, std::nullopt, 0.6f);
  // A copy by value, since the pointer from tile() would show the cell after the second dab and
  // compare it with itself.
  const CovTile before = *m.tile({0, 0});
  m.accumulate(px, filled(px, 1.0f), std::vector<float>{0, 0, 1}, std::nullopt, 0.3f);
  const CovTile* t = m.tile({0, 0});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->coverage[0], 0.6f);
  // Compares the whole cell, so a blue tint mixed in without any rise in coverage would show up
  // even though the coverage check passes.
  EXPECT_EQ(*t, before);
}

TEST(CoverageMap, ColourMixesByTheShareOfTheRise) {
  const Rect px{0, 0, 1, 1};
  // Old 0, full coverage: w = 1, the dab colour itself.
  CoverageMap full;
  // The channel count has to be set before the first dab, because it decides how many colour
  // floats a cell stores per pixel.
  full.channels = 3;
  full.accumulate(px, filled(px, 1.0f), std::vector<float>{0.2f, 0.4f, 0.8f}, std::nullopt, 1.0f);
  const CovTile* f = full.tile({0, 0});
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->color.size(), kCellPixels * 3);
  EXPECT_EQ(std::vector<float>(f->color.begin(), f->color.begin() + 3),
            (std::vector<float>{0.2f, 0.4f, 0.8f}));

  // 0 -> 0.5 stores half the red (w = 0.5 over the zero start); 0.5 -> 0.75 mixes the
  // blue in with w = 0.25 / 0.5 = 0.5.
  CoverageMap m;
  m.channels = 3;
  m.accumulate(px, filled(px, 0.5f), std::vector<float>{1, 0, 0}, std::nullopt, 1.0f);
  // This pointer is read again after the next accumulate, so the test relies on an existing cell
  // staying where it is when more is added to it.
  const CovTile* t = m.tile({0, 0});
  EXPECT_EQ(t->color[0], 0.5f);
  m.accumulate(px, filled(px, 0.5f), std::vector<float>{0, 0, 1}, std::nullopt, 1.0f);
  EXPECT_EQ(t->coverage[0], 0.75f);
  // The red left from the first dab is halved, 0.5 * (1 - 0.5) = 0.25, and blue enters with 1 *
  // 0.5 = 0.5. Together they make 0.75, the same as the coverage, so stored colour is already
  // weighted by coverage.
  EXPECT_EQ(t->color[0], 0.25f);
  EXPECT_EQ(t->color[1], 0.0f);
  EXPECT_EQ(t->color[2], 0.5f);
  // A map without channels keeps no colour.
  CoverageMap plain;
  plain.accumulate(px, filled(px, 1.0f), std::vector<float>{1, 0, 0}, std::nullopt, 1.0f);
  EXPECT_TRUE(plain.tile({0, 0})->color.empty());
}

TEST(CoverageMap, AllZeroCoverageGrowsBoundsOnly) {
  const Rect r{-10, -10, 100, 20};
  CoverageMap m;
  // The edge list is all ones on purpose: edge values alone must not create a cell where the
  // coverage is zero.
  m.accumulate(r, filled(r, 0.0f), std::nullopt, filled(r, 1.0f), 1.0f);
  EXPECT_EQ(m.bounds, r);
  EXPECT_TRUE(m.tiles.empty());
  EXPECT_TRUE(m.take_dirty().empty());
  // An empty rectangle does nothing at all.
  m.accumulate(Rect{5, 5, 5, 9}, {}, std::nullopt, std::nullopt, 1.0f);
  EXPECT_EQ(m.bounds, r);
}

// A list shorter than its rectangle counts as absent past its end: only the cells under
// the values given are visited, however large the rectangle.
TEST(CoverageMap, AShortListCoversOnlyItsOwnPixels) {
  // The smallest int is spelled as a subtraction because 2147483648 does not fit in an int. The
  // width of this rectangle, 4294967295, does not fit either, so sizes need 64-bit arithmetic, and
  // a walk over all its pixels would never finish in practice.
  const Rect huge{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647};
  CoverageMap m;
  m.accumulate(huge, std::vector<float>{0.0f, 1.0f, 0.5f}, std::nullopt, std::vector<float>{0.5f},
               1.0f);
  EXPECT_EQ(m.bounds, huge);
  ASSERT_EQ(m.tiles.size(), 1u);
  EXPECT_EQ(m.coverage_at(huge.x0 + 1, huge.y0), 1.0f);
  EXPECT_EQ(m.coverage_at(huge.x0 + 2, huge.y0), 0.5f);
  EXPECT_EQ(m.tile(CellKey::of_pixel(huge.x0, huge.y0))->edge[1], 0.0f);  // past the edge list
  // Two rows and a bit of a 70-wide rectangle.
  const Rect wide{0, 0, 70, 64};
  // 145 values are two full rows of 70 and five more. Pixel (4, 2) is therefore the last one
  // covered and (5, 2) the first one left out, while (69, 1) shows that the second cell, from x =
  // 64 on, was reached.
  std::vector<float> cov(145, 1.0f);
  CoverageMap w;
  w.accumulate(wide, cov, std::nullopt, std::nullopt, 1.0f);
  EXPECT_EQ(w.tiles.size(), 2u);
  EXPECT_EQ(w.coverage_at(4, 2), 1.0f);
  EXPECT_EQ(w.coverage_at(5, 2), 0.0f);
  EXPECT_EQ(w.coverage_at(69, 1), 1.0f);
}

TEST(CoverageMap, DabAroundTheOriginTouchesFourCellsInOrder) {
  const Rect r{-10, -10, 10, 10};
  std::vector<float> cov(400, 0.0f);
  for (int y = -10; y < 10; ++y) {
    for (int x = -10; x < 10; ++x) {
      const double d = std::hypot(x + 0.5, y + 0.5);
      cov[static_cast<std::size_t>((y + 10) * 20 + x + 10)] = d < 8 ? 1.0f : 0.0f;
    }
  }
  CoverageMap m;
  m.accumulate(r, cov, std::nullopt, std::nullopt, 1.0f);
  // Dirty cells come back sorted by column first and then by row. Taking them empties the list,
  // hence the second call returns nothing.
  const std::vector<CellKey> expected{{-1, -1}, {-1, 0}, {0, -1}, {0, 0}};
  EXPECT_EQ(m.take_dirty(), expected);
  EXPECT_TRUE(m.take_dirty().empty());
  EXPECT_EQ(m.tiles.size(), 4u);
  EXPECT_EQ(m.coverage_at(-1, -1), 1.0f);
  EXPECT_EQ(m.coverage_at(-10, -10), 0.0f);
}

TEST(CoverageMap, EdgeKeepsTheLargestValueAndIgnoresNaN) {
  const Rect px{1, 1, 3, 2};
  CoverageMap m;
  // The coverage reaches the opacity 0.5 with this first dab and never rises again. The later edge
  // values still have to count, so the edge maximum must not depend on a rise in coverage.
  m.accumulate(px, filled(px, 1.0f), std::nullopt, std::vector<float>{0.25f, NAN}, 0.5f);
  m.accumulate(px, filled(px, 1.0f), std::nullopt, std::vector<float>{0.75f, 0.5f}, 0.5f);
  m.accumulate(px, filled(px, 1.0f), std::nullopt, std::vector<float>{NAN, 0.25f}, 0.5f);
  // A short edge list contributes nothing past its end.
  m.accumulate(px, filled(px, 1.0f), std::nullopt, std::vector<float>{0.1f}, 0.5f);
  const CovTile* t = m.tile({0, 0});
  ASSERT_EQ(t->edge.size(), kCellPixels);
  // The first pixel saw 0.25, 0.75, NaN and 0.1, the second NaN, 0.5, 0.25 and nothing. A NaN
  // neither replaces a number nor blocks a later one.
  EXPECT_EQ(t->edge[cell_index(1, 1)], 0.75f);
  EXPECT_EQ(t->edge[cell_index(2, 1)], 0.5f);
  EXPECT_EQ(t->edge[cell_index(3, 1)], 0.0f);
}

TEST(CoverageMap, UnionWithACopyOfItselfOnlyMarksDirty) {
  // The rectangle spans the cell columns -2 to 1 and rows 0 to 2, so negative cells and partly
  // covered ones take part.
  const Rect r{-70, 30, 90, 140};
  std::vector<float> cov = filled(r, 0.0f);
  for (std::size_t i = 0; i < cov.size(); i += 3) cov[i] = static_cast<float>(i % 97) / 97.0f;
  CoverageMap m;
  m.channels = 1;
  m.accumulate(r, cov, std::vector<float>{0.3f}, cov, 0.8f);
  // Taking the list here both counts the cells and clears them, so the count after the union can
  // come from the union alone.
  const std::size_t cells = m.take_dirty().size();
  ASSERT_GT(cells, 0u);
  const CoverageMap copy = m;
  m.union_max(copy);
  EXPECT_EQ(m.tiles, copy.tiles);
  EXPECT_EQ(m.bounds, copy.bounds);
  EXPECT_EQ(m.take_dirty().size(), cells);
}

// ---- Model test: the map against a dense reference array ---------------------------------
//
// The reference keeps every pixel of a window (which straddles negative cells) densely,
// with per-cell flags for which cells and layers exist, and applies the rules pixel by
// pixel; after each random operation the map must hold exactly the same values.

constexpr int kX0 = -150, kY0 = -90, kW = 300, kH = 220;  // window [kX0, kX0+kW) x ...
// The map under test must be given the same number of channels, since the colour arrays of both
// sides are compared float by float.
constexpr std::size_t kChannels = 2;

// Dense model of the map. The arrays hold zero wherever a cell or layer does not exist, and the
// sets record existence separately, because a cell full of zeros and a missing cell read the same.
// Rectangles passed in must lie inside the window: at() does not check its range.
struct Reference {
  std::vector<float> cov = std::vector<float>(kW * kH, 0.0f);
  std::vector<float> edge = std::vector<float>(kW * kH, 0.0f);
  std::vector<float> color = std::vector<float>(kW * kH * kChannels, 0.0f);
  std::set<CellKey> cells, edge_cells, color_cells, dirty;
  Rect bounds{};

  static std::size_t at(int x, int y) {
    return static_cast<std::size_t>((y - kY0) * kW + (x - kX0));
  }

  // A null colour or edge pointer means the layer is not supplied. Unlike the map, the model needs
  // a coverage value for each pixel of the rectangle.
  void accumulate(const Rect& r, const std::vector<float>& c, const std::vector<float>* col,
                  const std::vector<float>* e, float opacity) {
    if (r.is_empty()) return;
    bounds = bounds.is_empty() ? r : Rect::union_(bounds, r);
    const int w = static_cast<int>(r.width());
    // A first pass finds the cells with any positive coverage. They come into being and turn dirty
    // even when the opacity is too low to raise a single pixel, which the pixel loop further down
    // could not tell.
    std::set<CellKey> touched;
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        if (c[static_cast<std::size_t>((y - r.y0) * w + (x - r.x0))] > 0)
          touched.insert({x >> 6, y >> 6});
      }
    }
    for (const CellKey& k : touched) {
      cells.insert(k);
      dirty.insert(k);
      if (col != nullptr) color_cells.insert(k);
      if (e != nullptr) edge_cells.insert(k);
    }
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        const std::size_t k = static_cast<std::size_t>((y - r.y0) * w + (x - r.x0));
        const float cv = c[k];
        // Written as a negated comparison so that a NaN would be skipped along with zero and
        // negative values.
        if (!(cv > 0)) continue;
        const std::size_t p = at(x, y);
        // The edge comes before the opacity test, since it keeps growing where the coverage has
        // already reached its ceiling.
        if (e != nullptr) {
          const float ev = (*e)[k];
          if (!std::isnan(ev) && (std::isnan(edge[p]) || ev > edge[p])) edge[p] = ev;
        }
        const float old = cov[p];
        if (opacity <= old) continue;
        const float now = old + cv * (opacity - old);
        // A very small coverage can be lost in rounding and leave the value as it was. The colour
        // must then stay untouched as well.
        if (now <= old) continue;
        cov[p] = now;
        if (col != nullptr) {
          // The weight is the rise as a share of the room left below 1: going from 0.2 to 0.6
          // gives 0.4 / 0.8 = 0.5. The guard avoids a division by zero once the pixel is full.
          const float wt = old < 1 ? (now - old) / (1 - old) : 0;
          for (std::size_t ch = 0; ch < kChannels; ++ch) {
            float& s = color[p * kChannels + ch];
            s = (*col)[ch] * wt + s * (1 - wt);
          }
        }
      }
    }
  }

  // Merge another reference; `other_cells` etc. describe which of its cells exist.
  void union_max(const Reference& o) {
    if (bounds.is_empty()) {
      bounds = o.bounds;
    } else if (!o.bounds.is_empty()) {
      bounds = Rect::union_(bounds, o.bounds);
    }
    for (const CellKey& k : o.cells) {
      // These flags describe the cell before the merge, so they have to be read before the sets
      // are changed below.
      const bool existed = cells.contains(k);
      dirty.insert(k);
      cells.insert(k);
      const bool had_edge = edge_cells.contains(k), had_color = color_cells.contains(k);
      for (int y = k.cy * 64; y < k.cy * 64 + 64; ++y) {
        for (int x = k.cx * 64; x < k.cx * 64 + 64; ++x) {
          // Cells at the border stick out of the window. Cell column -3 starts at pixel -192 while
          // the window starts at -150, and at() would give a wrong index for the pixels between.
          if (x < kX0 || y < kY0 || x >= kX0 + kW || y >= kY0 + kH) continue;
          const std::size_t p = at(x, y);
          if (!existed) {
            cov[p] = o.cov[p];
            edge[p] = o.edge_cells.contains(k) ? o.edge[p] : 0.0f;
            for (std::size_t ch = 0; ch < kChannels; ++ch) {
              color[p * kChannels + ch] =
                  o.color_cells.contains(k) ? o.color[p * kChannels + ch] : 0.0f;
            }
            continue;
          }
          if (had_edge) {
            if (o.edge_cells.contains(k) && o.edge[p] > edge[p]) edge[p] = o.edge[p];
          } else {
            edge[p] = o.edge_cells.contains(k) ? o.edge[p] : 0.0f;
          }
          // Strictly greater, so on a tie the cell keeps its own colour. A winning pixel takes
          // over the other colour whole; nothing is mixed.
          if (o.cov[p] > cov[p]) {
            cov[p] = o.cov[p];
            if (had_color && o.color_cells.contains(k)) {
              for (std::size_t ch = 0; ch < kChannels; ++ch)
                color[p * kChannels + ch] = o.color[p * kChannels + ch];
            }
          }
        }
      }
      if (!existed) {
        if (o.edge_cells.contains(k)) edge_cells.insert(k);
        if (o.color_cells.contains(k)) color_cells.insert(k);
      } else if (!had_edge && o.edge_cells.contains(k)) {
        edge_cells.insert(k);
      }
    }
  }
};

// Checks bounds and existence first, then the pixels. A failed ASSERT leaves just this function,
// so the caller has to ask for fatal failures itself.
void expect_same(const CoverageMap& m, const Reference& ref, int step) {
  SCOPED_TRACE(step);
  ASSERT_EQ(m.bounds, ref.bounds);
  std::set<CellKey> cells, edge_cells, color_cells, dirty(m.dirty.begin(), m.dirty.end());
  for (const auto& [k, t] : m.tiles) {
    cells.insert(k);
    if (!t.edge.empty()) edge_cells.insert(k);
    if (!t.color.empty()) color_cells.insert(k);
  }
  ASSERT_EQ(cells, ref.cells);
  ASSERT_EQ(edge_cells, ref.edge_cells);
  ASSERT_EQ(color_cells, ref.color_cells);
  ASSERT_EQ(dirty, ref.dirty);
  // Plain comparisons, one assertion for the first difference (the loop runs unoptimised),
  // one tile lookup per cell of the window.
  for (int cy = kY0 >> 6; cy <= (kY0 + kH - 1) >> 6; ++cy) {
    for (int cx = kX0 >> 6; cx <= (kX0 + kW - 1) >> 6; ++cx) {
      const CovTile* t = m.tile({cx, cy});
      // The pixel ranges are clipped to the window because the model has no values outside it.
      for (int y = std::max(kY0, cy * 64); y < std::min(kY0 + kH, cy * 64 + 64); ++y) {
        for (int x = std::max(kX0, cx * 64); x < std::min(kX0 + kW, cx * 64 + 64); ++x) {
          const std::size_t p = Reference::at(x, y);
          const std::size_t i = cell_index(x, y);
          // A missing cell counts as zero coverage. Missing edge or colour layers can be skipped,
          // as the sets compared above already agree on which exist.
          bool same = (t ? t->coverage[i] : 0.0f) == ref.cov[p];
          if (t && !t->edge.empty()) same = same && t->edge[i] == ref.edge[p];
          if (t && !t->color.empty()) {
            for (std::size_t ch = 0; ch < kChannels; ++ch) {
              same = same && t->color[i * kChannels + ch] == ref.color[p * kChannels + ch];
            }
          }
          ASSERT_TRUE(same) << "pixel " << x << "," << y << ": coverage "
                            << (t ? t->coverage[i] : 0.0f) << " vs " << ref.cov[p];
        }
      }
    }
  }
}

// All random choices come from one generator with a fixed seed, so adding, removing or reordering
// a draw changes every operation after it.
struct RandomOps {
  std::mt19937_64 rng;
  explicit RandomOps(std::uint64_t seed) : rng(seed) {}

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  float unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng); }

  // A rectangle inside the window (sometimes empty), mostly small like a dab's.
  Rect rect() {
    const int w = uniform(0, 1) ? uniform(0, 40) : uniform(0, 160);
    const int h = uniform(0, 1) ? uniform(0, 40) : uniform(0, 120);
    // The origin is drawn after the size, so that the far side can touch the window's border but
    // not cross it.
    const int x0 = uniform(kX0, kX0 + kW - w), y0 = uniform(kY0, kY0 + kH - h);
    return Rect{x0, y0, x0 + w, y0 + h};
  }
  // Values of which many are 0 (and whole rectangles sometimes all 0).
  std::vector<float> values(const Rect& r, bool with_nan) {
    std::vector<float> v(static_cast<std::size_t>(r.width() * r.height()), 0.0f);
    const int density = uniform(0, 3);
    for (float& x : v) {
      // Three picks in ten leave a zero and one gives exactly 1. A density of 0, one list in four,
      // blanks the whole list.
      const int pick = uniform(0, 9);
      if (density == 0 || pick < 3) continue;
      x = pick == 9 ? 1.0f : unit();
      if (with_nan && pick == 4 && uniform(0, 20) == 0) x = NAN;
    }
    return v;
  }

  void accumulate(CoverageMap& m, Reference& ref) {
    const Rect r = rect();
    // Coverage is drawn without NaN and edges with a few of them. Both sides then get the very
    // same lists.
    const std::vector<float> cov = values(r, false);
    const std::vector<float> col{unit(), unit()};
    const std::vector<float> e = values(r, true);
    const bool with_color = uniform(0, 1), with_edge = uniform(0, 2) == 0;
    const float opacity = uniform(0, 3) == 0 ? 1.0f : unit();
    m.accumulate(r, cov, with_color ? std::optional<std::span<const float>>(col) : std::nullopt,
                 with_edge ? std::optional<std::span<const float>>(e) : std::nullopt, opacity);
    ref.accumulate(r, cov, with_color ? &col : nullptr, with_edge ? &e : nullptr, opacity);
  }
};

TEST(CoverageMap, MatchesADenseReferenceUnderRandomOperations) {
  RandomOps ops(0x5eed'70u);
  CoverageMap m;
  m.channels = kChannels;
  Reference ref;
  const std::size_t steps = testing::scaled(250, 40);
  for (std::size_t step = 0; step < steps; ++step) {
    // Seven operations in ten add a dab, two take the dirty list and one merges a second map.
    const int op = ops.uniform(0, 9);
    if (op < 7) {
      ops.accumulate(m, ref);
    } else if (op < 9) {
      std::vector<CellKey> expected(ref.dirty.begin(), ref.dirty.end());  // std::set: sorted
      ref.dirty.clear();
      ASSERT_EQ(m.take_dirty(), expected);
    } else {
      // A second map of a few operations (a symmetry pass), merged by maximum.
      CoverageMap other;
      other.channels = kChannels;
      Reference oref;
      // The count can be zero, so merging an empty map is tried too.
      for (int k = ops.uniform(0, 6); k > 0; --k) ops.accumulate(other, oref);
      const CoverageMap before = other;
      m.union_max(other);
      ref.union_max(oref);
      ASSERT_EQ(other.tiles, before.tiles);  // the other map is read only
    }
    expect_same(m, ref, static_cast<int>(step));
    // Stops at the first mismatch, since the two states have parted and later steps would report
    // the same difference again.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace brevanto::paint::render
