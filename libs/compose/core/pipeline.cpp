#include "compose/core/pipeline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/cpu_clones.hpp"
#include "color/pixel.hpp"
#include "compose/adjust/adjust.hpp"
#include "compose/content/shape_split.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/layer_content.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/core/scratch.hpp"
#include "compose/effects/effect_compositing.hpp"
#include "compose/masks/advanced.hpp"
#include "compose/masks/blend_if.hpp"
#include "compose/masks/mask.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {

namespace {

using psblend::clamp01;

bool any_visible(LayerSpan layers) {
  return std::any_of(layers.begin(), layers.end(), [](const Layer& l) { return l.visible; });
}

bool is_adjustment(const Layer& l) { return l.content.kind() == LayerContent::Kind::Adjustment; }

const comps::Artboard* artboard_of(const Layer& l) {
  if (const auto* g = std::get_if<LayerContent::Group>(&l.content.value))
    return g->artboard ? &*g->artboard : nullptr;
  return nullptr;
}

std::size_t common_length(const Buffer& a, const Buffer& b) {
  return std::min(a.pixels.size(), b.pixels.size());
}

bool blend_if_on(const Layer& layer, ColorMode mode) { return blend_if_active(layer, mode); }

// The layer's content step: an artboard group through its artboard, any other layer
// through composite_layer_plain.
void composite_content(const Layer& layer, LayerSpan clipped, Buffer& buf,
                       const Ctx& ctx, bool isolated) {
  if (const comps::Artboard* a = artboard_of(layer))
    composite_artboard(layer, *a, clipped, buf, ctx, isolated);
  else
    composite_layer_plain(layer, clipped, buf, ctx, isolated);
}

// Algorithm step 6: channel restriction, then blend-if.
void restrict_channels(const Layer& layer, const std::optional<std::array<float, 3>>& w,
                       bool blend_if, const Buffer& before, Buffer& buf, const Ctx& ctx) {
  if (w) {
    const std::size_t n = common_length(before, buf);
    for (std::size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c)
        buf.pixels[i][c] = before.pixels[i][c] + (*w)[c] * (buf.pixels[i][c] - before.pixels[i][c]);
  }
  if (blend_if) apply_blend_if(layer, before, buf, ctx);
}

// The gamma a layer blends with: the text gamma for text layers, 1 for the others.
float layer_gamma(const Layer& layer) {
  return layer.content.kind() == LayerContent::Kind::Text ? psblend::text_gamma() : 1.0f;
}

void adjust_copy(const Layer& layer, Buffer& adjusted, const Ctx& ctx) {
  adjust::apply_to_buffer(layer.content.get<LayerContent::Adjustment>(), adjusted, ctx.gamma,
                          ctx.depth);
}

// A copy of `buf` in a buffer from the thread's free list: the adjusted copy of every
// region would otherwise be a fresh allocation, and its pages faulted in anew.
void copy_into(const Buffer& buf, scratch::Lease& copy) {
  copy.buffer.pixels.resize(buf.pixels.size());
  std::copy(buf.pixels.begin(), buf.pixels.end(), copy.buffer.pixels.begin());
}

// Separate clipping (blendClipped off): the base alone, then each visible clipped layer
// straight into the backdrop, limited to the base's coverage.
void composite_separately(const Layer& layer, LayerSpan clipped, Buffer& buf,
                          const Ctx& ctx, const Buffer* target, bool top, bool isolated) {
  std::optional<Buffer> shallow;
  if (std::any_of(clipped.begin(), clipped.end(), [](const Layer& l) {
        return l.visible && l.advanced.knockout == advanced::Knockout::shallow;
      }))
    shallow = buf;
  composite_layer(layer, {}, buf, ctx, target, top, isolated);

  const float o = blend_params(layer, StrengthRange::Clamped).opacity;
  const std::size_t n = buf.pixels.size();
  std::vector<float> coverage(n, o);
  if (const auto content = render_content(layer, buf.rect, ctx)) {
    const std::size_t m = std::min(n, content->pixels.size());
    for (std::size_t i = 0; i < m; ++i) coverage[i] = content->pixels[i][3] * o;
  } else if (const auto mv = mask_vals(layer, buf.rect, ctx)) {
    const std::size_t m = std::min(n, mv->size());
    for (std::size_t i = 0; i < m; ++i) coverage[i] = (*mv)[i] * o;
  }

  for (const Layer& k : clipped) {
    if (!k.visible) continue;
    Buffer below = buf;
    std::optional<Buffer> own_target;
    const Buffer* t = nullptr;
    const auto ko = k.advanced.knockout;
    if (ko == advanced::Knockout::shallow && shallow) {
      t = &*shallow;
    } else if (ko != advanced::Knockout::none) {
      own_target = isolated ? Buffer(buf.rect) : deep_target(ctx, buf.rect);
      t = &*own_target;
    }
    composite_layer(k, {}, buf, ctx, t, top, isolated);
    const std::size_t m = std::min({buf.pixels.size(), below.pixels.size(), coverage.size()});
    for (std::size_t i = 0; i < m; ++i)
      if (coverage[i] < 1.0f)
        buf.pixels[i] = premul_mix_clamped(below.pixels[i], buf.pixels[i], std::fmax(coverage[i], 0.0f));
  }
}

void pass_through(const Layer& layer, LayerSpan clipped, Buffer& buf,
                  const Ctx& ctx, bool isolated, float of) {
  const bool needs_mix = of < 1.0f || layer.mask.has_value() || layer.vector_mask.has_value();
  const bool has_clips = any_visible(clipped);
  std::optional<Buffer> before;
  if (needs_mix || has_clips) before = buf;
  const auto& g = std::get<LayerContent::Group>(layer.content.value);
  composite_stack_at(g.children, buf, ctx, /*top=*/false, isolated);

  if (needs_mix) {
    const auto m = mask_vals(layer, buf.rect, ctx);
    const std::size_t n = common_length(*before, buf);
    for (std::size_t i = 0; i < n; ++i) {
      const float k = m ? (i < m->size() ? of * (*m)[i] : of) : of;
      const Px& b = before->pixels[i];
      Px& p = buf.pixels[i];
      const float wa = b[3] * (1.0f - k);
      const float wb = p[3] * k;
      const float a = wa + wb;
      if (!(a > 0.0f)) {
        p = {0.0f, 0.0f, 0.0f, 0.0f};
        continue;
      }
      p = {(b[0] * wa + p[0] * wb) / a, (b[1] * wa + p[1] * wb) / a, (b[2] * wa + p[2] * wb) / a, a};
    }
  }
  if (has_clips) {
    auto content = render_content(layer, buf.rect, ctx);
    if (!content) return;
    Buffer clipped_content = *content;
    composite_clipped(clipped, clipped_content, ctx);
    Buffer without = *before;
    Buffer& with = *before;  // before is not needed any more
    {
      const std::size_t n = common_length(without, *content);
      for (std::size_t i = 0; i < n; ++i)
        if (content->pixels[i][3] > 0.0f)
          without.pixels[i] = psblend::composite(BlendMode::Normal, without.pixels[i], content->pixels[i], of);
    }
    {
      const std::size_t n = common_length(with, clipped_content);
      for (std::size_t i = 0; i < n; ++i)
        if (clipped_content.pixels[i][3] > 0.0f)
          with.pixels[i] = psblend::composite(BlendMode::Normal, with.pixels[i], clipped_content.pixels[i], of);
    }
    const std::size_t n = std::min({buf.pixels.size(), with.pixels.size(), without.pixels.size()});
    for (std::size_t i = 0; i < n; ++i) {
      Px& p = buf.pixels[i];
      const Px& w = with.pixels[i];
      const Px& o = without.pixels[i];
      const float a = clamp01(p[3] + w[3] - o[3]);
      if (!(a > 0.0f)) {
        p = {0.0f, 0.0f, 0.0f, 0.0f};
        continue;
      }
      Px out;
      for (int c = 0; c < 3; ++c) out[c] = clamp01((p[c] * p[3] + w[c] * w[3] - o[c] * o[3]) / a);
      out[3] = a;
      p = out;
    }
  }
}

void adjustment_layer(const Layer& layer, const LayerBlend& lb, LayerSpan clipped,
                      Buffer& buf, const Ctx& ctx) {
  const float of = lb.of;
  scratch::Lease lease(buf.rect, false);
  copy_into(buf, lease);
  Buffer& adjusted = lease.buffer;
  adjust_copy(layer, adjusted, ctx);
  composite_clipped(clipped, adjusted, ctx);
  const auto m = mask_vals(layer, buf.rect, ctx);
  if (!m && of <= 0.0f) return;
  // Normal's blend is the adjusted colour itself, in every range: no call per pixel.
  const bool normal = lb.mode == BlendMode::Normal;
  const std::size_t n = common_length(buf, adjusted);
  for (std::size_t i = 0; i < n; ++i) {
    const float k = m ? (i < m->size() ? of * (*m)[i] : of) : of;
    if (!(k > 0.0f)) continue;
    Px& p = buf.pixels[i];
    const Px& a = adjusted.pixels[i];
    const psblend::Rgb bl = normal ? psblend::Rgb{a[0], a[1], a[2]}
                                    : psblend::blend_rgb(lb.mode, {p[0], p[1], p[2]}, {a[0], a[1], a[2]});
    for (int c = 0; c < 3; ++c) p[c] = p[c] + (bl[c] - p[c]) * k;
  }
}

// floor(v * 255 + 0.5) / 255, as the renderer quantises 8-bit documents after an
// adjustment layer: the quotient read from a table where the floor is the truncation.
// The quotients k / 255 for k = 0..256 (at namespace scope: no guard on every read).
const std::array<float, 257> kOver255 = [] {
  std::array<float, 257> q{};
  for (std::size_t k = 0; k < q.size(); ++k) q[k] = static_cast<float>(k) / 255.0f;
  return q;
}();

float quantise_255(float v) {
  const float t = v * 255.0f + 0.5f;
  if (t >= 0.0f && t < 257.0f) return kOver255[static_cast<std::size_t>(t)];
  return std::floor(t) / 255.0f;
}

// The 8-bit code k whose value k / 255 v is exactly, or -1.
int exact_code(float v) {
  const float x = v * 255.0f + 0.5f;
  if (!(x >= 0.0f && x < 256.0f)) return -1;
  const auto k = static_cast<int>(x);
  return kOver255[static_cast<std::size_t>(k)] == v ? k : -1;
}

// Channel ch's adjusted value, as apply_depth's table route gives it for a visible pixel.
float table_value(const adjust::RgbCodeTables& t, int ch, float v) {
  if (t.pass[ch]) return v;
  const int k = exact_code(v);
  return k >= 0 ? t.code[ch][static_cast<std::size_t>(k)] : adjust::rgb_tone_value(t.table[ch], v);
}

// One colour channel through the route's first steps: the adjusted copy (of visible
// pixels only) mixed in by k where k is above zero.
float adjust_mix(const adjust::RgbCodeTables& t, int ch, float v, bool visible, float k) {
  if (k > 0.0f) {
    const float a = visible ? table_value(t, ch, v) : v;
    v = v + (a - v) * k;
  }
  return v;
}

// A pixel's colour channels through adjust_mix, then every channel through `quantise`.
template <float (*Quantise)(float)>
void adjust_mix_quantise_px(const adjust::RgbCodeTables& t, Px& p, float k) {
  const bool visible = !(p[3] <= 0.0f);
  for (int c = 0; c < 3; ++c) p[c] = Quantise(adjust_mix(t, c, p[c], visible, k));
  p[3] = Quantise(p[3]);
}

// The route's steps, then the 8-bit quantisation.
float adjust_mix_quantise(const adjust::RgbCodeTables& t, int ch, float v, bool visible, float k) {
  return quantise_255(adjust_mix(t, ch, v, visible, k));
}

void adjust_mix_quantise(const adjust::RgbCodeTables& t, Px& p, float k) {
  adjust_mix_quantise_px<quantise_255>(t, p, k);
}

// floor(v * 32768 + 0.5) / 32768, as the renderer quantises 16-bit documents after an
// adjustment layer: the integer truncation where v * 32768 + 0.5 lies in 0..2^23, else
// the floor.
float quantise_32768(float v) {
  const float t = v * 32768.0f + 0.5f;
  return (t >= 0.0f && t < 8388608.0f ? static_cast<float>(static_cast<std::int32_t>(t)) : std::floor(t)) /
         32768.0f;
}

// adjust_mix_quantise for 16-bit documents: the same steps, then their quantisation.
float adjust_mix_quantise_16(const adjust::RgbCodeTables& t, int ch, float v, bool visible, float k) {
  return quantise_32768(adjust_mix(t, ch, v, visible, k));
}

void adjust_mix_quantise_16(const adjust::RgbCodeTables& t, Px& p, float k) {
  adjust_mix_quantise_px<quantise_32768>(t, p, k);
}

// Composites the stored rows of an 8-bit RGBA surface over buf straight from its tiles'
// bytes, each row decoded inside the blend (composite_span_rgba8 gives the bits of
// composite_span over the surface's float pixels). Rows of tiles that are not stored
// are the default pixel, converted once.
//
// With `clear_rows`, buf's pixels are not yet written: each row is cleared to transparent
// just before it is composited, while it is in cache, which gives the bits of compositing
// over a buffer cleared beforehand.
//
// A source pixel whose alpha is zero leaves its backdrop pixel as it is, whatever the mode
// (composite_span skips it, pixel by pixel). So when the surface's default pixel has a
// zero alpha, a tile that is not stored adds nothing, and of a stored tile whose block
// carries a note of its extent against the default only that extent can: the rows and
// columns outside it are not read (a small layer in its 256 x 256 tile composites its own
// pixels, not the whole tile's).
void composite_rgba8_tiles(const Surface& surface, Buffer& buf, BlendMode mode, float opacity,
                           bool clear_rows) {
  const Rect& r = buf.rect;
  const bool clear_default = surface.default_.size() == 4 && surface.default_[3] == 0;
  std::optional<std::array<Px, kTileSize>> blank;
  for (TileCoord t : r.tiles()) {
    const Rect tr = t.rect();
    const Rect s = Rect::intersect(tr, r);
    const TileRef* tile = surface.tiles.find(t);
    // The part of s whose source pixels can be covered.
    Rect live = s;
    if (clear_default) {
      if (tile == nullptr) {
        live = Rect{s.x0, s.y0, s.x0, s.y0};
      } else if (const std::optional<TileExtent> e = tile->noted_extent(surface.default_)) {
        // In 64 bits: the plane's last tile ends one pixel short of a whole one.
        const auto clamp_x = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, s.x0, s.x1)); };
        const auto clamp_y = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, s.y0, s.y1)); };
        live = Rect{clamp_x(std::int64_t{tr.x0} + e->x0), clamp_y(std::int64_t{tr.y0} + e->y0),
                    clamp_x(std::int64_t{tr.x0} + e->x1), clamp_y(std::int64_t{tr.y0} + e->y1)};
      }
    }
    const bool any = live.x1 > live.x0 && live.y1 > live.y0;
    if (clear_rows)
      for (std::int32_t y = s.y0; y < s.y1; ++y) {
        const std::span<Px> row(&buf.at(s.x0, y), static_cast<std::size_t>(std::int64_t{s.x1} - s.x0));
        std::fill(row.begin(), row.end(), Px{0.0f, 0.0f, 0.0f, 0.0f});
      }
    if (!any) continue;
    const auto n = static_cast<std::size_t>(std::int64_t{live.x1} - live.x0);
    if (tile == nullptr && !blank) {
      blank.emplace();
      blank->fill(surface.rgba(s.x0, s.y0));
    }
    for (std::int32_t y = live.y0; y < live.y1; ++y) {
      const std::span<Px> dst(&buf.at(live.x0, y), n);
      if (tile == nullptr) {
        psblend::composite_span(mode, dst, std::span<const Px>(blank->data(), n), opacity);
        continue;
      }
      // Tile bytes run row by row, 4 bytes a pixel.
      const std::size_t at = (static_cast<std::size_t>(std::int64_t{y} - tr.y0) * kTileSize +
                              static_cast<std::size_t>(std::int64_t{live.x0} - tr.x0)) * 4;
      psblend::composite_span_rgba8(mode, dst, tile->data().subspan(at, 4 * n), opacity);
    }
  }
}

