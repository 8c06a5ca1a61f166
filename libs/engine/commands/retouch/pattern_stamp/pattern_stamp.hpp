// The Pattern Stamp: a pattern painted along a brush stroke. In its normal form the stroke's
// coverage reveals one continuous pattern laid over the canvas, fixed to the document
// (aligned: separate strokes join seamlessly) or starting at the stroke's first point; in
// its impressionist form every dab shows the pattern shifted by its own pseudo-random
// offset, drawn from a seed that the same points always give again.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto {

class Session;

namespace retouch_cmds::pattern_stamp {

// "paint.patternStamp": {"damage", "phase": [px, py], "aligned", "pattern": its id}.
std::expected<json::Value, EngineError> run(Session& s, const json::Value& params);
// has_pixel_layer's reasons, then "no pattern selected" when the library holds none.
std::optional<std::string> enabled(const Session& s);

// The pattern origin: "phase" ([px, py], refused with "`phase` must be [px, py]" or
// "`phase` coordinates must be finite"), else (0, 0) aligned or the first point.
std::expected<std::array<float, 2>, EngineError> stamp_phase(const json::Value& phase, bool aligned,
                                                             const paint::StrokePoint& first);
// Refuses a stroke whose points' box grown by the brush size plus 8 px holds more than
// 67108864 pixels ("stroke too large (at most 67108864 px)" for a side above 1e9, else
// "stroke too large ({w}×{h} px, at most 67108864)"), or has a coordinate that is not
// finite ("point coordinates must be finite").
std::expected<void, EngineError> reject_huge_stroke(const paint::Stroke& stroke);
// The impressionist seed of a "points" value (none: the empty text): its compact JSON
// hashed with 64-bit FNV-1a, passed through the SplitMix64 output function.
std::uint64_t derived_seed(const json::Value* points);

}  // namespace retouch_cmds::pattern_stamp
}  // namespace brevanto
