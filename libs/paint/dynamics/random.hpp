// The keyed random draw of the brush dynamics. Every random quantity of a stroke is a pure
// function of a key (a dab's serial number or a step's index), a salt fixed per quantity and
// the brush's seed, never the next number of a sequence: the same brush, seed and points give
// the same dabs however the points are batched, and one quantity never shifts another's draws.
#pragma once

#include <cstdint>

namespace brevanto::paint::dynamics {

// The SplitMix64 output function (all arithmetic wrapping).
constexpr std::uint64_t mix64(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ull;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebull;
  z ^= z >> 31;
  return z;
}

// u in [0, 1), a multiple of 2^-24 (exact in a float):
//   a = key × 0xd1b54a32d192ed03 XOR salt; b = mix64(a + 0x9e3779b97f4a7c15);
//   c = (b XOR seed) + 0x9e3779b97f4a7c15, then mix64's steps without its final shift;
//   u = (c >> 40) / 2^24.
constexpr float dab_random(std::uint64_t key, std::uint64_t salt, std::uint64_t seed) {
  std::uint64_t a = key * 0xd1b54a32d192ed03ull;
  a ^= salt;
  const std::uint64_t b = mix64(a + 0x9e3779b97f4a7c15ull);
  std::uint64_t c = (b ^ seed) + 0x9e3779b97f4a7c15ull;
  c ^= c >> 30;
  c *= 0xbf58476d1ce4e5b9ull;
  c ^= c >> 27;
  c *= 0x94d049bb133111ebull;
  return static_cast<float>(c >> 40) / 16777216.0f;
}

// A draw in [-1, 1): 2u - 1.
constexpr float symmetric(float u) { return 2.0f * u - 1.0f; }

// The salt of each quantity. The key is the builder's dab serial unless stated.
namespace salt {
inline constexpr std::uint64_t kCountJitter = 0x65c95d3979ec6eb8ull;  // key: the step's index
inline constexpr std::uint64_t kSizeJitter = 0x8cb92ba72f3d8dd7ull;
inline constexpr std::uint64_t kRoundnessJitter = 0xa62b82f58db8a985ull;
inline constexpr std::uint64_t kFlipXJitter = 0x32e4ae9cbcf6375cull;
inline constexpr std::uint64_t kFlipYJitter = 0xbf9dda43ec33c533ull;
inline constexpr std::uint64_t kAngleJitter = 0x1972574e5e7b1baeull;
inline constexpr std::uint64_t kScatterFirst = 0x4c5705eb1b71530aull;
inline constexpr std::uint64_t kScatterSecond = 0xd91031924aaee0e1ull;
inline constexpr std::uint64_t kOpacityJitter = 0xf28288e0a929fc8full;
inline constexpr std::uint64_t kFlowJitter = 0x7f3bb487d8678a66ull;
inline constexpr std::uint64_t kWetnessJitter = 0x71be3d68819186f5ull;
inline constexpr std::uint64_t kMixJitter = 0xfe77690fb0cf14ccull;
inline constexpr std::uint64_t kDepthJitter = 0x3ed98ecbc49b4f99ull;
inline constexpr std::uint64_t kFgBgJitter = 0x0bf4e02f07a5183dull;
inline constexpr std::uint64_t kHueJitter = 0x98ae0bd636e2a614ull;
inline constexpr std::uint64_t kSaturationJitter = 0x2567377d662033ebull;
inline constexpr std::uint64_t kBrightnessJitter = 0xb2206324955dc1c2ull;
inline constexpr std::uint64_t kDualScatterFirst = 0xcb92ba72f3d8dd70ull;
inline constexpr std::uint64_t kDualScatterSecond = 0x584be61a23166b47ull;
inline constexpr std::uint64_t kDualFlip = 0xe50511c15253f91eull;
}  // namespace salt

// The dual brush draws with the brush's seed XOR this, keyed by its own serial.
inline constexpr std::uint64_t kDualSeedXor = 0xd0a1;

}  // namespace brevanto::paint::dynamics
