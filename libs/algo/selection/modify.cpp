/*
 * Reshapes coverage masks by two routes. The distance route splits the mask at 0.5, has
 * distance::edt measure how far each pixel lies from the nearest marked one and turns that
 * distance into a coverage ramp; contracting is the same route run on the inverted mask. The
 * averaging route gives the blur frame two line filters and a closing threshold, and works only
 * around the non-zero part of the mask.
 */
#include "algo/selection/modify.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/selection/blur.hpp"
#include "algo/selection/distance.hpp"

namespace brevanto::selection {

namespace {

std::vector<std::uint8_t> modify_threshold(std::span<const float> values, bool inside) {
  std::vector<std::uint8_t> m(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const bool in = values[i] >= 0.5f;
    // With `inside` false the marks are flipped, so the two calls in border split the pixels
    // without overlap; NaN counts as outside in both.
    m[i] = (in == inside) ? 1 : 0;
  }
  return m;
}

float modify_clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// 1.0 at or above one half, else 0.0 (NaN too).
float smooth_threshold(float v) { return v >= 0.5f ? 1.0f : 0.0f; }

// The box radius of a smoothing radius.
std::size_t smooth_radius(float radius) {
  // 2^24 bounds the result, so the conversion to an integer and the later r + 1 cannot overflow.
  constexpr double kMax = 16777216.0;
  // NaN has to leave here: std::max(radius, 0.0f) would hand it on, and it has no integer value.
  // Otherwise 2.5 gives 3 and -3 gives 0.
  if (std::isnan(radius) || radius == -std::numeric_limits<float>::infinity()) return 0;
  if (radius == std::numeric_limits<float>::infinity()) return static_cast<std::size_t>(kMax);
  const double r = std::round(static_cast<double>(std::max(radius, 0.0f)));  // halves away
  return static_cast<std::size_t>(std::min(r, kMax));
}

// The box filter over a line of n samples, each `w` values wide: o[k] = f * (sum of the
// samples at k - r .. k + r, indices clamped to the line), the sums running in 64 bits.
// sample(i) gives sample i's values, or null for a sample of zeros.
template <class SampleFn>
void smooth_box_line(std::size_t n, std::size_t w, std::size_t r, SampleFn sample, float* out,
                     std::size_t stride, std::vector<double>& sums) {
  const double f = 1.0 / (2.0 * static_cast<double>(r) + 1.0);
  auto at = [&](std::int64_t i, std::size_t c) -> double {
    const std::int64_t last = static_cast<std::int64_t>(n) - 1;
    const float* p = sample(static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, last)));
    return p == nullptr ? 0.0 : static_cast<double>(p[c]);
  };
  const std::int64_t ri = static_cast<std::int64_t>(r);
  // The window at k = 0 is summed in three parts: r copies of the first sample for the indices
  // below 0, the samples 0..m, and copies of the last for indices past the end. With n = 3 and r =
  // 5, m is 2 and the parts hold 5 + 3 + 3 = 11 = 2r + 1 samples.
  const std::int64_t m = std::min<std::int64_t>(ri, static_cast<std::int64_t>(n) - 1);
  sums.assign(w, 0.0);
  for (std::size_t c = 0; c < w; ++c) {
    double s = static_cast<double>(r) * at(0, c);
    for (std::int64_t i = 0; i <= m; ++i) s += at(i, c);
    s += static_cast<double>(ri - m) * at(static_cast<std::int64_t>(n) - 1, c);
    sums[c] = s;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::int64_t ki = static_cast<std::int64_t>(k);
    for (std::size_t c = 0; c < w; ++c) {
      out[k * stride + c] = static_cast<float>(f * sums[c]);
      // Slides the window one step by adding the sample that enters and taking off the one that
      // leaves, so the cost per output does not depend on r. The output above must be stored
      // first, as it belongs to the window before the step.
      sums[c] += at(ki + ri + 1, c) - at(ki - ri, c);
    }
  }
}

}  // namespace

