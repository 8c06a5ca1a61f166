/*
 * Recolours single pixels and filters rectangles of an interleaved float buffer. Both colour
 * kernels work out a new colour around a luma and hand it to compress, which pulls it into 0..1;
 * dodge_burn skips that step when it maps the channels separately. The blur runs a horizontal pass
 * into scratch rows, then a vertical pass that also repairs the sums for skipped samples and
 * undoes the alpha premultiplication. The sharpener starts from that blur and overwrites it in
 * place. No state is kept between calls.
 */
#include "algo/retouch/dab_kernels.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace brevanto::retouch {

namespace {

float luma(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

float max3(const Rgb& c) { return std::fmax(std::fmax(c[0], c[1]), c[2]); }
float min3(const Rgb& c) { return std::fmin(std::fmin(c[0], c[1]), c[2]); }

// A NaN comes out as 0, because fmax returns its other operand; sponge therefore treats a NaN
// amount as no change.
float clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

// The colour pulled towards the luminance `target` (held to 0..1) just enough to fit 0..1.
Rgb compress(float target, const Rgb& c) {
  const float l = clamp01(target);
  float t = 1.0f;
  const float hi = max3(c), lo = min3(c);
  // t is the largest share of the distance from l that keeps the top channel at 1. With l = 0.5
  // and hi = 1.5, t = 0.5 / 1.0 = 0.5, so that channel lands on 0.5 + 0.5 * 1.0 = 1. The test on
  // lo can only lower t further, so the stricter limit wins.
  if (hi > 1.0f) {
    const float d = hi - l;
    if (d > 1e-9f) t = std::fmin((1.0f - l) / d, 1.0f);
  }
  if (lo < 0.0f) {
    const float d = l - lo;
    if (d > 1e-9f) t = std::fmin(t, l / d);
  }
  return {l + t * (c[0] - l), l + t * (c[1] - l), l + t * (c[2] - l)};
}

float curve(float u, ToneRange range, bool burn, float e) {
  // Capping at 1 makes the shadow weight 0 for brighter input and stops the dodge term 1 - m from
  // going negative.
  const float m = std::fmin(u, 1.0f);
  switch (range) {
    case ToneRange::Shadows: {
      const float k = e * ((1.0f - m) * (1.0f - m));
      return burn ? u - u * k : u + (1.0f - m) * k;
    }
    case ToneRange::Highlights: {
      const float k = e * (m * m);
      return burn ? u - u * k : u + (1.0f - m) * k;
    }
    case ToneRange::Midtones:
      break;
  }
  // The weight peaks at u = 0.5 and is 0 at both ends and beyond 1, so midtone changes fade out
  // there. Burning 0.5 with e = 1 gives p = 2 and w = 1, hence 0.25.
  const float w = clamp01(4.0f * u * (1.0f - u));
  const float p = burn ? 1.0f + e : 1.0f / (1.0f + e);
  return u + (std::pow(m, p) - u) * w;
}

}  // namespace

Rgb dodge_burn(const Rgb& c, ToneRange range, bool burn, bool protect_tones, float exposure) {
  // Written as a negated test so that a NaN exposure also returns the colour unchanged.
  if (!(exposure > 0.0f)) return c;
  const float e = std::fmin(exposure, 1.0f);
  if (!protect_tones)
    return {curve(std::fmax(c[0], 0.0f), range, burn, e), curve(std::fmax(c[1], 0.0f), range, burn, e),
            curve(std::fmax(c[2], 0.0f), range, burn, e)};
  const float y = luma(c);
  const float v = curve(std::fmax(y, 0.0f), range, burn, e);
  Rgb scaled{v, v, v};
  // Scaling all channels by v / y keeps their ratios. Near black that division is unusable, so the
  // grey v stands: black dodged in the shadows at 0.5 becomes 0.5 in each channel.
  if (y > 1e-6f) scaled = {c[0] * v / y, c[1] * v / y, c[2] * v / y};
  return compress(v, scaled);
}

Rgb sponge(const Rgb& c, bool saturate, bool vibrance, float amount) {
  const float a = clamp01(amount);
  if (!(a > 0.0f)) return c;
  const float hi = max3(c), lo = min3(c);
  const float s = hi > 1e-6f ? clamp01((hi - lo) / hi) : 0.0f;
  float k = 0.0f;
  if (!vibrance) k = saturate ? 1.0f + a : 1.0f - a;
  else if (saturate) k = 1.0f + a * (1.0f - s);
  else k = 1.0f - a * (0.75f * s + 0.25f);
  const float y = luma(c);
  return compress(y, {y + k * (c[0] - y), y + k * (c[1] - y), y + k * (c[2] - y)});
}

std::vector<float> local_blur(std::span<const float> buf, std::size_t width, std::size_t height,
                              std::size_t channels, std::optional<std::size_t> alpha, const BufRect& r,
                              float sigma) {
  const std::size_t w = r.width(), h = r.height(), C = channels;
  std::vector<float> out(w * h * C, 0.0f);
  if (w == 0 || h == 0 || C == 0) return out;
  const float reach = std::ceil(3.0f * sigma);
  // A sigma of 1 gives a radius of 3 and 7 weights. A reach that is not finite falls back to 1
  // before the integer cast.
  const std::int64_t rad = std::max<std::int64_t>(std::isfinite(reach) && reach > 1.0f ? static_cast<std::int64_t>(reach) : 1, 1);
  std::vector<float> weights(static_cast<std::size_t>(2 * rad + 1));
  // The floor avoids dividing by 0: with sigma 0 the neighbours' weights vanish and the centre
  // keeps all of it.
  const float denom = std::fmax(2.0f * sigma * sigma, 1e-6f);
  float sum = 0.0f;
  for (std::int64_t j = -rad; j <= rad; ++j) {
    const float v = std::exp(-static_cast<float>(j * j) / denom);
    weights[static_cast<std::size_t>(j + rad)] = v;
    sum += v;
  }
  // Weights summing to 1 keep flat areas unchanged, and let the vertical pass take 1 - lost as the
  // weight that remains.
  for (float& v : weights) v /= sum;
  const auto clampi = [](std::int64_t v, std::size_t n) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(n) - 1));
  };
  // One source pixel's samples, premultiplied when there is an alpha channel. A sample
  // that is not finite (a NaN or an infinity on a float layer) is left out of the average
  // and the weights of the rest are renormalised, so it never spreads to its neighbours.
  std::vector<float> px(C);
  const auto load = [&](std::size_t x, std::size_t y) {
    const float* p = buf.data() + (y * width + x) * C;
    std::copy_n(p, C, px.data());
    if (alpha)
      for (std::size_t k = 0; k < C; ++k)
        if (k != *alpha) px[k] *= p[*alpha];
  };
  // Per output sample: the weighted sum of the finite samples and the weight of those left
  // out. Where nothing was left out the result is the plain weighted sum, bit for bit.
  const std::size_t rows = h + static_cast<std::size_t>(2 * rad);
  // Scratch holds rad extra rows above and below the rectangle, so row y + rad matches output row
  // y and the vertical pass needs no clamping.
  std::vector<float> scratch(rows * w * C, 0.0f), missing(rows * w * C, 0.0f);
  for (std::size_t t = 0; t < rows; ++t) {
    const std::size_t sy = clampi(static_cast<std::int64_t>(r.y0) - rad + static_cast<std::int64_t>(t), height);
    for (std::size_t x = 0; x < w; ++x) {
      float* dst = scratch.data() + (t * w + x) * C;
      float* gone = missing.data() + (t * w + x) * C;
      for (std::int64_t j = -rad; j <= rad; ++j) {
        load(clampi(static_cast<std::int64_t>(r.x0 + x) + j, width), sy);
        const float wt = weights[static_cast<std::size_t>(j + rad)];
        for (std::size_t k = 0; k < C; ++k) {
          if (std::isfinite(px[k])) dst[k] += wt * px[k];
          else gone[k] += wt;
        }
      }
    }
  }
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float* dst = out.data() + (y * w + x) * C;
      const float* src = buf.data() + ((r.y0 + y) * width + (r.x0 + x)) * C;
      std::array<float, 16> lost{};
      const bool tracked = C <= lost.size();
      for (std::int64_t j = -rad; j <= rad; ++j) {
        const std::size_t at = ((y + static_cast<std::size_t>(rad + j)) * w + x) * C;
        const float* s = scratch.data() + at;
        const float* g = missing.data() + at;
        const float wt = weights[static_cast<std::size_t>(j + rad)];
        for (std::size_t k = 0; k < C; ++k) {
          dst[k] += wt * s[k];
          // A row sum with samples left out stands for the whole row's weight less theirs.
          if (tracked) lost[k] += wt * g[k];
        }
      }
      for (std::size_t k = 0; tracked && k < C; ++k) {
        if (lost[k] == 0.0f) continue;
        // With a flat 0.8 and a skipped weight of 0.25, the sum is 0.6 and 0.6 / 0.75 restores
        // 0.8.
        const float kept = 1.0f - lost[k];
        dst[k] = kept > 1e-6f ? dst[k] / kept : (std::isfinite(src[k]) ? src[k] : 0.0f);
      }
      if (!alpha) continue;
      // Alpha must be renormalised before this division, as the colours were. An opaque 1.0
      // averaged equally with a transparent pixel gives 0.5 / 0.5 = 1.0, so the transparent colour
      // does not bleed in.
      const float a = dst[*alpha];
      for (std::size_t k = 0; k < C; ++k) {
        if (k == *alpha) continue;
        dst[k] = a > 1e-6f ? dst[k] / a : src[k];
      }
    }
  return out;
}

