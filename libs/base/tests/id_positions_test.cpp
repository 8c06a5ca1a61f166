#include "base/id_positions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace brevanto {
namespace id_positions_test {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(IdPositions, AnEmptyTableFindsNothing) {
  const IdPositions none;
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.find(0), IdPositions::npos);
  EXPECT_FALSE(none.contains(kMax));
  const IdPositions sized(100);
  EXPECT_EQ(sized.size(), 0u);
  EXPECT_EQ(sized.find(0), IdPositions::npos);
}

TEST(IdPositions, TheFirstPositionOfARepeatedIdStays) {
  IdPositions p(2);  // grows past its room
  const std::vector<std::uint64_t> ids{7, 0, kMax, 7, 0, 3, kMax, 7};
  const std::vector<bool> fresh{true, true, true, false, false, true, false, false};
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(p.insert(ids[i], i), fresh[i]) << i;
  EXPECT_EQ(p.size(), 4u);
  EXPECT_EQ(p.find(7), 0u);
  EXPECT_EQ(p.find(0), 1u);
  EXPECT_EQ(p.find(kMax), 2u);
  EXPECT_EQ(p.find(3), 5u);
  EXPECT_EQ(p.find(4), IdPositions::npos);
  EXPECT_FALSE(p.contains(kMax - 1));
}

// Against a map that keeps the first position of each id: random ids from narrow ranges
// (many repeats) and wide ones (0 and the largest id included among the candidates), with and without room made beforehand, looked up after
// every insertion for ids present and absent.
TEST(IdPositions, AgreesWithAFirstPositionMap) {
  std::mt19937_64 rng(147);
  for (const std::uint64_t top : {std::uint64_t{3}, std::uint64_t{63}, std::uint64_t{1} << 20, kMax}) {
    for (const bool sized : {false, true}) {
      for (const std::size_t n : {std::size_t{1}, std::size_t{9}, std::size_t{17}, std::size_t{700}}) {
        SCOPED_TRACE(::testing::Message() << "ids up to " << top << " sized " << sized << " n " << n);
        IdPositions p = sized ? IdPositions(n) : IdPositions();
        std::map<std::uint64_t, std::size_t> model;
        std::uniform_int_distribution<std::uint64_t> pick(0, top);
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t id = pick(rng);
          EXPECT_EQ(p.insert(id, i), model.emplace(id, i).second);
          ASSERT_EQ(p.size(), model.size());
          const std::uint64_t probe = pick(rng);
          const auto it = model.find(probe);
          EXPECT_EQ(p.find(probe), it == model.end() ? IdPositions::npos : it->second);
        }
        for (const auto& [id, at] : model) EXPECT_EQ(p.find(id), at);
      }
    }
  }
}

}  // namespace id_positions_test
}  // namespace brevanto
