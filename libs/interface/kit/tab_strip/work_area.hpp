// The part of the main window in which menus, context menus and popups are kept, from the
// window shell's report of the main viewport. Toolkit-free: the report comes in as values.
#pragma once

#include <optional>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::work_area {

// What the window shell reports of the main viewport; each value may be missing.
struct ViewportReport {
  std::optional<ui::Rect> outer;         // the window's outer rectangle, display coordinates
  std::optional<ui::Vec2> monitor_size;  // the size of the monitor it is on
  bool maximized = false;
  bool fullscreen = false;
  std::optional<ui::Rect> monitor_work_area{};  // the monitor's area left to windows, display coordinates
};

// The bottom of the monitor left to the desktop's panels.
inline constexpr float kBottomReserve = 48.0f;
// A narrower or lower candidate than this (or the content, when that is smaller) is not used.
inline constexpr float kMinimumSide = 160.0f;

// The window's content rectangle (window-local) as it is when the window is maximized or
// full screen, or the report lacks a usable monitor size or outer rectangle; otherwise its
// intersection with the monitor-sized cell holding the window's centre, less the cell's
// bottom kBottomReserve points, when that is at least min(kMinimumSide, the content's side)
// in both directions. Where the report holds the monitor's work area as the window system
// gives it, that area is the cell, and no bottom is guessed away: a window that reaches the
// bottom of a monitor without a panel there keeps its whole height for menus.
ui::Rect visible_rect(ui::Rect content, const ViewportReport& report);

// The same for the window of `ctx` as its last input reported it: content is the window's
// inner rectangle from (0, 0).
ui::Rect visible_rect(ui::Context& ctx);

// While alive, the popups the toolkit opens and places itself (dropdown lists, menus and
// their sub-menus) are placed and sized within `visible_rect(ctx)` rather than the whole
// window: the toolkit keeps them within its main viewport, which stands for the work area
// for the scope's span and is given back as it was when the scope ends. Hold one around the
// toolkit call that begins the popup, and nothing else.
class PopupsInWorkArea {
 public:
  explicit PopupsInWorkArea(ui::Context& ctx);
  ~PopupsInWorkArea();
  PopupsInWorkArea(const PopupsInWorkArea&) = delete;
  PopupsInWorkArea& operator=(const PopupsInWorkArea&) = delete;

 private:
  ui::Rect main_, work_;  // the main viewport's rectangle and work rectangle as they were
  bool changed_ = false;
};

}  // namespace brevanto::interface::work_area
