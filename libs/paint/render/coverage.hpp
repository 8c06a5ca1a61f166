// The coverage map of one stroke: the coverage of all its dabs collected in sparse
// 64 x 64-pixel cells before the stroke is blended into its target.
//
// Cell (cx, cy) holds the pixels [64 cx, 64 cx + 64) x [64 cy, 64 cy + 64); a pixel's cell
// is (x >> 6, y >> 6) with arithmetic shifts, so pixel (-1, -1) lies in cell (-1, -1), and
// its index inside the cell is (y - 64 cy) * 64 + (x - 64 cx).
//
// A cell exists only once some dab left a coverage value above 0 in it. Each cell holds the
// coverage (0..1) and, created on first need, the largest wet-edge profile value any dab
// left at each pixel and the stroke's per-pixel colour (`channels` components a pixel, in
// the target's channel layout). The map grows monotonically: cells are only added,
// coverage only rises, bounds only grow. It remembers the cells changed since the last
// take_dirty, so a live stroke recomposites only those.
//
// The accumulation rule: a pixel's coverage moves toward the dab's opacity by the dab's
// coverage fraction of the remaining distance, and never decreases:
//     new = old + c * (opacity - old)   when opacity > old, else old.
// Dabs of one common opacity commute; a later dab of lower opacity never lowers a pixel.
//
// A map is used by one thread at a time; a copy is deep and shares nothing.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto::paint::render {

inline constexpr int kCellShift = 6;
inline constexpr std::int32_t kCellSize = 64;
inline constexpr std::size_t kCellPixels = 64 * 64;

// A cell's key, ordered by cx, then cy.
struct CellKey {
  std::int32_t cx = 0;
  std::int32_t cy = 0;

  // The cell holding pixel (x, y).
  static constexpr CellKey of_pixel(std::int32_t x, std::int32_t y) {
    return {x >> kCellShift, y >> kCellShift};
  }
  auto operator<=>(const CellKey&) const = default;
};

// The index of pixel (x, y) inside its cell.
constexpr std::size_t cell_index(std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(y & (kCellSize - 1)) * kCellSize +
         static_cast<std::size_t>(x & (kCellSize - 1));
}

struct CellKeyHash {
  std::size_t operator()(const CellKey& k) const {
    const std::uint64_t v =
        (std::uint64_t{static_cast<std::uint32_t>(k.cx)} << 32) | static_cast<std::uint32_t>(k.cy);
    return static_cast<std::size_t>((v ^ (v >> 29)) * 0xbf58476d1ce4e5b9ull);
  }
};

// kCellPixels zeros, in storage a cell of this thread gave back when it has some: the
// cells of a stroke are tens of megabytes at large brushes, and storage fresh from the
// system faults its pages in at the first write.
std::vector<float> zeroed_cell_storage();
// Keeps a cell's coverage storage for the next cell made on this thread (up to a bound;
// storage of another size, or beyond the bound, is freed).
void keep_cell_storage(std::vector<float>&& storage) noexcept;

// One cell.
struct CovTile {
  std::vector<float> coverage = zeroed_cell_storage();  // 0..1, all 0 at first
  std::vector<float> edge;   // empty, or kCellPixels values
  std::vector<float> color;  // empty, or kCellPixels * channels values, a pixel's together

  CovTile() = default;
  CovTile(const CovTile&) = default;
  CovTile(CovTile&&) noexcept = default;
  CovTile& operator=(const CovTile&) = default;
  CovTile& operator=(CovTile&&) noexcept = default;
  ~CovTile() { keep_cell_storage(std::move(coverage)); }

  bool operator==(const CovTile&) const = default;
};

struct CoverageMap {
  std::unordered_map<CellKey, CovTile, CellKeyHash> tiles;
  // The cells changed since the last take_dirty.
  std::unordered_set<CellKey, CellKeyHash> dirty;
  // Colour components kept per pixel; 0: no colour.
  std::size_t channels = 0;
  // The union of every rectangle accumulated; empty at first.
  Rect bounds{};

  // Adds one dab: `coverage` row-major over `rect` (as rasterize_into gives it), the dab's
  // colour (`channels` components; used only when channels > 0), its edge profile
  // row-major over `rect` and its opacity. An empty rectangle does nothing; otherwise the
  // bounds grow by it, and every cell where some coverage value is above 0 is created if
  // missing and marked dirty. Values missing at the end of a short coverage or edge list
  // count as absent (no coverage, no edge value); a colour list shorter than `channels`
  // counts as no colour.
  void accumulate(const Rect& rect, std::span<const float> coverage,
                  std::optional<std::span<const float>> color,
                  std::optional<std::span<const float>> edge, float opacity);

  // The dirty cells sorted by cx, then cy; the dirty set is left empty.
  std::vector<CellKey> take_dirty();

  // Merges `other` into this map by per-pixel maximum: missing cells are copied, present
  // ones take the larger coverage (with the other's colour where it wins and both hold
  // colour) and the larger edge value; every cell of `other` becomes dirty here.
  void union_max(const CoverageMap& other);

  // The cell's tile, or null.
  const CovTile* tile(CellKey key) const {
    const auto it = tiles.find(key);
    return it == tiles.end() ? nullptr : &it->second;
  }
  // The stored coverage at pixel (x, y): 0 where no cell exists.
  float coverage_at(std::int32_t x, std::int32_t y) const {
    const CovTile* t = tile(CellKey::of_pixel(x, y));
    return t == nullptr ? 0.0f : t->coverage[cell_index(x, y)];
  }
};

}  // namespace brevanto::paint::render
