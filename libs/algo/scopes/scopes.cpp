/*
 * Turns straight RGBA float pixels into counts for two scopes: a tone histogram per channel and a
 * grid of hue by saturation. Each from_rgba makes one pass, skips the pixels it cannot place and
 * raises saturating counters in a fresh result, so nothing is kept between calls. The grid's cell
 * comes from index_of, which clamps its input itself and can therefore also be called alone.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/scopes/histogram.hpp"
#include "algo/scopes/vectorscope.hpp"

namespace brevanto {

namespace {

template <class T>
void bump(T& counter) {
  if (counter != std::numeric_limits<T>::max()) ++counter;
}

// The order matters for NaN: fmax drops it in favour of 0, so the result is a number within 0..1.
float unit(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

}  // namespace

namespace histogram {

RgbHistogram RgbHistogram::from_rgba(std::span<const std::array<float, 4>> pixels) {
  RgbHistogram h;
  std::array<std::uint64_t, 256>* bins[3] = {&h.red, &h.green, &h.blue};
  for (const auto& p : pixels) {
    if (!std::isfinite(p[3])) {
      bump(h.invalid);
      continue;
    }
    if (p[3] <= 0.0f) {
      bump(h.transparent);
      continue;
    }
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      bump(h.invalid);
      continue;
    }
    bump(h.samples);
    for (int c = 0; c < 3; ++c) {
      float v = p[c];
      if (v <= 0.0f) bump(h.shadows[c]);
      if (v >= 1.0f) bump(h.highlights[c]);
      if (v < 0.0f) {
        bump(h.underflow[c]);
        v = 0.0f;
      } else if (v > 1.0f) {
        bump(h.overflow[c]);
      }
      // Adding 0.5 before floor rounds to the nearest bin: 0.5 gives 128, and 1 gives floor(255.5)
      // = 255, the last bin.
      const auto bin = static_cast<std::size_t>(std::floor(std::fmin(v, 1.0f) * 255.0f + 0.5f));
      bump((*bins[c])[bin]);
    }
  }
  return h;
}

}  // namespace histogram

namespace vectorscope {

std::size_t Vectorscope::index_of(float r, float g, float b) {
  r = unit(r);
  g = unit(g);
  b = unit(b);
  const float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
  const float diff = mx - mn;
  // This also keeps the divisions by diff and mx below away from zero.
  if (mx <= 0.0f || diff <= 1.1920929e-7f) return 0;
  float h;
  if (mx == r)
    h = (g - b) / diff;
  else if (mx == g)
    h = (b - r) / diff + 2.0f;
  else
    h = (r - g) / diff + 4.0f;
  h /= 6.0f;
  h -= std::trunc(h);
  // Hues just below red come out negative and wrap: (1, 0, 0.5) gives -0.083, then 0.917, so row
  // 117. A tiny negative value rounds to exactly 1 here, which is why the row below is capped.
  if (h < 0.0f) h += 1.0f;
  const auto hue = std::min<std::size_t>(static_cast<std::size_t>(std::floor(h * 128.0f)), kHueBins - 1);
  const auto sat = std::min<std::size_t>(static_cast<std::size_t>(std::round(diff / mx * 63.0f)), kSatBins - 1);
  return hue * kSatBins + sat;
}

Vectorscope Vectorscope::from_rgba(std::span<const std::array<float, 4>> pixels) {
  Vectorscope v;
  for (const auto& p : pixels) {
    if (!(p[3] > 0.0f) || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) ||
        !std::isfinite(p[3]))
      continue;
    bump(v.bins[index_of(p[0], p[1], p[2])]);
    bump(v.samples);
  }
  return v;
}

}  // namespace vectorscope

}  // namespace brevanto
