/*
 * Resolves panel ids, Window-menu toggles and dock groups against constant tables. The flag table
 * answers by toggle or by group, while a PanelRegistry searches the descriptors it was built from.
 * entry_toggle joins both: it strips the entry prefix, tries the registry first, then the flags'
 * entries.
 */
#include "interface/core/registry/panels.hpp"

#include <algorithm>

#include "base/assert.hpp"
#include "interface/core/state/dock_layout.hpp"
#include "interface/core/ui_state.hpp"

namespace brevanto::interface::ui_panels {

namespace {

using dock::Group;

constexpr PanelFlag kFlags[] = {
    {"window.toggle.layers", &Panels::layers, Group::Layers, &DockTabs::layers},
    {"window.toggle.history", &Panels::history, Group::History, &DockTabs::history},
    {"window.toggle.properties", &Panels::properties, Group::Properties, &DockTabs::properties},
    {"window.toggle.color", &Panels::color, Group::Color, &DockTabs::color},
    {"window.toggle.navigator", &Panels::navigator, Group::Navigator, &DockTabs::navigator},
    {"window.toggle.toolbar", &Panels::toolbar, std::nullopt, nullptr, {"tools"}},
    {"window.toggle.options", &Panels::options_bar, std::nullopt, nullptr, {"options"}},
    {"window.toggle.brushSettings", &Panels::brush_settings, std::nullopt, nullptr, {"brushes", "brushSettings"}},
    {{}, &Panels::character, Group::Character, &DockTabs::character},
    {"window.toggle.dock", &Panels::dock},
};

}  // namespace

std::span<const PanelFlag> panel_flags() { return kFlags; }

const PanelFlag* flag_by_toggle(std::string_view toggle) {
  // Without this, "" would match the Character row, whose toggle is empty.
  if (toggle.empty()) return nullptr;
  const auto at = std::ranges::find(kFlags, toggle, &PanelFlag::toggle);
  return at != std::end(kFlags) ? &*at : nullptr;
}

const PanelFlag& flag_of(Group g) {
  // Rows without a group hold nullopt, which equals no wrapped group.
  const auto at = std::ranges::find(kFlags, std::optional<Group>(g), &PanelFlag::group);
  BREVANTO_ASSERT(at != std::end(kFlags), "every dock group has its panel flag");
  return *at;
}

PanelRegistry::PanelRegistry(std::span<const std::span<const PanelDescriptor>> folders) {
  for (std::span<const PanelDescriptor> folder : folders)
    for (const PanelDescriptor& panel : folder) {
      // Checked before the push, so the first descriptor keeps the id; a later one is stored too,
      // but find never reaches it.
      if (find(panel.id) != nullptr) duplicates_.push_back(panel.id);
      // Keeps the address only, so the descriptors must outlive the registry.
      panels_.push_back(&panel);
    }
}

const PanelDescriptor* PanelRegistry::find(std::string_view id) const {
  const auto at = std::ranges::find(panels_, id, &PanelDescriptor::id);
  return at != panels_.end() ? *at : nullptr;
}

std::optional<std::string_view> entry_toggle(const PanelRegistry& registry, std::string_view entry) {
  if (!entry.starts_with(kEntryPrefix)) return std::nullopt;
  const std::string_view panel = entry.substr(kEntryPrefix.size());
  // Unused entry slots are empty strings: a bare "window.panel." would otherwise match the first
  // row and answer "window.toggle.layers".
  if (panel.empty()) return std::nullopt;
  // A descriptor with an empty toggle falls through to the flags.
  if (const PanelDescriptor* d = registry.find(panel); d != nullptr && !d->toggle.empty()) return d->toggle;
  for (const PanelFlag& flag : kFlags)
    if (std::ranges::find(flag.entries, panel) != flag.entries.end()) return flag.toggle;
  return std::nullopt;
}

}  // namespace brevanto::interface::ui_panels
