// Surface: the sparse tiled raster of the whole system.
//
// A surface covers the signed 32-bit pixel plane, stores only the 256 x 256 tiles that
// have been written and gives every pixel of an unstored tile the surface's default
// pixel. It has no size of its own. Copying a surface (a clone) copies the tile map only;
// the blocks stay shared, and a write copies the one tile it touches (see tile.hpp).
//
// Access: any number of threads may read one surface at once; writing needs exclusive
// access. Data-parallel work takes tiles out (take_tiles), processes one per worker and
// puts them back (put_tiles).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "geom/geom.hpp"
#include "raster/allocation_error.hpp"
#include "raster/tile.hpp"

namespace brevanto {

// A tile lent out of a surface, with its coordinate.
using TilePair = std::pair<TileCoord, TileRef>;

class Surface {
 public:
  // Colour mode, sample type and alpha flag of every pixel, the default pixel included.
  PixelFormat format;
  // The encoded default pixel (format.bytes_per_pixel() bytes): the value of every pixel
  // whose tile is not stored.
  std::vector<std::uint8_t> default_;
  // The stored tiles, ordered by coordinate (column first, then row).
  TileMap tiles;

  // ---- Construction -------------------------------------------------------------------

  // No tiles; the default pixel all zero bytes (0 in every sample).
  explicit Surface(PixelFormat format = {});
  static Surface create(PixelFormat format) { return Surface(format); }
  // No tiles; the default pixel is the first min(samples, channels) samples encoded into
  // zero bytes (samples not given stay encoded zero).
  static Surface with_default(PixelFormat format, std::span<const float> samples);
  // create(format) followed by write_interleaved(r, bytes).
  static Surface from_interleaved(PixelFormat format, const Rect& r,
                                  std::span<const std::uint8_t> bytes);

  // Copying is cloning: the tile blocks are shared, no pixel byte is copied.
  Surface(const Surface&) = default;
  Surface& operator=(const Surface&) = default;
  Surface(Surface&&) noexcept = default;
  Surface& operator=(Surface&&) noexcept = default;

  // Same format, same default bytes, and the same tiles in the same order, each pair the
  // same block or equal bytes. Compares storage, not appearance.
  bool operator==(const Surface& o) const {
    return format == o.format && default_ == o.default_ && tiles == o.tiles;
  }

  std::size_t channels() const { return format.channels(); }
  std::size_t bytes_per_pixel() const { return format.bytes_per_pixel(); }

  // ---- Single pixels and tiles --------------------------------------------------------

  // The default pixel decoded, one float per sample.
  std::vector<float> default_pixel() const;
  // A new block, not inserted anywhere, whose pixels all equal `samples` encoded as
  // with_default encodes them. Aborts when the memory cannot be had.
  TileRef solid_tile(std::span<const float> samples) const;
  // The same, or OutOfMemory when the block's memory is refused.
  std::expected<TileRef, AllocationError> try_solid_tile(std::span<const float> samples) const;
  // Writes the first min(out.size(), channels) samples of pixel (x, y) into `out`.
  void read_pixel(std::int32_t x, std::int32_t y, std::span<float> out) const;
  // Encodes the first min(samples, channels) samples into pixel (x, y); the pixel's other
  // samples keep their bytes.
  void write_pixel(std::int32_t x, std::int32_t y, std::span<const float> samples);
  // Pixel (x, y) as straight sRGB RGBA.
  std::array<float, 4> rgba(std::int32_t x, std::int32_t y) const;
  // The bytes of tile (tx, ty), created from the default pixel when absent and made
  // exclusive to this surface (copy on write) when shared or observed.
  std::span<std::uint8_t> tile_mut(std::int32_t tx, std::int32_t ty);
  // The same, or OutOfMemory with the map left exactly as it was.
  std::expected<std::span<std::uint8_t>, AllocationError> try_tile_mut(std::int32_t tx,
                                                                       std::int32_t ty);

