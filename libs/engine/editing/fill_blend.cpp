#include "engine/editing/fill_blend.hpp"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "algo/warp/bands.hpp"
#include "base/parallel.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto::fill_cmds {

namespace {

constexpr std::string_view kUnchangedText = "; the document was not changed";

EngineError fill_memory_while(std::string_view what, const AllocationError& e) {
  return EngineError::failed("not enough memory while " + std::string(what) + " (" + e.message() + ")" +
                             std::string(kUnchangedText));
}

EngineError fill_memory_for(std::string_view purpose, std::uint64_t bytes) {
  return EngineError::failed("not enough memory for " + std::string(purpose) + " (not enough memory for " +
                             std::to_string(bytes) + " bytes)" + std::string(kUnchangedText));
}

EngineError fill_size_overflow(std::string_view purpose) {
  return EngineError::failed("not enough memory for " + std::string(purpose) + " (requested size overflowed)" +
                             std::string(kUnchangedText));
}

// n RGBA pixels of (0, 0, 0, 0), or OutOfMemory: the allocation goes through the pixel
// allocation rule (and its test hook) like every other pixel buffer.
std::expected<std::vector<Rgba>, AllocationError> fill_try_pixels(std::size_t n) {
  const std::uint64_t bytes = std::uint64_t{n} * sizeof(Rgba);
  if (!detail::pixel_allocation_allowed()) return std::unexpected(AllocationError::out_of_memory(bytes));
  std::vector<Rgba> out;
  try {
    out.assign(n, Rgba{});
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(bytes));
  } catch (const std::length_error&) {
    return std::unexpected(AllocationError::out_of_memory(bytes));
  }
  return out;
}

