// The one running random generator: SplitMix64, one state per caller (the Render generators:
// one per generator call), advanced in a fixed order of draws (the filters' seeded noise instead
// hashes positions, lattice_hash.hpp).
#pragma once

#include <cstdint>

namespace brevanto {

// The SplitMix64 mix of a state value (the output for that state after its advance).
constexpr std::uint64_t splitmix_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct SplitMix64 {
  std::uint64_t state = 0;

  constexpr std::uint64_t next() {
    state += 0x9e3779b97f4a7c15ULL;
    return splitmix_mix(state);
  }
  // A uniform draw in [0, 1): the top 24 bits of an output over 2^24.
  constexpr float uniform() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
  // 2 r - 1.
  constexpr float signed_uniform() { return 2.0f * uniform() - 1.0f; }
};

}  // namespace brevanto
