// Colour swatches: colours drawn the same way everywhere, as a rounded box over a light
// and dark checkerboard so translucent colours show the board through them; the hue ramp
// of hue sliders; the conversion of a screen sample into an 8-bit colour; and the curved
// arrow of the colour chips that swaps foreground and background.
//
// 8-bit colours are premultiplied sRGB bytes as the painter takes them; linear colours are
// floats in linear light.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

inline constexpr ui::Color32 checker_light = ui::Color32::opaque(250, 250, 250);
inline constexpr ui::Color32 checker_dark = ui::Color32::opaque(214, 214, 214);

// The rectangle in the light colour, then every dark cell (column plus row odd, the
// top-left cell light) as a square of `cell` points, clipped to the rectangle.
void checker(ui::Painter& paint, ui::Rect rect, float cell);

// The 2 x 2 checker texture ("transparency-checker-tile": light, dark / dark, light),
// sampled nearest and repeating; made on first use, the same handle for the rest of the run.
std::uint64_t checker_tile(ui::Context& ctx);
// The rectangle with rounded corners filled with the checker texture, 8 x 8 points a cell,
// the pattern starting at the rectangle's top-left corner.
void checker_rounded(ui::Ui& ui, ui::Rect rect, float radius);

// A swatch of the toolkit's interactive size over an 8-point checkerboard: the colour in
// the box shrunk by 1, an outline 1 wide inside the box in `control_border`.
ui::Response color_swatch(ui::Ui& ui, ui::Color32 color);
// The same swatch with a tooltip (shown as given) that is also its accessibility label.
ui::Response color_swatch_button(ui::Ui& ui, ui::Color32 color, std::string_view tooltip);

// How an 8-bit colour editor treats alpha.
enum class AlphaMode : std::uint8_t { Opaque, BlendOnly, BlendOrAdditive };

// A sampled sRGB colour (0..1 floats) as the new value of `current`: additive colours
// (alpha 0 in blend-or-additive mode) stay additive with the sample's bytes; otherwise the
// sample is premultiplied by the kept alpha (255 when opaque).
ui::Color32 sampled_color(std::array<float, 3> srgb, ui::Color32 current, AlphaMode mode);

// sRGB channel to linear light; negative values mirrored.
float srgb_to_linear(float c);

// The 13 stops of a full hue ramp (saturation 0.85, value 1 in linear light), first and
// last the same red.
std::vector<ui::Color32> hue_stops();

// The screen colour picker as the colour buttons use it: a sample taken anywhere on the
// screen on behalf of a key (the button's id), handed over once. The canvas tools provide
// it; without one the buttons offer no screen sampling.
class ScreenPicker {
 public:
  virtual ~ScreenPicker() = default;
  // The finished sample for `key` (sRGB 0..1), once.
  virtual std::optional<std::array<float, 3>> take(ui::Context& ctx, ui::Id key) = 0;
  // Draws the "Pick screen color" button for `key`; a finished sample for it, once.
  virtual std::optional<std::array<float, 3>> button(ui::Ui& ui, ui::Id key) = 0;
};

// The popup of a swatch: a click on the swatch opens it and the next closes it; it sits
// below the swatch (above when it does not fit) with its left edge at the swatch's, or, from
// its second frame, at most 32 points short of the window's right edge, and keeps that place
// while open. True while open: the caller draws the content, then calls end_swatch_popup.
bool begin_swatch_popup(ui::Ui& ui, const ui::Response& swatch);
void end_swatch_popup();

// A press outside an open popup only closes the popup (at the end of that pass); the
// control under the pointer never sees it. This counts such a press on `control` (in the
// window it was drawn in) as the control's click on its release over it, so one click both
// closes the popup and acts: `control` comes back clicked in that pass. A swatch passed
// through here before begin_swatch_popup toggles as a direct click would: a click-through
// on the swatch whose own popup was shown closes it. One slot holds the press for all
// controls.
ui::Response click_through_popup(ui::Ui& ui, const ui::Response& control);

// A swatch that edits a linear RGB colour in its popup (the toolkit's HSV picker and the
// screen picker's button); the hue and saturation last shown are kept while the colour
// passes through grey. Changed when the colour changed this frame.
ui::Response color_edit_button_rgb(ui::Ui& ui, std::array<float, 3>& linear,
                                   ScreenPicker* picker = nullptr);
// The same for an 8-bit premultiplied colour with an alpha mode; screen samples go through
// sampled_color.
ui::Response color_edit_button(ui::Ui& ui, ui::Color32& color, AlphaMode mode,
                               ScreenPicker* picker = nullptr);

// Hue, saturation, value (hue 0..1) of a linear colour, by the hexcone formula.
std::array<float, 3> hsv_from_linear(std::array<float, 3> rgb);

namespace swap_arrow {
// The curved double arrow (a 12 x 13 point glyph) with its top-left corner at `origin`.
void paint(ui::Painter& paint, ui::Color32 color, ui::Vec2 origin);
}  // namespace swap_arrow

}  // namespace brevanto::interface::widgets