// The Dissolve grain at (x, y): 0..1, a function of the position alone.
float dissolve_grain(std::int32_t x, std::int32_t y) {
  std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                    (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  h = h ^ (h >> 12);
  return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

struct FillJob {
  const Rect& rect;
  PixelFormat format;
  const std::vector<std::uint8_t>& default_bytes;
  const FillSource& source;
  const Surface* mask;
  BlendOptions options;
  std::optional<std::vector<float>> pre;  // the solid colour's samples, for fully covered pixels
  bool keep_alpha;  // each pixel keeps its alpha (preserved transparency, or none)
};

// The blended colour of one pixel, straight RGBA, or nothing when it stays unchanged.
std::optional<Rgba> blend_pixel(const FillJob& j, const Rgba& s, Rgba d, std::int32_t x, std::int32_t y,
                                float c) {
  BlendMode mode = j.options.mode;
  float sa = s[3];
  if (mode == BlendMode::Dissolve) {
    if (dissolve_grain(x, y) >= c * sa) return std::nullopt;
    mode = BlendMode::Normal;
    c = 1.0f;
    sa = 1.0f;
  }
  const float da = d[3];
  const float ea = sa * c;
  Rgba out{};
  if (j.options.replace && mode == BlendMode::Normal) {
    const float a = ea + (1.0f - c) * da;
    if (a > 0.0f) {
      for (int k = 0; k < 3; ++k) out[k] = (s[k] * sa * c + d[k] * da * (1.0f - c)) / a;
      out[3] = a;
    }
  } else {
    if (ea <= 0.0f) return d;
    // Normal's blend is the source colour itself.
    const blend::Rgb b = mode == BlendMode::Normal
                             ? blend::Rgb{s[0], s[1], s[2]}
                             : blend::blend_rgb_within(mode, {d[0], d[1], d[2]}, {s[0], s[1], s[2]}, 1.0f);
    const float a = ea + (1.0f - ea) * da;
    if (a > 0.0f) {
      for (int k = 0; k < 3; ++k) out[k] = (s[k] * ea * (1.0f - da) + d[k] * (1.0f - ea) * da + b[k] * ea * da) / a;
      out[3] = a;
    }
  }
  if (j.keep_alpha) out[3] = da;
  return out;
}

// The source pixels of the work area `t`, for a source that is not one colour: a view
// into a Pixels buffer is read in place, so only Tiled sources fill `buffer`.
struct TileSource {
  const FillJob& j;
  const Rect& t;
  std::vector<Rgba> buffer;

  Rgba at(std::int32_t x, std::int32_t y) const {
    if (const auto* solid = std::get_if<FillSource::Solid>(&j.source.value)) return solid->color;
    if (const auto* px = std::get_if<FillSource::Pixels>(&j.source.value)) {
      const Rect& r = px->rect;
      if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return Rgba{};
      const std::size_t i = static_cast<std::size_t>(y - r.y0) * static_cast<std::size_t>(r.width()) +
                            static_cast<std::size_t>(x - r.x0);
      return i < px->rgba.size() ? px->rgba[i] : Rgba{};
    }
    return buffer[static_cast<std::size_t>(y - t.y0) * static_cast<std::size_t>(t.width()) +
                  static_cast<std::size_t>(x - t.x0)];
  }
};

// Blends the part of one tile inside the rectangle into `tile`, which holds the finished
// tile afterwards, or the tile as it was when a buffer can't be allocated.
std::expected<void, EngineError> blend_tile(const FillJob& j, TileCoord c, TileRef& tile, const TileRef& solid) {
  const Rect t = Rect::intersect(c.rect(), j.rect);
  if (t.is_empty()) return {};
  std::vector<float> cover;
  if (j.mask != nullptr) {
    auto m = j.mask->try_read_region(t);
    if (!m) return std::unexpected(fill_memory_while("blending a pixel tile", m.error()));
    cover = std::move(*m);
  }
  const std::size_t mch = j.mask != nullptr ? j.mask->channels() : 0;
  // A tile the mask (or a zero opacity) leaves wholly uncovered stays as it is: nothing is
  // produced, read or written for it.
  bool covered = j.options.opacity > 0.0f;
  if (covered && j.mask != nullptr) {
    covered = false;
    for (std::size_t i = 0; !covered && i < cover.size(); i += mch) covered = cover[i] * j.options.opacity > 0.0f;
  }
  if (!covered) return {};
  if (solid && t == c.rect()) {
    bool full = true;
    for (std::size_t i = 0; full && i < cover.size(); i += mch) full = cover[i] >= 1.0f;
    if (full) {
      tile = solid;
      return {};
    }
  }
  // Without a mask the solid tile's colour covers every pixel of the work area: its bytes
  // are copied row by row into the tile's own (copied only when someone else holds it).
  if (solid && j.mask == nullptr) {
    const std::span<const std::uint8_t> from = solid.data();
    const Rect whole = c.rect();
    const std::size_t bpp = j.format.bytes_per_pixel(), row = std::size_t{kTileSize} * bpp;
    const std::size_t x0 = static_cast<std::size_t>(t.x0 - whole.x0) * bpp;
    const std::size_t len = static_cast<std::size_t>(t.width()) * bpp;
    // A tile someone else still holds (the undo history, as a rule) would be copied whole
    // and then mostly overwritten: a new block is written once instead, each row from the
    // old tile outside the work area and from the solid tile inside it.
    if (tile && tile.use_count() > 1 && tile.size() == from.size()) {
      auto fresh = TileRef::try_uninitialized(from.size());
      if (!fresh) return std::unexpected(fill_memory_while("blending a pixel tile", fresh.error()));
      auto out = fresh->try_make_mut();
      if (!out) return std::unexpected(fill_memory_while("blending a pixel tile", out.error()));
      const std::span<const std::uint8_t> old = tile.data();
      const std::size_t y0 = static_cast<std::size_t>(t.y0 - whole.y0), y1 = static_cast<std::size_t>(t.y1 - whole.y0);
      for (std::size_t y = 0; y < static_cast<std::size_t>(kTileSize); ++y) {
        const std::size_t at = y * row;
        if (y < y0 || y >= y1) {
          std::memcpy(out->data() + at, old.data() + at, row);
          continue;
        }
        std::memcpy(out->data() + at, old.data() + at, x0);
        std::memcpy(out->data() + at + x0, from.data() + at + x0, len);
        std::memcpy(out->data() + at + x0 + len, old.data() + at + x0 + len, row - x0 - len);
      }
      tile = std::move(*fresh);
      return {};
    }
    Surface scratch(j.format);
    scratch.default_ = j.default_bytes;
    scratch.put_tile(c, std::move(tile));
    auto bytes = scratch.try_tile_mut(c.x, c.y);
    if (!bytes) {
      tile = scratch.tiles.take(c);
      return std::unexpected(fill_memory_while("blending a pixel tile", bytes.error()));
    }
    for (std::int32_t y = t.y0; y < t.y1; ++y) {
      const std::size_t at = static_cast<std::size_t>(y - whole.y0) * row + x0;
      std::memcpy(bytes->data() + at, from.data() + at, len);
    }
    tile = scratch.tiles.take(c);
    return {};
  }
  TileSource src{j, t, {}};
  if (const auto* tiled = std::get_if<FillSource::Tiled>(&j.source.value)) {
    auto buf = fill_try_pixels(static_cast<std::size_t>(t.width()) * static_cast<std::size_t>(t.height()));
    if (!buf) return std::unexpected(fill_memory_while("blending a pixel tile", buf.error()));
    src.buffer = std::move(*buf);
    if (auto made = tiled->produce(t, src.buffer); !made) return std::unexpected(std::move(made.error()));
  }
  // A scratch surface around the one tile: writing it copies the tile only when someone
  // else still holds it.
  Surface scratch(j.format);
  scratch.default_ = j.default_bytes;
  scratch.put_tile(c, std::move(tile));
  auto give_back = [&](const AllocationError& e) -> std::expected<void, EngineError> {
    tile = scratch.tiles.take(c);
    return std::unexpected(fill_memory_while("blending a pixel tile", e));
  };
  auto px = scratch.try_read_region(t);
  if (!px) return give_back(px.error());
  const std::size_t ch = scratch.channels();
  // With preserved transparency the alpha sample keeps its value.
  const std::size_t copy_len = j.pre ? (j.keep_alpha && j.format.alpha ? ch - 1 : ch) : 0;
  const bool rgba_samples = j.format.mode == ColorMode::Rgb && j.format.alpha;
  std::size_t i = 0;
  for (std::int32_t y = t.y0; y < t.y1; ++y) {
    for (std::int32_t x = t.x0; x < t.x1; ++x, ++i) {
      const float cov = (j.mask != nullptr ? cover[i * mch] : 1.0f) * j.options.opacity;
      if (cov <= 0.0f) continue;
      const std::span<float> p(px->data() + i * ch, ch);
      if (cov >= 1.0f && j.pre) {
        std::copy_n(j.pre->begin(), copy_len, p.begin());
        continue;
      }
      if (rgba_samples) {
        // RGB with alpha: the samples are the straight RGBA to_rgba and from_rgba_into give.
        if (auto out = blend_pixel(j, src.at(x, y), Rgba{p[0], p[1], p[2], p[3]}, x, y, cov))
          std::copy_n(out->begin(), 4, p.begin());
        continue;
      }
      if (auto out = blend_pixel(j, src.at(x, y), to_rgba(j.format, p), x, y, cov)) from_rgba_into(j.format, *out, p);
    }
  }
  if (auto w = scratch.try_write_region(t, *px); !w) return give_back(w.error());
  tile = scratch.tiles.take(c);
  return {};
}

// ---- An opaque colour without a mask ---------------------------------------------------

// What the cut tiles of an opaque unmasked fill are written from: one tile row of the
// colour and one of the surface's default pixel (rows that every task reads again and
// again, so they stay in its first-level cache), and the default pixel alone.
struct OpaqueRows {
  std::span<const std::uint8_t> colour;
  std::span<const std::uint8_t> fallback;
  std::span<const std::uint8_t> def;
  std::size_t bpp;
  bool zero_default;  // every byte of the default pixel is zero
};

// The widest pixel of any format: five 32-bit samples.
constexpr std::size_t kWidestPixel = 20;

// Cut tiles written by one task at the least. A cut tile is one block written at memory
// speed (a few microseconds for 8-bit RGBA); waking the pool's threads and handing them
// blocks another core wrote last costs more than a few dozen of them, so the edge of a
// canvas up to about 4000 x 4000 (27 tiles for 4000 x 3000) is written on the calling
// thread alone, and longer edges in tasks of this many tiles.
constexpr std::size_t kCutTilesPerTask = 32;

// Writes the tile at c, which the rectangle cuts, into `tile` (the tile stored there, or
// null for none): the part inside the rectangle takes the colour, the rest keeps its pixels.
// A tile held only here is written in place, inside the part alone (`fresh` is then null).
// A tile someone else still holds (the undo history, as a rule), or none, is replaced by
// `fresh`, a block of uninitialised bytes (made here when none is given) written once:
// where the pixels outside the part are known to be the default pixel (no tile stored, or
// the content extent noted for the stored block lying inside the part) every row is
// written from the two rows without reading the old block (for a default of zero bytes,
// only the part's rows and the rows the block may hold non-zero bytes in); otherwise the
// rows outside the part are copied from it. On failure `tile` is as it was.
std::expected<void, EngineError> fill_cut_tile(const OpaqueRows& rows, TileCoord c, const Rect& rect, TileRef& tile,
                                               TileRef fresh) {
  const Rect whole = c.rect();
  const Rect t = Rect::intersect(whole, rect);
  const std::size_t bpp = rows.bpp, row = std::size_t{kTileSize} * bpp, size = row * std::size_t{kTileSize};
  // The part in the tile's own pixels: columns [px0, px1), rows [y0, y1).
  const auto px0 = static_cast<std::size_t>(t.x0 - whole.x0), px1 = px0 + static_cast<std::size_t>(t.width());
  const auto y0 = static_cast<std::size_t>(t.y0 - whole.y0), y1 = static_cast<std::size_t>(t.y1 - whole.y0);
  const std::size_t x0 = px0 * bpp, len = (px1 - px0) * bpp;
  if (!fresh && (!tile || tile.use_count() > 1)) {
    auto made = TileRef::try_uninitialized(size);
    if (!made) return std::unexpected(fill_memory_while("blending a pixel tile", made.error()));
    fresh = std::move(*made);
  }
  if (!fresh) {
    auto bytes = tile.try_make_mut();
    if (!bytes) return std::unexpected(fill_memory_while("blending a pixel tile", bytes.error()));
    for (std::size_t y = y0; y < y1; ++y) std::memcpy(bytes->data() + y * row + x0, rows.colour.data(), len);
    return {};
  }
  bool clean = !tile;
  if (tile) {
    if (const std::optional<TileExtent> e = tile.noted_extent(rows.def))
      clean = e->empty() || (std::size_t{e->x0} >= px0 && std::size_t{e->x1} <= px1 && std::size_t{e->y0} >= y0 &&
                             std::size_t{e->y1} <= y1);
  }
  // The rows outside which the new block is known to hold zeros, read before make_mut
  // forgets them.
  const auto [zero_from, zero_to] = fresh.zero_outside_rows();
  auto out = fresh.try_make_mut();
  if (!out) return std::unexpected(fill_memory_while("blending a pixel tile", out.error()));
  std::uint8_t* dst = out->data();
  if (clean && rows.zero_default) {
    // The default pixel is all zero bytes: only the rows of the part are written, and of
    // the rows outside it only those the block may hold non-zero bytes in are cleared (at
    // a bottom edge none, when the block last held a tile cut there), so that the
    // default rows below a canvas edge cost nothing. The rows written are noted for the
    // block's next use.
    std::array<std::uint8_t, std::size_t{kTileSize} * kWidestPixel> cut{};
    std::memcpy(cut.data() + x0, rows.colour.data(), len);
    const auto clear = [&](std::size_t from, std::size_t to) {
      if (to > from) std::memset(dst + from * row, 0, (to - from) * row);
    };
    clear(zero_from, std::min<std::size_t>(zero_to, y0));
    clear(std::max<std::size_t>(zero_from, y1), zero_to);
    for (std::size_t y = y0; y < y1; ++y) std::memcpy(dst + y * row, cut.data(), row);
    fresh.note_zero_outside_rows(static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(y1));
  } else if (clean) {
    // One row of the part: default pixels, the colour, default pixels.
    std::array<std::uint8_t, std::size_t{kTileSize} * kWidestPixel> cut{};
    std::memcpy(cut.data(), rows.fallback.data(), x0);
    std::memcpy(cut.data() + x0, rows.colour.data(), len);
    std::memcpy(cut.data() + x0 + len, rows.fallback.data(), row - x0 - len);
    for (std::size_t y = 0; y < std::size_t{kTileSize}; ++y)
      std::memcpy(dst + y * row, y >= y0 && y < y1 ? cut.data() : rows.fallback.data(), row);
  } else {
    const std::uint8_t* old = tile.data().data();
    // The rows above and below the part in one copy each.
    std::memcpy(dst, old, y0 * row);
    std::memcpy(dst + y1 * row, old + y1 * row, size - y1 * row);
    for (std::size_t y = y0; y < y1; ++y) {
      const std::size_t at = y * row;
      std::memcpy(dst + at, old + at, x0);
      std::memcpy(dst + at + x0, rows.colour.data(), len);
      std::memcpy(dst + at + x0 + len, old + at + x0 + len, row - x0 - len);
    }
  }
  tile = std::move(fresh);
  return {};
}

// blend_into for an opaque Normal colour at full opacity without a mask, `solid` being the
// colour's tile: every whole tile of the rectangle takes `solid` here on the calling thread
// (one reference each: nothing to blend, nothing worth a task), and only the tiles that the
// rectangle's edge cuts are written, in bands (on the pool when they are large enough to pay
// for it), the cancel read before each band and the share of all the rectangle's tiles done
// reported after it. The new blocks of the
// cut tiles are all had (the pool's released blocks first) before the surface is touched,
// so that a refusal leaves it as it was.
std::expected<void, EngineError> fill_opaque(Surface& surface, const Rect& rect, const TileRef& solid,
                                             const Interrupt& interrupt) {
  const std::size_t bpp = surface.bytes_per_pixel();
  const std::size_t row = std::size_t{kTileSize} * bpp;
  const std::span<const std::uint8_t> def = std::span<const std::uint8_t>(surface.default_).first(bpp);
  const auto is_whole = [&rect](TileCoord c) { return Rect::intersect(c.rect(), rect) == c.rect(); };
  // Only the first and last column and row of the rectangle's tiles can be cut.
  const auto columns =
      static_cast<std::uint64_t>(((std::int64_t{rect.x1} - 1) >> kTileShift) - (rect.x0 >> kTileShift) + 1);
  const auto tile_rows =
      static_cast<std::uint64_t>(((std::int64_t{rect.y1} - 1) >> kTileShift) - (rect.y0 >> kTileShift) + 1);
  const std::uint64_t most_cut = std::min(columns * tile_rows, 2 * (columns + tile_rows));
  const std::uint64_t list_bytes = most_cut * (sizeof(TilePair) + sizeof(TileRef)) + row;
  if (!detail::pixel_allocation_allowed())
    return std::unexpected(fill_memory_while("preparing pixel tiles", AllocationError::out_of_memory(list_bytes)));
  std::vector<TilePair> cut;
  std::vector<std::uint8_t> fallback;
  try {
    cut.reserve(static_cast<std::size_t>(most_cut));
    fallback.resize(row);
  } catch (const std::bad_alloc&) {
    return std::unexpected(fill_memory_while("preparing pixel tiles", AllocationError::out_of_memory(list_bytes)));
  }
  fill_pattern(fallback, def);
  // The cut tiles that need a new block: those not stored and those someone else holds.
  std::size_t fresh_count = 0;
  for (TileCoord c : rect.tiles()) {
    if (is_whole(c)) continue;
    const TileRef* held = surface.tiles.find(c);
    fresh_count += held == nullptr || held->use_count() > 1 ? 1 : 0;
  }
  auto blocks = TileRef::try_uninitialized_many(surface.tiles.tile_bytes(), fresh_count);
  if (!blocks) return std::unexpected(fill_memory_while("preparing pixel tiles", blocks.error()));
  std::vector<TileRef> fresh;
  try {
    fresh.reserve(static_cast<std::size_t>(most_cut));
  } catch (const std::bad_alloc&) {
    return std::unexpected(fill_memory_while("preparing pixel tiles", AllocationError::out_of_memory(list_bytes)));
  }
  // Nothing below allocates pixel memory: the map is changed only now.
  std::size_t whole = 0, next_block = 0;
  for (TileCoord c : rect.tiles()) {
    if (is_whole(c)) {
      surface.put_tile(c, solid);
      ++whole;
      continue;
    }
    TileRef held = surface.tiles.take(c);
    const bool own = held && held.use_count() == 1;
    cut.emplace_back(c, std::move(held));  // within the reserved lengths
    fresh.push_back(own || next_block == blocks->size() ? TileRef() : std::move((*blocks)[next_block++]));
  }
  // Blocks that hold zeros in more rows go to the tiles whose part has fewer rows (those
  // at a bottom edge), so that fewer rows outside the parts need clearing.
  std::vector<std::size_t> order;
  std::vector<TileRef> sorted;
  bool sort_blocks = true;
  try {
    order.reserve(fresh.size());
    sorted.reserve(fresh.size());
  } catch (const std::bad_alloc&) {
    sort_blocks = false;  // the blocks stay as they were handed out
  }
  if (sort_blocks) {
    for (std::size_t i = 0; i < fresh.size(); ++i)
      if (fresh[i]) order.push_back(i);
    const auto part_rows = [&](std::size_t i) { return Rect::intersect(cut[i].first.rect(), rect).height(); };
    const auto zero_span = [](const TileRef& b) {
      const auto [from, to] = b.zero_outside_rows();
      return to - from;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return part_rows(a) < part_rows(b); });
    for (std::size_t i : order) sorted.push_back(std::move(fresh[i]));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const TileRef& a, const TileRef& b) { return zero_span(a) < zero_span(b); });
    for (std::size_t k = 0; k < order.size(); ++k) fresh[order[k]] = std::move(sorted[k]);
  }
  const OpaqueRows rows{solid.data().first(row), fallback, def, bpp,
                        std::all_of(def.begin(), def.end(), [](std::uint8_t b) { return b == 0; })};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::optional<EngineError> first_error;
  const std::size_t total = whole + cut.size();
  const std::size_t least = kCutTilesPerTask * parallel::concurrency();
  bool finished = true;
  for (std::size_t begin = 0; begin < cut.size() && !stop.load(std::memory_order_relaxed);) {
    if (interrupt.stop_requested()) {
      finished = false;
      break;
    }
    const std::size_t end = std::min(cut.size(), begin + least);
    parallel::for_ranges(end - begin, kCutTilesPerTask, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = begin + b; i < begin + e; ++i) {
        if (stop.load(std::memory_order_relaxed)) return;
        if (auto done = fill_cut_tile(rows, cut[i].first, rect, cut[i].second, std::move(fresh[i])); !done) {
          stop.store(true, std::memory_order_relaxed);
          std::lock_guard lock(mu);
          if (!first_error) first_error = std::move(done.error());
        }
      }
    });
    begin = end;
    interrupt.report(static_cast<float>(static_cast<double>(whole + begin) / static_cast<double>(total)));
  }
  if (cut.empty()) interrupt.report(1.0f);
  // A position that held no tile and was not written stays without one.
  for (TilePair& p : cut)
    if (p.second) surface.put_tile(p.first, std::move(p.second));
  if (first_error) return std::unexpected(std::move(*first_error));
  if (!finished || interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
  return {};
}

}  // namespace

