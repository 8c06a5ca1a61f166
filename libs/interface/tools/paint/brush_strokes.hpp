// The strokes of the brush-kind tools (the Brush, Pencil, Mixer Brush, Color Replacement
// and Eraser): the command each stroke runs and the parameters it sends, the same for the
// live stroke and the committed command.
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct Drag;
struct StrokeCommand;
}  // namespace canvas
}  // namespace brevanto::interface

namespace brevanto::interface::paint_tool {

// "paint.pencil" for the Pencil and the Eraser in block or pencil mode, "paint.mixerBrush" and
// "paint.colorReplacement" for those tools, else "paint.stroke".
std::string_view stroke_command(const BrevantoApp& app, Tool t);
json::Value stroke_params(const BrevantoApp& app, Tool t, bool erase, const canvas::Drag& d);
// Both for the drag's tool, as the canvas's live and committed strokes take them (the
// Eraser's strokes erase, and so do the strokes the secondary button paints).
canvas::StrokeCommand brush_stroke(const BrevantoApp& app, const canvas::Drag& d);

}  // namespace brevanto::interface::paint_tool
