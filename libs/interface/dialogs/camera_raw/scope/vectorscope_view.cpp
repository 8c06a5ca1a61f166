/*
 * Converts between colours and places on the vectorscope: hue and saturation to an angle, a point
 * and a colour, and a colour back to hue and saturation. Hue is a fraction of a full turn
 * throughout, so the hue from hue_saturation can go straight into hue_angle or hue_colour.
 */
#include "interface/dialogs/camera_raw/scope/vectorscope_view.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevanto::interface::camera_raw_ui {

float hue_angle(float t, bool red_right) {
  const float theta0 = red_right ? 0.0f : -100.0f * std::numbers::pi_v<float> / 180.0f;
  return theta0 - 2.0f * std::numbers::pi_v<float> * t;
}

ui::Vec2 polar(ui::Vec2 centre, float rho, float theta) {
  return {centre.x + rho * std::cos(theta), centre.y + rho * std::sin(theta)};
}

std::array<std::uint8_t, 3> hue_colour(float t, float s, std::uint8_t c) {
  const float v = static_cast<float>(c) / 255.0f;
  std::array<std::uint8_t, 3> out{};
  const int ns[3] = {5, 3, 1};
  for (int i = 0; i < 3; ++i) {
    // The offsets 5, 3 and 1 serve red, green and blue. At t = 0 they give k = 5, 3, 1 and f = 0,
    // 1, 1, so green and blue lose the saturation and the result is red.
    const float k = std::fmod(static_cast<float>(ns[i]) + 6.0f * t, 6.0f);
    const float f = std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f);
    out[std::size_t(i)] = static_cast<std::uint8_t>(std::min(255.0f, std::trunc(255.0f * v * (1.0f - s * f))));
  }
  return out;
}

std::uint8_t shade(std::uint8_t v, std::uint32_t count, std::uint32_t largest) {
  // A quarter of the largest count gives 0.2 + 0.8 x 0.5 = 0.6 of the channel. The floor of 1
  // prevents a division by zero.
  const float a = 0.2f + 0.8f * std::sqrt(static_cast<float>(count) / static_cast<float>(std::max<std::uint32_t>(largest, 1)));
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(static_cast<float>(v) * a + 0.5f)));
}

float square_half(float radius) { return std::clamp(radius / 63.0f, 0.7f, 3.0f); }

std::optional<std::array<float, 2>> hue_saturation(float r, float g, float b) {
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) return std::nullopt;
  r = std::clamp(r, 0.0f, 1.0f), g = std::clamp(g, 0.0f, 1.0f), b = std::clamp(b, 0.0f, 1.0f);
  const float M = std::max({r, g, b}), m = std::min({r, g, b}), d = M - m;
  if (!(M > 0.0f && d > std::ldexp(1.0f, -23))) return std::array<float, 2>{0.0f, 0.0f};
  float h = M == r ? (g - b) / d : M == g ? (b - r) / d + 2.0f : (r - g) / d + 4.0f;
  h /= 6.0f;
  // Hues between magenta and red come out negative: (1, 0, 0.5) gives -0.083, which wraps to
  // 0.917.
  h -= std::floor(h);
  if (h < 0.0f) h += 1.0f;
  return std::array<float, 2>{h, d / M};
}

}  // namespace brevanto::interface::camera_raw_ui
