// The ids the workspace module treats as interface commands (the menus ask, without
// reaching into the module): the four workspace commands, Modifier Keys, Show Extras
// Options and the custom pixel aspect ratio; and the one table of the six built-in
// workspaces, from which the Window › Workspace rows, their command rows, the built-in
// arrangements and the refusal of a built-in name when saving all come.
#pragma once

#include <array>
#include <string_view>

namespace brevanto::interface::workspace_ui {

inline constexpr std::array<std::string_view, 7> kOwnIds{
    "window.workspace.select",       "window.workspace.newWorkspace", "window.workspace.deleteWorkspace",
    "window.workspace.lockWorkspace", "window.panel.modifierKeys",     "view.show.showExtrasOptions",
    "view.pixelAspectRatio.custom"};

bool handles(std::string_view id);

// A built-in workspace: its exact, case-sensitive name, the id of its Window › Workspace
// row, and the dock groups its arrangement shows beside Layers (always shown) with the
// timeline.
struct BuiltInWorkspace {
  std::string_view name;
  std::string_view id;
  bool history, properties, color, navigator, character, timeline;
};

// In menu order; the first is the default workspace.
inline constexpr std::array<BuiltInWorkspace, 6> kBuiltIn{{
    {"Essentials", "window.workspace.essentials", false, true, true, false, false, false},
    {"Photography", "window.workspace.photography", true, true, false, true, false, false},
    {"Painting", "window.workspace.painting", false, false, true, false, false, false},
    {"Pixel Art", "window.workspace.pixelArt", false, false, true, true, false, false},
    {"Graphic and Web", "window.workspace.graphicAndWeb", false, true, false, false, true, false},
    {"Motion", "window.workspace.motion", false, true, false, false, false, true},
}};

// The built-in workspace of an exact name, or of a Window › Workspace row id; null for
// any other text.
const BuiltInWorkspace* built_in_named(std::string_view name);
const BuiltInWorkspace* built_in_row(std::string_view id);

// The Window › Workspace rows of the saved workspaces: this prefix followed by the name.
inline constexpr std::string_view kSavedPrefix = "window.workspace.saved.";

}  // namespace brevanto::interface::workspace_ui
