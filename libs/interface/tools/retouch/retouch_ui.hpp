// The retouching tools' options bar and strokes: the controls of the Blur, Sharpen, Smudge,
// Dodge, Burn, Sponge, Healing Brush, Spot Healing, Clone Stamp, Pattern Stamp, History
// Brush and Remove tools (each edits a field of ToolOptions in place), the parameters their
// strokes send (the same builders feed the live stroke and the committed command), and the
// clone source point, aligned offset and pattern phase that link one stroke to the next.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/command_result.hpp"
#include "interface/state/tool.hpp"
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
}

namespace retouch_ui {

// The tool's controls in the options bar's current line, items `spacing` apart and centred
// on the line at `mid`; true when the tool is a retouching tool and its controls were drawn,
// false (nothing drawn) for any other tool.
bool options_bar(BrevantoApp& app, ui::Ui& ui, float mid, float spacing, Tool tool);

// A choice box of the options bar's row drawn this frame: its English label and place. The
// options bar logs them with its fields (the program exports no accessibility tree).
struct PlacedChoice {
  std::string label;
  ui::Rect rect;
};
// The choice boxes drawn since the last call, which empties the list.
std::vector<PlacedChoice> take_placed_choices(ui::Context& ctx);

// The tools whose strokes finish here.
bool is_retouch_stroke_tool(Tool tool);

// The command and parameters of a Blur, Sharpen, Smudge, Dodge, Burn or Sponge stroke
// (without points and target); nothing for any other tool.
std::optional<std::pair<std::string_view, json::Value>> dab_params(const BrevantoApp& app, Tool tool);
// The parameters of a Clone Stamp or Healing Brush stroke; nothing when no source is
// defined anywhere (no stored slot source, no source point, no usable offset).
std::optional<json::Value> clone_params(const BrevantoApp& app);
// The parameters of a Pattern Stamp stroke.
json::Value pattern_params(BrevantoApp& app);
// The command and the full parameters (points and target included) of a stroke with one of
// the retouching tools; nothing for another tool, or a clone stroke without a source.
std::optional<std::pair<std::string_view, json::Value>> stroke_command(BrevantoApp& app, Tool tool,
                                                                       std::span<const std::array<double, 3>> points);

// A finished stroke: runs its command through BrevantoApp::run (one History step), shows
// a failure on the status line and remembers the returned offset or phase. False, doing
// nothing, for a tool that is not a retouching tool and for the Remove Tool, whose strokes
// are not built yet.
bool finish_stroke(BrevantoApp& app, Tool tool, std::span<const std::array<double, 3>> points);
// After a successful Clone Stamp or Healing Brush command: the returned offset kept while
// Aligned is on; after a Pattern Stamp command the returned phase likewise.
void remember_result(BrevantoApp& app, Tool tool, const json::Value& result);

// An Option-click with the Clone Stamp or Healing Brush at document point (x, y): the source
// point (rounded halves away from zero), "cloneSource.set", and the status confirmation.
void set_source(BrevantoApp& app, double x, double y);

// The clone-source crosshair of a Clone Stamp or Healing Brush stroke in progress (the tool
// in effect and the gesture's both one of the two, the gesture with a point): at the point
// the active clone source samples for the gesture's last point, else that point plus the
// remembered aligned offset, else the source point; two 14-point lines, a 3-point black
// stroke at alpha 160 under a 1-point white one. Nothing without a source.
void draw_source_marker(const BrevantoApp& app, ui::Painter& painter, const canvas::ViewXform& x);

}  // namespace retouch_ui

}  // namespace brevanto::interface
