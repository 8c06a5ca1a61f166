#include "plan_interpreter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "color/convert.hpp"
#include "compose/adjust/adjust.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "doc/model/document.hpp"
#include "gpu/compositor/residency.hpp"
#include "raster/surface.hpp"

namespace brevanto::gpu_testing {

namespace {
float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16, e = (h >> 10) & 0x1Fu, m = h & 0x3FFu;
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
  const std::size_t n = static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
  if (!m) return std::vector<float>(n, 1.0f);
  std::vector<float> raw;
  const Surface& s = m->get();
  s.read_region_into(r, raw);
  const std::size_t c = s.channels();
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float v = raw[i * c];
    out[i] = m->density < 1.0f ? 1.0f - m->density * (1.0f - v) : v;
  }
  return out;
}

float clamp01(float v) { return psblend::clamp01(v); }

}  // namespace

Interpreter::Interpreter(const Document& d, const Rect& c) : doc(d), chunk(c) {}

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
        const float c = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
        v = static_cast<float>(static_cast<int>(std::min(255.0f, c * 255.0f + 0.5f))) / 255.0f;
      }
    }
  }
}

void Interpreter::run(const Pass& p) {
  if (slots.size() <= p.target) slots.resize(p.target + 1);
  Rect region = chunk;
  if (p.rect) region = Rect::intersect(*p.rect, chunk);
  if (region.is_empty()) return;
  Buffer& out = slots[p.target];
  if (out.rect != chunk) out = Buffer(chunk);
  const psblend::ScopedFlags flags((p.flags & F_LAB) != 0, (p.flags & F_HDR) != 0);
  auto in = [&](int k) -> const Buffer& { return slots[*p.inputs[static_cast<std::size_t>(k)]]; };
  const std::size_t w = chunk.width();
  auto index = [&](std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y - chunk.y0) * w + static_cast<std::size_t>(x - chunk.x0);
  };
  const float gamma = (p.flags & F_TEXT_GAMMA) != 0 ? p.p4[3] : 1.0f;
  const BlendMode mode = static_cast<BlendMode>(p.mode);
  Buffer result(chunk);
  std::vector<float> mask = mask_values(p.mask, chunk);
  switch (p.kernel) {
    case Kernel::Clear:
      break;
    case Kernel::CopyFull:
      result = in(0);
      break;
    case Kernel::CopyRect:
      result = out;
      for (std::int32_t y = region.y0; y < region.y1; ++y)
        for (std::int32_t x = region.x0; x < region.x1; ++x) result.pixels[index(x, y)] = in(0).pixels[index(x, y)];
      break;
    case Kernel::Content: {
      if (p.tex) {
        p.tex->get().read_rgba_into(chunk, result.pixels);
        if (rounded_upload) round_like_upload(p.tex->get(), result);
      } else {
        for (Px& px : result.pixels) px = p.color;
      }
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
        if (!(s[3] > 0.0f)) continue;
        Px& b = result.pixels[i];
        if (lb.fill_special) {
          b = psblend::composite_fill(mode, b, s, lb.opacity, lb.fill, gamma);
        } else if (mode == BlendMode::Dissolve) {
          const auto x = static_cast<std::int32_t>(chunk.x0 + static_cast<std::int64_t>(i % w));
          const auto y = static_cast<std::int32_t>(chunk.y0 + static_cast<std::int64_t>(i / w));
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
        if ((p.flags & F_QUANT) != 0) {
          for (float& v : a) v = std::floor(v * p.p0[0] + 0.5f) / p.p0[0];
        } else if ((p.flags & F_CHANNELS) != 0) {
          const Px& b = in(1).pixels[i];
          for (int c = 0; c < 3; ++c) a[c] = a[c] + p.p0[static_cast<std::size_t>(c)] * (b[c] - a[c]);
          a[3] = b[3];
        } else if ((p.flags & F_ADD_DIFF) != 0) {
          const Px& y = in(1).pixels[i];
          const Px& x = in(2).pixels[i];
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
    default:
      // The effect kernels have no interpreter yet; the planner does not emit them.
      break;
  }
  // Only the evaluated region is written.
  for (std::int32_t y = region.y0; y < region.y1; ++y)
    for (std::int32_t x = region.x0; x < region.x1; ++x) out.pixels[index(x, y)] = result.pixels[index(x, y)];
}

Buffer Interpreter::run_all(const Plan& plan) {
  std::shared_ptr<const CmykSpace> cmyk;
  if (doc.mode == ColorMode::Cmyk) cmyk = CmykSpace::for_profile(doc.icc_profile);
  const Restore restore = install_cmyk_space(cmyk);
  slots.assign(plan.slots, Buffer(chunk));
  for (const Pass& p : plan.passes) run(p);
  return slots[plan.result];
}

Buffer interpret(const Document& doc, const Plan& plan, const Rect& chunk, bool rounded_upload) {
  Interpreter i(doc, chunk);
  i.rounded_upload = rounded_upload;
  return i.run_all(plan);
}

}  // namespace brevanto::gpu_testing
