// The run-time menu item list: MENU_TABLE merged with the interface's own commands and the
// registry's commands that carry a menu path, then the plug-in filters, the relabelled
// entries, File › Open Recent, the open documents under Window, the user's shortcuts,
// hidden entries and menu colours. Every menu, the palette and automation show this one
// list; it is built afresh on each call and keeps no state.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/kit/labels/menu_item.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::menus {

// Commands placed directly after an anchor item, taking over its path.
inline constexpr std::pair<std::string_view, std::string_view> INSERT_AFTER[] = {
    {"file.newFromClipboard", "file.new"},
    {"filter.render.relight", "filter.render.lightingEffects"},
    {"view.resetView", "view.flipHorizontal"},
    {"filter.other.colorToAlpha", "filter.other.offset"},
};

// Reads the application (documents, preferences, recent files) and the registry; changes
// nothing.
std::vector<MenuItem> menu_items(const BrevantoApp& app);

// The list as the automation method "ui.menu.list" reports it: an array of item objects.
json::Value menu_list_json(const std::vector<MenuItem>& items);

// The top-level menus of the list in order of first appearance.
std::vector<std::string> top_menus(const std::vector<MenuItem>& items);

}  // namespace brevanto::interface::menus
