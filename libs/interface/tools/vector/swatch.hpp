// The paint swatch of the vector tools: a 30 x 22 button that shows a shape's fill or
// stroke paint (a solid colour, a gradient's stops as a horizontal ramp, a pattern as the
// bare checkerboard, or a red slash for no paint) and opens a popup with "No Color" and
// "Solid", a saturation/value picker with hue and alpha bars, and "Pick screen color". The
// swatch runs no command: its answer is for the caller to turn into its own.
//
// The picker works in HSVA over linear-light RGB; the state (the colour it was last
// synchronised with and its HSVA) is kept per swatch in the interface's temporary memory,
// so a hue chosen at zero saturation survives while the document's colour still matches.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "doc/model/fill.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Ui;
class Painter;
struct Rect;
}  // namespace brevanto::ui

namespace brevanto::interface::vector_ui {

using Rgba = std::array<float, 4>;
// Hue 0..1, saturation, value and alpha; hue, saturation and value describe linear light.
using Hsva = std::array<float, 4>;

struct SwatchAnswer {
  enum class Kind { Nothing, NoColor, Color };
  Kind kind = Kind::Nothing;
  Rgba color{};  // straight sRGB 0..1, for Kind::Color
  bool operator==(const SwatchAnswer&) const = default;
};

// Straight sRGB RGBA to the picker's HSVA: components clamped to 0..1 (not finite: 0),
// linearised, then hue, saturation and value of the linear triple.
Hsva picker_color(const Rgba& rgba);
// The picker's HSVA back to straight sRGB RGBA.
Rgba picker_rgba(const Hsva& hsva);

// The colour the swatch shows and "Solid" starts from: the solid paint's sRGB with its
// alpha, else `fallback`.
Rgba current_color(const std::optional<Fill>& paint, const Rgba& fallback);

// The answer of the popup's two buttons: "No Color" pressed while a paint exists answers no
// colour; "Solid" pressed while the paint is not solid answers `current`; pressing the
// button already selected answers nothing.
SwatchAnswer mode_answer(bool no_color_pressed, bool solid_pressed, const std::optional<Fill>& paint,
                         const Rgba& current);

// The picker's edit as an answer: the new colour when a component moved by more than 1e-6.
SwatchAnswer picker_answer(const Hsva& before, const Hsva& after);

// The HSVA the picker starts a pass from: the stored one while the stored colour equals
// `current` component by component, else picker_color(current).
Hsva picker_state(const std::optional<std::pair<Rgba, Hsva>>& stored, const Rgba& current);

// The face of the swatch in `rect` (the full 30 x 22 box): checkerboard, paint, border.
void paint_face(ui::Ui& ui, ui::Rect rect, const std::optional<Fill>& paint, const Rgba& current, bool focused,
                bool hovered);

// Draws the swatch and its popup; at most one choice a pass. With `place` the swatch (under
// its tooltip) and the popup's two buttons are recorded among the options bar's placed controls as "<tooltip> › No Color"
// and "<tooltip> › Solid".
SwatchAnswer swatch(ui::Ui& ui, const std::optional<Fill>& paint, const Rgba& fallback, std::string_view tooltip,
                    bool place = false);

}  // namespace brevanto::interface::vector_ui
