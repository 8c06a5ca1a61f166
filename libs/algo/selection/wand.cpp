#include "algo/selection/wand.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/parallel.hpp"

namespace brevanto::selection {

namespace {

constexpr std::uint8_t kFound = 255;

std::int32_t wand_tolerance(float tolerance) {
  const float t = std::floor(tolerance + 0.001f);
  if (!(t > 0.0f)) return 0;  // negative or NaN
  return t > 1000.0f ? 1000 : static_cast<std::int32_t>(t);
}

bool wand_matches(const Rgba8& p, const Rgba8& s, std::int32_t t) {
  if (p[3] == 0 && s[3] == 0) return true;
  for (std::size_t c = 0; c < 4; ++c)
    if (std::abs(static_cast<std::int32_t>(p[c]) - static_cast<std::int32_t>(s[c])) > t) return false;
  return true;
}

// The bytes of `current` over `r`: the first sample of each pixel, clamped to 0..1, times
// 255, rounded half away from zero.
std::vector<std::uint8_t> wand_selection_bytes(const Surface& current, const Rect& r) {
  std::vector<float> all;
  current.read_region_into(r, all);
  const std::size_t c = std::max<std::size_t>(current.channels(), 1);
  std::vector<std::uint8_t> out(all.size() / c);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float v = all[i * c];
    out[i] = !(v > 0.0f) ? 0 : static_cast<std::uint8_t>(std::min(std::round(std::min(v, 1.0f) * 255.0f), 255.0f));
  }
  return out;
}

// A copy of `current` or nothing when it selects no pixel.
std::optional<Surface> wand_unless_empty(Surface s) {
  if (s.content_bounds().is_empty()) return std::nullopt;
  return s;
}

// The region's bytes stored as a selection surface, nothing when none is selected: tile
// by tile on the pool, each tile holding a selected byte copied into a block of its own
// (bytes past the end of `coverage` read 0), a tile of 255 throughout the shared solid
// tile.
std::optional<Surface> region_surface(const Rect& bounds, std::span<const std::uint8_t> coverage) {
  Surface s = empty_selection();
  const TileRef full = s.solid_tile(std::array<float, 1>{1.0f});
  const TileRef zero = s.solid_tile(std::array<float, 1>{0.0f});
  const std::size_t bw = static_cast<std::size_t>(bounds.width());
  const std::vector<TileCoord> coords = tiles_of(bounds);
  std::vector<std::optional<TilePair>> built(coords.size());
  parallel::for_each_index(coords.size(), 1, [&](std::size_t k) {
    const TileCoord c = coords[k];
    const Rect tile = c.rect();
    const Rect inside = Rect::intersect(tile, bounds);
    TileRef t = zero;
    std::uint8_t* dst = t.make_mut().data();
    std::uint8_t lo = inside == tile ? 255 : 0, hi = 0;
    for (std::int32_t y = inside.y0; y < inside.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - tile.y0) * kTileSize;
      const std::size_t from = static_cast<std::size_t>(y - bounds.y0) * bw +
                               static_cast<std::size_t>(inside.x0 - bounds.x0);
      for (std::int32_t x = inside.x0; x < inside.x1; ++x) {
        const std::size_t i = from + static_cast<std::size_t>(x - inside.x0);
        const std::uint8_t v = i < coverage.size() ? coverage[i] : 0;
        dst[row + static_cast<std::size_t>(x - tile.x0)] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    if (hi == 0) return;
    built[k] = TilePair{c, lo == 255 ? full : std::move(t)};
  });
  if (std::none_of(built.begin(), built.end(), [](const auto& b) { return b.has_value(); }))
    return std::nullopt;
  s.put_tiles(built);
  return s;
}

// Widens [left, right] x [top, bottom] to every row's found columns, extent[row] being its
// first and last (first == w: none in the row); `any` is set when some row has one.
void add_row_extents(const std::vector<std::pair<std::size_t, std::size_t>>& extent, std::size_t w, bool& any,
                     std::size_t& left, std::size_t& right, std::size_t& top, std::size_t& bottom) {
  for (std::size_t row = 0; row < extent.size(); ++row) {
    if (extent[row].first == w) continue;
    any = true;
    left = std::min(left, extent[row].first);
    right = std::max(right, extent[row].second);
    top = std::min(top, row);
    bottom = std::max(bottom, row);
  }
}

// The Region of the found bytes (kFound or 0, w x h over `rect`) whose found pixels lie in
// columns [left, right] and rows [top, bottom]; nothing when `any` is false.
std::optional<Region> region_of_found(const std::uint8_t* found, std::size_t w, std::size_t h,
                                      const Rect& rect, bool any, std::size_t left, std::size_t right,
                                      std::size_t top, std::size_t bottom, bool anti_alias) {
  if (!any) return std::nullopt;

  const std::size_t a = anti_alias ? 1 : 0;
  const std::size_t c0 = left >= a ? left - a : 0, c1 = std::min(right + a + 1, w);
  const std::size_t r0 = top >= a ? top - a : 0, r1 = std::min(bottom + a + 1, h);
  Region region;
  region.bounds = Rect{static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(c0)),
                       static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(r0)),
                       static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(c1)),
                       static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(r1))};
  const std::size_t bw = c1 - c0;
  region.coverage.assign(bw * (r1 - r0), 0);
  parallel::for_each_index(r1 - r0, 1, [&](std::size_t q) {
    const std::size_t row = r0 + q;
    std::uint8_t* dst = region.coverage.data() + q * bw;
    for (std::size_t col = c0; col < c1; ++col) {
      const std::uint8_t own = found[row * w + col];
      if (!anti_alias) {
        dst[col - c0] = own;
        continue;
      }
      std::uint32_t sum = 0;
      bool same = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const std::int64_t nx = static_cast<std::int64_t>(col) + dx;
          const std::int64_t ny = static_cast<std::int64_t>(row) + dy;
          const bool inside = nx >= 0 && ny >= 0 && nx < static_cast<std::int64_t>(w) &&
                              ny < static_cast<std::int64_t>(h);
          const std::uint8_t v = inside ? found[static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx)] : own;
          sum += v;
          same = same && v == own;
        }
      if (same) {
        dst[col - c0] = own;
        continue;
      }
      float v = static_cast<float>(sum) / 2295.0f * 0.5f;
      if (own >= 128) v += 0.5f;
      dst[col - c0] = static_cast<std::uint8_t>(std::min(std::round(v * 255.0f), 255.0f));
    }
  });
  return region;
}


}  // namespace

