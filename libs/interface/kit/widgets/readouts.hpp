// The small box of values that follows the pointer while a drag changes a size or an angle
// ("W:" and "H:", "Angle:"), and the texts of a document rectangle's width and height in
// the ruler unit. Callers show a readout only while `tools.showTransformationValues` is on;
// nothing here checks it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ui/geometry.hpp"

namespace brevanto::prefs {
struct UnitsAndRulers;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

// The shortest decimal text that reads back as `v`, without an exponent and without
// trailing zero decimals ("12.6", "12", "0.0001").
std::string shortest_decimal(double v);

// A length of `v` document pixels in the ruler unit of `units`, without the unit's name, at
// `resolution` pixels per inch (percent: against `extent` pixels), with the unit's count of
// decimals (pixels 0, inches 3, cm and mm 2, points 1, picas 2, percent 1).
std::string in_ruler_unit(const prefs::UnitsAndRulers& units, double v, double extent, double resolution);

// Width and height texts of the rectangle (x0, y0, x1, y1) in the ruler unit of `units`,
// for a document of `size` pixels at `resolution` pixels per inch.
std::pair<std::string, std::string> readout_in(const prefs::UnitsAndRulers& units, std::array<double, 2> size,
                                               std::array<double, 4> rect, double resolution);
// readout_in for the active document; without one the plain pixel differences, written by
// shortest_decimal, with " px".
std::pair<std::string, std::string> size_readout(const BrevantoApp& app, std::array<double, 4> rect);

// The laid-out box of one readout, relative to its top-left corner: the frame's size and
// per row the label's and the value's left edge and the row's top.
struct ReadoutLayout {
  ui::Vec2 size;
  struct Row {
    float label_x = 0.0f, value_x = 0.0f, y = 0.0f;
  };
  std::array<Row, 2> rows{};
};
inline constexpr float kReadoutFontSize = 11.5f;
// The layout of the rows from their measured label and value widths and the line height.
ReadoutLayout readout_layout(std::span<const float> label_widths, std::span<const float> value_widths,
                             float line_height);

// Draws the readout box with 1 or 2 rows under the area id `id`, its top-left corner at
// `pos` + (16, 18), in the tooltip layer. Labels are English and translated here.
void draw_readout(ui::Ui& ui, std::string_view id, std::span<const std::string_view> labels,
                  std::span<const std::string> values, ui::Vec2 pos);

}  // namespace brevanto::interface::canvas
