// Fitting a row of tabs into a width: which tabs stay visible at which widths, which go to
// an overflow menu, and how wide the overflow button is. Pure arithmetic, shared by every
// tab strip.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace brevanto::ui::tabs {

struct Fit {
  std::vector<std::pair<std::size_t, float>> visible;  // (tab index, width), in index order
  std::vector<std::size_t> hidden;                     // in index order
  float overflow_width = 0.0f;                         // 0 when nothing is hidden
  bool operator==(const Fit&) const = default;
};

// Negative or non-finite inputs count as 0 and values above 1e6 as 1e6. When the natural
// widths fit, every tab keeps its own; a single tab takes the whole width; when the widths
// each capped at `min_width` fit, every tab is squeezed into the width; otherwise the
// overflow button takes min(overflow_width, available), the selected tab (clamped to the
// last index) stays visible and the others are taken in index order while the sum of
// their capped widths still fits the rest, into which the visible tabs are squeezed.
// Squeezing keeps each tab's capped width and shares what is left over in proportion to
// what each tab has above it (or shrinks the capped widths evenly when even they do not
// fit).
Fit fit(std::span<const float> natural, std::size_t selected, float available, float min_width,
        float overflow_width);

}  // namespace brevanto::ui::tabs
