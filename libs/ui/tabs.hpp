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
// Squeezing is `squeeze`.
Fit fit(std::span<const float> natural, std::size_t selected, float available, float min_width,
        float overflow_width);

// The widths of the tabs listed in `order` (an index outside `widths` counts as width 0),
// in that order, sharing `available` by capping the widest: under a cap c a tab of width w
// gets min(w, max(c, min(w, min_width))). The cap is the largest width when everything
// fits, else found by 32 bisection steps between `min_width` and it; the tabs are then
// walked in order, each taking at most what is left, so when even the minimum widths do
// not fit the last ones are cut short, down to 0. Inputs are sanitised as for `fit`.
std::vector<std::pair<std::size_t, float>> squeeze(std::span<const float> widths,
                                                   std::span<const std::size_t> order,
                                                   float available, float min_width);

}  // namespace brevanto::ui::tabs
