// The pipeline's order and conditions, and the stages it carries itself: white balance and
// exposure, the tone stage, the grain and the final clamp. The colour stage is color.cpp,
// dehaze, detail and vignette are local.cpp.
#include "algo/camera_raw/develop.hpp"
#include "algo/camera_raw/stage_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "algo/camera_raw/filters.hpp"
#include "algo/photo_util/par_rows.hpp"

namespace brevanto::camera_raw {

using namespace stage;

namespace {

// Negative values take the linear branch, so pow does not receive a negative base from them.
inline float srgb_decode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
inline float srgb_encode(float v) {
  return v > 0.0031308f ? 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v;
}

// A floor converted to a radius, capped at the buffer's larger side.
std::size_t radius_of(float v, std::size_t floor_at, std::size_t maxdim) {
  // Comparing with maxdim before the cast keeps huge values from being converted out of range, and
  // NaN ends up as 0. The cap is applied after the minimum and wins: a 1×1 buffer gets radius 1
  // even when floor_at is 3.
  const float f = std::floor(v);
  std::size_t r = f >= static_cast<float>(maxdim) ? maxdim
                  : f > 0.0f                      ? static_cast<std::size_t>(f)
                                                  : 0;
  return std::min(std::max(r, floor_at), std::max<std::size_t>(maxdim, 1));
}

// The grain's lattice hash (two SplitMix64 multiply rounds) and value noise.
inline float lattice(std::int64_t ix, std::int64_t iy, std::uint64_t key) {
  // The coordinates are multiplied as unsigned numbers, so negative ones and overflow wrap in a
  // defined way and give the same hash each time.
  std::uint64_t z = (static_cast<std::uint64_t>(iy) * 0xC2B2AE3D27D4EB4FULL) ^ key ^
                    (static_cast<std::uint64_t>(ix) * 0x9E3779B97F4A7C15ULL);
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  // The top 24 bits fit a float exactly and give a value from 0 to just below 1.
  return static_cast<float>(z >> 40) / 16777216.0f;
}

// Blends the hashes of the four surrounding lattice points. Smoothing the fractions first hides
// the cell borders that plain linear blending would show.
inline float value_noise(float u, float v, std::uint64_t key) {
  const float fu = std::floor(u), fv = std::floor(v);
  const auto ix = static_cast<std::int64_t>(fu), iy = static_cast<std::int64_t>(fv);
  const float fx = smoothstep(u - fu), fy = smoothstep(v - fv);
  const float h00 = lattice(ix, iy, key), h10 = lattice(ix + 1, iy, key);
  const float h01 = lattice(ix, iy + 1, key), h11 = lattice(ix + 1, iy + 1, key);
  const float top = h00 + fx * (h10 - h00);
  const float bottom = h01 + fx * (h11 - h01);
  return top + fy * (bottom - top);
}

}  // namespace

void white_balance(std::span<Rgba> pixels, std::size_t width, std::size_t, const CameraRaw& s) {
  const float t = s.temperature / 100.0f * 0.35f;
  const float gt = 1.0f - s.tint / 100.0f * 0.25f;
  const float r = 1.0f + t, g = gt, b = 1.0f - t;
  // Dividing by the luma of the three gains leaves the linear luma of a neutral grey unchanged by
  // temperature and tint. Temperature 100 alone gives raw gains 1.35, 1 and 0.65 with a = 1.049,
  // so the gains are about 1.287, 0.953 and 0.620. Exposure then multiplies all three, doubling
  // per unit.
  const float a = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  const float e = std::exp2(s.exposure);
  const float gains[3] = {r / a * e, g / a * e, b / a * e};
  rows(pixels, width, [&](std::size_t, std::span<Rgba> row) {
    for (Rgba& p : row)
      for (int c = 0; c < 3; ++c) {
        float v = srgb_decode(p[c]) * gains[c];
        v = v > 0.0f ? v : 0.0f;
        p[c] = srgb_encode(v);
      }
  });
}

// Computes a new luma for each pixel from the old one and smoothed copies of it, then moves R, G
// and B to match. The luma planes are filled before any pixel is written, so the filters and rows
// see only original values.
void tone(std::span<Rgba> pixels, std::size_t width, std::size_t height, const CameraRaw& s,
          float ps) {
  const std::size_t n = width * height;
  const std::size_t maxdim = std::max(width, height);
  const float maxdim_f = static_cast<float>(maxdim);
  Plane L(n), K(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float y = luma(pixels[i]);
    // L is the luma without negatives. K also stops at 1, so very bright samples do not dominate
    // the smoothed planes.
    L[i] = y > 0.0f ? y : 0.0f;
    K[i] = std::min(L[i], 1.0f);
  }
  // A plane left empty marks its control as neutral, and the pixel loop tests for that.
  Plane tone_base, clarity_base, texture_base;
  if (s.highlights != 0 || s.shadows != 0)
    tone_base = guided_fast(K, K, width, height, radius_of(0.015f * maxdim_f, 2, maxdim), 0.02f);
  if (s.clarity != 0)
    clarity_base = guided_fast(K, K, width, height, radius_of(0.02f * maxdim_f, 3, maxdim), 0.005f);
  // Sigma is 0.2% of the larger side, at least 1.5 pixels scaled by ps, and at most the larger
  // side itself.
  if (s.texture != 0)
    texture_base =
        gauss(K, width, height, std::min(std::max(0.002f * maxdim_f, 1.5f * ps), maxdim_f));
  const float kc = s.contrast / 100.0f * 0.6f;
  constexpr float kTwoPi = 6.2831855f;
  rows(pixels, width, [&](std::size_t y, std::span<Rgba> row) {
    for (std::size_t x = 0; x < row.size(); ++x) {
      const std::size_t i = y * width + x;
      const float l = L[i], k = K[i];
      float M = k;
      if (!tone_base.empty()) {
        // The weights come from the smoothed base rather than the pixel, so a whole region is
        // raised or lowered together and keeps its fine contrast. Highlights start at a base of
        // 0.45 and are full at 0.95; shadows are full up to 0.05 and gone at 0.5. Shadows at 100
        // multiply by at most 2 to the power 1.4, about 2.64.
        const float b = clampf(tone_base[i], 0.0f, 1.0f);
        const float wh = smoothstep(clampf((b - 0.45f) * 2.0f, 0.0f, 1.0f));
        const float ws = 1.0f - smoothstep(clampf((b - 0.05f) / 0.45f, 0.0f, 1.0f));
        M = k * std::exp2(wh * s.highlights / 100.0f * 1.2f + ws * s.shadows / 100.0f * 1.4f);
      }
      if (!clarity_base.empty()) {
        // 1 − m² is 1 at mid-grey and 0 at black and white, which protects the ends from added
        // local contrast.
        const float m = clampf(M, 0.0f, 1.0f) * 2.0f - 1.0f;
        M = M + (1.0f - m * m) * s.clarity / 100.0f * 0.8f * (k - clarity_base[i]);
      }
      // Limiting the difference to ±0.1 keeps strong edges from growing halos; texture at 100
      // moves M by at most 0.09.
      if (!texture_base.empty())
        M = M + s.texture / 100.0f * 0.9f * clampf(k - texture_base[i], -0.1f, 0.1f);
      if (s.whites != 0)
        M = M + s.whites / 100.0f * 0.25f * smoothstep(clampf((M - 0.4f) / 0.6f, 0.0f, 1.0f));
      if (s.blacks != 0)
        M = M + s.blacks / 100.0f * 0.15f * (1.0f - smoothstep(clampf(M / 0.45f, 0.0f, 1.0f)));
      if (kc != 0) {
        // The sine leaves 0, 0.5 and 1 in place and pushes the quarters apart: at contrast 100,
        // 0.25 becomes about 0.155 and 0.75 about 0.845. With kc within ±0.6 the slope stays at
        // 0.4 or more, so tones keep their order.
        const float c = clampf(M, 0.0f, 1.0f);
        M = M - kc * std::sin(kTwoPi * c) / kTwoPi;
      }
      // Adds back the part of the luma above 1 that K cut off. With l = 1.3, k = 1 and M = 0.9 the
      // target is 1.2.
      const float V = (M > 0.0f ? M : 0.0f) + (l - k);
      Rgba& p = row[x];
      // A common factor keeps the ratios between channels. Near black that quotient would be
      // unstable, so the difference is added instead.
      if (l > 0.00001f) {
        const float f = V / l;
        for (int c = 0; c < 3; ++c) p[c] *= f;
      } else {
        const float d = V - l;
        for (int c = 0; c < 3; ++c) p[c] += d;
      }
    }
  });
}

void grain(std::span<Rgba> pixels, std::size_t width, std::size_t, const CameraRaw& s, float ps) {
  // One lattice cell is size / ps...
  const float size = s.grain_size / 25.0f + 1.0f;
  const float rough = s.grain_roughness / 100.0f;
  const float amt = s.grain_amount / 100.0f * 0.12f;
  // Dividing by ps lets the pattern shrink with a scaled-down buffer: grain size 50 makes a cell 3
  // units wide, which covers 1.5 buffer pixels at ps 0.5.
  const float inv = 1.0f / ps;
  const std::uint64_t key1 = static_cast<std::uint64_t>(s.seed) * 0x165667B19E3779F9ULL;
  // A second key gives the finer noise, at 2.3 times the frequency, a lattice of its own.
  const std::uint64_t key2 = key1 + 0x9C5CD5DB538455CFULL;
  rows(pixels, width, [&](std::size_t y, std::span<Rgba> row) {
    const float v = inv * static_cast<float>(y) / size;
    for (std::size_t x = 0; x < row.size(); ++x) {
      const float u = inv * static_cast<float>(x) / size;
      const float n1 = value_noise(u, v, key1);
      const float n2 = value_noise(2.3f * u, 2.3f * v, key2);
      // Roughness mixes the two noises. Subtracting 0.5 and doubling centres the result on 0
      // within ±amt, which is 0.12 at full amount.
      const float g = amt * ((1.0f - rough) * n1 + rough * n2 - 0.5f) * 2.0f;
      Rgba& p = row[x];
      const float lc = clampf(luma(p), 0.0f, 1.0f);
      // The strength is 1 at mid-grey and 0.4 at black and white. All channels get the same
      // amount, so the grain has no colour of its own.
      const float add = (lc * 2.4f * (1.0f - lc) + 0.4f) * g;
      for (int c = 0; c < 3; ++c) p[c] += add;
    }
  });
}

std::expected<void, std::string> develop(std::span<Rgba> pixels, std::size_t width,
                                         std::size_t height, const CameraRaw& settings,
                                         bool float_samples) {
  std::size_t expected = 0;
  // The overflow test comes first because a wrapped product could happen to equal the buffer's
  // length.
  if (__builtin_mul_overflow(width, height, &expected) || expected != pixels.size())
    return std::unexpected("pixel buffer holds " + std::to_string(pixels.size()) +
                           " pixels, expected " + std::to_string(width) + "×" +
                           std::to_string(height));
  if (pixels.empty()) return {};
  const CameraRaw s = sanitized(settings);
  // Tested after sanitizing, so settings that become neutral by clamping also return early.
  if (s.is_identity()) return {};
  // The lower limit keeps the grain's 1 / ps at 100 or less.
  const float ps = std::clamp(s.pixel_scale, 0.01f, 1.0f);
  // The stage order is part of the result: each stage reads the pixels its predecessor wrote, and
  // values may leave 0..1 in between because clamping waits until the end.
  if (s.temperature != 0 || s.tint != 0 || s.exposure != 0) white_balance(pixels, width, height, s);
  if (s.dehaze != 0) dehaze(pixels, width, height, s.dehaze / 100.0f);
  if (s.contrast != 0 || s.highlights != 0 || s.shadows != 0 || s.whites != 0 || s.blacks != 0 ||
      s.texture != 0 || s.clarity != 0)
    tone(pixels, width, height, s, ps);
  const auto wheel_set = [](const Wheel& w) { return w.sat != 0 || w.lum != 0; };
  if (s.vibrance != 0 || s.saturation != 0 || !s.curves_neutral() || !s.hsl_neutral() ||
      wheel_set(s.grade_shadows) || wheel_set(s.grade_midtones) || wheel_set(s.grade_highlights) ||
      wheel_set(s.grade_global))
    color(pixels, width, height, s);
  if (s.noise_luminance > 0 || s.noise_color > 0 || s.sharpen_amount > 0)
    detail(pixels, width, height, s, ps);
  if (s.vignette_amount != 0) vignette(pixels, width, height, s);
  if (s.grain_amount > 0) grain(pixels, width, height, s, ps);
  if (!float_samples)
    rows(pixels, width, [](std::size_t, std::span<Rgba> row) {
      for (Rgba& p : row)
        for (int c = 0; c < 3; ++c) p[c] = clampf(p[c], 0.0f, 1.0f);
    });
  return {};
}

}  // namespace brevanto::camera_raw
