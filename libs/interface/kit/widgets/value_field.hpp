// Value fields: the numeric entry box of the whole interface. A small framed box holding a
// number and an optional unit suffix; drag horizontally on the number to scrub it, click it
// to type a number or an arithmetic expression (kit/widgets/numeric_expression.hpp), step it
// with the arrow keys while it has focus.
//
// The inner control is the toolkit's drag behaviour over the value and its temporary text
// editor. A plain number takes effect with every keystroke; while an expression ("10+5")
// is typed the value stays put, and the expression applies when editing ends (Enter or
// the field losing focus; Escape drops it). Text that is no number or expression changes
// nothing. Every typed, parsed, dragged or stepped value is checked against the range (and
// the float type) before it is stored, so a field never holds a value outside its range;
// a range with a NaN bound or min > max limits nothing but the float type.
//
// Arrow keys while the field has focus: Up/Down step by the step (1, or 0.01 for a range
// of at most 10), with Shift by ten steps, with Ctrl by a tenth of a step (at least 0.01),
// snapping to the step grid (halves away from zero) and keeping four decimals at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

struct Range {
  float min = 0.0f;
  float max = 0.0f;
};

// What a range's size makes of a field: small ranges (max - min <= 10) step by 0.01, drag
// by 0.01 per point and show two decimals; others step by 1, drag by 0.5 and show one.
struct FieldScale {
  bool small = false;
  double step = 1.0;
  double drag_speed = 0.5;
  std::uint32_t decimals = 1;
};
FieldScale field_scale(Range range);

// A typed or parsed number as the field's value: none when it is not finite; else limited
// to the range (when min <= max) and to the float type.
std::optional<float> field_value(double v, Range range);

// The value after an arrow-key step of `delta` snapped to the grid of `snap`.
float stepped_value(float value, double delta, double snap, Range range);

// The box at the next place of the area, exactly width x height points. Returns the inner
// control's response with the box's rectangle, marked changed when the value changed.
ui::Response value_field_box(ui::Ui& ui, float& value, Range range, std::string_view unit,
                             std::optional<std::uint32_t> decimals, float width, float height,
                             float right_inset);

// The result of popup_value_field.
struct PopupFieldResponse {
  // While a continuous drag (on the box, the chevron or the popup slider) changes the value:
  // the pass number at which that drag began, the same in every frame of the drag, so a
  // caller recognises all its changes as one gesture; none otherwise.
  std::optional<std::uint64_t> gesture;
  bool changed = false;
};

// A 24-point value field with a chevron at its right end: dragging the chevron scrubs the
// whole range over 146 points, clicking it toggles a popup slider 160 points wide under
// the box (above it when it does not fit). `label` names the chevron for accessibility and
// its tooltip, without trailing colons.
PopupFieldResponse popup_value_field(ui::Ui& ui, std::string_view label, float& value, Range range,
                                     std::string_view unit, float width);

// A field's reading of typed text: its number, or none.
using TextParser = std::optional<double> (*)(std::string_view);
// value_field_box reading typed text with `parser` (parse_num above), for fields whose
// numbers have rules of their own (a whole count).
ui::Response value_field_box(ui::Ui& ui, float& value, Range range, std::string_view unit,
                             std::optional<std::uint32_t> decimals, float width, float height,
                             float right_inset, TextParser parser);

// value_field_box with a stable identity: `key` names the field in the area's current id
// scope (a preference path, a record key), so its id stays the same while the layout
// around it moves. A null parser reads typed text with parse_num.
//
// Every value field, keyed or not, takes part in a dialog's Tab order
// (kit/widgets/field_tab.hpp): it registers there while drawn enabled, and a Tab that
// reaches it opens its editor with the whole text selected.
ui::Response value_field_box(ui::Ui& ui, std::string_view key, float& value, Range range, std::string_view unit,
                             std::optional<std::uint32_t> decimals, float width, float height,
                             float right_inset, TextParser parser = nullptr);

// A keyed value_field_box whose changes wait for the end of the edit: while a number is
// typed or the field dragged, the field shows what is being entered (held in the area's
// memory) and this returns none; the new value comes once, when the typing ends (Enter,
// Tab, a click elsewhere) or the drag stops, and only when it differs from `current`.
// For fields whose every change is a costly command (an artboard's size). `box`, when
// given, receives the field's response (its rectangle, focus and drag state).
std::optional<float> value_field_on_commit(ui::Ui& ui, std::string_view key, float current, Range range,
                                           std::string_view unit, std::optional<std::uint32_t> decimals,
                                           float width, float height, ui::Response* box = nullptr);

// The key the shared widgets give the value field of a row named `label`.
std::string field_key(std::string_view label);

// The decimals callers show for a length unit ("in" 3; "cm", "mm", "pica" 2; "pt",
// "percent" 1; anything else 0).
std::uint32_t unit_decimals(std::string_view unit);

// Asks that the next value field drawn takes the keyboard focus (on), or withdraws the
// request (off). A dialog host sets it in the first frame of a dialog and withdraws it
// after the body in every frame.
void focus_first_field(ui::Context& ctx, bool on);

}  // namespace brevanto::interface::widgets
