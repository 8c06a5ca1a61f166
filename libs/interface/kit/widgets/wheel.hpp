// Mouse-wheel stepping: controls that hold one value of a list or a range change it by
// wheel notches while the pointer is over them.
//
// wheel_notches_of turns the frame's wheel events into whole notches, carrying fractions
// (a trackpad's points) over to later frames; wheel_steps moves a list value by those
// notches and keeps the enclosing scroll area still; wheel_rests tells whether the pointer
// is still where it was when the value last stepped, so a list can ignore the item under a
// pointer that did not move. Their state lives in the context's temporary memory under ids
// derived from the control's wheel id with fixed salts, and is never saved.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

// The signed whole number of notches of this frame's wheel events (positive for the wheel
// turned away from the user), notches made with Shift held multiplied by
// `shift_multiplier`. Lines and pages count one notch each; points count one notch per
// line of the context's points-per-line option (40 when that is no positive finite
// number). Fractions are kept for later frames. Disabled: 0, and no state touched.
float wheel_notches_of(ui::Ui& ui, ui::Id wheel_id, bool enabled, float shift_multiplier);

// The positions a list's current position moves through for this frame's notches over the
// control (one option per notch, wheel down towards the end, no wrap-around); empty when
// the current value is not among the options or nothing moved. While the control is
// hovered the wheel does not scroll the enclosing area.
std::vector<std::size_t> wheel_step_positions(ui::Ui& ui, ui::Id wheel_id,
                                              const ui::Response& control,
                                              std::optional<std::size_t> current,
                                              std::size_t option_count);

// wheel_step_positions over typed options: moves `current` and returns the values it was
// moved through, in order.
template <class T>
std::vector<T> wheel_steps(ui::Ui& ui, ui::Id wheel_id, const ui::Response& control, T& current,
                           const std::vector<std::pair<T, std::string>>& options) {
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < options.size() && !at; ++i)
    if (options[i].first == current) at = i;
  std::vector<T> visited;
  for (std::size_t i : wheel_step_positions(ui, wheel_id, control, at, options.size()))
    visited.push_back(options[i].first);
  if (!visited.empty()) current = visited.back();
  return visited;
}

// True in the frame the value stepped (`stepped`) and in every later frame until the
// pointer moves by any amount or leaves the window.
bool wheel_rests(ui::Ui& ui, ui::Id wheel_id, bool stepped);

// Says at debug level under "brevanto_ui::wheel" ("wheel target at X,Y WxH", window
// points) when a control that steps by the wheel starts being hovered: from the next pass
// on, a wheel turn with the pointer left there reaches it. Called each pass the control is
// hovered; a control hovered again after a pass without it is told of again.
void note_wheel_target(ui::Ui& ui, ui::Id wheel_id, const ui::Rect& rect);

}  // namespace brevanto::interface::widgets
