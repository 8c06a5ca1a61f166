/*
 * Lightens shadows and darkens highlights in place, then stretches the tonal range. Two blurred
 * luma planes are built from the untouched pixels first, because the row pass overwrites the
 * pixels and weighs each one by the brightness around it. That pass applies shadow lift, highlight
 * pull, midtone contrast and saturation in turn, each working on the previous result. The clip
 * stretch comes last, so its histogram measures the adjusted tones.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "algo/filter/core/fxutil.hpp"
#include "algo/photo_util/par_rows.hpp"
#include "base/parallel.hpp"
#include "algo/tone/tone.hpp"
#include "algo/tone/tone_math.hpp"

namespace brevanto::tone {

// Eight bytes a pixel. On overflow it returns false and bytes holds the wrapped product: 2^61
// pixels would leave 0.
bool plane_bytes(std::uint64_t pixels, std::uint64_t& bytes) {
  return !__builtin_mul_overflow(pixels, std::uint64_t{2 * sizeof(float)}, &bytes);
}

namespace {

// The luma of every pixel, transparent ones included.
std::vector<float> luma_plane(std::span<const float> px, std::size_t n) {
  std::vector<float> plane(n);
  parallel::for_ranges(n, 65536, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i != e; ++i) plane[i] = luma(px[4 * i], px[4 * i + 1], px[4 * i + 2]);
  });
  return plane;
}

// The clip stretch: both ends of the visible pixels' luma histogram, cut by the clip
// percentages, stretched to 0 and 1.
void clip_stretch(std::span<float> px, std::size_t n, float black_clip, float white_clip) {
  std::array<std::uint32_t, 1024> hist{};
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float* p = &px[4 * i];
    if (!(p[3] > 0.0f)) continue;
    // clamp01 also turns NaN into 0, so the index stays within 0..1023. A luma of 0.5 gives 511.5
    // and lands in bin 512.
    const auto bin = static_cast<std::size_t>(std::round(clamp01(luma(p[0], p[1], p[2])) * 1023.0f));
    if (hist[bin] != UINT32_MAX) ++hist[bin];
    if (count != UINT32_MAX) ++count;
  }
  if (count == 0) return;
  const float total = static_cast<float>(count);
  const auto cut = [total](float clip) {
    // The fraction is dropped: 0.01 percent of 5,000 pixels is 0.5, which becomes 0, so nothing is
    // cut.
    return static_cast<std::uint64_t>(std::min(std::max(clip, 0.0f), 50.0f) / 100.0f * total);
  };
  const std::uint64_t nb = cut(black_clip), nw = cut(white_clip);
  float lo = 1.0f;
  std::uint64_t sum = 0;
  for (std::size_t j = 0; j < hist.size(); ++j) {
    sum += hist[j];
    // The strict comparison skips empty bins when nb is 0. With nb 100 and leading bins of 60 and
    // 50, the second bin becomes lo.
    if (sum > nb) {
      lo = static_cast<float>(j) / 1023.0f;
      break;
    }
  }
  sum = 0;
  std::optional<float> hi;
  for (std::size_t k = hist.size(); k-- > 0;) {
    sum += hist[k];
    if (sum > nw) {
      hi = static_cast<float>(k) / 1023.0f;
      break;
    }
  }
  if (!hi) return;
  const float range = *hi - lo;
  // Also catches a negative range, when the two cuts cross. Adjacent bins differ by about 0.00098,
  // so they count as flat too.
  if (range < 0.001f) return;
  parallel::for_ranges(n, 16384, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i != e; ++i) {
      float* p = &px[4 * i];
      if (!(p[3] > 0.0f)) continue;
      // With lo 0.1 and hi 0.9, a channel at 0.3 becomes 0.25. The ends come from luma, so single
      // channels can overshoot and need the clamp.
      for (int c = 0; c < 3; ++c) p[c] = clamp01((p[c] - lo) / range);
    }
  });
}

}  // namespace

void shadows_highlights(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                        const ShadowsHighlights& s) {
  const std::size_t n = std::size_t{width} * height;
  if (pixels.empty() || n == 0 || pixels.size() < 4 * n) return;
  // 2. and 3. The two mask planes; one blur serves both when the radii agree.
  std::vector<float> shadow = luma_plane(pixels, n);
  fxutil::gauss_blur_n(shadow, width, height, 1, std::max(s.shadow_radius, 0.0f) * 0.5f);
  std::vector<float> highlight;
  if (std::abs(s.highlight_radius - s.shadow_radius) < 0.001f) {
    highlight = shadow;
  } else {
    highlight = luma_plane(pixels, n);
    fxutil::gauss_blur_n(highlight, width, height, 1, std::max(s.highlight_radius, 0.0f) * 0.5f);
  }
  // 4. The derived values.
  const float a_s = s.shadow_amount / 100.0f, a_h = s.highlight_amount / 100.0f;
  // The floor keeps both divisors below above 0; a tone of 0 acts as 1 percent.
  const float t_s = std::max(s.shadow_tone / 100.0f, 0.01f), t_h = std::max(s.highlight_tone / 100.0f, 0.01f);
  const float c = s.color / 100.0f, m = s.midtone / 100.0f;
  // 5. The tone pass, row by row.
  photo_util::par_rows(pixels.first(4 * n), 4 * std::size_t{width}, [&](std::size_t row, std::span<float> r) {
    const std::size_t first = row * width;
    for (std::size_t x = 0; 4 * x < r.size(); ++x) {
      float* p = &r[4 * x];
      if (!(p[3] > 0.0f)) continue;
      const std::size_t i = first + x;
      // With t_s 0.5, a blurred luma of 0 weighs 1, 0.25 weighs 0.5, and 0.5 or more weighs 0.
      const float ws = 1.0f - smoothstep(clamp01(shadow[i] / t_s));
      const float wh = smoothstep(clamp01((highlight[i] - (1.0f - t_h)) / (1.0f - (1.0f - t_h))));
      if (ws > 0.0f && a_s > 0.0f) {
        // Full weight at amount 50 gives exponent 0.5, lifting 0.25 to 0.5.
        const float e = 1.0f / (1.0f + ws * 2.0f * a_s);
        for (int k = 0; k < 3; ++k) p[k] = std::pow(std::max(p[k], 0.0f), e);
      }
      if (wh > 0.0f && a_h > 0.0f) {
        const float e = 1.0f / (1.0f + wh * 2.0f * a_h);
        // The same curve mirrored about white: exponent 0.5 takes 0.75 down to 0.5. The min keeps
        // the base of pow from going negative.
        for (int k = 0; k < 3; ++k) p[k] = 1.0f - std::pow(1.0f - std::min(p[k], 1.0f), e);
      }
      if (m != 0.0f) {
        // Wide tone ranges can overlap and push ws + wh past 1; the clamp then leaves contrast
        // unchanged.
        const float k = 1.0f + clamp01(1.0f - ws - wh) * m;
        for (int j = 0; j < 3; ++j) p[j] = (p[j] - 0.5f) * k + 0.5f;
      }
      const float sat = std::min(ws * a_s + wh * a_h, 1.0f);
      if (sat > 0.0f && c != 0.0f) {
        const float y = luma(p[0], p[1], p[2]);
        const float k = 1.0f + sat * c;
        // Scaling the distance from y keeps the luma, up to rounding, until the clamp below.
        for (int j = 0; j < 3; ++j) p[j] = y + (p[j] - y) * k;
      }
      for (int j = 0; j < 3; ++j) p[j] = clamp01(p[j]);
    }
  });
  // 6. The clip stretch.
  if (s.black_clip > 0.0f || s.white_clip > 0.0f) clip_stretch(pixels, n, s.black_clip, s.white_clip);
}

}  // namespace brevanto::tone
