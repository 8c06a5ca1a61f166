#include "base/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevanto {
namespace {

// A byte pattern that no page of zeros or shifted copy of itself matches.
std::uint8_t pattern_at(std::size_t i) { return static_cast<std::uint8_t>((i * 2654435761u) >> 13); }

// Faulting in a block's pages keeps every byte it holds, whatever its alignment, and
// small blocks and null are left alone.
TEST(HugePages, PopulatingPagesKeepsTheirContents) {
  const std::size_t size = (std::size_t{24} << 20) + 12345;
  std::vector<std::uint8_t> block(size);
  for (std::size_t i = 0; i < size; ++i) block[i] = pattern_at(i);
  const std::size_t starts[] = {0, 1, 4095, 4096, (std::size_t{2} << 20) - 3};
  for (const std::size_t start : starts) {
    populate_pages(block.data() + start, size - start - 777);
    populate_pages(block.data() + start, 1000);
  }
  populate_pages(nullptr, size);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < size; ++i) wrong += block[i] != pattern_at(i);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace brevanto
