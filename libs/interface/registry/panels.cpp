#include "interface/registry/panels.hpp"

#include <algorithm>

namespace brevanto::interface::ui_panels {

// Stores pointers to the descriptors, not copies, so the arrays behind the spans must outlive the
// registry.
PanelRegistry::PanelRegistry(std::span<const std::span<const PanelDescriptor>> folders) {
  for (std::span<const PanelDescriptor> folder : folders)
    for (const PanelDescriptor& panel : folder) {
      // Looked up before the push, or each panel would match itself. An id listed three times is
      // recorded here twice, and find keeps returning the first.
      if (find(panel.id) != nullptr) duplicates_.push_back(panel.id);
      panels_.push_back(&panel);
    }
}

const PanelDescriptor* PanelRegistry::find(std::string_view id) const {
  const auto at = std::ranges::find(panels_, id, &PanelDescriptor::id);
  return at != panels_.end() ? *at : nullptr;
}

}  // namespace brevanto::interface::ui_panels
