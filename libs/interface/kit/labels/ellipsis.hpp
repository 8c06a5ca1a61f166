// A command's label as a title or a button shows it: without the ellipsis of its menu row.
#pragma once

#include <string_view>

namespace brevanto::interface::labels {

// `label` without its trailing ellipses ("…" or "..."); one inside the label stays.
std::string_view without_ellipsis(std::string_view label);

}  // namespace brevanto::interface::labels
