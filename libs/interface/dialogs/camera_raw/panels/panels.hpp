// The adjustment panels of the raw development dialog: seven collapsible sections whose
// controls edit the dialog's settings in place, one member per control. A change sets
// `changed`; the dialog develops its preview again on the next frame.
#pragma once

#include <optional>

#include "interface/dialogs/camera_raw/panels/panel_rows.hpp"

namespace brevanto::ui {
class Ui;
}
namespace brevanto::interface::camera_raw_ui {

struct CameraRawDialog;

// The positions of the controls drawn this frame, by English label ("Light/Exposure"), for
// the window's layout log.
struct PanelLog {
  std::string text;
  void add(std::string_view what, const ui::Rect& r);
};

// The column's body: the sections in order (Light open at first). `zone` is set while a
// tone row's bar is dragged with Alt held.
void panels(ui::Ui& ui, CameraRawDialog& d, bool& changed, std::optional<ToneZone>& zone, PanelLog* log = nullptr);

}  // namespace brevanto::interface::camera_raw_ui
