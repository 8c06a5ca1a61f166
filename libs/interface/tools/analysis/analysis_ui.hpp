// The Ruler, Count, Note and Color Sampler tools on the canvas: each gesture becomes the
// engine's ruler, count, note or colour sampler command through BrevantoApp::run, and the
// overlay draws the ruler with its protractor arm, the numbered count markers, the note
// icons and the colour samplers over the document.
#pragma once

#include <array>
#include <functional>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/command_result.hpp"
#include "ui/geometry.hpp"

namespace brevanto::analysis {
struct Measurement;
}
namespace brevanto {
struct Document;
using analysis::Measurement;
}
namespace brevanto::ui {
class Context;
class Ui;
class Painter;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct CanvasState;
struct ViewXform;
}
namespace ui_tools {
struct ToolModule;
}
namespace panels {
struct BarRow;
}
}  // namespace brevanto::interface

namespace brevanto::interface::analysis_ui {

// The module of the four tools: the pointer handler, the overlay, the options bar and the
// windows (joined with the other folders' in interface/program/tool_rows.cpp).
const ui_tools::ToolModule& tool_module();

// One pointer event; true when the event's tool is one of the four.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);
// The overlay of the active document's view.
void draw_overlay(BrevantoApp& app, ui::Painter& p, const canvas::ViewXform& x);
// Runs "image.analysis.rulerTool" with the whole ruler; the result is not shown.
void set_ruler(BrevantoApp& app, Point start, Point end, std::optional<Point> protractor);
// The hit radius of this frame in document pixels: 7 points at the active view's zoom.
double hit_radius(const BrevantoApp& app);

// ---- The options bar ---------------------------------------------------------------------

// Draws the bar of the Color Sampler, Ruler, Note or Count tool into the row; true for
// those four tools (also with no document open, when nothing is drawn), false otherwise.
bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool);
// The Ruler's seven readings X, Y, W, H, A, L1, L2 of the document's ruler: the lengths in
// scale units while `use_scale` holds and the scale's pixel length is above 0, the angle in
// degrees; none for a missing reading and all none without a ruler.
std::array<std::optional<double>, 7> ruler_readouts(const Measurement& m, bool use_scale);
// A reading with exactly two decimals (12.5 reads 12.50); empty for none.
std::string readout_text(std::optional<double> value);
// The translated caption in the secondary text colour, the value in the primary one, then
// 6 points of space.
void readout(ui::Ui& ui, std::string_view caption, std::optional<double> value);
// {"markerSize", "labelSize"} of the two size fields, rounded half away from zero and sent
// as integers (null when not finite).
json::Value size_params(float marker, float label);
// A failed command's message on the status line as plain text; a success says nothing.
void status_on_err(BrevantoApp& app, const CommandResult& r);

// ---- The windows -------------------------------------------------------------------------

// The Measurement Log window while log_open holds and the Notes window while notes_open
// holds, each followed by the requests its controls made.
void windows(BrevantoApp& app, ui::Ui& root);

// The note the Notes window shows: the selection while it is below `count`, else the
// first note; none without notes.
std::optional<std::size_t> current_note(std::optional<std::size_t> selected, std::size_t count);
// A log cell: a JSON text as it is, nothing for null or a missing key, any other value as
// its compact JSON text.
std::string cell_text(const json::Value* v);
// The first position of a floating panel window W wide, R from the right and T from the
// top of the canvas area: (max(x1 - W - 16 - R, x0 + 8), y0 + T); a window of a known
// height H that would pass the canvas's bottom starts at max(y1 - H, y0 + 8) instead.
ui::Vec2 window_origin(ui::Rect canvas, float width, float right, float top, float height = 0.0f);
// The height of the Measurement Log's rows: `wanted` (their own height, at most 220), less
// when only `room` is left below them, but never below the header and one row.
float rows_height(float wanted, float room);
// A panel window's title bar with its close button; true when the button was clicked.
bool title_row(ui::Ui& ui, std::string_view title);
// A floating panel window of content width `width` under the fixed identity `key`, first
// placed by window_origin, movable unless the workspace is locked; `close` is set when its
// title row's close button was clicked.
// ---- The dialogs -------------------------------------------------------------------------

// Shows the named dialog with the members of `initial` (an object; anything else gives no
// values), replacing any dialog shown; {"dialog": name}.
json::Value open(BrevantoApp& app, std::string_view name, const json::Value& initial);
// The command OK runs for a dialog and its values; none for an unknown dialog name.
std::optional<std::pair<std::string, json::Value>> dialog_command(std::string_view name, const json::Object& values);
// The default length of a new scale marker: the largest 1, 2 or 5 times a power of ten not
// above a fifth of the width in scale units.
double suggested_length(const Document& doc);
// The preview line of the scale dialog for its values (not translated).
std::string scale_preview(const json::Object& values);
// The open dialog's window, then its outcome (OK runs its command).
void draw_dialog(BrevantoApp& app, ui::Ui& root);

void panel_window(BrevantoApp& app, ui::Ui& root, std::string_view key, std::string_view title, float width,
                  float right, float top, bool& close, const std::function<void(ui::Ui&)>& body, float height = 0.0f);

}  // namespace brevanto::interface::analysis_ui
