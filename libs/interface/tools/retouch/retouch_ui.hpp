// The retouching tools' module, options bar and strokes: the controls of the Blur, Sharpen, Smudge,
// Dodge, Burn, Sponge, Healing Brush, Spot Healing, Clone Stamp, Pattern Stamp, History
// Brush and Remove tools (each edits a field of ToolOptions in place), the parameters their
// strokes send (the same builders feed the live stroke and the committed command), and the
// clone source point, aligned offset and pattern phase that link one stroke to the next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {

class BrevantoApp;

namespace canvas {
struct ViewXform;
struct Mods;
}

namespace ui_tools {
struct ToolModule;
}

namespace retouch_ui {

// The module that owns the retouching tools (retouch_tool.cpp): Remove, Spot Healing,
// Healing, Patch, Content-Aware Move, Red Eye, Clone and Pattern Stamp, History Brush, Blur,
// Sharpen, Smudge, Dodge, Burn and Sponge.
const ui_tools::ToolModule& tool_module();

// The tool's controls in the options bar's current line, items `spacing` apart and centred
// on the line at `mid`; true when the tool is a retouching tool and its controls were drawn,
// false (nothing drawn) for any other tool.
bool options_bar(BrevantoApp& app, ui::Ui& ui, float mid, float spacing, Tool tool);

// The tools whose strokes finish here.
bool is_retouch_stroke_tool(Tool tool);

// The command and parameters of a Blur, Sharpen, Smudge, Dodge, Burn or Sponge stroke
// (without points and target); nothing for any other tool.
std::optional<std::pair<std::string_view, json::Value>> dab_params(const BrevantoApp& app, Tool tool);
// The parameters of a Clone Stamp or Healing Brush stroke, which samples from the session's
// active clone source; nothing while that slot has no source.
std::optional<json::Value> clone_params(const BrevantoApp& app);
// The parameters of a Pattern Stamp stroke.
json::Value pattern_params(BrevantoApp& app);
// The command and the full parameters (points and target included) of a stroke with one of
// the retouching tools; nothing for another tool, or a clone stroke without a source.
std::optional<std::pair<std::string_view, json::Value>> stroke_command(BrevantoApp& app, Tool tool,
                                                                       std::span<const std::array<double, 3>> points);

// A finished stroke: runs its command through BrevantoApp::run (one History step), shows
// a failure on the status line and remembers the returned pattern phase. False, doing
// nothing, for a tool that is not a retouching tool and for the Remove Tool, whose strokes
// are not built yet.
bool finish_stroke(BrevantoApp& app, Tool tool, std::span<const std::array<double, 3>> points);
// After a successful Pattern Stamp command: the returned phase kept while Aligned is on. The
// clone tools keep nothing here: the engine pairs the active clone source with the first
// aligned stroke itself.
void remember_result(BrevantoApp& app, Tool tool, const json::Value& result);

// An Option-click with the Clone Stamp or Healing Brush at document point (x, y):
// "cloneSource.set" on the active slot with the point rounded halves away from zero, then the
// status confirmation (or the command's failure).
void set_source(BrevantoApp& app, double x, double y);

// The clone-source crosshair of a Clone Stamp or Healing Brush stroke in progress (the tool
// in effect and the gesture's both one of the two, the gesture with a point): at the point
// the active clone source samples for the gesture's last point; two 14-point lines, a
// 3-point black stroke at alpha 160 under a 1-point white one. Nothing while the active
// clone source is empty.
void draw_source_marker(const BrevantoApp& app, ui::Painter& painter, const canvas::ViewXform& x);
// ---- Patch, Content-Aware Move and Object Selection (patch_finish.cpp) ------------------
// The Patch and Content-Aware Move tools work in two gestures: a lasso makes the
// selection, then a drag that starts inside it moves it and becomes one command.

// Whether a Patch or Content-Aware Move drag from document point `start` with the press's
// modifiers moves the selection: never with Option or Shift held, never without a
// selection; else whether the selection's coverage at the pixel holding `start` is above 0.
bool patch_drags_selection(const BrevantoApp& app, std::array<double, 2> start, const canvas::Mods& press);
// The drag's offset in whole pixels: the difference rounded half away from zero ((0, 0)
// when not finite), held within ±10,000,000 and, with a selection, so that its bounds
// (through the bounds cache) stay on the canvas.
std::array<std::int32_t, 2> patch_offset(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end);
// The second step's hint on the status line: "Now drag the selection onto another area".
void patch_hint(BrevantoApp& app);
// A finished patch drag: "paint.patch" with the offset and the tool's options (Normal:
// "mode"; Content-Aware: "contentAware", "structure", "color", "sampleAllLayers"), the
// failure on the status line; a zero offset only shows the hint. The preview of the drag
// is taken; after a Normal patch at the last previewed offset the canvas caches built
// from it are kept as the committed document's.
void finish_patch(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end);
// A finished Content-Aware Move drag: "paint.contentAwareMove" with the offset, "mode",
// "structure", "color" and "sampleAllLayers"; the failure on the status line; a zero
// offset only shows the hint.
void finish_content_aware_move(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end);
// A finished Object Selection gesture: a rectangle thinner than 2 pixels either way is a
// point pick ("select.quick" at the end point with the live brush size), else
// "select.object" with the rectangle rounded; the mode from the press's modifiers.
void finish_object_selection(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end,
                             const canvas::Mods& press);
// A smart selection command's result: an answer whose "changed" is false shows `nothing`
// (already translated) on the status line, without the error mark; a failure shows nothing.
// A search that started a job shows it when the job ends without a change.
void report_smart_result(BrevantoApp& app, const CommandResult& result, std::string_view nothing);

}  // namespace retouch_ui

}  // namespace brevanto::interface
