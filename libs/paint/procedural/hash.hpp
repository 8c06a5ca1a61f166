// The keyed hash behind the brush engine's canvas-fixed pixel noise and its procedural tips
// and textures: two 64-bit values to a float in [0, 1) with 24 bits of resolution. A pure
// function of its arguments, so a value never depends on the order in which pixels are
// computed. Kept inline: the rasterizer calls it once per pixel.
#pragma once

#include <cstdint>

namespace brevanto::paint::procedural {

constexpr float unit_hash(std::uint64_t key, std::uint64_t n) {
  std::uint64_t z = (key ^ n) + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  // 24 bits fit a float's mantissa, so the conversion and the scaling are exact.
  return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
}

}  // namespace brevanto::paint::procedural