// Composites the pixels of `surface` over buf with the mode and opacity, reading them in
// slabs of rows of at most kSlabPixels pixels; 8-bit RGBA surfaces without a separate
// conversion (composite_rgba8_tiles). With `clear_rows`, buf is not yet written and each
// slab of it is cleared to transparent just before it is composited.
void composite_raster_slabs(const Surface& surface, Buffer& buf, BlendMode mode, float opacity,
                            bool clear_rows = false) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  if (surface.format == rgba8) {
    composite_rgba8_tiles(surface, buf, mode, opacity, clear_rows);
    return;
  }
  constexpr std::size_t kSlabPixels = 4096;
  const std::size_t w = buf.width();
  if (w == 0 || buf.height() == 0) return;
  const auto rows = static_cast<std::int32_t>(std::clamp<std::size_t>(kSlabPixels / w, 1, buf.height()));
  scratch::Lease slab(Rect{0, 0, static_cast<std::int32_t>(w), rows}, /*zero=*/false);
  for (std::int32_t y = buf.rect.y0; y < buf.rect.y1;) {
    const std::int32_t y1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{y} + rows, buf.rect.y1));
    const std::size_t n = w * static_cast<std::size_t>(y1 - y);
    const std::span<Px> pixels(slab.buffer.pixels.data(), n);
    surface.read_rgba_into(Rect{buf.rect.x0, y, buf.rect.x1, y1}, pixels);
    const std::span<Px> dst(&buf.at(buf.rect.x0, y), n);
    if (clear_rows) std::fill(dst.begin(), dst.end(), Px{0.0f, 0.0f, 0.0f, 0.0f});
    psblend::composite_span(mode, dst, pixels, opacity);
    y = y1;
  }
}