std::expected<void, EngineError> blend_into(Surface& surface, const Rect& rect, const FillSource& source,
                                            const Surface* mask, const BlendOptions& options) {
  return blend_into(surface, rect, source, mask, options, interrupt::never());
}

std::expected<void, EngineError> blend_into(Surface& surface, const Rect& rect, const FillSource& source,
                                            const Surface* mask, const BlendOptions& options,
                                            const Interrupt& interrupt) {
  if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
  if (rect.is_empty()) return {};
  const PixelFormat format = surface.format;
  const bool keep_alpha = options.preserve_transparency || !format.alpha;
  FillJob job{rect, format, surface.default_, source, mask, options, std::nullopt, keep_alpha};
  const auto* solid_source = std::get_if<FillSource::Solid>(&source.value);
  const bool opaque_normal =
      solid_source != nullptr && solid_source->color[3] >= 1.0f && options.mode == BlendMode::Normal;
  if (opaque_normal) job.pre = from_rgba(format, solid_source->color);
  TileRef solid;
  if (opaque_normal && options.opacity >= 1.0f && !(options.preserve_transparency && format.alpha)) {
    auto made = surface.try_solid_tile(*job.pre);
    if (!made) return std::unexpected(fill_memory_while("preparing pixel tiles", made.error()));
    solid = std::move(*made);
  }
  if (solid && mask == nullptr) return fill_opaque(surface, rect, solid, interrupt);

  auto taken = surface.try_take_tiles(rect);
  if (!taken) return std::unexpected(fill_memory_while("preparing pixel tiles", taken.error()));
  std::vector<TilePair>& tiles = *taken;
  // Each task converts with the space of the thread that started the fill (a document's
  // CMYK profile), whatever the pool carries.
  const std::shared_ptr<const CmykSpace> cmyk = current_cmyk_space();
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::optional<EngineError> first_error;
  // The tiles run row by row in bands (algo/warp/bands.hpp): the cancel is read between
  // bands and the share of tiles done reported after each. Each tile is blended on its own,
  // so the order changes no pixel.
  std::sort(tiles.begin(), tiles.end(), [](const TilePair& a, const TilePair& b) {
    return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
  });
  const bool finished = warp::run_in_bands(
      tiles.size(), [&tiles](std::size_t i) { return tiles[i].first.y; }, interrupt,
      [&](std::size_t begin, std::size_t end) {
        const Restore installed = install_cmyk_space(cmyk);
        for (std::size_t i = begin; i < end; ++i) {
          if (stop.load(std::memory_order_relaxed)) return;
          if (auto done = blend_tile(job, tiles[i].first, tiles[i].second, solid); !done) {
            stop.store(true, std::memory_order_relaxed);
            std::lock_guard lock(mu);
            if (!first_error) first_error = std::move(done.error());
          }
        }
      });
  surface.put_tiles(tiles);
  if (first_error) return std::unexpected(std::move(*first_error));
  if (!finished) return std::unexpected(EngineError::cancelled());
  return {};
}

