// How the menus show a few of their rows beyond label and shortcut, one row per id: the
// Quick Export row names the format the preferences choose, the bit-depth rows of Image ›
// Mode carry a tooltip, the Help menu's information rows begin a group of their own, and
// the native menu's Minimize row minimizes the window instead of running a command. The
// menu bar, the item list and the native menu read these rows; none tests the ids.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace brevanto::interface::menus {

enum class MenuDisplay : std::uint8_t {
  // The label "Quick Export as {format}" is translated from "Quick Export as PNG" with the
  // format put in for "PNG".
  FormatInLabel,
  // A tooltip (`text`, English) while the row is hovered.
  Tooltip,
  // A separator goes above the first of these rows in the item list.
  StartsInfoGroup,
  // The native menu minimizes the window itself.
  MinimizesWindow,
};

struct MenuDisplayRow {
  std::string_view id;
  MenuDisplay display;
  std::string_view text = {};
};

inline constexpr std::array<MenuDisplayRow, 7> kMenuDisplayRows{{
    {"file.export.quickExportAsPng", MenuDisplay::FormatInLabel},
    {"image.mode.bits8", MenuDisplay::Tooltip, "Integer"},
    {"image.mode.bits16", MenuDisplay::Tooltip, "Integer"},
    {"image.mode.bits32", MenuDisplay::Tooltip, "Floating point"},
    {"help.about", MenuDisplay::StartsInfoGroup},
    {"help.systemInfo", MenuDisplay::StartsInfoGroup},
    {"window.minimize", MenuDisplay::MinimizesWindow},
}};

// The display row of `id`, or none.
constexpr const MenuDisplayRow* menu_display(std::string_view id) {
  const auto at = std::ranges::find(kMenuDisplayRows, id, &MenuDisplayRow::id);
  return at != kMenuDisplayRows.end() ? &*at : nullptr;
}

// Whether `id` has a display row of that kind.
constexpr bool shows_as(std::string_view id, MenuDisplay display) {
  const MenuDisplayRow* row = menu_display(id);
  return row != nullptr && row->display == display;
}

}  // namespace brevanto::interface::menus
