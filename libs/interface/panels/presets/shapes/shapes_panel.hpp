// The custom shapes on the canvas: the Shapes panel (the floating Shapes window's body), the
// shape picker of the Custom Shape Tool's options and the placement at the end of a drag
// with that tool. The chosen shape is PresetUi::custom_shape (empty: "Heart"); placing is
// "shape.presets.place". Thumbnails are kit/thumbnails/shape_texture.hpp's. Main thread only.
#pragma once

#include <array>
#include <string>

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::preset_panels {

// The shape groups on the preset browser: a click chooses the shape and switches to the
// Custom Shape Tool, a double click places it centred at half the canvas size, a drop on
// the canvas places it in a square of max(0.3 min(width, height), 8) pixels centred on the
// drop point; every other browser event is the group edit of "shape.presets".
void shapes_panel(BrevantoApp& app, ui::Ui& ui);

// The fill a placement from the panel sends: the foreground colour as "#rrggbb" while the
// shape tools fill, else null.
json::Value shape_fill(const BrevantoApp& app);

// The chosen shape's name: custom_shape, or "Heart" translated when none is chosen.
std::string chosen_shape(const BrevantoApp& app);

// "Shape:" and a 36 x 22 box with the chosen shape's thumbnail; a click opens a popup of
// every group's shapes, and a click on one chooses it. It runs no command.
void shape_picker(BrevantoApp& app, ui::Ui& ui);

// Places the chosen shape in the dragged rectangle {x, y, width, height} (document pixels)
// with the tool's fill and stroke. A failure is the status error; when no group holds the
// chosen name any more, the status says so and where to pick another.
void finish_custom_shape(BrevantoApp& app, const std::array<double, 4>& rect, bool keep_aspect,
                         const json::Value& fill, const json::Value& stroke);

}  // namespace brevanto::interface::preset_panels
