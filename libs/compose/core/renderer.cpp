#include "compose/core/renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "color/convert.hpp"
#include "compose/core/multichannel.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/scratch.hpp"
#include "compose/effects/effect_queries.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "geom/tile_driver.hpp"

namespace brevanto {

namespace {

// The thread-wide settings of a render: the document's CMYK space (or none), the Lab and
// HDR flags. They are installed on the calling thread around the work; the data-parallel
// loops carry them into every task and put each pool thread's own values back after, so
// tasks of different renders can share pool threads.
struct UnitSettings {
  std::shared_ptr<const CmykSpace> cmyk;
  bool lab = false;
  bool hdr = false;
};

// A render's settings for `doc`.
UnitSettings unit_settings_of(const Document& doc) {
  UnitSettings unit;
  unit.lab = doc.mode == ColorMode::Lab;
  unit.hdr = doc.depth == SampleType::F32;
  if (doc.mode == ColorMode::Cmyk) unit.cmyk = CmykSpace::for_profile(doc.icc_profile);
  return unit;
}

class [[nodiscard]] UnitScope {
 public:
  explicit UnitScope(const UnitSettings& s) : cmyk_(install_cmyk_space(s.cmyk)), flags_(s.lab, s.hdr) {}

 private:
  Restore cmyk_;
  psblend::ScopedFlags flags_;
};

// Depth of composite_stack_at calls on this thread: a guard behind the entry points'
// nesting check, so no path can recurse without bound.
thread_local std::size_t t_stack_depth = 0;

struct DepthGuard {
  DepthGuard() { ++t_stack_depth; }
  ~DepthGuard() { --t_stack_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// True when no layer of the list lies inside more than `limit` groups (counting from
// this list); stops descending at the limit.
bool nesting_within(LayerSpan layers, std::size_t limit) {
  for (const Layer& l : layers) {
    const auto* g = std::get_if<LayerContent::Group>(&l.content.value);
    if (g == nullptr || g->children.empty()) continue;
    if (limit == 0 || !nesting_within(g->children, limit - 1)) return false;
  }
  return true;
}

// Copies a tile into the output (the tile lies inside it).
void copy_into(Buffer& out, const Buffer& tile) {
  const std::size_t w = tile.width();
  if (w == 0) return;
  for (std::size_t row = 0; row < tile.height(); ++row) {
    const std::int32_t y = tile.rect.y0 + static_cast<std::int32_t>(row);
    std::memcpy(&out.at(tile.rect.x0, y), &tile.pixels[row * w], w * sizeof(Px));
  }
}

// Outputs at least this large are written with streaming stores (stream_into): far more
// than a processor's caches hold, so the output would leave the cache before anyone read it.
constexpr std::uint64_t kStreamOutputBytes = std::uint64_t{64} << 20;

// copy_into for the tiles of a large render's output, which nothing reads until the render
// returns: where the machine has them, the rows go out with streaming stores, which write
// memory without first reading each line of the output into the cache. The pixels copied
// are the same.
void stream_into(Buffer& out, const Buffer& tile) {
#if defined(__SSE2__)
  const std::size_t w = tile.width();
  if (w == 0) return;
  for (std::size_t row = 0; row < tile.height(); ++row) {
    const std::int32_t y = tile.rect.y0 + static_cast<std::int32_t>(row);
    float* dst = out.at(tile.rect.x0, y).data();
    const float* src = tile.pixels[row * w].data();
    if (reinterpret_cast<std::uintptr_t>(dst) % 16 != 0) {
      std::memcpy(dst, src, w * sizeof(Px));
      continue;
    }
    for (std::size_t x = 0; x < w; ++x) _mm_stream_ps(dst + 4 * x, _mm_loadu_ps(src + 4 * x));
  }
  // Streaming stores are ordered only by a fence: the tile is complete before the task
  // that wrote it ends.
  _mm_sfence();
#else
  copy_into(out, tile);
#endif
}

// Composites one tile into its own working buffer, whose pixels are not yet written,
// with the render's settings installed. Where the bottom layer's pass writes the whole
// tile (composite_bottom_unwritten), it clears each row as it goes and the layers above
// follow (with an 8- or 16-bit adjustment layer directly above it taken in the same pass,
// composite_bottom_adjusted_u8 and composite_bottom_adjusted_u16, or one clipped to it,
// composite_bottom_clipped_adjusted); otherwise the tile is
// cleared to transparent first (or holds the inks of a multichannel document) and the
// whole stack is composited.
void composite_tile(const Document& doc, Buffer& b, const Ctx& ctx) {
  const LayerSpan layers(doc.layers);
  if (doc.mode == ColorMode::Multichannel) {
    b.pixels = multichannel::inks(doc, b.rect).pixels;
  } else if (layers.size() >= 2 &&
             (composite_bottom_adjusted_u8(layers[0], layers[1], layers.subspan(2), b, ctx) ||
              composite_bottom_adjusted_u16(layers[0], layers[1], layers.subspan(2), b, ctx) ||
              composite_bottom_clipped_adjusted(layers[0], layers[1], layers.subspan(2), b, ctx))) {
    composite_stack_at(layers.subspan(2), b, ctx, /*top=*/true, /*isolated=*/false);
    return;
  } else if (!doc.layers.empty() &&
             composite_bottom_unwritten(doc.layers.front(),
                                        LayerSpan(doc.layers).subspan(1), b, ctx)) {
    composite_stack_at(LayerSpan(doc.layers).subspan(1), b, ctx, /*top=*/true,
                       /*isolated=*/false);
    return;
  } else {
    std::fill(b.pixels.begin(), b.pixels.end(), Px{0.0f, 0.0f, 0.0f, 0.0f});
  }
  composite_stack_at(doc.layers, b, ctx, /*top=*/true, /*isolated=*/false);
}

// Renders one tile and copies it into its place in the output (with streaming stores
// where `stream` says the output is large). Tiles are disjoint, so tasks may do this at
// the same time.
void render_tile_into(const Document& doc, const Rect& t, const Ctx& ctx, Buffer& out,
                      bool stream) {
  scratch::Lease tile(t, /*zero=*/false);
  composite_tile(doc, tile.buffer, ctx);
  if (stream)
    stream_into(out, tile.buffer);
  else
    copy_into(out, tile.buffer);
}

// Every channel of every pixel, alpha included, to the nearest of s levels:
// floor(v * s + 0.5) / s. Where v * s + 0.5 lies in 0..2^23 the floor is the integer
// truncation, and for s = 255 the quotient k / 255 is read from a table of the same
// quotients; NaN and values outside that range take std::floor.
void quantise(Buffer& b, float s) {
  static const std::array<float, 257> k_over_255 = [] {
    std::array<float, 257> a{};
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = static_cast<float>(k) / 255.0f;
    return a;
  }();
  constexpr float kExact = 8388608.0f;  // 2^23: every float from here up is an integer
  if (s == 255.0f) {
    for (Px& p : b.pixels)
      for (float& v : p) {
        const float t = v * 255.0f + 0.5f;
        if (t >= 0.0f && t < 257.0f)
          v = k_over_255[static_cast<std::size_t>(t)];
        else
          v = std::floor(t) / 255.0f;
      }
    return;
  }
  for (Px& p : b.pixels)
    for (float& v : p) {
      const float t = v * s + 0.5f;
      v = (t >= 0.0f && t < kExact ? static_cast<float>(static_cast<std::int32_t>(t)) : std::floor(t)) / s;
    }
}

RenderError too_deep() { return RenderError{RenderError::Kind::TooDeep, 0}; }

RenderError from_allocation(const AllocationError& e) {
  if (e.kind == AllocationError::Kind::OutOfMemory)
    return RenderError{RenderError::Kind::OutOfMemory, e.bytes};
  return RenderError{RenderError::Kind::TooLarge, 0};
}

std::uint64_t buffer_bytes(const Rect& r) {
  return static_cast<std::uint64_t>(r.width()) * static_cast<std::uint64_t>(r.height()) * sizeof(Px);
}

}  // namespace

std::string RenderError::message() const {
  switch (kind) {
    case Kind::TooDeep:
      return "layer groups are nested more than " + std::to_string(kMaxGroupDepth) + " deep";
    case Kind::TooLarge:
      return kSizeOverflowed;
    case Kind::OutOfMemory:
      return "not enough memory to render (" + std::to_string(bytes) + " bytes)";
  }
  return kSizeOverflowed;
}

std::unique_ptr<Ctx> render_context_for(std::shared_ptr<const Document> doc) {
  auto patterns = std::make_shared<const PreparedPatterns>(
      PreparedPatterns{doc->patterns, kPatternBudget, storage_mode(doc->mode)});
  return Ctx::for_doc(std::move(doc), std::move(patterns));
}

RenderResult render_tiled(std::shared_ptr<const Document> doc, const Rect& region,
                          std::int32_t tile_size) {
  const Document& d = *doc;
  const auto ctx = render_context_for(std::move(doc));
  return render_tiled_with(d, region, tile_size, *ctx);
}

RenderResult flatten(std::shared_ptr<const Document> doc) {
  const Rect canvas{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(doc->width, 2147483647u)),
                    static_cast<std::int32_t>(std::min<std::uint32_t>(doc->height, 2147483647u))};
  return render_tiled(std::move(doc), canvas, 256);
}

RenderResult render_tiled_with(const Document& doc, const Rect& region, std::int32_t tile_size,
                               const Ctx& ctx) {
  const std::int32_t t = tile_size < 2 ? 1 : tile_size;
  const UnitSettings unit = unit_settings_of(doc);

  if (doc.max_group_depth() > kMaxGroupDepth) return std::unexpected(too_deep());
  if (region.is_empty()) {
    Buffer empty;
    empty.rect = region;
    return empty;
  }
  ctx.enter_region(region);
  // Check the output's size before any work.
  if (const auto probe = checked_mul(static_cast<std::size_t>(region.width()) *
                                         static_cast<std::size_t>(region.height()),
                                     sizeof(Px));
      !probe)
    return std::unexpected(RenderError{RenderError::Kind::TooLarge, 0});

  try {
    const std::int64_t W = region.width();
    const std::int64_t H = region.height();
    if (W <= t && H <= t) {
      auto one = Buffer::try_unwritten(region);
      if (!one) return std::unexpected(from_allocation(one.error()));
      const UnitScope scope(unit);
      composite_tile(doc, *one, ctx);
      return std::move(*one);
    }

    // Effect maps of every layer with effects, computed once before the tiles need them.
    {
      const std::vector<std::shared_ptr<const Layer>> layers = effect_layers_in(doc, region);
      const UnitScope scope(unit);
      parallel::for_each_index(layers.size(), 1,
                               [&](std::size_t i) { prepare_effects(*layers[i], region, ctx); });
    }

    // The tiles cover the region, so every pixel of the output is written by its tile's
    // task: the output is not zero-filled first.
    auto out = Buffer::try_unwritten(region);
    if (!out) return std::unexpected(from_allocation(out.error()));
    Buffer& result = *out;

    // The region's t x t tiles from its corner, on the pool; every task writes only its
    // own tile of the output.
    const UnitScope scope(unit);
    for_each_tile(region.grid(t),
                  [&, stream = buffer_bytes(region) >= kStreamOutputBytes](const Rect& tile) {
                    render_tile_into(doc, tile, ctx, result, stream);
                  });
    return std::move(result);
  } catch (const std::bad_alloc&) {
    return std::unexpected(RenderError{RenderError::Kind::OutOfMemory, buffer_bytes(region)});
  } catch (const std::length_error&) {
    return std::unexpected(RenderError{RenderError::Kind::TooLarge, 0});
  }
}

std::expected<void, RenderError> render_tiles_with(const Document& doc, const Rect& region,
                                                   std::int32_t tile_size, const Ctx& ctx,
                                                   parallel::FunctionRef<void(const Buffer&)> use) {
  // The steps of render_tiled_with, without its output.
  const std::int32_t t = tile_size < 2 ? 1 : tile_size;
  const UnitSettings unit = unit_settings_of(doc);

  if (doc.max_group_depth() > kMaxGroupDepth) return std::unexpected(too_deep());
  if (region.is_empty()) return {};
  ctx.enter_region(region);
  try {
    if (region.width() > t || region.height() > t) {
      const std::vector<std::shared_ptr<const Layer>> layers = effect_layers_in(doc, region);
      const UnitScope scope(unit);
      parallel::for_each_index(layers.size(), 1,
                               [&](std::size_t i) { prepare_effects(*layers[i], region, ctx); });
    }
    const UnitScope scope(unit);
    for_each_tile(region.grid(t), [&](const Rect& tile) {
      scratch::Lease own(tile, /*zero=*/false);
      composite_tile(doc, own.buffer, ctx);
      use(own.buffer);
    });
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(RenderError{RenderError::Kind::OutOfMemory,
                                       std::uint64_t(t) * std::uint64_t(t) * sizeof(Px)});
  } catch (const std::length_error&) {
    return std::unexpected(RenderError{RenderError::Kind::TooLarge, 0});
  }
}

RenderResult render_layer(const Layer& layer, const Rect& region) {
  if (!nesting_within(LayerSpan(&layer, 1), kMaxGroupDepth))
    return std::unexpected(too_deep());
  auto buf = Buffer::try_transparent(region);
  if (!buf) return std::unexpected(from_allocation(buf.error()));
  try {
    const auto ctx = Ctx::single_layer(region);
    composite_stack_at(LayerSpan(&layer, 1), *buf, *ctx, /*top=*/true,
                       /*isolated=*/false);
  } catch (const std::bad_alloc&) {
    return std::unexpected(RenderError{RenderError::Kind::OutOfMemory, buffer_bytes(region)});
  }
  return std::move(*buf);
}

void composite_stack_at(LayerSpan layers, Buffer& buf, const Ctx& ctx, bool top,
                        bool isolated) {
  // The entry points refuse deeper trees; this only keeps a direct caller from
  // recursing without bound.
  if (t_stack_depth > kMaxGroupDepth + 1) return;
  const DepthGuard guard;

  std::optional<Buffer> snapshot;
  if (!top && std::any_of(layers.begin(), layers.end(), [](const Layer& l) {
        return l.visible && !l.clipped && l.advanced.knockout == advanced::Knockout::shallow;
      }))
    snapshot = buf;

  const std::size_t n = layers.size();
  std::size_t i = 0;
  while (i < n) {
    const Layer& base = layers[i];
    std::size_t end = i + 1;
    if (!base.clipped)
      while (end < n && layers[end].clipped) ++end;
    if (base.visible) {
      std::optional<Buffer> own_target;
      const Buffer* target = nullptr;
      const auto ko = base.advanced.knockout;
      if (ko == advanced::Knockout::shallow && snapshot) {
        target = &*snapshot;
      } else if (ko != advanced::Knockout::none) {
        own_target = isolated ? Buffer(buf.rect) : deep_target(ctx, buf.rect);
        target = &*own_target;
      }
      const LayerSpan clipped = layers.subspan(i + 1, end - i - 1);
      if (adjustment_layer_u8(base, clipped, buf, ctx, target)) {
        // Quantised already, in the same pass.
      } else {
        composite_layer(base, clipped, buf, ctx, target, top, isolated);
        if (base.content.kind() == LayerContent::Kind::Adjustment) {
          if (ctx.depth == SampleType::U8)
            quantise(buf, 255.0f);
          else if (ctx.depth == SampleType::U16)
            quantise(buf, 32768.0f);
        }
      }
    }
    i = end;
  }
}

void composite_artboard(const Layer& group, const comps::Artboard& artboard,
                        LayerSpan clipped, Buffer& buf, const Ctx& ctx,
                        bool isolated) {
  const Rect clip = Rect::intersect(artboard.rect, buf.rect);
  if (clip.is_empty()) return;
  Buffer s(clip);
  const std::size_t w = s.width();
  for (std::size_t row = 0; row < s.height(); ++row) {
    const std::int32_t y = clip.y0 + static_cast<std::int32_t>(row);
    std::memcpy(&s.pixels[row * w], &buf.at(clip.x0, y), w * sizeof(Px));
  }
  std::optional<Px> background;
  const auto& bg = artboard.background.value;
  if (std::holds_alternative<comps::ArtboardBackground::White>(bg)) {
    background = Px{1.0f, 1.0f, 1.0f, 1.0f};
  } else if (std::holds_alternative<comps::ArtboardBackground::Black>(bg)) {
    background = Px{0.0f, 0.0f, 0.0f, 1.0f};
  } else if (const auto* c = std::get_if<Color>(&bg)) {
    if (c->alpha > 0.0f) {
      const auto rgb = c->to_rgb();
      background = Px{rgb[0], rgb[1], rgb[2], c->alpha};
    }
  }
  if (background)
    for (Px& p : s.pixels) p = psblend::composite(BlendMode::Normal, p, *background, 1.0f);
  composite_layer_plain(group, clipped, s, ctx, isolated);
  copy_into(buf, s);
}

}  // namespace brevanto
