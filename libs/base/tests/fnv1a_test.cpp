#include "base/fnv1a.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace brevanto::fnv1a {
namespace fnv1a_test {
// The FNV-1a 64-bit vectors of the reference implementation's test suite.
TEST(Fnv1a, ReferenceVectors) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, std::uint64_t> cases[] = {
      {""sv, 0xcbf29ce484222325ull},      {"a"sv, 0xaf63dc4c8601ec8cull},
      {"b"sv, 0xaf63df4c8601f1a5ull},     {"c"sv, 0xaf63de4c8601eff2ull},
      {"d"sv, 0xaf63d94c8601e773ull},     {"e"sv, 0xaf63d84c8601e5c0ull},
      {"f"sv, 0xaf63db4c8601ead9ull},     {"fo"sv, 0x08985907b541d342ull},
      {"foo"sv, 0xdcb27518fed9d577ull},   {"foob"sv, 0xdd120e790c2512afull},
      {"fooba"sv, 0xcac165afa2fef40aull}, {"foobar"sv, 0x85944171f73967e8ull},
      {"\0"sv, 0xaf63bd4c8601b7dfull},    {"a\0"sv, 0x089be207b544f1e4ull},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(hash64(text), expected) << text.size();
}

TEST(Fnv1a, SplitUpdatesEqualOneUpdate) {
  Hasher64 h;
  h.update("foo");
  h.update(std::vector<std::uint8_t>{'b', 'a'});
  h.update("r");
  EXPECT_EQ(h.value(), 0x85944171f73967e8ull);

  // Four bytes, least significant first: 0x00616263 is "cba" followed by a zero byte.
  Hasher64 le;
  le.update_u32_le(0x00616263u);
  EXPECT_EQ(le.value(), hash64(std::string_view("cba\0", 4)));
}

TEST(Fnv1a, StartsFromAGivenState) {
  Hasher64 h(0);
  h.update("a");
  // State 0 XOR 'a' (0x61), times the prime.
  EXPECT_EQ(h.value(), 0x61ull * kPrime);
}

}  // namespace
}  // namespace brevanto::fnv1a
