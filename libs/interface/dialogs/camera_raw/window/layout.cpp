/*
 * Splits the content rectangle from its edges inwards: the title takes the top when the dialog has
 * no window of its own, the side column the right and the button row the bottom, and the preview
 * and toolbar share the rest.
 */
#include "interface/dialogs/camera_raw/window/layout.hpp"

#include <algorithm>

namespace brevanto::interface::camera_raw_ui {

namespace {
ui::Rect span_rect(float x0, float y0, float x1, float y1) { return ui::Rect{{x0, y0}, {x1, y1}}; }
}  // namespace

WindowLayout window_layout(ui::Rect content, bool own_window) {
  const float x0 = content.min.x, y0 = content.min.y, x1 = content.max.x, y1 = content.max.y;
  WindowLayout l;
  float top = y0;
  if (!own_window) {
    l.title = span_rect(x0, y0, x1, y0 + kTitleH);
    top = y0 + kTitleH;
  }
  const float sl = std::max(x1 - kSideW, x0 + 1.0f);
  l.preview = span_rect(x0 + kMargin, top + kMargin, std::max(sl - kMargin, x0 + kMargin + 1.0f),
                   std::max(y1 - kBelowPreview, top + kMargin + 1.0f));
  // Follows the preview's bottom edge; at ordinary heights it runs from 88 to 52 points above the
  // bottom, 36 points tall.
  l.toolbar = span_rect(x0 + kMargin, l.preview.max.y + 8.0f, sl - kMargin, y1 - 52.0f);
  l.side = span_rect(sl, top, x1, y1 - kButtonRowH);
  l.side_content = span_rect(sl + 14.0f, top + 10.0f, x1 - 14.0f, y1 - 58.0f);
  l.buttons = span_rect(x0, y1 - kButtonRowH, x1, y1);
  l.buttons_content = span_rect(x0 + 16.0f, y1 - 39.0f, x1 - 16.0f, y1 - 9.0f);
  return l;
}

}  // namespace brevanto::interface::camera_raw_ui
