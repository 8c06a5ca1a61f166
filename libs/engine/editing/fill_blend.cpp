#include "engine/editing/fill_blend.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto::fill_cmds {

namespace {

std::string fill_memory_text(std::string_view what, const AllocationError& e) {
  return "not enough memory while " + std::string(what) + " (" + e.message() +
         "); the document was not changed";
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
  std::array<float, 4> fill;
  const Surface* mask;
  BlendOptions options;
  std::optional<std::vector<float>> pre;  // the fill's samples, for fully covered pixels
  bool keep_alpha;  // each pixel keeps its alpha (preserved transparency, or none)
};

// The blended colour of one pixel, straight RGBA, or nothing when it stays unchanged.
std::optional<std::array<float, 4>> blend_pixel(const FillJob& j, std::array<float, 4> d,
                                                std::int32_t x, std::int32_t y, float c) {
  BlendMode mode = j.options.mode;
  float sa = j.fill[3];
  if (mode == BlendMode::Dissolve) {
    if (dissolve_grain(x, y) >= c * sa) return std::nullopt;
    mode = BlendMode::Normal;
    c = 1.0f;
    sa = 1.0f;
  }
  const float da = d[3];
  const float ea = sa * c;
  std::array<float, 4> out{};
  if (j.options.replace && mode == BlendMode::Normal) {
    const float a = ea + (1.0f - c) * da;
    if (a > 0.0f) {
      for (int k = 0; k < 3; ++k) out[k] = (j.fill[k] * sa * c + d[k] * da * (1.0f - c)) / a;
      out[3] = a;
    }
  } else {
    if (ea <= 0.0f) return d;
    const blend::Rgb b = blend::blend_rgb_within(mode, {d[0], d[1], d[2]},
                                                 {j.fill[0], j.fill[1], j.fill[2]}, 1.0f);
    const float a = ea + (1.0f - ea) * da;
    if (a > 0.0f) {
      for (int k = 0; k < 3; ++k)
        out[k] = (j.fill[k] * ea * (1.0f - da) + d[k] * (1.0f - ea) * da + b[k] * ea * da) / a;
      out[3] = a;
    }
  }
  if (j.keep_alpha) out[3] = da;
  return out;
}

// Blends the part of one tile inside the rectangle into `tile`, which holds the finished
// tile afterwards, or the tile as it was when a buffer can't be allocated.
std::expected<void, AllocationError> blend_tile(const FillJob& j, TileCoord c, TileRef& tile,
                                                const TileRef& solid) {
  const Rect t = Rect::intersect(c.rect(), j.rect);
  if (t.is_empty()) return {};
  std::vector<float> cover;
  if (j.mask != nullptr) {
    auto m = j.mask->try_read_region(t);
    if (!m) return std::unexpected(m.error());
    cover = std::move(*m);
  }
  const std::size_t mch = j.mask != nullptr ? j.mask->channels() : 0;
  if (solid && t == c.rect()) {
    bool full = true;
    for (std::size_t i = 0; full && i < cover.size(); i += mch) full = cover[i] >= 1.0f;
    if (full) {
      tile = solid;
      return {};
    }
  }
  // A scratch surface around the one tile: writing it copies the tile only when someone
  // else still holds it.
  Surface scratch(j.format);
  scratch.default_ = j.default_bytes;
  scratch.put_tile(c, std::move(tile));
  auto give_back = [&](const AllocationError& e) -> std::expected<void, AllocationError> {
    tile = scratch.tiles.take(c);
    return std::unexpected(e);
  };
  auto px = scratch.try_read_region(t);
  if (!px) return give_back(px.error());
  const std::size_t ch = scratch.channels();
  // With preserved transparency the alpha sample keeps its value.
  const std::size_t copy_len = j.pre ? (j.keep_alpha && j.format.alpha ? ch - 1 : ch) : 0;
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
      if (auto out = blend_pixel(j, to_rgba(j.format, p), x, y, cov))
        from_rgba_into(j.format, *out, p);
    }
  }
  if (auto w = scratch.try_write_region(t, *px); !w) return give_back(w.error());
  tile = scratch.tiles.take(c);
  return {};
}

}  // namespace

std::expected<void, EngineError> blend_into(Surface& surface, const Rect& rect,
                                            const std::array<float, 4>& fill, const Surface* mask,
                                            const BlendOptions& options) {
  if (rect.is_empty()) return {};
  const PixelFormat format = surface.format;
  const bool keep_alpha = options.preserve_transparency || !format.alpha;
  FillJob job{rect, format, surface.default_, fill, mask, options, std::nullopt, keep_alpha};
  const bool opaque_normal = fill[3] >= 1.0f && options.mode == BlendMode::Normal;
  if (opaque_normal) job.pre = from_rgba(format, fill);
  TileRef solid;
  if (opaque_normal && options.opacity >= 1.0f && !(options.preserve_transparency && format.alpha))
    solid = surface.solid_tile(*job.pre);

  auto taken = surface.try_take_tiles(rect);
  if (!taken)
    return std::unexpected(EngineError::failed(fill_memory_text("preparing pixel tiles", taken.error())));
  std::vector<TilePair>& tiles = *taken;
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::optional<AllocationError> first_error;
  parallel::for_each_index(tiles.size(), 1, [&](std::size_t i) {
    if (stop.load(std::memory_order_relaxed)) return;
    if (auto done = blend_tile(job, tiles[i].first, tiles[i].second, solid); !done) {
      stop.store(true, std::memory_order_relaxed);
      std::lock_guard lock(mu);
      if (!first_error) first_error = done.error();
    }
  });
  surface.put_tiles(tiles);
  if (first_error)
    return std::unexpected(
        EngineError::failed(fill_memory_text("blending a pixel tile", *first_error)));
  return {};
}

}  // namespace brevanto::fill_cmds
