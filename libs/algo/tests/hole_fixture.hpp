// The holes the completion tests fill: a periodic texture, a rectangular hole and the
// peak signal-to-noise ratio over it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace brevanto::hole_fixture {

// A periodic texture: sines of periods 16 and 12 per channel with a square-wave stripe of
// period 8, so that a patch is identified only up to the period.
inline std::vector<float> texture(std::size_t w, std::size_t h, std::size_t channels = 3) {
  std::vector<float> v(w * h * channels);
  const float tau = 2.0f * std::numbers::pi_v<float>;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < channels; ++c) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y), fc = static_cast<float>(c);
        v[(y * w + x) * channels + c] = 0.5f + 0.2f * std::sin(tau * fx / 16.0f + fc) +
                                        0.15f * std::cos(tau * fy / 12.0f + 2.0f * fc) +
                                        ((x + y / 2) % 8 < 4 ? 0.1f : -0.1f);
      }
  return v;
}

// A w x h mask set over the bw x bh box at (x0, y0).
inline std::vector<std::uint8_t> box_mask(std::size_t w, std::size_t h, std::size_t x0, std::size_t y0,
                                          std::size_t bw, std::size_t bh) {
  std::vector<std::uint8_t> m(w * h, 0);
  for (std::size_t y = y0; y < y0 + bh; ++y)
    for (std::size_t x = x0; x < x0 + bw; ++x) m[y * w + x] = 1;
  return m;
}

// The peak signal-to-noise ratio over the hole pixels, peak 1 (99 when they are equal).
inline double psnr(const std::vector<float>& got, const std::vector<float>& truth,
                   const std::vector<std::uint8_t>& mask, std::size_t channels) {
  double se = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i])
      for (std::size_t c = 0; c < channels; ++c) {
        const double d = static_cast<double>(got[i * channels + c]) - static_cast<double>(truth[i * channels + c]);
        se += d * d;
        ++n;
      }
  return se == 0.0 ? 99.0 : 10.0 * std::log10(static_cast<double>(n) / se);
}

}  // namespace brevanto::hole_fixture
