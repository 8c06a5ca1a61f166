// Sliders: the program's own horizontal slider (a themed track with a round handle that
// is clicked, dragged, reset by a double click and stepped with the wheel, optionally
// showing a colour ramp along its track), and the labelled slider row of dialogs and
// panels (label and value field on one line, the slider below).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "interface/kit/widgets/value_field.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

struct SliderOptions {
  // The value a double click restores; none: no reset.
  std::optional<float> reset_to;
  // The change per wheel notch (ten notches with Shift); none: the wheel does nothing.
  std::optional<float> wheel_step;
};

// Geometry shared by drawing and pointer mapping.
inline constexpr float slider_height = 18.0f;
inline constexpr float slider_min_width = 60.0f;
inline constexpr float slider_track_inset = 7.0f;
// Two clicks within this time (input-clock seconds) and the toolkit's click distance are a
// double click.
inline constexpr double slider_double_click_seconds = 0.5;

// The slider over the area's available width (at least 60 points), 18 points high. With
// two or more colour stops (premultiplied) the track shows them as a gradient. The result
// is marked changed whenever the value changed in this frame. A range whose bounds are not
// in order or not finite never moves the value to a number outside [min, max].
ui::Response slider_with(ui::Ui& ui, float& value, std::span<const ui::Color32> stops,
                         const SliderOptions& options, float min, float max);

// The labelled row: the translated label and a 74 x 24 value field on one line, the slider
// on the next, 4 points of space after it. Changed also when the field changed the value.
ui::Response slider_row_with(ui::Ui& ui, std::string_view label, float& value, Range range,
                             std::string_view unit, std::span<const ui::Color32> stops,
                             const SliderOptions& options);

}  // namespace brevanto::interface::widgets