// A layer whose pixels are one surface (a raster layer, the cached render of a shape or
// smart object) with nothing between them and the blend (no mask, no clipped layers,
// neither the fill rule of the special modes nor Dissolve nor a blending gamma) is read
// and composited a slab of rows at a time, each slab blended while it is still in cache
// instead of converting the whole rectangle first. Pixels convert and composite one by
// one either way, so the result is the same. Returns the layer's pixels when it takes
// that way, else null.
const Surface* slab_raster(const Layer& layer, const LayerBlend& lb, LayerSpan clipped,
                           const Rect& rect, const Ctx& ctx) {
  const Surface* raster = content_surface(layer);
  if (raster != nullptr && clipped.empty() && !lb.fill_special && lb.mode != BlendMode::Dissolve &&
      layer_gamma(layer) == 1.0f && !layer.mask && !layer.vector_mask && !mask_vals(layer, rect, ctx))
    return raster;
  return nullptr;
}

void plain_layer(const Layer& layer, const LayerBlend& lb, LayerSpan clipped,
                 Buffer& buf, const Ctx& ctx) {
  if (any_visible(clipped)) {
    if (auto parts = split_parts(layer, buf.rect, ctx)) {
      Buffer& fill = parts->fill;
      composite_clipped(clipped, fill, ctx);
      const std::size_t n = common_length(fill, parts->stroke);
      for (std::size_t i = 0; i < n; ++i) {
        Px p = psblend::composite(BlendMode::Normal, fill.pixels[i], parts->stroke.pixels[i], 1.0f);
        if (parts->mask && i < parts->mask->size()) p[3] = p[3] * (*parts->mask)[i];
        fill.pixels[i] = p;
      }
      blend_into_fill(buf, fill, lb, 1.0f);
      return;
    }
  }
  if (const Surface* raster = slab_raster(layer, lb, clipped, buf.rect, ctx)) {
    composite_raster_slabs(*raster, buf, lb.mode, lb.of);
    return;
  }
  scratch::Lease content(buf.rect, /*zero=*/false);
  if (!render_content_into(layer, buf.rect, ctx, content.buffer)) return;
  composite_clipped(clipped, content.buffer, ctx);
  blend_into_fill(buf, content.buffer, lb, layer_gamma(layer));
}

}  // namespace

namespace {

using MixLanes = float __attribute__((vector_size(16)));
using MixPair = float __attribute__((vector_size(32)));
using MixPairMask = std::int32_t __attribute__((vector_size(32)));

BREVANTO_CPU_CLONES void premul_mix_run(Px* a, const Px* b, std::size_t n, float k) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    MixPair x, y;
    std::memcpy(&x, &a[i], sizeof x);
    std::memcpy(&y, &b[i], sizeof y);
    const MixPair xa = __builtin_shufflevector(x, x, 3, 3, 3, 3, 7, 7, 7, 7);
    const MixPair ya = __builtin_shufflevector(y, y, 3, 3, 3, 3, 7, 7, 7, 7);
    const MixPair al = xa + k * (ya - xa);
    const MixPair px = x * xa;
    const MixPair c = (px + k * (y * ya - px)) / al;
    constexpr MixPairMask kAlpha{0, 0, 0, -1, 0, 0, 0, -1};
    const MixPair r = al > 0.0f ? (kAlpha ? al : c) : MixPair{};
    std::memcpy(&a[i], &r, sizeof r);
  }
  for (; i < n; ++i) a[i] = premul_mix(a[i], b[i], k);
}

}  // namespace

void premul_mix_row(std::span<Px> a, std::span<const Px> b, float k) {
  premul_mix_run(a.data(), b.data(), std::min(a.size(), b.size()), k);
}

Px premul_mix_clamped(const Px& a, const Px& b, float k) {
  Px p = premul_mix(a, b, k);
  for (int c = 0; c < 3; ++c) p[c] = clamp01(p[c]);
  p[3] = std::fmin(p[3], 1.0f);
  return p;
}

