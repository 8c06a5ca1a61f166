/*
 * Turns pixel colours into coverage by measuring how far each colour lies from an accepted range
 * and mapping that distance through a fall-off. The Lab version works row by row on the pool and
 * can weight the result by nearness to sampled points; the tone and hue versions are plain loops
 * over RGBA. In all three, pixels without positive alpha keep the 0 the output starts with.
 */
#include "algo/selection/range.hpp"

#include <algorithm>
#include <cmath>

#include "base/parallel.hpp"

namespace brevanto::selection {

namespace {

// The S-curve from 1 at u = 0 to 0 at u = 1.
float range_falloff(float u) {
  // The two parabolas meet at u = 0.5 with the value 0.5; NaN fails both tests and gives 0.
  if (u <= 0.5f) return 1.0f - 2.0f * u * u;
  if (u < 1.0f) return 2.0f * (1.0f - u) * (1.0f - u);
  return 0.0f;
}

float range_outside(float v, float lo, float hi) { return std::max({lo - v, v - hi, 0.0f}); }

}  // namespace

LabRange LabRange::subtract(const LabRange& range, const std::array<float, 3>& sample, float fuzziness) {
  const float fz = std::isfinite(fuzziness) && fuzziness > 0.0f ? fuzziness : 0.0f;
  const float f = fz * 256.0f / 255.0f;
  // A fifth of the fall-off width in each channel's own units: the divisors 2.55 and 3 undo the
  // weights color_range_lab puts on lightness and chroma distances.
  const std::array<float, 3> step{f / 2.55f / 5.0f, f / 3.0f / 5.0f, f / 3.0f / 5.0f};
  LabRange out = range;
  for (std::size_t c = 0; c < 3; ++c) {
    const float s = sample[c];
    // Channels are handled independently, so a non-finite one leaves only its own bounds alone.
    if (!std::isfinite(s)) continue;
    float& lo = out.min[c];
    float& hi = out.max[c];
    const float h = step[c];
    if (lo < s && s < hi) {
      if (s - lo < hi - s)
        lo = s;
      else
        hi = s;
    } else if (h > 0.0f) {
      if (s <= lo) {
        // With lo = 10, s = 7 and h = 2, k is floor(1.5) + 1 = 2 and lo becomes 7 + 4 = 11. A
        // distance of five steps or more gives k above 5 and no change; the min keeps lo from
        // passing hi.
        const float k = std::floor((lo - s) / h) + 1.0f;
        if (k <= 5.0f) lo = std::min(s + k * h, hi);
      } else if (s >= hi) {
        const float k = std::floor((s - hi) / h) + 1.0f;
        if (k <= 5.0f) hi = std::max(s - k * h, lo);
      }
    }
  }
  return out;
}

std::vector<float> color_range_lab(std::span<const std::array<float, 4>> pixels, std::size_t width,
                                   const LabRange& range, bool eight_bit,
                                   const std::optional<RangeClusters>& clusters, float fuzziness) {
  const std::size_t w = std::max<std::size_t>(width, 1);
  std::vector<float> out(pixels.size(), 0.0f);
  // Rounded up, so a short last row is still processed.
  const std::size_t rows = (pixels.size() + w - 1) / w;
  const bool soft = fuzziness > 0.0f;
  const float width_f = fuzziness * 256.0f / 255.0f;
  auto chroma = [&](float v, std::size_t c) {
    const float lo = range.min[c], hi = range.max[c];
    if (!(eight_bit && soft)) return range_outside(v, lo, hi);
    // The half unit is added above the box and taken off below it: one unit past hi counts 1.5,
    // one unit under lo counts 0.5.
    if (v > hi) return v - hi + 0.5f;
    if (v < lo) return std::max(lo - v - 0.5f, 0.0f);
    return 0.0f;
  };
  // Each row writes only its own entries of `out`, so the workers need no locking.
  parallel::for_each_index(rows, 1, [&](std::size_t y) {
    const std::size_t end = std::min(pixels.size(), (y + 1) * w);
    for (std::size_t i = y * w; i < end; ++i) {
      const auto& p = pixels[i];
      if (!(p[3] > 0.0f)) continue;
      const float dl = range_outside(p[0], range.min[0], range.max[0]) * 2.55f;
      float cov = 0.0f;
      if (soft) {
        // The largest channel distance decides, not a sum, so the accepted region keeps the shape
        // of a box.
        const float d = std::max({dl, 3.0f * chroma(p[1], 1), 3.0f * chroma(p[2], 2)});
        const float f = range_falloff(d / width_f);
        // The clamp is needed because f = 1 gives level 256; f = 0.5 gives 128 / 255.
        cov = std::clamp(std::floor(f * 256.0f), 0.0f, 255.0f) / 255.0f;
      } else {
        // Without a fall-off, chroma distances enter unweighted.
        const float d = std::max({dl, range_outside(p[1], range.min[1], range.max[1]),
                                  range_outside(p[2], range.min[2], range.max[2])});
        cov = d < 0.5f ? 1.0f : 0.0f;
      }
      if (clusters && cov > 0.0f) {
        const float r = std::max(clusters->radius, 1.0f);
        const float x = static_cast<float>(i - y * w), yf = static_cast<float>(y);
        float best = 0.0f;
        for (const auto& pt : clusters->points) {
          const float dx = x - pt[0], dy = yf - pt[1];
          // The nearest point gives the largest weight: at radius 10 and distance 4 it is 0.6.
          best = std::max(best, std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) / r, 0.0f, 1.0f));
        }
        cov *= best;
      }
      out[i] = cov;
    }
  });
  return out;
}

