// The modal adjustment dialog: an "image.adjustments.<kind>" command whose kind has an
// editor (adjust_editors::has_editor) opens a Command dialog instead of running at once.
// The dialog keeps no state of its own; everything lives in its record on the dialog stack:
//
//   "__command"  the full command id, run by the host on OK with the visible fields
//   "__label"    the command's registry label (the title)
//   "__adjust"   the kind id: marks the record as an adjustment dialog
//   "__filter"   true: the canvas previews the dialog's command live on a copy of the
//                document (the filter preview road every parameter dialog shares)
//   "__preview"  the Preview checkbox (absent or not a bool reads as on)
//   "__curvePicker", "__curvePickerBase"  Curves: the armed eyedropper and the values its
//                next sample starts from (adjust_eyedroppers.hpp)
//   other keys   the command's parameters, as adjust_params::to_params writes the kind's
//                defaults, then as the editor edits them
//
// OK runs the command once (one undo step) and closes the dialog; Cancel runs nothing; both
// drop the preview. The editor's widget state lives under the id ("adjust-dialog", kind),
// so each kind's dialog keeps its own.
//
// Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "interface/dialogs/adjust/adjust_editors.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::dialogs {
struct Owner;
}

namespace brevanto::interface::adjust_dialog {

inline constexpr std::string_view kCommandPrefix = "image.adjustments.";

// True when `command` is "image.adjustments." followed by a kind with an editor.
bool has_dialog(std::string_view command);

// The record the dialog of `command` opens with (the kind's defaults for the active
// document's colour mode, RGB without one); none when the command has no adjustment dialog,
// is not registered or its defaults cannot be made.
std::optional<json::Object> record_for(const BrevantoApp& app, std::string_view command);

// Pushes the dialog of `command` and answers its number; none (and nothing pushed) as for
// record_for.
std::optional<std::uint64_t> open(BrevantoApp& app, std::string_view command);

// The record is an adjustment dialog's (it holds "__adjust").
bool owns(const json::Object& record);

// Draws the dialog's editor and Preview checkbox for one frame, writing the edits into the
// record.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& record);

// Color Balance's Reset (the host's second button while Option is held): the three tone
// triples become [0, 0, 0], the editor shows Midtones; other keys are kept. Any other
// kind: nothing.
void reset(ui::Context& ctx, json::Object& record);

// What the kind's editor is handed: its widget state under `id`, the current colours, the
// document's single-channel flag, the active layer's histograms for Levels, Curves and
// Threshold, the gradient presets for Gradient Map. The dialog and the Properties panel's
// adjustment-layer controls draw the same editors with it.
adjust_editors::EditorCx editor_cx(BrevantoApp& app, std::string_view kind, const json::Value& params, ui::Id id,
                                   bool in_dialog);

// The dialog host's owner of adjustment dialogs.
dialogs::Owner owner();

}  // namespace brevanto::interface::adjust_dialog
