/*
 * Executes plan passes over one chunk of float pixels. run_all installs the CMYK space, sizes the
 * slots and hands the passes in order to run, which reads the input slots, builds the output in a
 * shared scratch buffer and then swaps or copies it into the target slot. Effect passes go through
 * fx_pixel one pixel at a time, and it asks map_value for coverage from maps built on first use
 * and cached by effect-layer index. Since map_value looks the layer up in the plan run_all holds,
 * passes that read maps need either run_all or a map_source.
 */
#include "plan_interpreter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "base/numeric.hpp"
#include "color/convert.hpp"
#include "compose/adjust/adjust.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "compose/content/gradient.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/effects/effect_contour.hpp"
#include "compose/effects/fx_maps.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/pattern.hpp"
#include "doc/model/document.hpp"
#include "gpu/compositor/residency.hpp"
#include "raster/surface.hpp"

namespace brevanto::gpu_testing {

namespace {
// Widens the bits by hand: the exponent bias moves from 15 to 127, hence the 112, and the 10-bit
// fraction shifts up to 23 bits. 0x3C00 has e = 15 and m = 0, giving exponent 127, which is 1.0.
float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16, e = (h >> 10) & 0x1Fu, m = h & 0x3FFu;
  // Zero and subnormals have no implicit leading one, so they are scaled directly: 0x0001 is
  // 2^-24. A negative zero keeps its sign.
  if (e == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(static_cast<float>(m), -24);
  if (e == 31) return std::bit_cast<float>(sign | 0x7F800000u | (m << 13));
  return std::bit_cast<float>(sign | ((e + 112u) << 23) | (m << 13));
}
}  // namespace

using namespace gpu::compositor;

namespace {

// The pass's mask values over r: 1 without a mask; the stored value (or the default)
// with the density applied.
std::vector<float> mask_values(const std::optional<MaskUse>& m, const Rect& r) {
  // Precondition: r is not inverted, since a negative extent would turn into a huge size in this
  // cast.
  const std::size_t n = static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
  if (!m) return std::vector<float>(n, 1.0f);
  std::vector<float> raw;
  const Surface& s = m->get();
  s.read_region_into(r, raw);
  const std::size_t c = s.channels();
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The region is read interleaved, c floats to a pixel, and only the first channel counts as
    // the mask.
    const float v = raw[i * c];
    // Density pulls the value towards 1: a stored 0.2 at density 0.5 becomes 1 - 0.5 * 0.8 = 0.6.
    // At full density the stored value passes through untouched, so no rounding from the two
    // subtractions enters.
    out[i] = m->density < 1.0f ? 1.0f - m->density * (1.0f - v) : v;
  }
  return out;
}

float clamp01(float v) { return psblend::clamp01(v); }

}  // namespace

// The document is held by reference, so it must outlive the interpreter.
Interpreter::Interpreter(const Document& d, const Rect& c) : doc(d), chunk(c) {}

// Rounds the pixels in place, choosing the rounding by the texel kind of the surface's format.
// Kinds other than RgbaF16 and RgbaU8 leave the values as they were read.
void round_like_upload(const Surface& s, Buffer& b) {
  using gpu::compositor::TexelKind;
  const TexelKind kind = gpu::compositor::texel_kind(gpu::compositor::Role::Content, s.format);
  const Rect stored = s.tile_bounds();
  for (std::size_t i = 0; i < b.pixels.size(); ++i) {
    const auto w = static_cast<std::size_t>(b.rect.width());
    const std::int32_t x = b.rect.x0 + static_cast<std::int32_t>(i % w), y = b.rect.y0 + static_cast<std::int32_t>(i / w);
    // Outside the stored tiles the kernels read the layer's colour, not a texel.
    if (!s.tiles.contains(TileCoord::of_pixel(x, y)) || !stored.contains(x, y)) continue;
    for (float& v : b.pixels[i]) {
      if (kind == TexelKind::RgbaF16) {
        v = half_to_float(gpu::compositor::f32_to_f16(v));
      } else if (kind == TexelKind::RgbaU8) {
        // std::clamp passes a NaN through, and converting a NaN to int is undefined, so it becomes
        // 0 first.
        const float c = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
        // Rounds half up to a code: 0.5 * 255 + 0.5 = 128, stored as 128 / 255, about 0.502.
        v = static_cast<float>(static_cast<int>(std::min(255.0f, c * 255.0f + 0.5f))) / 255.0f;
      }
    }
  }
}

