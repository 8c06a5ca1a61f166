// Surface: whole-tile operations (bounds, pruning, translation, taking and putting tiles).
// None of these writes into a block: entries are shared, moved or replaced whole.
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "base/assert.hpp"
#include "raster/samples.hpp"
#include "raster/surface.hpp"

namespace brevanto {

using raster_detail::pixel_offset;

namespace {

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Tile columns and rows whose pixels lie in the signed 32-bit plane.
constexpr std::int64_t kMinTile = std::int64_t{INT32_MIN} >> kTileShift;
constexpr std::int64_t kMaxTile = std::int64_t{INT32_MAX} >> kTileShift;

// A rectangle in 64-bit coordinates, for translation arithmetic that must not saturate.
struct Rect64 {
  std::int64_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  static Rect64 of(const Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }
  Rect64 shifted(std::int64_t dx, std::int64_t dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
  Rect64 intersect(const Rect64& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  // Clipped to the signed 32-bit plane.
  Rect clamped() const { return {clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y1)}; }
};

// The content extent of one tile in tile-local coordinates: columns [left, right) and
// rows [top, bottom); nullopt when every pixel equals the default pixel. A tile whose first
// and last pixels differ is whole at once; otherwise a row equal to
// `def_row` (the default pixel repeated across a tile row) is passed over with one
// comparison; any other row is scanned from the left for its first differing pixel and
// from the right for its last. N is the pixel length when it is known at compile time.
struct LocalExtent {
  std::int64_t left, right, top, bottom;
};

template <std::size_t N>
std::optional<LocalExtent> scan_tile(const std::uint8_t* data, const std::uint8_t* def,
                                     const std::uint8_t* def_row, std::size_t bpp_runtime) {
  const std::size_t bpp = N ? N : bpp_runtime;
  const std::size_t row_bytes = static_cast<std::size_t>(kTileSize) * bpp;
  auto differs = [&](const std::uint8_t* p) {
    if constexpr (N != 0)
      return std::memcmp(p, def, N) != 0;
    else
      return std::memcmp(p, def, bpp) != 0;
  };
  // A tile whose first and last pixels both differ reaches all four of its edges: the first
  // row's first pixel sets the top and the left, the last row's last the bottom and the
  // right. Filled tiles (a background, an opaque photo) are answered without a scan.
  const std::size_t last_pixel = (static_cast<std::size_t>(kTileSize) * kTileSize - 1) * bpp;
  if (differs(data) && differs(data + last_pixel)) return LocalExtent{0, kTileSize, 0, kTileSize};
  std::int64_t left = kTileSize, right = 0, top = -1, bottom = 0;
  for (std::int64_t y = 0; y < kTileSize; ++y) {
    const std::uint8_t* row = data + static_cast<std::size_t>(y) * row_bytes;
    if (std::memcmp(row, def_row, row_bytes) == 0) continue;
    std::int64_t first = -1;
    // Pixels left of the current left edge decide it; the rest of the row only matters
    // for the right edge, which the scan from the right decides.
    for (std::int64_t x = 0; x < kTileSize; ++x) {
      if (differs(row + static_cast<std::size_t>(x) * bpp)) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    std::int64_t last = first;
    for (std::int64_t x = kTileSize - 1; x > first; --x) {
      if (differs(row + static_cast<std::size_t>(x) * bpp)) {
        last = x;
        break;
      }
    }
    left = std::min(left, first);
    right = std::max(right, last + 1);
    if (top < 0) top = y;
    bottom = y + 1;
  }
  if (top < 0) return std::nullopt;
  return LocalExtent{left, right, top, bottom};
}

std::optional<LocalExtent> scan_tile_any(const std::uint8_t* data, const std::uint8_t* def,
                                         const std::uint8_t* def_row, std::size_t bpp) {
  switch (bpp) {
    case 1: return scan_tile<1>(data, def, def_row, bpp);
    case 2: return scan_tile<2>(data, def, def_row, bpp);
    case 3: return scan_tile<3>(data, def, def_row, bpp);
    case 4: return scan_tile<4>(data, def, def_row, bpp);
    case 6: return scan_tile<6>(data, def, def_row, bpp);
    case 8: return scan_tile<8>(data, def, def_row, bpp);
    case 12: return scan_tile<12>(data, def, def_row, bpp);
    case 16: return scan_tile<16>(data, def, def_row, bpp);
    default: return scan_tile<0>(data, def, def_row, bpp);
  }
}

// Widens `result` by extent `e` of the tile whose rectangle is `t`, each side saturating;
// an empty extent adds nothing. Content in the last column or row of the plane saturates
// to a rectangle without width or height, which still widens the result: the union is
// taken side by side, not by Rect::union_, which skips empty rectangles.
void widen(Rect& result, bool& found_any, const Rect& t, const TileExtent& e) {
  if (e.empty()) return;
  const Rect c{clamp32(std::int64_t{t.x0} + e.x0), clamp32(std::int64_t{t.y0} + e.y0),
               clamp32(std::int64_t{t.x0} + e.x1), clamp32(std::int64_t{t.y0} + e.y1)};
  result = !found_any ? c
                      : Rect{std::min(result.x0, c.x0), std::min(result.y0, c.y0), std::max(result.x1, c.x1),
                             std::max(result.y1, c.y1)};
  found_any = true;
}

}  // namespace

// ---- Bounds -----------------------------------------------------------------------------

TileExtent TileRef::content_extent(std::span<const std::uint8_t> def, std::vector<std::uint8_t>& def_row) const {
  if (const std::optional<TileExtent> noted = noted_extent(def)) return *noted;
  const std::size_t bpp = def.size();
  BREVANTO_ASSERT(bpp > 0 && data().size() == kTilePixels * bpp, "tile length mismatch");
  const std::size_t row_bytes = static_cast<std::size_t>(kTileSize) * bpp;
  // The scratch row is kept when it already holds `def` repeated: its first pixel is `def`
  // and it equals itself shifted by one pixel.
  if (def_row.size() != row_bytes || std::memcmp(def_row.data(), def.data(), bpp) != 0 ||
      std::memcmp(def_row.data() + bpp, def_row.data(), row_bytes - bpp) != 0) {
    def_row.resize(row_bytes);
    fill_pattern(def_row, def);
  }
  const auto found = scan_tile_any(data().data(), def.data(), def_row.data(), bpp);
  const TileExtent ext = found ? TileExtent{static_cast<std::uint16_t>(found->left), static_cast<std::uint16_t>(found->top),
                                            static_cast<std::uint16_t>(found->right),
                                            static_cast<std::uint16_t>(found->bottom)}
                               : TileExtent{};
  note_extent(def, ext);
  return ext;
}

Rect Surface::content_bounds() const {
  if (tiles.empty()) return Rect{};
  const std::span<const std::uint8_t> def{default_.data(), bytes_per_pixel()};
  // When every block has been noted against this default, the answer is the union of the
  // notes, taken in map order without the list and sort that the scan below needs.
  {
    Rect result{};
    bool found_any = false, all_noted = true;
    for (const auto& [c, t] : tiles) {
      const std::optional<TileExtent> ext = t.noted_extent(def);
      if (!ext) {
        all_noted = false;
        break;
      }
      widen(result, found_any, c.rect(), *ext);
    }
    if (all_noted) return result;
  }
  std::int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
  for (const auto& [c, t] : tiles) {
    min_x = std::min(min_x, c.x);
    max_x = std::max(max_x, c.x);
    min_y = std::min(min_y, c.y);
    max_y = std::max(max_y, c.y);
  }
  // Tiles nearest the border of the stored area first: once they have set the extent,
  // interior tiles that cannot widen it are skipped unread.
  struct Entry {
    std::int64_t key;
    TileCoord coord;
    const TileRef* tile;
  };
  std::vector<Entry> entries;
  entries.reserve(tiles.size());
  for (const auto& [c, t] : tiles) {
    const std::int64_t key =
        std::min({std::int64_t{max_x} - c.x, std::int64_t{c.x} - min_x, std::int64_t{c.y} - min_y,
                  std::int64_t{max_y} - c.y});
    entries.push_back({key, c, &t});
  }
  // In key order, ties in map order. The keys are whole numbers from 0 to half the stored
  // area's side, so where there are no more of them than tiles a counting sort gives that
  // order in two passes (a huge canvas's map holds millions of tiles); sparser maps take
  // the stable comparison sort, with the same result.
  std::int64_t top = 0;
  for (const Entry& e : entries) top = std::max(top, e.key);
  if (static_cast<std::uint64_t>(top) < entries.size()) {
    std::vector<std::size_t> start(static_cast<std::size_t>(top) + 2, 0);
    for (const Entry& e : entries) ++start[static_cast<std::size_t>(e.key) + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<Entry> sorted(entries.size());
    for (const Entry& e : entries) sorted[start[static_cast<std::size_t>(e.key)]++] = e;
    entries.swap(sorted);
  } else {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
  }

  // The default pixel repeated across a tile row, made at the first tile that needs a scan.
  std::vector<std::uint8_t> def_row;
  Rect result{};
  bool found_any = false;
  for (const Entry& e : entries) {
    const Rect t = e.coord.rect();
    if (!result.is_empty() && t.x0 >= result.x0 && t.y0 >= result.y0 && t.x1 <= result.x1 &&
        t.y1 <= result.y1)
      continue;
    // A block scanned before against the same default pixel and not written since answers
    // from its note; any other is scanned once and noted.
    const TileExtent ext = e.tile->content_extent(def, def_row);
    widen(result, found_any, t, ext);
  }
  return result;
}

Rect Surface::tile_bounds() const {
  if (tiles.empty()) return Rect{};
  auto it = tiles.begin();
  Rect result = it->first.rect();
  for (++it; it != tiles.end(); ++it) {
    const Rect t = it->first.rect();
    if (!t.is_empty()) result = Rect::union_(result, t);
  }
  return result;
}

bool Surface::has_tiles_in(const Rect& r) const {
  const TileRange range = r.tiles();
  if (range.empty() || tiles.empty()) return false;
  // One lookup per position, or, when the rectangle has more positions than the map has
  // tiles, one containment test per stored tile: the same answer at the smaller cost.
  if (range.size() <= tiles.size()) {
    for (TileCoord t : range)
      if (tiles.contains(t)) return true;
    return false;
  }
  const TileCoord lo = TileCoord::of_pixel(r.x0, r.y0);
  const TileCoord hi = TileCoord::of_pixel(r.x1 - 1, r.y1 - 1);
  for (const auto& [c, t] : tiles)
    if (c.x >= lo.x && c.x <= hi.x && c.y >= lo.y && c.y <= hi.y) return true;
  return false;
}

// ---- Pruning ----------------------------------------------------------------------------

void Surface::prune() {
  const std::size_t bpp = bytes_per_pixel();
  const std::size_t row_bytes = std::size_t{kTileSize} * bpp;
  // One row of default pixels, compared against every row of every tile.
  std::vector<std::uint8_t> row(row_bytes);
  fill_pattern(row, default_);
  std::erase_if(tiles.edit(), [&](const auto& entry) {
    return raster_detail::every_row_is(entry.second.data().data(), row);
  });
}

void Surface::prune_within(const Rect& written) {
  const std::size_t bpp = bytes_per_pixel();
  const std::span<const std::uint8_t> def{default_.data(), bpp};
  const std::size_t row_bytes = std::size_t{kTileSize} * bpp;
  std::vector<std::uint8_t> row(row_bytes);
  fill_pattern(row, default_);
  const auto differs = [&](const std::uint8_t* p) { return std::memcmp(p, def.data(), bpp) != 0; };
  std::erase_if(tiles.edit(), [&](const auto& entry) {
    const Rect t = entry.first.rect();
    const Rect part = Rect::intersect(t, written);
    if (part.is_empty()) return true;
    // The part in tile-local pixels; the rest of the tile holds the default pixel.
    const auto x0 = static_cast<std::size_t>(std::int64_t{part.x0} - t.x0);
    const auto x1 = static_cast<std::size_t>(std::int64_t{part.x1} - t.x0);
    const auto y0 = static_cast<std::size_t>(std::int64_t{part.y0} - t.y0);
    const auto y1 = static_cast<std::size_t>(std::int64_t{part.y1} - t.y0);
    const std::uint8_t* data = entry.second.data().data();
    std::size_t left = kTileSize, right = 0, top = kTileSize, bottom = 0;
    for (std::size_t y = y0; y < y1; ++y) {
      const std::uint8_t* r = data + y * row_bytes;
      if (std::memcmp(r + x0 * bpp, row.data(), (x1 - x0) * bpp) == 0) continue;
      std::size_t first = x0;
      while (!differs(r + first * bpp)) ++first;
      std::size_t last = x1 - 1;
      while (last > first && !differs(r + last * bpp)) --last;
      left = std::min(left, first);
      right = std::max(right, last + 1);
      top = std::min(top, y);
      bottom = y + 1;
    }
    if (bottom == 0) return true;
    entry.second.note_extent(def, TileExtent{static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
                                             static_cast<std::uint16_t>(right), static_cast<std::uint16_t>(bottom)});
    return false;
  });
}

// ---- Translation ------------------------------------------------------------------------

Surface Surface::translated(std::int32_t dx, std::int32_t dy, const Rect& bounds) const {
  Surface out(format);
  out.default_ = default_;
  if (bounds.is_empty()) return out;
  const Rect64 b = Rect64::of(bounds);

  if ((dx & 255) == 0 && (dy & 255) == 0) {
    // Whole-tile move: the same blocks under shifted coordinates, no byte copied. The
    // shift keeps the map order, so entries go in at the end. Tiles that would land
    // outside the 32-bit plane hold no addressable pixel and are left out.
    const std::int64_t tdx = dx >> kTileShift, tdy = dy >> kTileShift;
    for (const auto& [c, t] : tiles) {
      if (Rect64::of(c.rect()).intersect(b).empty()) continue;
      const std::int64_t nx = c.x + tdx, ny = c.y + tdy;
      if (nx < kMinTile || nx > kMaxTile || ny < kMinTile || ny > kMaxTile) continue;
      auto& map = out.tiles.edit();
      map.emplace_hint(map.end(), TileCoord{static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny)}, t);
    }
    return out;
  }

  // Re-tiling. Coordinates are mapped in 64 bits, so that a source pixel lands exactly
  // dx, dy away or, when that lies outside the 32-bit plane, nowhere.
  const Rect64 shifted = b.shifted(dx, dy);
  std::vector<TileCoord> dest;
  for (const auto& [c, t] : tiles) {
    const Rect64 tr = Rect64::of(c.rect());
    if (tr.intersect(b).empty()) continue;
    const Rect64 landed = tr.shifted(dx, dy).intersect(shifted);
    if (landed.empty()) continue;
    const Rect clipped = landed.clamped();
    for (TileCoord d : clipped.tiles()) dest.push_back(d);
  }
  std::sort(dest.begin(), dest.end());
  dest.erase(std::unique(dest.begin(), dest.end()), dest.end());

  const std::size_t bpp = bytes_per_pixel();
  for (TileCoord d : dest) {
    TileRef fresh = TileRef::filled(tiles.tile_bytes(), default_);
    std::span<std::uint8_t> dst = fresh.make_mut();
    const Rect64 drect = Rect64::of(d.rect());
    const Rect64 window = drect.shifted(-std::int64_t{dx}, -std::int64_t{dy});
    const Rect64 region = window.intersect(b);
    if (!region.empty()) {
      for (TileCoord s : region.clamped().tiles()) {
        const TileRef* src = tiles.find(s);
        if (!src) continue;
        // All of this source tile inside the window, not only what lies inside
        // bounds: bounds holds all content, so the rest is default pixels either way.
        const Rect64 overlap = Rect64::of(s.rect()).intersect(window);
        if (overlap.empty()) continue;
        const std::size_t span = static_cast<std::size_t>(overlap.x1 - overlap.x0) * bpp;
        for (std::int64_t y = overlap.y0; y < overlap.y1; ++y)
          std::memcpy(dst.data() + pixel_offset(overlap.x0 + dx, y + dy, bpp),
                      src->data().data() + pixel_offset(overlap.x0, y, bpp), span);
      }
    }
    auto& map = out.tiles.edit();
    map.emplace_hint(map.end(), d, std::move(fresh));
  }
  return out;
}

// ---- Taking and putting tiles -----------------------------------------------------------

std::vector<TilePair> Surface::take_tiles(const Rect& r) {
  std::vector<TilePair> out;
  const TileRange range = r.tiles();
  if (range.empty()) return out;
  out.reserve(static_cast<std::size_t>(range.size()));
  TileRef blank;  // shared by every position without a stored tile
  for (TileCoord c : range) {
    TileRef t = tiles.take(c);
    if (!t) {
      if (!blank) blank = TileRef::filled(tiles.tile_bytes(), default_);
      t = blank;
    }
    out.emplace_back(c, std::move(t));
  }
  return out;
}

std::expected<std::vector<TilePair>, AllocationError> Surface::try_take_tiles(const Rect& r) {
  const TileRange range = r.tiles();
  if (range.empty()) return std::vector<TilePair>{};
  const std::uint64_t count = range.size();
  std::size_t list_bytes = 0;
  if (__builtin_mul_overflow(count, sizeof(TilePair), &list_bytes))
    return std::unexpected(AllocationError::too_large());
  std::vector<TilePair> out;
  if (!detail::pixel_allocation_allowed())
    return std::unexpected(AllocationError::out_of_memory(list_bytes));
  try {
    out.reserve(static_cast<std::size_t>(count));
  } catch (const std::exception&) {
    return std::unexpected(AllocationError::out_of_memory(list_bytes));
  }
  TileRef blank;
  const bool missing = std::any_of(range.begin(), range.end(),
                                   [&](TileCoord c) { return !tiles.contains(c); });
  if (missing) {
    auto b = TileRef::try_filled(tiles.tile_bytes(), default_);
    if (!b) return std::unexpected(b.error());
    blank = std::move(*b);
  }
  // Nothing below allocates pixel memory: the map is changed only now.
  for (TileCoord c : range) {
    TileRef t = tiles.take(c);
    out.emplace_back(c, t ? std::move(t) : blank);
  }
  return out;
}

void Surface::put_tile(TileCoord c, TileRef tile) {
  const std::size_t given = tile.size();
  auto ok = tiles.insert(c, std::move(tile));
  if (!ok) {
    const std::string msg = "tile length mismatch: got " + std::to_string(given) +
                            ", expected " + std::to_string(tiles.tile_bytes());
    detail::assertion_failed(msg.c_str(), "tile.size() == tiles.tile_bytes()", __FILE__,
                             __LINE__);
  }
}

}  // namespace brevanto
