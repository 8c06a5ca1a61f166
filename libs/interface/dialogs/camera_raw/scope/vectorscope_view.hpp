// The vectorscope's geometry and colours: where a hue and saturation lie on its polar grid,
// the colour of a bin, the shading of a density square, and the hue and saturation of the
// colour under the pointer. Nothing here draws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ui/geometry.hpp"

namespace brevanto::interface::camera_raw_ui {

// The screen angle (radians, y down) of hue t in 0..1: θ0 − 2π t, θ0 being 0 with red at
// 3 o'clock and −100° otherwise; hue advances counter-clockwise.
float hue_angle(float t, bool red_right);
// The point at distance rho and angle theta from the centre.
ui::Vec2 polar(ui::Vec2 centre, float rho, float theta);
// The colour of hue t and saturation s at intensity c (0..255), opaque.
std::array<std::uint8_t, 3> hue_colour(float t, float s, std::uint8_t c);
// A density square's channel: trunc(v × (0.2 + 0.8 sqrt(count / largest)) + 0.5), at most 255.
std::uint8_t shade(std::uint8_t v, std::uint32_t count, std::uint32_t largest);
// The half side of a density square for a scope of radius r: r / 63 within 0.7..3.
float square_half(float radius);
// Hue and saturation (each 0..1) of an sRGB colour clamped to 0..1; none when a value is
// not finite. A grey (or black) has both 0.
std::optional<std::array<float, 2>> hue_saturation(float r, float g, float b);

}  // namespace brevanto::interface::camera_raw_ui
