// The Brush Settings window and the one brush write-back of every brush panel.
//
// The window copies the session's current brush each frame into a snapshot and a working
// copy, lets the selected section's rows edit the copy (brush_sections), shows the stroke
// preview of the copy, and at the end of the frame hands both to commit_gesture. It never
// edits the session's brush in place: every change is "tools.setBrush" (and the preset
// commands of its footer) through BrevantoApp::run. Its second tab, "Brushes", is the preset
// browser (panels/brush/tab.hpp).
//
// commit_gesture: a gesture counter (n, frame of the last advance) lives in the GUI context's
// memory and is shared by every caller (this window, the options bar, the Brushes tab and
// the canvas brush picker). A frame whose pointer events hold a button press advances n,
// once per frame; a changed brush is sent as {"brush": only what changed, "coalesce":
// "brush-ui:<n>"}, so that a slider drag over many frames is one history step; after a send
// with no pointer button held (a click completed on release, typing, the wheel) n moves on,
// so the next change is a step of its own. A failed command's error goes to the status line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paint/brush/preset.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::brush_panel {

// Draws the window for one frame while the interface state's brush_settings flag is set.
void window(BrevantoApp& app, ui::Ui& root);

// Sends the difference of the two brushes as described above.
void commit_gesture(BrevantoApp& app, ui::Context& ctx, const brush::BrushSettings& snapshot,
                    const brush::BrushSettings& working);

// "Brush " and the first n = 1, 2, ... whose name no preset has (compared byte for byte).
std::string new_preset_name(const std::vector<brush::BrushPreset>& presets);

// The presets by group, groups in order of first appearance, the empty group shown as
// "My Brushes"; each with its presets' indices in list order.
std::vector<std::pair<std::string, std::vector<std::size_t>>> grouped_presets(
    const std::vector<brush::BrushPreset>& presets);

// The Reset button's brush: the defaults with the working brush's colour, background,
// smoothing and locks.
brush::BrushSettings reset_brush(const brush::BrushSettings& working);

// The section row's enable switch and lock of section i (none for those without).
bool* section_switch(brush::BrushSettings& b, std::size_t i);
bool* section_lock(brush::BrushSettings& b, std::size_t i);

}  // namespace brevanto::interface::brush_panel
