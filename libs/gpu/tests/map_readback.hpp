// For tests: a single-channel map texture of the GPU compositor (R16F or R32F) read back
// as floats, row after row.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/compositor/resources.hpp"
#include "gpu/device/device.hpp"

namespace brevanto::gpu_testing {

// Widens a half float by rebuilding its bits: the sign moves from bit 15 to bit 31, and the 10-bit
// fraction shifts up 13 places to fill the 23-bit one.
inline float half_value(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16, e = (h >> 10) & 0x1Fu, m = h & 0x3FFu;
  // Zero and subnormals have no implicit leading 1, so the value is m · 2^-24; the sign is kept
  // for -0 too.
  if (e == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(static_cast<float>(m), -24);
  if (e == 31) return std::bit_cast<float>(sign | 0x7F800000u | (m << 13));
  // Rebiases the exponent from 15 to 127, hence 112: 0x3C00 has e = 15, which becomes 127 and
  // gives 1.0.
  return std::bit_cast<float>(sign | ((e + 112u) << 23) | (m << 13));
}

// A failed read records a test failure and still returns width × height zeros, so callers can
// index the result. Texels are taken as tightly packed, 2 bytes each for R16F and 4 otherwise.
inline std::vector<float> read_map_tex(gpu::Queue& queue, const gpu::compositor::Tex& t) {
  auto bytes = queue.read_texture({t.texture, 0, {}}, {t.width(), t.height(), 1});
  EXPECT_TRUE(bytes.has_value());
  std::vector<float> out(static_cast<std::size_t>(t.width()) * t.height());
  if (!bytes) return out;
  const bool half = t.format() == gpu::TextureFormat::R16Float;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (half) {
      std::uint16_t h;
      std::memcpy(&h, bytes->data() + 2 * i, 2);
      out[i] = half_value(h);
    } else {
      std::memcpy(&out[i], bytes->data() + 4 * i, 4);
    }
  }
  return out;
}

}  // namespace brevanto::gpu_testing
