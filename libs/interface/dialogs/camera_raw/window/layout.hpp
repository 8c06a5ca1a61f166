// The raw development dialog window's regions for a content rectangle: the title bar (only
// when the dialog is drawn inside the main window), the preview area, the toolbar row, the
// side column with its content region, and the button row with its content region. The
// formulas absorb degenerate sizes: the preview area keeps at least 1 point each way and the
// side column's left edge stays at least 1 point right of the window's left edge.
#pragma once

#include <optional>

#include "ui/geometry.hpp"

namespace brevanto::interface::camera_raw_ui {

inline constexpr float kTitleH = 30.0f, kSideW = 330.0f, kMargin = 16.0f, kBelowPreview = 96.0f;
inline constexpr float kButtonRowH = 48.0f;

struct WindowLayout {
  std::optional<ui::Rect> title;  // none with an own window (the system draws the title)
  ui::Rect preview, toolbar, side, side_content, buttons, buttons_content;
};

WindowLayout window_layout(ui::Rect content, bool own_window);

}  // namespace brevanto::interface::camera_raw_ui
