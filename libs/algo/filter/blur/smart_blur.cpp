/*
 * Blurs one tile, starting from a crop of the source as output and overwriting it pixel by pixel.
 * One neighbour test, within the threshold in every colour channel, serves two paths: the edge
 * modes try the four adjacent pixels and return early, while the normal mode averages the matching
 * points of a sampled disc. Neighbours are read from the source image and not from the output, so
 * the order in which pixels are written does not affect the result.
 */
#include "algo/filter/blur/smart_blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/numeric.hpp"
#include "color/pixel.hpp"

namespace brevanto::blur2 {

namespace {

struct Offset {
  std::int32_t dx, dy;
};

}  // namespace

std::vector<float> smart_blur(const image::Image& image, const Rect& rect, ColorMode mode,
                              bool alpha, BlurQuality quality, SmartBlurMode blur_mode,
                              float radius, float threshold) {
  // fmax/fmin: NaN takes the lower bound.
  const float rad = std::fmin(std::fmax(radius, 0.1f), 100.0f);
  const float t = std::fmin(std::fmax(threshold, 0.1f), 100.0f) / 255.0f;
  const std::size_t c = image.channels;
  std::vector<float> out = image.crop(rect);
  if (c == 0 || rect.is_empty()) return out;
  const bool has_alpha = alpha && c > 1;
  const std::size_t colour = has_alpha ? c - 1 : c;
  const auto at = [&](std::int64_t x, std::int64_t y, std::size_t k) {
    if (x < image.rect.x0 || x >= image.rect.x1 || y < image.rect.y0 || y >= image.rect.y1) return 0.0f;
    return image.samples[(static_cast<std::size_t>(y - image.rect.y0) * image.width() +
                          static_cast<std::size_t>(x - image.rect.x0)) * c + k];
  };
  const auto near = [&](std::int64_t x, std::int64_t y, const float* own) {
    // The negated comparison makes a NaN difference count as not near.
    for (std::size_t k = 0; k < colour; ++k)
      if (!(std::abs(at(x, y, k) - own[k]) <= t)) return false;
    return true;
  };
  const std::size_t w = static_cast<std::size_t>(rect.width());

  if (blur_mode != SmartBlurMode::Normal) {
    const PixelFormat f{mode, SampleType::F32, alpha};
    const std::vector<float> white = from_rgba(f, {1, 1, 1, 1}), black = from_rgba(f, {0, 0, 0, 1});
    const Offset edges[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (std::int64_t y = rect.y0; y < rect.y1; ++y)
      for (std::int64_t x = rect.x0; x < rect.x1; ++x) {
        float* px = out.data() + (static_cast<std::size_t>(y - rect.y0) * w + static_cast<std::size_t>(x - rect.x0)) * c;
        std::vector<float> own(px, px + c);
        bool edge = false;
        // A neighbour outside the image reads as 0, so a bright pixel on the image border is
        // marked as an edge.
        for (const Offset& e : edges)
          if (!near(x + e.dx, y + e.dy, own.data())) {
            edge = true;
            break;
          }
        if (edge || blur_mode == SmartBlurMode::EdgeOnly) {
          const std::vector<float>& paint = edge ? white : black;
          for (std::size_t k = 0; k < colour && k < paint.size(); ++k) px[k] = paint[k];
        }
      }
    return out;
  }

  const std::int64_t h = sat_i32(std::ceil(static_cast<double>(rad)));
  const std::int64_t q = quality == BlurQuality::Low ? 4 : quality == BlurQuality::Medium ? 7 : 12;
  // Division rounded up: a radius of 10 gives a step of 1 at High, but (10 + 3) / 4 = 3 at Low.
  const std::int64_t step = std::max<std::int64_t>((h + q - 1) / q, 1);
  std::vector<Offset> grid;
  for (std::int64_t dy = -h; dy <= h; dy += step)
    for (std::int64_t dx = -h; dx <= h; dx += step)
      if (rad * rad + 0.5f >= static_cast<float>(dx * dx + dy * dy))
        grid.push_back({static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)});
  std::vector<float> sum(c);
  for (std::int64_t y = rect.y0; y < rect.y1; ++y)
    for (std::int64_t x = rect.x0; x < rect.x1; ++x) {
      float* px = out.data() + (static_cast<std::size_t>(y - rect.y0) * w + static_cast<std::size_t>(x - rect.x0)) * c;
      const std::vector<float> own(px, px + c);
      std::fill(sum.begin(), sum.end(), 0.0f);
      std::size_t count = 0;
      for (const Offset& o : grid) {
        const std::int64_t nx = x + o.dx, ny = y + o.dy;
        if (!near(nx, ny, own.data())) continue;
        const float a = has_alpha ? at(nx, ny, c - 1) : 1.0f;
        for (std::size_t k = 0; k < c; ++k) {
          const float v = at(nx, ny, k);
          // Weighting by alpha keeps faint neighbours from tinting the mean: 0.6 at alpha 1 and
          // 0.4 at alpha 0.5 give 0.8 / 1.5 = 0.53, where a plain mean gives 0.5.
          sum[k] += has_alpha && k < colour ? v * a : v;
        }
        ++count;
      }
      // The grid can step over (0, 0) (-10, -7, -4, -1, 2 for a step of 3) and a NaN pixel matches
      // nothing, so there may be no match; the pixel then keeps its source value.
      if (count == 0) continue;
      const float n = static_cast<float>(count);
      for (std::size_t k = 0; k < c; ++k) px[k] = sum[k] / n;
      if (has_alpha) {
        const float a = px[c - 1];
        for (std::size_t k = 0; k < colour; ++k) px[k] = a > 1e-7f ? px[k] / a : 0.0f;
      }
    }
  return out;
}

}  // namespace brevanto::blur2
