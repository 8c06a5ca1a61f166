// The built-in looks and lookup-table files applied through the Color Lookup adjustment.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "cms/lutfile.hpp"
#include "compose/adjust/adjust.hpp"
#include "compose/core/buffer.hpp"

namespace brevanto {
namespace lookup_look_test {
// Copies the table into shared storage, so the adjustment does not depend on f staying alive.
Adjustment lookup_of(const lutfile::LutFile& f, bool tetrahedral) {
  adjust::ColorLookup cl;
  cl.name = f.title;
  cl.lut = std::make_shared<const std::vector<float>>(f.data);
  cl.size = static_cast<std::uint32_t>(f.size);
  cl.tetrahedral = tetrahedral;
  return Adjustment{cl};
}

// At grid points both interpolations return the table entry itself.
TEST(LookupLooks, EveryBuiltInLookAppliesItsTableAtTheGridPoints) {
  for (const auto& look : lutfile::LOOKS) {
    const auto table = lutfile::builtin(look.id);
    ASSERT_TRUE(table.has_value()) << look.id;
    const std::size_t n = table->size;
    // The size must be 33 because the pixel values below divide grid indices by 32, which is n -
    // 1; with another size they would fall between grid points.
    ASSERT_EQ(n, 33u);
    for (bool tetrahedral : {false, true}) {
      Buffer b(Rect{0, 0, 9, 9});
      // A few grid points per axis, including both ends.
      const std::size_t picks[] = {0, 4, 16, 31, 32};
      std::size_t k = 0;
      // Holds the grid indices of each filled pixel in the same order, so that entry i here
      // describes pixel i after the in-place call.
      std::vector<std::array<std::size_t, 3>> where;
      for (std::size_t r : picks)
        for (std::size_t g : picks)
          for (std::size_t bl : picks) {
            if (k >= b.pixels.size()) break;
            b.pixels[k++] = Px{static_cast<float>(r) / 32.0f, static_cast<float>(g) / 32.0f,
                               static_cast<float>(bl) / 32.0f, 1.0f};
            where.push_back({r, g, bl});
          }
      adjust::apply_to_buffer(lookup_of(*table, tetrahedral), b, std::nullopt, SampleType::F32);
      for (std::size_t i = 0; i < where.size(); ++i) {
        const auto [r, g, bl] = where[i];
        // Red varies fastest, then green, then blue, with three floats per entry. For n = 33 the
        // point (4, 16, 0) starts at 3 * (4 + 33 * 16) = 1596.
        const std::size_t at = 3 * (r + n * (g + n * bl));
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(b.pixels[i][c], table->data[at + c], 1e-6f)
              << look.id << " tetrahedral " << tetrahedral << " point " << r << "," << g << ","
              << bl;
        EXPECT_EQ(b.pixels[i][3], 1.0f);
      }
    }
  }
}

TEST(LookupLooks, AnIdentityCubeFileLeavesEightBitPixelsWithinAQuantum) {
  // Two points per axis give eight rows. Red is in the innermost loop because the table is stored
  // with red varying fastest.
  std::string text = "TITLE \"identity\"\nLUT_3D_SIZE 2\n";
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r)
        text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
  const auto file = lutfile::parse_cube(text);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  for (bool tetrahedral : {false, true}) {
    Buffer b(Rect{0, 0, 256, 1});
    // Red rises, green falls and blue jumps in steps of 7 modulo 256, so the channels differ and a
    // swap between them would show. At i = 40 blue is 280 % 256 = 24.
    for (int i = 0; i < 256; ++i)
      b.pixels[i] = Px{i / 255.0f, (255 - i) / 255.0f, ((i * 7) % 256) / 255.0f, 1.0f};
    // The call changes b in place, so the input is kept for the comparison.
    const Buffer before = b;
    adjust::apply_to_buffer(lookup_of(*file, tetrahedral), b, std::nullopt, SampleType::U8);
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(b.pixels[i][c], before.pixels[i][c], 0.5f / 255.0f) << i << " " << c;
  }
}

}  // namespace
}  // namespace brevanto
