// The two constant tables every menu, shortcut and palette entry comes from.
//
// MENU_TABLE is the menu structure in menu order: 771 rows of path (top menu first),
// English label, optional default shortcut in portable form and command id; a separator
// row has the label and id "---". One id stands in two places (edit.keyboardShortcuts, in
// Edit and in Window › Workspace). UI_ITEMS are the 73 commands the interface answers
// itself (panels, tools, view, themes, help); an empty path means an item shown in no
// menu but still found by the palette, bound to a shortcut and run by automation.
// menus::menu_items merges the two into the run-time list.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace brevanto::interface::menus {

inline constexpr std::string_view kSeparator = "---";

struct MenuRow {
  std::span<const std::string_view> path;
  std::string_view label;
  std::optional<std::string_view> shortcut;
  std::string_view id;
};

struct UiItemRow {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> path;
  std::optional<std::string_view> shortcut;
};

extern const std::span<const MenuRow> MENU_TABLE;
extern const std::span<const UiItemRow> UI_ITEMS;

}  // namespace brevanto::interface::menus