std::vector<Rgba8> rgba8_image(const Surface& surface, const Rect& rect) {
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const std::size_t h = static_cast<std::size_t>(rect.height());
  std::vector<Rgba8> out(w * h, Rgba8{0, 0, 0, 0});
  if (out.empty()) return out;
  constexpr std::size_t kBand = 256;
  parallel::for_each_index((h + kBand - 1) / kBand, 1, [&](std::size_t b) {
    const std::int64_t top = rect.y0 + static_cast<std::int64_t>(b * kBand);
    const std::int64_t bottom = std::min<std::int64_t>(top + static_cast<std::int64_t>(kBand), rect.y1);
    const Rect band{rect.x0, static_cast<std::int32_t>(top), rect.x1, static_cast<std::int32_t>(bottom)};
    surface.read_rgba8_into(band, std::span<Rgba8>(out.data() + b * kBand * w,
                                                   static_cast<std::size_t>(bottom - top) * w));
  });
  return out;
}

std::optional<Region> wand_region(std::span<const Rgba8> pixels, const Rect& rect, std::int32_t x,
                                  std::int32_t y, bool contiguous, bool anti_alias, float tolerance) {
  if (x < rect.x0 || x >= rect.x1 || y < rect.y0 || y >= rect.y1) return std::nullopt;
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const std::size_t h = static_cast<std::size_t>(rect.height());
  if (pixels.size() < w * h) return std::nullopt;
  const std::size_t sx = static_cast<std::size_t>(std::int64_t{x} - rect.x0);
  const std::size_t sy = static_cast<std::size_t>(std::int64_t{y} - rect.y0);
  const Rgba8 seed = pixels[sy * w + sx];
  const std::int32_t t = wand_tolerance(tolerance);
  auto matches = [&](std::size_t i) { return wand_matches(pixels[i], seed, t); };
  std::vector<std::uint8_t> found(w * h, 0);
  std::size_t left = w, right = 0, top = h, bottom = 0;
  bool any = false;

  if (contiguous) {
    std::vector<std::pair<std::size_t, std::size_t>> stack{{sx, sy}};
    while (!stack.empty()) {
      const auto [cx, cy] = stack.back();
      stack.pop_back();
      std::uint8_t* row = found.data() + cy * w;
      if (row[cx] != 0) continue;
      std::size_t a = cx, b = cx;
      while (a > 0 && row[a - 1] == 0 && matches(cy * w + a - 1)) --a;
      while (b + 1 < w && row[b + 1] == 0 && matches(cy * w + b + 1)) ++b;
      std::fill(row + a, row + b + 1, kFound);
      any = true;
      left = std::min(left, a);
      right = std::max(right, b);
      top = std::min(top, cy);
      bottom = std::max(bottom, cy);
      for (int dir = 0; dir < 2; ++dir) {
        if (dir == 0 ? cy == 0 : cy + 1 >= h) continue;
        const std::size_t ny = dir == 0 ? cy - 1 : cy + 1;
        const std::uint8_t* next = found.data() + ny * w;
        bool in_run = false;
        for (std::size_t nx = a; nx <= b; ++nx) {
          const bool open = next[nx] == 0 && matches(ny * w + nx);
          if (open && !in_run) stack.emplace_back(nx, ny);
          in_run = open;
        }
      }
    }
  } else {
    std::vector<std::pair<std::size_t, std::size_t>> extent(h, {w, 0});
    parallel::for_each_index(h, std::max<std::size_t>(1, 16384 / std::max<std::size_t>(w, 1)),
                             [&](std::size_t row) {
                               for (std::size_t col = 0; col < w; ++col) {
                                 if (!matches(row * w + col)) continue;
                                 found[row * w + col] = kFound;
                                 if (extent[row].first == w) extent[row].first = col;
                                 extent[row].second = col;
                               }
                             });
    add_row_extents(extent, w, any, left, right, top, bottom);
  }
  return region_of_found(found.data(), w, h, rect, any, left, right, top, bottom, anti_alias);
}