// A pass whose rectangle misses the chunk returns before touching its slot. The output is finished
// in scratch before the target changes, so a pass may name its own target as an input and still
// read the old pixels.
void Interpreter::run(const Pass& p) {
  if (slots.size() <= p.target) slots.resize(p.target + 1);
  Rect region = chunk;
  if (p.rect) region = Rect::intersect(*p.rect, chunk);
  if (region.is_empty()) return;
  Buffer& out = slots[p.target];
  if (out.rect != chunk) out = Buffer(chunk);
  const psblend::ScopedFlags flags((p.flags & F_LAB) != 0, (p.flags & F_HDR) != 0);
  // Dereferences the optional input without a check, so the kernels that call it need those inputs
  // set. The reference stays valid because the slots are not resized after this point.
  auto in = [&](int k) -> const Buffer& { return slots[*p.inputs[static_cast<std::size_t>(k)]]; };
  const std::size_t w = chunk.width();
  auto index = [&](std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y - chunk.y0) * w + static_cast<std::size_t>(x - chunk.x0);
  };
  // p4[3] has a second use as the knockout factor of FxPaint, so it counts as a gamma only under
  // its flag.
  const float gamma = (p.flags & F_TEXT_GAMMA) != 0 ? p.p4[3] : 1.0f;
  const BlendMode mode = static_cast<BlendMode>(p.mode);
  // The pass's output over the whole chunk, in the interpreter's scratch buffer so that
  // each pass reuses the memory of the last instead of touching a new allocation. Each
  // kernel below starts it from what it reads (a copy of an input, or transparent where
  // it writes from nothing), so no buffer is cleared only to be overwritten; the mask
  // values are read only by the kernels that apply them.
  Buffer& result = scratch_;
  const auto transparent = [&] {
    result.rect = chunk;
    result.pixels.assign(static_cast<std::size_t>(chunk.width()) * static_cast<std::size_t>(chunk.height()),
                         Px{0.0f, 0.0f, 0.0f, 0.0f});
  };
  const bool masked = p.kernel == Kernel::Content || p.kernel == Kernel::Mask || p.kernel == Kernel::AdjMix ||
                      p.kernel == Kernel::Lerp;
  const std::vector<float> mask = masked ? mask_values(p.mask, chunk) : std::vector<float>{};
  switch (p.kernel) {
    case Kernel::Clear:
      transparent();
      break;
    case Kernel::CopyFull:
      result = in(0);
      break;
    case Kernel::CopyRect:
      // Starting from the target keeps the pixels outside the region equal to what is already
      // there.
      result = out;
      for (std::int32_t y = region.y0; y < region.y1; ++y)
        for (std::int32_t x = region.x0; x < region.x1; ++x) result.pixels[index(x, y)] = in(0).pixels[index(x, y)];
      break;
    // The source is picked in a fixed order: a gradient fill, then a texture, then the flat
    // colour.
    case Kernel::Content: {
      transparent();
      if (p.gradient_fill != nullptr) {
        gradient_fill_into(p, result);
      } else if (p.tex) {
        p.tex->get().read_rgba_into(chunk, result.pixels);
        if (rounded_upload) round_like_upload(p.tex->get(), result);
      } else {
        for (Px& px : result.pixels) px = p.color;
      }
      // Pixels carry straight alpha, so a mask scales the alpha alone and the colour stays.
      for (std::size_t i = 0; i < result.pixels.size(); ++i) result.pixels[i][3] *= mask[i];
      break;
    }
    case Kernel::Mask:
      result = in(0);
      for (std::size_t i = 0; i < result.pixels.size(); ++i) result.pixels[i][3] *= mask[i];
      break;
    case Kernel::Blend: {
      result = in(0);
      const Buffer& src = in(1);
      const LayerBlend lb = blend_params(mode, p.opacity, p.fill, StrengthRange::AsStored);
      for (std::size_t i = 0; i < result.pixels.size(); ++i) {
        const Px& s = src.pixels[i];
        // Written as a negated comparison so that a NaN alpha is skipped along with zero; the
        // backdrop then stays bit for bit.
        if (!(s[3] > 0.0f)) continue;
        Px& b = result.pixels[i];
        if (lb.fill_special) {
          b = psblend::composite_fill(mode, b, s, lb.opacity, lb.fill, gamma);
        } else if (mode == BlendMode::Dissolve) {
          // The noise is looked up by document position, not by buffer index, so the dissolve
          // pattern does not shift with the chunk. With x0 = 64 and w = 32, i = 35 is x = 67 in
          // the second row.
          const auto x = static_cast<std::int32_t>(chunk.x0 + static_cast<std::int64_t>(i % w));
          const auto y = static_cast<std::int32_t>(chunk.y0 + static_cast<std::int64_t>(i / w));
          // Each pixel is either fully painted or left alone; partial alpha only changes how many
          // pass the threshold.
          const float a = dissolve_noise(x, y) < lb.of * s[3] ? 1.0f : 0.0f;
          b = psblend::composite(BlendMode::Normal, b, {s[0], s[1], s[2], a}, 1.0f);
        } else if (gamma == 1.0f) {
          b = psblend::composite(mode, b, s, lb.of);
        } else {
          b = psblend::composite_gamma(mode, b, s, lb.of, gamma);
        }
      }
      break;
    }
    case Kernel::Atop: {
      result = in(0);
      const Buffer& src = in(1);
      for (std::size_t i = 0; i < result.pixels.size(); ++i) {
        Px& b = result.pixels[i];
        if (!(b[3] > 0.0f)) continue;
        // The source is composited over an opaque copy of the base and the base's alpha is put
        // back, so clipped content can recolour the base but never widen it.
        const Px r = psblend::composite_gamma(mode, {b[0], b[1], b[2], 1.0f}, src.pixels[i], p.opacity, gamma);
        b = {r[0], r[1], r[2], b[3]};
      }
      break;
    }
    case Kernel::Adjust:
      result = in(0);
      if (p.adjustment != nullptr)
        adjust::apply_to_buffer(*p.adjustment, result, adjustment_gamma(doc.mode, doc.depth), doc.depth);
      break;
    case Kernel::AdjMix: {
      result = in(0);
      const Buffer& adj = in(1);
      for (std::size_t i = 0; i < result.pixels.size(); ++i) {
        // The adjusted copy's own alpha is ignored and the backdrop's is kept. With opacity 0.5
        // and mask 0.5, a channel at 0.2 whose blend is 0.6 moves a quarter of the way, to 0.3.
        const float k = p.opacity * mask[i];
        if (!(k > 0.0f)) continue;
        Px& b = result.pixels[i];
        const Px& a = adj.pixels[i];
        const psblend::Rgb bl = psblend::blend_rgb(mode, {b[0], b[1], b[2]}, {a[0], a[1], a[2]});
        for (int c = 0; c < 3; ++c) b[c] = b[c] + (bl[c] - b[c]) * k;
      }
      break;
    }
    case Kernel::Lerp: {
      result = in(0);
      for (std::size_t i = 0; i < result.pixels.size(); ++i) {
        Px& a = result.pixels[i];
        // The flags give this kernel four separate jobs, tested in this order: quantise, choose
        // channels, add a difference, or mix by opacity and mask. Only the last one reads the
        // mask.
        if ((p.flags & F_QUANT) != 0) {
          for (float& v : a) v = std::floor(v * p.p0[0] + 0.5f) / p.p0[0];
        } else if ((p.flags & F_CHANNELS) != 0) {
          const Px& b = in(1).pixels[i];
          // A weight of 1 takes the new channel and 0 keeps the old one; alpha comes from the new
          // pixel whatever the weights are.
          for (int c = 0; c < 3; ++c) a[c] = a[c] + p.p0[static_cast<std::size_t>(c)] * (b[c] - a[c]);
          a[3] = b[3];
        } else if ((p.flags & F_ADD_DIFF) != 0) {
          const Px& y = in(1).pixels[i];
          const Px& x = in(2).pixels[i];
          // Adds to a what changed between x and y, in premultiplied terms. Alphas 0.5, 0.75 and
          // 0.5 for a, y and x give 0.5 + 0.75 - 0.5 = 0.75. A zero sum returns early, ahead of
          // the division.
          const float al = clamp01(a[3] + y[3] - x[3]);
          if (!(al > 0.0f)) {
            a = {0.0f, 0.0f, 0.0f, 0.0f};
            continue;
          }
          Px o;
          for (int c = 0; c < 3; ++c) o[c] = clamp01((a[c] * a[3] + y[c] * y[3] - x[c] * x[3]) / al);
          o[3] = al;
          a = o;
        } else {
          const Px& b = in(1).pixels[i];
          const float k = p.opacity * mask[i];
          // Colours are weighted by alpha so a transparent side adds no colour: an opaque a and an
          // empty b at k = 0.5 give a's colour at alpha 0.5.
          const float wa = a[3] * (1.0f - k);
          const float wb = b[3] * k;
          const float al = wa + wb;
          if (!(al > 0.0f)) {
            a = {0.0f, 0.0f, 0.0f, 0.0f};
            continue;
          }
          a = {(a[0] * wa + b[0] * wb) / al, (a[1] * wa + b[1] * wb) / al, (a[2] * wa + b[2] * wb) / al, al};
        }
      }
      break;
    }
    case Kernel::FxInit:
    case Kernel::FxPaint:
    case Kernel::FxStroke:
    case Kernel::FxStrokeEnd:
    case Kernel::FxMerge:
      result = in(0);
      for (std::int32_t y = region.y0; y < region.y1; ++y)
        for (std::int32_t x = region.x0; x < region.x1; ++x) {
          const std::size_t i = index(x, y);
          auto at = [&](int k) -> Px {
            const auto& s = p.inputs[static_cast<std::size_t>(k)];
            // An unset input reads as transparent, so effect kernels may ask for inputs the pass
            // does not have.
            return s ? slots[*s].pixels[i] : Px{0.0f, 0.0f, 0.0f, 0.0f};
          };
          result.pixels[i] = fx_pixel(p, x, y, at);
        }
      break;
    default:
      // Effect-map kernels run on maps, never on a plan's slots.
      transparent();
      break;
  }
  // Only the evaluated region is written: over the whole chunk the result becomes the
  // target, and the target's old pixels the next pass's scratch.
  if (region == chunk) {
    // The old target pixels now sit in scratch. They cannot leak into a later pass, because each
    // kernel assigns the whole of result before editing it.
    std::swap(out, result);
    return;
  }
  for (std::int32_t y = region.y0; y < region.y1; ++y)
    for (std::int32_t x = region.x0; x < region.x1; ++x) out.pixels[index(x, y)] = result.pixels[index(x, y)];
}


