// The crop frame over the document while a crop is pending: the shield over the area
// outside the frame, the white outline, the composition guides, the eight handles, the
// straighten line and the angle and size readouts of crop drags. Drawn from the crop
// tool's state each frame; keeps no state of its own.
#pragma once

#include <optional>
#include <string>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}  // namespace brevanto::interface

namespace brevanto::interface::canvas {

struct ViewXform;

// An angle in degrees brought into (-180, 180]; a non-finite angle counts as 0.
double normalised_angle(double a);
// The angle with exactly one decimal and a degree sign, never "-0.0°".
std::string angle_text(double a);

// The straighten line, the crop frame and the crop readouts (readouts at `pointer`, when
// known and the preference is on).
void draw_crop_preview(BrevantoApp& app, ui::Ui& ui, ui::Painter& painter, const ViewXform& x,
                       std::optional<ui::Vec2> pointer);

}  // namespace brevanto::interface::canvas
