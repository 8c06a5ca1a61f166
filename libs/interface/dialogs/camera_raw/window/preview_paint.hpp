// What the dialog paints inside its preview area after the preview's pointer and key
// handling: the checkerboard, the proxy image, the image's rectangle and the image point
// under the pointer, the sampler tool's clicks and drags, the clipping overlay and the
// sampler marks with their readout panel.
#pragma once

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
struct Response;
}  // namespace brevanto::ui

namespace brevanto::interface {
struct Tokens;
}

namespace brevanto::interface::camera_raw_ui {

struct CameraRawUi;

// Logs the samplers with their readout lines (the readouts a user reads off the panel).
void log_samplers(const CameraRawUi& st);

// `temporary_tool`: the preview uses the zoom or hand tool for the moment (Cmd, Space or a
// middle-button drag), during which the sampler tool does nothing. `effective_zoom`: the
// view's zoom (1 = one source pixel per display pixel).
void paint_preview(ui::Ui& ui, CameraRawUi& st, ui::Rect area, ui::Rect image, const ui::Response& response,
                   bool temporary_tool, float effective_zoom, const Tokens& tokens);

}  // namespace brevanto::interface::camera_raw_ui