namespace {

// Half an 8-bit step, about 0.002. Coverage at or below it counts as outside the layer, which also
// keeps the divisions by coverage away from zero.
constexpr float kInsideEps = 0.5f / 255.0f;

Px composite_skip(BlendMode mode, const Px& b, const Px& s) {
  if (!(s[3] > 0.0f)) return b;
  return psblend::composite(mode, b, s, 1.0f);
}

// The kernels' pattern_sample at document pixel (x, y), in their order of operations:
// the placement from p3 (origin, cosine, sine) and p4 (inverse scale, width, height) in
// 32-bit floats, then the bilinear sum of the premultiplied texels, wrapped into the tile.
Px kernel_pattern_sample(const pattern::PatternTile& tile, const Pass& p, std::int32_t x, std::int32_t y) {
  const float dx = static_cast<float>(x) + 0.5f - p.p3[0], dy = static_cast<float>(y) + 0.5f - p.p3[1];
  const float c = p.p3[2], s = p.p3[3];
  // Rotates and scales the offset into tile texels; the final half moves texel centres onto whole
  // numbers. Unrotated at scale 1 from origin 0, x = 3 gives dx = 3.5 and u = 3, so exactly one
  // column has weight.
  const float u = (dx * c - dy * s) * p.p4[0] - 0.5f, v = (dx * s + dy * c) * p.p4[0] - 0.5f;
  // At least 1, so the remainder in wrap never divides by zero.
  const std::int64_t nx = std::max(sat_i64(p.p4[1]), std::int64_t{1});
  const std::int64_t ny = std::max(sat_i64(p.p4[2]), std::int64_t{1});
  const float fu = std::floor(u), fv = std::floor(v);
  const float au = u - fu, av = v - fv;
  const auto wrap = [](std::int64_t i, std::int64_t n) { return ((i % n) + n) % n; };
  Px sum{0.0f, 0.0f, 0.0f, 0.0f};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const float w = (i == 0 ? 1.0f - au : au) * (j == 0 ? 1.0f - av : av);
      if (w == 0.0f) continue;
      // The floor is wrapped before the neighbour offset is added, since adding 1 to a saturated
      // 64-bit value would overflow. The double remainder keeps negatives in range: -1 with n = 8
      // gives 7.
      const std::int64_t tx = wrap(wrap(sat_i64(fu), nx) + i, nx), ty = wrap(wrap(sat_i64(fv), ny) + j, ny);
      if (tx >= tile.width || ty >= tile.height) continue;  // texelFetch outside the texture reads 0
      const Px& t = tile.pixels[static_cast<std::size_t>(ty * tile.width + tx)];
      for (int k = 0; k < 4; ++k) sum[k] += w * t[k];
    }
  // The sum is premultiplied and goes back to straight colour here; the cap on alpha absorbs
  // rounding in the weights.
  if (sum[3] <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
  return {sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], std::min(sum[3], 1.0f)};
}

}  // namespace

