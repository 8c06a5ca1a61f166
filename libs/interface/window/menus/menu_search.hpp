// The menu search behind the Help menu's "Search menus" box: an exact-substring search over
// the menu item list, ranked by where the query stands in an item's label or path, over the
// English and the translated texts alike.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "interface/kit/labels/menu_item.hpp"

namespace brevanto::interface::menus {

// The rank of `text` for a lower-cased query: 0 when the lower-cased text begins with it,
// 1 when a later word (a run of Unicode letters and digits at least as long as the query)
// begins with it, 2 when the text contains it, 3 when a lower-cased path segment contains
// it; none otherwise.
std::optional<int> search_rank(std::string_view query, std::string_view text, std::span<const std::string> path);

// At most 15 items matching the query (trimmed, lower-cased; an empty one matches
// nothing), best rank first, then in list order, each id once; separators never match.
std::vector<const MenuItem*> search_items(std::span<const MenuItem> items, std::string_view query);

}  // namespace brevanto::interface::menus