  // ---- Regions as normalised floats ---------------------------------------------------
  // One float per sample, pixels row by row, samples interleaved: sample c of pixel
  // (x, y) is element ((y - y0) * w + (x - x0)) * channels + c.

  std::vector<float> read_region(const Rect& r) const;
  // The same values into `out`, emptied first and sized to exactly channels * w * h.
  void read_region_into(const Rect& r, std::vector<float>& out) const;
  // The same values into `out`, every element written. Precondition: out.size() ==
  // channels * w * h ("region data length mismatch").
  void read_region_into(const Rect& r, std::span<float> out) const;
  // The same values one plane per channel into `out`, emptied first and sized to exactly
  // channels * w * h: sample c of pixel (x, y) is element c * w * h + (y - y0) * w + (x - x0).
  void read_region_planes_into(const Rect& r, std::vector<float>& out) const;
  // The samples read_region_into gives, each colour sample multiplied by its pixel's
  // alpha as a float product and then widened to double, in one pass over the tiles: the
  // premultiplied window a resampler sums in doubles. Precondition: the format has alpha.
  void read_premultiplied_into(const Rect& r, std::vector<double>& out) const;
  // TooLarge when the size overflows (or reaches 2^62 elements), OutOfMemory when the
  // vector cannot be allocated; the surface is only read.
  std::expected<std::vector<float>, AllocationError> try_read_region(const Rect& r) const;
  // The element count (channels * w * h) a read of r fills, with try_read_region's
  // refusals before any storage is taken: TooLarge as there, OutOfMemory when pixel
  // allocations are refused. A reader into storage of its own sizes it by this.
  std::expected<std::size_t, AllocationError> try_region_elements(const Rect& r) const;
  // Precondition: data.size() == channels * w * h ("region data length mismatch").
  void write_region(const Rect& r, std::span<const float> data);
  // The bytes write_region(r, data) writes for the part s of r into the tile at c, written
  // into `tile`, that tile's block held by the caller, in this surface's format: workers
  // filling disjoint rows of one block they own. Preconditions: s lies in r and in c's
  // rectangle ("tile part outside its tile"), data as write_region's, and tile holds
  // tiles.tile_bytes() bytes.
  void encode_into_tile(const Rect& r, std::span<const float> data, TileCoord c, const Rect& s,
                        std::span<std::uint8_t> tile) const;
  // TooLarge, before touching anything, when the size overflows or differs from
  // data.size(); the first tile allocation failure is returned at once, with the tiles
  // walked before it written and the rest unchanged.
  std::expected<void, AllocationError> try_write_region(const Rect& r,
                                                        std::span<const float> data);
  // try_write_region of the part of r that lies in `part`: data is laid out over r as
  // above, and only the tiles of r intersected with part are touched (a worker writes its
  // own tiles of a larger result this way). Failures as try_write_region.
  std::expected<void, AllocationError> try_write_region_part(const Rect& r,
                                                             std::span<const float> data,
                                                             const Rect& part);
  // try_write_region followed by pruning the tiles of r: a tile of r all of whose pixels
  // equal the default pixel after the write is not stored. A tile that was absent gets a
  // block only once one of its rows differs from the default, so writing a mostly
  // default region allocates for its content alone; an absent tile the write covers whole
  // from its first row on is not cleared first. Failures as try_write_region.
  std::expected<void, AllocationError> try_write_region_pruned(const Rect& r,
                                                               std::span<const float> data);

  // ---- Regions as raw bytes -----------------------------------------------------------

  // bytes_per_pixel * w * h bytes in the tile encoding, pixels row by row.
  std::vector<std::uint8_t> to_interleaved(const Rect& r) const;
  // Precondition: bytes.size() == bytes_per_pixel * w * h ("interleaved length mismatch").
  void write_interleaved(const Rect& r, std::span<const std::uint8_t> bytes);

  // ---- Fills --------------------------------------------------------------------------

  // Every pixel of r becomes `samples` encoded. Tiles wholly inside r all share one new
  // solid block; tiles that were not stored and that r covers in the same part (the
  // column and row along an edge of r) share one new block per part, since their bytes are
  // the same. Precondition: at least channels samples.
  void fill_rect(const Rect& r, std::span<const float> samples);

