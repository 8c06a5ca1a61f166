/*
 * Answers by a linear, exact-match search of the fixed id table.
 */
#include "interface/chrome/workspace_ids.hpp"

#include <algorithm>

namespace brevanto::interface::workspace_ui {

bool handles(std::string_view id) { return std::ranges::find(kOwnIds, id) != kOwnIds.end(); }

}  // namespace brevanto::interface::workspace_ui
