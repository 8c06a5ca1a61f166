/*
 * Builds a sparse map of per-pixel coverage in fixed-size cells, with optional color and edge
 * values beside it. Each accumulate call blends one rectangle into the cells it touches, while
 * union_max folds in a whole other map by taking the larger value per pixel. Both add the touched
 * cells to the dirty set, which take_dirty hands over and empties. Two free functions recycle
 * zeroed cell buffers through a list held per thread, so they need no lock.
 */
#include "paint/render/coverage.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::paint::render {

namespace {
// At most 1024 cells' storage (16 MiB) kept per thread.
constexpr std::size_t kKeptCells = 1024;
thread_local std::vector<std::vector<float>> t_kept_cells;
}  // namespace

std::vector<float> zeroed_cell_storage() {
  if (t_kept_cells.empty()) return std::vector<float>(kCellPixels, 0.0f);
  std::vector<float> v = std::move(t_kept_cells.back());
  t_kept_cells.pop_back();
  std::fill(v.begin(), v.end(), 0.0f);
  return v;
}

// Storage of the wrong size, or offered when the list is full, is not moved from, so it stays with
// the caller.
void keep_cell_storage(std::vector<float>&& storage) noexcept {
  if (storage.size() != kCellPixels || t_kept_cells.size() >= kKeptCells) return;
  // Room is reserved once, so that keeping never allocates (and never throws).
  if (t_kept_cells.capacity() < kKeptCells) {
    try {
      t_kept_cells.reserve(kKeptCells);
    } catch (...) {
      return;
    }
  }
  t_kept_cells.push_back(std::move(storage));
}

// Coverage moves toward `opacity` by the fraction c and does not pass it: with opacity 0.5 and c
// 0.5, a pixel goes 0, 0.25, 0.375. `color` is one value per channel for the whole call, whereas
// `coverage` and `edge` hold one value per pixel, row by row.
void CoverageMap::accumulate(const Rect& rect, std::span<const float> coverage,
                             std::optional<std::span<const float>> color,
                             std::optional<std::span<const float>> edge, float opacity) {
  if (rect.is_empty()) return;
  // The bounds grow by the whole rectangle even if no pixel gains coverage, so they may span cells
  // that have no tile.
  bounds = Rect::union_(bounds, rect);

  const bool colored = color.has_value() && channels > 0 && color->size() >= channels;
  const std::int64_t width = rect.width();
  const std::size_t n = coverage.size();
  // The input value at (x, y) of the rectangle, or none past the end of a short list.
  const auto at = [&](std::int32_t x, std::int32_t y) -> std::size_t {
    return static_cast<std::size_t>((std::int64_t{y} - rect.y0) * width +
                                    (std::int64_t{x} - rect.x0));
  };

  // The cells visited: those under the part of the rectangle the coverage list reaches
  // (all of it when the list covers the rectangle as it should).
  Rect visit = rect;
  // A short list shrinks the visit: at width 10, 25 values reach 3 rows, and 7 values reach one
  // row of 7 columns.
  if (static_cast<std::uint64_t>(n) <
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rect.height())) {
    if (n == 0) return;
    const auto rows = static_cast<std::int64_t>((n + static_cast<std::size_t>(width) - 1) /
                                                static_cast<std::size_t>(width));
    visit.y1 = static_cast<std::int32_t>(rect.y0 + rows);
    if (rows == 1) visit.x1 = static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(n));
  }

  // The shift rounds down, so negative pixels land in negative cells; y1 is exclusive, hence the -
  // 1.
  for (std::int32_t cy = visit.y0 >> kCellShift; cy <= (visit.y1 - 1) >> kCellShift; ++cy) {
    // The part of the rectangle in this row of cells (64-bit: the last cell may end past
    // the largest i32).
    const std::int32_t iy0 =
        static_cast<std::int32_t>(std::max<std::int64_t>(rect.y0, std::int64_t{cy} * kCellSize));
    const std::int32_t iy1 = static_cast<std::int32_t>(
        std::min<std::int64_t>(visit.y1, std::int64_t{cy} * kCellSize + kCellSize));
    for (std::int32_t cx = visit.x0 >> kCellShift; cx <= (visit.x1 - 1) >> kCellShift; ++cx) {
      const std::int32_t ix0 =
          static_cast<std::int32_t>(std::max<std::int64_t>(rect.x0, std::int64_t{cx} * kCellSize));
      const std::int32_t ix1 = static_cast<std::int32_t>(
          std::min<std::int64_t>(visit.x1, std::int64_t{cx} * kCellSize + kCellSize));

      // Look for a positive value first, so that an untouched cell neither gets a tile nor becomes
      // dirty.
      bool any = false;
      for (std::int32_t y = iy0; y < iy1 && !any; ++y) {
        const std::size_t row = at(ix0, y);
        if (row >= n) break;
        const std::size_t end = std::min<std::size_t>(n, row + static_cast<std::size_t>(ix1 - ix0));
        for (std::size_t k = row; k < end; ++k) {
          if (coverage[k] > 0.0f) {
            any = true;
            break;
          }
        }
      }
      if (!any) continue;

      const CellKey key{cx, cy};
      CovTile& tile = tiles[key];
      if (colored && tile.color.empty()) tile.color.assign(kCellPixels * channels, 0.0f);
      if (edge.has_value() && tile.edge.empty()) tile.edge.assign(kCellPixels, 0.0f);
      dirty.insert(key);

      for (std::int32_t y = iy0; y < iy1; ++y) {
        for (std::int32_t x = ix0; x < ix1; ++x) {
          const std::size_t k = at(x, y);
          if (k >= n) break;
          const float c = coverage[k];
          if (!(c > 0.0f)) continue;
          const std::size_t i = cell_index(x, y);
          // This precedes the opacity test, so the edge can still rise where coverage is already
          // at its cap.
          if (edge.has_value() && k < edge->size()) {
            tile.edge[i] = std::fmax(tile.edge[i], (*edge)[k]);  // a NaN yields to the other value
          }
          const float old = tile.coverage[i];
          if (!(opacity > old)) continue;
          const float now = old + c * (opacity - old);
          if (!(now > old)) continue;
          tile.coverage[i] = now;
          if (colored) {
            // Stored color is weighted by coverage, and w keeps it so: going from 0.25 to 0.375
            // gives w = 0.125 / 0.75 = 1/6, and 0.25 × 5/6 + 1/6 = 0.375. The test on `old` avoids
            // dividing by zero at full coverage.
            const float w = old < 1.0f ? (now - old) / (1.0f - old) : 0.0f;
            float* stored = tile.color.data() + i * channels;
            for (std::size_t ch = 0; ch < channels; ++ch) {
              stored[ch] = (*color)[ch] * w + stored[ch] * (1.0f - w);
            }
          }
        }
      }
    }
  }
}