  // ---- Whole-tile operations ----------------------------------------------------------

  // The smallest rectangle holding every pixel whose bytes differ from the default
  // pixel's; {0, 0, 0, 0} when there is none.
  Rect content_bounds() const;
  // The union of the stored tiles' rectangles; {0, 0, 0, 0} when none is stored.
  Rect tile_bounds() const;
  // True when a tile of r is stored (false for an empty r).
  bool has_tiles_in(const Rect& r) const;
  // Removes every stored tile all of whose pixels equal the default pixel.
  void prune();
  // prune() for a surface whose pixels outside `written` all equal the default pixel (a
  // surface made without tiles and then written inside `written` alone, as a decoded layer
  // is): each tile is read over its part inside `written` only, the tiles found all default
  // go, and each other keeps the extent found as its note, so that content_bounds reads no
  // pixel afterwards. The tiles kept and the bounds are prune()'s and content_bounds()'s.
  void prune_within(const Rect& written);
  // A new surface whose pixel (x + dx, y + dy) is this surface's pixel (x, y). `bounds`
  // must hold every content pixel; stored tiles that do not meet it are left out.
  // Offsets that are multiples of 256 share every block; others re-tile.
  Surface translated(std::int32_t dx, std::int32_t dy, const Rect& bounds) const;
  // Removes and returns one entry per tile of r, in the row-by-row walk order; positions
  // with no stored tile get one blank tile of the default pixel shared among them.
  std::vector<TilePair> take_tiles(const Rect& r);
  // The same, with every allocation made before the map is touched: on failure the
  // surface is unchanged.
  std::expected<std::vector<TilePair>, AllocationError> try_take_tiles(const Rect& r);
  // Stores each pair in order (pairs or optional pairs; empty optionals are skipped),
  // replacing and releasing what was stored. Precondition: every tile has this surface's
  // tile length ("tile length mismatch").
  template <class Range>
  void put_tiles(Range&& pairs) {
    for (auto&& p : pairs) {
      using P = std::remove_cvref_t<decltype(p)>;
      if constexpr (requires { p.has_value(); typename P::value_type; }) {
        if (p) put_tile(p->first, std::move(p->second));
      } else {
        put_tile(p.first, std::move(p.second));
      }
    }
  }
  void put_tile(TileCoord c, TileRef tile);

  // ---- Conversion and RGBA readers ----------------------------------------------------

  // A copy in another format, every stored pixel converted as convert_pixel does; absent
  // tiles stay absent and the default pixel is converted too. Tiles are converted in
  // parallel; each task uses the calling thread's CMYK space.
  Surface convert(PixelFormat target) const;
  std::expected<Surface, AllocationError> try_convert(PixelFormat target) const;
  // Straight sRGB RGBA floats of every pixel of r into out (at least w * h elements),
  // pixel (x, y) at element (y - r.y0) * w + (x - r.x0).
  void read_rgba_into(const Rect& r, std::span<std::array<float, 4>> out) const;
  // The same as 8-bit RGBA, each component clamped to 0..1, * 255 + 0.5, truncated.
  void read_rgba8_into(const Rect& r, std::span<std::array<std::uint8_t, 4>> out) const;
  // out[k] = sample c of pixel (x0 + k * step, y); a step below 1 counts as 1.
  void sample_row_strided(std::int32_t y, std::int32_t x0, std::int32_t step, std::size_t c,
                          std::span<float> out) const;

 private:
  std::expected<Surface, AllocationError> convert_impl(PixelFormat target, bool fallible) const;
  // try_tile_mut for a write that covers the whole tile (`whole`): a stored tile that
  // others share is replaced by a fresh block instead of being copied, since every byte
  // is about to be overwritten.
  std::expected<std::span<std::uint8_t>, AllocationError> try_tile_for_write(TileCoord t,
                                                                            bool whole);
};

}  // namespace brevanto
