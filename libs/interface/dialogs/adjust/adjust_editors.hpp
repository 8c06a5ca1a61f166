// The editors of the adjustment kinds, drawn on the JSON parameter object of the kind's
// "image.adjustments.<kind>" command: editor() picks the kind's editor, which writes every
// edit into the object in place and reports what happened in an Edit. The editors read only
// the keys they show (numbers with defaults, never validated: the engine validates on
// dispatch) and leave every other key as it is; a parameter value that is not an object
// becomes an empty object first.
//
// Built so far: Brightness/Contrast (with "Use Legacy", which widens the contrast range),
// Exposure, Vibrance, Posterize, Threshold (its box with the level marker, over the
// composite histogram when the caller has one) and Levels (one channel at a time: the
// channel row with Auto, the histogram box, the input strip with black, grey and white
// handles and fields, the output gradient, strip and fields), Curves (one channel's curve
// over its histogram, its points added, dragged and removed, Input and Output fields for
// the selected point) and Hue/Saturation (its range row, sliders, Colorize and range bar).
// has_editor() answers for exactly these.
//
// Slider rows store values rounded to 0.01 when their range spans at most 10, else to
// whole numbers (halves away from zero); a stored value outside the range is shown clamped
// and is not written back until the row is used. Non-finite results are written as null.
//
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Ui;
class Painter;
}

namespace brevanto::interface::widgets {
class ScreenPicker;
}

namespace brevanto::interface::point_curve {
struct Point;
}

