// The Color Picker: one modal Command dialog on the dialog stack that serves every colour
// the interface lets the user choose (the foreground and background colours, a colour a
// command takes, a colour field of another dialog, the interface's own colours). Its whole
// state is its field map:
//
//   "__colorPicker"  the target ("foreground", "background", "command", "field",
//                    "noteColor", "cropShield", "pasteboard", "dialog"; any other text is a
//                    colour name for "tools.setColors"); its presence marks the record
//   "__label"        the window title
//   "color"          the colour being edited, "#rrggbb"
//   "__orig"         the colour the picker opened with (never changed)
//   "__hsv", "__lab", "__cmyk"  the model values last typed or dragged (at most one after
//                    set_rgb); they count only while they give the same 8-bit colour
//   "__mode"         the channel on the field and slider (h s v r g b lab_l lab_a lab_b)
//   "__webOnly"      "Only Web Colors"
//   "__command", "__params"      the command OK runs (open_for_command)
//   "__dialog", "__field"        the dialog field OK sets (open_for_field)
//   "__addSwatch", "__focused", "__layerStyleColor", "__textStyleColor", "__shapeFill"
//
// Colour text is "#" and six lower-case hexadecimal digits; hex() writes it (each channel
// clamped to 0..1, NaN as 0, times 255, halves away from zero) and parse_hex() reads it
// (Unicode White_Space trimmed at both ends, every leading "#" removed, then exactly three
// two-digit hexadecimal groups).
//
// Confirmation (confirm) checks that its target still holds before the one write or command
// it makes, and answers with fixed texts: "invalid picker color", "missing Solid Color
// target", "no document open", "the target document is no longer active", "missing Solid
// Color layer", "the target Solid Color Fill layer no longer exists", "missing color",
// "the Color Picker has no field to set", "the dialog this colour was for is closed", "the
// dialog has no such colour", "not a colour", "not a colour: <text>".
//
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::color_picker_ui {

using Rgb = std::array<float, 3>;

// ---- Colour text and the picker's HSB -------------------------------------------------

std::string hex(Rgb rgb);
std::optional<Rgb> parse_hex(std::string_view text);
// Whether `cp` is one of the 25 code points Unicode lists as White_Space.
bool is_white_space(char32_t cp);

// Hue in degrees (0 <= hue < 360), saturation and brightness 0..1; NaN components are
// ignored by the max and min.
std::array<float, 3> rgb_to_hsb(Rgb rgb);
// Any hue (taken modulo 360); not clamped.
Rgb hsb_to_rgb(float hue, float saturation, float brightness);

// The colour's byte per channel as colour text counts it.
std::uint8_t channel_byte(float c);

// ---- The record and its openings ------------------------------------------------------

json::Object initial_fields(std::string_view target, std::string_view label, Rgb rgb);
bool owns(const json::Object& fields);
std::string title_for(std::string_view name);

std::uint64_t open(BrevantoApp& app, std::string_view which);
std::uint64_t open_for_target(BrevantoApp& app, std::string_view target, std::string_view label, Rgb rgb);
std::uint64_t open_for_command(BrevantoApp& app, std::string_view label, Rgb rgb, std::string_view command,
                               json::Value params);
std::uint64_t open_for_field(BrevantoApp& app, std::string_view label, Rgb rgb, std::uint64_t dialog_id,
                             std::string_view field);

// Another dialog asks for a picker on its field: "__pickColor" = {"title", "field"}.
void request_field(json::Object& fields, std::string_view field, std::string_view title);
// Turns dialog `dialog_id`'s pending "__pickColor" into an open picker (the request is
// consumed whether or not one opens).
void open_requested(BrevantoApp& app, std::uint64_t dialog_id);
// Removes "__addSwatch"; true when it was the boolean true (the host then adds the
// picker's colour to the swatches).
bool take_add_swatch(json::Object& fields);

// A field of a dialog: a plain key, or "/key" and an optional JSON pointer into its value.
const json::Value* resolve_field(const json::Object& fields, std::string_view field);
std::expected<void, std::string> set_field(json::Object& fields, std::string_view field, json::Value value);

// ---- The colour model -----------------------------------------------------------------

struct PickerColor {
  Rgb rgb{};
  std::array<float, 3> hsb{};
  std::array<float, 3> lab{};
  std::array<float, 4> cmyk{};
};

struct ModelValues {
  enum class Kind : std::uint8_t { None, Hsb, Lab, Cmyk };
  Kind kind = Kind::None;
  std::array<float, 4> v{};  // three values for Hsb and Lab, four for Cmyk
  static ModelValues none() { return {}; }
  static ModelValues hsb(float h, float s, float b) { return {Kind::Hsb, {h, s, b, 0.0f}}; }
  static ModelValues lab(float l, float a, float b) { return {Kind::Lab, {l, a, b, 0.0f}}; }
  static ModelValues cmyk(float c, float m, float y, float k) { return {Kind::Cmyk, {c, m, y, k}}; }
};

PickerColor current(const json::Object& fields);
// Stores a new colour; with "Only Web Colors" on the colour is snapped and `exact` becomes
// None for the caller too.
void set_rgb(json::Object& fields, Rgb rgb, ModelValues& exact);
void set_rgb(json::Object& fields, Rgb rgb);
// A canvas sample into the top dialog when it is a picker: `sample` (the composite at the
// pressed point, as the Eyedropper's "All Layers" reads it) is asked only then; a sample
// that yields nothing changes nothing. True when a colour was set.
bool sample_into_top(BrevantoApp& app, const std::function<std::optional<Rgb>()>& sample);

// ---- The body's colour helpers --------------------------------------------------------

Rgb field_color(std::string_view channel, float z, float x, float y);
Rgb slider_color(std::string_view channel, const std::array<float, 3>& hsb, Rgb rgb,
                 const std::array<float, 3>& lab, float t);
std::array<float, 3> locate(std::string_view channel, const std::array<float, 3>& hsb, Rgb rgb,
                            const std::array<float, 3>& lab);
// The CIE76 distance between the colour and its clamped round trip through CMYK.
float gamut_distance(Rgb rgb);
// Whether a distance shows the gamut warning: above 3, not equal.
bool beyond_gamut(float distance);
std::optional<Rgb> out_of_gamut(Rgb rgb);
std::optional<Rgb> not_web_safe(Rgb rgb);

// ---- Confirmation ---------------------------------------------------------------------

CommandResult confirm(BrevantoApp& app, const json::Object& fields);

}  // namespace brevanto::interface::color_picker_ui
