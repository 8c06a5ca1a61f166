/*
 * Converts between selection surfaces and float coverage masks, and makes new selections by
 * replacing, adding, subtracting, intersecting or inverting. A new mask comes in through combine,
 * which reads the old selection with mask_from_surface unless the mode is Replace, and then
 * surface_from_masks applies the mode per pixel and quantises to bytes. Inversion maps stored
 * bytes through a 256-entry table instead of going through a float mask. Tiles are built in
 * parallel, one slot each, and put into the surface after the loop; tiles without a selected pixel
 * are left out, so the result's default stands for them.
 */
#include "algo/selection/mask.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/parallel.hpp"

namespace brevanto::selection {

namespace {

// Entry i is i / 255: the coverage of stored byte i.
std::array<float, 256> coverage_table() {
  std::array<float, 256> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(i) / 255.0f;
  return t;
}

// o is the old coverage and n the new. Only Subtract can leave 0..1 for inputs in that range, so
// only it is clamped: 0.25 - 1 becomes 0.
float apply_mode(Mode mode, float o, float n) {
  switch (mode) {
    case Mode::Add:
      return std::max(o, n);
    case Mode::Subtract:
      return std::max(o - n, 0.0f);
    case Mode::Intersect:
      return std::min(o, n);
    case Mode::Replace:
    default:
      return n;
  }
}

}  // namespace

// The match is exact and case-sensitive, and unknown text quietly means Replace, so a misspelt
// mode discards the old selection.
Mode mode_named(std::string_view text) {
  if (text == "add") return Mode::Add;
  if (text == "subtract") return Mode::Subtract;
  if (text == "intersect") return Mode::Intersect;
  return Mode::Replace;
}

// Collects the tiles into a vector so that parallel loops can address them by index and pair each
// with a result slot.
std::vector<TileCoord> tiles_of(const Rect& rect) {
  std::vector<TileCoord> out;
  for (TileCoord c : rect.tiles()) out.push_back(c);
  return out;
}

std::uint8_t quantize_coverage(float v) {
  if (!(v >= 0.0f)) return 0;  // negative or NaN
  if (v > 1.0f) v = 1.0f;
  // v * 255 + 0.5 lies in [0.5, 255.5]: truncation is the floor there, without a call
  // to floor for every pixel.
  const int scaled = static_cast<int>(v * 255.0f + 0.5f);
  // 0.5 gives 128.0 and is stored as 128; 1.0 gives 255.5, which truncates to 255.
  return scaled >= 255 ? 255 : static_cast<std::uint8_t>(scaled);
}

// Returns one coverage per pixel of rect, row-major. The selection format is read straight from
// its tiles; other formats go through the surface's own float reading, of which the first channel
// is kept.
std::vector<float> mask_from_surface(const Surface* surface, const Rect& rect) {
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const std::size_t h = static_cast<std::size_t>(rect.height());
  // No surface means nothing is selected, so the mask is zero and not missing.
  if (surface == nullptr) return std::vector<float>(w * h, 0.0f);

  if (!rect.is_empty() && surface->format == kSelectionFormat) {
    const std::array<float, 256> table = coverage_table();
    // Coverage for pixels in tiles that are not stored; a surface without default bytes falls back
    // to entry 0, which is coverage 0.
    const float d = table[surface->default_.empty() ? 0 : surface->default_[0]];
    std::vector<float> out(w * h, 0.0f);
    // Each task writes only its own w floats of out, so rows need no locking.
    parallel::for_each_index(h, 1, [&](std::size_t row) {
      const std::int32_t y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(row));
      float* dst = out.data() + row * w;
      std::int64_t x = rect.x0;
      while (x < rect.x1) {
        // The span ends at the next tile boundary or at the rect's end.
        const std::int64_t boundary = std::min<std::int64_t>(
            (x & ~std::int64_t{255}) + 256, std::numeric_limits<std::int32_t>::max());
        // Clearing the low eight bits rounds down for negative x as well: x = -10 gives -256, so
        // the boundary is 0 and the span covers ten pixels. In that tile the same x has column -10
        // & 255 = 246.
        const std::int64_t end = std::min<std::int64_t>(boundary, rect.x1);
        const auto xi = static_cast<std::int32_t>(x);
        float* span = dst + (x - rect.x0);
        const std::size_t n = static_cast<std::size_t>(end - x);
        // One lookup serves the whole span, because a span does not cross a tile boundary.
        if (const TileRef* t = surface->tiles.find(TileCoord::of_pixel(xi, y))) {
          const std::uint8_t* src =
              t->data().data() + ((static_cast<std::size_t>(y & 255) << 8) | static_cast<std::size_t>(xi & 255));
          for (std::size_t i = 0; i < n; ++i) span[i] = table[src[i]];
        } else {
          std::fill_n(span, n, d);
        }
        x = end;
      }
    });
    return out;
  }

  std::vector<float> all;
  surface->read_region_into(rect, all);
  const std::size_t c = surface->channels();
  if (c <= 1) return all;
  std::vector<float> out(w * h);
  // Samples are interleaved, so the stride is the channel count: with four channels, pixel 3 reads
  // all[12].
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = all[i * c];
  return out;
}

