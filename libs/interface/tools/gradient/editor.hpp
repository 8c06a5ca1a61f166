// Three small views around the stop strip: the Gradient Editor window (the selected
// Gradient Fill layer's gradient, or else the current preset, the gradient the Gradient
// tool paints with), the gradient picker swatch of the Gradient tool's options bar, and the
// thumbnail of a Gradient Fill layer in the Layers panel (rendered once per change of the
// fill). None of them changes anything itself: edits are commands. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "doc/model/ids.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
struct Fill;
}

namespace brevanto::ui {
class Context;
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::gradient_ui {

// The window, drawn while the panels' `gradient_editor` flag is set; its close button
// clears the flag.
void editor_window(BrevantoApp& app, ui::Ui& root);
// The 96 x 20 swatch of the current preset; true when it was clicked this frame.
bool preset_swatch(BrevantoApp& app, ui::Ui& ui);
// The swatch's 65 colours at t = k / 64: the resolved stops sampled, unmultiplied RGBA
// bytes.
std::vector<std::array<std::uint8_t, 4>> swatch_colors(BrevantoApp& app);

// A 64 x 64 image of a gradient fill (dither off), premultiplied RGBA bytes, rows top
// down; none when the fill is not a gradient.
std::optional<std::vector<std::uint8_t>> thumbnail_image(const Fill& fill);
// Paints the layer's gradient thumbnail into `rect`; false (painting nothing) when the
// fill is not a gradient. The texture is rendered again only when the fill changed.
bool paint_thumbnail(ui::Context& ctx, ui::Painter& p, LayerId layer, const Fill& fill, ui::Rect rect);

// Adds the Gradient Editor to the floating panel windows.
void install(Seams& seams);

}  // namespace brevanto::interface::gradient_ui
