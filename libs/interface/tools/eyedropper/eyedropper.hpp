// Colour sampling on the canvas: every sample goes through "document.sampleColor", so
// that automation and the interface read colours alike. The Eyedropper Tool and the Alt
// press of the Brush, Pencil, Gradient and Paint Bucket set the foreground (or background)
// colour through "tools.setColors"; the sampling ring shows the colour under the pointer
// beside the foreground while the button is held.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "interface/display/canvas_state/tool_state.hpp"
#include "ui/geometry.hpp"

struct ImDrawList;

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// The colour at a document point through "document.sampleColor"; none for a non-finite
// point, an error, or a result that is not four numbers with alpha above 0.
std::optional<std::array<float, 3>> sample_color(BrevantoApp& app, std::string_view sample_layers, double x, double y);
void sample_eyedropper(BrevantoApp& app, bool to_background, double x, double y);
// The Alt press of the painting tools that sample a colour; true when it took the event.
bool alt_eyedropper(BrevantoApp& app, const ToolEvent& e, const Mods& m);
// Draws the sampling ring while a button is held on the canvas; false when not drawn.
bool eyedropper_ring(BrevantoApp& app, ui::Context& ctx, ImDrawList& painter, const ViewXform& x, bool pressed,
                     ui::Vec2 pointer);

}  // namespace brevanto::interface::canvas
