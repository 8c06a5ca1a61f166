/*
 * Adds position-hashed noise to a tile: add crops the tile, then offsets its colour samples by
 * values that unit draws from absolute pixel coordinates, so adjoining tiles agree in whatever
 * order they run.
 */
#include "algo/filter/noise/noise.hpp"

#include <bit>
#include <cmath>

#include "algo/filter/core/lattice_hash.hpp"

namespace brevanto::noise {

// The seeded filters' one lattice hash: the stream number is its third coordinate.
float draw(std::uint32_t v) { return unit_hash(v); }

float unit(std::int32_t x, std::int32_t y, std::uint32_t seed, std::uint32_t stream) {
  return cell_hash(x, y, seed, stream);
}

std::vector<float> add(const image::Image& image, const Rect& rect, bool alpha,
                       Distribution distribution, bool monochromatic, std::uint32_t seed,
                       float amount) {
  std::vector<float> out = image.crop(rect);
  const std::size_t c = image.channels;
  if (c == 0) return out;
  // An amount of 100 gives b = 0.5; a negative or NaN amount gives 0.
  const float b = (amount > 0.0f ? amount : 0.0f) / 100.0f * 0.5f;
  const bool has_alpha = alpha && c > 1;
  const std::size_t noisy = has_alpha ? c - 1 : c;
  const float min_u1 = std::bit_cast<float>(0x33D6BF95u);
  const float two_pi = std::bit_cast<float>(0x40C90FDBu);
  std::size_t p = 0;
  for (std::int64_t y64 = rect.y0; y64 < rect.y1; ++y64)
    for (std::int64_t x64 = rect.x0; x64 < rect.x1; ++x64, p += c) {
      // The loop header advances p, so skipping a pixel keeps p in step.
      if (has_alpha && out[p + c - 1] <= 0.0f) continue;
      const auto x = static_cast<std::int32_t>(x64), y = static_cast<std::int32_t>(y64);
      for (std::size_t ch = 0; ch < noisy; ++ch) {
        const auto k = static_cast<std::uint32_t>(ch);
        float add_value;
        if (distribution == Distribution::Uniform) {
          const float d = unit(x, y, seed, monochromatic ? 0u : k);
          add_value = ((d - 0.5f) + (d - 0.5f)) * b;
        } else {
          // Channel 0 draws from streams 101 and 102, channel 1 from 103 and 104, so no two
          // channels share a draw; monochromatic noise uses the first pair for all.
          float u1 = unit(x, y, seed, monochromatic ? 101u : 2u * k + 101u);
          const float u2 = unit(x, y, seed, monochromatic ? 102u : 2u * k + 102u);
          // A draw of 0 would make the logarithm infinite, hence the floor.
          u1 = std::fmax(u1, min_u1);
          const float g = std::cos(u2 * two_pi) * std::sqrt(std::log(u1) * -2.0f);
          add_value = (b * g) * 0.5f;
        }
        out[p + ch] += add_value;
      }
    }
  return out;
}

}  // namespace brevanto::noise
