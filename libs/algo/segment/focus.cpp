/*
 * Finds the sharp parts of an image at reduced size and returns them as full-size coverage.
 * focus_area samples the rectangle, has sharpness score each working pixel, thresholds the scores,
 * smooths the result with the image as guide and runs it through clean_mask. The smoothed values,
 * limited by the cleaned mask, are then interpolated back up, and coverage_byte and trim_region
 * finish the region.
 */
#include "algo/segment/focus.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "algo/matting/filters.hpp"
#include "algo/segment/cleanup.hpp"
#include "base/parallel.hpp"

namespace brevanto::segment::focus {

// The two axes take absolute values separately so that opposite curvatures, as at a saddle, add up
// instead of cancelling. Beyond the border the edge pixel repeats.
std::vector<float> sharpness(const RgbImage& image, float noise) {
  const std::size_t w = image.width, h = image.height, n = w * h;
  if (n == 0) return {};
  std::vector<float> y(n), lap(n);
  for (std::size_t i = 0; i < n; ++i)
    y[i] = 0.299f * image.pixels[i][0] + 0.587f * image.pixels[i][1] + 0.114f * image.pixels[i][2];
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c) {
      const float v = y[r * w + c];
      const float l = y[r * w + (c == 0 ? 0 : c - 1)], rt = y[r * w + std::min(c + 1, w - 1)];
      const float u = y[(r == 0 ? 0 : r - 1) * w + c], d = y[std::min(r + 1, h - 1) * w + c];
      lap[r * w + c] = std::fabs(2.0f * v - l - rt) + std::fabs(2.0f * v - u - d);
    }
  const std::vector<float> m = matting::box_mean(lap, w, h, std::max<std::size_t>(3, std::min(w, h) / 60));
  std::vector<float> sorted = m;
  // Dividing by this percentile rather than the maximum keeps a few extreme pixels from pushing
  // the rest towards 0. The selection reorders a copy because m must stay in pixel order.
  const auto k = std::min(n - 1, static_cast<std::size_t>(0.99f * static_cast<float>(n)));
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
  const float p = sorted[k];
  // Noise 0.4 gives t = 0.2, so a ratio of 0.6 becomes (0.6 - 0.2) / 0.8 = 0.5. A flat image gives
  // 0 everywhere, as the floor under p avoids 0 / 0.
  const float t = std::clamp(noise, 0.0f, 1.0f) * 0.5f;
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = std::max(std::min(m[i] / std::max(p, 0.000001f), 1.0f) - t, 0.0f) / std::max(1.0f - t, 0.001f);
  return out;
}

// Values up to 1/3 give 0 and values from 2/3 give 255; in between, 0.6 stretches to 0.8 and so to
// 204.
std::uint8_t coverage_byte(float q) {
  const float c = std::clamp((q - 0.5f) * 3.0f + 0.5f, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::min(std::round(255.0f * c), 255.0f));
}

Expected<std::optional<selection::Region>> focus_area(Sampler& sampler, const Rect& rect, float range, float noise) {
  const std::int64_t w = std::int64_t{rect.x1} - rect.x0, h = std::int64_t{rect.y1} - rect.y0;
  if (w < 4 || h < 4) return std::nullopt;
  // A 4000 x 3000 rectangle holds 12 million pixels: ceil(sqrt(12)) = 4 reduces it to about 1000 x
  // 750.
  const double sd = std::ceil(std::sqrt(static_cast<double>(w) * static_cast<double>(h) / 1000000.0));
  const auto s = static_cast<std::uint32_t>(std::clamp(sd, 1.0, 4294967295.0));
  const auto count = checked_count(w, h, 1);
  if (!count) return std::unexpected(count.error());
  try {
    auto image = sampler.rgb_scaled(rect, s);
    if (!image) return std::unexpected(std::move(image.error()));
    const std::size_t ww = image->width, hh = image->height, n = ww * hh;
    if (n == 0) return std::nullopt;
    const std::vector<float> sharp = sharpness(*image, noise);
    const float inv = 1.0f - std::clamp(range, 0.0f, 1.0f);
    // The sharpness a pixel needs falls as the range widens: range 0 asks for 0.95, 0.5 for 0.275
    // and 1 for 0.05.
    const float t = inv * inv * 0.9f + 0.05f;
    std::vector<float> initial(n);
    for (std::size_t i = 0; i < n; ++i) initial[i] = sharp[i] >= t ? 1.0f : 0.0f;
    const std::size_t radius = std::max<std::size_t>(2, (std::min(ww, hh) / 2) / 25);
    const std::vector<float> g = matting::guided_filter_color(*image, initial, radius, 0.01f);
    std::vector<std::uint8_t> mask(n);
    for (std::size_t i = 0; i < n; ++i) mask[i] = g[i] >= 0.5f ? 1 : 0;
    const std::vector<std::uint8_t> cleaned = clean_mask(mask, ww, hh, 0.05f, 0.02f);
    if (std::find(cleaned.begin(), cleaned.end(), 1) == cleaned.end()) return std::nullopt;
    std::vector<float> soft(n);
    for (std::size_t i = 0; i < n; ++i) soft[i] = cleaned[i] ? std::clamp(g[i], 0.5f, 1.0f) : std::clamp(g[i], 0.0f, 0.5f);
    auto coverage = try_vector<std::uint8_t>(*count, 0);
    if (!coverage) return std::unexpected(coverage.error());
    const auto bw = static_cast<std::size_t>(w), bh = static_cast<std::size_t>(h);
    const auto fs = static_cast<float>(s);
    parallel::for_ranges(bh, 16, [&](std::size_t begin, std::size_t end) {
      for (std::size_t y = begin; y < end; ++y) {
        // Aligns pixel centres, not corners: at s = 4, row 5 maps to 5.5 / 4 - 0.5 = 0.875,
        // between working rows 0 and 1. The clamp repeats the outermost rows.
        const float v = std::clamp((static_cast<float>(y) + 0.5f) / fs - 0.5f, 0.0f, static_cast<float>(hh - 1));
        const auto y0 = static_cast<std::size_t>(v), y1 = std::min(y0 + 1, hh - 1);
        const float fy = v - static_cast<float>(y0);
        for (std::size_t x = 0; x < bw; ++x) {
          const float u = std::clamp((static_cast<float>(x) + 0.5f) / fs - 0.5f, 0.0f, static_cast<float>(ww - 1));
          const auto x0 = static_cast<std::size_t>(u), x1 = std::min(x0 + 1, ww - 1);
          const float fx = u - static_cast<float>(x0);
          const float q = (1.0f - fy) * ((1.0f - fx) * soft[y0 * ww + x0] + fx * soft[y0 * ww + x1]) +
                          fy * ((1.0f - fx) * soft[y1 * ww + x0] + fx * soft[y1 * ww + x1]);
          (*coverage)[y * bw + x] = coverage_byte(q);
        }
      }
    });
    return trim_region(selection::Region{std::move(*coverage), rect});
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::out_of_memory(0));
  }
}

}  // namespace brevanto::segment::focus
