// The display conversion's texture form: a linear composite's sRGB encoding, clamped to the
// half-float range, alpha unchanged; without the flag the buffer is used as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compose/core/buffer.hpp"
#include "engine/display_color/canvas_display.hpp"

namespace brevanto::display_color {
namespace canvas_display_test {

double encode(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

TEST(CanvasDisplay, LinearCompositesAreSrgbEncodedWithinTheHalfRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    double out;
  };
  const Case cases[] = {
      {0.0f, 0.0},        {0.002f, 12.92 * 0.002f}, {0.0031308f, encode(0.0031308f)}, {0.5f, encode(0.5)},
      {1.0f, 1.0},        {2.0f, encode(2.0)},      {1e6f, encode(65504.0)},          {inf, encode(65504.0)},
      {-1.0f, 0.0},       {nan, 0.0},
  };
  Buffer b(Rect{0, 0, static_cast<std::int32_t>(std::size(cases)), 1});
  for (std::size_t i = 0; i < std::size(cases); ++i) b.pixels[i] = {cases[i].in, cases[i].in, 0.25f, 0.5f + 0.01f * i};
  EXPECT_FALSE(CanvasDisplay{}.texture_buffer(b).has_value());
  const auto shown = CanvasDisplay{true}.texture_buffer(b);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->rect, b.rect);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].in);
    const double tolerance = std::max(1e-6, std::fabs(cases[i].out) * 1e-6);
    EXPECT_NEAR(shown->pixels[i][0], cases[i].out, tolerance);
    EXPECT_NEAR(shown->pixels[i][1], cases[i].out, tolerance);
    EXPECT_NEAR(shown->pixels[i][2], encode(0.25), 1e-6);
    EXPECT_EQ(shown->pixels[i][3], b.pixels[i][3]);  // alpha as it was
  }
}

}  // namespace canvas_display_test
}  // namespace brevanto::display_color
