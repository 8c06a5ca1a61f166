// unit_hash against values from an independent evaluation of its steps (Python's
// arbitrary-precision integers reduced modulo 2^64 by hand).
#include "paint/procedural/hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace brevanto::paint::procedural {
namespace {

TEST(UnitHash, KnownValues) {
  struct Case {
    std::uint64_t key, n;
    std::uint32_t top24;  // (z >> 40)
  };
  const Case cases[] = {
      {0, 0, 14819496},
      {1, 2, 1903380},
      {0x430e57c4c3aa586cull, 3, 1069537},  // the bristle key (5 + 303) × G
      {~0ull, ~0ull, 14819496},             // key XOR n is all that counts
      {0x123456789abcdef0ull, (7ull << 32) + 9, 820936},
  };
  for (const Case& c : cases) {
    const float h = unit_hash(c.key, c.n);
    EXPECT_EQ(h, static_cast<float>(c.top24) / 16777216.0f) << c.key << " " << c.n;
    EXPECT_GE(h, 0.0f);
    EXPECT_LT(h, 1.0f);
  }
  static_assert(unit_hash(0, 0) == 14819496.0f / 16777216.0f);
}

}  // namespace
}  // namespace brevanto::paint::procedural
