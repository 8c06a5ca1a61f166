/*
 * Relights a picture by treating its blurred luminance as a height map, lit by one directional
 * light plus ambient. The entry point derives the blur and gradient step from the whole image's
 * bounds, then shades the tile in one go or in bands of rows, each of which blurs its own enlarged
 * window. Shading divides a pixel's colour by the local luminance before applying the new light,
 * so existing light and dark areas are evened out. Pixels that cannot be shaded keep their source
 * samples, because the output starts as a crop of the input.
 */
#include "algo/filter/relight/relight_kernel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "algo/filter/core/fxutil.hpp"
#include "color/pixel.hpp"

namespace brevanto::relight {

namespace {

// Size of the per-pixel buffers; channels beyond the eighth are never copied into them and keep
// their source values in the output.
constexpr std::size_t kPx = 8;
constexpr float kDegrees = 0.017453292f;

// A NaN setting acts as `fallback`.
float clamp_or(float v, float lo, float hi, float fallback) { return std::isnan(v) ? fallback : std::clamp(v, lo, hi); }

std::array<float, kPx> pixel_at(const image::Image& in, std::int32_t x, std::int32_t y) {
  std::array<float, kPx> px{};
  if (!in.rect.contains(x, y)) return px;
  const std::size_t c = in.channels;
  const float* p =
      in.samples.data() + c * (static_cast<std::size_t>(y - in.rect.y0) * in.width() + static_cast<std::size_t>(x - in.rect.x0));
  std::copy_n(p, std::min(c, kPx), px.begin());
  return px;
}

}  // namespace

// Sigma follows the image's shorter side: softness 25 on 1000 x 2000 gives 0.25 * 0.08 * 1000 =
// 20, step 20 and halo 60 + 20 + 1 = 81. At the upper limits it is 288 + 32 + 1 = 321. Keep this
// in step with relight_halo_for, which sizes the window the tile is given.
Reach reach_of(const Settings& s, const Rect& bounds) {
  const float m = bounds.is_empty()
                      ? 1.0f
                      : std::max(static_cast<float>(std::min(bounds.width(), bounds.height())), 1.0f);
  const float sigma = std::clamp(clamp_or(s.softness, 1, 100, 1) / 100.0f * 0.08f * m, 2.0f, 96.0f);
  const auto step = static_cast<std::int32_t>(std::min(std::max(std::round(sigma), 1.0f), 32.0f));
  const std::int64_t halo = static_cast<std::int64_t>(std::ceil(3.0f * sigma)) + step + 1;
  return {sigma, step, halo};
}

// Takes g and sigma as arguments because they depend on the full image bounds; deriving them from
// the band would make neighbouring bands differ.
std::vector<float> relight_rect(const image::Image& in, const Rect& band, ColorMode mode, bool alpha,
                                const Settings& s, std::int32_t g, float sigma) {
  std::vector<float> out = in.crop(band);
  const std::size_t c = in.channels;
  if (c == 0 || band.is_empty()) return out;
  const PixelFormat f{mode, SampleType::F32, alpha};
  const std::int64_t h = static_cast<std::int64_t>(std::ceil(3.0f * sigma)) + g + 1;
  // Adds in 64 bits and saturates, so a band near the int32 limits cannot overflow.
  const auto grow = [](std::int32_t v, std::int64_t d) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v + d, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  const Rect W{grow(band.x0, -h), grow(band.y0, -h), grow(band.x1, h), grow(band.y1, h)};
  const std::size_t ww = static_cast<std::size_t>(W.width()), wh = static_cast<std::size_t>(W.height());
  // Luminance and presence weight, blurred together so missing pixels do not darken.
  std::vector<float> pairs(2 * ww * wh, 0.0f);
  for (std::size_t j = 0; j < wh; ++j)
    for (std::size_t i = 0; i < ww; ++i) {
      const std::array<float, kPx> px = pixel_at(in, W.x0 + static_cast<std::int32_t>(i), W.y0 + static_cast<std::int32_t>(j));
      const std::array<float, 4> rgba = to_rgba(f, px);
      bool missing = !std::isfinite(rgba[0]) || !std::isfinite(rgba[1]) || !std::isfinite(rgba[2]);
      // The negated comparison also catches a NaN alpha. A missing pixel leaves both its luminance
      // and its weight at 0.
      if (alpha) missing = missing || !(px[std::min(c, kPx) - 1] > 0.0f) || !std::isfinite(px[std::min(c, kPx) - 1]);
      if (missing) continue;
      pairs[2 * (j * ww + i)] = 0.2126f * rgba[0] + 0.7152f * rgba[1] + 0.0722f * rgba[2];
      pairs[2 * (j * ww + i) + 1] = 1.0f;
    }
  fxutil::gauss_blur_n(pairs, ww, wh, 2, sigma);
  std::vector<float> ls(ww * wh);
  for (std::size_t i = 0; i < ww * wh; ++i) {
    const float y = pairs[2 * i], wt = pairs[2 * i + 1];
    // Dividing by the blurred weight undoes the loss from missing pixels: luminance 0.4 with half
    // the weight present blurs to 0.2 / 0.5 = 0.4. Where almost nothing is present, mid grey
    // stands in.
    ls[i] = wt > 0.000001f && std::isfinite(y) && std::isfinite(wt) ? y / wt : 0.5f;
  }
  const auto L = [&](std::int64_t x, std::int64_t y) {
    if (x < W.x0 || x >= W.x1 || y < W.y0 || y >= W.y1) return 0.04f;
    const float v = ls[static_cast<std::size_t>(y - W.y0) * ww + static_cast<std::size_t>(x - W.x0)];
    return std::isfinite(v) ? v : 0.04f;
  };
  const float al = s.angle * kDegrees, el = clamp_or(s.elevation, 0, 90, 0) * kDegrees;
  // Y is negated because rows run downwards, so angle 90 points to the top of the picture. A
  // non-finite angle makes the length NaN and falls back to a light from straight above.
  std::array<float, 3> l{std::cos(al) * std::cos(el), -std::sin(al) * std::cos(el), std::sin(el)};
  const float ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  if (!std::isfinite(ll) || ll < 0.000000001f) l = {0, 0, 1};
  else l = {l[0] / ll, l[1] / ll, l[2] / ll};
  const float k = clamp_or(s.intensity, 0, 100, 0) / 100.0f;
  const float a = std::isfinite(s.ambient) ? std::clamp(s.ambient, 0.0f, 100.0f) / 100.0f : 0.0f;
  const float w = clamp_or(s.warmth, -100, 100, 0) / 100.0f;
  // Full warmth scales red, green and blue by 1.15, 0.95 and 0.75; full coolness by 0.8, 0.9 and
  // 1.15.
  const std::array<float, 3> tint = w >= 0 ? std::array<float, 3>{1 + 0.15f * w, 1 - 0.05f * w, 1 - 0.25f * w}
                                           : std::array<float, 3>{1 + 0.2f * w, 1 + 0.1f * w, 1 - 0.15f * w};
  // The window reaches further than g past the band, so this clamp matters only where grow
  // saturated.
  const auto cx = [&](std::int64_t x) { return std::clamp<std::int64_t>(x, W.x0, W.x1 - 1); };
  const auto cy = [&](std::int64_t y) { return std::clamp<std::int64_t>(y, W.y0, W.y1 - 1); };
  const std::size_t bw = static_cast<std::size_t>(band.width());
  for (std::int32_t y = band.y0; y < band.y1; ++y)
    for (std::int32_t x = band.x0; x < band.x1; ++x) {
      float* px = out.data() + c * (static_cast<std::size_t>(y - band.y0) * bw + static_cast<std::size_t>(x - band.x0));
      const std::size_t n = std::min(c, kPx);
      if (!std::all_of(px, px + n, [](float v) { return std::isfinite(v); })) continue;
      if (alpha && !(px[n - 1] > 0.0f)) continue;
      std::array<float, kPx> buf{};
      std::copy_n(px, n, buf.begin());
      const std::array<float, 4> C = to_rgba(f, buf);
      if (!std::all_of(C.begin(), C.end(), [](float v) { return std::isfinite(v); })) continue;
      // The floor of 0.04 keeps the division below from blowing up in near-black areas.
      const float base = std::max(L(x, y), 0.04f);
      // Brighter counts as higher, so the normal leans towards the darker side: 0.4 on the left
      // and 0.6 on the right give nx = -0.4, about -0.37 once normalised.
      float nx = 2.0f * (L(cx(std::int64_t{x} - g), y) - L(cx(std::int64_t{x} + g), y));
      float ny = 2.0f * (L(x, cy(std::int64_t{y} - g)) - L(x, cy(std::int64_t{y} + g)));
      float nz = 1.0f;
      const float len = std::sqrt(nx * nx + ny * ny + 1.0f);
      if (W.is_empty() || !std::isfinite(len) || len < 0.000000001f) {
        nx = 0, ny = 0, nz = 1;
      } else {
        nx /= len, ny /= len, nz /= len;
      }
      const float shade = k * std::max(nx * l[0] + ny * l[1] + nz * l[2], 0.0f) + a;
      std::array<float, 4> lit{};
      // With tint 1, shade 0.8 and base 0.5, a channel of 0.3 becomes 0.8 * 0.3 / 0.5 = 0.48.
      for (int i = 0; i < 3; ++i) lit[i] = tint[i] * shade * C[i] / base;
      if (!std::isfinite(lit[0]) || !std::isfinite(lit[1]) || !std::isfinite(lit[2])) continue;
      const float own = alpha ? px[n - 1] : 1.0f;
      lit[3] = own;
      std::array<float, kPx> back{};
      const std::size_t got = from_rgba_into(f, lit, back);
      std::copy_n(back.begin(), std::min(got, n), px);
      // Written last so the pixel's alpha stays exactly the source's, whatever the conversion back
      // produced.
      if (alpha) px[n - 1] = own;
    }
  return out;
}

std::vector<float> relight(const image::Image& in, const Rect& tile, const KernelContext& cx, const Settings& s,
                           std::int64_t band_limit) {
  if (tile.is_empty() || in.channels == 0 || !std::isfinite(s.intensity) || s.intensity == 0.0f) return in.crop(tile);
  const Reach r = reach_of(s, cx.bounds);
  const std::int64_t h = r.halo, width = tile.width(), height = tile.height();
  const std::int64_t area = (width + 2 * h) * (height + 2 * h);
  if (area <= band_limit) return relight_rect(in, tile, cx.mode, cx.alpha, s, r.step, r.sigma);
  const std::int64_t rows = std::max<std::int64_t>(band_limit / (width + 2 * h), 1);
  // The halo rows above and below count towards the limit: 1000 rows with a halo of 81 leave bands
  // of 838. When the halo alone fills the limit, bands of one row still make progress, though
  // their windows exceed it.
  std::int64_t band = std::max<std::int64_t>(rows - 2 * h, 1);
  // At most a million bands: a taller tile takes taller bands.
  band = std::max<std::int64_t>(band, (height + 999'999) / 1'000'000);
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(width * height) * in.channels);
  for (std::int64_t y = tile.y0; y < tile.y1; y += band) {
    const Rect b{tile.x0, static_cast<std::int32_t>(y), tile.x1, static_cast<std::int32_t>(std::min<std::int64_t>(y + band, tile.y1))};
    const std::vector<float> part = relight_rect(in, b, cx.mode, cx.alpha, s, r.step, r.sigma);
    // Bands span the tile's full width and run top to bottom, so appending them yields the tile's
    // row order.
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

}  // namespace brevanto::relight
