// The icon set's table: every icon's name and drawing text (see icon_table.cpp for the
// drawing language), and the parsed drawing that is written as the icon's SVG document
// (icon_svg.cpp). Read by the icon modules and tests.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::interface::icons {

struct IconSource {
  std::string_view name;
  std::string_view drawing;
};

// The 142 icons in name order.
std::span<const IconSource> icon_table();

// One shape of a drawing, in view-box units.
struct Shape {
  enum class Kind : std::uint8_t { Line, Outline, Fill, Circle, Disc, Rect, RectFill };
  Kind kind = Kind::Line;
  std::vector<ui::Vec2> points;  // Line, Outline, Fill (arcs already cut into points)
  ui::Vec2 center;               // Circle, Disc
  float radius = 0.0f;           // Circle, Disc; the corner radius of Rect and RectFill
  ui::Rect rect;                 // Rect, RectFill
  float width = 2.0f;            // the stroke width as drawn (after the 2 → 1.75 rule)
};

struct Drawing {
  ui::Vec2 view{24.0f, 24.0f};
  std::vector<Shape> shapes;
};

// Parses a drawing text; the error names the first item it could not read.
std::expected<Drawing, std::string> parse_drawing(std::string_view text);

}  // namespace brevanto::interface::icons
