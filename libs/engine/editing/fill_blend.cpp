#include "engine/editing/fill_blend.hpp"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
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
  if (opaque_normal && options.opacity >= 1.0f && !(options.preserve_transparency && format.alpha))
    solid = surface.solid_tile(*job.pre);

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
