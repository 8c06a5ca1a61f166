// Buttons, rows and separators: the themed text button in its primary and secondary
// colourings, the dialog button row in platform order, section labels, pill tabs, the two
// separators and the surface other controls paint behind themselves. Every visible text
// passes through the catalogue before it is measured and drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

// A dialog button's role fixes its colouring and its place in the row.
enum class ButtonRole : std::uint8_t { Primary = 0, Alternative = 1, Cancel = 2, Other = 3 };

struct DialogButton {
  std::string_view label;
  float min_width = 0.0f;
  ButtonRole role = ButtonRole::Other;
  bool enabled = true;
};

struct ButtonLayout {
  std::string text;  // translated
  float width = 0.0f;
  float height = 0.0f;
};

// The translated label and the button's size: the text width plus 28, at least
// `min_width` (ignored when not a number); the fixed height when given, else 28 in the
// capsule style and 30 otherwise.
ButtonLayout button_layout(std::string_view label, std::optional<float> fixed_height,
                           float min_width, bool capsule = false);

// The base of every text button: allocates the laid-out size, reports a button to
// accessibility and paints it (see the .cpp for the colouring by state).
ui::Response button_impl_h(ui::Ui& ui, std::string_view label, std::optional<float> fixed_height,
                           ui::Color32 fill, ui::Color32 text, bool primary, float min_width);

ui::Response primary_button(ui::Ui& ui, std::string_view label, float min_width = 0.0f);
ui::Response secondary_button(ui::Ui& ui, std::string_view label, float min_width = 0.0f);

// The place of a role in the row: on the desktop platforms whose menu bar is the system's the
// primary button comes last, elsewhere first.
int button_position(ButtonRole role, bool mac);

// A dialog's row of buttons in platform order (roles in four passes, list order within a
// pass); the role of the button clicked this frame, if any. Disabled buttons are faded and
// never clicked.
std::optional<ButtonRole> dialog_buttons(ui::Ui& ui, std::span<const DialogButton> buttons);

// A plain label in `text_faint`, 11.5 points.
void section_label(ui::Ui& ui, std::string_view text);
// A text at `size` points in `color`, in the semibold interface font when asked (the
// interface font when that is not installed), laid out as one item; not translated. With a
// `wrap_width` above 0 the text breaks into lines at most that wide (at spaces, a word
// longer than the width on a line of its own); without one it breaks at the toolkit's
// pushed text-wrap position, when there is one.
void text_item(ui::Ui& ui, std::string_view text, float size, ui::Color32 color, bool semibold = false,
               float wrap_width = 0.0f);

// One tab of a row of tabs: the text width plus 20 by 24.
ui::Response pill_tab(ui::Ui& ui, std::string_view label, bool selected);
// The width of that tab (the translated label's width plus 20).
float pill_tab_width(std::string_view label);

// A line 1 wide across the available width, in `separator`.
void hairline(ui::Ui& ui);
// A vertical line through a slot 9 wide and `height` high, in `separator`.
void vline(ui::Ui& ui, float height);

// The themed surface behind a control: a rounded rectangle in `fill`; in bevelled themes
// with light and dark edges (exchanged when not raised).
void surface(ui::Ui& ui, ui::Rect rect, ui::Color32 fill, bool raised);

// A switch-style on/off control: a 30 x 17 track with a knob that slides over the
// animation time, the label to its right (only the track reacts). In the capsule style it
// is a checkbox. Flips `value` when clicked and marks the response changed.
ui::Response toggle(ui::Ui& ui, bool& value, std::string_view label);
// A 14 x 14 box with a check mark when on and its label to the right; a click on either
// flips `value`.
ui::Response checkbox(ui::Ui& ui, bool& value, std::string_view label);
// A radio button: a ring, filled when `chosen`, and its label (looked up in the catalogue);
// reported as a checkable item. Clicked when pressed on either.
ui::Response radio_button(ui::Ui& ui, std::string_view label, bool chosen);
// The time a toggle's knob takes to slide, in seconds of the input clock.
inline constexpr double toggle_animation_seconds = 1.0 / 12.0;

// A colour with all four channels multiplied by f, rounded and capped at 255.
ui::Color32 scale_color(ui::Color32 c, float f);

}  // namespace brevanto::interface::widgets
