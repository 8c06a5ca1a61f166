/*
 * Turns closeness to a key colour into transparency, pixel by pixel on a crop of the source. The
 * largest channel distance from the key is mapped between two thresholds to a factor, which scales
 * alpha and then drives the recovery of the colour that remains once the key is taken out.
 */
#include "algo/filter/color_to_alpha/color_to_alpha.hpp"

#include <algorithm>
#include <cmath>

#include "color/pixel.hpp"

namespace brevanto::color_to_alpha {

std::vector<float> color_to_alpha(const image::Image& image, const Rect& tile, ColorMode mode,
                                  bool alpha, const std::array<float, 4>& color,
                                  float transparency_threshold, float opacity_threshold) {
  std::vector<float> out = image.crop(tile);
  const std::size_t n = image.channels;
  if (!alpha || n < 2) return out;
  const std::size_t c = std::min<std::size_t>(n - 1, 8);
  std::array<float, 8> key{};
  const PixelFormat format{mode, SampleType::F32, true};
  from_rgba_into(format, {color[0], color[1], color[2], 1.0f}, key);
  const float t0 = transparency_threshold, t1 = opacity_threshold;
  for (std::size_t p = 0; p + n <= out.size(); p += n) {
    float* px = out.data() + p;
    float d = 0.0f;
    for (std::size_t i = 0; i < c; ++i) {
      const float v = px[i], k = key[i];
      float di = 0.0f;
      // The distance is a share of the room on that side of the key: a key of 0.2 and a value of
      // 0.6 give 0.4 / 0.8 = 0.5. The tests for 1 and 0 avoid dividing by zero.
      if (v > k) di = k >= 1.0f ? 1.0f : (v - k) / (1.0f - k);
      else if (v < k) di = k <= 0.0f ? 1.0f : (k - v) / k;
      if (std::isfinite(di)) d = std::max(d, di);
    }
    const float a = std::clamp(d, 0.0f, 1.0f);
    float f;
    if (a <= t0) {
      f = 0.0f;
    } else if (a >= t1) {
      f = 1.0f;
    } else {
      f = (a - t0) / (t1 - t0);
      if (f < 0.0f) f = 0.0f;
      if (f >= 1.0f) f = 1.0f;
    }
    if (f == 1.0f) continue;
    float& A = px[n - 1];
    if (f <= 0.0f) {
      for (std::size_t i = 0; i < c; ++i) px[i] = key[i];
      A = A * 0.0f;
      continue;
    }
    for (std::size_t i = 0; i < c; ++i) {
      // Undoes a blend over the key: with f = 0.5, 0.6 over 0.2 becomes 0.2 + 0.4 / 0.5 = 1, and 1
      // laid over 0.2 at half opacity gives 0.6 again.
      float v = key[i] + (px[i] - key[i]) / f;
      if (v < 0.0f) v = 0.0f;
      if (v > 1.0f) v = 1.0f;
      px[i] = v;
    }
    A = A * f;
  }
  return out;
}

}  // namespace brevanto::color_to_alpha