void knockout_give_back(Buffer& buf, const Buffer& before, const Buffer& knocked,
                        std::span<const float> shape, float opacity) {
  const float d = 1.0f - clamp01(opacity);
  const std::size_t n = std::min({buf.pixels.size(), before.pixels.size(),
                                  knocked.pixels.size(), shape.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (!(shape[i] > 0.0f)) continue;
    Px& p = buf.pixels[i];
    const Px& b = before.pixels[i];
    const Px& k = knocked.pixels[i];
    const float a = clamp01(p[3] + d * (b[3] - k[3]));
    if (!(a > 0.0f)) {
      p = {0.0f, 0.0f, 0.0f, 0.0f};
      continue;
    }
    Px out;
    for (int c = 0; c < 3; ++c)
      out[c] = clamp01((p[c] * p[3] + d * (b[c] * b[3] - k[c] * k[3])) / a);
    out[3] = a;
    p = out;
  }
}

float dissolve_noise(std::int32_t x, std::int32_t y) {
  std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^
                    (static_cast<std::uint32_t>(y) * 0xD8163841u) ^ 0x9E3779B9u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

Buffer deep_target(const Ctx& ctx, const Rect& rect) { return advanced::deep_target(ctx, rect); }

std::optional<std::vector<float>> mask_vals(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  return masks::mask_vals(layer, rect, ctx);
}

std::optional<std::array<float, 3>> channel_weights(const Layer& layer, ColorMode mode) {
  const std::uint32_t ex = layer.excluded_channels;
  if (ex == 0) return std::nullopt;
  switch (mode) {
    case ColorMode::Grayscale:
    case ColorMode::Duotone: {
      if ((ex & 1u) == 0) return std::nullopt;
      return std::array<float, 3>{0.0f, 0.0f, 0.0f};
    }
    case ColorMode::Rgb: {
      const std::array<float, 3> w{(ex & 1u) ? 0.0f : 1.0f, (ex & 2u) ? 0.0f : 1.0f,
                                   (ex & 4u) ? 0.0f : 1.0f};
      if (w[0] == 1.0f && w[1] == 1.0f && w[2] == 1.0f) return std::nullopt;
      return w;
    }
    default:
      return std::nullopt;
  }
}

namespace {

using CodeTable = std::array<std::array<float, 256>, 3>;

// The pixels of an 8-bit document through the code tables of adjustment_layer_u8: `shown`
// for pixels with alpha, `hidden` for the rest, and the general mix and quantisation for
// values that are not codes. Compiled for AVX2 machines and for the rest: the same
// operations in the same order either way, so the same bits.
BREVANTO_CPU_CLONES void map_codes(std::span<Px> pixels, const CodeTable& shown, const CodeTable& hidden,
                                   const adjust::RgbCodeTables& tables, float of) {
  for (Px& p : pixels) {
#if defined(__SSE2__)
    // The four channels' code tests at once: v * 255 + 0.5 in 0..256, truncated to k, and
    // k / 255 (correctly rounded, as the scalar division) equal to v.
    const __m128 v = _mm_loadu_ps(p.data());
    const __m128 x = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
    const __m128 in = _mm_and_ps(_mm_cmpge_ps(x, _mm_setzero_ps()), _mm_cmplt_ps(x, _mm_set1_ps(256.0f)));
    const __m128i ki = _mm_cvttps_epi32(_mm_and_ps(x, in));
    const __m128 back = _mm_div_ps(_mm_cvtepi32_ps(ki), _mm_set1_ps(255.0f));
    if (_mm_movemask_ps(_mm_and_ps(in, _mm_cmpeq_ps(back, v))) != 0xF) {
      adjust_mix_quantise(tables, p, of);
      continue;
    }
    alignas(16) std::int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), ki);
    const int k0 = k[0], k1 = k[1], k2 = k[2], a = k[3];
#else
    const int a = exact_code(p[3]);
    const int k0 = exact_code(p[0]), k1 = exact_code(p[1]), k2 = exact_code(p[2]);
    if ((a | k0 | k1 | k2) < 0) {
      adjust_mix_quantise(tables, p, of);
      continue;
    }
#endif
    const auto& t = a > 0 ? shown : hidden;
    p[0] = t[0][static_cast<std::size_t>(k0)];
    p[1] = t[1][static_cast<std::size_t>(k1)];
    p[2] = t[2][static_cast<std::size_t>(k2)];
    p[3] = kOver255[static_cast<std::size_t>(a)];  // what it quantises to (a -0 alpha gives 0)
  }
}

// The tables of adjustment_layer_u8 (at 8 bits) or composite_bottom_adjusted_u16 (at 16)
// for the layer in a document of that depth, or none under the conditions in which
// composite_layer does more than reach adjustment_layer with nothing before or after it
// but the quantisation, blending by the adjusted colour itself.
std::optional<adjust::RgbCodeTables> tone_tables(const Layer& layer, LayerSpan clipped,
                                                 const Ctx& ctx, const Buffer* target, SampleType depth) {
  if (ctx.depth != depth || !is_adjustment(layer) || target != nullptr ||
      !clipped.empty() || layer.blend != BlendMode::Normal || has_enabled_effect(layer) ||
      channel_weights(layer, ctx.mode) || blend_if_on(layer, ctx.mode))
    return std::nullopt;
  return adjust::rgb_code_tables(layer.content.get<LayerContent::Adjustment>(), ctx.depth);
}

std::optional<adjust::RgbCodeTables> u8_tables(const Layer& layer, LayerSpan clipped,
                                               const Ctx& ctx, const Buffer* target) {
  return tone_tables(layer, clipped, ctx, target, SampleType::U8);
}

// adjustment_layer_u8 under a mask: every pixel mixed by its own opacity.
void adjust_masked(const adjust::RgbCodeTables& tables, float of, std::span<const float> m,
                   Buffer& buf) {
  const std::size_t n = buf.pixels.size();
  for (std::size_t i = 0; i < n; ++i)
    adjust_mix_quantise(tables, buf.pixels[i], i < m.size() ? of * m[i] : of);
}

// One opacity for every pixel: every code's whole result, mix and quantisation included,
// read from a table built by the same arithmetic; alpha of visible (shown) and hidden
// pixels gives the two tables.
struct CodeResults {
  CodeTable shown;
  CodeTable hidden;
};

// The results for `tables` at opacity `of`, built once per thread for a run of calls with
// the same tables and opacity: the compositor calls adjustment_layer_u8 tile by tile, and
// building them costs a good part of a tile's pass. The tables' owner is held with the
// results, so its address cannot be taken by other tables while it identifies these.
const CodeResults& code_results(const adjust::RgbCodeTables& tables, float of) {
  struct Cache {
    std::shared_ptr<const void> owner;
    std::uint32_t of_bits = 0;
    CodeResults results;
  };
  thread_local Cache cache;
  const auto of_bits = std::bit_cast<std::uint32_t>(of);
  if (cache.owner == nullptr || cache.owner != tables.owner || cache.of_bits != of_bits) {
    cache.owner.reset();
    for (int c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < 256; ++k) {
        const float v = static_cast<float>(k) / 255.0f;
        cache.results.shown[c][k] = adjust_mix_quantise(tables, c, v, true, of);
        cache.results.hidden[c][k] = adjust_mix_quantise(tables, c, v, false, of);
      }
    cache.owner = tables.owner;
    cache.of_bits = of_bits;
  }
  return cache.results;
}

}  // namespace

bool adjustment_layer_u8(const Layer& layer, LayerSpan clipped, Buffer& buf,
                         const Ctx& ctx, const Buffer* target) {
  const auto tables = u8_tables(layer, clipped, ctx, target);
  if (!tables) return false;
  const float of = blend_params(layer, StrengthRange::AsStored).of;
  if (const auto m = mask_vals(layer, buf.rect, ctx)) {
    adjust_masked(*tables, of, *m, buf);
    return true;
  }
  const CodeResults& results = code_results(*tables, of);
  map_codes(buf.pixels, results.shown, results.hidden, *tables, of);
  return true;
}

