// The panel descriptors: one per panel of the dock, listed by the folder that draws it (its
// `panel_descriptors()`) and joined in one registry (interface/panel_rows.cpp), so that the
// dock's drawing pass finds a tab's panel by its id and never names a panel itself. The ids
// and titles are those of the docking layout's panel list (state/dock_layout.hpp). A panel
// whose module is not built yet has a descriptor without a draw function: its tab says
// "{title} is not available in this build".
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::ui_panels {

using DrawFn = void (*)(BrevantoApp&, ui::Ui&, ui::Rect area);

struct PanelDescriptor {
  std::string_view id;         // the panel's key in the docking layout ("layers", "histogram")
  std::string_view title;      // its English title
  std::string_view icon = {};  // the icon of its group's rail button, for the group's first panel
  DrawFn draw = nullptr;       // draws the body into its area; none while the panel is not built

  constexpr bool built() const { return draw != nullptr; }
};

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

// The registry of every folder's panels (interface/panel_rows.cpp lists the folders).
const PanelRegistry& panel_registry();

}  // namespace brevanto::interface::ui_panels
