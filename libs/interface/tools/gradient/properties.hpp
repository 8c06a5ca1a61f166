// The gradient fill section of the Properties panel and of a layer's properties window: a
// collapsible "Gradient" section with the stops editor of the layer's gradient and a
// collapsible "Gradient Options" section with its style, angle, scale, reverse, dither and
// alignment. Every control sends one "gradient.fill.set" with "layer" when the user commits
// a value; the rows of each layer of each document keep their own in-progress values.
// Main thread only, inside the drawing pass.
#pragma once

#include <array>
#include <string_view>

#include "doc/effects/gradient_style.hpp"

namespace brevanto {
struct Layer;
struct Fill;
}  // namespace brevanto

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::gradient_ui {

struct StyleRow {
  effects::GradientStyle style;
  std::string_view value, tip;
};
inline constexpr std::array<StyleRow, 5> kStyles{{
    {effects::GradientStyle::Linear, "linear", "Linear Gradient"},
    {effects::GradientStyle::Radial, "radial", "Radial Gradient"},
    {effects::GradientStyle::Angle, "angle", "Angle Gradient"},
    {effects::GradientStyle::Reflected, "reflected", "Reflected Gradient"},
    {effects::GradientStyle::Diamond, "diamond", "Diamond Gradient"},
}};

// The ramp position of a style preview cell (column j, row i of 16).
float style_preview_t(effects::GradientStyle style, int j, int i);

// The section for `layer` in its own scope ("gradient-properties", the document, the layer).
void properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer);

namespace properties_panel {
// The two sections for `layer`.
void layer_controls(BrevantoApp& app, ui::Ui& ui, const Layer& layer);
// The Style row and the Reverse and Dither row of `fill`.
void options(BrevantoApp& app, ui::Ui& ui, const Layer& layer, const Fill& fill);
}  // namespace properties_panel

}  // namespace brevanto::interface::gradient_ui