namespace {

// The pixels of the bottom layer of a stack when composite_stack_at would take it alone
// through composite_layer, composite_layer_plain and plain_layer to composite_raster_slabs,
// with nothing before or after that pass, else null; `lb` receives its blend parameters.
const Surface* bottom_raster(const Layer& layer, LayerSpan above, const Rect& rect,
                             const Ctx& ctx, LayerBlend& lb) {
  if (!layer.visible || layer.clipped || (!above.empty() && above.front().clipped) ||
      layer.advanced.knockout != advanced::Knockout::none || layer.blend != BlendMode::Normal ||
      artboard_of(layer) != nullptr || has_enabled_effect(layer) ||
      channel_weights(layer, ctx.mode) || blend_if_on(layer, ctx.mode) || empty_in(layer, rect))
    return nullptr;
  lb = blend_params(layer, StrengthRange::AsStored);
  const Surface* raster = slab_raster(layer, lb, {}, rect, ctx);
  if (raster == nullptr || lb.mode != BlendMode::Normal) return nullptr;
  return raster;
}

// The one-pass route of adjustment_layer_u8 after the bottom layer's pass, row by row: each
// row of the bottom layer's 8-bit RGBA pixels is cleared, composited and looked up while it
// is in cache, as composite_rgba8_tiles and then map_codes over the whole buffer would do
// it, pixel by pixel. At opacity 1 outside Lab mixing an opaque byte pixel composites over
// the cleared row to its decoded bytes as they stand (composite_run takes them whole; its
// general arithmetic gives the same: x = 1, c = 0, e = 1), and every decoded byte k is
// exactly the code k / 255, so its result is read from the tables by its bytes; the other
// pixels take the composite and map_codes.
BREVANTO_CPU_CLONES void adjusted_rgba8_row(std::span<Px> dst, const std::uint8_t* bytes,
                                            float opacity, bool direct, const CodeResults& results,
                                            const adjust::RgbCodeTables& tables, float of) {
  const std::size_t n = dst.size();
  const CodeTable& shown = results.shown;
  std::size_t i = 0;
  while (i < n) {
    if (direct) {
      for (; i < n && bytes[4 * i + 3] == 255; ++i) {
        const std::uint8_t* b = bytes + 4 * i;
#if defined(__SSE2__)
        // The pixel as one 16-byte store.
        _mm_storeu_ps(dst[i].data(),
                      _mm_setr_ps(shown[0][b[0]], shown[1][b[1]], shown[2][b[2]], kOver255[255]));
#else
        dst[i] = Px{shown[0][b[0]], shown[1][b[1]], shown[2][b[2]], kOver255[255]};
#endif
      }
      if (i == n) break;
    }
    std::size_t j = direct ? i + 1 : n;
    while (j < n && bytes[4 * j + 3] != 255) ++j;
    const std::span<Px> run = dst.subspan(i, j - i);
    std::fill(run.begin(), run.end(), Px{0.0f, 0.0f, 0.0f, 0.0f});
    psblend::composite_span_rgba8(
        BlendMode::Normal, run, std::span<const std::uint8_t>(bytes + 4 * i, 4 * (j - i)), opacity);
    map_codes(run, results.shown, results.hidden, tables, of);
    i = j;
  }
}

// The rows of buf's rectangle over the tiles of the bottom layer's pixels, as the one-pass
// routes read them, in tile order: a row of a tile that is not stored is the default pixel
// composited into the cleared row at the layer's opacity `of` (as composite_raster_slabs
// composites it), then handed to blank_row(dst); a stored tile's row goes to
// stored_row(dst, bytes) with its first pixel's bytes (tile bytes run row by row, `bpp`
// bytes a pixel).
template <class Blank, class Stored>
void for_each_bottom_row(const Surface& raster, Buffer& buf, float of, std::size_t bpp, Blank&& blank_row,
                         Stored&& stored_row) {
  const Rect& r = buf.rect;
  std::optional<std::array<Px, kTileSize>> blank;
  for (TileCoord t : r.tiles()) {
    const Rect tr = t.rect();
    const Rect s = Rect::intersect(tr, r);
    const auto n = static_cast<std::size_t>(std::int64_t{s.x1} - s.x0);
    const TileRef* tile = raster.tiles.find(t);
    if (tile == nullptr && !blank) {
      blank.emplace();
      blank->fill(raster.rgba(s.x0, s.y0));
    }
    for (std::int32_t y = s.y0; y < s.y1; ++y) {
      const std::span<Px> dst(&buf.at(s.x0, y), n);
      if (tile == nullptr) {
        std::fill(dst.begin(), dst.end(), Px{0.0f, 0.0f, 0.0f, 0.0f});
        psblend::composite_span(BlendMode::Normal, dst, std::span<const Px>(blank->data(), n), of);
        blank_row(dst);
        continue;
      }
      const std::size_t at = (static_cast<std::size_t>(std::int64_t{y} - tr.y0) * kTileSize +
                              static_cast<std::size_t>(std::int64_t{s.x0} - tr.x0)) *
                             bpp;
      stored_row(dst, tile->data().subspan(at, bpp * n).data());
    }
  }
}

}  // namespace

bool composite_bottom_unwritten(const Layer& layer, LayerSpan above, Buffer& buf,
                                const Ctx& ctx) {
  LayerBlend lb;
  const Surface* raster = bottom_raster(layer, above, buf.rect, ctx, lb);
  if (raster == nullptr) return false;
  composite_raster_slabs(*raster, buf, lb.mode, lb.of, /*clear_rows=*/true);
  return true;
}

namespace {

// The bottom layer's surface for a one-pass route with an unclipped adjustment layer right
// above it, or null. The adjustment as composite_stack_at reaches it after the bottom
// layer: visible, a clipping base of its own (the bottom's test refuses a clipped one)
// with no layers clipped to it, no knockout target; the bottom as bottom_raster takes it.
const Surface* adjusted_pair_raster(const Layer& bottom, const Layer& adjustment, LayerSpan above,
                                    const Buffer& buf, const Ctx& ctx, LayerBlend& lb) {
  if (!adjustment.visible || adjustment.advanced.knockout != advanced::Knockout::none ||
      (!above.empty() && above.front().clipped))
    return nullptr;
  return bottom_raster(bottom, LayerSpan(&adjustment, 1), buf.rect, ctx, lb);
}

}  // namespace

bool composite_bottom_adjusted_u8(const Layer& bottom, const Layer& adjustment,
                                  LayerSpan above, Buffer& buf, const Ctx& ctx) {
  // Then adjustment_layer_u8's own conditions.
  LayerBlend lb;
  const Surface* raster = adjusted_pair_raster(bottom, adjustment, above, buf, ctx, lb);
  if (raster == nullptr || raster->format != PixelFormat{ColorMode::Rgb, SampleType::U8, true})
    return false;
  const auto tables = u8_tables(adjustment, {}, ctx, nullptr);
  if (!tables) return false;
  const float of = blend_params(adjustment, StrengthRange::AsStored).of;
  if (auto m = mask_vals(adjustment, buf.rect, ctx)) {
    composite_raster_slabs(*raster, buf, lb.mode, lb.of, /*clear_rows=*/true);
    adjust_masked(*tables, of, *m, buf);
    return true;
  }
  const CodeResults& results = code_results(*tables, of);
  const bool direct = lb.of == 1.0f && !psblend::LAB_MIX;
  for_each_bottom_row(
      *raster, buf, lb.of, 4, [&](std::span<Px> dst) { map_codes(dst, results.shown, results.hidden, *tables, of); },
      [&](std::span<Px> dst, const std::uint8_t* bytes) {
        adjusted_rgba8_row(dst, bytes, lb.of, direct, results, *tables, of);
      });
  return true;
}

namespace {

// The 16-bit samples 0..65535 of each colour channel.
constexpr std::size_t kSampleCodes = 65536;

// The result of every 16-bit sample of each colour channel of a visible pixel at opacity
// `of`, mix and quantisation included, by adjust_mix_quantise_16 (red's 65,536 values,
// then green's, then blue's); built once per thread for a run of calls with the same
// tables and opacity, as code_results is. The tables' owner is held with the results.
const float* sample_results(const adjust::RgbCodeTables& tables, float of) {
  struct Cache {
    std::shared_ptr<const void> owner;
    std::uint32_t of_bits = 0;
    std::vector<float> shown;
  };
  thread_local Cache cache;
  const auto of_bits = std::bit_cast<std::uint32_t>(of);
  if (cache.owner == nullptr || cache.owner != tables.owner || cache.of_bits != of_bits) {
    cache.owner.reset();
    cache.shown.resize(3 * kSampleCodes);
    for (int c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < kSampleCodes; ++k)
        cache.shown[static_cast<std::size_t>(c) * kSampleCodes + k] = adjust_mix_quantise_16(
            tables, c, decode_sample_u16(static_cast<std::uint16_t>(k)), true, of);
    cache.owner = tables.owner;
    cache.of_bits = of_bits;
  }
  return cache.shown.data();
}

// Sample c of the 16-bit pixel at p (little-endian, as tiles hold them).
[[gnu::always_inline]] inline std::uint16_t sample16(const std::uint8_t* p, std::size_t c) {
  std::uint16_t s;
  std::memcpy(&s, p + 2 * c, sizeof s);
  return s;
}

// n pixels of 16-bit RGB samples, with alpha when `alpha`, decoded as the surface reads
// them (an RGB pixel without alpha is opaque).
void decode_rgb16(const std::uint8_t* bytes, bool alpha, std::size_t n, Px* out) {
  const std::size_t bpp = alpha ? 8 : 6;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = bytes + bpp * i;
    out[i] = Px{decode_sample_u16(sample16(p, 0)), decode_sample_u16(sample16(p, 1)),
                decode_sample_u16(sample16(p, 2)), alpha ? decode_sample_u16(sample16(p, 3)) : 1.0f};
  }
}

