// The eighteen Preferences pages in section order: section id, page command id, label and
// page title. The page commands (prefs_cmds.cpp) and the Edit › Preferences menu rows
// (interface/core/registry/menu_tables.cpp) take their labels from here, so a page reads
// the same in the menu, the palette, the history log and automation's command list.
#pragma once

#include <array>
#include <string_view>

namespace brevanto::prefs {

struct PrefsPage {
  std::string_view section;
  std::string_view id;
  std::string_view label;
  std::string_view title;
};

inline constexpr std::array<PrefsPage, 18> kPages{{
    {"general", "edit.preferences.general", "Settings…", "General"},
    {"interface", "edit.preferences.interface", "Interface…", "Interface"},
    {"workspace", "edit.preferences.workspace", "Workspace…", "Workspace"},
    {"tools", "edit.preferences.tools", "Tools…", "Tools"},
    {"historyLog", "edit.preferences.historyLog", "History Log…", "History Log"},
    {"fileHandling", "edit.preferences.fileHandling", "File Handling…", "File Handling"},
    {"export", "edit.preferences.export", "Export…", "Export"},
    {"performance", "edit.preferences.performance", "Performance…", "Performance"},
    {"scratchDisks", "edit.preferences.scratchDisks", "Scratch Disks…", "Scratch Disks"},
    {"cursors", "edit.preferences.cursors", "Cursors…", "Cursors"},
    {"transparencyAndGamut", "edit.preferences.transparencyAndGamut",
     "Transparency & Gamut…", "Transparency & Gamut"},
    {"unitsAndRulers", "edit.preferences.unitsAndRulers", "Units & Rulers…",
     "Units & Rulers"},
    {"guidesGridAndSlices", "edit.preferences.guidesGridAndSlices",
     "Guides, Grid & Slices…", "Guides, Grid & Slices"},
    {"plugIns", "edit.preferences.plugIns", "Plug-ins…", "Plug-ins"},
    {"type", "edit.preferences.type", "Type…", "Type"},
    {"enhancedControls", "edit.preferences.enhancedControls", "Enhanced Controls…",
     "Enhanced Controls"},
    {"rawDefaults", "edit.preferences.rawDefaults", "Raw Defaults…", "Riveza Voz Defaults"},
    {"integrations", "edit.preferences.integrations", "AI Integrations…", "Integrations"},
}};

// The label of the page command `id`; empty when `id` is no page command.
constexpr std::string_view page_label(std::string_view id) {
  for (const PrefsPage& p : kPages)
    if (p.id == id) return p.label;
  return {};
}

}  // namespace brevanto::prefs
