// The stateless hash and value noise every seeded filter draws its random numbers from.
//
// A random number is the hash of a 32-bit key formed from document coordinates, the seed and
// a per-use constant, never the next value of a running generator: tiles computed apart and
// in any order join without seams, and a repeated run gives the same pixels. All arithmetic
// is on unsigned 32-bit integers with wrapping multiplication; signed coordinates enter as
// their two's-complement bits, so the whole integer lattice is covered without an offset.
// (The brush engine's 64-bit hash in paint/procedural is a different one.)
#pragma once

#include <cmath>
#include <cstdint>

namespace brevanto::noise {

// The lowbias32 mixer of `key`, its top 24 bits as a float in [0, 1) (exact, a multiple of
// 2^-24).
[[gnu::always_inline]] inline float unit_hash(std::uint32_t key) {
  std::uint32_t h = key;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  return static_cast<float>((h >> 8) ^ (h >> 24)) * (1.0f / 16777216.0f);
}

// The key of lattice point (i, j) for a seed, with an optional third coordinate z.
[[gnu::always_inline]] inline std::uint32_t lattice_key(std::int32_t i, std::int32_t j,
                                                        std::uint32_t seed,
                                                        std::uint32_t z = 0) {
  return (static_cast<std::uint32_t>(i) * 0x8DA6B343u) ^
         (static_cast<std::uint32_t>(j) * 0xD8163841u) ^ (z * 0xCB1AB31Fu) ^
         (seed * 0x9E3779B9u);
}

[[gnu::always_inline]] inline float cell_hash(std::int32_t i, std::int32_t j, std::uint32_t seed,
                                              std::uint32_t z = 0) {
  return unit_hash(lattice_key(i, j, seed, z));
}

// Smooth value noise on the unit lattice: the cell hashes of the four corners around (x, y)
// blended with the smoothstep of the fractions, in single precision. The floor is taken in
// 64 bits and wrapped into 32 (a position beyond the 32-bit lattice wraps like its
// neighbours do); a non-finite position reads the noise at 0.
inline float value_noise(float x, float y, std::uint32_t seed) {
  if (!std::isfinite(x)) x = 0.0f;
  if (!std::isfinite(y)) y = 0.0f;
  const float flx = std::floor(x), fly = std::floor(y);
  const auto wrap = [](float f) {
    const double d = static_cast<double>(f);
    const std::int64_t v = d >= 9.2e18 ? 0 : d <= -9.2e18 ? 0 : static_cast<std::int64_t>(d);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
  };
  const std::int32_t ix = wrap(flx), iy = wrap(fly);
  const float fx = x - flx, fy = y - fly;
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
  const auto inc = [](std::int32_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1u);
  };
  const float n00 = cell_hash(ix, iy, seed), n10 = cell_hash(inc(ix), iy, seed);
  const float n01 = cell_hash(ix, inc(iy), seed), n11 = cell_hash(inc(ix), inc(iy), seed);
  const float top = n00 + (n10 - n00) * sx;
  const float bottom = n01 + (n11 - n01) * sx;
  return top + (bottom - top) * sy;
}

}  // namespace brevanto::noise
