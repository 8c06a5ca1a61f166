// The Brush Settings window.
//
// The window copies the session's current brush each frame into a snapshot and a working
// copy, lets the selected section's rows edit the copy (brush_sections), shows the stroke
// preview of the copy, and at the end of the frame hands both to paint_tool::commit_brush
// (tools/paint/brush_commit.hpp), the write-back every brush control shares. It never
// edits the session's brush in place: every change is "tools.setBrush" (and the preset
// commands of its footer) through BrevantoApp::run. Its second tab, "Brushes", is the preset
// browser (panels/brush/tab.hpp).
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
