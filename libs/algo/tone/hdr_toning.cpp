/*
 * Compresses the brightness range of an RGBA float picture in place while keeping or boosting
 * local detail. Log luma is split into a blurred base and the remaining detail; the base is pulled
 * toward its mean, the detail is scaled, and the sum becomes a new brightness that passes through
 * exposure, gamma, shadow and highlight shifts and an optional curve. The planes and the mean are
 * finished before the rebuild overwrites pixels, so rows can then run independently. Alpha is
 * never written.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "algo/filter/core/fxutil.hpp"
#include "algo/photo_util/par_rows.hpp"
#include "algo/tone/tone.hpp"
#include "algo/tone/tone_math.hpp"
#include "base/parallel.hpp"

namespace brevanto::tone {

namespace {

// The IEEE 754 total order of floats as a signed integer key: negative values before
// positive ones, -0 before +0.
std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // Flipping the lower 31 bits reverses the order of negative values, so a larger magnitude gets a
  // smaller key. For -0 the key is -1, just below the 0 of +0.
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

// The point curve at v (two points at least, sorted by input).
float apply_curve(const std::vector<std::pair<float, float>>& pts, float v) {
  if (v <= pts.front().first) return pts.front().second;
  for (std::size_t j = 1; j < pts.size(); ++j)
    if (v <= pts[j].first) {
      const auto [x0, y0] = pts[j - 1];
      const auto [x1, y1] = pts[j];
      // Linear between neighbours: (0, 0) and (0.5, 0.8) give 0.4 at 0.25. The floor limits the
      // division for inputs that almost coincide.
      return y0 + (v - x0) * (y1 - y0) / std::max(x1 - x0, 0.000001f);
    }
  return pts.back().second;
}

}  // namespace

void hdr_toning(std::span<float> pixels, std::uint32_t width, std::uint32_t height, const HdrToning& s) {
  const std::size_t n = std::size_t{width} * height;
  // A buffer too short for the stated size is left unchanged.
  if (pixels.empty() || n == 0 || pixels.size() < 4 * n) return;
  // 2. The log-luma plane.
  std::vector<float> log_luma(n);
  parallel::for_ranges(n, 65536, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i != e; ++i) {
      const float* p = &pixels[4 * i];
      // The offset keeps the logarithm finite: black becomes log(0.0001), about -9.2.
      log_luma[i] = std::log(std::max(luma(p[0], p[1], p[2]), 0.0f) + 0.0001f);
    }
  });
  // 3. The base plane.
  std::vector<float> base = log_luma;
  fxutil::gauss_blur_n(base, width, height, 1, std::max(s.radius, 1.0f) * 0.5f);
  // 4. The mean of the base over the visible pixels, in pixel order.
  float sum = -0.0f;
  float count = 0.0f;
  std::size_t visible = 0;
  // A plain loop, because a float sum depends on its order and must not vary with how work is
  // split.
  for (std::size_t i = 0; i < n; ++i)
    if (pixels[4 * i + 3] > 0.0f) {
      sum += base[i];
      ++visible;
    }
  count = visible == 0 ? 1.0f : static_cast<float>(visible);
  const float mu = sum / count;
  // 5. The derived values.
  const float compress = 1.0f / (std::max(s.strength, 0.0f) + 1.0f);
  const float gain = s.detail / 100.0f + 1.0f;
  const float e = std::pow(2.0f, s.exposure);
  const float g = std::min(std::max(s.gamma, 0.1f), 4.0f);
  const float shadow = s.shadow / 100.0f, highlight = s.highlight / 100.0f;
  const float saturation = s.saturation / 100.0f, vibrance = s.vibrance / 100.0f;
  // 6. The curve, sorted by input (stable, in the total order).
  std::vector<std::pair<float, float>> curve = s.curve;
  // The total order also places NaN, so the comparison stays valid for the sort with such an
  // input.
  std::stable_sort(curve.begin(), curve.end(), [](const auto& a, const auto& b) {
    return total_order_key(a.first) < total_order_key(b.first);
  });
  const bool use_curve = curve.size() >= 2;
  // 7. The rebuild, row by row.
  photo_util::par_rows(pixels.first(4 * n), 4 * std::size_t{width}, [&](std::size_t row, std::span<float> r) {
    const std::size_t first = row * width;
    for (std::size_t x = 0; 4 * x < r.size(); ++x) {
      float* p = &r[4 * x];
      if (!(p[3] > 0.0f)) continue;
      const std::size_t i = first + x;
      const float l = mu + (base[i] - mu) * compress + (log_luma[i] - base[i]) * gain;
      float v = std::pow(std::max(std::exp(l) * e, 0.0f), 1.0f / g);
      const float dark = (1.0f - v) * (1.0f - v) * (1.0f - v), bright = v * v * v;
      v = clamp01(v + 0.5f * shadow * dark - 0.5f * highlight * bright);
      if (use_curve) v = apply_curve(curve, v);
      // Uses the same offset as the log plane, so neutral settings give a ratio of 1.
      const float ratio = v / (std::max(luma(p[0], p[1], p[2]), 0.0f) + 0.0001f);
      for (int k = 0; k < 3; ++k) p[k] *= ratio;
      const float mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
      const float sat = mx > 0.0f ? (mx - mn) / mx : 0.0f;
      const float y = luma(p[0], p[1], p[2]);
      // Vibrance acts more on dull pixels: 0.5 at a saturation of 0.4 adds 0.3. A factor of 0
      // gives grey.
      const float k = std::max(1.0f + saturation + vibrance * (1.0f - sat), 0.0f);
      for (int j = 0; j < 3; ++j) p[j] = clamp01(y + (p[j] - y) * k);
    }
  });
}

}  // namespace brevanto::tone