std::expected<void, EngineError> blend_into(Surface& surface, const Rect& rect, const Rgba& fill,
                                            const Surface* mask, const BlendOptions& options) {
  return blend_into(surface, rect, FillSource{FillSource::Solid{fill}}, mask, options);
}

FillSource surface_source(const Surface& surface) {
  return FillSource{FillSource::Tiled{[&surface](const Rect& area, std::span<Rgba> out) -> std::expected<void, EngineError> {
    surface.read_rgba_into(area, out);
    return {};
  }}};
}

std::expected<void, EngineError> composite_over(Surface& target, const Surface& source, const Rect& rect,
                                                const Surface* mask) {
  return blend_into(target, rect, surface_source(source), mask, BlendOptions{});
}

std::expected<std::vector<Rgba>, EngineError> read_rgba(const Surface& surface, const Rect& rect,
                                                        std::string_view purpose) {
  if (rect.is_empty()) return std::vector<Rgba>{};
  const std::uint64_t n = static_cast<std::uint64_t>(rect.width()) * static_cast<std::uint64_t>(rect.height());
  if (n >= (std::uint64_t{1} << 60)) return std::unexpected(fill_size_overflow(purpose));
  auto out = fill_try_pixels(static_cast<std::size_t>(n));
  if (!out) return std::unexpected(fill_memory_for(purpose, n * sizeof(Rgba)));
  surface.read_rgba_into(rect, *out);
  return std::move(*out);
}

}  // namespace brevanto::fill_cmds