std::vector<float> local_sharpen(std::span<const float> buf, std::size_t width, std::size_t height,
                                 std::size_t channels, std::optional<std::size_t> alpha, const BufRect& r,
                                 float amount, bool protect_detail) {
  const std::size_t w = r.width(), h = r.height(), C = channels;
  if (w == 0 || h == 0 || C == 0) return std::vector<float>(w * h * C, 0.0f);
  // Reusing the blur as output works because each blurred sample is read just before it is
  // replaced, and neighbours come from buf.
  std::vector<float> out = local_blur(buf, width, height, channels, alpha, r, 1.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t sx = r.x0 + x, sy = r.y0 + y;
      const float* p = buf.data() + (sy * width + sx) * C;
      float* o = out.data() + (y * w + x) * C;
      for (std::size_t k = 0; k < C; ++k) {
        if (alpha && k == *alpha) {
          o[k] = p[k];
          continue;
        }
        float v = p[k] + amount * (p[k] - o[k]);
        if (protect_detail) {
          float lo = p[k], hi = p[k];
          for (std::int64_t dy = -1; dy <= 1; ++dy)
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
              const std::size_t nx = static_cast<std::size_t>(
                  std::clamp<std::int64_t>(static_cast<std::int64_t>(sx) + dx, 0, static_cast<std::int64_t>(width) - 1));
              const std::size_t ny = static_cast<std::size_t>(
                  std::clamp<std::int64_t>(static_cast<std::int64_t>(sy) + dy, 0, static_cast<std::int64_t>(height) - 1));
              const float q = buf[(ny * width + nx) * C + k];
              lo = std::fmin(lo, q);
              hi = std::fmax(hi, q);
            }
          // The range includes the pixel itself. With p = 0.6, blur 0.5 and amount 1, v is 0.7; if
          // the brightest neighbour is 0.62, the result is 0.62, which prevents halos.
          v = std::fmin(std::fmax(v, lo), hi);
        }
        o[k] = v;
      }
    }
  return out;
}

}  // namespace brevanto::retouch
