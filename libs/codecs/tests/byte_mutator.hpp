// Deterministic byte mutations for the OpenEXR and FITS mutation tests: one to four edits
// per input, positions favouring the headers, values favouring the extremes that size and
// count fields overflow on.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace brevanto::byte_mutator {

inline std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> b, std::mt19937_64& rng, std::size_t header) {
  const int n = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < n && !b.empty(); ++k) {
    const std::size_t pos = (rng() & 1) ? rng() % std::min(b.size(), header) : rng() % b.size();
    switch (rng() % 6) {
      case 0: b[pos] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      case 1: {
        static constexpr std::uint8_t kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, '9', ' '};
        b[pos] = kValues[rng() % std::size(kValues)];
        break;
      }
      case 2:  // a large 32-bit value
        for (std::size_t i = 0; i < 4 && pos + i < b.size(); ++i) b[pos + i] = (rng() & 1) ? 0xFF : 0x7F;
        break;
      case 3: b.resize(rng() % b.size()); break;
      case 4: {  // delete a run
        const std::size_t len = std::min<std::size_t>(1 + rng() % 16, b.size() - pos);
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + len));
        break;
      }
      default: b[pos] = static_cast<std::uint8_t>(rng()); break;
    }
  }
  return b;
}

}  // namespace brevanto::byte_mutator