// The one-pass route of a 16-bit document's adjustment layer after the bottom layer's
// pass, one row of at most a tile's width: each pixel of the bottom layer's 16-bit RGB
// samples is composited over the cleared row, adjusted, mixed and quantised as
// composite_raster_slabs and then the adjustment and the renderer's quantisation give it.
// At opacity 1 outside Lab mixing an opaque pixel (alpha sample 65535, or no alpha)
// composites over the cleared row to its decoded samples as they stand (composite_run's
// arithmetic: x = 1, c = 0, e = 1, and a decoded sample is never -0), so each channel's
// result is read from the sample results by its sample; the other pixels take the
// composite and the general per-pixel steps.
BREVANTO_CPU_CLONES void adjusted_rgb16_row(std::span<Px> dst, const std::uint8_t* bytes, bool alpha,
                                            float opacity, bool direct, const float* shown,
                                            const adjust::RgbCodeTables& tables, float of) {
  const std::size_t n = dst.size();
  const std::size_t bpp = alpha ? 8 : 6;
  const float* red = shown;
  const float* green = shown + kSampleCodes;
  const float* blue = shown + 2 * kSampleCodes;
  const float opaque = quantise_32768(1.0f);
  std::array<Px, kTileSize> decoded;
  std::size_t i = 0;
  while (i < n) {
    if (direct) {
      for (; i < n; ++i) {
        const std::uint8_t* p = bytes + bpp * i;
        if (alpha && sample16(p, 3) != 65535) break;
#if defined(__SSE2__)
        // The pixel as one 16-byte store.
        _mm_storeu_ps(dst[i].data(),
                      _mm_setr_ps(red[sample16(p, 0)], green[sample16(p, 1)], blue[sample16(p, 2)], opaque));
#else
        dst[i] = Px{red[sample16(p, 0)], green[sample16(p, 1)], blue[sample16(p, 2)], opaque};
#endif
      }
      if (i == n) break;
    }
    std::size_t j = direct ? i + 1 : n;
    while (j < n && sample16(bytes + bpp * j, 3) != 65535) ++j;
    const std::size_t m = std::min(j - i, decoded.size());
    j = i + m;
    decode_rgb16(bytes + bpp * i, alpha, m, decoded.data());
    const std::span<Px> run = dst.subspan(i, m);
    std::fill(run.begin(), run.end(), Px{0.0f, 0.0f, 0.0f, 0.0f});
    psblend::composite_span(BlendMode::Normal, run, std::span<const Px>(decoded.data(), m), opacity);
    for (Px& px : run) adjust_mix_quantise_16(tables, px, of);
    i = j;
  }
}

}  // namespace

bool composite_bottom_adjusted_u16(const Layer& bottom, const Layer& adjustment,
                                   LayerSpan above, Buffer& buf, const Ctx& ctx) {
  // The same conditions as composite_bottom_adjusted_u8's, for 16-bit RGB pixels (with or
  // without alpha) in a 16-bit document.
  LayerBlend lb;
  const Surface* raster = adjusted_pair_raster(bottom, adjustment, above, buf, ctx, lb);
  if (raster == nullptr || raster->format.mode != ColorMode::Rgb || raster->format.sample != SampleType::U16)
    return false;
  const auto tables = tone_tables(adjustment, {}, ctx, nullptr, SampleType::U16);
  if (!tables) return false;
  const float of = blend_params(adjustment, StrengthRange::AsStored).of;
  if (auto m = mask_vals(adjustment, buf.rect, ctx)) {
    composite_raster_slabs(*raster, buf, lb.mode, lb.of, /*clear_rows=*/true);
    const std::size_t n = buf.pixels.size();
    for (std::size_t i = 0; i < n; ++i)
      adjust_mix_quantise_16(*tables, buf.pixels[i], i < m->size() ? of * (*m)[i] : of);
    return true;
  }
  const float* shown = sample_results(*tables, of);
  const bool alpha = raster->format.alpha;
  const bool direct = lb.of == 1.0f && !psblend::LAB_MIX;
  for_each_bottom_row(
      *raster, buf, lb.of, alpha ? 8 : 6,
      [&](std::span<Px> dst) {
        for (Px& p : dst) adjust_mix_quantise_16(*tables, p, of);
      },
      [&](std::span<Px> dst, const std::uint8_t* bytes) {
        adjusted_rgb16_row(dst, bytes, alpha, lb.of, direct, shown, *tables, of);
      });
  return true;
}

namespace {

// A content pixel's colour under a Levels or Curves layer clipped to it, at strength k, as
// composite_atop gives it: the adjusted colour of a visible pixel (apply_depth's table
// route; an invisible pixel keeps its own) mixed into the pixel's colour by k; alpha kept.
[[gnu::always_inline]] inline void atop_mix(const adjust::RgbCodeTables& t, Px& p, float k) {
  const bool visible = !(p[3] <= 0.0f);
  for (int c = 0; c < 3; ++c) {
    const float a = visible ? table_value(t, c, p[c]) : p[c];
    p[c] = p[c] + (a - p[c]) * k;
  }
}

// The adjusted value of a visible pixel's colour channel (table_value) for every stored
// value: the 256 8-bit codes, or with `deep` the 65,536 16-bit samples decoded (red's
// values, then green's, then blue's); with `of`, what atop_mix then gives it at that
// strength. Built once per thread for a run of calls with the same tables, depth and
// strength, as code_results is; the tables' owner is held with them.
struct AtopResults {
  const float* adjusted = nullptr;
  const float* mixed = nullptr;
};

AtopResults atop_results(const adjust::RgbCodeTables& tables, float of, bool deep) {
  struct Cache {
    std::shared_ptr<const void> owner;
    bool deep = false;
    std::vector<float> adjusted;
    bool mixed_valid = false;
    std::uint32_t of_bits = 0;
    std::vector<float> mixed;
  };
  thread_local Cache cache;
  const std::size_t count = deep ? kSampleCodes : 256;
  const auto value = [deep](std::size_t k) {
    return deep ? decode_sample_u16(static_cast<std::uint16_t>(k)) : kOver255[k];
  };
  if (cache.owner == nullptr || cache.owner != tables.owner || cache.deep != deep) {
    cache.owner.reset();
    cache.mixed_valid = false;
    cache.adjusted.resize(3 * count);
    for (int c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < count; ++k)
        cache.adjusted[static_cast<std::size_t>(c) * count + k] = table_value(tables, c, value(k));
    cache.owner = tables.owner;
    cache.deep = deep;
  }
  const auto of_bits = std::bit_cast<std::uint32_t>(of);
  if (!cache.mixed_valid || cache.of_bits != of_bits) {
    cache.mixed.resize(3 * count);
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < count; ++k) {
        // atop_mix's arithmetic.
        const float v = value(k);
        const float a = cache.adjusted[c * count + k];
        cache.mixed[c * count + k] = v + (a - v) * of;
      }
    cache.of_bits = of_bits;
    cache.mixed_valid = true;
  }
  return AtopResults{cache.adjusted.data(), cache.mixed.data()};
}

