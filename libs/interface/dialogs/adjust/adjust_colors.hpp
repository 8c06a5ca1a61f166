// The colour adjustment editors: Black & White, Photo Filter, Channel Mixer, Color Balance
// and Gradient Map, arms of adjust_editors::editor with its contract (drawn once per frame on
// the kind's parameter object, every edit written into it in the same frame, an Edit
// returned). Also the pieces they share: the colour value form of the parameters (rgb_of,
// hex_of), the colour button, the slider row with a colour track (gradient_slider), and
// the Gradient Map's stop list (read_stops, write_stops, sample_stops).
//
// Colours in parameters are "#rrggbb" texts (lower case; each channel clamped to 0..1, times
// 255, rounded with halves away from zero); rgb_of also reads upper-case digits, extra
// leading "#", trailing digits (an alpha pair) and arrays of numbers.
//
// Interface state that is not a parameter (the Photo Filter's Filter/Color mode, the Channel
// Mixer's output channel, the Color Balance tone) lives in the toolkit's temporary memory
// under ids derived from EditorCx::id; choosing it never writes the parameters.
//
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/dialogs/adjust/adjust_editors.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::adjust_editors {

using Rgb = std::array<float, 3>;

// The colour under `key`: a text of six hexadecimal digits after any leading "#" (more
// characters ignored), or an array whose first three numbers are taken as they are (a
// missing or non-number element takes the fallback's); anything else gives the fallback.
Rgb rgb_of(const json::Value& params, std::string_view key, const Rgb& fallback);
// A channel clamped to 0..1, times 255, rounded with halves away from zero (not finite: 0).
std::uint8_t colour_byte(float channel);
// "#rrggbb" in lower case of the colour's bytes.
std::string hex_of(const Rgb& c);

// The colour button: an opaque swatch whose popup holds the toolkit's colour picker and,
// with a screen picker, its "Pick screen color" button. Every change is final: changed and
// committed together. After an edit the colour holds whole bytes divided by 255.
Edit color_button(ui::Ui& ui, Rgb& color, widgets::ScreenPicker* picker);

// A slider row in percent over [min, max] without double-click reset or wheel stepping;
// with `tracks` its track runs from opaque black to `track`. Changed when the row changed;
// committed on the release of a drag or a change without one.
Edit gradient_slider(ui::Ui& ui, std::string_view caption, float& value, float min, float max, ui::Color32 track,
                     bool tracks);

// The Photo Filter presets in menu order.
struct PhotoPreset {
  std::string_view key;
  std::string_view caption;
  std::array<std::uint8_t, 3> rgb;
};
std::span<const PhotoPreset> photo_presets();

Edit black_white(ui::Ui& ui, json::Value& params, const EditorCx& cx);
Edit photo_filter(ui::Ui& ui, json::Value& params, const EditorCx& cx);
Edit channel_mixer(ui::Ui& ui, json::Value& params, const EditorCx& cx);
Edit color_balance(ui::Ui& ui, json::Value& params, const EditorCx& cx);

// The ids under which the editors keep their choices, from the editor's id.
ui::Id photo_filter_mode_id(ui::Id editor);
ui::Id channel_mixer_output_id(ui::Id editor);
ui::Id color_balance_tone_id(ui::Id editor);

// Color Balance's Reset: the three tone triples become [0, 0, 0] (every other key kept) and
// the editor drawn with `editor` shows Midtones next.
void reset_color_balance(ui::Context& ctx, ui::Id editor, json::Value& params);

// ---- Gradient Map ----------------------------------------------------------------------

struct Stop {
  float position = 0.0f;  // 0..1
  Rgb color{};
  bool operator==(const Stop&) const = default;
};

// The stops under "stops": every element that is an array of at least two elements whose
// first is a number, its position clamped to 0..1 and its colour read as rgb_of does (black
// by default); other elements skipped. Fewer than two: black at 0 and white at 1.
std::vector<Stop> read_stops(const json::Value& params);
// Writes "stops" sorted by position (stably, -0 before +0): [position to 0.001 in single
// precision, "#rrggbb"] each.
void write_stops(json::Value& params, const std::vector<Stop>& stops);
// The colour at `x` of the stops sorted by position: the first stop's up to its position,
// linear between neighbours (the earlier of two at one position at that position), the last
// stop's beyond; grey (x, x, x) for no stops.
Rgb sample_stops(const std::vector<Stop>& stops, float x);

// The most stops "Add Stop" creates.
inline constexpr std::size_t kMaxAddedStops = 64;

Edit gradient_map(ui::Ui& ui, json::Value& params, const EditorCx& cx);

// The kind's editor among the five above (none for others).
std::optional<Edit> colour_editor(ui::Ui& ui, std::string_view kind, json::Value& params, const EditorCx& cx);

}  // namespace brevanto::interface::adjust_editors
