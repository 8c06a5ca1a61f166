// The session's foreground and background colours where the tools bar and the dock show
// and edit them: the colour chips under the tool slots (a click picks the colour, two
// small buttons reset and swap them), the Color tab's bodies (the colour field of the Pro
// look, the Hue/Saturation/Brightness sliders of the others) and their numeric readout.
// Every edit runs "tools.setColors" (alpha 1); reset and swap run "tools.defaultColors"
// and "tools.swapColors".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::panels {

using Rgba = std::array<float, 4>;

// Hue (turns, 0..1), saturation and value of a colour (components clamped to 0..1).
std::array<float, 3> hsv_of(float r, float g, float b);
// The colour of a hue (turns), saturation and value (the last two clamped to 0..1).
std::array<float, 3> rgb_of_hsv(float h, float s, float v);
// An opaque 8-bit colour of a hue, saturation and value; the alpha is ignored.
ui::Color32 hsva_color32(float h, float s, float v, float a);
// A stored colour as a chip shows it: truncated bytes, premultiplied by its alpha.
ui::Color32 chip_color32(const Rgba& c);

// The chip block at the area's cursor (two_columns: the tools bar's two-column flag).
void color_chips(BrevantoApp& app, ui::Ui& ui, bool two_columns);
// The height of that block.
float color_chips_height(bool studio, bool pro, bool two_columns);

// The numeric row: "#" and a six-digit hexadecimal field, then R, G and B boxes. True when
// the user changed the colour this frame (then `c` holds it, alpha 1).
bool color_readout(ui::Ui& ui, ui::Id id, Rgba& c);

// The Color tab bodies: the colour field (Pro look; edits either colour) and the slider
// form (the other looks; edits the foreground colour).
void color_field(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
void color_picker(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

// Sets the foreground (or background) colour through "tools.setColors", alpha 1.
void set_color(BrevantoApp& app, bool background, const std::array<float, 3>& rgb);

}  // namespace brevanto::interface::panels