float Interpreter::map_value(const MapRef& m, std::int32_t x, std::int32_t y, float outside) {
  if (map_source) return map_source(m, x, y).value_or(outside);
  const FxLayer& fl = plan_->fx_layers.at(m.fx);
  auto it = maps_.find(m.fx);
  if (it == maps_.end()) {
    if (!patterns_)
      patterns_ = std::make_shared<const PreparedPatterns>(
          PreparedPatterns{doc.patterns, kPatternBudget, storage_mode(doc.mode)});
    // The shared_ptr aliases an empty owner: it points at doc without owning it, so nothing
    // deletes the caller's document.
    const auto ctx = Ctx::for_doc(std::shared_ptr<const Document>(std::shared_ptr<const Document>(), &doc), patterns_);
    it = maps_.emplace(m.fx, effect_maps(*fl.layer, ctx->canvas, *ctx)).first;
  }
  const effects::FxMaps& maps = *it->second;
  if (!maps.rect.contains(x, y)) return outside;
  const std::size_t k = static_cast<std::size_t>(y - maps.rect.y0) * static_cast<std::size_t>(maps.rect.width()) +
                        static_cast<std::size_t>(x - maps.rect.x0);
  // This index selects the layer's own shape rather than one of its effects.
  if (m.effect == 0xFFFFFFFFu) return k < maps.shape.values.size() ? maps.shape.values[k] : 0.0f;
  // Effect indices count enabled effects only: in a list of a disabled shadow and an enabled
  // stroke, the stroke is 0.
  std::vector<const effects::Effect*> list;
  for (const effects::Effect& e : fl.layer->effects->items)
    if (e.enabled()) list.push_back(&e);
  const effects::Effect& e = *list.at(m.effect);
  if (const auto* st = std::get_if<effects::Stroke>(&e.value)) {
    // A stroke's band from the distances: its outside part (sub 0), its inside part (1).
    float w = 0.0f;
    const std::vector<float>* d = nullptr;
    if (m.sub == 0) {
      w = st->position == effects::StrokePosition::Outside ? st->size
          : st->position == effects::StrokePosition::Center ? st->size / 2.0f
                                                             : 0.0f;
      const bool shape_layer = fl.layer->content.kind() == LayerContent::Kind::Shape;
      if (shape_layer && maps.outside_local) d = &*maps.outside_local;
      else if (maps.outside) d = &*maps.outside;
    } else {
      w = st->position == effects::StrokePosition::Inside ? st->size
          : st->position == effects::StrokePosition::Center ? st->size / 2.0f
                                                             : 0.0f;
      if (maps.inside) d = &*maps.inside;
    }
    // Without distances the pixel counts as infinitely far for the outside part, giving 0, and as
    // lying on the edge for the inside part.
    const float dist = d != nullptr && k < d->size() ? (*d)[k] : (m.sub == 0 ? 1e9f : 0.0f);
    // A one-pixel ramp centred on the band's edge: for w = 2, distance 1.5 gives 1, distance 2
    // gives 0.5 and distance 2.5 gives 0.
    return psblend::clamp01(w + 0.5f - dist);
  }
  if (m.effect >= maps.maps.size() || m.sub >= maps.maps[m.effect].size()) return 0.0f;
  const effects::Map& map = maps.maps[m.effect][m.sub];
  return k < map.values.size() ? map.values[k] : 0.0f;
}

