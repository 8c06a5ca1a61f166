// The status bar along the bottom of the main window: in the Pro themes the zoom field, a
// readout about the active document chosen from a menu of eight and the status message; in
// the other themes the compact row (zoom, mode and depth, size, layer count, the message
// and a Fit button). Both end with the running jobs' progress.
#pragma once

#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}
namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::panels {

// Draws the strip; the height it took (24 points in the Pro themes, 30 otherwise).
float status_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free);
// The readout text of the Pro bar for the active document and `key` (the dimensions for a
// key outside the table).
std::string readout_text(const BrevantoApp& app, std::string_view key);
void install_status_bar(Seams& seams);

}  // namespace brevanto::interface::panels
