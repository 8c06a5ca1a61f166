// The ids the workspace module treats as interface commands (the menus ask, without
// reaching into the module): the four workspace commands, Modifier Keys, Show Extras
// Options and the custom pixel aspect ratio.
#pragma once

#include <array>
#include <string_view>

namespace brevanto::interface::workspace_ui {

inline constexpr std::array<std::string_view, 7> kOwnIds{
    "window.workspace.select",       "window.workspace.newWorkspace", "window.workspace.deleteWorkspace",
    "window.workspace.lockWorkspace", "window.panel.modifierKeys",     "view.show.showExtrasOptions",
    "view.pixelAspectRatio.custom"};

bool handles(std::string_view id);

}  // namespace brevanto::interface::workspace_ui
