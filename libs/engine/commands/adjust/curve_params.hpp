// Curves as command parameters: the reader of one curve ([[input, output], …] in 0..255)
// and its writer, shared by the Curves parameters and the Curves eyedropper.
#pragma once

#include <expected>
#include <string_view>

#include "base/json.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::adjust_params {

// Half a level of the 0..255 scale: points closer than this in input are one point.
inline constexpr float kHalfLevel = 1.0f / 510.0f;

// An array of 2..64 pairs of finite numbers, each taken to single precision, clamped to
// 0..255 and divided by 255; sorted by input (stably, in the IEEE total order); every
// point within half a level of the input of the point kept before it dropped; 2..19
// points must remain. Any failure: InvalidParams with `context` as id and
// "`{key}` must be an array of 2..=19 [input, output] pairs in 0..255".
std::expected<adjust::Curve, EngineError> parse_curve(std::string_view context,
                                                      std::string_view key,
                                                      const json::Value& value);

// The curve as [[input, output], …], each coordinate times 255 to two decimals (rounded in
// single precision, halves away from zero); a curve of fewer than two points as the
// identity [[0, 0], [255, 255]].
json::Value curve_arr(const adjust::Curve& points);

}  // namespace brevanto::adjust_params
