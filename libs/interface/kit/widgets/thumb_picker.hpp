// The popup of a preset picker: a box in an options bar or dialog that a click opens as a
// popup of thumbnail cells, in sections (each under its title, when it has one) laid out
// left to right and wrapping, each cell with its name as tooltip and accessible label. A
// click on a cell chooses it and closes the popup. The shape picker and the pattern picker
// are both this, differing in sizes and in how a cell is painted.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
class Painter;
struct Response;
}  // namespace brevanto::ui

namespace brevanto::interface::widgets {

struct ThumbSection {
  std::string title;  // shown above the cells (11 points, secondary text); empty: none
  std::vector<std::string> names;  // the cells' tooltips and accessible labels
};
struct ThumbGrid {
  float width = 264.0f;  // the popup's content width
  float cell = 40.0f;    // square cells
  float gap = 4.0f;      // between cells in both directions
  // The cells scroll inside an area at most this high; none: the popup holds them all.
  std::optional<float> max_height;
};
// Paints cell `i` of section `s` into its rectangle; `hovered` while the pointer is on it.
using PaintThumb = std::function<void(ui::Painter&, ui::Rect cell, bool hovered, std::size_t s, std::size_t i)>;

struct ThumbChoice {
  std::size_t section = 0, index = 0;
};

// The popup of `box` (kit/widgets/swatches.hpp's begin_swatch_popup: a click on the box opens
// and closes it): the cell chosen in this frame, if any.
std::optional<ThumbChoice> thumb_popup(ui::Ui& ui, const ui::Response& box, std::string_view id,
                                       const std::vector<ThumbSection>& sections, const ThumbGrid& grid,
                                       const PaintThumb& paint);

}  // namespace brevanto::interface::widgets
