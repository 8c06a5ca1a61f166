// The JSON forms of shape paint and live shapes that the shape commands exchange: a
// colour, a fill, a shape stroke and the live-shape parameters, with their readers and
// writers. Readers fail with a plain message that the calling command reports as its own
// invalid-parameters error; the colour, number and radii readers never fail and answer
// nothing instead.
//
// Colour: "#rrggbb" / "#rrggbbaa" (any number of leading "#", digits of either case) or
// [r, g, b] / [r, g, b, a] with components 0..1 as passed (a non-number counts as 0).
// Fill: null (none), a colour (solid), {"gradient": {"stops": [[t, colour]], "style",
// "angle", "scale" (%), "reverse"}} or {"pattern": name, "scale": %}.
// Stroke: null or false (none), or {"width", "opacity" (%), "miterLimit", "dashOffset",
// "color" | "fill", "align", "cap", "join", "dashes"}, merged into a current stroke.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "color/color.hpp"
#include "doc/content/vector.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::vector_cmds {

struct LiveParams;

// The colour the value holds (RGB mode, fourth component 0), or nothing.
std::optional<Color> color(const json::Value& value);

// "#rrggbb", or "#rrggbbaa" when the alpha is below 1 (sRGB, lower-case digits).
std::string hex(const Color& c);

// The fill the value describes (none for null), or "unrecognised fill {json}".
std::expected<std::optional<Fill>, std::string> parse_fill(const json::Value& value);

// The fill in its answer form: a hex colour, {"gradient": {...}} or {"pattern", "scale"}.
json::Value fill_json(const Fill& fill);

// The stroke the value describes over `current` (the new-stroke defaults with a solid
// `fallback` paint when there is none), validated; none for null or false.
std::expected<std::optional<vector::ShapeStroke>, std::string> parse_stroke(
    const json::Value& value, const std::optional<vector::ShapeStroke>& current, const Color& fallback);

// The stroke in the answer form of "shape.info": width, fill, opacity (%), align, cap,
// join, miterLimit, dashes, dashOffset.
json::Value stroke_json(const vector::ShapeStroke& stroke);

// "radii" as one number or the first four numbers of an array; else "radius" as one
// number (only when "radii" is absent); else nothing.
std::optional<std::array<double, 4>> radii(const LiveParams& params);

// The first two elements of the value when it is an array whose first two are numbers.
std::optional<std::array<double, 2>> xy_of(const json::Value& value);

// A copy of `value` with `key` set (a new object when `value` is no object).
json::Value with(const json::Value& value, std::string_view key, json::Value v);

// The live shape of `kind` ("rect"/"rectangle", "roundRect"/"roundedRect", "ellipse",
// "polygon", "star", "line") from the live-shape parameters (shape_records.hpp), absent
// keys taken from `current`; the
// refusals are InvalidParams of command `id`: "unknown kind `{kind}`", "`rect`: [x, y, w,
// h] is required", "`from`: [x, y] is required", "`to`: [x, y] is required".
std::expected<vector::LiveShape, EngineError> live_from_params(std::string_view id, std::string_view kind,
                                                               const LiveParams& params,
                                                               const std::optional<vector::LiveShape>& current);
// The same, the record read from a parameter object.
std::expected<vector::LiveShape, EngineError> live_from_params(std::string_view id, std::string_view kind,
                                                               const json::Value& params,
                                                               const std::optional<vector::LiveShape>& current);

// The live shape in the answer form of "shape.info" ("kind" rect, ellipse, polygon, line).
json::Value live_json(const vector::LiveShape& live);

}  // namespace brevanto::vector_cmds
