// Gradient fill layers by command: "gradient.fill.create" adds a gradient fill layer from
// two handle points, "gradient.fill.set" changes its settings, "gradient.fill.stop" edits
// one colour or opacity stop (or a segment's midpoint) at a time, and "gradient.fill.get"
// describes it. The layer stores the gradient's parameters (Fill::Gradient); the
// compositor renders it. The pure functions new_layer, apply_set and apply_stop compute
// what a pending command would produce and change no document, so the gradient panels
// can preview with them. An edit whose result equals the stored fill records no step.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "color/color.hpp"
#include "doc/effects/gradient_style.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
struct Document;
struct Fill;
struct Layer;

namespace gradient_fill_cmds {

using Rgba = std::array<float, 4>;

// One colour stop of the editing list: location, colour and the midpoint of the segment
// the stop starts (the last stop's midpoint is dropped when the list is split again).
struct Paired {
  float location = 0.0f;
  Color color;
  float midpoint = 0.5f;
};

// ---- Parameter readers (shared by the four commands) ----------------------------------

// A handle point [x, y]: nothing when absent; "`{key}` is [x, y]" or "`{key}` needs finite
// coordinates within ±10000000" (InvalidParams of `id`).
std::expected<std::optional<std::pair<float, float>>, EngineError> point(std::string_view id,
                                                                         const std::optional<json::Value>& value,
                                                                         std::string_view key);
// The 32-bit value of a number; nothing when absent, not a number or not finite.
std::optional<float> num(const std::optional<json::Value>& value);
// "style": nothing when absent or null; "`style` is a string" or "unknown style `{}`
// (linear|radial|angle|reflected|diamond)" otherwise.
std::expected<std::optional<effects::GradientStyle>, EngineError> style_param(std::string_view id,
                                                                              const std::optional<json::Value>& value);
// [r, g, b] / [r, g, b, a] (0..1), "foreground", "background", "#rrggbb" or "#rrggbbaa"
// (leading '#'s skipped); every channel clamped to 0..1; an RGB colour. Nothing otherwise.
std::optional<Color> parse_color(const json::Value& value, const Rgba& foreground, const Rgba& background);

// The colour text of the description: "#rrggbb", with two more digits when alpha is below 1.
std::string color_text(const Color& c);

// ---- The fill and its layer -----------------------------------------------------------

// The layer "gradient.fill.create" would add to `document`; changes nothing.
std::expected<Layer, EngineError> new_layer(const Session& s, const Document& document,
                                            const json::Value& params);
// The frame `layer` would have holding `fill`, measured against `canvas`.
Rect frame_with_align(const Layer& layer, const Fill& fill, const Rect& canvas);
// The fill "gradient.fill.set" would store; changes nothing. Colours given are RGB.
std::expected<Fill, EngineError> apply_set(const Layer& layer, const Fill& fill, const Rect& canvas,
                                           const json::Value& params, const Rgba& foreground,
                                           const Rgba& background);
// The fill "gradient.fill.stop" would store; changes nothing. Colours given are RGB.
std::expected<Fill, EngineError> apply_stop(const Fill& fill, const json::Value& params, const Rgba& foreground,
                                            const Rgba& background);
// The alpha the colour stops alone give at `location` (never below 1e-6); 1 for a fill
// that is not a gradient.
float ramp_color_alpha(const Fill& fill, float location);
// The editing list split into colour stops (sorted, stable) and midpoints (one per
// segment, or none when all lie within 1e-6 of 0.5).
std::pair<ColorStops, std::vector<float>> unpair(std::vector<Paired> paired);

// The description of a gradient fill over `frame`; null for another fill.
json::Value describe_fill(const Fill& fill, const Rect& frame);
// A copy of the layer's gradient fill and its frame: NoActiveDocument, NoSuchLayer, or
// "layer "{}" is not a gradient fill layer" (InvalidParams of `id`).
std::expected<std::pair<Fill, Rect>, EngineError> gradient_of(const Session& s, LayerId layer, std::string_view id);
// Stores `fill` in the layer (colours in the document's mode) as one undo step "Edit
// Gradient Fill"; refused when the layer's pixels are locked.
std::expected<void, EngineError> replace_fill(Session& s, LayerId layer, const Fill& fill);
// The active layer holds a gradient fill: "the active layer is not a gradient fill layer"
// (or the refusals of active_layer_of) otherwise.
std::optional<std::string> has_gradient_fill(const Session& s);

// "gradient.fill.create", "gradient.fill.set", "gradient.fill.stop", "gradient.fill.get".
std::vector<CommandSpec> specs();

}  // namespace gradient_fill_cmds
}  // namespace brevanto
