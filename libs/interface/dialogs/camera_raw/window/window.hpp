// The raw development dialog's window: drawn over the whole program window while the dialog
// is open (the toolkit embeds it), with a title bar, the preview area and its toolbar, the
// side column with the tone histogram and the adjustment panels, and the button row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
struct Response;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::camera_raw_ui {

struct CameraRawDialog;
struct CameraRawUi;

// One frame of the window's content over `content`: "ok" or "cancel" when chosen. The
// dialog's widgets are logged (debug level) when their layout changes, by English name.
std::optional<std::string_view> window_content(ui::Ui& ui, CameraRawUi& state, ui::Rect content, bool own_window);

// The drawing pass's entry: the pending raw opening, then the window, its keys (Y toggles
// Before once per frame, Escape cancels over OK) and the chosen action.
void show(BrevantoApp& app, ui::Ui& root);

// What the pointer shows over the preview: an open hand (the Hand tool), a closed hand
// (while panning), a magnifier to zoom in or, with Alt, out (the Zoom tool), a crosshair
// (the colour sampler); nothing while it is elsewhere.
enum class PreviewCursor : std::uint8_t { None, OpenHand, ClosedHand, ZoomIn, ZoomOut, Crosshair };

// One frame of the preview's navigation: the image rectangle to paint, the zoom rectangle
// being dragged (to outline), and the pointer's look.
struct PreviewFrame {
  ui::Rect image;
  std::optional<ui::Rect> marquee;
  PreviewCursor cursor = PreviewCursor::None;
};

// The preview area's pointer and keys for one frame: the wheel (Alt zooms at the pointer,
// any other scroll pans; a scroll over the preview moves no scroll area around it), the
// Hand tool's pan (Space or the middle button too) and double-click, the Zoom tool's clicks,
// its drag (right zooms in, left out, about where the drag began) and, with Cmd/Ctrl, its
// zoom rectangle, the context menu and the zoom keys. `r` is the preview's response and
// `temporary` whether a tool is only held.
PreviewFrame preview_interact(ui::Ui& ui, CameraRawUi& st, ui::Rect area, ui::Vec2 source, ui::Response& r,
                              bool& temporary);

// The zoom rectangle of a drag from `start` to `pointer`, kept inside `area`.
ui::Rect zoom_marquee(ui::Vec2 start, ui::Vec2 pointer, ui::Rect area);

// "37.5%" for a zoom of 0.375: the zoom in percent with one decimal.
std::string zoom_label(float zoom);

}  // namespace brevanto::interface::camera_raw_ui
