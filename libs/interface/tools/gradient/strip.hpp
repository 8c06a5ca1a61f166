// The gradient stop strip: a bar showing a gradient over a checkerboard, its opacity stops
// as markers above, its colour stops below and the midpoints between colour stops as small
// diamonds; clicks beside the bar add stops, drags move markers (or delete them when pulled
// off the strip while enough stops remain), a double click on a colour stop opens its
// colour picker. Under the strip the stops editor shows the fields of the selected marker.
//
// A Sink decides what an edit changes: a Gradient Fill layer ("gradient.fill.stop" with
// "layer") or the current gradient preset ("gradient.presets.stop"). The strip never edits
// a document or a preset: a drag keeps its pending parameters in LiveGradient (drawn by
// applying gradient_fill_cmds::apply_stop to a copy) and runs one command at its release.
// Stop indices count stops in ascending location order (the stop order of
// presets::gradients::order_key, stable). Main thread only, inside the drawing pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/effects/gradient_style.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto {
struct Fill;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::gradient_ui {

// Where a stop edit goes: the gradient fill of a layer of the active document, or the
// current gradient preset.
struct Sink {
  std::optional<LayerId> layer;  // none: the current preset
  static Sink preset() { return {}; }
  static Sink of_layer(LayerId id) { return {id}; }
  bool is_layer() const { return layer.has_value(); }
  bool operator==(const Sink&) const = default;

  // The fill the sink edits now: a copy of the layer's gradient fill (none when the layer
  // is gone or holds no gradient), or the current preset as a document fill with the
  // current foreground and background colours (linear, no midpoints, align on).
  std::optional<Fill> fill(BrevantoApp& app) const;
};

// A marker of the strip: a colour stop, an opacity stop (the two default ones included) or
// the midpoint of the gap between colour stops index and index + 1.
struct Marker {
  enum class Kind : std::uint8_t { Color, Opacity, Midpoint };
  Kind kind = Kind::Color;
  std::size_t index = 0;
  bool operator==(const Marker&) const = default;
};

// The stop lists a strip draws from a fill: colour stops and opacity stops sorted in the
// stop order (two opacity stops at 0 and 1, both 100 %, when the fill has none), the
// midpoints as stored.
struct StopLists {
  std::vector<std::pair<float, std::array<float, 4>>> colors;  // location, RGB 0..1 and alpha
  std::vector<std::pair<float, float>> opacity;                // location, opacity
  std::vector<float> midpoints;
};
std::optional<StopLists> stop_lists(const Fill& fill);

// The strip's geometry inside its rectangle (58 points high): the bar inset 8 left and
// right, from 16 to 40 below the top.
struct StripGeometry {
  ui::Rect bar;
  float x_of(float t) const;
  // (x - bar.left) / max(bar.width, 1), clamped to 0..1.
  float t_of(float x) const;
  static StripGeometry of(ui::Rect rect);
};
inline constexpr float kStripHeight = 58.0f;

// The marker under (x, y), as the strip hit-tests it: below the bar colour stops (from 3
// below it, within 6 points, the first in order), then midpoints (layer strips only,
// within 4, gaps over 0.001); above the bar opacity stops (within 6); nothing on the bar.
std::optional<Marker> hit_test(const StripGeometry& g, const StopLists& lists, bool layer, ui::Vec2 p);
// Where midpoint i is drawn and hit (none for gaps of 0.001 or less).
std::optional<float> midpoint_location(const StopLists& lists, std::size_t i);

// The parameters of a drag of `marker` to pointer p (locations relative to the committed
// fill); none for a marker that no longer exists.
std::optional<json::Value> drag_params(const StripGeometry& g, const StopLists& lists, Marker marker, ui::Vec2 p);
// The parameters of a click that hit nothing at p: an opacity stop above the bar's centre
// line, else a colour stop.
json::Value add_params(const StripGeometry& g, ui::Vec2 p);

// The marker to select after a stop command with these parameters succeeds: "delete"
// selects the first stop of its kind; "add" the new stop (after every stop at the same
// location); "move" the moved stop's place after re-sorting (ties keep their order);
// anything else leaves `selection` as it is. No fill: `selection` unchanged.
std::optional<Marker> selection_after_edit(const Fill* fill, const json::Value& params, std::optional<Marker> selection);

// The strip's two memory keys: the dragged marker's and the selected marker's.
ui::Id strip_key(const BrevantoApp& app, const Sink& sink);
ui::Id selection_key(ui::Id strip);

// The fill given, with this strip's pending edit applied (the unedited fill when the edit
// does not apply).
Fill drawn_fill(BrevantoApp& app, const Sink& sink, const Fill& fill);

// Draws the strip for `fill` and handles its gestures for one frame; nothing (no space
// taken) when the fill is not a gradient.
void stop_strip(BrevantoApp& app, ui::Ui& ui, const Sink& sink, const Fill& fill);
// The stops editor: makes sure a marker is selected, draws the strip, then the rows of the
// selected marker (Color / Opacity, Location, Delete; or Midpoint).
void stops_editor_for(BrevantoApp& app, ui::Ui& ui, const Sink& sink, const Fill& fill);

// Open the Color Picker for colour stop `index` of a layer's gradient or of the current
// preset; OK runs the stop's "color" command. Nothing when the stop does not exist.
void edit_stop_color(BrevantoApp& app, LayerId layer, std::size_t index);
void preset_stop_color(BrevantoApp& app, std::size_t index);

// The on-canvas model of a gradient fill over its frame: colour stops sorted (location,
// RGB from Color::to_rgb and the colour's alpha), midpoints, handle points, reverse, style.
struct Widget {
  std::vector<std::pair<float, std::array<float, 4>>> stops;
  std::vector<float> midpoints;
  std::array<std::array<float, 2>, 2> handles{};  // start, end (document pixels)
  bool reverse = false;
  effects::GradientStyle style = effects::GradientStyle::Linear;
  static std::optional<Widget> create(const Fill& fill, const Rect& frame);
};

// A JSON number for a float, null when it is not finite (which the commands refuse).
json::Value number(float v);

}  // namespace brevanto::interface::gradient_ui