// Both masks are row-major over rect. Quantising the new mask before the mode is applied makes the
// result match a mask that had been stored as bytes first; the old mask is used as given.
// Subtracting n = 0.5 from o = 1 therefore computes 1 - 128 / 255 and stores 127.
Surface surface_from_masks(const Rect& rect, std::span<const float> new_mask,
                           std::optional<std::span<const float>> old_mask, Mode mode) {
  Surface result = empty_selection();
  if (rect.is_empty()) return result;
  const std::array<float, 256> table = coverage_table();
  const TileRef full = result.solid_tile(std::array<float, 1>{1.0f});
  const TileRef zero = result.solid_tile(std::array<float, 1>{0.0f});
  const std::vector<TileCoord> coords = tiles_of(rect);
  const std::size_t width = static_cast<std::size_t>(rect.width());
  std::vector<std::optional<TilePair>> built(coords.size());
  // The stored byte of a new mask's byte q, read back as coverage and quantised again
  // (Replace keeps it; the table spares the float round trip per pixel).
  std::array<std::uint8_t, 256> requantized{};
  bool same_bytes = true;  // every byte read back quantises to itself
  for (std::size_t q = 0; q < 256; ++q) {
    // A new value is quantised, turned into coverage and quantised again, which depends on the
    // byte alone, so 256 entries cover the Replace case.
    requantized[q] = quantize_coverage(table[q]);
    same_bytes = same_bytes && requantized[q] == q;
  }
  // When both masks cover the whole rect, rows are read without a bounds check a pixel.
  const std::size_t pixels = width * static_cast<std::size_t>(rect.height());
  // A single mask shorter than the rect sends all tiles to the checked loop, since the fast rows
  // read through raw pointers.
  const bool whole_masks = new_mask.size() >= pixels && (!old_mask || old_mask->size() >= pixels);

  // Four tiles a task at least: a tile takes tens of microseconds, and a selection of a
  // few tiles (a line of type) is built on the calling thread without waking the pool.
  parallel::for_each_index(coords.size(), 4, [&](std::size_t k) {
    const TileCoord c = coords[k];
    const Rect tile = c.rect();
    const Rect inside = Rect::intersect(tile, rect);
    const bool whole = inside == tile;
    TileRef t = zero;
    std::uint8_t* bytes = t.make_mut().data();
    // lo can only reach 255 in a tile lying wholly in the rect; a cut tile starts at 0 because its
    // pixels outside the rect stay unselected, and so it is not replaced by the solid tile.
    std::uint8_t lo = whole ? 255 : 0, hi = 0;
    if (whole_masks) {
      // The same bytes as the loop below, a row at a time with the mode chosen once.
      const auto rows = [&](auto rule) {
        for (std::int64_t y = inside.y0; y < inside.y1; ++y) {
          // Offset of the row's first pixel within the masks, whose rows are as wide as the rect,
          // while dst steps by kTileSize within the tile.
          const std::size_t row = static_cast<std::size_t>(y - rect.y0) * width + static_cast<std::size_t>(inside.x0 - rect.x0);
          std::uint8_t* dst = bytes + static_cast<std::size_t>(y - tile.y0) * kTileSize + static_cast<std::size_t>(inside.x0 - tile.x0);
          const float* n = new_mask.data() + row;
          // Null when there is no old mask; the rules that read o are passed to rows only when
          // there is one.
          const float* o = old_mask ? old_mask->data() + row : nullptr;
          const std::size_t count = static_cast<std::size_t>(inside.x1 - inside.x0);
          for (std::size_t i = 0; i < count; ++i) {
            // quantize_coverage without branches: NaN and negatives to 0, above 1 to 1.
            float v = n[i] >= 0.0f ? n[i] : 0.0f;
            v = v <= 1.0f ? v : 1.0f;
            const std::uint8_t b = rule(static_cast<std::uint8_t>(static_cast<int>(v * 255.0f + 0.5f)), o, i);
            dst[i] = b;
            lo = std::min(lo, b);
            hi = std::max(hi, b);
          }
        }
      };
      // A missing old mask counts as coverage 0: Add then keeps the new mask, while Subtract and
      // Intersect give 0 everywhere and so no tiles.
      if (mode == Mode::Replace || !old_mask) {
        if (mode == Mode::Replace && same_bytes)
          rows([](std::uint8_t q, const float*, std::size_t) { return q; });
        else if (mode == Mode::Replace)
          rows([&](std::uint8_t q, const float*, std::size_t) { return requantized[q]; });
        else
          rows([&](std::uint8_t q, const float*, std::size_t) {
            return quantize_coverage(apply_mode(mode, 0.0f, table[q]));
          });
      } else {
        rows([&](std::uint8_t q, const float* o, std::size_t i) {
          return quantize_coverage(apply_mode(mode, o[i], table[q]));
        });
      }
      if (hi == 0) return;
      built[k] = TilePair{c, lo == 255 ? full : std::move(t)};
      return;
    }
    // Pixel-by-pixel version for masks shorter than the rect; positions past the end of either
    // mask count as 0.
    for (std::int64_t y = inside.y0; y < inside.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - rect.y0) * width;
      std::uint8_t* dst = bytes + static_cast<std::size_t>(y - tile.y0) * kTileSize;
      for (std::int64_t x = inside.x0; x < inside.x1; ++x) {
        const std::size_t i = row + static_cast<std::size_t>(x - rect.x0);
        const float n = table[quantize_coverage(i < new_mask.size() ? new_mask[i] : 0.0f)];
        float o = 0.0f;
        if (old_mask && i < old_mask->size()) o = (*old_mask)[i];
        const std::uint8_t b = quantize_coverage(apply_mode(mode, o, n));
        dst[x - tile.x0] = b;
        lo = std::min(lo, b);
        hi = std::max(hi, b);
      }
    }
    if (hi == 0) return;  // every pixel equals the default
    built[k] = TilePair{c, lo == 255 ? full : std::move(t)};
  });
  result.put_tiles(built);
  return result;
}