std::optional<Region> wand_region_of_surface(const Surface& surface, const Rect& rect, std::int32_t x,
                                             std::int32_t y, bool contiguous, bool anti_alias,
                                             float tolerance) {
  if (x < rect.x0 || x >= rect.x1 || y < rect.y0 || y >= rect.y1) return std::nullopt;
  if (contiguous)
    return wand_region(rgba8_image(surface, rect), rect, x, y, contiguous, anti_alias, tolerance);
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const std::size_t h = static_cast<std::size_t>(rect.height());
  // The seed read with the row it lies in, as the bands below read their rows.
  std::vector<Rgba8> seed_row(w);
  surface.read_rgba8_into(Rect{rect.x0, y, rect.x1, y + 1}, seed_row);
  const Rgba8 seed = seed_row[static_cast<std::size_t>(std::int64_t{x} - rect.x0)];
  seed_row = {};
  const std::int32_t t = wand_tolerance(tolerance);
  // Every byte is written by the bands, so the buffer is not cleared first.
  const auto found = std::make_unique_for_overwrite<std::uint8_t[]>(w * h);
  std::vector<std::pair<std::size_t, std::size_t>> extent(h, {w, 0});
  constexpr std::size_t kBand = 32;
  parallel::for_each_index((h + kBand - 1) / kBand, 1, [&](std::size_t b) {
    const std::size_t top = b * kBand, bottom = std::min(top + kBand, h);
    const Rect band{rect.x0, static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(top)), rect.x1,
                    static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(bottom))};
    std::vector<Rgba8> pixels((bottom - top) * w);
    surface.read_rgba8_into(band, pixels);
    for (std::size_t row = top; row < bottom; ++row) {
      const Rgba8* src = pixels.data() + (row - top) * w;
      std::uint8_t* dst = found.get() + row * w;
      std::size_t first = w, last = 0;
      for (std::size_t col = 0; col < w; ++col) {
        const bool hit = wand_matches(src[col], seed, t);
        dst[col] = hit ? kFound : 0;
        if (hit) {
          if (first == w) first = col;
          last = col;
        }
      }
      extent[row] = {first, last};
    }
  });
  std::size_t left = w, right = 0, top = h, bottom = 0;
  bool any = false;
  add_row_extents(extent, w, any, left, right, top, bottom);
  return region_of_found(found.get(), w, h, rect, any, left, right, top, bottom, anti_alias);
}

std::optional<Surface> combine_region(const Surface* current, const Region* region, Mode mode) {
  static const std::vector<std::uint8_t> kNoCoverage;
  const Rect bounds = region != nullptr ? region->bounds : Rect{0, 0, 0, 0};
  const std::vector<std::uint8_t>& coverage = region != nullptr ? region->coverage : kNoCoverage;
  const std::size_t n = static_cast<std::size_t>(bounds.width() * bounds.height());
  const bool empty = bounds.is_empty() || coverage.empty();
  if (mode == Mode::Replace || (mode == Mode::Add && current == nullptr)) {
    if (empty) return std::nullopt;
    return region_surface(bounds, coverage);
  }
  if (current == nullptr) return std::nullopt;  // subtract or intersect
  if (mode == Mode::Intersect) {
    if (bounds.is_empty()) return std::nullopt;
    const std::vector<std::uint8_t> sel = wand_selection_bytes(*current, bounds);
    std::vector<std::uint8_t> out(n, 0);
    const std::size_t m = std::min(coverage.size(), sel.size());
    bool any = false;
    for (std::size_t i = 0; i < m && i < n; ++i) {
      out[i] = std::min(sel[i], coverage[i]);
      any = any || out[i] != 0;
    }
    if (!any) return std::nullopt;
    Surface s = Surface::from_interleaved(kSelectionFormat, bounds, out);
    s.prune();
    return s;
  }
  // Add or subtract with a current selection.
  Surface copy = *current;
  if (bounds.is_empty()) return wand_unless_empty(std::move(copy));
  const std::vector<std::uint8_t> sel = wand_selection_bytes(*current, bounds);
  std::vector<float> out(n * std::max<std::size_t>(copy.channels(), 1), 0.0f);
  const std::size_t c = std::max<std::size_t>(copy.channels(), 1);
  for (std::size_t i = 0; i < n && i < sel.size(); ++i) {
    const std::int32_t s = sel[i];
    const std::int32_t r = i < coverage.size() ? coverage[i] : 0;
    const std::int32_t v = mode == Mode::Add ? std::max(s, r) : std::max(s - r, 0);
    out[i * c] = static_cast<float>(v) / 255.0f;
  }
  copy.write_region(bounds, out);
  copy.prune();
  return wand_unless_empty(std::move(copy));
}

}  // namespace brevanto::selection
