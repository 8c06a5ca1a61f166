/*
 * Checks the built-in looks against an independent restatement of their formulas. A parameterised
 * test takes each entry of LOOKS, bakes it with builtin() and compares the whole 33-point grid,
 * after clamping, for exact equality with reference(). Separate tests fix the list's order and
 * names, a few literal grid values, the refusal of near-miss identifiers, and that changing a
 * returned table leaves later ones untouched. Offsets assume three floats per point, red index
 * fastest, then green, then blue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "cms/lutfile.hpp"

namespace brevanto::lutfile {

// Names parameterised cases by the look's identifier.
void PrintTo(const LookInfo& look, std::ostream* os) { *os << look.id; }

namespace looks_test {
using Rgb = std::array<float, 3>;

TEST(Looks, IdentifiersAndDisplayNamesInOrder) {
  const std::array<std::pair<const char*, const char*>, 8> expected{{
      {"warm", "Warm Filter"},
      {"cool", "Cool Filter"},
      {"tealOrange", "Teal & Orange"},
      {"bleachBypass", "Bleach Bypass"},
      {"fadedFilm", "Faded Film"},
      {"dayForNight", "Day for Night"},
      {"monoContrast", "Mono High Contrast"},
      {"crossProcess", "Cross Process"},
  }};
  ASSERT_EQ(LOOKS.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(LOOKS[i].id, expected[i].first);
    EXPECT_EQ(LOOKS[i].name, expected[i].second);
  }
}

TEST(Looks, UnknownIdentifiersGiveNothing) {
  // Lookup is an exact, case-sensitive match on the identifier: a trailing blank, another spelling
  // or the display name finds nothing.
  for (const char* id : {"Warm", "WARM", "warm ", "", "none", "teal_orange", "Warm Filter"})
    EXPECT_FALSE(builtin(id).has_value()) << id;
}

// The formulas, written out from the look descriptions in 32-bit floats, in the order
// the operations are described.
float smoothstep(float x) {
  const float c = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  return c * c * (3.0f - 2.0f * c);
}

// Returns unclamped values; the caller clamps them to 0..1. The order and grouping of the float
// operations matter, since the comparison is exact and regrouping can change the last bit.
Rgb reference(const std::string& id, float r, float g, float b) {
  const float L = 0.299f * r + 0.587f * g + 0.114f * b;
  if (id == "warm") return {0.92f * r + 0.08f, 0.97f * g + 0.02f, 0.85f * b};
  if (id == "cool") return {0.86f * r, 0.97f * g + 0.01f, 0.9f * b + 0.1f};
  if (id == "tealOrange") {
    // t slides the tint from (0, 0.5, 0.55) in the shadows to (1, 0.62, 0.3) in the highlights. At
    // white the products are 1.1, 0.682 and 0.33, so just red meets the cap of 1.
    const float t = smoothstep(L);
    const float tint_r = std::min((0.0f * (1.0f - t) + 1.0f * t) * L * 1.1f, 1.0f);
    const float tint_g = std::min((0.5f * (1.0f - t) + 0.62f * t) * L * 1.1f, 1.0f);
    const float tint_b = std::min((0.55f * (1.0f - t) + 0.3f * t) * L * 1.1f, 1.0f);
    return {0.3f * (smoothstep(r) - r) + (0.75f * r + 0.25f * tint_r),
            0.3f * (smoothstep(g) - g) + (0.75f * g + 0.25f * tint_g),
            0.3f * (smoothstep(b) - b) + (0.75f * b + 0.25f * tint_b)};
  }
  if (id == "bleachBypass")
    return {0.5f * (0.45f * r + 0.55f * L) + 0.5f * smoothstep(L),
            0.5f * (0.45f * g + 0.55f * L) + 0.5f * smoothstep(L),
            0.5f * (0.45f * b + 0.55f * L) + 0.5f * smoothstep(L)};
  if (id == "fadedFilm") {
    const float mr = 0.8f * r + 0.2f * L, mg = 0.8f * g + 0.2f * L, mb = 0.8f * b + 0.2f * L;
    return {(0.84f * mr + 0.08f) + 0.02f, 0.96f * (0.84f * mg + 0.08f) + 0.02f,
            0.88f * (0.84f * mb + 0.08f) + 0.02f};
  }
  if (id == "dayForNight") return {0.35f * L, 0.05f * g + 0.45f * L, 0.15f * b + 0.65f * L};
  if (id == "monoContrast") {
    // Applying the curve twice steepens the contrast: 0.25 becomes 0.15625, then about 0.066.
    const float v = smoothstep(smoothstep(L));
    return {v, v, v};
  }
  if (id == "crossProcess") return {1.05f * smoothstep(r), 1.1f * g - 0.03f, 0.7f * b + 0.15f};
  // A look added to LOOKS without a formula here fails by name.
  ADD_FAILURE() << "no reference for " << id;
  return {};
}

class EveryLook : public ::testing::TestWithParam<LookInfo> {};

TEST_P(EveryLook, BakesItsFormulaOnTheGrid) {
  const LookInfo look = GetParam();
  const std::optional<LutFile> lut = builtin(look.id);
  ASSERT_TRUE(lut.has_value());
  EXPECT_EQ(lut->title, look.name);
  EXPECT_EQ(lut->size, 33u);
  // 33 * 33 * 33 points of three floats. The test has to stop on a mismatch, because the loop
  // below indexes the data directly.
  ASSERT_EQ(lut->data.size(), 107811u);
  EXPECT_EQ(lut->domain_min, (Rgb{0, 0, 0}));
  EXPECT_EQ(lut->domain_max, (Rgb{1, 1, 1}));
  // Valid as a table, though built without the check.
  EXPECT_TRUE(LutFile::check(*lut).has_value());

  const std::string id(look.id);
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r) {
        const Rgb want = reference(id, r / 32.0f, g / 32.0f, b / 32.0f);
        // Grid point (1, 2, 3) is point (3 * 33 + 2) * 33 + 1 = 3334, so its red value sits at
        // index 10002.
        const float* got = &lut->data[((b * 33 + g) * 33 + r) * 3];
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(got[c], std::clamp(want[c], 0.0f, 1.0f))
              << id << " at (" << r << ", " << g << ", " << b << ") channel " << c;
      }

  // Written out, the table carries its display name.
  const std::string cube = write_cube(*lut);
  EXPECT_EQ(cube.substr(0, cube.find("\n", cube.find('\n') + 1) + 1),
            "TITLE \"" + std::string(look.name) + "\"\nLUT_3D_SIZE 33\n");
}

INSTANTIATE_TEST_SUITE_P(All, EveryLook, ::testing::ValuesIn(LOOKS),
                         [](const ::testing::TestParamInfo<LookInfo>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, which the identifiers must therefore keep to.
                           return std::string(info.param.id);
                         });

// A grid point of a baked look, by grid indices.
Rgb at(const LutFile& lut, int r, int g, int b) {
  const float* p = &lut.data[((b * 33 + g) * 33 + r) * 3];
  return {p[0], p[1], p[2]};
}

TEST(Looks, KnownValues) {
  const struct {
    const char* id;
    int r, g, b;
    Rgb want;
  } cases[] = {
      {"warm", 32, 32, 32, {1.0f, 0.99f, 0.85f}},
      {"cool", 0, 0, 0, {0.0f, 0.01f, 0.1f}},
      {"crossProcess", 0, 0, 0, {0.0f, 0.0f, 0.15f}},  // 1.1 * 0 - 0.03 clamped
      {"dayForNight", 32, 32, 32, {0.35f, 0.5f, 0.8f}},
      {"monoContrast", 0, 0, 0, {0, 0, 0}},
      {"monoContrast", 32, 32, 32, {1, 1, 1}},
      // The second grid point is the input (0.03125, 0, 0).
      {"warm", 1, 0, 0, {0.92f * 0.03125f + 0.08f, 0.02f, 0.0f}},
  };
  for (const auto& c : cases) {
    const Rgb got = at(*builtin(c.id), c.r, c.g, c.b);
    // The literals are rounded separately from the baked arithmetic, 0.99f against 0.97f + 0.02f
    // for instance, so a few units in the last place are allowed.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], c.want[ch], 2e-7) << c.id << " " << ch;
  }
}

TEST(Looks, MonoContrastIsGreyEverywhere) {
  const LutFile lut = *builtin("monoContrast");
  for (std::size_t i = 0; i < lut.data.size(); i += 3) {
    ASSERT_EQ(lut.data[i], lut.data[i + 1]);
    ASSERT_EQ(lut.data[i], lut.data[i + 2]);
  }
}

TEST(Looks, EachCallBuildsAFreshEqualTable) {
  const std::optional<LutFile> a = builtin("tealOrange");
  std::optional<LutFile> b = builtin("tealOrange");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // The look's value at black is 0, so 0.5 could turn up in the next table only if the two shared
  // storage.
  b->data[0] = 0.5f;
  EXPECT_NE(builtin("tealOrange")->data[0], 0.5f);
}

}  // namespace
}  // namespace brevanto::lutfile
