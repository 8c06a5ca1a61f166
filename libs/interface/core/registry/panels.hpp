// The panel descriptors: one per panel of the dock, listed by the folder that draws it (its
// `panel_descriptors()`) and joined in one registry (interface/program/panel_rows.cpp), so that the
// dock's drawing pass finds a tab's panel by its id and never names a panel itself. The ids
// and titles are those of the docking layout's panel list (core/state/dock_layout.hpp). A panel
// whose module is not built yet has a descriptor without a draw function: its tab says
// "{title} is not available in this build".
//
// The panel-flag table sits beside them: each visibility flag of the interface state's
// panels (UiState::panels) with its Window-menu toggle and the dock group it shows. The
// toggle commands, their checked state, the Window-menu entries that answer through a
// toggle and the dock's group visibility all come from it and from the descriptors' toggles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct DockTabs;
struct Panels;
}  // namespace brevanto::interface

namespace brevanto::interface::dock {
enum class Group : std::uint8_t;
}

namespace brevanto::interface::ui_panels {

using DrawFn = void (*)(BrevantoApp&, ui::Ui&, ui::Rect area);

// The prefix of a panel's Window-menu entry: "window.panel." and the panel's id.
inline constexpr std::string_view kEntryPrefix = "window.panel.";

struct PanelDescriptor {
  std::string_view id;         // the panel's key in the docking layout ("layers", "histogram")
  std::string_view title;      // its English title
  std::string_view icon = {};  // the icon of its group's rail button, for the group's first panel
  DrawFn draw = nullptr;       // draws the body into its area; none while the panel is not built
  // The toggle (a PanelFlag's) that the panel's Window-menu entry, "window.panel.<id>", runs
  // and whose checked state it shows; empty when another module answers the entry (the
  // preset panels' Gradients and Patterns, the docking commands for the panels not built).
  std::string_view toggle = {};

  constexpr bool built() const { return draw != nullptr; }
};

// One visibility flag of the interface state's panels.
struct PanelFlag {
  // Its Window-menu toggle ("window.toggle.color"); empty for a flag without one (the
  // Character group, shown by the type tools and stored workspaces only).
  std::string_view toggle;
  bool Panels::*shown = nullptr;  // the member of Panels
  // The dock group the flag shows and that group's selected tab: a group's toggle hides a
  // group shown expanded and reveals it otherwise. None for the bars and windows, whose
  // toggle inverts the flag.
  std::optional<dock::Group> group = std::nullopt;
  std::uint32_t DockTabs::*tab = nullptr;
  // The Window-menu entries ("window.panel.<entry>") of the bars and windows that answer
  // through the toggle (the dock's panels name their toggle in their descriptors).
  std::array<std::string_view, 2> entries = {};
};

// The flags in the order of Panels' members that have one.
std::span<const PanelFlag> panel_flags();
// The flag whose toggle is exactly `toggle`; none for anything else (and for "").
const PanelFlag* flag_by_toggle(std::string_view toggle);
// The flag of a dock group (every group has one).
const PanelFlag& flag_of(dock::Group g);

// A registry over descriptor lists: the folders' (panel_registry), or others (the tests
// build their own).
class PanelRegistry {
 public:
  explicit PanelRegistry(std::span<const std::span<const PanelDescriptor>> folders);
  const PanelDescriptor* find(std::string_view id) const;
  std::span<const PanelDescriptor* const> panels() const { return panels_; }
  // The ids two descriptors claim (empty when the lists are sound).
  std::span<const std::string_view> duplicates() const { return duplicates_; }

 private:
  std::vector<const PanelDescriptor*> panels_;  // in the folders' order
  std::vector<std::string_view> duplicates_;
};

// The registry of every folder's panels (interface/program/panel_rows.cpp lists the folders).
const PanelRegistry& panel_registry();

// A floating panel window, drawn over the document area by the drawing pass on every frame
// (the window looks at its own visibility flag); listed by its folder and joined with the
// other folders' in interface/program/panel_rows.cpp.
using WindowFn = void (*)(BrevantoApp&, ui::Ui& root);
struct WindowDescriptor {
  std::string_view id;     // its Window-menu entry's panel ("brushSettings")
  std::string_view title;  // its English title
  WindowFn draw = nullptr;
};
std::span<const WindowDescriptor> floating_windows();

// The toggle a Window-menu entry answers through: "window.panel.<id>" of a descriptor with
// a toggle, or of a flag's entries; none for every other id.
std::optional<std::string_view> entry_toggle(const PanelRegistry& registry, std::string_view entry);

}  // namespace brevanto::interface::ui_panels