Px Interpreter::fx_pixel(const Pass& p, std::int32_t x, std::int32_t y, const std::function<Px(int)>& at) {
  const BlendMode mode = static_cast<BlendMode>(p.mode);
  const auto has = [&](std::uint32_t f) { return (p.flags & f) != 0; };
  // An effect gradient at t: the gradient itself, or its lookup rows as a kernel reads them.
  auto gradient_at = [&](float t) -> Px {
    if (lut_gradients && p.lut && p.lut->size() >= 4) return lut_at(p, t);
    const auto s = effects::PreparedGradient::create(*p.fx_gradient).sample(t);
    return {s[0], s[1], s[2], s[3]};
  };
  // The paint's colour at the pixel: solid, gradient or pattern.
  auto colour = [&]() -> Px {
    // 1 is a gradient and 2 a pattern. Any other kind, or a kind whose pointer is null, falls
    // through to the pass's flat colour.
    const int kind = static_cast<int>(p.p2[2]);
    if (kind == 1 && p.fx_gradient != nullptr) {
      const Rect frame{static_cast<std::int32_t>(p.p1[0]), static_cast<std::int32_t>(p.p1[1]),
                       static_cast<std::int32_t>(p.p1[0] + p.p1[2]), static_cast<std::int32_t>(p.p1[1] + p.p1[3])};
      const float t = effects::gradient_t(p.fx_gradient->style, p.fx_gradient->reverse, frame, p.p0[0], p.p0[1], p.p2[0],
                                          p.p2[1], static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      return gradient_at(t);
    }
    if (kind == 2 && p.pattern != nullptr) {
      if (!patterns_)
        patterns_ = std::make_shared<const PreparedPatterns>(
            PreparedPatterns{doc.patterns, kPatternBudget, storage_mode(doc.mode)});
      const auto tile = patterns_->get(p.pattern->id, p.pattern->name);
      // A pattern that cannot be found paints nothing, as its alpha of 0 makes composite_skip
      // return the backdrop.
      if (!tile) return {0.0f, 0.0f, 0.0f, 0.0f};
      if (kernel_patterns) return kernel_pattern_sample(*tile, p, x, y);
      const auto& [ox, oy, c, sn, s] = p.fx_place;
      const double u = static_cast<double>(x) + 0.5 - ox;
      const double v = static_cast<double>(y) + 0.5 - oy;
      return tile->sample(s * (c * u - sn * v), s * (sn * u + c * v));
    }
    return p.color;
  };
  const Px a = at(0);
  switch (p.kernel) {
    case Kernel::FxInit:
      switch (p.kind) {
        case 1: return {a[0], a[1], a[2], 1.0f};
        case 2: return {a[0], a[1], a[2], a[3] > kInsideEps ? p.opacity : 0.0f};
        case 3: return {a[0], a[1], a[2], a[3] * std::min(at(1)[3], 1.0f)};
        case 4: {
          const float q = at(1)[3];
          const Px st = at(2);
          if (!(st[3] > 0.0f) || q <= kInsideEps) return a;
          // The stroke's alpha is taken relative to the coverage q: 0.25 where q is 0.5 counts as
          // half painted.
          return composite_skip(mode, a, {st[0], st[1], st[2], p.opacity * std::min(st[3] / q, 1.0f)});
        }
        case 5: {
          const float q = at(1)[3];
          return q <= kInsideEps ? Px{a[0], a[1], a[2], 0.0f} : Px{a[0], a[1], a[2], p.opacity * std::min(a[3] / q, 1.0f)};
        }
        // Seeds the state FxStroke reads back: the coverage taken so far (0) in the first
        // component, the layer's alpha in the second.
        case 6: return {0.0f, a[3], 0.0f, 0.0f};
        case 7: return {a[0], a[1], a[2], std::fmax(a[3], map_value(*p.map, x, y, 0.0f))};
        default: return {a[0], a[1], a[2], a[3] * p.opacity};
      }
    case Kernel::FxPaint: {
      const float q = at(1)[3];
      const bool inside = q > kInsideEps;
      float m = 1.0f;
      if (p.kind == 0) m = map_value(*p.map, x, y, p.p2[3]);
      // Thins the effect under the layer: a factor of 0.6 below an opaque pixel leaves 0.4 of the
      // map value.
      if (has(F_KNOCKOUT)) m *= 1.0f - q * p.p4[3];
      if (has(F_GATE) && !inside) m = 0.0f;
      if (has(F_REL)) m = inside ? std::min(m / q, 1.0f) : 0.0f;
      if (static_cast<int>(p.p2[2]) == 4) {
        const float k = std::min(m * p.p0[0], 1.0f) * p.opacity;
        if (!(k > 0.0f)) return a;
        // The map value itself walks the gradient: full strength reads t = 0, and the faint rim
        // reads towards t = 1.
        const Px s = gradient_at(1.0f - psblend::clamp01(m));
        return composite_skip(mode, a, {s[0], s[1], s[2], k * s[3]});
      }
      const float k = m * p.opacity;
      if (!(k > 0.0f)) return a;
      const Px c = colour();
      return composite_skip(mode, a, {c[0], c[1], c[2], k * c[3]});
    }
    case Kernel::FxStroke: {
      const float q = at(1)[3];
      float cover = 0.0f, lay = 0.0f;
      if (p.inputs[2]) {
        const Px c = at(2);
        cover = c[0];
        lay = c[1];
      }
      float k = map_value(*p.map, x, y, 0.0f);
      // An outline scales the map value by what the layer leaves open: q = 0.75 with lay = 0.5
      // gives 0.25 / 0.5, a half. The other branch replaces the map value instead of scaling it.
      if (has(F_OUTLINE)) {
        const float rest = 1.0f - psblend::clamp01(lay);
        if (rest > 0.000001f) k *= std::min(std::max(1.0f - psblend::clamp01(q), 0.0f) / rest, 1.0f);
      } else if (q > kInsideEps) {
        // Inside the layer a stroke shows only through the part the layer leaves.
        k = !has(F_VECTOR) && lay < 1.0f ? psblend::clamp01((1.0f - std::min(q, 1.0f)) / (1.0f - lay)) : 0.0f;
      }
      // Earlier strokes have first claim, and this one gets what they left: k = 0.5 under coverage
      // 0.6 takes 0.2.
      const float share = k * p.opacity * (1.0f - cover);
      // A stroke runs as two passes that must compute the same share: kind 1 records the coverage,
      // any other kind adds the colour. Both have to read the coverage from before this stroke.
      if (p.kind == 1) return {cover + share, lay, 0.0f, 0.0f};
      Px acc = has(F_FIRST) ? Px{0.0f, 0.0f, 0.0f, 0.0f} : at(3);
      if (share > 0.0f) {
        Px bl = a;
        if (static_cast<int>(p.p2[2]) != 3) bl = composite_skip(mode, a, colour());
        acc = {acc[0] + share * bl[3] * bl[0], acc[1] + share * bl[3] * bl[1], acc[2] + share * bl[3] * bl[2],
               acc[3] + share * bl[3]};
      }
      return acc;
    }
    case Kernel::FxStrokeEnd: {
      const Px b = at(1);
      const float cover = at(2)[0];
      if (!(cover > 0.0f)) return a;
      // The accumulated stroke colour is premultiplied and already weighted by its shares, so only
      // the old pixel is scaled, by the coverage left over; the sum is then divided back to
      // straight colour.
      const float t = 1.0f - std::min(cover, 1.0f);
      const float alpha = b[3] + t * a[3];
      if (!(alpha > 0.0f)) return a;
      return {(b[0] + t * a[3] * a[0]) / alpha, (b[1] + t * a[3] * a[1]) / alpha, (b[2] + t * a[3] * a[2]) / alpha,
              std::min(alpha, 1.0f)};
    }
    case Kernel::FxMerge: {
      const Px b = at(1), c = at(2);
      // Outside the half-open rectangle in p1 no effect was drawn, yet the pixel still goes
      // through the opacity mix, with itself, instead of being returned as it is.
      if (has(F_WHOLE) && (static_cast<float>(x) < p.p1[0] || static_cast<float>(y) < p.p1[1] ||
                           static_cast<float>(x) >= p.p1[2] || static_cast<float>(y) >= p.p1[3]))
        return premul_mix(c, c, p.opacity);
      Px w = a;
      const float g = has(F_TEXT_GAMMA) ? p.p4[3] : 1.0f;
      // F_NO_LAYER marks a merge that must not composite the layer's own pixels.
      if (b[3] > 0.0f && !has(F_NO_LAYER)) w = psblend::composite_gamma(mode, w, b, 1.0f, g);
      if (has(F_ATOP)) {
        if (!(c[3] > 0.0f)) return c;
        const Px o = premul_mix({c[0], c[1], c[2], 1.0f}, w, p.opacity);
        return {o[0], o[1], o[2], c[3]};
      }
      const Px o = premul_mix(c, w, p.opacity);
      return o;
    }
    default:
      return a;
  }
}

// Callers check that there are four rows; each must hold 4096 entries. t = 0.5 lands at 2047.5 and
// averages entries 2047 and 2048, and t = 1 reads entry 4095 twice instead of running past the
// end.
Px Interpreter::lut_at(const Pass& p, float t) const {
  const float xf = std::clamp(t, 0.0f, 1.0f) * 4095.0f;
  const auto i = static_cast<std::size_t>(std::floor(xf));
  const std::size_t j = std::min<std::size_t>(i + 1, 4095);
  const float f = xf - static_cast<float>(i);
  Px out;
  for (std::size_t r = 0; r < 4; ++r) out[r] = (*p.lut)[r][i] * (1.0f - f) + (*p.lut)[r][j] * f;
  return out;
}

void Interpreter::gradient_fill_into(const Pass& p, Buffer& result) const {
  // The layout the pass carries, measured by the effect painter's position function; the
  // colour from the fill's ramp (or the pass's rows), dithered and quantised as the pass says.
  const Rect frame{static_cast<std::int32_t>(p.p1[0]), static_cast<std::int32_t>(p.p1[1]),
                   static_cast<std::int32_t>(p.p1[0] + p.p1[2]), static_cast<std::int32_t>(p.p1[1] + p.p1[3])};
  const auto style = static_cast<effects::GradientStyle>(static_cast<int>(p.p0[3]));
  const std::optional<Ramp> ramp = Ramp::create(*p.gradient_fill);
  const bool rows = lut_gradients && p.lut && p.lut->size() >= 4;
  const std::size_t w = static_cast<std::size_t>(result.rect.width());
  for (std::size_t i = 0; i < result.pixels.size(); ++i) {
    const auto x = static_cast<std::int32_t>(result.rect.x0 + static_cast<std::int64_t>(i % w));
    const auto y = static_cast<std::int32_t>(result.rect.y0 + static_cast<std::int64_t>(i / w));
    const float t = effects::gradient_t(style, p.p0[2] > 0.5f, frame, p.p0[0], p.p0[1], p.p2[0], p.p2[1],
                                        static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    Px c{0.0f, 0.0f, 0.0f, 0.0f};
    if (rows) {
      c = lut_at(p, t);
    } else if (ramp) {
      const auto v = ramp->sample(t);
      c = {v[0], v[1], v[2], v[3]};
    }
    if (p.p2[3] > 0.5f) {
      const float n = dither_noise(x, y);
      for (int k = 0; k < 3; ++k) {
        float q = clamp01(c[k] + n);
        // Noise goes in before the rounding, so neighbours near a half step fall to different
        // codes. Zero levels means no rounding, and alpha is never dithered.
        if (p.p2[2] > 0.0f) q = std::floor(q * p.p2[2] + 0.5f) / p.p2[2];
        c[k] = q;
      }
    }
    result.pixels[i] = c;
  }
}

// The CMYK space stays installed until restore goes out of scope after the last pass. Cached maps
// are keyed by layer index alone and survive the call, so an interpreter should be used with one
// plan.
Buffer Interpreter::run_all(const Plan& plan) {
  std::shared_ptr<const CmykSpace> cmyk;
  if (doc.mode == ColorMode::Cmyk) cmyk = CmykSpace::for_profile(doc.icc_profile);
  const Restore restore = install_cmyk_space(cmyk);
  // All slots exist at chunk size before the first pass, so running the plan neither grows the
  // vector nor meets an unsized input.
  slots.assign(plan.slots, Buffer(chunk));
  plan_ = &plan;
  for (const Pass& p : plan.passes) run(p);
  plan_ = nullptr;
  return slots[plan.result];
}

// Builds a fresh interpreter for each call, so no maps or patterns carry over from another
// document or plan.
Buffer interpret(const Document& doc, const Plan& plan, const Rect& chunk, bool rounded_upload) {
  Interpreter i(doc, chunk);
  i.rounded_upload = rounded_upload;
  return i.run_all(plan);
}

}  // namespace brevanto::gpu_testing
