// The angle dial row: a translated label, a round dial whose needle points in the chosen
// direction (0 to the right, 90 up, counter-clockwise positive), and a degree field.
// Pointing on the dial sets the angle in whole degrees; arrow keys step it by one degree
// while the dial has focus, wrapping at ±180 when the range lies within -180..180.
#pragma once

#include "interface/kit/widgets/value_field.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::widgets::angle_dial {

inline constexpr float dial_size = 42.0f;

// The angle in whole degrees (halves away from zero) of a pointer at `p` on a dial centred
// at `c`, none within 1 point of the centre.
std::optional<float> pointed_angle(ui::Vec2 c, ui::Vec2 p);

// The value after `delta` degree steps.
float stepped_angle(float value, int delta, Range range);

// The row; the union of the dial's and the field's responses, changed when the value
// changed in this frame.
ui::Response angle_dial_row(ui::Ui& ui, std::string_view label, float& value, Range range);

}  // namespace brevanto::interface::widgets::angle_dial
