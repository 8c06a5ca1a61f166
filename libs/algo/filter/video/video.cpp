/*
 * Rewrites the pixels of one tile, starting from a cropped copy, so whatever a loop skips keeps
 * its source values. The deinterlacer reads its neighbour rows from the source image, not from the
 * copy, so the order of rows does not matter. The NTSC routine needs no neighbours and changes
 * each pixel in the copy itself.
 */
#include "algo/filter/video/video.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "color/pixel.hpp"

namespace brevanto::video {

std::vector<float> deinterlace(const image::Image& image, const Rect& tile,
                               const KernelContext& context, bool eliminate_even,
                               bool interpolate) {
  std::vector<float> out = image.crop(tile);
  const std::size_t n = std::min<std::size_t>(image.channels, 8);
  const std::size_t c = image.channels;
  if (c == 0) return out;
  const Rect& b = context.bounds;
  const bool premul = context.alpha && c > 1;
  const std::size_t w = static_cast<std::size_t>(tile.width());
  // The sample of channel k at (x, y), 0 outside the image.
  const auto at = [&](std::int64_t x, std::int64_t y, std::size_t k) -> float {
    if (x < image.rect.x0 || x >= image.rect.x1 || y < image.rect.y0 || y >= image.rect.y1) return 0.0f;
    return image.samples[(static_cast<std::size_t>(y - image.rect.y0) * image.width() +
                          static_cast<std::size_t>(x - image.rect.x0)) * c + k];
  };
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    if (y < b.y0 || y >= b.y1) continue;
    const std::int64_t r = y - b.y0;
    // Parity counts from the top of the bounds, not of the tile, so all tiles agree on it. With
    // b.y0 = 10, rows 11 and 13 are rewritten when eliminate_even is set, rows 10 and 12
    // otherwise.
    if ((r % 2 == 1) != eliminate_even) continue;
    // Source rows (upper first) and their weight.
    std::array<std::int64_t, 2> rows{};
    std::size_t count = 0;
    float weight = 1.0f;
    const bool above = y > b.y0, below = y + 1 < b.y1;
    if (interpolate && above && below) {
      rows = {y - 1, y + 1};
      count = 2;
      weight = 0.5f;
    } else if (above) {
      rows[0] = y - 1;
      count = 1;
    } else if (below) {
      rows[0] = y + 1;
      count = 1;
    } else {
      continue;
    }
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      if (x < b.x0 || x >= b.x1) continue;
      std::array<float, 8> acc{};
      for (std::size_t i = 0; i < count; ++i) {
        const float a = premul ? at(x, rows[i], c - 1) : 1.0f;
        for (std::size_t k = 0; k < n; ++k) {
          // Weighting by alpha keeps a transparent row's colour out of the mean: 0.8 at alpha 1
          // with any colour at alpha 0 sums to 0.4, and dividing by the summed alpha 0.5 gives 0.8
          // again.
          const float v = premul && k + 1 < c ? at(x, rows[i], k) * a : at(x, rows[i], k);
          acc[k] = acc[k] + weight * v;
        }
      }
      float* px = out.data() + (static_cast<std::size_t>(y - tile.y0) * w +
                                static_cast<std::size_t>(x - tile.x0)) * c;
      if (premul) {
        const float a = acc[c - 1];
        for (std::size_t k = 0; k + 1 < c && k < n; ++k) px[k] = a > 1e-7f ? acc[k] / a : 0.0f;
        px[c - 1] = a;
      } else {
        for (std::size_t k = 0; k < n; ++k) px[k] = acc[k];
      }
    }
  }
  return out;
}

std::vector<float> ntsc(const image::Image& image, const Rect& tile, ColorMode mode, bool alpha) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (c == 0) return out;
  const PixelFormat format{mode, SampleType::F32, alpha};
  const bool rgb = mode == ColorMode::Rgb;
  constexpr float kTop = 45.0f / 37.0f, kBottom = 11.0f / 37.0f;
  for (std::size_t p = 0; p + c <= out.size(); p += c) {
    float* px = out.data() + p;
    float r, g, b, a = 1.0f;
    if (rgb && c >= 3) {
      r = px[0], g = px[1], b = px[2];
    } else {
      std::array<float, 8> buf{};
      std::copy_n(px, std::min<std::size_t>(c, 8), buf.begin());
      const auto rgba = to_rgba(format, buf);
      r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    }
    const float y = (0.587f * g + 0.299f * r) + 0.114f * b;
    const float i = (0.595716f * r - 0.274453f * g) - 0.321263f * b;
    const float q = 0.311135f * b + (0.211456f * r - 0.522591f * g);
    const float chroma = std::sqrt(i * i + q * q);
    // Greys have no chroma to reduce and would divide by nearly zero below. The negated test also
    // skips a NaN chroma.
    if (!(chroma > 1e-7f)) continue;
    float k = 1.0f;
    if (y + chroma > kTop) k = std::clamp((kTop - y) / chroma, 0.0f, 1.0f);
    // The smaller factor wins, so both limits hold. Pure red has y = 0.299 and chroma of about
    // 0.632; y - chroma is about -0.333, below -0.297, so k = 0.596 / 0.632, about 0.94.
    if (y - chroma < -kBottom) k = std::min(k, std::max((y + kBottom) / chroma, 0.0f));
    // Colours already in range skip the round trip through YIQ and its rounding.
    if (k >= 1.0f) continue;
    const float i2 = i * k, q2 = q * k;
    const float r2 = (y + 0.9563f * i2) + 0.621f * q2;
    const float g2 = (y - 0.2721f * i2) - 0.6474f * q2;
    const float b2 = (y - 1.107f * i2) + 1.7046f * q2;
    if (rgb && c >= 3) {
      px[0] = r2, px[1] = g2, px[2] = b2;
      continue;
    }
    std::array<float, 8> back{};
    const std::size_t got = from_rgba_into(format, {r2, g2, b2, a}, back);
    std::copy_n(back.begin(), std::min(got, c), px);
  }
  return out;
}

}  // namespace brevanto::video
