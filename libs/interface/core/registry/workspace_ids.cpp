/*
 * Searches the header's constant tables linearly; the pointers returned point into kBuiltIn, so
 * they stay valid and are not the caller's to free.
 */
#include "interface/core/registry/workspace_ids.hpp"

#include <algorithm>

namespace brevanto::interface::workspace_ui {

// False for built-in rows such as "window.workspace.painting", which built_in_row finds instead.
bool handles(std::string_view id) { return std::ranges::find(kOwnIds, id) != kOwnIds.end(); }

const BuiltInWorkspace* built_in_named(std::string_view name) {
  const auto* it = std::ranges::find(kBuiltIn, name, &BuiltInWorkspace::name);
  return it != kBuiltIn.end() ? it : nullptr;
}

// Matches the whole id, so a kSavedPrefix row gives null.
const BuiltInWorkspace* built_in_row(std::string_view id) {
  const auto* it = std::ranges::find(kBuiltIn, id, &BuiltInWorkspace::id);
  return it != kBuiltIn.end() ? it : nullptr;
}

}  // namespace brevanto::interface::workspace_ui
