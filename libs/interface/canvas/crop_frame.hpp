// The crop frame over the document while a crop is pending: the shield over the area
// outside the frame, the white outline, the composition guides, the eight handles, the
// straighten line and the angle and size readouts of crop drags. Drawn from the crop
// tool's state each frame; keeps no state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct CropShield;
enum class CropOverlay : std::uint8_t;
}  // namespace brevanto::interface

namespace brevanto::interface::canvas {

struct ViewXform;

namespace crop_shield {
// The colour over the cropped-away area: the pasteboard colour or the custom one at the
// shield opacity (75 % when not finite; halved during a crop drag when the options adjust
// it automatically), opaque at 100 %; none when the shield is off.
std::optional<ui::Color32> fill(const CropShield& options, ui::Color32 pasteboard, bool dragging);
}  // namespace crop_shield

namespace crop_overlay {
// The composition guides of a w x h frame (screen points) as open polylines in unit frame
// coordinates (0 to 1 across the frame); orientation bit 0 mirrors them left to right,
// bit 1 top to bottom.
std::vector<std::vector<ui::Vec2>> guides(float w, float h, CropOverlay kind, std::uint8_t orientation);
}  // namespace crop_overlay

// An angle in degrees brought into (-180, 180]; a non-finite angle counts as 0.
double normalised_angle(double a);
// The angle with exactly one decimal and a degree sign, never "-0.0°".
std::string angle_text(double a);

// The straighten line, the crop frame and the crop readouts (readouts at `pointer`, when
// known and the preference is on).
void draw_crop_preview(BrevantoApp& app, ui::Ui& ui, ui::Painter& painter, const ViewXform& x,
                       std::optional<ui::Vec2> pointer);

}  // namespace brevanto::interface::canvas