std::vector<float> tone_range(std::span<const std::array<float, 4>> pixels, float low, float high,
                              float fuzziness) {
  // NaN needs its own case, since std::max would return it. The lower limit keeps the division
  // below from dividing by zero.
  const float fz = std::isnan(fuzziness) ? 0.001f : std::max(fuzziness, 0.001f);
  std::vector<float> out(pixels.size(), 0.0f);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto& p = pixels[i];
    if (!(p[3] > 0.0f)) continue;
    const float v = std::clamp(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], 0.0f, 1.0f) * 255.0f;
    const float d = v < low ? low - v : (v > high ? v - high : 0.0f);
    out[i] = std::clamp(1.0f - d / fz, 0.0f, 1.0f);
  }
  return out;
}

std::vector<float> hue_range(std::span<const std::array<float, 4>> pixels, float hue) {
  std::vector<float> out(pixels.size(), 0.0f);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto& p = pixels[i];
    if (!(p[3] > 0.0f)) continue;
    const float r = std::clamp(p[0], 0.0f, 1.0f), g = std::clamp(p[1], 0.0f, 1.0f), b = std::clamp(p[2], 0.0f, 1.0f);
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float c = mx - mn;
    // Greys have no hue, and c is a divisor below.
    if (!(c > 0.0f)) continue;
    float sixths = 0.0f;
    if (mx == r) {
      // std::fmod keeps the sign, so hues between magenta and red come out negative and are moved
      // up by a full turn: magenta gives -1, then 5, which is 300 degrees.
      sixths = std::fmod((g - b) / c, 6.0f);
      if (sixths < 0.0f) sixths += 6.0f;
    } else if (mx == g) {
      sixths = (b - r) / c + 2.0f;
    } else {
      sixths = (r - g) / c + 4.0f;
    }
    float d = std::fmod(60.0f * sixths - hue, 360.0f);
    if (d < 0.0f) d += 360.0f;
    // Takes the shorter way round the circle: a pixel at 350 against hue 10 has d = 340 and so
    // lies 20 degrees away, for a weight of 2/3.
    const float dist = std::min(d, 360.0f - d);
    const float wgt = std::clamp(1.0f - dist / 60.0f, 0.0f, 1.0f);
    out[i] = std::clamp(c * wgt, 0.0f, 1.0f);
  }
  return out;
}

}  // namespace brevanto::selection
