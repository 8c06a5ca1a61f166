// The two adjustment kinds edited only in the Properties panel, by editors of their own
// rather than the common editor frame: Selective Color (the colour range chooser, its four
// sliders, Relative/Absolute) and Color Lookup (the look chooser with Load 3D LUT…,
// Trilinear/Tetrahedral, Dither). The adjustment-layer driver of the panel calls them every
// frame the selected adjustment layer is of their kind.
//
// Both show what is being changed live through the canvas's pending adjustment edit
// (canvas::PreviewSources::live_edit, shown by live_adjustment_shown) and send
// "layer.setAdjustment" with "layer" when a change is finished, without a "coalesce" key;
// the command's answer, an error too, is dropped (the editor shows the stored settings again
// once the pending edit is cleared).
//
// - Selective Color sends its complete settings ("method" and all nine ranges) once per
//   finished slider drag (a typed or stepped value at once) and on a click of the method
//   not chosen; choosing a range sends nothing (the choice is remembered per layer under
//   ("selc-range", layer id)).
// - Color Lookup sends {"lut": id} at once for a look picked with the pointer. Stepping
//   through the looks with Up, Down or the wheel shows each look live and sends the last one
//   once 0.75 s (of the input clock) pass without another step; the stepping time is kept
//   under ("color-lookup-cycle", layer id). The interpolation and Dither send partial
//   objects, a look still waiting for its pause joining them. "Load 3D LUT…" asks the file
//   dialog for a .cube, .3dl or .look file and sends it as "fileName" and "data" for the
//   document and layer of the request: "no document" and "a file dialog is already open"
//   at once as error status texts; "cancelled", a read failure, "{name}: LUT must contain
//   UTF-8 text" and "no document" as the dialog's answer.
//
// Interface thread only.
#pragma once

#include <cstddef>
#include <optional>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto {
namespace adjust {
struct Adjustment;
}
}  // namespace brevanto

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {
struct Shown;
}

namespace brevanto::interface::adjust_ui {

// The Selective Color settings as the command's parameter object: "method" and the nine
// ranges' [c, m, y, k]; an empty object for any other kind.
json::Value selective_values(const adjust::Adjustment& adjustment);

// One frame of the Selective Color editor of adjustment layer `layer`.
void selective_color_editor(BrevantoApp& app, ui::Ui& ui, LayerId layer, const adjust::Adjustment& adjustment);

// One frame of the Color Lookup editor; nothing for another kind.
void color_lookup_editor(BrevantoApp& app, ui::Ui& ui, LayerId layer, const adjust::Adjustment& adjustment);

// Asks for a table file for `layer` of the active document and applies it when it comes.
CommandResult browse_color_lookup(BrevantoApp& app, LayerId layer);

// The canvas's live-adjustment slot: the document of `slot` with the pending edit's layer
// showing the pending parameters; nothing without a pending edit for a layer of it.
std::optional<canvas::Shown> live_adjustment_shown(BrevantoApp& app, std::size_t slot);

}  // namespace brevanto::interface::adjust_ui