// Pixel i of a stored row is opaque: 8-bit alpha 255, 16-bit alpha 65535, or no alpha.
[[gnu::always_inline]] inline bool opaque_at(const std::uint8_t* bytes, std::size_t i, bool deep, bool alpha) {
  if (!deep) return bytes[4 * i + 3] == 255;
  return !alpha || sample16(bytes + (alpha ? 8 : 6) * i, 3) == 65535;
}

// n pixels of a stored row decoded as the surface reads them.
void decode_row(const std::uint8_t* bytes, bool deep, bool alpha, std::size_t n, Px* out) {
  if (deep) {
    decode_rgb16(bytes, alpha, n, out);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* b = bytes + 4 * i;
    out[i] = Px{kOver255[b[0]], kOver255[b[1]], kOver255[b[2]], kOver255[b[3]]};
  }
}

// The content pixels `src` (modified) under the clipped adjustment, each at strength `of`
// times its mask value when `mask` is given, composited over the cleared pixels dst at the
// bottom layer's opacity, as plain_layer blends the content after composite_clipped.
void atop_composite(std::span<Px> dst, std::span<Px> src, const float* mask, float opacity,
                    const adjust::RgbCodeTables& tables, float of) {
  for (std::size_t q = 0; q < src.size(); ++q) atop_mix(tables, src[q], mask ? of * mask[q] : of);
  std::fill(dst.begin(), dst.end(), Px{0.0f, 0.0f, 0.0f, 0.0f});
  psblend::composite_span(BlendMode::Normal, dst, src, opacity);
}

// One stored row of the bottom layer (8-bit RGBA, or with `deep` 16-bit RGB with or without
// alpha; at most a tile's width) under the clipped adjustment into dst, not yet written. With
// `direct` (the bottom layer's opacity 1, no Lab mixing) an opaque pixel's result is its
// mixed colour with alpha 1: over a cleared backdrop at x = 1 composite_run gives the source
// as it stands (c = 0, e = 1; a mixed colour is never -0, so its sum with +0 is itself).
// Without a mask the mixed colour is read from the results by its samples; with one it is
// atop_mix's arithmetic on the adjusted values at the pixel's strength. Every other pixel is
// decoded, mixed and composited.
BREVANTO_CPU_CLONES void clipped_adjusted_row(std::span<Px> dst, const std::uint8_t* bytes, bool deep, bool alpha,
                                              const float* mask, float opacity, bool direct,
                                              const AtopResults& results, const adjust::RgbCodeTables& tables,
                                              float of) {
  const std::size_t n = dst.size();
  const std::size_t bpp = deep ? (alpha ? 8 : 6) : 4;
  const std::size_t count = deep ? kSampleCodes : 256;
  const float* shown = mask ? results.adjusted : results.mixed;
  const float* red = shown;
  const float* green = shown + count;
  const float* blue = shown + 2 * count;
  std::array<Px, kTileSize> mixed;
  std::size_t i = 0;
  while (i < n) {
    if (direct) {
      for (; i < n && opaque_at(bytes, i, deep, alpha); ++i) {
        const std::uint8_t* p = bytes + bpp * i;
        const std::size_t r = deep ? sample16(p, 0) : p[0];
        const std::size_t g = deep ? sample16(p, 1) : p[1];
        const std::size_t b = deep ? sample16(p, 2) : p[2];
        if (mask != nullptr) {
          const float k = of * mask[i];
          const float vr = deep ? decode_sample_u16(static_cast<std::uint16_t>(r)) : kOver255[r];
          const float vg = deep ? decode_sample_u16(static_cast<std::uint16_t>(g)) : kOver255[g];
          const float vb = deep ? decode_sample_u16(static_cast<std::uint16_t>(b)) : kOver255[b];
          dst[i] = Px{vr + (red[r] - vr) * k, vg + (green[g] - vg) * k, vb + (blue[b] - vb) * k, 1.0f};
          continue;
        }
#if defined(__SSE2__)
        _mm_storeu_ps(dst[i].data(), _mm_setr_ps(red[r], green[g], blue[b], 1.0f));
#else
        dst[i] = Px{red[r], green[g], blue[b], 1.0f};
#endif
      }
      if (i == n) break;
    }
    std::size_t j = direct ? i + 1 : n;
    while (direct && j < n && !opaque_at(bytes, j, deep, alpha)) ++j;
    const std::size_t m = std::min(j - i, mixed.size());
    j = i + m;
    decode_row(bytes + bpp * i, deep, alpha, m, mixed.data());
    atop_composite(dst.subspan(i, m), std::span<Px>(mixed.data(), m), mask ? mask + i : nullptr, opacity, tables,
                   of);
    i = j;
  }
}

}  // namespace

bool composite_bottom_clipped_adjusted(const Layer& bottom, const Layer& adjustment, LayerSpan above,
                                       Buffer& buf, const Ctx& ctx) {
  // The pair as composite_stack_at reaches it: the bottom layer a clipping base blending its
  // clipped layers as a group (composite_layer, composite_layer_plain, plain_layer: its
  // content read, composite_clipped over it, blended over the cleared buffer), a pixel
  // layer without mask, effects, channel restriction, blend-if or knockout, in Normal mode;
  // the adjustment alone in its clipping group, visible, without knockout, taken by
  // composite_atop with the conditions of adjustment_layer_u8's tables. No quantisation
  // follows: the group's base is a pixel layer.
  if (!adjustment.visible || !adjustment.clipped || adjustment.advanced.knockout != advanced::Knockout::none ||
      (!above.empty() && above.front().clipped) || !bottom.advanced.blendClipped ||
      bottom.content.kind() != LayerContent::Kind::Raster)
    return false;
  LayerBlend lb;
  const Surface* raster = bottom_raster(bottom, {}, buf.rect, ctx, lb);
  if (raster == nullptr) return false;
  const PixelFormat& f = raster->format;
  const bool deep = ctx.depth == SampleType::U16;
  if (deep ? (f.mode != ColorMode::Rgb || f.sample != SampleType::U16)
           : (ctx.depth != SampleType::U8 || f != PixelFormat{ColorMode::Rgb, SampleType::U8, true}))
    return false;
  const auto tables = tone_tables(adjustment, {}, ctx, nullptr, ctx.depth);
  if (!tables) return false;
  const float of = blend_params(adjustment, StrengthRange::AsStored).of;
  const auto m = mask_vals(adjustment, buf.rect, ctx);
  if (m && m->size() != buf.pixels.size()) return false;
  const bool alpha = f.alpha;
  const bool direct = lb.of == 1.0f && !psblend::LAB_MIX;
  const AtopResults results = direct ? atop_results(*tables, of, deep) : AtopResults{};
  const std::size_t bpp = deep ? (alpha ? 8 : 6) : 4;
  const Rect& r = buf.rect;
  std::array<Px, kTileSize> blank;
  for (TileCoord t : r.tiles()) {
    const Rect tr = t.rect();
    const Rect s = Rect::intersect(tr, r);
    const auto n = static_cast<std::size_t>(std::int64_t{s.x1} - s.x0);
    const TileRef* tile = raster->tiles.find(t);
    const Px fill = tile == nullptr ? raster->rgba(s.x0, s.y0) : Px{};
    for (std::int32_t y = s.y0; y < s.y1; ++y) {
      const std::span<Px> dst(&buf.at(s.x0, y), n);
      const float* mask = m ? m->data() + (dst.data() - buf.pixels.data()) : nullptr;
      if (tile == nullptr) {
        // Not stored: the default pixel.
        std::fill(blank.begin(), blank.begin() + static_cast<std::ptrdiff_t>(n), fill);
        atop_composite(dst, std::span<Px>(blank.data(), n), mask, lb.of, *tables, of);
        continue;
      }
      const std::size_t at = (static_cast<std::size_t>(std::int64_t{y} - tr.y0) * kTileSize +
                              static_cast<std::size_t>(std::int64_t{s.x0} - tr.x0)) *
                             bpp;
      clipped_adjusted_row(dst, tile->data().subspan(at, bpp * n).data(), deep, alpha, mask, lb.of, direct,
                           results, *tables, of);
    }
  }
  return true;
}

