// Shared helpers of the raster tests.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "color/color.hpp"

namespace brevanto::test {

// Every pixel format: 8 modes x 3 sample types x alpha.
inline std::vector<PixelFormat> all_formats() {
  std::vector<PixelFormat> out;
  for (int m = 0; m < 8; ++m)
    for (int s = 0; s < 3; ++s)
      for (bool a : {false, true})
        out.push_back({static_cast<ColorMode>(m), static_cast<SampleType>(s), a});
  return out;
}

inline std::string format_name(const PixelFormat& f) {
  static const char* modes[] = {"Bitmap", "Grayscale", "Indexed",      "Rgb",
                                "Cmyk",   "Lab",       "Multichannel", "Duotone"};
  static const char* samples[] = {"U8", "U16", "F32"};
  return std::string(modes[static_cast<int>(f.mode)]) + samples[static_cast<int>(f.sample)] +
         (f.alpha ? "Alpha" : "");
}

// Floats compared bit for bit (NaN payloads and the sign of zero included).
inline bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// A sample value: mostly in range, sometimes outside it or NaN.
inline float random_sample(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 19);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  switch (kind(rng)) {
    case 0: return std::nanf("");
    case 1: return -0.25f;
    case 2: return 1.5f;
    case 3: return -0.0f;
    default: return unit(rng);
  }
}

}  // namespace brevanto::test