std::vector<float> expand(std::span<const float> values, std::size_t width, std::size_t height,
                          float radius) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || values.size() != n) return {};
  const std::vector<float> d = distance::edt(modify_threshold(values, true), width, height);
  std::vector<float> out(std::min(values.size(), d.size()));
  // With radius 2.5, a pixel at distance 2 gets 1, at 3 gets 0.5 and at 4 gets 0; the max keeps
  // any higher coverage it had.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = std::max(values[i], modify_clamp01(radius + 1.0f - d[i]));
  return out;
}

std::vector<float> contract(std::span<const float> values, std::size_t width, std::size_t height,
                            float radius) {
  std::vector<float> inverse(values.size());
  // A coverage of exactly 0.5 stays 0.5 when inverted, so such pixels act as sources of the
  // shrinking too.
  for (std::size_t i = 0; i < values.size(); ++i) inverse[i] = 1.0f - values[i];
  std::vector<float> out = expand(inverse, width, height, radius);
  for (float& v : out) v = 1.0f - v;
  return out;
}

std::vector<float> border(std::span<const float> values, std::size_t width, std::size_t height,
                          float width_px) {
  std::size_t n = 0;
  const bool sized = !__builtin_mul_overflow(width, height, &n);
  std::vector<float> out(sized ? n : 0, 0.0f);
  // Written as a negated comparison so that a NaN width also returns the zeros.
  if (!sized || values.size() != n || !(width_px > 0.0f)) return out;
  const std::vector<float> d_in = distance::edt(modify_threshold(values, true), width, height);
  const std::vector<float> d_out = distance::edt(modify_threshold(values, false), width, height);
  if (d_in.size() != n || d_out.size() != n) return out;
  for (std::size_t i = 0; i < n; ++i) {
    // Each pixel measures to the opposite side, so d is at least 1. With width_px 2, distances 1,
    // 2 and 3 give 1, 0.5 and 0.
    const float d = values[i] >= 0.5f ? d_out[i] : d_in[i];
    out[i] = modify_clamp01(1.0f - (d - 1.0f) / width_px);
  }
  return out;
}

UninitVector<float> smooth(std::span<const float> mask, std::size_t width, std::size_t height,
                           float radius) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || n == 0 || n != mask.size()) {
    UninitVector<float> out(mask.size());
    std::transform(mask.begin(), mask.end(), out.begin(), smooth_threshold);
    return out;
  }
  const std::size_t r = smooth_radius(radius);
  const auto bounds = selection_blur::nonzero_bounds(mask, width, height);
  if (!bounds) return UninitVector<float>(n, 0.0f);
  const std::size_t g = r > std::numeric_limits<std::size_t>::max() - 1 ? r : r + 1;
  // A pixel more than r away from the non-zero bounds on either axis averages only zeros, so the
  // grown region holds every pixel that can come out as 1.
  const selection_blur::Bounds region = selection_blur::grow(*bounds, g, width, height);
  return selection_blur::run_frame(
      mask, width, height, *bounds, region,
      [&](std::span<const float> in, std::span<float> out) {
        if (r == 0) {
          std::copy(in.begin(), in.end(), out.begin());
          return;
        }
        std::vector<double> sums;
        smooth_box_line(in.size(), 1, r, [&](std::size_t i) { return in.data() + i; }, out.data(), 1,
                        sums);
      },
      [&](const selection_blur::StripInput& in, float* out, std::size_t stride) {
        std::vector<double> sums;
        // Here a sample is a whole row of the strip, so all its columns are summed side by side; a
        // null row counts as zeros.
        smooth_box_line(in.rows, in.width, r, [&](std::size_t q) { return in.row(q); }, out, stride,
                        sums);
      },
      [](const float* in, std::size_t count, float* out) {
        // The threshold must wait until both passes are done, because the square average is the
        // average of unrounded line averages.
        for (std::size_t i = 0; i < count; ++i) out[i] = smooth_threshold(in[i]);
      });
}

}  // namespace brevanto::selection
