// The crop shield: the veil the canvas paints outside a pending crop frame. Its settings are
// the CropShield record of the tool options (with the Crop tool's mode switches); this
// module computes the colour (toolkit-free) and, in crop_shield_ui.cpp, draws the options
// popup and handles the keys H and P.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/geometry.hpp"

namespace brevanto::interface {
struct CropShield;
}

namespace brevanto::interface::crop_shield {

// c * a / 255 rounded, in integers: (t + (t >> 8)) >> 8 with t = c * a + 128.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a);

// The colour over the cropped-away area for a canvas colour (8-bit premultiplied):
// outside classic mode with Show Cropped Area off, the canvas colour opaque; none with the
// shield off; otherwise the canvas (or custom) colour at the shield opacity (75 when not
// finite, halved while dragging when Auto Adjust is on), premultiplied; none at alpha 0.
std::optional<ui::Color32> fill(const CropShield& o, ui::Color32 canvas, bool dragging);

}  // namespace brevanto::interface::crop_shield