namespace brevanto::interface::adjust_editors {

// What one editor call did this frame: a parameter was written (`changed`), the user
// finished a change (`committed`: a drag released, or a value typed, stepped or clicked).
struct Edit {
  bool changed = false;
  bool committed = false;
  bool operator==(const Edit&) const = default;
  Edit& operator|=(const Edit& o) {
    changed = changed || o.changed;
    committed = committed || o.committed;
    return *this;
  }
};

// One 256-bin histogram per channel of the channel table in use, composite first.
using Histograms = std::vector<std::array<std::uint32_t, 256>>;

// The gradient preset groups (gradient_presets.hpp).
struct GradientPresetGroup;
using GradientPresetGroups = std::vector<GradientPresetGroup>;

// What the caller hands the editor.
struct EditorCx {
  // Every piece of widget state an editor keeps between frames lives under ids derived
  // from this one.
  ui::Id id;
  std::shared_ptr<const Histograms> histograms;  // none: the caller has none
  std::array<float, 3> foreground{0.0f, 0.0f, 0.0f};
  std::array<float, 3> background{1.0f, 1.0f, 1.0f};
  bool single_channel = false;  // Bitmap, Grayscale or Duotone
  bool in_dialog = true;        // the modal dialog (not an adjustment layer's panel)
  bool gradient_tracks = false;
  // Gradient Map only: the preset groups its Preset row lists; none: an empty list.
  std::shared_ptr<const GradientPresetGroups> gradient_presets;
  // The screen colour picker the colour buttons sample with; none: no screen sampling.
  widgets::ScreenPicker* screen_picker = nullptr;
};

// One row of a slider list.
struct SliderSpec {
  std::string key;
  std::string label;  // English; translated when drawn
  float min = 0.0f, max = 0.0f;
  float default_value = 0.0f;
  std::string unit;   // "%" or empty
};

// One row of a channel table: the parameter key (empty: the composite, whose values live at
// the top level) and the label.
struct ChannelRow {
  std::string_view key;
  std::string_view label;
};
std::span<const ChannelRow> rgb_channels();
std::span<const ChannelRow> gray_channels();
std::span<const ChannelRow> cmyk_channels();
std::span<const ChannelRow> lab_channels();
// The table for the parameters: CMYK with a "cyan" or "black" key, else Lab with an "a" key,
// else Gray for a single-channel document, else RGB.
std::span<const ChannelRow> channel_table(const json::Value& params, bool single_channel);

// The caption and a 110-point drop-down of the table's labels on one row, bound to the row
// index kept under `id` (0 when missing or past the table's end); answers the index.
std::size_t channel_picker(ui::Ui& ui, ui::Id id, std::span<const ChannelRow> table, std::string_view caption);

// One mesh over `rect`: `a` along the left edge and `b` along the right, or with `vertical`
// `a` along the bottom and `b` along the top.
void gradient_bar(ui::Painter& paint, ui::Rect rect, ui::Color32 a, ui::Color32 b, bool vertical);

// A 256-bin histogram as one filled shape over `rect`: bin i at x = left + (i + 0.5) / 256 of
// the width, min(count / D, 1) of the height from the bottom, D = max(the 251st smallest
// count, 1) * 1.1 (so that a few tall bins do not flatten the rest), the last quad running
// down to the bottom-right corner.
void draw_histogram(ui::Painter& paint, ui::Rect rect, const std::array<std::uint32_t, 256>& bins, ui::Color32 color);

// Levels: input black, gamma, input white, output black, output white.
struct LevelsValues {
  double in_black = 0.0, gamma = 1.0, in_white = 255.0, out_black = 0.0, out_white = 255.0;
  bool operator==(const LevelsValues&) const = default;
};
// Auto levels on a histogram: the black and white points that clip 0.1 % of the pixels at
// each end (at least 2 apart; 253 and 255 for an empty histogram), gamma 1, the output kept.
LevelsValues auto_levels(const std::array<std::uint32_t, 256>& histogram, LevelsValues v);
// The Levels handles on a strip.
enum class LevelsHandle : std::uint8_t { None, Black, Grey, White };
// The handle a press at value `t` picks (grey and white only when strictly nearer).
LevelsHandle pick_input_handle(const LevelsValues& v, double t);
// The values after the picked input handle moved to `t` (0..255).
LevelsValues drag_input(LevelsValues v, LevelsHandle h, double t);
// Where the grey handle sits: inBlack + (inWhite - inBlack) * 2^-gamma.
double grey_position(const LevelsValues& v);

// The Levels editor (kind "levels").
Edit levels(ui::Ui& ui, json::Value& params, const EditorCx& cx);

// The colour of a channel's key in the tonal editors' strips and histograms: white for the
// composite (the empty key), "black", "lightness" and any unknown key.
ui::Color32 channel_color(std::string_view key);

// The curve under `key` ("points" for the composite): each element that is an array whose
// first two elements are numbers gives a point, others are skipped; neither sorted nor
// clamped. Fewer than two points (or a missing or non-array value) read as the identity
// [[0, 0], [255, 255]].
std::vector<point_curve::Point> read_curve(const json::Value& params, std::string_view key);
// The Curves editor (kind "curves"): the channel row, the plot with the channel's histogram
// and curve (drawn from the engine's curve table), the point editor, the Input and Output
// fields of the selected point and the hint. The edited channel's points are written back
// in whole levels; a Lab object loses its "points" key on an edit.
Edit curves(ui::Ui& ui, json::Value& params, const EditorCx& cx);

// The Hue/Saturation editor (kind "hueSaturation"): the range row (disabled and on Master
// while Colorize is on), the chosen range's Hue, Saturation and Lightness, Colorize, and
// the range bar with the chosen hue range's limits.
Edit hue_saturation(ui::Ui& ui, json::Value& params, ui::Id id, bool gradient_tracks);
// A hue range's four limits (outer start, inner start, inner end, outer end) made
// non-decreasing within less than a turn, then shifted so that the inner middle lies in
// -30..330; -45, -15, 15, 45 when one is not finite.
std::array<double, 4> normalise_hue_range(const std::array<float, 4>& stored);
// The limits after limit `limit` (0..3) was dragged to hue `h` (0..360), each kept between
// its neighbours (the outer start within half a turn below the inner start, the outer end
// within a0 + 359).
std::array<double, 4> drag_hue_limit(std::array<double, 4> limits, int limit, double h);
// A hue at full saturation and value, taken as linear light and encoded to 8-bit sRGB.
ui::Color32 hue_color(double hue);

// True for the kinds with an editor (listed above, and the five colour kinds of
// adjust_colors.hpp).
bool has_editor(std::string_view kind);

// Draws the kind's editor at the current place of `ui` on `params` and reports the edit;
// a kind without an editor draws nothing and reports nothing.
Edit editor(ui::Ui& ui, std::string_view kind, json::Value& params, const EditorCx& cx);

// One slider row per entry of `rows`, top to bottom, their edits combined.
Edit sliders(ui::Ui& ui, json::Value& params, std::span<const SliderSpec> rows);

// The fixed-length array under `key`: element i when it is a number, else defaults[i]; the
// defaults whole when the key is missing or not an array.
template <std::size_t N>
std::array<float, N> nums(const json::Value& params, std::string_view key, const std::array<float, N>& defaults);

// A number of the object under `key` as a float; the default when the key is missing, not
// a number, or `params` is not an object.
float read_number(const json::Value& params, std::string_view key, float fallback);
// Writes `value` under `key` as a floating-point number (null when not finite).
void write_number(json::Value& params, std::string_view key, double value);
// A slider's stored value: to 0.01 when the range spans at most 10, else whole.
double rounded_for_range(double value, float min, float max);

// The Threshold box: at most 300 wide, 90 high; the drawing rectangle inset 6 on the left
// and right.
inline constexpr float kThresholdBoxWidth = 300.0f;
inline constexpr float kThresholdBoxHeight = 90.0f;

}  // namespace brevanto::interface::adjust_editors

namespace brevanto::interface::adjust_editors {

float read_element(const json::Value& element, float fallback);

template <std::size_t N>
std::array<float, N> nums(const json::Value& params, std::string_view key, const std::array<float, N>& defaults) {
  const json::Value* v = params.find(key);
  if (v == nullptr || !v->is_array()) return defaults;
  const json::Array& a = *v->if_array();
  std::array<float, N> out = defaults;
  for (std::size_t i = 0; i < N && i < a.size(); ++i) out[i] = read_element(a[i], defaults[i]);
  return out;
}

}  // namespace brevanto::interface::adjust_editors