std::vector<CellKey> CoverageMap::take_dirty() {
  std::vector<CellKey> keys(dirty.begin(), dirty.end());
  dirty.clear();
  // Sorting makes the result independent of the set's iteration order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Overlaps do not build up as in accumulate: 0.25 and 0.375 give 0.375. On a tie this map's pixel
// stays, and every cell of `other` becomes dirty, changed or not.
void CoverageMap::union_max(const CoverageMap& other) {
  if (bounds.is_empty()) {
    bounds = other.bounds;
  } else if (!other.bounds.is_empty()) {
    bounds = Rect::union_(bounds, other.bounds);
  }
  for (const auto& [key, theirs] : other.tiles) {
    dirty.insert(key);
    const auto it = tiles.find(key);
    if (it == tiles.end()) {
      tiles.emplace(key, theirs);
      continue;
    }
    CovTile& mine = it->second;
    if (mine.edge.empty()) {
      mine.edge = theirs.edge;
    } else {
      const std::size_t common = std::min(mine.edge.size(), theirs.edge.size());
      for (std::size_t i = 0; i < common; ++i)
        mine.edge[i] = std::fmax(mine.edge[i], theirs.edge[i]);
    }
    const std::size_t common = std::min(mine.coverage.size(), theirs.coverage.size());
    for (std::size_t i = 0; i < common; ++i) {
      if (!(theirs.coverage[i] > mine.coverage[i])) continue;
      mine.coverage[i] = theirs.coverage[i];
      const std::size_t end = (i + 1) * channels;
      // Color follows the winning coverage because it is weighted by it; the size checks cover
      // tiles that have no color plane.
      if (channels > 0 && mine.color.size() >= end && theirs.color.size() >= end) {
        std::copy(theirs.color.begin() + static_cast<std::ptrdiff_t>(i * channels),
                  theirs.color.begin() + static_cast<std::ptrdiff_t>(end),
                  mine.color.begin() + static_cast<std::ptrdiff_t>(i * channels));
      }
    }
  }
}

}  // namespace brevanto::paint::render
