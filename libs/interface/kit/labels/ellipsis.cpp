/*
 * Cuts endings in a loop until none is left, so "Save...…" becomes "Save"; a space before them
 * stays.
 */
#include "interface/kit/labels/ellipsis.hpp"

namespace brevanto::interface::labels {

std::string_view without_ellipsis(std::string_view label) {
  for (bool cut = true; cut;) {
    cut = false;
    for (const std::string_view e : {std::string_view("\u2026"), std::string_view("...")})
      if (label.ends_with(e)) label.remove_suffix(e.size()), cut = true;
  }
  return label;
}

}  // namespace brevanto::interface::labels