void composite_layer(const Layer& layer, LayerSpan clipped, Buffer& buf,
                     const Ctx& ctx, const Buffer* target, bool top, bool isolated) {
  if (!is_adjustment(layer) && !layer.advanced.blendClipped && any_visible(clipped)) {
    composite_separately(layer, clipped, buf, ctx, target, top, isolated);
    return;
  }
  const auto weights = channel_weights(layer, ctx.mode);
  const bool blend_if = blend_if_on(layer, ctx.mode);
  std::optional<Buffer> before;
  if (weights || blend_if) before = buf;

  std::vector<float> shape;
  if (target != nullptr) {
    shape = advanced::knockout_shape(layer, buf.rect, ctx);
  }
  if (target == nullptr || target->rect != buf.rect || shape.size() != buf.pixels.size()) {
    composite_content(layer, clipped, buf, ctx, isolated);
  } else {
    const Buffer before_knockout = buf;
    const std::size_t n = std::min(buf.pixels.size(), target->pixels.size());
    for (std::size_t i = 0; i < n; ++i)
      if (shape[i] > 0.0f)
        buf.pixels[i] = premul_mix_clamped(buf.pixels[i], target->pixels[i], std::fmin(shape[i], 1.0f));
    const float opacity = blend_params(layer, StrengthRange::AsStored).opacity;
    std::optional<Buffer> knocked;
    if (opacity < 1.0f) knocked = buf;
    composite_content(layer, clipped, buf, ctx, isolated);
    if (knocked) knockout_give_back(buf, before_knockout, *knocked, shape, opacity);
  }
  if (before) restrict_channels(layer, weights, blend_if, *before, buf, ctx);
}

void composite_layer_plain(const Layer& layer, LayerSpan clipped, Buffer& buf,
                           const Ctx& ctx, bool isolated) {
  if ((clipped.empty() || !shapeless_stroke_bounds(layer)) && empty_in(layer, buf.rect))
    return;
  const LayerBlend lb = blend_params(layer, StrengthRange::AsStored);
  const bool effects = has_enabled_effect(layer);
  const LayerContent::Kind kind = layer.content.kind();

  if (lb.fill >= 1.0f && kind == LayerContent::Kind::Group && lb.mode == BlendMode::PassThrough &&
      !effects) {
    pass_through(layer, clipped, buf, ctx, isolated, lb.of);
    return;
  }
  if (kind == LayerContent::Kind::Adjustment) {
    adjustment_layer(layer, lb, clipped, buf, ctx);
    return;
  }
  if (effects) {
    composite_with_effects(layer, clipped, buf, ctx);
    return;
  }
  plain_layer(layer, lb, clipped, buf, ctx);
}

void composite_atop(const Layer& layer, Buffer& base, const Ctx& ctx) {
  const auto weights = channel_weights(layer, ctx.mode);
  const bool blend_if = blend_if_on(layer, ctx.mode);
  std::optional<Buffer> before;
  if (weights || blend_if) before = base;

  const LayerBlend lb = blend_params(layer, StrengthRange::AsStored);
  if (is_adjustment(layer)) {
    scratch::Lease lease(base.rect, false);
    copy_into(base, lease);
    Buffer& adjusted = lease.buffer;
    adjust_copy(layer, adjusted, ctx);
    const auto m = mask_vals(layer, base.rect, ctx);
    const float of = lb.of;
    const bool normal = lb.mode == BlendMode::Normal;  // its blend is the adjusted colour
    const std::size_t n = common_length(base, adjusted);
    for (std::size_t i = 0; i < n; ++i) {
      const float k = m ? (i < m->size() ? of * (*m)[i] : of) : of;
      Px& p = base.pixels[i];
      const Px& a = adjusted.pixels[i];
      const psblend::Rgb bl = normal ? psblend::Rgb{a[0], a[1], a[2]}
                                      : psblend::blend_rgb(lb.mode, {p[0], p[1], p[2]}, {a[0], a[1], a[2]});
      for (int c = 0; c < 3; ++c) p[c] = p[c] + (bl[c] - p[c]) * k;
    }
  } else if (has_enabled_effect(layer)) {
    composite_atop_with_effects(layer, base, ctx);
  } else if (const auto content = render_content(layer, base.rect, ctx)) {
    const float op = lb.of;
    const float gamma = layer_gamma(layer);
    const std::size_t n = common_length(base, *content);
    for (std::size_t i = 0; i < n; ++i) {
      Px& p = base.pixels[i];
      if (!(p[3] > 0.0f)) continue;
      const Px r = psblend::composite_gamma(lb.mode, {p[0], p[1], p[2], 1.0f},
                                            content->pixels[i], op, gamma);
      p[0] = r[0];
      p[1] = r[1];
      p[2] = r[2];
    }
  }
  if (before) restrict_channels(layer, weights, blend_if, *before, base, ctx);
}

void composite_clipped(LayerSpan clipped, Buffer& base, const Ctx& ctx) {
  if (clipped.empty()) return;
  advanced::composite_clipped(clipped, base, ctx);
}

LayerBlend blend_params(const Layer& layer, StrengthRange range) {
  return blend_params(layer.blend, layer.opacity, layer.fill_opacity, range);
}

LayerBlend blend_params(BlendMode mode, float opacity, float fill, StrengthRange range) {
  if (range == StrengthRange::Clamped) {
    opacity = clamp01(opacity);
    fill = clamp01(fill);
  }
  return LayerBlend{mode, opacity, fill, opacity * fill, fill < 1.0f && psblend::is_fill_special(mode)};
}

void blend_into_fill(Buffer& buf, const Buffer& src, BlendMode mode, float opacity, float fill,
                     float gamma) {
  blend_into_fill(buf, src, blend_params(mode, opacity, fill, StrengthRange::AsStored), gamma);
}

void blend_into_fill(Buffer& buf, const Buffer& src, const LayerBlend& blend, float gamma) {
  const BlendMode mode = blend.mode;
  const std::size_t n = common_length(buf, src);
  if (blend.fill_special) {
    for (std::size_t i = 0; i < n; ++i)
      if (src.pixels[i][3] > 0.0f)
        buf.pixels[i] = psblend::composite_fill(mode, buf.pixels[i], src.pixels[i], blend.opacity,
                                                blend.fill, gamma);
    return;
  }
  const float k = blend.of;
  if (mode == BlendMode::Dissolve) {
    const std::size_t w = buf.width();
    for (std::size_t i = 0; i < n; ++i) {
      const Px& s = src.pixels[i];
      if (!(s[3] > 0.0f)) continue;
      const auto x = static_cast<std::int32_t>(static_cast<std::int64_t>(buf.rect.x0) +
                                               static_cast<std::int64_t>(i % w));
      const auto y = static_cast<std::int32_t>(static_cast<std::int64_t>(buf.rect.y0) +
                                               static_cast<std::int64_t>(i / w));
      const float a = dissolve_noise(x, y) < k * s[3] ? 1.0f : 0.0f;
      buf.pixels[i] = psblend::composite(BlendMode::Normal, buf.pixels[i], {s[0], s[1], s[2], a}, 1.0f);
    }
    return;
  }
  if (gamma == 1.0f) {
    psblend::composite_span(mode, std::span<Px>(buf.pixels.data(), n),
                            std::span<const Px>(src.pixels.data(), n), k);
    return;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (src.pixels[i][3] > 0.0f)
      buf.pixels[i] = psblend::composite_gamma(mode, buf.pixels[i], src.pixels[i], k, gamma);
}

}  // namespace brevanto
