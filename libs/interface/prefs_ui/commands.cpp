/*
 * Sends a set of commands whose ids begin with "edit." to one shared handler. command_rows hands
 * out a constant table that pairs each id with prefs_dialog, which forwards the id and its
 * parameters to invoke unchanged.
 */
#include "interface/prefs_ui/commands.hpp"

#include <array>

#include "interface/prefs_ui/family.hpp"

namespace brevanto::interface::prefs_ui {

namespace {

// Chosen without parameters, each opens its dialog; with parameters the command runs.
ui_commands::Answer prefs_dialog(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return invoke(app, id, params);
}

// The first row matches by prefix, so it alone serves ids such as "edit.preferences." plus a page
// name. The size is written out: a sixteenth row does not compile until 15 is raised.
constexpr std::array<ui_commands::CommandRow, 15> kRows{{
    {"edit.preferences.", prefs_dialog, nullptr, nullptr, ui_commands::Match::Prefix},
    {"edit.keyboardShortcuts", prefs_dialog},
    {"edit.menus", prefs_dialog},
    {"edit.toolbar", prefs_dialog},
    {"edit.presets.presetManager", prefs_dialog},
    {"edit.presets.exportImportPresets", prefs_dialog},
    {"edit.colorSettings", prefs_dialog},
    {"edit.contentAwareFill", prefs_dialog},
    {"edit.contentAwareScale", prefs_dialog},
    {"edit.fade", prefs_dialog},
    {"edit.autoAlignLayers", prefs_dialog},
    {"edit.autoBlendLayers", prefs_dialog},
    {"edit.defineBrushPreset", prefs_dialog},
    {"edit.defineCustomShape", prefs_dialog},
    {"edit.findAndReplaceText", prefs_dialog},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::prefs_ui