// Gives no surface when the rect is empty or nothing ends up selected, so callers must treat
// nullopt as no selection. The result is built from rect alone: what current selects outside it is
// dropped, even for Add.
std::optional<Surface> combine(const Surface* current, std::span<const float> mask,
                               const Rect& rect, Mode mode) {
  if (rect.is_empty()) return std::nullopt;
  Surface built = [&] {
    if (mode == Mode::Replace) return surface_from_masks(rect, mask, std::nullopt, mode);
    // old has to outlive the call below, which sees it only through a span. A null current reads
    // as an empty selection.
    const std::vector<float> old = mask_from_surface(current, rect);
    return surface_from_masks(rect, mask, std::span<const float>(old), mode);
  }();
  if (built.tiles.empty()) return std::nullopt;
  return built;
}

// Sends the 256 byte values through the surface's own reading and writing, so a lookup gives the
// same byte as inverting in floats and storing the result. Pixel x of the one-row image holds byte
// x, so position b of the output is the inverse of b.
std::array<std::uint8_t, 256> inverse_bytes() {
  std::array<std::uint8_t, 256> invert{};
  const Rect row{0, 0, 256, 1};
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<std::uint8_t>(b);
  std::vector<float> v = Surface::from_interleaved(kSelectionFormat, row, bytes).read_region(row);
  for (float& f : v) f = 1.0f - f;
  Surface back = empty_selection();
  back.write_region(row, v);
  const std::vector<std::uint8_t> inverted = back.to_interleaved(row);
  std::copy(inverted.begin(), inverted.end(), invert.begin());
  return invert;
}

// Reads current by its bytes, one per pixel, and takes default_[0], so it needs a selection-format
// surface with a default. Only the canvas is inverted; outside it the result is unselected.
Surface inverse_surface(const Surface& current, const Rect& canvas) {
  Surface out = empty_selection();
  if (canvas.is_empty()) return out;
  const std::array<std::uint8_t, 256> invert = inverse_bytes();
  const std::uint8_t inverted_default = invert[current.default_[0]];
  TileRef blank = out.solid_tile(std::array<float, 1>{0.0f});
  // One shared block for every unstored tile the canvas covers whole.
  std::optional<TileRef> solid;
  if (inverted_default != 0) {
    // make_mut has to detach solid before the fill: blank must stay zero, as the cut tiles below
    // start from it.
    solid = blank;
    std::span<std::uint8_t> bytes = solid->make_mut();
    std::fill(bytes.begin(), bytes.end(), inverted_default);
  }
  const std::vector<TileCoord> coords = tiles_of(canvas);
  std::vector<std::optional<TilePair>> built(coords.size());
  parallel::for_each_index(coords.size(), 1, [&](std::size_t k) {
    const TileCoord c = coords[k];
    const Rect tile = c.rect();
    const Rect inside = Rect::intersect(tile, canvas);
    const TileRef* old = current.tiles.find(c);
    // An unstored tile is uniform, so a whole one is either the shared block or, when the default
    // inverts to 0, left out. One cut by the canvas edge goes on to the pixel loop, so that its
    // part outside stays 0.
    if (old == nullptr && inside == tile) {
      if (solid) built[k] = TilePair{c, *solid};
      return;
    }
    TileRef t = blank;
    std::uint8_t* dst = t.make_mut().data();
    const std::uint8_t* src = old != nullptr ? old->data().data() : nullptr;
    std::uint8_t any = 0;
    for (std::int32_t y = inside.y0; y < inside.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - tile.y0) * kTileSize;
      const std::size_t x0 = row + static_cast<std::size_t>(inside.x0 - tile.x0);
      const std::size_t x1 = row + static_cast<std::size_t>(inside.x1 - tile.x0);
      for (std::size_t i = x0; i < x1; ++i) {
        const std::uint8_t v = src != nullptr ? invert[src[i]] : inverted_default;
        dst[i] = v;
        // The OR of the written bytes is zero only if all of them are, which tells at the end
        // whether the tile needs storing.
        any |= v;
      }
    }
    if (any != 0) built[k] = TilePair{c, std::move(t)};
  });
  out.put_tiles(built);
  return out;
}

}  // namespace brevanto::selection
