// The pen pressure curve editor of the "tools.pressureCurve" preference: a 140 × 140 plot
// in which a click adds a control point, a drag moves one and a secondary click removes
// one, with the "Linear", "Soft" and "Hard" presets under it. The list stays in the user's
// order (new points are appended); the curve drawn is the engine's `PressureCurve` built
// from it, which sorts and merges the points itself. The list holds 2..16 points.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::json {
class Value;
}
namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::pressure_curve_ui {

using Point = std::array<float, 2>;  // [input, output], each 0..1

struct Colors {
  ui::Color32 well, border, text_secondary, accent;
};

inline constexpr float plot_size = 140.0f;  // points
inline constexpr std::size_t min_points = 2, max_points = 16;

// The screen position of a point in the plot, and the point (clamped to 0..1) of a screen
// position; a plot without area gives none.
ui::Vec2 to_screen(ui::Rect plot, Point p);
std::optional<Point> to_curve(ui::Rect plot, ui::Vec2 s);
// The nearest point within 8 screen points of `s` (the earlier of equals).
std::optional<std::size_t> hit(const std::vector<Point>& points, ui::Rect plot, ui::Vec2 s);

// Draws the plot and the preset buttons and applies this frame's gestures to `points`;
// `changed` is set when the list changed. Returns the plot's rectangle.
ui::Rect editor(ui::Ui& ui, const Colors& colors, std::vector<Point>& points, bool& changed);

// The preference's stored value as an editor list: [[0, 0], [1, 1]] when it is missing
// or not a list of [input, output] pairs of numbers.
std::vector<Point> points_of(const json::Value* value);
// The list as the preference's value: each coordinate clamped to 0..1 and rounded to two
// decimals (halves away from zero, in 64-bit floats).
json::Value stored(const std::vector<Point>& points);

}  // namespace brevanto::interface::pressure_curve_ui
