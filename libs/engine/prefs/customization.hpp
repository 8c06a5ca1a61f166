// The menu and toolbar customisation members of the preferences.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/prefs/section_decl.hpp"

namespace brevanto::prefs {

// An ordered map of the preferences: entries sorted by the bytes of the key, keys unique.
// Written as a JSON object.
using TextMap = std::map<std::string, std::string, std::less<>>;

// "menus": hidden menu items and the colour labels of menu items, by command id.
struct MenuCustomization {
  std::vector<std::string> hidden;
  TextMap colors;

  BREVANTO_PREFS_RECORD(MenuCustomization)
};

// "toolbar": hidden tools and the order of the tools bar, by tool name.
struct ToolbarCustomization {
  std::vector<std::string> hidden;
  std::vector<std::string> order;

  BREVANTO_PREFS_RECORD(ToolbarCustomization)
};

}  // namespace brevanto::prefs
