/*
 * Weighs each pixel by how its colours fall within a layer's slider ranges, then mixes the
 * composited result back toward the backdrop by that weight. The layer's own sample is read
 * against side 0 of each range pair and the backdrop against side 1, and the two weights multiply.
 * Pixels are paired by index, so the result and the backdrop must cover the same rectangle.
 */
#include "compose/masks/blend_if.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "compose/core/buffer.hpp"
#include "compose/core/layer_content.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {

namespace {

using blend_if::BlendRange;
using blend_if::RangePair;

using psblend::clamp01;

// A colour component as the sliders read it: 0..255, not rounded.
float scaled(float x) { return clamp01(x) * 255.0f; }

bool has_blend_if(ColorMode mode) {
  return mode == ColorMode::Grayscale || mode == ColorMode::Rgb || mode == ColorMode::Duotone;
}

// The ranges of every channel the mode reads; channels beyond the stored list keep the
// default pair.
std::array<RangePair, 4> ranges_of(const blend_if::BlendIf& b) {
  std::array<RangePair, 4> out{};
  for (std::size_t c = 0; c < out.size() && c < b.ranges.size(); ++c) out[c] = b.ranges[c];
  return out;
}

// The weight of one present sample under side `side` (0 this layer, 1 underlying).
float sample_weight(const Px& p, const std::array<RangePair, 4>& r, std::size_t side, bool rgb) {
  // Single-value modes pass the same value through the first two pairs; the other two are not
  // read.
  if (!rgb) {
    const float v = scaled(p[0]);
    const float w = range_weight(v, r[0][side]);
    if (!(w > 0.0f)) return 0.0f;
    return w * range_weight(v, r[1][side]);
  }
  // The grey value is tested against pair 0, then each channel c against pair c + 1, stopping once
  // the weight reaches 0.
  const float cr = scaled(p[0]), cg = scaled(p[1]), cb = scaled(p[2]);
  const float grey = 0.299f * cr + 0.587f * cg + 0.114f * cb;
  float w = range_weight(grey, r[0][side]);
  const float channel[3] = {cr, cg, cb};
  for (std::size_t c = 0; c < 3 && w > 0.0f; ++c) w = w * range_weight(channel[c], r[c + 1][side]);
  return w;
}

}  // namespace

float range_weight(float v, const BlendRange& range) {
  const float bl = range.black[0], bh = range.black[1];
  const float wl = range.white[0], wh = range.white[1];
  // Handles that coincide make a hard step, which also avoids dividing by zero. With black handles
  // at 50 and 100, v = 75 gives 0.5.
  const float black = bh > bl ? clamp01((v - bl) / (bh - bl)) : (v >= bl ? 1.0f : 0.0f);
  const float white = wh > wl ? clamp01((wh - v) / (wh - wl)) : (v <= wh ? 1.0f : 0.0f);
  return black * white;
}

bool blend_if_active(const Layer& layer, ColorMode mode) {
  return has_blend_if(mode) && !layer.blend_if.is_default();
}

void apply_blend_if(const Layer& layer, const Buffer& underlying, Buffer& result, const Ctx& ctx) {
  if (!has_blend_if(ctx.mode)) return;
  const bool rgb = ctx.mode == ColorMode::Rgb;
  const bool adjustment = layer.content.kind() == LayerContent::Kind::Adjustment;
  std::optional<Buffer> own;
  if (!adjustment) own = render_content(layer, result.rect, ctx);
  const std::array<RangePair, 4> ranges = ranges_of(layer.blend_if);

  const std::size_t n = std::min(result.pixels.size(), underlying.pixels.size());
  for (std::size_t i = 0; i < n; ++i) {
    Px& r = result.pixels[i];
    const Px& u = underlying.pixels[i];
    const Px* self = nullptr;
    if (adjustment) {
      self = &r;
    } else if (own && i < own->pixels.size() && own->pixels[i][3] > 0.0f) {
      self = &own->pixels[i];
    }
    const bool below = u[3] > 0.0f;
    if (self == nullptr && !below) continue;

    float t = 1.0f;
    if (self != nullptr) t = sample_weight(*self, ranges, 0, rgb);
    if (t > 0.0f && below) t = t * sample_weight(u, ranges, 1, rgb);
    if (!(t > 0.0f)) t = 0.0f;  // a product that reached 0 skips the rest
    if (t >= 1.0f) continue;

    // Colours are mixed multiplied by alpha and divided back, so a transparent backdrop does not
    // tint them: over alpha 0, an opaque 0.8 at t = 0.5 becomes alpha 0.5, still 0.8.
    const float a = u[3] + t * (r[3] - u[3]);
    if (!(a > 0.0f)) {
      r = {0.0f, 0.0f, 0.0f, 0.0f};
      continue;
    }
    Px out;
    for (int c = 0; c < 3; ++c) out[c] = clamp01((u[c] * u[3] + t * (r[c] * r[3] - u[c] * u[3])) / a);
    out[3] = a;
    r = out;
  }
}

}  // namespace brevanto
