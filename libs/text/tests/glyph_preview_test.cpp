// The Glyphs panel's cell previews: the size clamped to 4..512, a space drawn as zeros, and
// a capital H centred on its baseline with the area of its outline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "text/engine.hpp"
#include "text/glyphs/preview.hpp"
#include "text/parser/face.hpp"

namespace brevanto::text::glyphs {
namespace glyph_preview_test {

CharStyle mono() {
  CharStyle s;
  s.font_family = "JetBrains Mono";
  return s;
}

TEST(GlyphPreview, SizeIsClampedAndASpaceIsEmpty) {
  TextEngine engine;  // the built-in fonts only
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{0, 4}, {3, 4}, {4, 4}, {37, 37}, {512, 512}, {1000, 512}};
  for (const auto& [asked, side] : sizes) {
    const Preview p = preview(engine, mono(), U'H', asked);
    EXPECT_EQ(p.size, side) << asked;
    EXPECT_EQ(p.alpha.size(), std::size_t{side} * side) << asked;
  }
  for (std::uint32_t s : {4u, 64u}) {
    const Preview p = preview(engine, mono(), U' ', s);
    EXPECT_EQ(p.alpha, std::vector<std::uint8_t>(std::size_t{s} * s, 0)) << s;
  }
  // Surrogates are not characters: nothing is drawn.
  EXPECT_EQ(preview(engine, mono(), 0xD800, 16).alpha, std::vector<std::uint8_t>(256, 0));
}

TEST(GlyphPreview, CapitalHCentredOnItsBaseline) {
  TextEngine engine;
  const std::uint32_t s = 100;
  const Preview p = preview(engine, mono(), U'H', s);
  ASSERT_EQ(p.size, s);
  // The baseline lies 78 px below the top: row 77 is inked, row 78 is not.
  auto row_ink = [&](std::uint32_t y) {
    unsigned sum = 0;
    for (std::uint32_t x = 0; x < s; ++x) sum += p.alpha[std::size_t{y} * s + x];
    return sum;
  };
  EXPECT_GT(row_ink(77), 255u * 10);
  EXPECT_EQ(row_ink(78), 0u);
  // Centred across: the ink's centre of mass lies on the middle of the square (H is
  // symmetric in a monospaced cell), and its area is the outline's at 72 px.
  double mass = 0, moment = 0;
  for (std::uint32_t y = 0; y < s; ++y)
    for (std::uint32_t x = 0; x < s; ++x) {
      const double a = p.alpha[std::size_t{y} * s + x] / 255.0;
      mass += a;
      moment += a * (x + 0.5);
    }
  EXPECT_NEAR(moment / mass, s / 2.0, 0.25);
  const auto face = parser::Face::open(fonts::builtin_font(fonts::Builtin::JETBRAINS_MONO_REGULAR), 0);
  ASSERT_TRUE(face);
  struct Area final : parser::OutlineSink {  // H is made of straight lines only
    double twice = 0, sx = 0, sy = 0, x = 0, y = 0;
    void move_to(float a, float b) override { sx = x = a, sy = y = b; }
    void line_to(float a, float b) override { twice += x * b - a * y, x = a, y = b; }
    void quad_to(float, float, float a, float b) override { line_to(a, b); }
    void cubic_to(float, float, float, float, float a, float b) override { line_to(a, b); }
    void close() override { line_to(static_cast<float>(sx), static_cast<float>(sy)); }
  } area;
  ASSERT_TRUE(face->instance({}, 72).outline(*face->glyph(U'H'), area));
  EXPECT_NEAR(mass, std::fabs(area.twice) / 2, 0.01 * std::fabs(area.twice) / 2);
  // A half-transparent colour gives about half the coverage.
  CharStyle faint = mono();
  faint.color.alpha = 0.5f;
  const Preview half = preview(engine, faint, U'H', s);
  std::uint8_t most = 0;
  for (std::uint8_t a : half.alpha) most = std::max(most, a);
  EXPECT_EQ(most, 128);
}

}  // namespace glyph_preview_test
}  // namespace brevanto::text::glyphs
