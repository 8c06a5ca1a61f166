// The parts of a row of tabs that every tab strip shares once its tabs are fitted
// (tabs::fit): where each visible tab and the overflow button go, and the overflow
// button's menu of the tabs left out. The looks, the clicks on the tabs and what a drag does
// are each strip's own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/tabs.hpp"

namespace brevanto::ui {
class Ui;
}  // namespace brevanto::ui

namespace brevanto::ui::tabs {

struct Placed {
  std::vector<std::pair<std::size_t, Rect>> tabs;  // (tab index, rectangle), left to right
  std::optional<Rect> overflow;                    // right after the last visible tab
  bool operator==(const Placed&) const = default;
};

// The fitted tabs laid side by side from x0 between `top` and `bottom`, each its fitted
// width; the overflow button directly after the last visible one, as wide as the fit says,
// when the fit hides tabs and gives the button a width.
Placed place(const Fit& fit, float x0, float top, float bottom);

// The body of an overflow button's menu popup `popup` (opened with the toolkit's
// OpenPopup under that name): one entry per hidden tab in the fit's order, labelled with
// its label (an index without one is skipped), each reported to accessibility as a
// button, in a list at most `max_height` points tall. The tab chosen in this frame, else
// none; choosing closes the menu.
std::optional<std::size_t> overflow_menu(Ui& ui, const std::string& popup, std::span<const std::string> labels,
                                         std::span<const std::size_t> hidden, float min_width, float max_height);

}  // namespace brevanto::ui::tabs
