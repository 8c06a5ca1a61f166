// The Crop tool's size fields in the options bar: Width, the swap button, Height,
// Resolution and its unit (also shown by the Perspective Crop tool), each text field
// committing its normalised text when it loses the keyboard focus, and the handling of a
// ratio or size choice just stored in `crop_ratio`. The texts are crop_size.hpp's.
#pragma once

#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct ToolOptions;
}  // namespace brevanto::interface

namespace brevanto::interface::crop_size {

// Where a Crop options control lies on the screen, logged at debug level under
// "brevanto_ui::crop" whenever it changes ("<what> at X,Y WxH"): what the end-to-end test
// reads, as the program exports no accessibility tree.
void log_place(ui::Context& ctx, std::string_view what, ui::Rect rect);
// Whether those lines are written at all (the debug level of "brevanto_ui::crop" is on).
bool places_logged();

// (edited text, stored value) -> the value to store when editing ends.
using Normalise = std::string (*)(std::string_view edited, std::string_view previous);

// One 64 x 24 point size field with `hint` as placeholder. While it has the keyboard focus
// the edited text lives in the toolkit's temporary memory under the field's id; in the
// frame it loses the focus `stored` becomes normalise(edited, stored). True when `stored`
// changed.
bool text_field(ui::Ui& ui, std::string_view id, std::string& stored, std::string_view hint, Normalise normalise);

// Width, swap, Height, Resolution and the resolution unit in one row; true when a value
// changed.
bool fields(ToolOptions& o, ui::Ui& ui);

// To be called right after a picked option key was stored in `crop_ratio`: "front" and the
// built-in sizes expand into the size fields; then, with the Crop tool current and no drag
// in progress, the frame is set up, refitted and brought in line with the crop mode.
void chosen(BrevantoApp& app);

}  // namespace brevanto::interface::crop_size
