// One row of tabs inside a rectangle the caller laid out: fitted to its width with the
// shared tab fitting (tabs that do not fit are reached through the overflow button),
// labels shortened with an ellipsis, painted in the pill or the pro style. A click
// selects, a drag moves a tab within the row or out of it, the context menu closes the tab
// or the whole group. The strip changes nothing but the selected index; everything else
// it saw comes back in StripOut for the caller to act on, in the frame it happened.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/id.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::tab_strip {

struct CloseTab {
  std::size_t tab = 0;
  bool operator==(const CloseTab&) const = default;
};
struct CloseGroup {
  bool operator==(const CloseGroup&) const = default;
};
struct Reorder {
  std::size_t tab = 0;
  std::optional<std::size_t> insert_before;  // none: the end of the row
  bool operator==(const Reorder&) const = default;
};

struct StripOut {
  std::optional<std::size_t> dragging_out;  // dragged with the pointer outside the drag zone
  std::optional<std::size_t> dropped_out;   // released outside the drag zone
  // "Close" chosen on a tab, or "Close Tab Group".
  std::variant<std::monostate, CloseTab, CloseGroup> close_request;
  std::optional<Reorder> reorder;           // released inside the drag zone
  std::vector<std::pair<std::size_t, ui::Rect>> rects;
  std::vector<std::pair<std::size_t, ui::Response>> responses;
  std::optional<ui::Rect> overflow_rect;
  bool selection_changed = false;
  bool double_clicked = false;
};

// The two looks: the pill style's selected tab is a raised pill, the pro style's a flat
// cell in the panel colour (none while the group below is collapsed).
struct Style {
  bool pro = false;
  std::size_t painted_selected = 0;  // the selected index when the strip began
  bool group_collapsed = false;
  float font_size() const { return pro ? 11.5f : 12.5f; }
  float added() const { return pro ? 22.0f : 20.0f; }
  float label_space() const { return pro ? 22.0f / 3.0f : 20.0f / 3.0f; }
  float min_width() const { return pro ? 40.0f : 44.0f; }
  static constexpr float kOverflowWidth = 18.0f;
};

StripOut tabs_in(ui::Ui& ui, ui::Id strip, ui::Rect rect, std::span<const std::string> labels, std::size_t& selected,
                 bool draggable, const Style& style);
StripOut pill_tabs(ui::Ui& ui, ui::Id strip, ui::Rect rect, std::span<const std::string> labels, std::size_t& selected,
                   bool draggable);
StripOut pro_tabs(ui::Ui& ui, ui::Id strip, ui::Rect rect, std::span<const std::string> labels, std::size_t& selected,
                  bool draggable, bool group_collapsed);

// The chevron button at the end of a row that does not fit, with its menu of the hidden
// tabs (indexes without a label are skipped); the tab picked in this frame, else none.
std::optional<std::size_t> overflow_button(ui::Ui& ui, ui::Id id, ui::Rect rect, std::string_view label,
                                           std::span<const std::string> labels, std::span<const std::size_t> hidden);

// The text on one line no wider than `width` (1 point when below 1 or not a number), cut
// between whole characters and ended with "…" when it does not fit; whole when it fits.
std::string elided(std::string_view text, float font_size, float width);

}  // namespace brevanto::interface::tab_strip
