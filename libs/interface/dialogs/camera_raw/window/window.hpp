// The raw development dialog's window: drawn over the whole program window while the dialog
// is open (the toolkit embeds it), with a title bar, the preview area and its toolbar, the
// side column with the tone histogram and the adjustment panels, and the button row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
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

// "37.5%" for a zoom of 0.375: the zoom in percent with one decimal.
std::string zoom_label(float zoom);

}  // namespace brevanto::interface::camera_raw_ui
