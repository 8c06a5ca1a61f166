// The Curves dialog's eyedroppers: Set Black Point, Set Neutral Gray Point and Set White
// Point. One is armed with its button in the dialog; a press on the canvas then samples
// the composite of all layers there ("document.sampleColor") and sets the dialog's curves
// to what the engine's curves_eyedropper makes of the colour. Every sample starts again
// from the same base parameters, so a second press replaces the first correction.
//
// The armed state lives in the top dialog record only:
//   "__curvePicker"      "black", "gray" or "white" (any other value: none armed)
//   "__curvePickerBase"  the Curves parameters the next sample starts from: written when an
//                        eyedropper is chosen and after every edit in the editor while one is
//                        armed; a sample rewrites it unchanged
//
// They work in RGB and Grayscale documents; the Neutral Gray one not in Grayscale.
//
// Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/json.hpp"

namespace brevanto {
enum class ColorMode : std::uint8_t;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::adjust_dialog {

// The eyedroppers in button order: the point index curves_eyedropper takes (0 black,
// 1 grey, 2 white), the record's name, the tooltip and the grey level of the button's dot.
struct CurvePicker {
  int index = 0;
  std::string_view name;
  std::string_view tooltip;  // English; translated when drawn
  std::uint8_t dot = 0;
};
std::span<const CurvePicker> curve_pickers();

// Whether the eyedropper `index` works in a document of `mode`.
bool picker_available(ColorMode mode, int index);
// The armed eyedropper's index in a record ("__curvePicker"); none when absent or unknown.
std::optional<int> armed_picker(const json::Object& record);

// The row "Eyedroppers:" and the three buttons (the armed one shown selected, those the mode
// does not allow dimmed), with the note "Unavailable in this color mode" outside RGB and
// Grayscale; the eyedropper clicked in this frame, if any.
std::optional<int> eyedropper_row(ui::Ui& ui, ColorMode mode, std::optional<int> armed);

// The top dialog is a Curves dialog with an eyedropper armed that the active document's
// mode allows: the canvas treats a press as a sample.
bool picker_armed(const BrevantoApp& app);

// Samples the composite at document point (x, y) for the top dialog's armed eyedropper and
// sets the dialog's curves. False when no eyedropper of the top dialog is armed (the caller
// handles the press itself); true otherwise, also when nothing could be sampled (off the
// canvas, transparent, a mode without eyedroppers) or the engine refused (its message goes
// to the status line and the dialog keeps its parameters).
bool sample_at(BrevantoApp& app, double x, double y);

}  // namespace brevanto::interface::adjust_dialog
