/*
 * Works out the veil colour in three steps: undo the canvas colour's premultiplication, choose the
 * canvas or custom colour, then premultiply by the shield's own alpha.
 */
#include "interface/tools/crop/crop_shield.hpp"

#include <algorithm>
#include <cmath>

#include "interface/core/state/tool_options.hpp"

namespace brevanto::interface::crop_shield {

std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  // For c = 200 and a = 128, t is 25728 and the result (25728 + 100) >> 8 = 100, as 100.39 rounds.
  const unsigned t = unsigned(c) * unsigned(a) + 128u;
  return std::uint8_t((t + (t >> 8)) >> 8);
}

std::optional<ui::Color32> fill(const CropShield& o, ui::Color32 canvas, bool dragging) {
  auto straight = [&](std::uint8_t ch) -> std::uint8_t {
    // Alpha 0 would divide by zero and 255 changes nothing. Otherwise 64 at alpha 128 becomes 128.
    if (canvas.a == 0 || canvas.a == 255) return ch;
    return std::uint8_t(std::min(255.0, std::floor(double(ch) * 255.0 / double(canvas.a) + 0.5)));
  };
  const ui::Color32 base{straight(canvas.r), straight(canvas.g), straight(canvas.b), 255};
  if (!o.classic_mode && !o.show_cropped_area) return base;
  if (!o.enabled) return std::nullopt;
  double op = std::isfinite(o.opacity) ? double(o.opacity) : 75.0;
  op = std::clamp(op, 0.0, 100.0) / 100.0;
  // An opacity of 75 becomes 0.375 while dragging, so alpha is 96.
  if (o.auto_adjust && dragging) op /= 2.0;
  const auto alpha = std::uint8_t(std::clamp(std::round(op * 255.0), 0.0, 255.0));
  const ui::Color32 c =
      o.color == "custom" ? ui::Color32::opaque(o.custom_color[0], o.custom_color[1], o.custom_color[2]) : base;
  if (alpha == 255) return c;
  if (alpha == 0) return std::nullopt;
  return ui::Color32{premultiply(c.r, alpha), premultiply(c.g, alpha), premultiply(c.b, alpha), alpha};
}

}  // namespace brevanto::interface::crop_shield
