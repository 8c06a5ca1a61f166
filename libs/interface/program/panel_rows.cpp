// The join of the panel descriptors: every folder that draws panels lists its own
// (panel_descriptors() in its header) and this file, which sits above them all, puts the
// lists into the one registry the dock draws from (core/registry/panels.hpp). A folder that lands
// with a panel of its own adds its list here.
#include <array>

#include "interface/panels/actions/actions.hpp"
#include "interface/panels/brush/panel.hpp"
#include "interface/panels/comps/comps_ui.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/panels/presets/patterns/patterns_panel.hpp"
#include "interface/core/registry/panels.hpp"
#include "interface/panels/histogram/histogram_panel.hpp"
#include "interface/panels/type/host.hpp"

namespace brevanto::interface::ui_panels {

const PanelRegistry& panel_registry() {
  static const std::array<std::span<const PanelDescriptor>, 6> kFolders{
      panels::panel_descriptors(),
      comps_ui::panel_descriptors(),
      preset_panels::panel_descriptors(),
      tone::panel_descriptors(),
      type_panels::panel_descriptors(),
      actions::panel_descriptors(),
  };
  static const PanelRegistry registry(kFolders);
  return registry;
}

std::span<const WindowDescriptor> floating_windows() {
  static constexpr WindowDescriptor kWindows[] = {
      {"brushSettings", "Brush Settings", brush_panel::window},
  };
  return kWindows;
}

}  // namespace brevanto::interface::ui_panels
