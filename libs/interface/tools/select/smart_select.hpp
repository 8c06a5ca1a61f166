// The smart selection tools' module: it owns the Quick Selection and Object Selection
// tools, draws their rows of the options bar (the Quick Selection's New, Add and Subtract
// buttons, Sample All Layers, Enhance Edge, the hints and the Select Subject button) and
// finishes a Quick Selection stroke into "select.quick".
// The Quick Selection row begins with the brush lead-in of the brush tools' rows (the brush
// chip, which sets the stroke's size).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "base/json.hpp"

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct Mods;
}
namespace ui_tools {
struct ToolModule;
}
}  // namespace brevanto::interface

namespace brevanto::interface::smart_select {

const ui_tools::ToolModule& tool_module();

// The mode of a Quick Selection stroke: "subtract" when Alt was held as it began or the
// row's mode is Subtract; "replace" in New mode while the active document has a selection;
// else "add" (Shift adds as well; with nothing selected New adds to nothing).
std::string_view quick_mode(const BrevantoApp& app, const canvas::Mods& press);
// The parameters of a Quick Selection stroke: "points" as [[x, y], …] without the pressure
// (a non-finite coordinate is null), "size" the live brush size in pixels, "mode" as
// quick_mode says, "enhanceEdge" and "sampleAllLayers" from the tool options. No "target":
// the command changes the selection only.
json::Value quick_params(const BrevantoApp& app, std::span<const std::array<double, 3>> points,
                         const canvas::Mods& press);
// A finished Quick Selection stroke: "select.quick" with quick_params, logged as it runs
// so that a session can be replayed; an answer {"changed": false} shows "Quick Selection
// found nothing there", a failure shows nothing. A stroke in New mode turns the row's mode
// to Add, so that the next strokes grow what it started.
void finish_stroke(BrevantoApp& app, std::span<const std::array<double, 3>> points, const canvas::Mods& press);

}  // namespace brevanto::interface::smart_select
