// The brush commands' shared readers and the current brush.
//
// Every painting command takes its stroke and brush from the same keys of its parameter
// record (StrokeKeys, paint_records.hpp): "points" (read_points), a colour (color), the
// brush to paint with (resolve_brush: the session's brush, a "preset", a partial "brush"
// object, single-value overrides), the brush checks (validate_brush), the blend-mode rule
// (with_blend_mode) and the layer addressed (layer_id). The forms taking the parameters as
// JSON read them through "paint.stroke"'s record. The current brush is set by "tools.setBrush" (set_brush) and read by
// "brush.get"; merge_brush patches a brush with a partial JSON brush and brush_patch gives
// the JSON difference of two brushes, which the journal keeps for a brush-panel drag.
//
// Heavy parts (the tip, the dual brush's tip, the texture pattern) may carry whole tile
// images: merge_brush and brush_patch keep them out of JSON unless they are being changed
// or differ, so that the very same shared tile stays in the brush.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "paint/brush/settings.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto {

class Session;

namespace brush_cmds {

using Rgba = std::array<float, 4>;

struct StrokeKeys;

// ---- Parameter readers -----------------------------------------------------------------

// A "points" value (none: the key left out): each element [x, y, pressure?, tiltX?, tiltY?, rotation?, timeMs?, wheel?] or
// an object with "x", "y", "time", "pressure", "tiltX", "tiltY", "rotation", "wheel";
// elements that do not read are skipped. Refusals (InvalidParams of `id`): "missing
// `points`", "`points` is empty", "point coordinates must be finite and within ±1000000".
std::expected<std::vector<paint::StrokePoint>, EngineError> read_points(const json::Value* points,
                                                                        std::string_view id);
// The parameters' "points", as read_points reads them.
std::expected<std::vector<paint::StrokePoint>, EngineError> parse_points(const json::Value& params,
                                                                         std::string_view id);
// The coordinate rule of parse_points for points that arrive another way (a live stroke's
// pushes): "point coordinates must be finite and within ±1000000" (InvalidParams of `id`).
std::expected<void, EngineError> check_points(std::span<const paint::StrokePoint> points, std::string_view id);

// A colour parameter: "#rrggbb" or "#rrggbbaa" (any number of leading '#'; an unreadable
// alpha pair leaves alpha 1), or an array [r, g, b, a?] taken unclamped (non-numbers as 0)
// through commands::color_value, which refuses a component beyond the 32-bit float range;
// anything else gives `fallback`.
Rgba color(const json::Value* value, const Rgba& fallback);

// The brush a stroke paints with (a copy; the session's brush is never changed).
std::expected<brush::BrushSettings, EngineError> resolve_brush(Session& s, const StrokeKeys& keys, std::string_view id);
std::expected<brush::BrushSettings, EngineError> resolve_brush(Session& s, const json::Value& params,
                                                               std::string_view id);

// The size, dual-brush size and scatter checks, in that order.
std::expected<void, EngineError> validate_brush(const brush::BrushSettings& b, std::string_view id);

// Erasing paints in Normal mode; otherwise a recognised "mode" name (none: no text given)
// replaces the mode.
brush::BrushSettings with_blend_mode(brush::BrushSettings b, const std::string* mode);
brush::BrushSettings with_blend_mode(brush::BrushSettings b, const json::Value& params);

// "layer" when given (a non-negative integer naming a layer, else InvalidParams "no such
// layer"), else the active layer; Failed "no active layer" when there is none.
std::expected<LayerId, EngineError> layer_id(const Session& s, const json::Value& params);

// An "invalid parameters" error of "brush.defineFromSelection", or of the given command.
EngineError bad(std::string_view message);
EngineError bad(std::string_view id, std::string_view message);

// The seed a stroke without "seed" takes: SplitMix64's finaliser over the 64-bit FNV-1a
// hash of the compact text of "points" (the empty text without one).
std::uint64_t seed_of_points(const json::Value* points);

// Loads the full images of the stored tips and texture the brush refers to. Without a
// preset store: "brush tip {key} is not available: no preset store is attached".
std::expected<void, std::string> load_brush_tips(Session& s, brush::BrushSettings& b);

// ---- The current brush -----------------------------------------------------------------

// The deep merge of JSON values: objects merge member by member, anything else replaces;
// a one-member object over a one-member object of another name replaces it whole.
void merge(json::Value& target, const json::Value& patch);

// `base` patched by the partial brush `patch`; refusals are InvalidParams of `command`.
std::expected<brush::BrushSettings, EngineError> merge_brush(const brush::BrushSettings& base,
                                                            const json::Value& patch,
                                                            std::string_view command);

// The brush's JSON form.
json::Value brush_json(const brush::BrushSettings& b);
// The JSON form of a copy whose flagged heavy parts are replaced by their placeholders.
json::Value light_json(const brush::BrushSettings& b, bool drop_tip, bool drop_dual_tip,
                       bool drop_pattern);

// The members of `b` that differ from `a`, nested; nothing when there are none.
std::optional<json::Value> diff(const json::Value& a, const json::Value& b);
// The JSON patch from one brush to another ({} when they are equal).
json::Value brush_patch(const brush::BrushSettings& old_brush, const brush::BrushSettings& new_brush);

// The handler of "tools.setBrush"; also what the brush keys call.
std::expected<json::Value, EngineError> set_brush(Session& s, const json::Value& params);
// The "coalesce" text of "tools.setBrush" parameters, read through its record.
std::optional<std::string> coalesce_key(const json::Value& params);

// "brush.get" and "tools.setBrush", in the family's order.
std::vector<CommandSpec> specs();
// The family's row in the registry's own table: "paint.stroke" at 40
// (commands/paint/stroke_row.cpp).
std::vector<commands::CoreEntry> core_rows();

}  // namespace brush_cmds
}  // namespace brevanto
