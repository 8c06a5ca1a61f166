#include "interface/kit/widgets/turn_cursor.hpp"

#include <imgui.h>

#include <cmath>
#include <numbers>
#include <utility>

namespace brevanto::interface::canvas {

void draw_turn_cursor(ImDrawList& d, ui::Vec2 p, float dir) {
  // An arc of 70 degrees across the direction (bulging away from the frame), with an arrow
  // head at each end; white over a dark outline.
  constexpr float r = 9.0f, half = 35.0f * std::numbers::pi_v<float> / 180.0f;
  const ui::Vec2 c{p.x - r * std::cos(dir), p.y - r * std::sin(dir)};
  ImVec2 pts[15];
  for (int i = 0; i < 15; ++i) {
    const float a = dir - half + 2.0f * half * float(i) / 14.0f;
    pts[i] = ImVec2(c.x + r * std::cos(a), c.y + r * std::sin(a));
  }
  auto head = [&](ImVec2 tip, float tangent, ImU32 col, float w) {
    for (const float side : {0.6f, -0.6f}) {
      const float a = tangent + std::numbers::pi_v<float> + side;
      d.AddLine(tip, ImVec2(tip.x + 4.5f * std::cos(a), tip.y + 4.5f * std::sin(a)), col, w);
    }
  };
  for (const auto& [col, w] : {std::pair{IM_COL32(0, 0, 0, 200), 3.0f}, std::pair{IM_COL32(255, 255, 255, 255), 1.25f}}) {
    d.AddPolyline(pts, 15, col, 0, w);
    head(pts[14], dir + half + std::numbers::pi_v<float> / 2.0f, col, w);
    head(pts[0], dir - half - std::numbers::pi_v<float> / 2.0f, col, w);
  }
}

}  // namespace brevanto::interface::canvas
